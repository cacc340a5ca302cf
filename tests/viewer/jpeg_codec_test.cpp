// JPEG through libjpeg-turbo: pictures of large flat blocks at quality 100
// come back within a small tolerance; damaged files are refused.
#include "viewer/jpeg_codec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "viewer/picture_file.h"

namespace viewer {
namespace {

constexpr uint8_t kBlockColours[][3] = {{255, 0, 0},     {0, 200, 0},  {20, 40, 230},
                                        {250, 250, 250}, {10, 10, 10}, {128, 64, 32}};
constexpr int kBlock = 16;
constexpr int kTolerance = 6;

// Blocks of 16 x 16 on the JPEG's own 8 x 8 grid: no edge inside a DCT block.
Picture blocks(int width, int height) {
  Picture picture{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t* colour = kBlockColours[(x / kBlock + 2 * (y / kBlock)) % 6];
      std::copy(colour, colour + 3, picture.rgb.begin() + (size_t(y) * width + x) * 3);
    }
  }
  return picture;
}

std::vector<uint8_t> encoded(const Picture& picture) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(encode_jpeg(picture, 100, ChromaSubsampling::k444, &bytes));
  return bytes;
}

TEST(JpegCodec, FlatBlocksComeBackWithinTolerance) {
  struct Size {
    int width, height;
  };
  for (const Size size : {Size{64, 48}, Size{96, 32}, Size{640, 400}}) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    const Picture source = blocks(size.width, size.height);
    const std::vector<uint8_t> bytes = encoded(source);
    Picture decoded;
    const LoadResult result = decode_picture(bytes.data(), bytes.size(), &decoded);
    ASSERT_EQ(result.status, LoadStatus::kLoaded) << result.message;
    EXPECT_EQ(result.kind, PictureKind::kJpeg);
    ASSERT_EQ(decoded.width_px, size.width);
    ASSERT_EQ(decoded.height_px, size.height);
    int worst = 0;
    for (size_t i = 0; i < source.rgb.size(); ++i)
      worst = std::max(worst, std::abs(source.rgb[i] - decoded.rgb[i]));
    EXPECT_LE(worst, kTolerance);
  }
}

TEST(JpegCodec, TruncatedFilesAreRefused) {
  const std::vector<uint8_t> bytes = encoded(blocks(64, 48));
  for (size_t length : {size_t(3), size_t(20), bytes.size() / 2, bytes.size() - 2}) {
    SCOPED_TRACE(length);
    Picture decoded;
    const LoadResult result = decode_picture(bytes.data(), length, &decoded);
    EXPECT_EQ(result.status, LoadStatus::kCorrupt) << result.message;
    EXPECT_EQ(result.message.find('\n'), std::string::npos);
  }
}

TEST(JpegCodec, GarbageAfterTheStartMarkerIsRefused) {
  std::vector<uint8_t> bytes = {0xFF, 0xD8, 0xFF};
  bytes.resize(500, 0x5A);
  Picture decoded;
  EXPECT_EQ(decode_picture(bytes.data(), bytes.size(), &decoded).status, LoadStatus::kCorrupt);
}

}  // namespace
}  // namespace viewer
