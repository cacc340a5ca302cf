#include "platform/charset/cp932.h"

#include <iconv.h>

#include <cerrno>

namespace platform::cp932 {
namespace {

const iconv_t kClosed = reinterpret_cast<iconv_t>(-1);

iconv_t utf8_to_sjis() {
  static iconv_t cd = iconv_open("CP932", "UTF-8");
  return cd;
}

iconv_t sjis_to_utf8() {
  static iconv_t cd = iconv_open("UTF-8", "CP932");
  return cd;
}

iconv_t sjis_to_ucs2() {
  static iconv_t cd = iconv_open("UCS-2LE", "CP932");
  return cd;
}

void reset(iconv_t cd) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
}

// Converts one whole input with a fresh state; false when iconv refuses any of it.
bool convert_whole(iconv_t cd, std::string_view input, std::string* out) {
  out->clear();
  if (cd == kClosed) return false;
  reset(cd);
  char buffer[256];
  char* in_ptr = const_cast<char*>(input.data());
  std::size_t in_left = input.size();
  while (in_left > 0) {
    char* out_ptr = buffer;
    std::size_t out_left = sizeof buffer;
    const std::size_t result = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    out->append(buffer, static_cast<std::size_t>(out_ptr - buffer));
    if (result == static_cast<std::size_t>(-1) && errno != E2BIG) return false;
  }
  return true;
}

// Bytes of the UTF-8 sequence that a lead byte announces (1 for a stray byte).
std::size_t utf8_sequence_length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  return 1;
}

// The continuation bytes that follow an invalid sequence's first byte, up to its announced length.
std::size_t valid_prefix(const char* in, std::size_t in_left, std::size_t announced) {
  std::size_t valid = 1;
  while (valid < announced && valid < in_left && (static_cast<unsigned char>(in[valid]) & 0xC0) == 0x80)
    ++valid;
  return valid;
}

}  // namespace

bool to_utf8(std::string_view sjis, std::string* out) {
  return convert_whole(sjis_to_utf8(), sjis, out);
}

bool from_utf8(std::string_view utf8, std::string* out) {
  return convert_whole(utf8_to_sjis(), utf8, out);
}

bool from_utf8_replacing(std::string_view utf8, char replacement, std::string* out) {
  out->clear();
  iconv_t cd = utf8_to_sjis();
  if (cd == kClosed) {
    for (char c : utf8) out->push_back(static_cast<unsigned char>(c) >= 0x80 ? replacement : c);
    return false;
  }
  reset(cd);
  bool clean = true;
  char buffer[1024];
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  while (in_left > 0) {
    char* o = buffer;
    std::size_t o_left = sizeof buffer;
    std::size_t r = iconv(cd, &in, &in_left, &o, &o_left);
    int error = errno;
    out->append(buffer, static_cast<std::size_t>(o - buffer));
    if (r != static_cast<std::size_t>(-1)) continue;
    if (error == E2BIG) continue;
    // An invalid or unconvertible character: one replacement for it, then go on.
    clean = false;
    out->push_back(replacement);
    std::size_t skip = error == EILSEQ ? utf8_sequence_length(static_cast<unsigned char>(*in)) : in_left;
    // An invalid sequence skips only its first byte when the rest are no continuation bytes.
    if (valid_prefix(in, in_left, skip) < skip) skip = 1;
    if (skip > in_left) skip = in_left;
    in += skip;
    in_left -= skip;
    reset(cd);
  }
  return clean;
}

std::string to_utf8_keeping(std::string_view sjis) {
  iconv_t cd = sjis_to_utf8();
  if (cd == kClosed) return std::string(sjis);
  reset(cd);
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
    reset(cd);
  }
  return out;
}

uint32_t code_point(uint16_t code) {
  iconv_t cd = sjis_to_ucs2();
  if (cd == kClosed) return 0;
  char in[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
  unsigned char out[4] = {};
  char* in_ptr = in;
  char* out_ptr = reinterpret_cast<char*>(out);
  std::size_t in_left = 2, out_left = sizeof out;
  reset(cd);
  if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1)) return 0;
  if (out_left != 2) return 0;
  return static_cast<uint32_t>(out[0] | out[1] << 8);
}

Utf8Stream open_utf8_stream() {
  Utf8Stream stream;
  iconv_t cd = utf8_to_sjis();
  stream.converts = cd != kClosed;
  if (stream.converts) reset(cd);
  return stream;
}

std::string feed(Utf8Stream* stream, const char* bytes, std::size_t count, bool at_end) {
  stream->pending.append(bytes, count);
  std::string out;
  if (!stream->converts) {
    out.swap(stream->pending);
    return out;
  }
  iconv_t cd = utf8_to_sjis();
  char* in = stream->pending.data();
  std::size_t in_left = stream->pending.size();
  char buffer[4096];
  while (in_left > 0) {
    char* o = buffer;
    std::size_t o_left = sizeof buffer;
    std::size_t r = iconv(cd, &in, &in_left, &o, &o_left);
    int error = errno;
    out.append(buffer, static_cast<std::size_t>(o - buffer));
    if (r != static_cast<std::size_t>(-1) || error == E2BIG) continue;
    if (error == EINVAL && !at_end) break;  // an incomplete character: wait for the rest
    // Invalid, or no Shift-JIS form: one '?' for the character.
    out.push_back('?');
    std::size_t skip = valid_prefix(in, in_left, utf8_sequence_length(static_cast<unsigned char>(*in)));
    in += skip;
    in_left -= skip;
    reset(cd);
  }
  stream->pending.erase(0, stream->pending.size() - in_left);
  return out;
}

}  // namespace platform::cp932
