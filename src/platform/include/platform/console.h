// The DOS console: the system's formatted output. Bytes go to the virtual
// console at the text cursor, in the text colour, inside the text window. It
// understands Shift-JIS text, CR, LF, BEL, the cursor moves 08h 0Bh 0Ch 0Ah
// 1Eh, ESC "[2J" (clear the text plane, cursor home), ESC "[>1h" / ESC "[>1l"
// (hide / show the function-key line); anything else is consumed harmlessly.
// Text past the window's bottom row scrolls the window. Never fails.
#pragma once
#include <cstddef>

namespace platform {

// Writes a NUL-terminated text in DOS text mode: each "\n" arrives as CR LF.
void console_write(const char* text);
// Formats as printf does, then writes the result as console_write does.
// Output longer than 1024 bytes is cut there.
void console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes bytes exactly as given (no line-end translation): echoes and loader output.
void console_write_raw(const char* bytes, std::size_t count);

}  // namespace platform
