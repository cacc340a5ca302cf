// Shift-JIS to and from UTF-8 through iconv's CP932.
#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/machine/screen_render.h"
#include "platform/machine/text_output.h"

namespace platform {

namespace {

constexpr const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// Converts one whole input with a fresh state; false when iconv refuses any of it.
bool convert(iconv_t cd, const char* in, std::size_t count, std::string* out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  out->clear();
  char buffer[256];
  char* in_ptr = const_cast<char*>(in);
  std::size_t in_left = count;
  while (in_left > 0) {
    char* out_ptr = buffer;
    std::size_t out_left = sizeof buffer;
    const std::size_t result = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    out->append(buffer, static_cast<std::size_t>(out_ptr - buffer));
    if (result == static_cast<std::size_t>(-1) && errno != E2BIG) return false;
  }
  return true;
}

iconv_t sjis_to_utf8_converter() {
  static iconv_t cd = iconv_open("UTF-8", "CP932");
  return cd;
}

iconv_t utf8_to_sjis_converter() {
  static iconv_t cd = iconv_open("CP932", "UTF-8");
  return cd;
}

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
    iconv_t cd = sjis_to_utf8_converter();
    if (cd == reinterpret_cast<iconv_t>(-1) || !convert(cd, bytes, count, &text) || text.empty()) {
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
    if (is_sjis_lead(byte) && i + 1 < count && is_sjis_trail(static_cast<uint8_t>(bytes[i + 1]))) {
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
  iconv_t cd = utf8_to_sjis_converter();
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  return convert(cd, bytes, count, out);
}

std::string cell_text_utf8(const TextCell& cell) {
  // Both halves of a double-byte character give the character; callers that
  // lay out cells skip the right half.
  if (cell.code == 0) return " ";
  return code_utf8(cell.code);
}

}  // namespace platform
