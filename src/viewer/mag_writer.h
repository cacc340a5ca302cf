// Writes MAG ("MAKI02") pictures: the demonstration pictures and the decoder's
// test pictures are made with it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "viewer/mag_decoder.h"

namespace viewer {

// The parts of a MAG file, laid out by assemble_mag.
struct MagStreams {
  uint8_t screen_mode = 0;
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  std::vector<Rgb> palette;  // 16 or 256 entries
  std::vector<uint8_t> flag_a, flag_b, pixels;
  std::string comment;
};

// Signature, machine code, user, comment, 0x1A, header, palette (green, red,
// blue), flag A, flag B, pixel data.
std::vector<uint8_t> assemble_mag(const MagStreams& streams);

inline constexpr uint16_t kAllCopyFlags = 0xFFFE;  // flags 1..15

struct MagWriteOptions {
  int x1 = 0, y1 = 0;                   // the picture's top-left on the screen
  bool lines_200 = false;               // each stored line is to be shown twice
  uint16_t copy_flags = kAllCopyFlags;  // bit k allows copies with flag k
  std::string comment = "tov";
};

struct MagWriteStats {
  int flag_uses[16] = {};  // units written with each flag
};

// `picture` holds the stored lines; a palette of 256 entries makes a 256-colour
// file, any other a 16-colour one (indexes must then be below 16). Each unit is
// copied with the first allowed flag whose source holds the same two bytes.
std::vector<uint8_t> write_mag(const IndexedPicture& picture, const MagWriteOptions& options,
                               MagWriteStats* stats);

}  // namespace viewer
