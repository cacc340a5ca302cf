// The way up of a photograph: cameras store the sensor's rows as they were
// read and name in the Exif Orientation tag how to turn them for viewing.
#pragma once
#include <cstddef>
#include <cstdint>

namespace viewer {

// The tag's values: how the stored rows and columns lie in the picture as it
// is meant to be seen.
enum class Orientation : uint8_t {
  kAsStored = 1,
  kMirrored = 2,     // left and right exchanged
  kUpsideDown = 3,   // turned by 180 degrees
  kFlipped = 4,      // top and bottom exchanged
  kTransposed = 5,   // mirrored along the top-left to bottom-right diagonal
  kTurnedRight = 6,  // to be turned 90 degrees clockwise
  kTransversed = 7,  // mirrored along the other diagonal
  kTurnedLeft = 8,   // to be turned 90 degrees counter-clockwise
};

// The orientation an APP1 segment names (its payload, from "Exif\0\0" on);
// kAsStored when it is not Exif, holds no such tag, or a value outside 1..8.
Orientation exif_orientation(const uint8_t* segment, size_t size);

// Whether the picture as seen is the stored one with width and height exchanged.
bool swaps_sides(Orientation orientation);

// Whether each stored row becomes a row of the picture as seen, in the same
// order from the top, so that rows can be handed on as they are decoded.
bool keeps_row_order(Orientation orientation);

// Where the stored pixels go in the picture as seen (both counted in pixels,
// rows of the picture as seen laid end to end): the stored pixel (x, y) of a
// picture stored width x height lands at start + x * step_x + y * step_y.
struct PixelWalk {
  int64_t start = 0;
  int64_t step_x = 1;
  int64_t step_y = 0;
};
PixelWalk pixel_walk(Orientation orientation, int stored_width_px, int stored_height_px);

}  // namespace viewer
