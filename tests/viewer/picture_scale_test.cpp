// Sizing a picture for a room, and reducing it by area averaging.
#include "viewer/picture_scale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace viewer {
namespace {

TEST(PictureScale, ShownSizeEnlargesByWholeNumbersAndReducesKeepingProportions) {
  struct Case {
    int width, height, room_w, room_h, want_w, want_h;
  };
  const Case cases[] = {
      {640, 400, 80, 48, 77, 48},            // the height limits
      {640, 400, 80, 60, 80, 50},            // the width limits
      {10, 10, 40, 20, 20, 20},              // small pictures grow by a whole number
      {160, 100, 1280, 1024, 1280, 800},     // as large as fits, pixels exact
      {1200, 1000, 1280, 1024, 1200, 1000},  // fits as it is: shown as it is
      {1200, 1000, 1024, 768, 922, 768},     // a photograph a little larger than the screen
      {4000, 3000, 1280, 1024, 1280, 960},
      {2000, 3000, 1920, 1080, 720, 1080},  // portrait
      {65500, 1000, 1920, 1080, 1920, 29},
      {3000, 10, 80, 48, 80, 1},  // never less than a pixel
      {0, 0, 1280, 1024, 0, 0},   // nothing to show
      {100, 100, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const PixelSize shown = shown_size(c.width, c.height, c.room_w, c.room_h);
    EXPECT_EQ(shown.width_px, c.want_w)
        << c.width << "x" << c.height << " in " << c.room_w << "x" << c.room_h;
    EXPECT_EQ(shown.height_px, c.want_h)
        << c.width << "x" << c.height << " in " << c.room_w << "x" << c.room_h;
  }
}

TEST(PictureScale, ReductionAveragesTheAreaEachPixelCovers) {
  const Picture checks{2, 2, {0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0}};
  const Picture one = reduce_to(checks, 1, 1);
  ASSERT_EQ(one.rgb.size(), 3u);
  EXPECT_EQ(one.rgb[0], 128);
  // Three columns into two: each output pixel covers one and a half, the
  // middle one shared half and half.
  const Picture row{3, 1, {0, 0, 0, 90, 90, 90, 240, 240, 240}};
  const Picture two = reduce_to(row, 2, 1);
  ASSERT_EQ(two.rgb.size(), 6u);
  EXPECT_EQ(two.rgb[0], 30);   // (0 * 1 + 90 * 0.5) / 1.5
  EXPECT_EQ(two.rgb[3], 190);  // (90 * 0.5 + 240 * 1) / 1.5
}

// A fine pattern reduced by a factor that is not whole: every pixel comes out
// near the pattern's mean, where sampling (nearest or bilinear) keeps stripes.
TEST(PictureScale, AFinePatternReducesToItsMeanWithoutStripes) {
  Picture lines{3000, 2000, {}};
  lines.rgb.resize(size_t(3000) * 2000 * 3);
  for (int y = 0; y < 2000; ++y) {
    for (int x = 0; x < 3000; ++x) {
      const uint8_t v = (x + y) % 2 == 0 ? 255 : 0;
      for (int c = 0; c < 3; ++c) lines.rgb[(size_t(y) * 3000 + size_t(x)) * 3 + size_t(c)] = v;
    }
  }
  const Picture small = reduce_to(lines, 1280, 853);
  ASSERT_EQ(small.rgb.size(), size_t(1280) * 853 * 3);
  int worst = 0;
  for (uint8_t v : small.rgb) worst = std::max(worst, std::abs(int(v) - 128));
  EXPECT_LE(worst, 4);
}

TEST(PictureScale, NoReductionOfAnEmptyPictureOrToALargerSize) {
  EXPECT_TRUE(reduce_to(Picture{1200, 1000, {}}, 600, 500).rgb.empty());  // sized, without pixels
  const Picture small{2, 2, std::vector<uint8_t>(12, 7)};
  EXPECT_TRUE(reduce_to(small, 3, 2).rgb.empty());
  EXPECT_TRUE(reduce_to(small, 0, 1).rgb.empty());
  EXPECT_EQ(reduce_to(small, 2, 2).rgb, small.rgb);
}

}  // namespace
}  // namespace viewer
