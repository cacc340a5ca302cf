// The host's conversions between UTF-8 and the system's Shift-JIS (CP932).
// This file is the one place that talks to iconv: each direction is one
// converter for the process, opened on first use and kept.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::cp932 {

// Whether `text` is well-formed UTF-8 (no overlong form, surrogate, or code
// point past U+10FFFF). No converter is asked.
bool is_utf8(std::string_view text);

// Shift-JIS bytes as UTF-8, with a fresh state; false when any byte does not decode.
bool to_utf8(std::string_view sjis, std::string* out);
// UTF-8 as Shift-JIS, with a fresh state; false when any character has no Shift-JIS form.
bool from_utf8(std::string_view utf8, std::string* out);

// A host name (UTF-8) in Shift-JIS, where each invalid or unconvertible
// character becomes `replacement`; false when one did.
bool from_utf8_replacing(std::string_view utf8, char replacement, std::string* out);
// Shift-JIS bytes as UTF-8; bytes that do not decode are kept as they are.
std::string to_utf8_keeping(std::string_view sjis);

// The Unicode code point of a double-byte character code (lead << 8 | trail), 0 when it has none.
uint32_t code_point(uint16_t code);

// A host program's output, UTF-8 arriving in pieces, shown as Shift-JIS. A
// character split across two pieces waits for its remaining bytes; an invalid
// or unconvertible character becomes '?'.
struct Utf8Stream {
  bool converts = false;  // false when the host has no CP932: bytes pass unchanged
  std::string pending;
};
// Opens (once for the process) and resets the stream's converter. Call it
// before a child starts: opening loads conversion modules, which must not
// happen while a child runs and looks at what its parent holds open.
Utf8Stream open_utf8_stream();
// The Shift-JIS for `bytes` and what was pending; `at_end` converts what is
// left of an incomplete character too.
std::string feed(Utf8Stream* stream, const char* bytes, std::size_t count, bool at_end);

}  // namespace platform::cp932
