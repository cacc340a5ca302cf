// Q4 decoding against pictures whose pixels the test knows: the flat fixture,
// blocks laid out value by value, and pictures round-tripped through our writer.
#include "viewer/q4_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/headless_run.h"
#include "viewer/q4_writer.h"

namespace viewer {
namespace {

constexpr int kPixels = 640 * 400;

// A pixel value's palette entry, written out again so that a wrong mapping in
// the decoder cannot agree with itself: value bit 2 is entry bit 0, value
// bits 0-1 are entry bits 1-2, bit 3 stays.
constexpr uint8_t kEntryOfValue[16] = {0, 2, 4, 6, 1, 3, 5, 7, 8, 10, 12, 14, 9, 11, 13, 15};

std::vector<uint8_t> fixture() {
  const std::string text = tov_test::read_file(TOV_TEST_DIR "/FLAT.Q4");
  return std::vector<uint8_t>(text.begin(), text.end());
}

// A value of a block's code stream.
constexpr uint32_t kEnd = 0;
constexpr uint32_t kWider = 1;
constexpr uint32_t code(uint32_t c) {
  return c + 2;
}

Q4Block block_of_values(const std::vector<uint32_t>& values, size_t pixels) {
  return Q4Block{0, uint16_t(pixels / 2), pack_q4_values(values)};
}

Q4Block block_of_symbols(const std::vector<uint8_t>& symbols, size_t pixels) {
  return q4_lzw_block(symbols, pixels);
}

// Entry e is red e, green 15 - e, blue 7e mod 16 (4 bits each): all differ.
Rgb test_colour(int e) {
  return Rgb{uint8_t(e * 17), uint8_t((15 - e) * 17), uint8_t((e * 7 % 16) * 17)};
}

Q4Block test_palette() {
  std::vector<uint8_t> symbols(96, 0);
  for (int e = 0; e < 16; ++e) {
    const Rgb c = test_colour(e);
    symbols[size_t(e) * 6 + 1] = uint8_t(c.r / 17);
    symbols[size_t(e) * 6 + 3] = uint8_t(c.g / 17);
    symbols[size_t(e) * 6 + 5] = uint8_t(c.b / 17);
  }
  return q4_lzw_block(symbols, 96);
}

Q4Streams streams_with(std::vector<Q4Block> pictures) {
  Q4Streams streams;
  streams.palette = test_palette();
  streams.pictures = std::move(pictures);
  return streams;
}

struct Decoded {
  LoadResult result;
  IndexedPicture picture;
  Q4Info info;
};

Decoded decode(const std::vector<uint8_t>& file) {
  Decoded d;
  d.result = decode_q4_indexed(std::span<const uint8_t>(file), &d.picture, &d.info);
  return d;
}

// The picture's first pixels hold `values` (as the file stores them); every
// pixel after them colour 0's entry.
void expect_pixels(const Decoded& d, const std::vector<uint8_t>& values) {
  ASSERT_EQ(d.result.status, LoadStatus::kLoaded) << d.result.message;
  ASSERT_EQ(d.picture.width_px, 640);
  ASSERT_EQ(d.picture.height_px, 400);
  ASSERT_EQ(d.picture.index.size(), size_t(kPixels));
  for (size_t i = 0; i < values.size(); ++i)
    ASSERT_EQ(d.picture.index[i], kEntryOfValue[values[i]]) << "pixel " << i;
  for (size_t i = values.size(); i < d.picture.index.size(); ++i)
    ASSERT_EQ(d.picture.index[i], 0) << "pixel " << i;
}

std::vector<uint8_t> repeated(size_t count, uint8_t value) {
  return std::vector<uint8_t>(count, value);
}
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(Q4Decoder, TheFlatFixtureIsWhiteAllOver) {
  const std::vector<uint8_t> file = fixture();
  ASSERT_EQ(file.size(), 236u);
  Picture picture;
  Q4Info info;
  const LoadResult result = decode_q4(std::span<const uint8_t>(file), &picture, &info);
  ASSERT_EQ(result.status, LoadStatus::kLoaded) << result.message;
  EXPECT_EQ(result.kind, PictureKind::kQ4);
  ASSERT_EQ(picture.width_px, 640);
  ASSERT_EQ(picture.height_px, 400);
  ASSERT_EQ(picture.rgb.size(), size_t(kPixels) * 3);
  for (size_t i = 0; i < picture.rgb.size(); ++i) ASSERT_EQ(picture.rgb[i], 255) << "byte " << i;
  EXPECT_EQ(result.integrity, PictureIntegrity::kWhole);
  EXPECT_EQ(result.message, "");
  EXPECT_EQ(info.picture_blocks, 6);
  EXPECT_EQ(info.extra_blocks, 0);
  EXPECT_EQ(info.damaged_blocks, 0);
  EXPECT_EQ(info.reached_px, kPixels);
  EXPECT_EQ(info.stated_length_bytes, 236u);
  EXPECT_EQ(info.flags, 0x01);
  EXPECT_EQ(std::vector<uint8_t>(info.variant, info.variant + 3), (std::vector<uint8_t>{0x00, 0x11, 0x01}));
}

TEST(Q4Decoder, TheWriterLaysOutTheFlatFixtureByteForByte) {
  // Every pixel is entry 1 (value 4), entry 1 white, the others black: the
  // runs of 288, the widths, the throwaway codes and the heads all as the fixture has them.
  IndexedPicture flat{640, 400, std::vector<uint8_t>(kPixels, 1), std::vector<Rgb>(16, Rgb{0, 0, 0})};
  flat.palette[1] = Rgb{255, 255, 255};
  EXPECT_EQ(write_q4(flat, {}), fixture());
}

TEST(Q4Decoder, PaletteAndPixelValuesMapAsTheFormatSays) {
  std::vector<uint8_t> values;
  for (uint8_t v = 0; v < 16; ++v) values.push_back(v);
  Picture picture;
  const std::vector<uint8_t> file = assemble_q4(streams_with({block_of_symbols(values, 16)}));
  ASSERT_EQ(decode_q4(std::span<const uint8_t>(file), &picture, nullptr).status, LoadStatus::kLoaded);
  for (int v = 0; v < 16; ++v) {
    const Rgb want = test_colour(kEntryOfValue[v]);
    const uint8_t* got = picture.rgb.data() + v * 3;
    EXPECT_EQ(Rgb({got[0], got[1], got[2]}), want) << "value " << v;
  }
  // Symbols 0, 2 and 4 of a palette entry carry nothing.
  std::vector<uint8_t> palette(96, 9);
  Q4Streams streams = streams_with({block_of_symbols({4, 4}, 2)});
  for (int e = 0; e < 16; ++e)
    palette[size_t(e) * 6 + 1] = palette[size_t(e) * 6 + 3] = palette[size_t(e) * 6 + 5] = 0;
  palette[6 + 1] = 15;
  streams.palette = q4_lzw_block(palette, 96);
  const Decoded d = decode(assemble_q4(streams));
  ASSERT_EQ(d.result.status, LoadStatus::kLoaded) << d.result.message;
  EXPECT_EQ(d.picture.palette[0], (Rgb{0, 0, 0}));
  EXPECT_EQ(d.picture.palette[1], (Rgb{255, 0, 0}));
}

TEST(Q4Decoder, EveryRunForm) {
  struct Case {
    const char* what;
    std::vector<uint8_t> symbols;
    size_t pixels;
    std::vector<uint8_t> values;
  };
  const Case cases[] = {
      {"literals", {3, 7, 15, 0, 9, 12}, 6, {3, 7, 15, 0, 9, 12}},
      {"a run with a new value", {16, 0, 5, 1, 3}, 20, repeated(20, 5)},
      {"a run with the old value: 0 at the block's start",
       {16, 1, 0, 9},
       18,
       repeated(17, 0) + repeated(1, 9)},
      {"a run with the old value after a literal",
       {16, 0, 6, 1, 0, 2, 16, 1, 1},
       36,
       repeated(17, 6) + repeated(1, 2) + repeated(18, 6)},
      {"the longest run", {16, 0, 9, 16, 16}, 288, repeated(288, 9)},
      {"two longest runs, the second of the old value",
       {16, 0, 9, 16, 16, 16, 16, 16},
       576,
       repeated(576, 9)},
      {"a short run of a new value, then literals: h is taken as it stands",
       {16, 0, 3, 0, 7, 1, 0},
       18,
       repeated(7, 3) + repeated(1, 1) + repeated(1, 0)},
      {"a run of no pixels sets the value only",
       {16, 0, 3, 0, 0, 16, 1, 0},
       18,
       repeated(17, 3) + repeated(1, 0)},
      {"a run cut at the block's end", {16, 0, 4, 2, 0}, 20, repeated(20, 4)},
      {"a literal after a run, then the throwaway code",
       {16, 0, 1, 1, 5, 2},
       24,
       repeated(22, 1) + repeated(1, 2) + repeated(1, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Decoded d = decode(assemble_q4(streams_with({block_of_symbols(c.symbols, c.pixels)})));
    expect_pixels(d, c.values);
    EXPECT_EQ(d.info.damaged_blocks, 0);
  }
}

// The format page's worked examples, from a block's start. `16 1 0` after
// each (17 pixels of the run value) shows the run value it leaves.
TEST(Q4Decoder, TheWorkedExamplesOfTheRunForms) {
  struct Case {
    std::vector<uint8_t> symbols;
    std::vector<uint8_t> values;
    uint8_t run_value_after;
  };
  const Case cases[] = {
      {{3, 16, 1, 2}, repeated(1, 3) + repeated(19, 0), 0},
      {{16, 0, 5, 0, 3}, repeated(3, 5), 5},
      {{16, 0, 5, 0, 3, 16, 2, 0}, repeated(3, 5) + repeated(34, 5), 5},
      {{16, 0, 5, 2, 6, 7, 16, 1, 3}, repeated(40, 5) + repeated(1, 7) + repeated(20, 5), 5},
      {{16, 0, 9, 16, 16}, repeated(288, 9), 9},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> symbols = c.symbols;
    symbols.insert(symbols.end(), {16, 1, 0});
    std::vector<uint8_t> values = c.values + repeated(17, c.run_value_after);
    // A block holds an even number of pixels: the last, if need be, is the
    // writer's throwaway code, a literal 0.
    if (values.size() % 2 != 0) values.push_back(0);
    SCOPED_TRACE(::testing::PrintToString(std::vector<int>(c.symbols.begin(), c.symbols.end())));
    const Decoded d = decode(assemble_q4(streams_with({block_of_symbols(symbols, values.size())})));
    expect_pixels(d, values);
    EXPECT_EQ(d.info.damaged_blocks, 0);
    EXPECT_EQ(d.result.message.find("damaged code or run"), std::string::npos) << d.result.message;
  }
}

// A picture made independently from the format page, with its exact PNG:
// every run form in its first blocks, short runs of a new value in block 4.
TEST(Q4Decoder, TheRunsFixtureIsItsPngPixelForPixel) {
  const std::string text = tov_test::read_file(TOV_TEST_DIR "/RUNS.Q4");
  ASSERT_EQ(text.size(), 5524u);
  const std::vector<uint8_t> file(text.begin(), text.end());
  Picture picture;
  Q4Info info;
  const LoadResult result = decode_q4(std::span<const uint8_t>(file), &picture, &info);
  ASSERT_EQ(result.status, LoadStatus::kLoaded) << result.message;
  EXPECT_EQ(result.integrity, PictureIntegrity::kWhole) << result.message;
  EXPECT_EQ(result.message, "");
  EXPECT_EQ(info.picture_blocks, 6);
  EXPECT_EQ(info.damaged_blocks, 0);
  EXPECT_EQ(info.reached_px, kPixels);
  const tov_test::Image png = tov_test::read_png(TOV_TEST_DIR "/RUNS.png");
  ASSERT_TRUE(png.loaded) << png.error;
  ASSERT_EQ(png.width, 640);
  ASSERT_EQ(png.height, 400);
  ASSERT_EQ(picture.rgb.size(), size_t(kPixels) * 3);
  int wrong = 0;
  std::string first_wrong;
  for (int y = 0; y < 400; ++y) {
    for (int x = 0; x < 640; ++x) {
      const uint8_t* rgb = picture.rgb.data() + (size_t(y) * 640 + size_t(x)) * 3;
      const uint32_t got = uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
      if (got == png.at(x, y)) continue;
      if (wrong++ == 0) first_wrong = std::to_string(x) + "," + std::to_string(y);
    }
  }
  EXPECT_EQ(wrong, 0) << "pixels differ, the first at " << first_wrong;
}

TEST(Q4Decoder, TheRunValueStartsAfreshInEveryBlock) {
  const Decoded d = decode(
      assemble_q4(streams_with({block_of_symbols({16, 0, 5, 1, 1}, 18), block_of_symbols({16, 1, 1}, 18)})));
  expect_pixels(d, repeated(18, 5) + repeated(18, 0));
}

TEST(Q4Decoder, ADamagedRunEndsItsBlockOnly) {
  struct Case {
    const char* what;
    std::vector<uint8_t> symbols;
    bool damaged;
  };
  // The writer's throwaway code (0) follows the symbols: it ends a cut run.
  const Case cases[] = {
      {"a new run value of 16", {2, 16, 0, 16, 1, 0}, true},
      {"the codes end inside a run", {2, 16, 1}, false},
      {"the codes end before the new value", {2, 16}, false},
      {"the codes end after the new value", {2, 16, 0, 5}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The next block still lands at its own place: after this one's 20 pixels.
    const Decoded d =
        decode(assemble_q4(streams_with({block_of_symbols(c.symbols, 20), block_of_symbols({7, 7}, 2)})));
    expect_pixels(d, repeated(1, 2) + repeated(19, 0) + repeated(2, 7));
    EXPECT_EQ(d.info.picture_blocks, 2);
    EXPECT_EQ(d.info.damaged_blocks, int(c.damaged));
    EXPECT_EQ(d.result.integrity, PictureIntegrity::kDamaged);  // the picture is not full either way
    const char* says =
        c.damaged ? "picture block 1 holds a damaged code or run" : "the file ends before picture block 3";
    EXPECT_NE(d.result.message.find(says), std::string::npos) << d.result.message;
  }
}

TEST(Q4Decoder, TheLzwCases) {
  struct Case {
    const char* what;
    std::vector<uint32_t> values;
    size_t pixels;
    std::vector<uint8_t> pixel_values;
    int damaged;
  };
  const Case cases[] = {
      {"single symbols at the first width", {code(1), code(5), code(0), code(3), kEnd}, 4, {1, 5, 0, 3}, 0},
      {"entries, and widths that grow only when told",
       {code(1), code(2), kWider, kWider, code(17), code(18), kWider, code(3), code(20), kEnd},
       // 1 | 2 | 17 = 1 2 | 18 = 2 1 | 3 | 20 = 18's output and the first of 3 = 2 1 3
       10,
       {1, 2, 1, 2, 2, 1, 3, 2, 1, 3},
       0},
      {"a code naming the entry being defined",
       {code(3), kWider, kWider, code(17), code(18), kEnd},
       6,
       repeated(6, 3),
       0},
      {"a code naming the entry being defined, after others",
       {code(1), code(2), kWider, kWider, code(17), code(19), code(18), code(3), kEnd},
       // 1 | 2 | 17 = 1 2 | 19 = 17 + its first = 1 2 1 | 18 = 2 1 | 3
       10,
       {1, 2, 1, 2, 1, 2, 1, 2, 1, 3},
       0},
      {"a code above the next entry is damage",
       {code(1), kWider, kWider, code(18), code(2), kEnd},
       4,
       {1},
       1},
      {"an entry as the first code is damage", {kWider, kWider, code(17), code(2), kEnd}, 4, {}, 1},
      {"the last code is expanded too",
       {code(1), code(2), kWider, kWider, code(17), kEnd},
       4,
       {1, 2, 1, 2},
       0},
      {"a throwaway code past the block's pixels",
       {code(1), code(2), code(3), code(4), code(5), kEnd},
       4,
       {1, 2, 3, 4},
       0},
      {"a throwaway entry past the block's pixels",
       {code(1), code(2), kWider, kWider, code(17), code(17), kEnd},
       4,
       {1, 2, 1, 2},
       0},
      {"data that end without the end value", {code(1), code(2)}, 4, {1, 2}, 1},
      {"no data at all", {}, 4, {}, 1},
      {"the end value first: the block is short, not damaged", {kEnd, code(1)}, 4, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Decoded d = decode(assemble_q4(streams_with({block_of_values(c.values, c.pixels)})));
    expect_pixels(d, c.pixel_values);
    EXPECT_EQ(d.info.damaged_blocks, c.damaged);
  }
}

// 65,518 single symbols cycling 0..15 at 5 bits define the entries 17 to
// 65,533; entry 17 + k is symbols k and k + 1 of the cycle.
std::vector<uint32_t> values_to_the_last_entry(std::vector<uint8_t>* pixel_values) {
  std::vector<uint32_t> values = {kWider, kWider};
  for (uint32_t k = 0; k < 65518; ++k) {
    values.push_back(code(k % 16));
    pixel_values->push_back(uint8_t(k % 16));
  }
  for (int width = 5; width < 16; ++width) values.push_back(kWider);
  return values;
}

TEST(Q4Decoder, CodesUpToSixteenBitsAndTheWholeDictionary) {
  std::vector<uint8_t> pixel_values;
  std::vector<uint32_t> values = values_to_the_last_entry(&pixel_values);
  values.push_back(code(65533));  // the largest value 16 bits hold: entry 65,533 = symbols 65,516 and 65,517
  pixel_values.push_back(65516 % 16);
  pixel_values.push_back(65517 % 16);
  values.push_back(code(17));  // defines entry 65,535: the dictionary is full
  pixel_values.push_back(0);
  pixel_values.push_back(1);
  std::vector<uint32_t> full = values;
  full.push_back(kEnd);
  {
    const Decoded d = decode(assemble_q4(streams_with({block_of_values(full, pixel_values.size())})));
    expect_pixels(d, pixel_values);
    EXPECT_EQ(d.info.damaged_blocks, 0);
  }
  struct Refused {
    const char* what;
    std::vector<uint32_t> more;
    const char* says;
  };
  const Refused refused[] = {
      {"a 17th bit", {kWider, code(1), kEnd}, "wider than 16 bits"},
      {"a dictionary past 65,536 entries", {code(7), kEnd}, "65,536"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.what);
    std::vector<uint32_t> more = values;
    more.insert(more.end(), r.more.begin(), r.more.end());
    const Decoded d = decode(assemble_q4(streams_with({block_of_values(more, pixel_values.size())})));
    EXPECT_EQ(d.result.status, LoadStatus::kCorrupt);
    EXPECT_NE(d.result.message.find(r.says), std::string::npos) << d.result.message;
  }
}

TEST(Q4Decoder, TheThrowawayCodeGoesNowhere) {
  // Block 1's last code (9) comes after its 18 pixels; block 2 holds no code
  // at all, so a pixel 9 there could only be that throwaway code.
  const std::vector<uint32_t> values = {kWider,  kWider,  code(16), code(0), code(5),
                                        code(1), code(1), code(9),  kEnd};
  expect_pixels(decode(assemble_q4(streams_with({block_of_values(values, 18), block_of_values({kEnd}, 2)}))),
                repeated(18, 5));
  // The last block ends at the picture's last pixel, and its throwaway code
  // would be the pixel after the end.
  std::vector<Q4Block> blocks;
  for (uint8_t b = 1; b <= 4; ++b) {
    const std::vector<uint8_t> pixels = repeated(64000, b);
    blocks.push_back(block_of_symbols(q4_run_symbols(pixels.data(), pixels.size()), pixels.size()));
  }
  expect_pixels(decode(assemble_q4(streams_with(blocks))),
                repeated(64000, 1) + repeated(64000, 2) + repeated(64000, 3) + repeated(64000, 4));
}

TEST(Q4Decoder, BlocksPastThePictureAreNotRead) {
  // Two blocks of 130,000 pixels: the second is cut at the picture's end, and
  // nothing after it is read, not even a block that would be refused.
  Q4Streams streams = streams_with(
      {block_of_symbols({16, 0, 3, 16, 16}, 130000), block_of_symbols({16, 0, 5, 16, 16}, 130000)});
  std::vector<uint8_t> file = assemble_q4(streams);
  const size_t picture_end = file.size();
  file.insert(file.end(), {0xFF, 0xFF, 0x00, 0x00, 0x02, 0x00, 0x01});
  file.resize(file.size() + 1000000, 0xEE);
  size_t offset = 0;
  const ReadBytes read = [&](uint8_t* to, size_t size) {
    const size_t n = std::min(size, file.size() - offset);
    std::copy_n(file.data() + offset, n, to);
    offset += n;
    return std::ptrdiff_t(n);
  };
  IndexedPicture picture;
  Q4Info info;
  ASSERT_EQ(decode_q4_indexed(read, &picture, &info).status, LoadStatus::kLoaded);
  EXPECT_EQ(offset, picture_end);
  EXPECT_EQ(info.picture_blocks, 2);
  EXPECT_EQ(picture.index[130000 + 287], kEntryOfValue[5]);
  EXPECT_EQ(picture.index[130000 + 288], 0);
}

TEST(Q4Decoder, ReadingStopsAtTheLongestFileAHeaderCanState) {
  // After the palette, empty blocks (six zero bytes each) for ever: the
  // picture never fills. Reading stops at 16 MiB; the source gives up at 64.
  const std::vector<uint8_t> flat = fixture();
  const size_t palette_end = 16 + 6 + 14;
  uint64_t offset = 0;
  const ReadBytes zeros_after_palette = [&](uint8_t* to, size_t size) {
    const size_t n = size_t(std::min<uint64_t>(size, (64u << 20) - offset));
    for (size_t i = 0; i < n; ++i) to[i] = offset + i < palette_end ? flat[offset + i] : 0;
    offset += n;
    return std::ptrdiff_t(n);
  };
  IndexedPicture picture;
  const LoadResult result = decode_q4_indexed(zeros_after_palette, &picture, nullptr);
  ASSERT_EQ(result.status, LoadStatus::kLoaded) << result.message;
  EXPECT_EQ(result.integrity, PictureIntegrity::kDamaged);
  EXPECT_NE(result.message.find("past the 16 MiB"), std::string::npos) << result.message;
  EXPECT_EQ(offset, 16u << 20);
  EXPECT_EQ(picture.index, std::vector<uint8_t>(kPixels, 0));
}

TEST(Q4Decoder, TheFlagsAnnounceBlocksThatAreSkipped) {
  // The extra blocks hold what would decode to other pixels and another palette.
  const Q4Block junk = block_of_symbols({16, 0, 12, 16, 16}, 288);
  struct Case {
    uint8_t flags;
    int extra;
  };
  const Case cases[] = {{0x01, 0}, {0x00, 0}, {0x02, 1}, {0x08, 1}, {0x0A, 2}, {0x0B, 2}, {0xF5, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.flags));
    Q4Streams streams = streams_with({block_of_symbols({16, 0, 3, 1, 1}, 18)});
    streams.flags = c.flags;
    streams.extra.assign(size_t(c.extra), junk);
    const Decoded d = decode(assemble_q4(streams));
    expect_pixels(d, repeated(18, 3));
    EXPECT_EQ(d.info.extra_blocks, c.extra);
    EXPECT_EQ(d.picture.palette[3], test_colour(3));
  }
}

TEST(Q4Decoder, HeaderVariants) {
  struct Case {
    std::vector<uint8_t> variant;
    LoadStatus status;
  };
  const Case cases[] = {
      {{0x00, 0x11, 0x01}, LoadStatus::kLoaded},      {{0x00, 0x12, 0x01}, LoadStatus::kLoaded},
      {{0x01, 0x00, 0x00}, LoadStatus::kLoaded},      {{0x07, 0x02, 0x09}, LoadStatus::kLoaded},
      {{0x02, 0x11, 0x01}, LoadStatus::kUnsupported}, {{0x00, 0x11, 0x02}, LoadStatus::kUnsupported},
      {{'1', '2', '3'}, LoadStatus::kUnsupported},
  };
  for (const Case& c : cases) {
    Q4Streams streams = streams_with({block_of_symbols({1, 2}, 2)});
    std::copy(c.variant.begin(), c.variant.end(), streams.variant);
    const Decoded d = decode(assemble_q4(streams));
    EXPECT_EQ(d.result.status, c.status) << int(c.variant[0]) << " " << int(c.variant[1]) << " "
                                         << int(c.variant[2]) << ": " << d.result.message;
    EXPECT_EQ(d.result.kind, PictureKind::kQ4);
  }
  // Neither the stated length nor the first byte nor the time stamp decide.
  std::vector<uint8_t> file = fixture();
  for (size_t at : {0u, 5u, 6u, 7u, 8u, 9u, 10u}) file[at] = 0x5A;
  expect_pixels(decode(file), repeated(size_t(kPixels), 4));
}

TEST(Q4Decoder, TruncatedFilesAreShownAsFarAsTheyGo) {
  // Cut after every byte: inside the header the type is unknown, before the
  // picture blocks the file is refused; among them the picture is shown as
  // far as the blocks go, the cut one too, the rest colour 0, and called damaged.
  const std::vector<uint8_t> whole = fixture();
  std::vector<size_t> block_starts;
  for (size_t at = 16; at < whole.size(); at += 6 + size_t(whole[at] | whole[at + 1] << 8))
    block_starts.push_back(at);
  ASSERT_EQ(block_starts.size(), 7u);  // the palette and six picture blocks
  size_t shown_before = 0;
  for (size_t size = 0; size <= whole.size(); ++size) {
    SCOPED_TRACE(size);
    const Decoded d = decode(std::vector<uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(size)));
    if (size < 16) {
      EXPECT_EQ(d.result.status, LoadStatus::kUnknownType);
      continue;
    }
    if (size < block_starts[1]) {
      EXPECT_EQ(d.result.status, LoadStatus::kCorrupt);
      EXPECT_NE(d.result.message.find("the palette block is cut short"), std::string::npos)
          << d.result.message;
      continue;
    }
    ASSERT_EQ(d.result.status, LoadStatus::kLoaded) << d.result.message;
    // White up to some pixel, black after it; never less than the blocks
    // wholly there, never more than the block that is cut, never less than
    // a shorter cut showed.
    const size_t shown =
        size_t(std::find(d.picture.index.begin(), d.picture.index.end(), 0) - d.picture.index.begin());
    expect_pixels(d, repeated(shown, 4));
    size_t complete = 0;
    for (size_t b = 1; b < block_starts.size(); ++b)
      complete += block_starts[b] + 6 + (b < 6 ? 29 : 19) <= size;
    EXPECT_GE(shown, std::min(size_t(kPixels), complete * 48000));
    EXPECT_LE(shown, std::min(size_t(kPixels), (complete + 1) * 48000));
    EXPECT_GE(shown, shown_before);
    shown_before = shown;
    if (size == whole.size()) {
      EXPECT_EQ(d.result.integrity, PictureIntegrity::kWhole);
      EXPECT_EQ(shown, size_t(kPixels));
    } else {
      EXPECT_EQ(d.result.integrity, PictureIntegrity::kDamaged);
      EXPECT_NE(d.result.message.find("damaged Q4 picture, shown as far as it decodes: the file ends"),
                std::string::npos)
          << d.result.message;
    }
  }
  // A block that claims more data than the file holds.
  std::vector<uint8_t> file = whole;
  file[block_starts[6]] = 0xFF;
  const Decoded d = decode(file);
  ASSERT_EQ(d.result.status, LoadStatus::kLoaded) << d.result.message;
  EXPECT_EQ(d.result.integrity, PictureIntegrity::kDamaged);
  EXPECT_NE(d.result.message.find("the file ends inside picture block 6"), std::string::npos)
      << d.result.message;
  expect_pixels(d, repeated(size_t(kPixels), 4));
}

TEST(Q4Decoder, ABrokenPaletteIsRefused) {
  struct Case {
    const char* what;
    Q4Block palette;
  };
  const Case cases[] = {
      {"a palette of another length", block_of_symbols(repeated(98, 1), 98)},
      {"a palette that decodes short", block_of_symbols(repeated(90, 1), 96)},
      {"a palette with a damaged code", block_of_values({code(1), kWider, kWider, code(20), kEnd}, 96)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Q4Streams streams = streams_with({block_of_symbols({1, 2}, 2)});
    streams.palette = c.palette;
    const Decoded d = decode(assemble_q4(streams));
    EXPECT_EQ(d.result.status, LoadStatus::kCorrupt);
    EXPECT_NE(d.result.message.find("palette"), std::string::npos) << d.result.message;
  }
}

TEST(Q4Decoder, ABlockOfTheDearestRunsIsNotDamage) {
  // Every pixel its own `16 0 v 0 1`: five symbols a pixel, the most a block
  // can spend without a run of no pixels.
  std::vector<uint8_t> symbols, values;
  for (size_t k = 0; k < 48000; ++k) {
    const uint8_t v = uint8_t(k * 7 % 16);
    symbols.insert(symbols.end(), {16, 0, v, 0, 1});
    values.push_back(v);
  }
  const Decoded d = decode(assemble_q4(streams_with({block_of_symbols(symbols, values.size())})));
  expect_pixels(d, values);
  EXPECT_EQ(d.info.damaged_blocks, 0);
}

TEST(Q4Decoder, RunsOfNoPixelsWithoutEndAreCutOff) {
  // `16 0 3 0 0` over and over: a new run value, then no pixel. Each code
  // takes the longest entry that fits the cycle where it stands; each entry
  // so made is one symbol longer than the one before it at that place, so
  // 20,000 codes of at most 15 bits give some 40 million symbols and not one
  // pixel. The block is damaged.
  const uint8_t cycle[5] = {16, 0, 3, 0, 0};
  struct Entry {
    uint32_t code;
    size_t length;
  };
  Entry longest[5];  // by where in the cycle an entry starts
  for (size_t at = 0; at < 5; ++at) longest[at] = Entry{cycle[at], 1};
  std::vector<uint32_t> values;
  int width = 3;
  uint32_t next_entry = 17;
  size_t position = 0;
  size_t symbols = 0;
  bool have_previous = false;
  struct Taken {
    size_t at, length;
  } previous{0, 0};
  for (int n = 0; n < 20000; ++n) {
    const size_t at = position % 5;
    const Entry taken = longest[at];
    while (code(taken.code) >= (1u << width)) {
      values.push_back(kWider);
      ++width;
    }
    values.push_back(code(taken.code));
    // The entry this code defines: the previous output and this one's first symbol.
    if (have_previous) longest[previous.at] = Entry{next_entry++, previous.length + 1};
    have_previous = true;
    previous = Taken{at, taken.length};
    position += taken.length;
    symbols += taken.length;
  }
  values.push_back(kEnd);
  ASSERT_GT(symbols, size_t(30000000));
  const Decoded d =
      decode(assemble_q4(streams_with({block_of_values(values, 1000), block_of_symbols({7, 7}, 2)})));
  expect_pixels(d, repeated(1000, 0) + repeated(2, 7));
  EXPECT_EQ(d.info.damaged_blocks, 1);
  EXPECT_NE(d.result.message.find("picture block 1 holds a damaged code or run"), std::string::npos)
      << d.result.message;
}

TEST(Q4Decoder, TheWriterTakesTheShortestRunForm) {
  struct Case {
    const char* what;
    std::vector<uint8_t> values;
    std::vector<uint8_t> symbols;
  };
  const Case cases[] = {
      {"five pixels stay literals", repeated(5, 2), {2, 2, 2, 2, 2}},
      {"six pixels are a short run", repeated(6, 2), {16, 0, 2, 0, 6}},
      {"sixteen of the run value, the short form too", repeated(16, 0), {16, 0, 0, 0, 16}},
      {"17 of the run value at the block's start", repeated(17, 0), {16, 1, 0}},
      {"a new value, then the old one after a literal",
       repeated(20, 4) + repeated(1, 7) + repeated(20, 4),
       {16, 0, 4, 1, 3, 7, 16, 1, 3}},
      {"the longest run, and the rest of a stretch as a short run",
       repeated(300, 9),
       {16, 0, 9, 16, 16, 16, 0, 9, 0, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> symbols = q4_run_symbols(c.values.data(), c.values.size());
    EXPECT_EQ(std::vector<int>(symbols.begin(), symbols.end()),
              std::vector<int>(c.symbols.begin(), c.symbols.end()));
  }
}

TEST(Q4Decoder, WrittenPicturesComeBackPixelForPixel) {
  std::mt19937 random(15);
  struct Case {
    const char* what;
    int rows_per_block;
    uint8_t (*pixel)(int x, int y, std::mt19937& random);
  };
  const Case cases[] = {
      {"noise", 75, [](int, int, std::mt19937& r) { return uint8_t(r() % 16); }},
      {"noise in blocks of 100 rows", 100, [](int, int, std::mt19937& r) { return uint8_t(r() % 16); }},
      {"stripes in blocks of one row", 1,
       [](int x, int y, std::mt19937&) { return uint8_t((x / 20 + y) % 16); }},
      {"rings in blocks of 33 rows", 33,
       [](int x, int y, std::mt19937&) {
         return uint8_t(((x - 320) * (x - 320) + (y - 200) * (y - 200)) / 900 % 16);
       }},
      {"bands of 2 to 19 pixels", 75,
       [](int x, int y, std::mt19937&) {
         const int band = (x + 3 * y) % 210;  // 2 + 3 + ... + 19 = 189, then 21 pixels of 0
         int start = 0, width = 2;
         while (width <= 19 && band >= start + width) start += width++;
         return uint8_t(width > 19 ? 0 : width % 16);
       }},
      {"mostly flat with specks", 75,
       [](int, int, std::mt19937& r) { return uint8_t(r() % 53 == 0 ? r() % 16 : 6); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IndexedPicture picture{640, 400, {}, {}};
    for (int e = 0; e < 16; ++e) picture.palette.push_back(test_colour(e));
    for (int y = 0; y < 400; ++y) {
      for (int x = 0; x < 640; ++x) picture.index.push_back(c.pixel(x, y, random));
    }
    Q4WriteOptions options;
    options.rows_per_block = c.rows_per_block;
    const Decoded d = decode(write_q4(picture, options));
    ASSERT_EQ(d.result.status, LoadStatus::kLoaded) << d.result.message;
    EXPECT_EQ(d.result.integrity, PictureIntegrity::kWhole) << d.result.message;
    EXPECT_EQ(d.info.picture_blocks, (400 + c.rows_per_block - 1) / c.rows_per_block);
    EXPECT_EQ(d.info.damaged_blocks, 0);
    EXPECT_EQ(d.picture.palette, picture.palette);
    EXPECT_TRUE(d.picture.index == picture.index);
  }
}

TEST(Q4Decoder, ReadsThroughAStreamAByteAtATime) {
  const std::vector<uint8_t> file = fixture();
  size_t offset = 0;
  const ReadBytes one_byte = [&](uint8_t* to, size_t size) {
    if (size == 0 || offset == file.size()) return std::ptrdiff_t(0);
    *to = file[offset++];
    return std::ptrdiff_t(1);
  };
  IndexedPicture picture;
  ASSERT_EQ(decode_q4_indexed(one_byte, &picture, nullptr).status, LoadStatus::kLoaded);
  EXPECT_EQ(picture.index, std::vector<uint8_t>(kPixels, 1));

  offset = 0;
  const ReadBytes failing = [&](uint8_t* to, size_t size) {
    if (offset + size > 100) return std::ptrdiff_t(-1);
    std::copy_n(file.data() + offset, size, to);
    offset += size;
    return std::ptrdiff_t(size);
  };
  EXPECT_EQ(decode_q4_indexed(failing, &picture, nullptr).status, LoadStatus::kCannotRead);
}

}  // namespace
}  // namespace viewer
