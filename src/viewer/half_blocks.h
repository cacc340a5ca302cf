// A picture on a text terminal: each cell shows two pixels, one above the
// other, as an upper-half block in 24-bit foreground and background colours.
#pragma once
#include <string>

#include "viewer/picture.h"

namespace viewer {

// The picture scaled, keeping its proportions, to the largest size that fits
// max_width_px x max_height_px (each pixel the average of the box it covers).
Picture scale_to_fit(const Picture& picture, int max_width_px, int max_height_px);

// The picture scaled to fit `columns` x `rows` cells, as terminal output: one
// line per cell row, lines separated by CR LF, colours reset at each line end.
std::string render_half_blocks(const Picture& picture, int columns, int rows);

}  // namespace viewer
