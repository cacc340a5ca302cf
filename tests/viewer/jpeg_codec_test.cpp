// JPEG through libjpeg-turbo: pictures of large flat blocks at quality 100
// come back within a small tolerance; damaged files are shown as far as they
// decode; files of which nothing decodes, or that would cost too much, are refused.
#include "viewer/jpeg_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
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

// The start-of-frame marker's height and width, rewritten: a small file that
// declares a large picture.
std::vector<uint8_t> declaring(std::vector<uint8_t> bytes, int width, int height) {
  for (size_t i = 0; i + 9 < bytes.size(); ++i) {
    if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC2)) {
      bytes[i + 5] = uint8_t(height >> 8);
      bytes[i + 6] = uint8_t(height);
      bytes[i + 7] = uint8_t(width >> 8);
      bytes[i + 8] = uint8_t(width);
      return bytes;
    }
  }
  ADD_FAILURE() << "no start-of-frame marker";
  return bytes;
}

size_t second_scan(const std::vector<uint8_t>& bytes) {
  int seen = 0;
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA && ++seen == 2) return i;
  }
  ADD_FAILURE() << "fewer than two scans";
  return bytes.size();
}

int worst_difference(const Picture& a, const Picture& b, int first_row, int rows) {
  int worst = 0;
  const size_t begin = size_t(first_row) * a.width_px * 3, end = size_t(first_row + rows) * a.width_px * 3;
  for (size_t i = begin; i < end; ++i) worst = std::max(worst, std::abs(a.rgb[i] - b.rgb[i]));
  return worst;
}

// The share of pixels whose every channel lies within `tolerance` of the source.
double share_within(const Picture& a, const Picture& b, int tolerance) {
  size_t close = 0;
  for (size_t i = 0; i < a.rgb.size(); i += 3) {
    bool near = true;
    for (size_t c = 0; c < 3; ++c) near = near && std::abs(a.rgb[i + c] - b.rgb[i + c]) <= tolerance;
    close += near ? 1 : 0;
  }
  return double(close) / double(a.rgb.size() / 3);
}

bool all_grey(const Picture& picture, int first_row, int rows) {
  const size_t begin = size_t(first_row) * picture.width_px * 3;
  const size_t end = size_t(first_row + rows) * picture.width_px * 3;
  for (size_t i = begin; i < end; ++i) {
    if (std::abs(picture.rgb[i] - kMissingGrey) > 1) return false;
  }
  return true;
}

// Old collections are full of files cut short or carrying stray bytes: what
// decodes is shown, the rest grey, and the result says it is damaged.
TEST(JpegCodec, DamagedFilesAreShownAsFarAsTheyDecode) {
  const Picture source = blocks(64, 256);
  const std::vector<uint8_t> whole = encoded(source);
  for (const JpegScans scans : {JpegScans::kSequential, JpegScans::kProgressive}) {
    SCOPED_TRACE(scans == JpegScans::kSequential ? "sequential" : "progressive");
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(encode_jpeg(source, 100, ChromaSubsampling::k444, &bytes, scans));
    // Sequential: the top half is there and the bottom is grey. Progressive,
    // cut where its second scan begins: the first (every block's average
    // colour) covers the whole picture.
    bytes.resize(scans == JpegScans::kSequential ? bytes.size() / 2 : second_scan(bytes));
    Picture decoded;
    const LoadResult result = decode_picture(bytes.data(), bytes.size(), &decoded);
    ASSERT_EQ(result.status, LoadStatus::kLoaded) << result.message;
    EXPECT_EQ(result.integrity, PictureIntegrity::kDamaged);
    EXPECT_NE(result.message.find("damaged JPEG picture"), std::string::npos) << result.message;
    EXPECT_EQ(result.message.find('\n'), std::string::npos);
    ASSERT_EQ(decoded.width_px, 64);
    ASSERT_EQ(decoded.height_px, 256);
    if (scans == JpegScans::kSequential) {
      EXPECT_LE(worst_difference(source, decoded, 0, 32), kTolerance);
      EXPECT_TRUE(all_grey(decoded, 224, 32));
    } else {
      // The library smooths between blocks whose detail is missing, so only
      // the colours themselves are compared.
      EXPECT_FALSE(all_grey(decoded, 224, 32));
      EXPECT_GE(share_within(source, decoded, 64), 0.5);
    }
  }
  // Stray bytes in the middle of the data: a marker where none belongs.
  std::vector<uint8_t> stray = whole;
  stray.insert(stray.begin() + std::ptrdiff_t(stray.size() / 2), {0xFF, 0xD5, 0x12, 0x34});
  Picture decoded;
  const LoadResult result = decode_picture(stray.data(), stray.size(), &decoded);
  ASSERT_EQ(result.status, LoadStatus::kLoaded) << result.message;
  EXPECT_EQ(result.integrity, PictureIntegrity::kDamaged);
  EXPECT_LE(worst_difference(source, decoded, 0, 32), kTolerance);
  // A whole file is not.
  EXPECT_EQ(decode_picture(whole.data(), whole.size(), &decoded).integrity, PictureIntegrity::kWhole);
}

TEST(JpegCodec, FilesOfWhichNothingDecodesAreRefused) {
  const std::vector<uint8_t> bytes = encoded(blocks(64, 48));
  std::vector<uint8_t> garbage = {0xFF, 0xD8, 0xFF};
  garbage.resize(500, 0x5A);
  struct Case {
    std::vector<uint8_t> bytes;
    std::string says;
  };
  const Case cases[] = {
      {std::vector<uint8_t>(bytes.begin(), bytes.begin() + 3), "corrupt JPEG picture"},
      {std::vector<uint8_t>(bytes.begin(), bytes.begin() + 20), "corrupt JPEG picture"},
      {garbage, "corrupt JPEG picture"},
      {declaring(bytes, 9000, 9000), "too large"},
  };
  for (const Case& c : cases) {
    Picture decoded;
    const LoadResult result = decode_picture(c.bytes.data(), c.bytes.size(), &decoded);
    EXPECT_EQ(result.status, LoadStatus::kCorrupt) << result.message;
    EXPECT_NE(result.message.find(c.says), std::string::npos) << result.message;
    EXPECT_EQ(result.message.find('\n'), std::string::npos);
    EXPECT_TRUE(decoded.rgb.empty());
  }
}

// A progressive picture keeps all its coefficients while it decodes: a small
// file that declares 8192 x 8192 would need far more than the limit, and is
// refused before that memory is taken.
TEST(JpegCodec, AProgressiveFileThatWouldPassTheMemoryLimitIsRefused) {
  std::vector<uint8_t> small;
  ASSERT_TRUE(encode_jpeg(blocks(64, 64), 90, ChromaSubsampling::k444, &small, JpegScans::kProgressive));
  const std::vector<uint8_t> bytes = declaring(small, 8192, 8192);
  Picture decoded;
  const LoadResult result = decode_picture(bytes.data(), bytes.size(), &decoded);
  EXPECT_EQ(result.status, LoadStatus::kCorrupt) << result.message;
  EXPECT_NE(result.message.find("needs more than 128 MiB to decode"), std::string::npos) << result.message;
  EXPECT_TRUE(decoded.rgb.empty());
}

}  // namespace
}  // namespace viewer
