// The MAG ("MAKI02") container: what the decoder and the writer agree on.
#pragma once
#include <cstdint>

namespace viewer::mag {

inline constexpr char kSignature[] = "MAKI02  ";  // 8 bytes at the start of the file
inline constexpr int kSignatureSize = 8;
inline constexpr uint8_t kCommentEnd = 0x1A;
inline constexpr int kHeaderSize = 32;

// Header fields, offsets from the header's first byte (all little-endian).
inline constexpr int kHeaderMachineCode = 1;
inline constexpr int kHeaderMachineFlags = 2;
inline constexpr int kHeaderScreenMode = 3;
inline constexpr int kHeaderX1 = 4;
inline constexpr int kHeaderY1 = 6;
inline constexpr int kHeaderX2 = 8;
inline constexpr int kHeaderY2 = 10;
inline constexpr int kHeaderFlagAOffset = 12;
inline constexpr int kHeaderFlagBOffset = 16;
inline constexpr int kHeaderFlagBSize = 20;
inline constexpr int kHeaderPixelOffset = 24;
inline constexpr int kHeaderPixelSize = 28;

// Screen mode bits.
inline constexpr uint8_t kMode200Lines = 0x01;  // dots twice as tall as wide: lines are doubled
inline constexpr uint8_t kMode8Colours = 0x02;
inline constexpr uint8_t kModeDigital = 0x04;
inline constexpr uint8_t kMode256Colours = 0x80;

// A unit is the two bytes that one 4-bit flag stands for: 4 dots at 16 colours,
// 2 at 256. A flag byte holds two flags, so a line is laid out in whole flag
// bytes: its start x is aligned down, its end x up, to that many dots.
inline constexpr int kUnitBytes = 2;
inline constexpr int kFlagByteBytes = 2 * kUnitBytes;
constexpr int dots_per_flag_byte(bool colours_256) {
  return colours_256 ? 4 : 8;
}

// Where a flag other than 0 copies its unit from: dx units to the left, dy lines up.
struct CopyOffset {
  int dx_units;
  int dy_lines;
};
inline constexpr CopyOffset kCopyOffsets[16] = {
    {0, 0},  // flag 0: a new unit from the pixel stream
    {1, 0}, {2, 0}, {4, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2},  {2, 2},
    {0, 4}, {1, 4}, {2, 4}, {0, 8}, {1, 8}, {2, 8}, {0, 16},
};

}  // namespace viewer::mag
