// How many colours a host terminal shows, from what it says of itself, and
// the nearest of the 256 indexed colours for a terminal that has no more.
#pragma once
#include <cstdint>
#include <string_view>

namespace terminal {

enum class ColourDepth : uint8_t { kIndexed256, kDirect24Bit };

// What a terminal says of its colours: the COLORTERM variable, and whether
// its terminfo entry carries the RGB or Tc flag.
struct ColourClaims {
  std::string_view colorterm;  // empty when unset
  bool terminfo_rgb = false;
  bool terminfo_tc = false;
};

// 24-bit colour only where the terminal says it has it (COLORTERM
// "truecolor" or "24bit", or terminfo's RGB or Tc); else 256 colours.
ColourDepth colour_depth_for(const ColourClaims& claims);

// The claims of the terminal this process runs in ($COLORTERM, and the
// terminfo entry of $TERM), and the depth they give.
ColourDepth host_terminal_colour_depth();

// The index (16..255) of the 256-colour palette's colour cube or grey ramp
// nearest to a colour 0xRRGGBB. The first 16 indexes are left out: every
// terminal has its own idea of them.
uint8_t nearest_indexed_colour(uint32_t rgb);

}  // namespace terminal
