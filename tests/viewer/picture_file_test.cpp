// The type of a picture file comes from its first bytes; every failure is a
// status with a one-line message.
#include "viewer/picture_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/headless_run.h"

namespace viewer {
namespace {

// Copies by length, not up to a terminator, so the 40 zero bytes that end the Q4 sample reach the
// sniffer too.
std::vector<uint8_t> bytes_of(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(PictureFile, TypeComesFromTheContent) {
  struct Case {
    std::string content;
    PictureKind kind;
  };
  // The Q4 mark counts only at its offset: ten filler bytes put AMAJYO at bytes 10 to 15, while
  // MAJYO at byte 0 must stay unknown. The empty case passes size 0, where data() may be null.
  const Case cases[] = {
      {"\xFF\xD8\xFF\xE0", PictureKind::kJpeg},
      {"MAKI02  rest", PictureKind::kMag},
      {std::string("0123456789AMAJYO") + std::string(40, '\0'), PictureKind::kQ4},
      {"GIF89a", PictureKind::kUnknown},
      {"", PictureKind::kUnknown},
      {"MAJYO at the start is not Q4", PictureKind::kUnknown},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> data = bytes_of(c.content);
    EXPECT_EQ(sniff_picture_kind(data.data(), data.size()), c.kind) << c.content;
  }
}

TEST(PictureFile, Q4PicturesAreDecoded) {
  const std::vector<uint8_t> flat = bytes_of(tov_test::read_file(TOV_TEST_DIR "/FLAT.Q4"));
  Picture picture;
  const LoadResult result = decode_picture(flat.data(), flat.size(), &picture);
  // A failed decode ends the test here, before the size and pixels are compared.
  ASSERT_EQ(result.status, LoadStatus::kLoaded) << result.message;
  EXPECT_EQ(result.kind, PictureKind::kQ4);
  EXPECT_EQ(picture.width_px, 640);
  EXPECT_EQ(picture.height_px, 400);
  // White all over: 640 * 400 * 3 = 768,000 bytes of 255.
  EXPECT_EQ(picture.rgb, std::vector<uint8_t>(640 * 400 * 3, 255));

  // Signed as Q4, but of no kind a reader knows.
  const std::vector<uint8_t> other = bytes_of(std::string("0123456789AMAJYO") + std::string(4000, '\x11'));
  const LoadResult refused = decode_picture(other.data(), other.size(), &picture);
  EXPECT_EQ(refused.status, LoadStatus::kUnsupported);
  // A refused picture still reports the kind its signature gave.
  EXPECT_EQ(refused.kind, PictureKind::kQ4);
}

TEST(PictureFile, UnreadableFilesAreReported) {
  tov_test::TempDir dir;
  // No known signature starts this text, so the .JPG name must not turn kUnknownType into a JPEG
  // result.
  tov_test::write_file(dir.path + "/TEXT.JPG", "just text, named like a picture");
  struct Case {
    std::string path;
    LoadStatus status;
  };
  const Case cases[] = {
      {dir.path + "/MISSING.MAG", LoadStatus::kCannotRead},
      {dir.path, LoadStatus::kCannotRead},  // a directory
      {dir.path + "/TEXT.JPG", LoadStatus::kUnknownType},
  };
  for (const Case& c : cases) {
    Picture picture;
    const LoadResult result = load_picture_file(c.path, &picture);
    EXPECT_EQ(result.status, c.status) << c.path << ": " << result.message;
    // Needed beside the newline check, which an empty message would pass.
    EXPECT_FALSE(result.message.empty());
    EXPECT_EQ(result.message.find('\n'), std::string::npos);
  }
}

}  // namespace
}  // namespace viewer
