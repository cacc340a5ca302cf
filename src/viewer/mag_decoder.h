// Decodes MAG ("MAKI02") pictures: 16 and 256 colours, the 200-line mode.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "viewer/picture.h"

namespace viewer {

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

// A picture of palette indexes, as the MAG file holds it.
struct IndexedPicture {
  int width_px = 0;
  int height_px = 0;
  std::vector<uint8_t> index;  // width_px * height_px, rows top to bottom
  std::vector<Rgb> palette;    // 16 or 256 entries
};

// The picture's colours looked up in its palette, as rows of RGB.
void indexed_to_rgb(const IndexedPicture& indexed, Picture* picture);

struct MagInfo {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // as the header gives them, both corners inclusive
  uint8_t screen_mode = 0;
  bool colours_256 = false;
  bool lines_200 = false;  // each stored line is shown twice
};

// `data` is the whole file. On success the picture is the header's rectangle
// (x2 - x1 + 1 dots wide); in the 200-line mode every line appears twice.
LoadResult decode_mag_indexed(const uint8_t* data, size_t size, IndexedPicture* picture, MagInfo* info);
LoadResult decode_mag(const uint8_t* data, size_t size, Picture* picture, MagInfo* info);

// The comment before the header may be at most this long; past it the file is refused.
inline constexpr size_t kMaxMagCommentBytes = 64 * 1024;
// How many bytes from its start a MAG file can use: its comment and header,
// the palette, and flags and pixels for the size the header declares. Reads
// the file's start; what lies beyond is never needed.
uint64_t mag_bytes_needed(std::FILE* file);

// True when `data` begins as a MAG file does.
bool looks_like_mag(const uint8_t* data, size_t size);

}  // namespace viewer
