#include "viewer/q4_writer.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "viewer/q4_format.h"

namespace viewer {
namespace {

void put_u16(std::vector<uint8_t>* out, uint32_t value) {
  out->push_back(uint8_t(value & 0xFF));
  out->push_back(uint8_t((value >> 8) & 0xFF));
}
void put_u24(std::vector<uint8_t>* out, uint32_t value) {
  put_u16(out, value & 0xFFFF);
  out->push_back(uint8_t((value >> 16) & 0xFF));
}

void put_block(std::vector<uint8_t>* out, const Q4Block& block) {
  put_u16(out, uint32_t(block.data.size()));
  put_u16(out, block.codes);
  put_u16(out, block.half_symbols);
  out->insert(out->end(), block.data.begin(), block.data.end());
}

// The highest code a 16-bit value can carry.
constexpr uint32_t kMaxCode = (1u << q4::kMaxWidthBits) - 1 - q4::kCodeValueBase;

}  // namespace

std::vector<uint8_t> assemble_q4(const Q4Streams& streams) {
  std::vector<uint8_t> out;
  out.push_back(q4::kFirstByte);
  for (uint8_t byte : streams.variant) out.push_back(byte);
  out.push_back(streams.flags);
  put_u24(&out, streams.time_stamp);
  put_u24(&out, 0);  // the file's length, once it is known
  for (char c : q4::kSignature) out.push_back(uint8_t(c));
  put_block(&out, streams.palette);
  for (const Q4Block& block : streams.extra) put_block(&out, block);
  for (const Q4Block& block : streams.pictures) put_block(&out, block);
  if (streams.state_length) {
    const uint32_t length = uint32_t(out.size());
    for (int i = 0; i < 3; ++i) out[q4::kHeaderFileLength + size_t(i)] = uint8_t(length >> (8 * i));
  }
  return out;
}

std::vector<uint8_t> pack_q4_values(const std::vector<uint32_t>& values) {
  std::vector<uint8_t> out;
  uint64_t bits = 0;
  int bit_count = 0;
  int width = q4::kFirstWidthBits;
  for (uint32_t value : values) {
    bits = bits << width | (value & ((1u << width) - 1));
    bit_count += width;
    while (bit_count >= 8) {
      bit_count -= 8;
      out.push_back(uint8_t(bits >> bit_count));
    }
    if (value == q4::kValueWider) ++width;
  }
  if (bit_count > 0) out.push_back(uint8_t(bits << (8 - bit_count)));
  return out;
}

std::vector<uint8_t> q4_run_symbols(const uint8_t* values, size_t count) {
  std::vector<uint8_t> symbols;
  uint8_t run_value = 0;  // what every block starts with
  for (size_t i = 0; i < count;) {
    const uint8_t value = values[i];
    const size_t limit = std::min(count, i + size_t(q4::kMaxRunPx));
    size_t end = i + 1;
    while (end < limit && values[end] == value) ++end;
    const size_t run = end - i;
    i = end;
    if (run >= size_t(q4::kMinRunPx) && value == run_value) {
      symbols.insert(symbols.end(),
                     {q4::kRunSymbol, uint8_t(run / q4::kRunStep), uint8_t(run % q4::kRunStep)});
    } else if (run > q4::kMaxRunSymbols) {
      // A new value, or a run too short for the old one's form: h may be 0.
      symbols.insert(symbols.end(), {q4::kRunSymbol, q4::kNewRunValue, value, uint8_t(run / q4::kRunStep),
                                     uint8_t(run % q4::kRunStep)});
      run_value = value;
    } else {
      symbols.insert(symbols.end(), run, value);  // no dearer than a run of them
    }
  }
  return symbols;
}

Q4Block q4_lzw_block(const std::vector<uint8_t>& symbols, size_t pixels) {
  std::vector<uint32_t> values;
  int width = q4::kFirstWidthBits;
  uint32_t codes = 0;
  auto put = [&](uint32_t code) {
    while (code + q4::kCodeValueBase > (1u << width) - 1) {
      values.push_back(q4::kValueWider);
      ++width;
    }
    values.push_back(code + q4::kCodeValueBase);
  };
  // The entries as a tree: each code's first extension, then its siblings.
  // An entry's fields are set when it is made, so the tables start unset.
  constexpr uint32_t kNone = 0;  // no entry extends to symbol 0's number
  auto first_child = std::make_unique_for_overwrite<uint32_t[]>(kMaxCode + 1);
  auto sibling = std::make_unique_for_overwrite<uint32_t[]>(kMaxCode + 1);
  auto last = std::make_unique_for_overwrite<uint8_t[]>(kMaxCode + 1);
  std::fill_n(first_child.get(), q4::kSymbols, kNone);
  auto extension = [&](uint32_t code, uint8_t symbol) {
    uint32_t e = first_child[code];
    while (e != kNone && last[e] != symbol) e = sibling[e];
    return e;
  };
  uint32_t next = q4::kFirstEntry;
  uint32_t current = 0;
  for (size_t i = 0; i < symbols.size(); ++i) {
    const uint8_t symbol = symbols[i];
    if (i == 0) {
      current = symbol;
      continue;
    }
    const uint32_t found = extension(current, symbol);
    if (found != kNone) {
      current = found;
      continue;
    }
    put(current);
    ++codes;
    // The reader defines this entry when it reads the next code; numbers past
    // what 16 bits can name are defined there too, but never used.
    if (next <= kMaxCode) {
      first_child[next] = kNone;
      last[next] = symbol;
      sibling[next] = first_child[current];
      first_child[current] = next;
    }
    ++next;
    current = symbol;
  }
  if (!symbols.empty()) {
    put(current);
    ++codes;
  }
  put(0);  // the throwaway code
  ++codes;
  values.push_back(q4::kValueEnd);
  return Q4Block{uint16_t(codes), uint16_t(pixels / 2), pack_q4_values(values)};
}

std::vector<uint8_t> write_q4(const IndexedPicture& picture, const Q4WriteOptions& options) {
  Q4Streams streams;
  streams.flags = options.flags;
  // The palette's symbols go in as they are, without runs.
  std::vector<uint8_t> palette(q4::kPaletteSymbols, 0);
  for (int e = 0; e < q4::kPaletteEntries && size_t(e) < picture.palette.size(); ++e) {
    const Rgb colour = picture.palette[size_t(e)];
    uint8_t* entry = palette.data() + e * q4::kPaletteSymbolsPerEntry;
    entry[q4::kPaletteRed] = uint8_t((colour.r + q4::kChannelScale / 2) / q4::kChannelScale);
    entry[q4::kPaletteGreen] = uint8_t((colour.g + q4::kChannelScale / 2) / q4::kChannelScale);
    entry[q4::kPaletteBlue] = uint8_t((colour.b + q4::kChannelScale / 2) / q4::kChannelScale);
  }
  streams.palette = q4_lzw_block(palette, palette.size());
  for (uint8_t flag : q4::kExtraBlockFlags) {
    if (options.flags & flag) streams.extra.push_back(q4_lzw_block({}, 0));
  }

  std::vector<uint8_t> values(q4::kPixels, 0);
  const size_t have = std::min(values.size(), picture.index.size());
  for (size_t i = 0; i < have; ++i) values[i] = q4::value_of_palette_entry(picture.index[i] & 0x0F);
  const size_t block_px = size_t(std::clamp(options.rows_per_block, 1, 100)) * q4::kWidthPx;
  for (size_t at = 0; at < values.size(); at += block_px) {
    const size_t count = std::min(block_px, values.size() - at);
    streams.pictures.push_back(q4_lzw_block(q4_run_symbols(values.data() + at, count), count));
  }
  return assemble_q4(streams);
}

}  // namespace viewer
