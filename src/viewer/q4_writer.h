// Writes Q4 ("MAJYO") pictures: the demonstration pictures and the decoder's
// test pictures are made with it. Each stage is open to the tests, so that a
// file can also be laid out value by value.
#pragma once
#include <cstdint>
#include <vector>

#include "viewer/mag_decoder.h"

namespace viewer {

// One block as it is stored: its head's three numbers and its LZW data.
struct Q4Block {
  uint16_t codes = 0;         // codes written, the throwaway one too
  uint16_t half_symbols = 0;  // the block's output length after the run-length stage, / 2
  std::vector<uint8_t> data;
};

// The parts of a Q4 file, laid out by assemble_q4 in this order.
struct Q4Streams {
  uint8_t variant[3] = {0x00, 0x11, 0x01};
  uint8_t flags = 0x01;      // set 02h / 08h for each block in `extra`
  uint32_t time_stamp = 0;   // 24 bits
  bool state_length = true;  // false: the header's file length stays 0
  Q4Block palette;
  std::vector<Q4Block> extra;
  std::vector<Q4Block> pictures;
};

std::vector<uint8_t> assemble_q4(const Q4Streams& streams);

// Packs values of a block's code stream (0 end, 1 one bit wider, code + 2),
// each at the width the values before it have set, starting at 3 bits.
std::vector<uint8_t> pack_q4_values(const std::vector<uint32_t>& values);

// The run-length stage: pixel values (0..15) to symbols (0..16). A stretch of
// one value becomes runs of at most 288 pixels, the shortest form each time:
// `16 h l` for 17 or more of the run value, `16 0 v h l` for a new value or
// a stretch of 6 to 16; up to five pixels stay single pixels.
std::vector<uint8_t> q4_run_symbols(const uint8_t* values, size_t count);

// The LZW stage: symbols to a block, with the throwaway code and the end.
// `pixels` is the block's output length (even, at most 131,070). Every code
// after the first defines an entry and the dictionary holds 65,536, so a block
// takes at most 65,520 codes, the throwaway one among them: up to 65,519
// symbols are always safe.
Q4Block q4_lzw_block(const std::vector<uint8_t>& symbols, size_t pixels);

struct Q4WriteOptions {
  int rows_per_block = 75;  // 1..100; real files hold five blocks of 75 rows and one of 25
  uint8_t flags = 0x01;
};

// `picture`: 640 x 400, 16 palette entries whose channels are multiples of 17
// (others are rounded), indexes below 16.
std::vector<uint8_t> write_q4(const IndexedPicture& picture, const Q4WriteOptions& options);

}  // namespace viewer
