// Pictures scaled to fit a room, with their proportions.
#include "viewer/picture_scale.h"

#include <gtest/gtest.h>

#include <string>

namespace viewer {
namespace {

Picture flat(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  Picture picture{width, height, {}};
  for (int i = 0; i < width * height; ++i) picture.rgb.insert(picture.rgb.end(), {r, g, b});
  return picture;
}

TEST(PictureScale, ScalingKeepsProportions) {
  struct Case {
    int width, height, room_w, room_h, want_w, want_h;
  };
  const Case cases[] = {
      {640, 400, 80, 48, 76, 48},  // the height limits
      {640, 400, 80, 60, 80, 50},  // the width limits
      {10, 10, 40, 20, 20, 20},    // small pictures grow
      {3000, 10, 80, 48, 80, 1},   // never less than a pixel
  };
  for (const Case& c : cases) {
    const Picture scaled = scale_to_fit(flat(c.width, c.height, 1, 2, 3), c.room_w, c.room_h);
    EXPECT_EQ(scaled.width_px, c.want_w) << c.width << "x" << c.height;
    EXPECT_EQ(scaled.height_px, c.want_h) << c.width << "x" << c.height;
    EXPECT_EQ(scaled.rgb.size(), size_t(c.want_w) * c.want_h * 3);
  }
}

TEST(PictureScale, ReductionAveragesTheBox) {
  Picture picture{2, 2, {0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0}};
  const Picture scaled = scale_to_fit(picture, 1, 1);
  ASSERT_EQ(scaled.rgb.size(), 3u);
  EXPECT_EQ(scaled.rgb[0], 128);
}

}  // namespace
}  // namespace viewer
