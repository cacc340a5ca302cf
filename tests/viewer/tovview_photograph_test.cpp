// Photographs as cameras write them: turned by their Exif orientation tag in
// every way out (checked against ImageMagick's -auto-orient), and pictures
// far wider than a screen written to PNG row for row.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "photographs.h"
#include "support/headless_run.h"
#include "support/host_tools.h"
#include "tovview_run.h"
#include "viewer/exif_orientation.h"

namespace {

using tov_test::RunResult;

using tov_test::kNoDisplay;
using tov_test::tovview;

bool have(const std::string& program) {
  return tov_tools::tool_exists(program);
}

std::string shell(const std::string& command) {
  return tov_tools::output_of(command);
}

// Whether two PNG files hold the same pixels; what differs when not.
std::string same_pixels(const std::string& a_path, const std::string& b_path) {
  const tov_test::Image a = tov_test::read_png(a_path), b = tov_test::read_png(b_path);
  if (!a.loaded || !b.loaded) return a.error + b.error;
  if (a.width != b.width || a.height != b.height)
    return std::to_string(a.width) + "x" + std::to_string(a.height) + " against " + std::to_string(b.width) +
           "x" + std::to_string(b.height);
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    if (a.pixels[i] != b.pixels[i])
      return "first difference at (" + std::to_string(i % size_t(a.width)) + ", " +
             std::to_string(i / size_t(a.width)) + ")";
  }
  return {};
}

// ImageMagick's names of the eight orientations, 1 to 8.
constexpr const char* kImageMagickNames[] = {"TopLeft", "TopRight", "BottomRight", "BottomLeft",
                                             "LeftTop", "RightTop", "RightBottom", "LeftBottom"};

// A 1200 x 800 photograph tagged with each orientation: the PNG is the
// untagged one turned as ImageMagick turns it, pixel for pixel; against
// ImageMagick's own decoding of the tagged file, within JPEG's rounding; and
// the caption (the way to the terminal) names the turned size.
TEST(TovviewPhotograph, EveryOrientationComesOutAsImageMagickTurnsIt) {
  if (!have("convert") || !have("exiftool")) GTEST_SKIP() << "ImageMagick or exiftool is not installed";
  tov_test::TempDir dir;
  const std::string untagged = tov_test::make_photograph(dir.path, 1200, 800);
  const std::string upright = dir.path + "/upright.png";
  ASSERT_EQ(tovview({"--to-png", upright, untagged}).exit_status, 0);
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE("orientation " + std::to_string(orientation));
    const std::string tagged = tov_test::make_photograph(dir.path, 1200, 800, orientation);
    ASSERT_EQ(shell("exiftool -n -s3 -Orientation " + tagged), std::to_string(orientation) + "\n");
    const std::string out = dir.path + "/out.png", turned = dir.path + "/turned.png",
                      magick = dir.path + "/magick.png";
    const RunResult written = tovview({"--to-png", out, tagged});
    ASSERT_EQ(written.exit_status, 0) << written.stderr_text;
    shell(std::string("convert ") + upright + " -orient " + kImageMagickNames[orientation - 1] +
          " -auto-orient " + turned);
    EXPECT_EQ(same_pixels(out, turned), "");
    shell("convert " + tagged + " -auto-orient -depth 8 " + magick);
    const tov_test::Image ours = tov_test::read_png(out), theirs = tov_test::read_png(magick);
    ASSERT_EQ(ours.width, theirs.width);
    ASSERT_EQ(ours.height, theirs.height);
    EXPECT_LE(tov_test::mean_difference(ours, 0, 0, theirs), 1.0);

    const bool turned_sideways = orientation >= 5;
    const RunResult described = tovview({tagged});
    EXPECT_EQ(described.stdout_text,
              tagged + (turned_sideways ? ": 800 x 1200 JPEG picture\n" : ": 1200 x 800 JPEG picture\n"));
  }
}

// A picture many screens wide (a panorama): every row reaches the PNG (compared with
// djpeg's decoding of the same file), and turned by its tag too.
TEST(TovviewPhotograph, AWidePictureIsWrittenWholeAndTurned) {
  if (!have("convert") || !have("exiftool") || !have("djpeg"))
    GTEST_SKIP() << "ImageMagick, exiftool or djpeg is not installed";
  tov_test::TempDir dir;
  // As wide as ImageMagick's default limits let it make.
  const std::string wide = tov_test::make_photograph(dir.path, 16000, 600);
  const std::string out = dir.path + "/out.png", reference = dir.path + "/djpeg.png";
  shell("djpeg -ppm " + wide + " | convert ppm:- " + reference);
  const RunResult written = tovview({"--to-png", out, wide});
  ASSERT_EQ(written.exit_status, 0) << written.stderr_text;
  const tov_test::Image png = tov_test::read_png(out);
  EXPECT_EQ(png.width, 16000);
  EXPECT_EQ(png.height, 600);
  EXPECT_EQ(same_pixels(out, reference), "");

  const std::string tagged = tov_test::make_photograph(dir.path, 16000, 600, 8);
  const std::string turned = dir.path + "/turned.png";
  ASSERT_EQ(tovview({"--to-png", out, tagged}).exit_status, 0);
  shell("convert " + reference + " -rotate 270 " + turned);
  EXPECT_EQ(same_pixels(out, turned), "");
}

// The tag read from an APP1 segment, in both byte orders, and what is not one.
TEST(TovviewPhotograph, TheOrientationTagAsTheSegmentHoldsIt) {
  // "Exif\0\0", a TIFF header, one directory of one entry, no next directory.
  const auto segment = [](bool big_endian, uint16_t tag, uint16_t type, uint16_t value) {
    std::vector<uint8_t> bytes = {'E', 'x', 'i', 'f', 0, 0};
    const auto put16 = [&](uint16_t v) {
      bytes.push_back(uint8_t(big_endian ? v >> 8 : v & 0xFF));
      bytes.push_back(uint8_t(big_endian ? v & 0xFF : v >> 8));
    };
    const auto put32 = [&](uint32_t v) {
      put16(uint16_t(big_endian ? v >> 16 : v & 0xFFFF));
      put16(uint16_t(big_endian ? v & 0xFFFF : v >> 16));
    };
    bytes.push_back(big_endian ? 'M' : 'I');
    bytes.push_back(big_endian ? 'M' : 'I');
    put16(42);
    put32(8);
    put16(1);
    put16(tag);
    put16(type);
    put32(1);
    put16(value);
    put16(0);
    put32(0);
    return bytes;
  };
  constexpr uint16_t kOrientationTag = 0x0112, kShort = 3, kLong = 4;
  struct Case {
    std::vector<uint8_t> bytes;
    viewer::Orientation want;
  };
  std::vector<Case> cases;
  for (uint16_t value = 1; value <= 8; ++value) {
    cases.push_back({segment(false, kOrientationTag, kShort, value), viewer::Orientation(value)});
    cases.push_back({segment(true, kOrientationTag, kShort, value), viewer::Orientation(value)});
  }
  cases.push_back({segment(false, kOrientationTag, kShort, 9), viewer::Orientation::kAsStored});
  cases.push_back({segment(true, kOrientationTag, kShort, 0), viewer::Orientation::kAsStored});
  cases.push_back({segment(false, kOrientationTag, kLong, 6), viewer::Orientation::kAsStored});
  cases.push_back({segment(false, 0x0110, kShort, 6), viewer::Orientation::kAsStored});  // another tag
  std::vector<uint8_t> cut = segment(false, kOrientationTag, kShort, 6);
  cut.resize(14);
  cases.push_back({cut, viewer::Orientation::kAsStored});
  std::vector<uint8_t> not_exif = segment(false, kOrientationTag, kShort, 6);
  not_exif[0] = 'X';
  cases.push_back({not_exif, viewer::Orientation::kAsStored});
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(viewer::exif_orientation(cases[i].bytes.data(), cases[i].bytes.size()), cases[i].want)
        << "case " << i;
  }
  EXPECT_EQ(viewer::exif_orientation(nullptr, 0), viewer::Orientation::kAsStored);
}

}  // namespace
