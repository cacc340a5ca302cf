// Running programs the DOS way, and the end of the system itself.
#pragma once
#include <cstdint>

namespace platform {

// Runs `program` (a DOS path or a bare name) and waits for it. `args` holds
// argument 0 and the further arguments, ending with nullptr; the further ones
// form the DOS command tail, each after one blank, at most 125 characters.
// Look-up: as named; a name without extension with .com, then .exe; then each
// PATH directory unless the name begins with "\" or "/". Returns the DOS
// termination status (0 after a normal end with exit code 0, exit code in the
// low byte, non-zero high byte after a signal), or -1 when the program cannot
// be found or started or the tail is too long. While it runs the front end
// keeps showing the text plane and taking keys into the type-ahead buffer.
int16_t run_program(const char* program, const char* const* args);

// Ends the system with `status` through the front end, which restores what it
// changed and writes its last snapshot. Called by every end of the system.
[[noreturn]] void program_exit(int status);

// Whether the host has asked the system to end (the window's close button,
// Ctrl-C, SIGTERM, SIGHUP). From then on ESC is pressed until the system ends;
// work that ESC would not cancel, such as saving a half-answered dialog, checks
// this instead.
bool program_end_requested();

}  // namespace platform
