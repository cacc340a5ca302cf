// MAG decoding against pictures whose pixels the test knows: files laid out
// by hand flag by flag, and pictures round-tripped through our writer.
#include "viewer/mag_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "viewer/mag_writer.h"

namespace viewer {
namespace {

// The copy positions as the format describes them, written out here again
// so that a wrong table in the decoder cannot agree with itself.
struct Offset {
  int dx_units, dy_lines;
};
constexpr Offset kDescribedOffsets[16] = {{0, 0}, {1, 0}, {2, 0}, {4, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2},
                                          {2, 2}, {0, 4}, {1, 4}, {2, 4}, {0, 8}, {1, 8}, {2, 8}, {0, 16}};

std::vector<Rgb> grey_palette(int colours) {
  std::vector<Rgb> palette(colours);
  for (int i = 0; i < colours; ++i) palette[i] = Rgb{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)};
  return palette;
}

// A 16-colour picture 32 dots wide (8 units, 4 flag bytes a line), its units
// given as byte pairs line by line, flags as nibbles per unit.
struct HandMade {
  int lines;
  std::vector<std::vector<int>> flags;                             // [line][unit], 0..15
  std::vector<std::vector<std::pair<uint8_t, uint8_t>>> expected;  // [line][unit] the two bytes
};

constexpr int kUnits = 8;

// Encodes flags as the format stores them: flag A bit per flag byte (most
// significant first) when the byte differs from the line above, and then the
// XOR of the two in flag B.
MagStreams hand_made_streams(const HandMade& made) {
  MagStreams streams;
  streams.x2 = kUnits * 4 - 1;
  streams.y2 = made.lines - 1;
  streams.palette = grey_palette(16);
  std::vector<uint8_t> above(kUnits / 2, 0);
  int bits = 0;
  for (int y = 0; y < made.lines; ++y) {
    for (int i = 0; i < kUnits / 2; ++i) {
      const uint8_t pair = uint8_t(made.flags[y][i * 2] << 4 | made.flags[y][i * 2 + 1]);
      if (bits % 8 == 0) streams.flag_a.push_back(0);
      if (pair != above[i]) {
        streams.flag_a.back() |= uint8_t(0x80 >> (bits % 8));
        streams.flag_b.push_back(pair ^ above[i]);
      }
      ++bits;
      above[i] = pair;
    }
    for (int u = 0; u < kUnits; ++u) {
      if (made.flags[y][u] != 0) continue;
      streams.pixels.push_back(made.expected[y][u].first);
      streams.pixels.push_back(made.expected[y][u].second);
    }
  }
  return streams;
}

// Distinct bytes for every unit that comes from the pixel stream.
std::pair<uint8_t, uint8_t> literal_unit(int y, int u) {
  return {uint8_t(y * 8 + u), uint8_t(0xF0 - y * 8 - u)};
}

void expect_picture_holds(const IndexedPicture& picture, const HandMade& made) {
  ASSERT_EQ(picture.width_px, kUnits * 4);
  ASSERT_EQ(picture.height_px, made.lines);
  for (int y = 0; y < made.lines; ++y) {
    for (int u = 0; u < kUnits; ++u) {
      const auto [first, second] = made.expected[y][u];
      const uint8_t want[4] = {uint8_t(first >> 4), uint8_t(first & 15), uint8_t(second >> 4),
                               uint8_t(second & 15)};
      for (int d = 0; d < 4; ++d) {
        ASSERT_EQ(picture.index[size_t(y) * picture.width_px + u * 4 + d], want[d])
            << "line " << y << " unit " << u;
      }
    }
  }
}

TEST(MagDecoder, EachFlagCopiesFromItsDescribedPosition) {
  for (int flag = 1; flag < 16; ++flag) {
    SCOPED_TRACE("flag " + std::to_string(flag));
    HandMade made{17, {}, {}};
    made.flags.assign(17, std::vector<int>(kUnits, 0));
    made.expected.resize(17);
    for (int y = 0; y < 17; ++y) {
      for (int u = 0; u < kUnits; ++u) made.expected[y].push_back(literal_unit(y, u));
    }
    // The last line's unit 5 copies; every possible source holds other bytes.
    const Offset offset = kDescribedOffsets[flag];
    made.flags[16][5] = flag;
    made.expected[16][5] = made.expected[16 - offset.dy_lines][5 - offset.dx_units];
    const std::vector<uint8_t> file = assemble_mag(hand_made_streams(made));
    IndexedPicture picture;
    const LoadResult result = decode_mag_indexed(file.data(), file.size(), &picture, nullptr);
    ASSERT_EQ(result.status, LoadStatus::kLoaded) << result.message;
    expect_picture_holds(picture, made);
  }
}

TEST(MagDecoder, FlagLinePersistsAndFlagBChangesItByXor) {
  // Line 1 sets unit 0 to copy from above; line 2 changes nothing (flag A bits
  // 0), so it copies again; line 3's flag B 0x44 turns 0x40 into 0x04.
  HandMade made{4, {}, {}};
  made.flags = {
      {0, 0, 0, 0, 0, 0, 0, 0}, {4, 0, 0, 0, 0, 0, 0, 0}, {4, 0, 0, 0, 0, 0, 0, 0}, {0, 4, 0, 0, 0, 0, 0, 0}};
  made.expected.resize(4);
  for (int y = 0; y < 4; ++y) {
    for (int u = 0; u < kUnits; ++u) {
      made.expected[y].push_back(made.flags[y][u] == 4 ? made.expected[y - 1][u] : literal_unit(y, u));
    }
  }
  const MagStreams streams = hand_made_streams(made);
  ASSERT_EQ(streams.flag_b, (std::vector<uint8_t>{0x40, 0x44}));
  const std::vector<uint8_t> file = assemble_mag(streams);
  IndexedPicture picture;
  ASSERT_EQ(decode_mag_indexed(file.data(), file.size(), &picture, nullptr).status, LoadStatus::kLoaded);
  expect_picture_holds(picture, made);
}

TEST(MagDecoder, PaletteIsStoredGreenRedBlue) {
  MagStreams streams;
  streams.x2 = 7;
  streams.y2 = 0;
  streams.palette = grey_palette(16);
  streams.flag_a = {0};
  streams.pixels = {0x01, 0x23, 0x45, 0x67};
  std::vector<uint8_t> file = assemble_mag(streams);
  const size_t palette_at = size_t(std::find(file.begin() + 8, file.end(), 0x1A) - file.begin()) + 1 + 32;
  const uint8_t colour_1[3] = {0x11, 0x22, 0x33};  // as stored: green, red, blue
  std::memcpy(file.data() + palette_at + 3, colour_1, 3);
  Picture picture;
  ASSERT_EQ(decode_mag(file.data(), file.size(), &picture, nullptr).status, LoadStatus::kLoaded);
  ASSERT_EQ(picture.width_px, 8);
  EXPECT_EQ(picture.rgb[3], 0x22);  // dot 1 has colour 1: red
  EXPECT_EQ(picture.rgb[4], 0x11);  // green
  EXPECT_EQ(picture.rgb[5], 0x33);  // blue
}

// A picture of `colours` colours with runs and repeats, so that copies from
// every position can be found: each unit, by a fixed pseudo-random draw, is
// new or a repeat of one of the 15 positions.
IndexedPicture patterned(int width, int height, int colours, uint32_t seed) {
  IndexedPicture picture{width, height, std::vector<uint8_t>(size_t(width) * height), grey_palette(colours)};
  std::mt19937 random(seed);
  const int unit_dots = colours == 256 ? 2 : 4;
  for (int y = 0; y < height; ++y) {
    for (int x0 = 0; x0 < width; x0 += unit_dots) {
      const int choice = int(random() % 20);
      const Offset offset = kDescribedOffsets[choice < 16 ? choice : 0];
      const int sx = x0 - offset.dx_units * unit_dots, sy = y - offset.dy_lines;
      for (int d = 0; d < unit_dots && x0 + d < width; ++d) {
        picture.index[size_t(y) * width + x0 + d] = choice > 0 && choice < 16 && sx >= 0 && sy >= 0
                                                        ? picture.index[size_t(sy) * width + sx + d]
                                                        : uint8_t(random() % colours);
      }
    }
  }
  return picture;
}

struct RoundTripCase {
  const char* name;
  int colours;
  int width, height;
  int x1, y1;
  bool lines_200;
  uint16_t copy_flags;
};

const RoundTripCase kRoundTrips[] = {
    {"16 colours, copies", 16, 640, 40, 0, 0, false, kAllCopyFlags},
    {"16 colours, no copies", 16, 64, 20, 0, 0, false, 0},
    {"256 colours, copies", 256, 96, 40, 0, 0, false, kAllCopyFlags},
    {"256 colours, no copies", 256, 20, 6, 0, 0, false, 0},
    {"16 colours, odd start x", 16, 37, 21, 13, 5, false, kAllCopyFlags},
    {"256 colours, odd start x", 256, 29, 19, 3, 1, false, kAllCopyFlags},
    {"16 colours, 200 lines", 16, 64, 25, 0, 0, true, kAllCopyFlags},
    {"256 colours, 200 lines, odd start", 256, 30, 18, 7, 0, true, kAllCopyFlags},
    {"one dot", 16, 1, 1, 9, 9, false, kAllCopyFlags},
};

TEST(MagDecoder, WriterPicturesRoundTrip) {
  for (const RoundTripCase& c : kRoundTrips) {
    SCOPED_TRACE(c.name);
    const IndexedPicture source = patterned(c.width, c.height, c.colours, 7);
    MagWriteOptions options;
    options.x1 = c.x1;
    options.y1 = c.y1;
    options.lines_200 = c.lines_200;
    options.copy_flags = c.copy_flags;
    MagWriteStats stats;
    const std::vector<uint8_t> file = write_mag(source, options, &stats);
    if (c.copy_flags == 0) {
      for (int flag = 1; flag < 16; ++flag) EXPECT_EQ(stats.flag_uses[flag], 0);
    } else if (c.width > 32 && c.x1 == 0) {  // an odd start shifts the units off the pattern
      for (int flag = 1; flag < 16; ++flag) EXPECT_GT(stats.flag_uses[flag], 0) << "flag " << flag;
    }
    IndexedPicture decoded;
    MagInfo info;
    const LoadResult result = decode_mag_indexed(file.data(), file.size(), &decoded, &info);
    ASSERT_EQ(result.status, LoadStatus::kLoaded) << result.message;
    EXPECT_EQ(info.x1, c.x1);
    EXPECT_EQ(info.y1, c.y1);
    EXPECT_EQ(info.colours_256, c.colours == 256);
    EXPECT_EQ(info.lines_200, c.lines_200);
    ASSERT_EQ(decoded.width_px, c.width);
    ASSERT_EQ(decoded.height_px, c.height * (c.lines_200 ? 2 : 1));
    EXPECT_EQ(decoded.palette, source.palette);
    for (int y = 0; y < decoded.height_px; ++y) {
      const int stored = c.lines_200 ? y / 2 : y;
      ASSERT_EQ(0, std::memcmp(decoded.index.data() + size_t(y) * c.width,
                               source.index.data() + size_t(stored) * c.width, c.width))
          << "line " << y;
    }
  }
}

TEST(MagDecoder, EachCopyFlagAloneRoundTrips) {
  const IndexedPicture source = patterned(128, 40, 16, 11);
  for (int flag = 1; flag < 16; ++flag) {
    SCOPED_TRACE("flag " + std::to_string(flag));
    MagWriteOptions options;
    options.copy_flags = uint16_t(1u << flag);
    MagWriteStats stats;
    const std::vector<uint8_t> file = write_mag(source, options, &stats);
    EXPECT_GT(stats.flag_uses[flag], 0);
    IndexedPicture decoded;
    ASSERT_EQ(decode_mag_indexed(file.data(), file.size(), &decoded, nullptr).status, LoadStatus::kLoaded);
    EXPECT_EQ(decoded.index, source.index);
  }
}

std::vector<uint8_t> valid_file() {
  MagWriteOptions options;
  options.x1 = 3;
  return write_mag(patterned(45, 12, 16, 3), options, nullptr);
}

TEST(MagDecoder, EveryTruncationIsRefused) {
  const std::vector<uint8_t> file = valid_file();
  for (size_t length = 0; length < file.size(); ++length) {
    IndexedPicture picture;
    const LoadResult result = decode_mag_indexed(file.data(), length, &picture, nullptr);
    ASSERT_NE(result.status, LoadStatus::kLoaded) << "cut at " << length;
    EXPECT_EQ(result.status, length < 6 ? LoadStatus::kUnknownType : LoadStatus::kCorrupt)
        << "cut at " << length;
  }
}

// Offsets of header fields from the header's first byte.
size_t header_at(const std::vector<uint8_t>& file) {
  return size_t(std::find(file.begin() + 8, file.end(), 0x1A) - file.begin()) + 1;
}
void put_u16(std::vector<uint8_t>* file, size_t at, uint16_t value) {
  (*file)[at] = uint8_t(value);
  (*file)[at + 1] = uint8_t(value >> 8);
}
void put_u32(std::vector<uint8_t>* file, size_t at, uint32_t value) {
  put_u16(file, at, uint16_t(value));
  put_u16(file, at + 2, uint16_t(value >> 16));
}

struct CorruptionCase {
  const char* name;
  void (*damage)(std::vector<uint8_t>* file, size_t header);
};

const CorruptionCase kCorruptions[] = {
    {"no end of comment",
     [](std::vector<uint8_t>* f, size_t h) {
       (*f)[h - 1] = ' ';
       f->resize(h + 20);
     }},
    {"corners reversed", [](std::vector<uint8_t>* f, size_t h) { put_u16(f, h + 4, 60); }},
    {"huge picture",
     [](std::vector<uint8_t>* f, size_t h) { put_u16(f, h + 8, 65535), put_u16(f, h + 10, 65535); }},
    {"flag A beyond the file", [](std::vector<uint8_t>* f, size_t h) { put_u32(f, h + 12, 0xFFFFFFF0u); }},
    {"flag B too short", [](std::vector<uint8_t>* f, size_t h) { put_u32(f, h + 20, 1); }},
    {"flag B size overflows", [](std::vector<uint8_t>* f, size_t h) { put_u32(f, h + 20, 0xFFFFFFFFu); }},
    {"pixel data too short", [](std::vector<uint8_t>* f, size_t h) { put_u32(f, h + 28, 2); }},
    {"pixel data beyond the file",
     [](std::vector<uint8_t>* f, size_t h) { put_u32(f, h + 24, 0x7FFFFFFFu); }},
    {"256 colours without their palette",
     [](std::vector<uint8_t>* f, size_t h) { (*f)[h + 3] = 0x80, f->resize(h + 32 + 200); }},
};

TEST(MagDecoder, CorruptHeadersAreRefused) {
  for (const CorruptionCase& c : kCorruptions) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file = valid_file();
    c.damage(&file, header_at(file));
    IndexedPicture picture;
    const LoadResult result = decode_mag_indexed(file.data(), file.size(), &picture, nullptr);
    EXPECT_EQ(result.status, LoadStatus::kCorrupt);
    EXPECT_EQ(result.message.find('\n'), std::string::npos);
  }
}

TEST(MagDecoder, CopyFromOutsideThePictureIsRefused) {
  for (int flag = 1; flag < 16; ++flag) {
    SCOPED_TRACE("flag " + std::to_string(flag));
    HandMade made{1, {std::vector<int>(kUnits, 0)}, {{}}};
    for (int u = 0; u < kUnits; ++u) made.expected[0].push_back(literal_unit(0, u));
    made.flags[0][0] = flag;  // the first unit of the first line has nothing before it
    const std::vector<uint8_t> file = assemble_mag(hand_made_streams(made));
    IndexedPicture picture;
    EXPECT_EQ(decode_mag_indexed(file.data(), file.size(), &picture, nullptr).status, LoadStatus::kCorrupt);
  }
}

}  // namespace
}  // namespace viewer
