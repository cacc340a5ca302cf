// Snapshots of the machine: DIR/NNNN.txt (the text plane and state),
// DIR/NNNN.png (the composited screen) and DIR/NNNN-gfx.png (the graphics plane).
#pragma once
#include <cstdint>
#include <string>

#include "platform/machine/machine.h"

namespace platform {

// Writes an RGB PNG of 0x00RRGGBB pixels; false with a message on failure.
bool write_png(const std::string& path, const uint32_t* pixels, int width, int height, std::string* error);

// Writes the three files of snapshot `number` (from 1) into `dir`.
bool write_snapshot(const Machine& m, const std::string& dir, int number, std::string* error);

}  // namespace platform
