#include "terminal/colour_depth.h"

#include <curses.h>
#include <term.h>

#include <array>
#include <cstdlib>

namespace terminal {
namespace {

// The six levels of each primary in the 6 x 6 x 6 cube at indexes 16..231.
constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};
// The 24 greys at indexes 232..255: 8, 18, ..., 238.
constexpr int kFirstGrey = 8;
constexpr int kGreyStep = 10;
constexpr int kGreys = 24;
constexpr int kFirstCubeIndex = 16;
constexpr int kFirstGreyIndex = 232;

int nearest_cube_level(int value) {
  int best = 0;
  for (int i = 1; i < 6; ++i) {
    if (std::abs(kCubeLevels[i] - value) < std::abs(kCubeLevels[best] - value)) best = i;
  }
  return best;
}

int squared_distance(int r1, int g1, int b1, int r2, int g2, int b2) {
  return (r1 - r2) * (r1 - r2) + (g1 - g2) * (g1 - g2) + (b1 - b2) * (b1 - b2);
}

// Whether the terminfo entry set up last sets a boolean capability.
bool terminfo_flag(const char* name) {
  // tigetflag takes a writable name in older curses headers.
  char writable[8] = {};
  for (int i = 0; i < 7 && name[i] != 0; ++i) writable[i] = name[i];
  return tigetflag(writable) == 1;
}

}  // namespace

ColourDepth colour_depth_for(const ColourClaims& claims) {
  if (claims.colorterm == "truecolor" || claims.colorterm == "24bit") return ColourDepth::kDirect24Bit;
  if (claims.terminfo_rgb || claims.terminfo_tc) return ColourDepth::kDirect24Bit;
  return ColourDepth::kIndexed256;
}

ColourDepth host_terminal_colour_depth() {
  ColourClaims claims;
  const char* colorterm = std::getenv("COLORTERM");
  if (colorterm != nullptr) claims.colorterm = colorterm;
  const char* term = std::getenv("TERM");
  int error = 0;
  // The entry is read without touching the terminal (-1: no descriptor of it
  // is looked at) and let go again at once.
  if (term != nullptr && *term != 0 && setupterm(term, -1, &error) == OK) {
    claims.terminfo_rgb = terminfo_flag("RGB");
    claims.terminfo_tc = terminfo_flag("Tc");
    del_curterm(cur_term);
  }
  return colour_depth_for(claims);
}

uint8_t nearest_indexed_colour(uint32_t rgb) {
  const int r = static_cast<int>(rgb >> 16 & 255), g = static_cast<int>(rgb >> 8 & 255),
            b = static_cast<int>(rgb & 255);
  const int cr = nearest_cube_level(r), cg = nearest_cube_level(g), cb = nearest_cube_level(b);
  const int cube_distance = squared_distance(r, g, b, kCubeLevels[cr], kCubeLevels[cg], kCubeLevels[cb]);
  int grey = ((r + g + b) / 3 - kFirstGrey + kGreyStep / 2) / kGreyStep;
  if (grey < 0) grey = 0;
  if (grey >= kGreys) grey = kGreys - 1;
  const int level = kFirstGrey + kGreyStep * grey;
  const int grey_distance = squared_distance(r, g, b, level, level, level);
  if (grey_distance < cube_distance) return static_cast<uint8_t>(kFirstGreyIndex + grey);
  return static_cast<uint8_t>(kFirstCubeIndex + 36 * cr + 6 * cg + cb);
}

}  // namespace terminal
