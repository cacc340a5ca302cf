// DOS names in Shift-JIS: upper-casing, and the conversions between host
// (UTF-8) names and DOS (Shift-JIS) names.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/sjis.h"

namespace platform::dos {

// Upper-cases the single-byte ASCII letters only, never a trail byte.
std::string sjis_upper(std::string_view text);
void sjis_upper_in_place(std::string* text);

// A host name in Shift-JIS: a UTF-8 name converted; a name that is not UTF-8
// but is valid Shift-JIS (unpacked from a PC-98 archive) as its own bytes.
// False when it is neither, or holds a character that Shift-JIS lacks; `out`
// then holds a best effort where each such character became '_'.
bool host_name_to_sjis(std::string_view host_name, std::string* out);
// Shift-JIS bytes as a host (UTF-8) name; bytes that do not decode are kept as they are.
std::string sjis_to_host_name(std::string_view sjis);

}  // namespace platform::dos
