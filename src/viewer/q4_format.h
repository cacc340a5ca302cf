// The Q4 container ("MAJYO"): what the decoder and the writer agree on.
// One 640 x 400 picture in 16 colours out of 4096; after a 16-byte header come
// blocks, each coded twice over (LZW, then run lengths) and decoded on its own.
#pragma once
#include <cstddef>
#include <cstdint>

namespace viewer::q4 {

inline constexpr int kWidthPx = 640;
inline constexpr int kHeightPx = 400;
inline constexpr int kPixels = kWidthPx * kHeightPx;

// Header fields, offsets from the start of the file (numbers little-endian).
inline constexpr size_t kHeaderSize = 16;
inline constexpr uint8_t kFirstByte = 0x1A;
inline constexpr size_t kHeaderVariant = 1;     // 3 bytes of unknown meaning
inline constexpr size_t kHeaderFlags = 4;       // 1 byte
inline constexpr size_t kHeaderTimeStamp = 5;   // 3 bytes, ignored
inline constexpr size_t kHeaderFileLength = 8;  // 3 bytes, not trusted
inline constexpr size_t kHeaderSignature = 11;  // 5 bytes
inline constexpr char kSignature[5] = {'M', 'A', 'J', 'Y', 'O'};
inline constexpr uint64_t kMaxFileBytes = uint64_t(1) << 24;  // the most the length field can state

// Each of these flag bits announces one block of unknown content between the
// palette block and the picture blocks.
inline constexpr uint8_t kExtraBlockFlags[] = {0x02, 0x08};

// The variants the known readers accept: byte 2 is 2, or bytes 1 and 3 are
// each 0 or 1 (seen: 00 11 01 and 00 12 01).
constexpr bool variant_accepted(const uint8_t* variant) {
  return variant[1] == 2 || (variant[0] <= 1 && variant[2] <= 1);
}

// A block's head: data bytes, codes written, output length in symbols / 2.
inline constexpr size_t kBlockHeadSize = 6;
inline constexpr size_t kBlockDataBytes = 0;
inline constexpr size_t kBlockCodes = 2;
inline constexpr size_t kBlockHalfSymbols = 4;
inline constexpr size_t kMaxBlockDataBytes = 0xFFFF;

// The palette block: 16 entries of 6 symbols; red, green and blue are
// symbols 1, 3 and 5 of an entry, 4 bits each.
inline constexpr int kPaletteEntries = 16;
inline constexpr int kPaletteSymbolsPerEntry = 6;
inline constexpr int kPaletteSymbols = kPaletteEntries * kPaletteSymbolsPerEntry;
inline constexpr int kPaletteRed = 1;
inline constexpr int kPaletteGreen = 3;
inline constexpr int kPaletteBlue = 5;
inline constexpr int kChannelScale = 17;  // 4 bits to 8

// The LZW stage. A value of the current width is the end of the block's
// codes, a signal to widen by one bit, or a code (value - 2). Codes below
// kFirstEntry are the symbols themselves; the dictionary's entries follow.
inline constexpr int kFirstWidthBits = 3;
inline constexpr int kMaxWidthBits = 16;
inline constexpr uint32_t kValueEnd = 0;
inline constexpr uint32_t kValueWider = 1;
inline constexpr uint32_t kCodeValueBase = 2;
inline constexpr uint32_t kSymbols = 17;  // symbols 0..16
inline constexpr uint32_t kFirstEntry = kSymbols;
inline constexpr uint32_t kMaxEntries = 65536;  // symbols and defined entries together

// The run-length stage. Symbols below kRunSymbol are single pixels. A run is
// kRunSymbol, h, l: h * kRunStep + l pixels of the run value, h from 1; or
// kRunSymbol, 0, v, h, l: the run value becomes v, then h * kRunStep + l
// pixels of it, h from 0, so this is the form of every run shorter than 17.
// A run changes the value at most once.
inline constexpr uint8_t kRunSymbol = 16;
inline constexpr uint8_t kNewRunValue = 0;
inline constexpr int kRunStep = 17;
inline constexpr int kMinRunPx = kRunStep;            // h = 1, l = 0: the shortest without a new value
inline constexpr int kMaxRunPx = 16 * kRunStep + 16;  // 288
inline constexpr int kMaxShortRunPx = kRunStep - 1;   // 16 0 v 0 16
inline constexpr size_t kMaxRunSymbols = 5;           // 16 0 v h l
inline constexpr uint8_t kMaxPixelValue = kRunSymbol - 1;

// A pixel's value is not its palette entry: bit 2 of the value is bit 0 of
// the entry, bits 0-1 of the value are bits 1-2 of the entry.
constexpr uint8_t palette_entry_of_value(uint8_t value) {
  return uint8_t((value & 8) | ((value & 3) << 1) | ((value >> 2) & 1));
}
constexpr uint8_t value_of_palette_entry(uint8_t entry) {
  return uint8_t((entry & 8) | ((entry >> 1) & 3) | ((entry & 1) << 2));
}

}  // namespace viewer::q4
