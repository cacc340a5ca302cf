// Sizing a picture for a room (a window, the screen) and reducing it to that size.
#pragma once

#include "viewer/picture.h"

namespace viewer {

struct PixelSize {
  int width_px = 0;
  int height_px = 0;
};

// The size a picture of width_px x height_px is shown at in a room: enlarged
// by the largest whole number that fits when it is no larger than the room
// (its pixels stay exact), else reduced with its proportions kept to the
// largest size that fits. {0, 0} for an empty picture or room.
PixelSize shown_size(int width_px, int height_px, int room_width_px, int room_height_px);

// The picture reduced to exactly width_px x height_px by area averaging: each
// pixel is the mean of the part of the picture it covers, partly covered
// pixels weighted by how much of them it covers. Not for enlarging (each side
// at most the picture's); an empty picture for sizes outside that.
Picture reduce_to(const Picture& picture, int width_px, int height_px);

}  // namespace viewer
