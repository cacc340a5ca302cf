#include "platform/charset/cp932.h"

#include <iconv.h>

#include <cerrno>
#include <functional>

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

// What to do at a character the converter refused (`error` is iconv's errno):
// append what stands for it to `out` and return how many bytes it takes, or
// return 0 to stop there (an incomplete character that may still be completed).
using FaultStep = std::function<std::size_t(const char* at, std::size_t left, int error, std::string* out)>;

// Converts `input` into `out` with a fresh state, going on past each refused
// character as `fault` says; returns how many bytes were left unconverted.
std::size_t convert_past_faults(iconv_t cd, std::string_view input, std::string* out,
                                const FaultStep& fault) {
  reset(cd);
  char buffer[4096];
  char* in = const_cast<char*>(input.data());
  std::size_t in_left = input.size();
  while (in_left > 0) {
    char* o = buffer;
    std::size_t o_left = sizeof buffer;
    const std::size_t r = iconv(cd, &in, &in_left, &o, &o_left);
    const int error = errno;
    out->append(buffer, static_cast<std::size_t>(o - buffer));
    if (r != static_cast<std::size_t>(-1) || error == E2BIG) continue;
    const std::size_t skip = fault(in, in_left, error, out);
    if (skip == 0) break;
    in += skip;
    in_left -= skip;
    reset(cd);
  }
  return in_left;
}

// Converts one whole input with a fresh state; false when iconv refuses any of it.
bool convert_whole(iconv_t cd, std::string_view input, std::string* out) {
  out->clear();
  if (cd == kClosed) return false;
  bool refused = false;
  convert_past_faults(cd, input, out, [&refused](const char*, std::size_t, int, std::string*) {
    refused = true;
    return std::size_t{0};
  });
  return !refused;
}

}  // namespace

bool is_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    uint32_t value = 0, least = 0;
    if ((lead & 0xE0) == 0xC0) {
      length = 2, value = lead & 0x1Fu, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, value = lead & 0x0Fu, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, value = lead & 0x07u, least = 0x10000;
    } else {
      return false;
    }
    if (i + length > size) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
      value = value << 6 | (bytes[i + k] & 0x3Fu);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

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
  bool clean = true;
  convert_past_faults(cd, utf8, out, [&](const char* at, std::size_t left, int error, std::string* text) {
    // An invalid or unconvertible character: one replacement for it, then go on.
    clean = false;
    text->push_back(replacement);
    std::size_t skip = error == EILSEQ ? utf8_sequence_length(static_cast<unsigned char>(*at)) : left;
    // An invalid sequence skips only its first byte when the rest are no continuation bytes.
    if (valid_prefix(at, left, skip) < skip) skip = 1;
    return skip > left ? left : skip;
  });
  return clean;
}

std::string to_utf8_keeping(std::string_view sjis) {
  iconv_t cd = sjis_to_utf8();
  if (cd == kClosed) return std::string(sjis);
  std::string out;
  convert_past_faults(cd, sjis, &out, [](const char* at, std::size_t, int, std::string* text) {
    text->push_back(*at);  // a byte that does not decode is kept as it is
    return std::size_t{1};
  });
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
  const std::size_t in_left = convert_past_faults(
      utf8_to_sjis(), stream->pending, &out,
      [at_end](const char* at, std::size_t left, int error, std::string* text) {
        if (error == EINVAL && !at_end) return std::size_t{0};  // an incomplete character: wait for the rest
        // Invalid, or no Shift-JIS form: one '?' for the character.
        text->push_back('?');
        return valid_prefix(at, left, utf8_sequence_length(static_cast<unsigned char>(*at)));
      });
  stream->pending.erase(0, stream->pending.size() - in_left);
  return out;
}

}  // namespace platform::cp932
