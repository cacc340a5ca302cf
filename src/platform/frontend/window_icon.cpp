#include "platform/frontend/window_icon.h"

#include <cstddef>

namespace platform {
namespace {

// One letter a cell of the grid: the frame (cyan), the page (blue), names
// (yellow), the bar (white, a name on it in blue), the outline (black).
constexpr const char* kIconRows[kIconGrid] = {
    "kkkkkkkkkkkkkkkk",  //
    "kcccccccccccccck",  //
    "kcnnnnnnnnnnnnck",  //
    "kcnyyyynnyyyynck",  //
    "kcnnnnnnnnnnnnck",  //
    "kcnyyynnnyyynnck",  //
    "kcnnnnnnnnnnnnck",  //
    "kcwwwwwwnyyyynck",  //
    "kcwbbbbwnnnnnnck",  //
    "kcwwwwwwnyyynnck",  //
    "kcnnnnnnnnnnnnck",  //
    "kcnyyyynnyyyynck",  //
    "kcnnnnnnnnnnnnck",  //
    "kcccccccccccccck",  //
    "kcyycyycyycyycck",  //
    "kkkkkkkkkkkkkkkk",  //
};

struct IconColour {
  char letter;
  uint32_t argb;
};

constexpr IconColour kIconColours[] = {
    {'k', 0xFF000000}, {'c', 0xFF00FFFF}, {'n', 0xFF000088},
    {'y', 0xFFFFFF00}, {'w', 0xFFFFFFFF}, {'b', 0xFF0000FF},
};

uint32_t colour_of(char letter) {
  for (const IconColour& c : kIconColours) {
    if (c.letter == letter) return c.argb;
  }
  return 0xFF000000;
}

}  // namespace

std::vector<uint32_t> window_icon_pixels(int scale) {
  const int size = kIconGrid * scale;
  std::vector<uint32_t> pixels(static_cast<std::size_t>(size) * static_cast<std::size_t>(size));
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(size) + static_cast<std::size_t>(x)] =
          colour_of(kIconRows[y / scale][x / scale]);
    }
  }
  return pixels;
}

}  // namespace platform
