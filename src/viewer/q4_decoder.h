// Decodes Q4 ("MAJYO") pictures: always 640 x 400 in 16 colours.
// The file is read front to back through `ReadBytes`, one block at a time:
// memory is the picture plus a fixed amount, whatever the file's size.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "viewer/mag_decoder.h"
#include "viewer/picture.h"

namespace viewer {

// Puts up to `size` of the file's next bytes at `to` and returns how many it
// put there: fewer than `size` only at the end of the file, -1 when the file
// cannot be read.
using ReadBytes = std::function<std::ptrdiff_t(uint8_t* to, size_t size)>;

struct Q4Info {
  uint8_t variant[3] = {};           // header bytes 1-3
  uint8_t flags = 0;                 // header byte 4
  uint32_t stated_length_bytes = 0;  // what the header says; not checked against the file
  int extra_blocks = 0;              // blocks of unknown content, skipped
  int picture_blocks = 0;            // picture blocks read
  int damaged_blocks = 0;            // picture blocks that ended at a damaged code or run
  int reached_px = 0;                // pixels the blocks cover; the rest stay colour 0
};

// A file cut short before its picture blocks, whose codes grow wider than 16
// bits, or whose dictionary grows past its 65,536 entries is refused. A
// damaged code or run ends its block only, and a file that ends among its
// picture blocks is shown as far as it goes: what no block reaches stays
// colour 0, and the result says the picture is damaged.
// The picture's `index` holds palette entries (the file's pixel values mapped).
LoadResult decode_q4_indexed(const ReadBytes& read, IndexedPicture* picture, Q4Info* info);
LoadResult decode_q4_indexed(std::span<const uint8_t> file, IndexedPicture* picture, Q4Info* info);
LoadResult decode_q4(std::span<const uint8_t> file, Picture* picture, Q4Info* info);
LoadResult decode_q4(const ReadBytes& read, Picture* picture, Q4Info* info);

}  // namespace viewer
