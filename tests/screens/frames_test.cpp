// Bevel frames and highlight bars, pixel by pixel on the machine's graphics plane.
#include "screens/frames.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/machine_view.h"

namespace {

constexpr uint8_t kSentinel = 5;  // a colour no frame or bar uses

struct Rect {
  int x1, y1, x2, y2;
  bool holds(int x, int y) const { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }
};

uint8_t pixel(int x, int y) {
  return static_cast<uint8_t>(tov_test::pixel(x, y));
}

void fill_plane(uint8_t colour) {
  tov_test::machine_reset();
  tov_test::fill_graphics(colour);
}

// Expected colour of every pixel: the last matching painted rectangle wins,
// anything outside all of them keeps the sentinel.
struct Paint {
  Rect rect;
  uint8_t colour;
};

std::string compare_plane(const std::vector<Paint>& paints) {
  int mismatches = 0;
  std::string first;
  for (int y = 0; y < tov_test::kScreenHeight; ++y) {
    for (int x = 0; x < tov_test::kScreenWidth; ++x) {
      uint8_t expected = kSentinel;
      for (const Paint& paint : paints) {
        if (paint.rect.holds(x, y)) expected = paint.colour;
      }
      if (pixel(x, y) != expected) {
        if (mismatches++ == 0) {
          first = "(" + std::to_string(x) + "," + std::to_string(y) + ") is " + std::to_string(pixel(x, y)) +
                  ", expected " + std::to_string(expected);
        }
      }
    }
  }
  return mismatches == 0 ? "" : std::to_string(mismatches) + " pixels differ, first " + first;
}

// The bevel described edge by edge: light left and top edges two pixels thick,
// dark bottom and right edges three thick, painted after the light ones.
std::vector<Paint> bevel(int x1, int y1, int x2, int y2, uint8_t light, uint8_t dark) {
  std::vector<Paint> paints = {
      {{x1, y1, x1, y2}, light},
      {{x1, y1, x2, y1}, light},
      {{x1 + 1, y1 + 1, x1 + 1, y2 - 1}, light},
      {{x1 + 1, y1 + 1, x2 - 1, y1 + 1}, light},
  };
  for (int d = 0; d <= 2; ++d) {
    paints.push_back({{x1 + d, y2 - d, x2 - d, y2 - d}, dark});
    paints.push_back({{x2 - d, y1 + d, x2 - d, y2 - d}, dark});
  }
  return paints;
}

struct FrameCase {
  int16_t x1, y1, x2, y2, light, dark;
};

class DrawFrame : public testing::TestWithParam<FrameCase> {};

TEST_P(DrawFrame, PaintsOnlyTheBevel) {
  const FrameCase c = GetParam();
  fill_plane(kSentinel);
  draw_frame(c.x1, c.y1, c.x2, c.y2, c.light, c.dark);
  EXPECT_EQ(compare_plane(
                bevel(c.x1, c.y1, c.x2, c.y2, static_cast<uint8_t>(c.light), static_cast<uint8_t>(c.dark))),
            "");
}

INSTANTIATE_TEST_SUITE_P(Panels, DrawFrame,
                         testing::Values(FrameCase{112, 88, 504, 200, 11, 9},
                                         FrameCase{130, 122, 478, 196, 9, 11},
                                         FrameCase{29, 321, 611, 355, 0, 11},
                                         FrameCase{80, 365, 128, 387, 9, 9},
                                         FrameCase{0, 0, 639, 399, 11, 9}));

TEST(DrawFrame, DarkEdgesOwnTheCornersTheyShare) {
  fill_plane(kSentinel);
  draw_frame(112, 88, 504, 200, 11, 9);
  EXPECT_EQ(pixel(112, 200), 9);
  EXPECT_EQ(pixel(504, 88), 9);
  EXPECT_EQ(pixel(112, 88), 11);
  EXPECT_EQ(pixel(113, 89), 11);
  EXPECT_EQ(pixel(114, 90), kSentinel);  // a frame fills nothing
}

TEST(DrawFrame, RectangleFormDrawsTheSame) {
  fill_plane(kSentinel);
  draw_frame(PixelRect{24, 299, 616, 360}, kRaisedLight, kRaisedDark);
  EXPECT_EQ(compare_plane(bevel(24, 299, 616, 360, 11, 9)), "");
}

TEST(FillRect, FillsBothCornersInclusive) {
  fill_plane(kSentinel);
  fill_rect(PixelRect{112, 88, 504, 120}, 1);
  EXPECT_EQ(compare_plane({{{112, 88, 504, 120}, 1}}), "");
}

// A page cell's bar behind text row j + 1, columns 20k + 2 to 20k + 18.
struct BarCase {
  int16_t old_position, new_position;
  Rect erased, drawn;
};

class MoveBar : public testing::TestWithParam<BarCase> {};

TEST_P(MoveBar, ErasesTheOldCellThenDrawsTheNew) {
  const BarCase c = GetParam();
  fill_plane(kSentinel);
  move_bar(c.old_position, c.new_position);
  EXPECT_EQ(compare_plane({{c.erased, 0}, {c.drawn, 1}}), "");
}

INSTANTIATE_TEST_SUITE_P(Cells, MoveBar,
                         testing::Values(BarCase{17, 18, {7, 273, 143, 289}, {167, 1, 303, 17}},
                                         BarCase{71, 71, {487, 273, 623, 289}, {487, 273, 623, 289}},
                                         BarCase{0, 0, {7, 1, 143, 17}, {7, 1, 143, 17}},
                                         BarCase{0, 1, {7, 1, 143, 17}, {7, 17, 143, 33}},
                                         BarCase{1, 0, {7, 17, 143, 33}, {7, 1, 143, 17}},
                                         BarCase{40, 57, {327, 65, 463, 81}, {487, 49, 623, 65}}));

TEST(MoveBar, SharedRowOfNeighboursEndsInTheBarColour) {
  fill_plane(0);
  move_bar(0, 0);
  move_bar(0, 1);
  for (int x = 7; x <= 143; ++x) {
    ASSERT_EQ(pixel(x, 17), 1) << x;
    ASSERT_EQ(pixel(x, 16), 0) << x;
  }
}

TEST(MoveBar, RectanglesFollowTheCellLayout) {
  for (int16_t cell = 0; cell < 72; ++cell) {
    const PixelRect r = cell_bar_rect(cell);
    const int k = cell / 18, j = cell % 18;
    // The bar lies behind the text cells of its name and "<DIR>" tag.
    EXPECT_EQ(r.x1, 8 * (20 * k + 2 - 1) - 1) << cell;
    EXPECT_EQ(r.x2 - r.x1, 136) << cell;
    EXPECT_EQ(r.y1, 16 * j + 1) << cell;
    EXPECT_EQ(r.y2, 16 * (j + 1) + 1) << cell;
  }
}

struct LineBarCase {
  int16_t old_line, new_line;
  Rect erased, drawn;
};

class MoveLineBar : public testing::TestWithParam<LineBarCase> {};

TEST_P(MoveLineBar, ErasesInTheBoxColourThenDrawsInBlack) {
  const LineBarCase c = GetParam();
  fill_plane(kSentinel);
  move_line_bar(c.old_line, c.new_line);
  EXPECT_EQ(compare_plane({{c.erased, 1}, {c.drawn, 0}}), "");
}

INSTANTIATE_TEST_SUITE_P(Lines, MoveLineBar,
                         testing::Values(LineBarCase{0, 0, {144, 128, 464, 144}, {144, 128, 464, 144}},
                                         LineBarCase{0, 1, {144, 128, 464, 144}, {144, 144, 464, 160}},
                                         LineBarCase{3, 0, {144, 176, 464, 192}, {144, 128, 464, 144}},
                                         LineBarCase{2, 3, {144, 160, 464, 176}, {144, 176, 464, 192}}));

TEST(MoveLineBar, SharedRowStaysBlackBothWays) {
  fill_plane(1);
  move_line_bar(0, 0);
  move_line_bar(0, 1);
  for (int x = 144; x <= 464; ++x) ASSERT_EQ(pixel(x, 144), 0) << x;
  move_line_bar(1, 0);
  for (int x = 144; x <= 464; ++x) ASSERT_EQ(pixel(x, 144), 0) << x;
  EXPECT_EQ(pixel(144, 145), 1);
  EXPECT_EQ(pixel(464, 160), 1);
}

TEST(MoveLineBar, BarLiesBehindItsPatternLine) {
  for (int16_t line = 0; line < 4; ++line) {
    const PixelRect r = line_bar_rect(line);
    // Text row line + 9 covers pixel rows 16 (line + 8) .. 16 (line + 9) - 1.
    EXPECT_LE(r.y1, 16 * (line + 8)) << line;
    EXPECT_GE(r.y2, 16 * (line + 9) - 1) << line;
    EXPECT_LE(r.x1, 8 * (19 - 1)) << line;
    EXPECT_GE(r.x2, 8 * 58 - 1) << line;
  }
}

}  // namespace
