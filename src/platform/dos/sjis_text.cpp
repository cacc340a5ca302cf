#include "platform/dos/sjis_text.h"

#include <iconv.h>

#include <cerrno>

namespace platform::dos {
namespace {

bool all_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// One converter per direction, opened on first use and kept for the process.
iconv_t converter(const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  return cd;
}

iconv_t to_sjis() {
  static iconv_t cd = converter("CP932", "UTF-8");
  return cd;
}

iconv_t from_sjis() {
  static iconv_t cd = converter("UTF-8", "CP932");
  return cd;
}

// Bytes of the UTF-8 sequence that a lead byte announces (1 for a stray byte).
std::size_t utf8_sequence_length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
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
  out->clear();
  // Plain ASCII is the same in both; most names never reach iconv.
  if (all_ascii(host_name)) {
    out->assign(host_name);
    return true;
  }
  iconv_t cd = to_sjis();
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    for (char c : host_name) out->push_back(static_cast<unsigned char>(c) >= 0x80 ? '_' : c);
    return false;
  }
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  bool clean = true;
  char buffer[1024];
  char* in = const_cast<char*>(host_name.data());
  std::size_t in_left = host_name.size();
  while (in_left > 0) {
    char* o = buffer;
    std::size_t o_left = sizeof buffer;
    std::size_t r = iconv(cd, &in, &in_left, &o, &o_left);
    int error = errno;
    out->append(buffer, static_cast<std::size_t>(o - buffer));
    if (r != static_cast<std::size_t>(-1)) continue;
    if (error == E2BIG) continue;
    // An invalid or unconvertible character: one '_' for it, then go on.
    clean = false;
    out->push_back('_');
    std::size_t skip = error == EILSEQ ? utf8_sequence_length(static_cast<unsigned char>(*in)) : in_left;
    // An invalid sequence skips only its first byte when the rest are no continuation bytes.
    std::size_t valid = 1;
    while (valid < skip && valid < in_left && (static_cast<unsigned char>(in[valid]) & 0xC0) == 0x80) ++valid;
    if (valid < skip) skip = 1;
    if (skip > in_left) skip = in_left;
    in += skip;
    in_left -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return clean;
}

std::string sjis_to_host_name(std::string_view sjis) {
  if (all_ascii(sjis)) return std::string(sjis);
  iconv_t cd = from_sjis();
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(sjis);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string out;
  char buffer[1024];
  char* in = const_cast<char*>(sjis.data());
  std::size_t in_left = sjis.size();
  while (in_left > 0) {
    char* o = buffer;
    std::size_t o_left = sizeof buffer;
    std::size_t r = iconv(cd, &in, &in_left, &o, &o_left);
    int error = errno;
    out.append(buffer, static_cast<std::size_t>(o - buffer));
    if (r != static_cast<std::size_t>(-1) || error == E2BIG) continue;
    out.push_back(*in);
    ++in;
    --in_left;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

}  // namespace platform::dos
