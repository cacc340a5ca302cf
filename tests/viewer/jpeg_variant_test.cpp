// JPEG variants that libjpeg cannot decode are named as such, never called
// corrupt: a 12-bit, lossless or hierarchical file is whole, only of a kind
// this viewer does not show. The files come from ImageMagick and cjpeg; a
// variant neither can write is made the way its header differs, by its
// start-of-frame marker (the process) and its first byte (the precision).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/headless_run.h"
#include "support/host_tools.h"
#include "viewer/picture_file.h"

namespace viewer {
namespace {

bool have(const std::string& tool) {
  return tov_tools::tool_exists(tool);
}

std::vector<uint8_t> bytes_of(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// A baseline photograph-like JPEG from ImageMagick.
std::vector<uint8_t> baseline_jpeg(const std::string& dir) {
  const std::string path = dir + "/baseline.jpg";
  tov_tools::output_of("convert -size 320x240 plasma:fractal -seed 7 -quality 90 " +
                       tov_tools::shell_quoted(path));
  return bytes_of(tov_test::read_file(path));
}

// The offset of the first start-of-frame marker (FF C0 .. FF CF, not the
// Huffman and arithmetic table markers C4, C8 and CC).
size_t start_of_frame(const std::vector<uint8_t>& jpeg) {
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] != 0xFF) continue;
    const uint8_t marker = jpeg[i + 1];
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) return i;
  }
  return 0;
}

LoadResult decode(const std::vector<uint8_t>& jpeg) {
  Picture picture;
  return decode_picture(jpeg.data(), jpeg.size(), &picture);
}

TEST(JpegVariant, AVariantLibjpegRefusesIsNamedNotCalledCorrupt) {
  if (!have("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  tov_test::TempDir dir;
  const std::vector<uint8_t> baseline = baseline_jpeg(dir.path);
  const size_t sof = start_of_frame(baseline);
  ASSERT_NE(sof, 0u) << "ImageMagick wrote no JPEG";
  ASSERT_EQ(baseline[sof + 1], 0xC0);
  ASSERT_EQ(baseline[sof + 4], 8);
  ASSERT_EQ(decode(baseline).status, LoadStatus::kLoaded);
  struct Case {
    const char* what;
    uint8_t marker;
    uint8_t precision;
    const char* says;
  };
  const Case cases[] = {
      {"12-bit samples", 0xC0, 12, "12-bit samples are not supported"},
      {"12-bit samples, extended", 0xC1, 12, "12-bit samples are not supported"},
      {"16-bit samples", 0xC0, 16, "16-bit samples are not supported"},
      {"lossless", 0xC3, 8, "lossless JPEG is not supported"},
      {"lossless, arithmetic", 0xCB, 8, "lossless JPEG is not supported"},
      {"hierarchical", 0xC5, 8, "hierarchical JPEG is not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> variant = baseline;
    variant[sof + 1] = c.marker;
    variant[sof + 4] = c.precision;
    const LoadResult result = decode(variant);
    EXPECT_EQ(result.status, LoadStatus::kUnsupported);
    EXPECT_EQ(result.kind, PictureKind::kJpeg);
    EXPECT_NE(result.message.find(c.says), std::string::npos) << result.message;
    EXPECT_EQ(result.message.find("corrupt"), std::string::npos) << result.message;
  }

  // On the command line: one line that names the variant, and status 2.
  std::vector<uint8_t> twelve = baseline;
  twelve[sof + 4] = 12;
  const std::string path = dir.path + "/TWELVE.JPG";
  tov_test::write_file(path, std::string(twelve.begin(), twelve.end()));
  for (const bool to_png : {false, true}) {
    std::vector<std::string> argv = {tov_test::test_binary("tovview")};
    if (to_png) argv.insert(argv.end(), {"--to-png", dir.path + "/out.png"});
    argv.push_back(path);
    const tov_test::RunResult result =
        tov_test::run_program(argv, "", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.stderr_text,
              "tovview: " + path + ": unsupported JPEG picture: 12-bit samples are not supported\n");
    EXPECT_FALSE(tov_test::file_exists(dir.path + "/out.png"));
  }
}

// Arithmetic coding is a variant this libjpeg does decode.
TEST(JpegVariant, ArithmeticCodingDecodes) {
  if (!have("convert") || !have("cjpeg")) GTEST_SKIP() << "ImageMagick or cjpeg is not installed";
  tov_test::TempDir dir;
  const std::string path = dir.path + "/arith.jpg";
  tov_tools::output_of("convert -size 96x64 gradient:red-blue ppm:- | cjpeg -arithmetic > " +
                       tov_tools::shell_quoted(path));
  const std::vector<uint8_t> jpeg = bytes_of(tov_test::read_file(path));
  const size_t sof = start_of_frame(jpeg);
  ASSERT_NE(sof, 0u);
  ASSERT_EQ(jpeg[sof + 1], 0xC9);  // sequential, arithmetic
  Picture picture;
  const LoadResult result = decode_picture(jpeg.data(), jpeg.size(), &picture);
  ASSERT_EQ(result.status, LoadStatus::kLoaded) << result.message;
  EXPECT_EQ(picture.width_px, 96);
  EXPECT_EQ(picture.height_px, 64);
}

}  // namespace
}  // namespace viewer
