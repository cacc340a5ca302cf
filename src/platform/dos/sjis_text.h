// Byte-level helpers for Shift-JIS text in DOS names and paths, and the
// conversions between host (UTF-8) names and DOS (Shift-JIS) names.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace platform::dos {

// A first byte of a double-byte character; the byte after it is its trail,
// which may be any value, the backslash included.
inline bool sjis_is_lead(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// Bytes taken by the character that starts at `at`: 2 for a complete
// double-byte character, else 1.
inline std::size_t sjis_char_length(std::string_view text, std::size_t at) {
  return (sjis_is_lead(static_cast<unsigned char>(text[at])) && at + 1 < text.size()) ? 2 : 1;
}

// Upper-cases the single-byte ASCII letters only, never a trail byte.
std::string sjis_upper(std::string_view text);
void sjis_upper_in_place(std::string* text);

// A host name (UTF-8) in Shift-JIS. False when it is not valid UTF-8 or holds
// a character that Shift-JIS lacks; `out` then holds a best effort where each
// such character became '_'.
bool host_name_to_sjis(std::string_view host_name, std::string* out);
// Shift-JIS bytes as a host (UTF-8) name; bytes that do not decode are kept as they are.
std::string sjis_to_host_name(std::string_view sjis);

}  // namespace platform::dos
