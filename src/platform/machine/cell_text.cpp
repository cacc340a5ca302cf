// The text plane's Shift-JIS as UTF-8 and back, for snapshots, the terminal and typed text.
#include <cstring>
#include <string>
#include <vector>

#include "platform/charset/cp932.h"
#include "platform/machine/screen_render.h"
#include "platform/machine/text_output.h"

namespace platform {

namespace {

constexpr const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// The UTF-8 of one character code, cached: snapshots ask for every cell.
const std::string& code_utf8(uint16_t code) {
  static std::vector<std::string> cache(0x10000);
  static std::vector<bool> known(0x10000, false);
  if (!known[code]) {
    known[code] = true;
    std::string& text = cache[code];
    char bytes[2];
    std::size_t count = 0;
    if (code > 0xFF) bytes[count++] = static_cast<char>(code >> 8);
    bytes[count++] = static_cast<char>(code & 0xFF);
    if (!cp932::to_utf8(std::string_view(bytes, count), &text) || text.empty()) {
      // One replacement per cell, so that a row keeps its width.
      text = count == 2 ? std::string(kReplacement) + kReplacement : std::string(kReplacement);
    }
  }
  return cache[code];
}

}  // namespace

std::string sjis_to_utf8(const char* bytes, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    const uint8_t byte = static_cast<uint8_t>(bytes[i]);
    if (sjis_is_lead(byte) && i + 1 < count && sjis_is_trail(static_cast<uint8_t>(bytes[i + 1]))) {
      out += code_utf8(static_cast<uint16_t>(byte << 8 | static_cast<uint8_t>(bytes[i + 1])));
      ++i;
    } else if (byte < 0x80) {
      out += static_cast<char>(byte);
    } else {
      out += code_utf8(byte);
    }
  }
  return out;
}

bool utf8_to_sjis(const char* bytes, std::size_t count, std::string* out) {
  return cp932::from_utf8(std::string_view(bytes, count), out);
}

std::string cell_text_utf8(const TextCell& cell) {
  // Both halves of a double-byte character give the character; callers that
  // lay out cells skip the right half.
  if (cell.code == 0) return " ";
  return code_utf8(cell.code);
}

}  // namespace platform
