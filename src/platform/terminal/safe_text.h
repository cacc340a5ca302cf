// Host text made safe to write to a terminal. Names, paths, picture comments
// and script lines come from outside: written raw, a byte sequence in them could
// set the window title, write the clipboard or type into the shell. What leaves
// here holds no control byte; what it escaped is still readable.
#pragma once
#include <string>
#include <string_view>

namespace terminal {

// Valid, printable UTF-8 is kept as it is. C0 controls (TAB, CR and LF among
// them), DEL, the C1 controls U+0080..U+009F and every byte that is not part of
// valid UTF-8 come out as a `\xNN` escape, one for each byte.
std::string printable_text(std::string_view bytes);

// A host path or name, printable as above, except that each part between
// slashes that is not UTF-8 but is valid Shift-JIS (a name unpacked from a
// PC-98 archive) is shown decoded rather than as escapes.
std::string printable_host_path(std::string_view path);

}  // namespace terminal
