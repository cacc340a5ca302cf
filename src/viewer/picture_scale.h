// Scaling a picture to fit a room (the window's reduction of large pictures).
#pragma once

#include "viewer/picture.h"

namespace viewer {

// The picture scaled, keeping its proportions, to the largest size that fits
// max_width_px x max_height_px (each pixel the average of the box it covers).
Picture scale_to_fit(const Picture& picture, int max_width_px, int max_height_px);

}  // namespace viewer
