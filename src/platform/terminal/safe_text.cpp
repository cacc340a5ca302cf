// Escaping of control bytes and invalid UTF-8 for terminal output.
#include "terminal/safe_text.h"

#include <cstdint>

#include "platform/charset/cp932.h"

namespace terminal {
namespace {

// The length of the well-formed UTF-8 sequence at `at`, or 0. Overlong forms,
// surrogates and code points past U+10FFFF are not well formed: a terminal may
// read them as something else, so they are escaped like any stray byte.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at, char32_t* code_point) {
  const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(text[at + i]); };
  const uint8_t lead = byte(0);
  std::size_t length = 0;
  char32_t value = 0;
  char32_t least = 0;
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code_point = value;
  return length;
}

bool is_control(char32_t code_point) {
  return code_point < 0x20 || code_point == 0x7F || (code_point >= 0x80 && code_point <= 0x9F);
}

void append_escape(std::string& out, uint8_t byte) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

}  // namespace

std::string printable_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    char32_t code_point = 0;
    const std::size_t length = utf8_sequence_length(bytes, at, &code_point);
    if (length == 0 || is_control(code_point)) {
      const std::size_t escaped = length == 0 ? 1 : length;
      for (std::size_t i = 0; i < escaped; ++i) append_escape(out, static_cast<uint8_t>(bytes[at + i]));
      at += escaped;
      continue;
    }
    out.append(bytes.substr(at, length));
    at += length;
  }
  return out;
}

std::string printable_host_path(std::string_view path) {
  if (platform::cp932::is_utf8(path)) return printable_text(path);
  std::string shown;
  std::string decoded;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view part = path.substr(at, slash - at);
    if (!platform::cp932::is_utf8(part) && platform::cp932::to_utf8(part, &decoded)) {
      shown += decoded;
    } else {
      shown += part;
    }
    if (slash < path.size()) shown += '/';
    at = slash + 1;
  }
  return printable_text(shown);
}

}  // namespace terminal
