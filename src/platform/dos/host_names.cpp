#include "platform/dos/host_names.h"

#include "platform/charset/cp932.h"

namespace platform::dos {
namespace {

bool all_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

void sjis_upper_in_place(std::string* text) {
  std::string& out = *text;
  for (std::size_t i = 0; i < out.size();) {
    std::size_t length = sjis_char_length(out, i);
    if (length == 1 && out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 'a' + 'A');
    i += length;
  }
}

std::string sjis_upper(std::string_view text) {
  std::string out(text);
  sjis_upper_in_place(&out);
  return out;
}

bool host_name_to_sjis(std::string_view host_name, std::string* out) {
  // Plain ASCII is the same in both; most names never reach the converter.
  if (all_ascii(host_name)) {
    out->assign(host_name);
    return true;
  }
  // Archives made on the PC-98 unpack with their names in Shift-JIS bytes:
  // a name that is no UTF-8 but decodes as Shift-JIS is taken as it is.
  if (!cp932::is_utf8(host_name)) {
    std::string decoded;
    if (cp932::to_utf8(host_name, &decoded)) {
      out->assign(host_name);
      return true;
    }
  }
  return cp932::from_utf8_replacing(host_name, '_', out);
}

std::string sjis_to_host_name(std::string_view sjis) {
  if (all_ascii(sjis)) return std::string(sjis);
  return cp932::to_utf8_keeping(sjis);
}

}  // namespace platform::dos
