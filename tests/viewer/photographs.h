// Camera-sized photographs for the viewer's tests, made by ImageMagick (and
// tagged by exiftool), and comparing pictures with them.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/headless_run.h"
#include "support/host_tools.h"

namespace tov_test {

enum class Scans : uint8_t { kSequential, kProgressive };

// A JPEG of width x height that looks like a photograph (smooth shapes with
// grain); `orientation` (1..8) is written as its Exif orientation tag.
inline std::string make_photograph(const std::string& dir, int width, int height, int orientation = 0,
                                   Scans scans = Scans::kSequential) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const bool progressive = scans == Scans::kProgressive;
  const std::string path = dir + "/photo-" + size + "-" + std::to_string(orientation) +
                           (progressive ? "-progressive" : "") + ".jpg";
  tov_tools::output_of("convert -size " + std::to_string(width / 8) + "x" + std::to_string(height / 8) +
                       " -seed 11 plasma:fractal -resize " + size + "! -attenuate 0.4 +noise Gaussian " +
                       (progressive ? "-interlace JPEG " : "") + "-quality 90 " + path);
  if (orientation != 0)
    tov_tools::output_of("exiftool -q -overwrite_original -Orientation#=" + std::to_string(orientation) +
                         " " + path);
  return path;
}

// The mean difference of a sample between the part of `shot` at (x, y) and
// `want`; large when they do not lie on each other.
inline double mean_difference(const Image& shot, int x, int y, const Image& want) {
  if (!shot.loaded || !want.loaded || x < 0 || y < 0 || x + want.width > shot.width ||
      y + want.height > shot.height)
    return 1e9;
  uint64_t sum = 0;
  for (int row = 0; row < want.height; ++row) {
    for (int column = 0; column < want.width; ++column) {
      const uint32_t a = shot.at(x + column, y + row), b = want.at(column, row);
      for (int shift : {0, 8, 16}) sum += uint64_t(std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)));
    }
  }
  return double(sum) / (double(want.width) * want.height * 3);
}

}  // namespace tov_test
