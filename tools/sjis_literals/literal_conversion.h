// Turning the system's narrow string and character literals into Shift-JIS
// byte escapes, so that the texts do not depend on a compiler's execution
// character set. Prefixed literals (u8, u, U, L) are host text and stay as
// written, and so does everything outside literals.
#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace sjis_literals {

// Converts a run of UTF-8 bytes to Shift-JIS; false when a character has no
// Shift-JIS form or the bytes are not UTF-8.
using Encoder = std::function<bool(std::string_view utf8, std::string* sjis)>;

struct Conversion {
  bool ok = false;
  std::string text;   // the converted source, line for line the same as the input
  std::string error;  // when not ok
  int error_line = 0;
};

// Rewrites every narrow literal that holds non-ASCII bytes: each such byte run
// becomes three-digit octal escapes of its Shift-JIS bytes (a three-digit octal
// escape never swallows a following character, as a hex escape would). A narrow
// raw literal with non-ASCII bytes becomes an ordinary literal, followed by the
// line ends it spanned. Header names of #include lines are left alone.
Conversion convert_source(std::string_view source, const Encoder& encode);

// Whether the source holds a narrow literal with non-ASCII bytes (a header of
// the core must not, since only the core's sources are converted).
bool has_non_ascii_narrow_literal(std::string_view source);

// The host's conversion from UTF-8 to CP932.
Encoder cp932_encoder();

}  // namespace sjis_literals
