// Shift-JIS at the byte level, for the core and the platform alike: which
// byte starts a double-byte character, and cutting text without splitting one.
// In Shift-JIS a character's bytes are also its cells: a double-byte
// character is two bytes wide on the screen.
#pragma once
#include <cstddef>
#include <string_view>

namespace platform {

// A first byte of a double-byte character; the byte after it is its trail,
// which may be any value, the backslash included.
constexpr bool sjis_is_lead(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}
// A byte that may follow a lead byte in a character the font draws.
constexpr bool sjis_is_trail(unsigned char byte) {
  return byte >= 0x40 && byte <= 0xFC && byte != 0x7F;
}

// Bytes taken by the character that starts at `at`: 2 for a complete
// double-byte character, else 1 (a lead byte at the end stands alone).
constexpr std::size_t sjis_char_length(std::string_view text, std::size_t at) {
  return (sjis_is_lead(static_cast<unsigned char>(text[at])) && at + 1 < text.size()) ? 2 : 1;
}

// The longest prefix of `text` that fits `limit` bytes and does not end
// between the two bytes of a double-byte character.
constexpr std::size_t sjis_fit_length(std::string_view text, std::size_t limit) {
  std::size_t fitted = 0;
  while (fitted < text.size()) {
    const std::size_t step = sjis_char_length(text, fitted);
    if (fitted + step > limit) break;
    fitted += step;
  }
  return fitted;
}

// The start of the last character of `text` (not empty).
constexpr std::size_t sjis_last_char_start(std::string_view text) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); i += sjis_char_length(text, i)) start = i;
  return start;
}

}  // namespace platform
