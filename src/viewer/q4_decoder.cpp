#include "viewer/q4_decoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "viewer/q4_format.h"

namespace viewer {
namespace {

uint32_t read_u16(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
uint32_t read_u24(const uint8_t* p) {
  return read_u16(p) | uint32_t(p[2]) << 16;
}

LoadResult corrupt(const std::string& why) {
  return LoadResult{LoadStatus::kCorrupt, PictureKind::kQ4, "corrupt Q4 picture: " + why};
}

enum class Fill : uint8_t { kFull, kShort, kReadError };

// Reads exactly `size` bytes unless the file ends first; `got` says how many came.
Fill read_fully(const ReadBytes& read, uint8_t* to, size_t size, size_t* got) {
  *got = 0;
  while (*got < size) {
    const std::ptrdiff_t n = read(to + *got, size - *got);
    if (n < 0 || size_t(n) > size - *got) return Fill::kReadError;
    if (n == 0) return Fill::kShort;
    *got += size_t(n);
  }
  return Fill::kFull;
}

// The values of one block's code stream, most significant bit first.
struct BitReader {
  const uint8_t* at;
  const uint8_t* end;
  uint64_t bits = 0;
  int bit_count = 0;

  bool read(int width, uint32_t* value) {
    while (bit_count < width) {
      if (at == end) return false;
      bits = bits << 8 | *at++;
      bit_count += 8;
    }
    bit_count -= width;
    *value = uint32_t(bits >> bit_count) & ((1u << width) - 1);
    return true;
  }
};

static_assert(q4::kPixels <= kMaxPicturePixels, "a Q4 picture is always within the decoders' limit");

// No symbol of a block is spent on nothing: a literal is one pixel, and the
// dearest run, `16 0 v 0 1`, is five symbols for one pixel. Only runs of no
// pixels (`16 0 v 0 0`) over and over go past this budget: the block is
// damaged, and stopping there keeps a small file from costing minutes.
constexpr size_t kMaxSymbolsPerPixel = q4::kMaxRunSymbols;
constexpr size_t kSymbolSlack = 64;

// The run-length stage for one block, fed a symbol at a time.
struct RunDecoder {
  // After 16: h, or 0 for a new value; after the new value its h, which may
  // be 0 (a short run); then l.
  enum class Expect : uint8_t { kSymbol, kHigh, kNewValue, kHighOfNewValue, kLow };

  uint8_t* out;
  size_t count;
  size_t filled = 0;
  size_t symbol_budget;
  size_t symbols = 0;
  Expect expect = Expect::kSymbol;
  uint8_t run_value = 0;
  uint8_t high = 0;
  bool damaged = false;

  RunDecoder(uint8_t* to, size_t pixels)
      : out(to), count(pixels), symbol_budget(pixels * kMaxSymbolsPerPixel + kSymbolSlack) {}

  bool done() const { return filled == count || damaged; }

  void take(uint8_t symbol) {
    if (++symbols > symbol_budget) {
      damaged = true;
      return;
    }
    switch (expect) {
      case Expect::kSymbol:
        if (symbol == q4::kRunSymbol) {
          expect = Expect::kHigh;
        } else {
          out[filled++] = symbol;
        }
        return;
      case Expect::kHigh:
        if (symbol == q4::kNewRunValue) {
          expect = Expect::kNewValue;
        } else {
          high = symbol;
          expect = Expect::kLow;
        }
        return;
      case Expect::kNewValue:
        if (symbol > q4::kMaxPixelValue) {
          damaged = true;
          return;
        }
        run_value = symbol;
        expect = Expect::kHighOfNewValue;
        return;
      case Expect::kHighOfNewValue:
        high = symbol;
        expect = Expect::kLow;
        return;
      case Expect::kLow: {
        // Cut at the block's end: the run value starts afresh in the next block.
        const size_t run = std::min(size_t(high) * q4::kRunStep + symbol, count - filled);
        std::memset(out + filled, run_value, run);
        filled += run;
        expect = Expect::kSymbol;
        return;
      }
    }
  }
};

// One block's dictionary: every entry is an earlier code followed by one symbol.
// Entries are written before they are read (a code names at most the entry
// being defined), so the tables start unset: no 576 KiB cleared per picture.
struct Dictionary {
  std::unique_ptr<uint16_t[]> prefix = std::make_unique_for_overwrite<uint16_t[]>(q4::kMaxEntries);
  std::unique_ptr<uint8_t[]> last = std::make_unique_for_overwrite<uint8_t[]>(q4::kMaxEntries);
  std::unique_ptr<uint8_t[]> first = std::make_unique_for_overwrite<uint8_t[]>(q4::kMaxEntries);
  std::unique_ptr<uint32_t[]> length = std::make_unique_for_overwrite<uint32_t[]>(q4::kMaxEntries);
  std::unique_ptr<uint8_t[]> expanded = std::make_unique_for_overwrite<uint8_t[]>(q4::kMaxEntries);
  uint32_t next = q4::kFirstEntry;

  Dictionary() {
    for (uint32_t s = 0; s < q4::kSymbols; ++s) {
      last[s] = first[s] = uint8_t(s);
      length[s] = 1;
    }
  }

  void emit(uint32_t code, RunDecoder* runs) {
    const uint32_t size = length[code];
    uint32_t at = size;
    for (; code >= q4::kFirstEntry; code = prefix[code]) expanded[--at] = last[code];
    expanded[--at] = uint8_t(code);
    for (uint32_t i = 0; i < size && !runs->done(); ++i) runs->take(expanded[i]);
  }
};

// Decodes one block's LZW data into `runs`. Returns an empty string, or why
// the file must be refused.
std::string decode_block(const uint8_t* data, size_t size, Dictionary* dict, RunDecoder* runs) {
  BitReader bits{data, data + size};
  int width = q4::kFirstWidthBits;
  bool have_previous = false;
  uint32_t previous = 0;
  dict->next = q4::kFirstEntry;
  uint32_t value = q4::kValueWider;  // anything but the end, should the data hold no value at all
  // Every code is decoded, the throwaway last one too; the runs stop taking
  // symbols once the block's pixels are there.
  while (bits.read(width, &value) && value != q4::kValueEnd) {
    if (value == q4::kValueWider) {
      if (width == q4::kMaxWidthBits) return "a code is wider than 16 bits";
      ++width;
      continue;
    }
    const uint32_t code = value - q4::kCodeValueBase;
    if (!have_previous) {
      if (code >= q4::kFirstEntry) break;  // no entry exists yet: damage
    } else {
      if (code > dict->next) break;  // damage: the block ends here
      if (dict->next == q4::kMaxEntries) return "the dictionary grows past 65,536 entries";
      const uint32_t defined = dict->next++;
      dict->prefix[defined] = uint16_t(previous);
      dict->first[defined] = dict->first[previous];
      dict->last[defined] = code == defined ? dict->first[previous] : dict->first[code];
      dict->length[defined] = dict->length[previous] + 1;
    }
    if (!runs->done()) dict->emit(code, runs);
    previous = code;
    have_previous = true;
  }
  if (value != q4::kValueEnd && !runs->done()) runs->damaged = true;
  return {};
}

// The file's blocks, one at a time, into one buffer of the largest block's size.
struct BlockReader {
  const ReadBytes& read;
  std::vector<uint8_t> data = std::vector<uint8_t>(q4::kMaxBlockDataBytes);
  uint8_t head[q4::kBlockHeadSize] = {};
  size_t data_bytes = 0;  // as many as came: fewer than the head says in a file cut short

  // `got_head` tells a file that ends before a block from one that ends inside its head.
  Fill next(size_t* got_head) {
    data_bytes = 0;
    const Fill fill = read_fully(read, head, sizeof head, got_head);
    if (fill != Fill::kFull) return fill;
    return read_fully(read, data.data(), read_u16(head + q4::kBlockDataBytes), &data_bytes);
  }
  uint32_t half_symbols() const { return read_u16(head + q4::kBlockHalfSymbols); }
};

}  // namespace

LoadResult decode_q4_indexed(const ReadBytes& read_file, IndexedPicture* picture, Q4Info* info) {
  // A Q4 header states the file's length in 24 bits: no Q4 file is longer.
  // Reading stops there, so that a file of empty blocks costs no more time
  // than that.
  uint64_t read_bytes = 0;
  bool past_longest = false;
  const ReadBytes read = [&](uint8_t* to, size_t size) -> std::ptrdiff_t {
    const size_t allowed = size_t(std::min<uint64_t>(size, q4::kMaxFileBytes - read_bytes));
    if (allowed < size) past_longest = true;
    if (allowed == 0) return 0;
    const std::ptrdiff_t n = read_file(to, allowed);
    if (n > 0) read_bytes += uint64_t(n);
    return n;
  };
  auto file_end = [&](const std::string& what) {
    return past_longest ? std::string("the file goes on past the 16 MiB a Q4 file can hold") : what;
  };
  const LoadResult unreadable{LoadStatus::kCannotRead, PictureKind::kQ4, "the file cannot be read"};
  size_t got;
  uint8_t header[q4::kHeaderSize];
  Fill fill = read_fully(read, header, sizeof header, &got);
  if (fill == Fill::kReadError) return unreadable;
  if (got < q4::kHeaderSize ||
      std::memcmp(header + q4::kHeaderSignature, q4::kSignature, sizeof q4::kSignature) != 0) {
    return LoadResult{LoadStatus::kUnknownType, PictureKind::kUnknown, "not a Q4 picture"};
  }
  Q4Info found;
  std::memcpy(found.variant, header + q4::kHeaderVariant, sizeof found.variant);
  found.flags = header[q4::kHeaderFlags];
  found.stated_length_bytes = read_u24(header + q4::kHeaderFileLength);
  if (!q4::variant_accepted(found.variant)) {
    char bytes[16];
    std::snprintf(bytes, sizeof bytes, "%02X %02X %02X", found.variant[0], found.variant[1],
                  found.variant[2]);
    return LoadResult{LoadStatus::kUnsupported, PictureKind::kQ4,
                      std::string("unknown kind of Q4 picture (header bytes ") + bytes + ")"};
  }
  for (uint8_t flag : q4::kExtraBlockFlags) found.extra_blocks += (found.flags & flag) != 0;

  BlockReader block{read};

  Dictionary dict;
  size_t head_bytes;
  fill = block.next(&head_bytes);
  if (fill == Fill::kReadError) return unreadable;
  if (fill == Fill::kShort) return corrupt("the palette block is cut short");
  if (block.half_symbols() * 2 != q4::kPaletteSymbols)
    return corrupt("the palette block is not 96 symbols long");
  uint8_t palette_symbols[q4::kPaletteSymbols] = {};
  RunDecoder palette_runs(palette_symbols, q4::kPaletteSymbols);
  std::string refusal = decode_block(block.data.data(), block.data_bytes, &dict, &palette_runs);
  if (!refusal.empty()) return corrupt("palette block: " + refusal);
  if (palette_runs.filled != size_t(q4::kPaletteSymbols)) return corrupt("the palette block is damaged");

  for (int extra = 0; extra < found.extra_blocks; ++extra) {
    fill = block.next(&head_bytes);
    if (fill == Fill::kReadError) return unreadable;
    if (fill == Fill::kShort) return corrupt("a block after the palette is cut short");
  }

  // A file cut short among the picture blocks is shown as far as it goes:
  // what the cut block holds is decoded too, and the rest stays colour 0.
  std::vector<uint8_t> values(q4::kPixels, 0);
  size_t reached = 0;
  std::string damage;  // the first damage found
  while (reached < values.size()) {
    fill = block.next(&head_bytes);
    if (fill == Fill::kReadError) return unreadable;
    const std::string which = "picture block " + std::to_string(found.picture_blocks + 1);
    if (fill == Fill::kShort && head_bytes < q4::kBlockHeadSize) {
      if (damage.empty())
        damage = file_end((head_bytes == 0 ? "the file ends before " : "the file ends inside ") + which);
      break;
    }
    const size_t count = std::min(size_t(block.half_symbols()) * 2, values.size() - reached);
    RunDecoder runs(values.data() + reached, count);
    refusal = decode_block(block.data.data(), block.data_bytes, &dict, &runs);
    if (!refusal.empty()) return corrupt(which + ": " + refusal);
    found.damaged_blocks += runs.damaged;
    ++found.picture_blocks;
    reached += count;
    const bool cut = fill == Fill::kShort;  // its codes end where the file does: the cut says more
    if (damage.empty() && cut) damage = file_end("the file ends inside " + which);
    if (damage.empty() && runs.damaged) damage = which + " holds a damaged code or run";
    if (cut) break;
  }
  found.reached_px = int(reached);

  picture->width_px = q4::kWidthPx;
  picture->height_px = q4::kHeightPx;
  picture->palette.resize(q4::kPaletteEntries);
  for (int e = 0; e < q4::kPaletteEntries; ++e) {
    const uint8_t* entry = palette_symbols + e * q4::kPaletteSymbolsPerEntry;
    picture->palette[size_t(e)] = Rgb{uint8_t(entry[q4::kPaletteRed] * q4::kChannelScale),
                                      uint8_t(entry[q4::kPaletteGreen] * q4::kChannelScale),
                                      uint8_t(entry[q4::kPaletteBlue] * q4::kChannelScale)};
  }
  for (uint8_t& v : values) v = q4::palette_entry_of_value(v);
  picture->index = std::move(values);
  if (info != nullptr) *info = found;
  if (damage.empty()) return LoadResult{LoadStatus::kLoaded, PictureKind::kQ4, {}};
  return LoadResult{LoadStatus::kLoaded, PictureKind::kQ4,
                    "damaged Q4 picture, shown as far as it decodes: " + damage, PictureIntegrity::kDamaged};
}

LoadResult decode_q4_indexed(std::span<const uint8_t> file, IndexedPicture* picture, Q4Info* info) {
  size_t offset = 0;
  const ReadBytes read = [&](uint8_t* to, size_t size) {
    const size_t n = std::min(size, file.size() - offset);
    if (n > 0) std::memcpy(to, file.data() + offset, n);
    offset += n;
    return std::ptrdiff_t(n);
  };
  return decode_q4_indexed(read, picture, info);
}

namespace {

LoadResult to_rgb(const LoadResult& result, const IndexedPicture& indexed, Picture* picture) {
  if (result.status == LoadStatus::kLoaded) indexed_to_rgb(indexed, picture);
  return result;
}

}  // namespace

LoadResult decode_q4(std::span<const uint8_t> file, Picture* picture, Q4Info* info) {
  IndexedPicture indexed;
  const LoadResult result = decode_q4_indexed(file, &indexed, info);
  return to_rgb(result, indexed, picture);
}

LoadResult decode_q4(const ReadBytes& read, Picture* picture, Q4Info* info) {
  IndexedPicture indexed;
  const LoadResult result = decode_q4_indexed(read, &indexed, info);
  return to_rgb(result, indexed, picture);
}

}  // namespace viewer
