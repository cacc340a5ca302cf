// The tovview program itself: its statuses, its messages, its PNG output and
// its answer when it can open neither a window nor a terminal.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/headless_run.h"
#include "support/host_tools.h"
#include "tovview_run.h"
#include "viewer/jpeg_codec.h"
#include "viewer/mag_writer.h"
#include "viewer/q4_writer.h"

namespace {

using tov_test::RunResult;

using tov_test::kNoDisplay;
using tov_test::tovview;

// Bridges the encoders, which give byte vectors, and write_file, which takes a string. The string
// is built from the iterator range, so zero bytes inside a picture are kept.
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  tov_test::write_file(path, std::string(bytes.begin(), bytes.end()));
}

// 16 colours: dot colour (x + 2y) % 16, palette entry i = (16i, 255 - 16i, 3i).
viewer::IndexedPicture diagonal(int width, int height) {
  viewer::IndexedPicture picture{width, height, {}, {}};
  // The 16 entries are all different, so a wrong colour number shows up as a wrong colour. The
  // last one, i = 15, is (240, 15, 45), so no channel leaves the range of a byte.
  for (int i = 0; i < 16; ++i)
    picture.palette.push_back({uint8_t(16 * i), uint8_t(255 - 16 * i), uint8_t(3 * i)});
  // Colour numbers are appended row by row, so y must stay the outer loop. Each row starts two
  // colours further on than the row above, which makes a shifted, repeated or missing line visible
  // to a test that compares pixels.
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) picture.index.push_back(uint8_t((x + 2 * y) % 16));
  }
  return picture;
}

// The colour that diagonal() gives a pixel, as 0xRRGGBB, worked out without its palette; the two
// formulas must change together. Pixel (5, 3) has colour (5 + 6) % 16 = 11, so it is (176, 79, 33)
// or 0xB04F21.
uint32_t diagonal_rgb(int x, int y) {
  const int i = (x + 2 * y) % 16;
  return uint32_t(16 * i) << 16 | uint32_t(255 - 16 * i) << 8 | uint32_t(3 * i);
}

// Holds when the first newline is also the last character: "a\n" passes, "a" and "a\nb\n" do not.
// The empty check is needed: for an empty text size() - 1 wraps round to npos, which is also what
// find() returns, and the comparison would hold.
bool one_line(const std::string& text) {
  return !text.empty() && text.find('\n') == text.size() - 1;
}

// A bare call gets its usage text on standard output with status 1, which sets it apart from a
// wrong option (status 2) and from --help (status 0).
TEST(Tovview, WithoutArgumentsPrintsUsageAndEndsWithOne) {
  const RunResult result = tovview({});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.stdout_text.find("usage: tovview FILE"), std::string::npos) << result.stdout_text;
}

TEST(Tovview, AnswersHelpAndVersionAndRefusesWrongOptions) {
  // One command line and what it must give. The loop reads args[0] for its trace, so a case needs
  // at least one argument.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out_has;  // on standard output
    std::string err_has;  // on standard error
  };
  // The option --to-png fails in two ways here: as the last word it lacks its OUT, and with OUT
  // given it still lacks a picture. TOV_VERSION has to be a string literal, as it is joined to its
  // neighbours at compile time.
  const Case cases[] = {
      {{"--help"}, 0, "usage: tovview FILE", ""},
      {{"-h"}, 0, "--to-png OUT", ""},
      {{"--version"}, 0, "tovview " TOV_VERSION "\n", ""},
      {{"--frobnicate", "x.jpg"}, 2, "", "unknown option '--frobnicate'"},
      {{"-x"}, 2, "", "unknown option '-x'"},
      {{"--to-png"}, 2, "", "--to-png"},
      {{"a.jpg", "b.jpg"}, 2, "", "one picture file at a time"},
      {{"--to-png", "out.png"}, 2, "", "no picture file"},
  };
  for (const Case& c : cases) {
    const RunResult result = tovview(c.args);
    SCOPED_TRACE(c.args[0]);
    EXPECT_EQ(result.exit_status, c.status) << result.stdout_text << result.stderr_text;
    // The status decides which stream is to speak, and the other one must stay empty: an answer
    // goes to standard output, a refusal to standard error. The text meant for the silent stream
    // is therefore never looked at.
    if (c.status == 0) {
      EXPECT_EQ(result.stderr_text, "");
      EXPECT_NE(result.stdout_text.find(c.out_has), std::string::npos) << result.stdout_text;
    } else {
      EXPECT_EQ(result.stdout_text, "");
      EXPECT_NE(result.stderr_text.find(c.err_has), std::string::npos) << result.stderr_text;
    }
  }
}

TEST(Tovview, AFileNamedLikeAnOptionIsShownAfterTheEndOfOptions) {
  tov_test::TempDir dir;
  write_bytes(dir.path + "/-X.MAG", viewer::write_mag(diagonal(8, 8), {}, nullptr));
  // The program runs inside the folder so that the name can be given bare. With the folder in
  // front it would begin with a slash and would not look like an option, and the "--" would go
  // untested.
  const RunResult result =
      tov_test::run_program({tov_test::test_binary("tovview"), "--", "-X.MAG"}, dir.path, kNoDisplay);
  EXPECT_EQ(result.exit_status, 0) << result.stderr_text;
  EXPECT_EQ(result.stdout_text, "-X.MAG: 8 x 8 MAG picture\n");
}

// A name can hold escape sequences (a window title, a clipboard write, a
// report query that types into the shell): none reaches the terminal raw.
TEST(Tovview, HostileNamesAreEscapedInEveryLine) {
  tov_test::TempDir dir;
  // The literal is split after \x9b because a hex escape takes in every hex digit that follows:
  // joined up, the 3 and 1 of "31m" would become part of the escape.
  const std::string hostile = dir.path +
                              "/t\x1b]2;PWNED\x07\x9b"
                              "31m\xff.jpg";
  const std::string escaped = dir.path +
                              "/t\\x1b]2;PWNED\\x07\\x9b"
                              "31m\\xff.jpg";
  tov_test::write_file(hostile, "not a picture");
  const std::string good = dir.path + "/ok\x1b[2J.mag";
  write_bytes(good, viewer::write_mag(diagonal(8, 8), {}, nullptr));
  struct Case {
    std::vector<std::string> args;
    std::string want;  // the escaped form, on standard output or error
  };
  // Four ways for a name to reach a message: a file that is no picture, an OUT in a folder that
  // does not exist, the line that describes a good picture, and an unknown option.
  const Case cases[] = {
      {{hostile}, escaped},
      {{"--to-png", dir.path + "/no/\x1b]52;c;SGVsbG8=\x07.png", good}, "\\x1b]52;c;SGVsbG8=\\x07.png"},
      {{good}, "ok\\x1b[2J.mag: 8 x 8 MAG picture"},
      {{"--\x1b[6n"}, "unknown option '--\\x1b[6n'"},
  };
  for (const Case& c : cases) {
    const RunResult result = tovview(c.args);
    // The good picture is described on standard output and the rest is refused on standard error,
    // so both are searched together, for the escaped form as well as for raw control bytes.
    const std::string all = result.stdout_text + result.stderr_text;
    EXPECT_NE(all.find(c.want), std::string::npos) << all;
    for (const char control : {'\x1b', '\x07', '\x9b', '\xff'})
      EXPECT_EQ(all.find(control), std::string::npos) << int(control) << ": " << all;
  }
}

// Names unpacked from PC-98 archives keep their Shift-JIS bytes: the lines
// show them decoded, in a folder of a UTF-8 name too; a part that is neither
// is escaped as before.
TEST(Tovview, ShiftJisNamesAreShownDecoded) {
  tov_test::TempDir dir;
  const std::string folder = dir.path + "/\x8B\x9E\x93\x73";   // 京都
  tov_test::write_file(folder + "/\x8E\xCA\x90\x5E.MAG", "");  // 写真.MAG
  write_bytes(folder + "/\x8E\xCA\x90\x5E.MAG", viewer::write_mag(diagonal(8, 8), {}, nullptr));
  // The second byte of 表 in Shift-JIS is 0x5C, which alone is an ASCII backslash. The name is
  // shown properly only if the two bytes are decoded as a pair. The folder in front is UTF-8, so
  // one path holds both encodings.
  tov_test::write_file(dir.path + "/" + "旅/\x95\x5C.JPG", "not a picture");  // 旅 in UTF-8, 表 in Shift-JIS
  tov_test::write_file(dir.path + "/\xFF\x8E.JPG", "not a picture");          // neither
  const struct {
    std::string file;
    std::string want;
  } cases[] = {
      {folder + "/\x8E\xCA\x90\x5E.MAG", dir.path + "/京都/写真.MAG: 8 x 8 MAG picture\n"},
      {dir.path + "/旅/\x95\x5C.JPG", "tovview: " + dir.path + "/旅/表.JPG: "},
      {dir.path + "/\xFF\x8E.JPG", "tovview: " + dir.path + "/\\xff\\x8e.JPG: "},
  };
  for (const auto& c : cases) {
    const RunResult result = tovview({c.file});
    const std::string all = result.stdout_text + result.stderr_text;
    // Searching backwards from position 0 can match only there, so this asks whether the output
    // starts with the wanted text. The reason that follows an error's prefix is left open, and
    // since standard output comes first, it has to be empty in the error cases.
    EXPECT_EQ(all.rfind(c.want, 0), 0u) << all;
  }
}

// Cut short at half its length: the top half decodes, the bottom is grey.
std::vector<uint8_t> cut_jpeg(int width, int height) {
  viewer::Picture source{width, height, {}};
  for (int y = 0; y < height; ++y) {
    // Grain in green and blue, so that the data (not the tables) fill the file.
    for (int x = 0; x < width; ++x)
      source.rgb.insert(source.rgb.end(), {200, uint8_t((x * 37 + y * 91) % 97), uint8_t((x * y) % 101)});
  }
  std::vector<uint8_t> jpeg;
  // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and so
  // cannot stand in a function that returns one.
  EXPECT_TRUE(viewer::encode_jpeg(source, 100, viewer::ChromaSubsampling::k444, &jpeg));
  jpeg.resize(jpeg.size() / 2);
  return jpeg;
}

// Damage that leaves part of a picture readable is a warning and not a failure: the description
// still goes to standard output and the status stays 0, both when showing and when converting.
TEST(Tovview, ADamagedJpegIsShownWithOneLineAndStatusZero) {
  tov_test::TempDir dir;
  write_bytes(dir.path + "/CUT.JPG", cut_jpeg(64, 128));
  const RunResult shown = tovview({dir.path + "/CUT.JPG"});
  EXPECT_EQ(shown.exit_status, 0) << shown.stderr_text;
  EXPECT_EQ(shown.stdout_text, dir.path + "/CUT.JPG: 64 x 128 JPEG picture\n");
  EXPECT_TRUE(one_line(shown.stderr_text)) << shown.stderr_text;
  EXPECT_NE(shown.stderr_text.find("damaged"), std::string::npos) << shown.stderr_text;

  const RunResult converted = tovview({"--to-png", dir.path + "/out.png", dir.path + "/CUT.JPG"});
  ASSERT_EQ(converted.exit_status, 0) << converted.stderr_text;
  EXPECT_TRUE(one_line(converted.stderr_text)) << converted.stderr_text;
  const tov_test::Image png = tov_test::read_png(dir.path + "/out.png");
  ASSERT_TRUE(png.loaded) << png.error;
  // Only red is compared, because it is 200 all over the source while green and blue carry the
  // grain. The margin of 12 allows for JPEG's losses.
  EXPECT_NEAR(int(png.at(10, 4) >> 16), 200, 12);  // decoded
  EXPECT_EQ(png.at(10, 124), uint32_t(0x808080));  // missing: grey
}

// The child's peak resident memory, with its status.
struct MemoryRun {
  // The defaults stand when the child could not be started or waited for. A peak of 0 would pass
  // an upper bound, so it is the status of -1 that makes such a run fail its test.
  int exit_status = -1;
  long max_rss_kib = 0;
};

// Runs argv[0] by its path, without a search in PATH, and waits with wait4(), which reports the
// usage of this one child; getrusage() for children would give the largest of all those waited for
// so far. The argument list must not be empty.
MemoryRun run_measured(const std::vector<std::string>& argv) {
  MemoryRun run;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    // execv() wants an array of char pointers that ends with a null pointer. The pointers lead
    // into argv's own strings, which stay alive until the new program takes over. If that fails,
    // _exit(127) ends the child without running the test program's exit handlers or flushing its
    // buffers a second time.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  // The test for a positive pid matters: after a failed fork() the pid is -1, and wait4(-1) would
  // wait for any child at all.
  if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid) {
    // A child killed by a signal is given the shell's number for it, so that a crash cannot pass
    // for an ordinary status: signal 9 becomes 137.
    run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.max_rss_kib = usage.ru_maxrss;
  }
  return run;
}

// What a file costs is bounded by the picture it holds, never by the file's
// size: a huge junk file is refused from its first bytes, a small file that
// declares a huge progressive picture before its memory is taken, and a
// picture followed by gigabytes is read only as far as the picture reaches.
// (How much memory each takes is measured by bench/viewer_bench.)
TEST(Tovview, MemoryIsBoundedByThePictureNotByTheFile) {
  tov_test::TempDir dir;
  const std::string junk = dir.path + "/JUNK.JPG";
  tov_test::write_file(junk, "junk");
  std::filesystem::resize_file(junk, 3ull * 1000 * 1000 * 1000);  // sparse, as truncate makes it
  viewer::Picture small{64, 64, std::vector<uint8_t>(64 * 64 * 3, 90)};
  std::vector<uint8_t> progressive;
  ASSERT_TRUE(viewer::encode_jpeg(small, 90, viewer::ChromaSubsampling::k444, &progressive,
                                  viewer::JpegScans::kProgressive));
  // Looks for FF C2, the marker of a progressive frame header. After it come two bytes of length,
  // one of precision, then height and width with the high byte first, so 0x20 0x00 in each
  // declares 8192. Were no marker found, the file would stay a good 64 x 64 picture and its case
  // would fail on the status.
  for (size_t i = 0; i + 9 < progressive.size(); ++i) {
    if (progressive[i] == 0xFF && progressive[i + 1] == 0xC2) {  // declare 8192 x 8192
      progressive[i + 5] = progressive[i + 7] = 0x20;
      progressive[i + 6] = progressive[i + 8] = 0x00;
      break;
    }
  }
  write_bytes(dir.path + "/HUGE.JPG", progressive);
  const std::string padded = dir.path + "/PADDED.MAG";
  write_bytes(padded, viewer::write_mag(diagonal(40, 30), {}, nullptr));
  // The picture is now followed by almost 3 GB of zeros. It still has to convert with status 0, so
  // bytes after its end must count neither as damage nor as something to load.
  std::filesystem::resize_file(padded, 3ull * 1000 * 1000 * 1000);
  struct Case {
    std::string file;
    int status;
  };
  // The declared 8192 x 8192 pixels at 3 bytes each would take 192 MiB, which is already over the
  // bound of 160 MiB, so the second case fails if the program so much as sets aside the finished
  // picture.
  const Case cases[] = {{junk, 2}, {dir.path + "/HUGE.JPG", 2}, {padded, 0}};
  // Far below what reading any of them whole (or decoding the declared
  // picture) would take, far above what the program needs (also under the
  // sanitizers).
  constexpr long kBoundKib = 160 * 1024;
  for (const Case& c : cases) {
    const MemoryRun run =
        run_measured({tov_test::test_binary("tovview"), "--to-png", dir.path + "/out.png", c.file});
    EXPECT_EQ(run.exit_status, c.status) << c.file;
    EXPECT_LT(run.max_rss_kib, kBoundKib) << c.file;
  }
  // run_measured() throws the messages away, so the file is run once more to see the reason. This
  // time it is to be shown and not converted, so the limit is checked on that path too.
  const RunResult huge = tovview({dir.path + "/HUGE.JPG"});
  EXPECT_NE(huge.stderr_text.find("needs more than 128 MiB to decode"), std::string::npos)
      << huge.stderr_text;
}

TEST(Tovview, BadFilesGiveOneLineAndStatusTwo) {
  tov_test::TempDir dir;
  tov_test::write_file(dir.path + "/NOTES.JPG", "not a picture at all");
  std::vector<uint8_t> mag = viewer::write_mag(diagonal(40, 30), {}, nullptr);
  // Three missing bytes are enough for a MAG picture to be refused with status 2, whereas a cut
  // JPEG or Q4 picture is shown as far as it goes with status 0.
  mag.resize(mag.size() - 3);
  write_bytes(dir.path + "/CUT.MAG", mag);
  // This file must be recognised as a Q4 picture and refused for its kind, so the message differs
  // from the one for NOTES.JPG, which is not recognised as any picture.
  tov_test::write_file(dir.path + "/OLD.Q4", std::string("0123456789AMAJYO") + std::string(2000, '\x42'));
  struct Case {
    std::string file;
    std::string says;
  };
  const Case cases[] = {
      {dir.path + "/MISSING.MAG", "No such file"},
      {dir.path + "/NOTES.JPG", "not a JPEG, MAG or Q4 picture"},
      {dir.path + "/CUT.MAG", "corrupt MAG picture"},
      {dir.path + "/OLD.Q4", "unknown kind of Q4 picture"},
  };
  for (const Case& c : cases) {
    const RunResult result = tovview({c.file});
    EXPECT_FALSE(result.signalled) << c.file;
    EXPECT_EQ(result.exit_status, 2) << c.file;
    EXPECT_TRUE(one_line(result.stderr_text)) << result.stderr_text;
    EXPECT_NE(result.stderr_text.find(c.says), std::string::npos) << result.stderr_text;
  }
}

TEST(Tovview, WithNeitherWindowNorTerminalDescribesThePictureAndEnds) {
  tov_test::TempDir dir;
  viewer::MagWriteOptions options;
  // The offset must not show in the described size, which stays 37 wide and does not become 42.
  options.x1 = 5;
  write_bytes(dir.path + "/DIAG.MAG", viewer::write_mag(diagonal(37, 21), options, nullptr));
  const RunResult result = tovview({dir.path + "/DIAG.MAG"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.stdout_text, dir.path + "/DIAG.MAG: 37 x 21 MAG picture\n");
}

// MAG and PNG both keep colours exactly, so every pixel is compared without a margin. The offset
// x1 must not shift the picture or widen it.
TEST(Tovview, ToPngWritesTheMagPictureAtItsOwnSize) {
  tov_test::TempDir dir;
  viewer::MagWriteOptions options;
  options.x1 = 3;
  options.lines_200 = true;
  write_bytes(dir.path + "/DIAG.MAG", viewer::write_mag(diagonal(30, 10), options, nullptr));
  const RunResult result = tovview({"--to-png", dir.path + "/out.png", dir.path + "/DIAG.MAG"});
  ASSERT_EQ(result.exit_status, 0) << result.stderr_text;
  const tov_test::Image png = tov_test::read_png(dir.path + "/out.png");
  ASSERT_TRUE(png.loaded) << png.error;
  ASSERT_EQ(png.width, 30);
  ASSERT_EQ(png.height, 20);  // 200-line mode: every line twice
  for (int y = 0; y < 20; ++y) {
    // Rows 0 and 1 of the PNG both come from row 0 of the picture, rows 18 and 19 from row 9.
    // ASSERT stops at the first wrong pixel, where EXPECT could report up to 600 of them.
    for (int x = 0; x < 30; ++x) ASSERT_EQ(png.at(x, y), diagonal_rgb(x, y / 2)) << x << "," << y;
  }
}

TEST(Tovview, ToPngWritesTheJpegPicture) {
  tov_test::TempDir dir;
  viewer::Picture source{48, 32, {}};
  // The colours change only at x = 16 and y = 16, which are edges of JPEG's 8 x 8 blocks. Each
  // block is therefore one flat colour and loses next to nothing, which allows the narrow margin
  // of 6 below.
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 48; ++x)
      source.rgb.insert(source.rgb.end(), {uint8_t(x < 16 ? 240 : 20), 100, uint8_t(y < 16 ? 30 : 200)});
  }
  std::vector<uint8_t> jpeg;
  ASSERT_TRUE(viewer::encode_jpeg(source, 100, viewer::ChromaSubsampling::k444, &jpeg));
  write_bytes(dir.path + "/BLOCKS.JPG", jpeg);
  const RunResult result = tovview({"--to-png", dir.path + "/out.png", dir.path + "/BLOCKS.JPG"});
  ASSERT_EQ(result.exit_status, 0) << result.stderr_text;
  const tov_test::Image png = tov_test::read_png(dir.path + "/out.png");
  ASSERT_TRUE(png.loaded) << png.error;
  ASSERT_EQ(png.width, 48);
  ASSERT_EQ(png.height, 32);
  // One point in each of the four differently coloured parts. The source holds three bytes a
  // pixel, row by row, so (40, 5) starts at byte (5 * 48 + 40) * 3 = 840.
  for (const auto& [x, y] : {std::pair{2, 2}, std::pair{40, 5}, std::pair{3, 30}, std::pair{45, 28}}) {
    const uint32_t got = png.at(x, y);
    const uint8_t* want = source.rgb.data() + (y * 48 + x) * 3;
    EXPECT_NEAR(int(got >> 16), want[0], 6);
    EXPECT_NEAR(int(got >> 8 & 255), want[1], 6);
    EXPECT_NEAR(int(got & 255), want[2], 6);
  }
}

TEST(Tovview, ShowsAndWritesQ4Pictures) {
  tov_test::TempDir dir;
  // The diagonal's 16 colours rounded to the 4 bits a channel that Q4 holds.
  viewer::IndexedPicture picture = diagonal(640, 400);
  // A 4-bit value n widens to 17n in 8 bits, so 15 becomes 255. Dividing and multiplying by 17
  // rounds down to such a value: the last entry (240, 15, 45) becomes (238, 0, 34), which can come
  // back unchanged.
  for (viewer::Rgb& c : picture.palette)
    c = {uint8_t(c.r / 17 * 17), uint8_t(c.g / 17 * 17), uint8_t(c.b / 17 * 17)};
  write_bytes(dir.path + "/DIAG.Q4", viewer::write_q4(picture, {}));
  const RunResult described = tovview({dir.path + "/DIAG.Q4"});
  EXPECT_EQ(described.exit_status, 0) << described.stderr_text;
  EXPECT_EQ(described.stdout_text, dir.path + "/DIAG.Q4: 640 x 400 Q4 picture\n");

  const RunResult result = tovview({"--to-png", dir.path + "/out.png", dir.path + "/DIAG.Q4"});
  ASSERT_EQ(result.exit_status, 0) << result.stderr_text;
  const tov_test::Image png = tov_test::read_png(dir.path + "/out.png");
  ASSERT_TRUE(png.loaded) << png.error;
  ASSERT_EQ(png.width, 640);
  ASSERT_EQ(png.height, 400);
  for (int y = 0; y < 400; ++y) {
    for (int x = 0; x < 640; ++x) {
      // Taken from the rounded palette, as diagonal_rgb() would give the colours before rounding.
      const viewer::Rgb want = picture.palette[size_t((x + 2 * y) % 16)];
      ASSERT_EQ(png.at(x, y), uint32_t(want.r) << 16 | uint32_t(want.g) << 8 | want.b) << x << "," << y;
    }
  }
}

TEST(Tovview, ACutQ4IsShownAsFarAsItGoesWithOneLineAndStatusZero) {
  tov_test::TempDir dir;
  const std::string flat = tov_test::read_file(TOV_TEST_DIR "/FLAT.Q4");
  tov_test::write_file(dir.path + "/CUT.Q4", flat.substr(0, flat.size() - 5));
  const RunResult result = tovview({"--to-png", dir.path + "/out.png", dir.path + "/CUT.Q4"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_TRUE(one_line(result.stderr_text)) << result.stderr_text;
  EXPECT_NE(result.stderr_text.find("damaged Q4 picture"), std::string::npos) << result.stderr_text;
  const tov_test::Image png = tov_test::read_png(dir.path + "/out.png");
  ASSERT_TRUE(png.loaded) << png.error;
  EXPECT_EQ(png.at(0, 0), 0xFFFFFFu);
  // The cut costs the whole last block and not just the five bytes: rows 375 to 399 are lost at
  // this edge, while row 374 must still be white.
  EXPECT_EQ(png.at(639, 374), 0xFFFFFFu);  // the last whole block ends with row 374
  EXPECT_EQ(png.at(639, 399), 0x000000u);  // what the cut block no longer holds: colour 0, black
}

// The folders of OUT are not created on the way: the conversion fails with the same status as an
// unreadable picture.
TEST(Tovview, ToPngIntoAMissingFolderFails) {
  tov_test::TempDir dir;
  write_bytes(dir.path + "/DIAG.MAG", viewer::write_mag(diagonal(8, 8), {}, nullptr));
  const RunResult result = tovview({"--to-png", dir.path + "/no/such/out.png", dir.path + "/DIAG.MAG"});
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_TRUE(one_line(result.stderr_text)) << result.stderr_text;
}

// ---- Only regular files are read ---------------------------------------------

// A FIFO with no writer would hold an open() for ever; a device or a socket is
// no picture either. Each gets one line and status 2, in every way the
// program can be run, and never a wait.
constexpr int kGuardSeconds = 30;  // keeps a hung run from hanging the suite; not a timing

TEST(Tovview, OnlyRegularFilesAreRead) {
  tov_test::TempDir dir;
  const std::string fifo = dir.path + "/PIPE.JPG";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string socket_path = dir.path + "/SOCK.JPG";
  // bind() alone makes the socket's file, so nothing needs to listen on it. The descriptor is kept
  // open until all cases have run.
  const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path is a short fixed array, so a long temporary folder has to fail here and not overrun
  // the copy below. Being strictly shorter also leaves room for the closing zero, which the {} has
  // already put there.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
  ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::symlink(fifo.c_str(), (dir.path + "/LINK.JPG").c_str()), 0);
  struct Case {
    std::string file;
    std::string kind;
  };
  // The link must be reported as a FIFO: what counts is the file it leads to, not the link itself.
  const Case cases[] = {
      {fifo, "a FIFO"},          {dir.path + "/LINK.JPG", "a FIFO"},
      {socket_path, "a socket"}, {"/dev/null", "a character device"},
      {dir.path, "a directory"},
  };
  for (const Case& c : cases) {
    for (const bool to_png : {false, true}) {
      SCOPED_TRACE(c.file + (to_png ? " to a PNG" : ""));
      const std::string out = dir.path + "/out.png";
      std::vector<std::string> argv = {tov_test::test_binary("tovview")};
      if (to_png) argv.insert(argv.end(), {"--to-png", out});
      argv.push_back(c.file);
      const RunResult result = tov_test::run_program(argv, "", kNoDisplay, kGuardSeconds);
      // Fatal on purpose: there are ten runs, and if each of them hung for the full 30 seconds the
      // test would take five minutes.
      ASSERT_FALSE(result.timed_out);
      EXPECT_EQ(result.exit_status, 2);
      EXPECT_TRUE(one_line(result.stderr_text)) << result.stderr_text;
      EXPECT_NE(result.stderr_text.find("not a regular file (" + c.kind + ")"), std::string::npos)
          << result.stderr_text;
      // The refusal must come before OUT is created. As the folder is shared by all cases, a PNG
      // left by one would fail those after it as well.
      EXPECT_FALSE(tov_test::file_exists(out));
    }
  }
  ::close(listening);
}

TEST(Tovview, AFifoIsRefusedInTheWindowAndOnTheTerminal) {
  tov_test::TempDir dir;
  const std::string fifo = dir.path + "/PIPE.JPG";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  {
    // The block ends the display's lifetime before the terminal half begins. That half also gets
    // kNoDisplay, so that the program has only the terminal to turn to.
    tov_tools::XServer x;
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
    const RunResult result = tov_test::run_program({tov_test::test_binary("tovview"), fifo}, "",
                                                   {{"DISPLAY", x.display}}, kGuardSeconds);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_NE(result.stderr_text.find("not a regular file (a FIFO)"), std::string::npos)
        << result.stderr_text;
  }
  tov_tools::PtyOptions options =
      tov_tools::pty_options({tov_test::test_binary("tovview"), fifo}, dir.path, 25, 80);
  options.env = kNoDisplay;
  tov_tools::PtyRun run(options);
  // wait_for() gives the position of the text, or npos when time runs out. It takes milliseconds,
  // hence the factor of 1000 on a guard kept in seconds.
  EXPECT_NE(run.wait_for("not a regular file (a FIFO)", 0, kGuardSeconds * 1000), std::string::npos)
      << run.output;
  EXPECT_EQ(run.wait_for_end(kGuardSeconds * 1000), 2);
}

// ---- --to-png never destroys anything ------------------------------------------

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* handle = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(handle)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(handle);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Gives an empty string for a missing path or one that is not a link, so a link that was replaced
// by a plain file fails the comparison. readlink() adds no closing zero, which is why the length
// is passed on.
std::string link_target(const std::string& path) {
  char target[4096];
  const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
  return n < 0 ? std::string() : std::string(target, size_t(n));
}

// Compares only the eight signature bytes, so a PNG that breaks off later passes too; reading it
// with read_png() is what shows that it is whole. A shorter text simply compares unequal.
bool is_png(const std::string& bytes) {
  return bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
}

// A JPEG of some size, so that the PNG takes more than a few writes.
std::vector<uint8_t> grainy_jpeg(int width, int height) {
  viewer::Picture source{width, height, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      source.rgb.insert(source.rgb.end(),
                        {uint8_t(x * 7 + y), uint8_t((x * 37 + y * 91) % 251), uint8_t(x * y)});
  }
  std::vector<uint8_t> jpeg;
  EXPECT_TRUE(viewer::encode_jpeg(source, 95, viewer::ChromaSubsampling::k444, &jpeg));
  return jpeg;
}

TEST(Tovview, ToPngRefusesToWriteOverThePictureItReads) {
  tov_test::TempDir dir;
  const std::string picture = dir.path + "/PHOTO.JPG";
  write_bytes(picture, grainy_jpeg(300, 200));
  const std::string before = tov_test::read_file(picture);
  // The same file under a second name, and below it a link to it by a relative path. Comparing
  // path names would miss both, so the refusal has to rest on which file OUT really is.
  ASSERT_EQ(::link(picture.c_str(), (dir.path + "/HARD.JPG").c_str()), 0);
  ASSERT_EQ(::symlink("PHOTO.JPG", (dir.path + "/SOFT.PNG").c_str()), 0);
  for (const std::string& out : {picture, dir.path + "/HARD.JPG", dir.path + "/SOFT.PNG"}) {
    SCOPED_TRACE(out);
    const RunResult result = tovview({"--to-png", out, picture});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_TRUE(one_line(result.stderr_text)) << result.stderr_text;
    EXPECT_NE(result.stderr_text.find("it is the picture file being read"), std::string::npos)
        << result.stderr_text;
    // Compared outside the macro so that a failure does not print two whole JPEG files.
    EXPECT_TRUE(tov_test::read_file(picture) == before) << "the picture changed";
    EXPECT_EQ(link_target(dir.path + "/SOFT.PNG"), "PHOTO.JPG");
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"HARD.JPG", "PHOTO.JPG", "SOFT.PNG"}));
  }
}

// Whatever OUT is, a conversion that fails leaves it as it was and leaves
// nothing beside it.
TEST(Tovview, AFailedConversionLeavesOutAsItWas) {
  tov_test::TempDir dir;
  write_bytes(dir.path + "/PHOTO.JPG", grainy_jpeg(600, 400));
  tov_test::write_file(dir.path + "/NOTES.JPG", "not a picture");
  tov_test::write_file(dir.path + "/old.png", "the old picture");
  ASSERT_EQ(::chmod((dir.path + "/old.png").c_str(), 0640), 0);
  ASSERT_EQ(::symlink("/dev/full", (dir.path + "/full.png").c_str()), 0);
  // A node of our own in place of the system's /dev/full (only root may make one).
  const bool have_device = ::mknod((dir.path + "/fulldev").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
  struct Case {
    const char* what;
    std::string out;
    std::string picture;
    std::string shell_prefix;  // limits for the run
  };
  // In the case with the size limit the shell ignores SIGXFSZ, and ignored signals stay ignored
  // across exec. The write then fails with an error that tovview must handle, where the signal
  // would otherwise kill it.
  std::vector<Case> cases = {
      {"a picture that does not decode, over a file", "old.png", "NOTES.JPG", ""},
      {"a missing picture, over a file", "old.png", "MISSING.JPG", ""},
      {"a write that fails (the file size limit), over a file", "old.png", "PHOTO.JPG",
       "trap '' XFSZ; ulimit -f 8; "},
      {"a write that fails, through a link to /dev/full", "full.png", "PHOTO.JPG", ""},
      {"a picture that does not decode, through a link to /dev/full", "full.png", "NOTES.JPG", ""},
  };
  if (have_device) {
    cases.push_back({"a write that fails, into a device node", "fulldev", "PHOTO.JPG", ""});
    cases.push_back({"a picture that does not decode, into a device node", "fulldev", "NOTES.JPG", ""});
  }
  // Taken once everything is set up, so that any leftover of a failed run, such as a half-written
  // file, shows as an extra name.
  const std::vector<std::string> names = names_in(dir.path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // exec puts tovview in the shell's place, so the status is its own. OUT and the picture are
    // names relative to the folder and go in unquoted, so they must hold no characters that mean
    // something to the shell.
    const std::string command = c.shell_prefix + "exec " +
                                tov_tools::shell_quoted(tov_test::test_binary("tovview")) + " --to-png " +
                                c.out + " " + c.picture;
    const RunResult result = tov_test::run_program({"/bin/sh", "-c", command}, dir.path, kNoDisplay);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_TRUE(one_line(result.stderr_text)) << result.stderr_text;
    EXPECT_EQ(names_in(dir.path), names);
    EXPECT_EQ(tov_test::read_file(dir.path + "/old.png"), "the old picture");
    // The mode is checked along with the contents: 0640 was set by hand, so a file removed and
    // made again would most likely show different permissions.
    struct stat old {};
    ASSERT_EQ(::stat((dir.path + "/old.png").c_str(), &old), 0);
    EXPECT_EQ(old.st_mode & 0777, 0640u);
    EXPECT_EQ(link_target(dir.path + "/full.png"), "/dev/full");
    struct stat device {};
    if (have_device) {
      // lstat() looks at the node itself, so neither a link nor a plain file put in its place
      // would pass.
      ASSERT_EQ(::lstat((dir.path + "/fulldev").c_str(), &device), 0);
      EXPECT_TRUE(S_ISCHR(device.st_mode));
    }
  }
}

TEST(Tovview, ToPngReplacesAFileOnlyOnceThePngIsWhole) {
  tov_test::TempDir dir;
  write_bytes(dir.path + "/PHOTO.JPG", grainy_jpeg(600, 400));
  tov_test::make_dirs(dir.path + "/real");
  tov_test::write_file(dir.path + "/old.png", "the old picture");
  ASSERT_EQ(::chmod((dir.path + "/old.png").c_str(), 0640), 0);
  tov_test::write_file(dir.path + "/real/target.png", "the old picture");
  ASSERT_EQ(::symlink("real/target.png", (dir.path + "/link.png").c_str()), 0);
  // Relative targets count from the link's own folder, not from where the program runs, so the PNG
  // has to appear as real/new.png beside the link.
  ASSERT_EQ(::symlink("real/new.png", (dir.path + "/dangling.png").c_str()), 0);
  struct Case {
    const char* what;
    std::string out;
    std::string lands_in;  // the file that holds the PNG afterwards
  };
  const Case cases[] = {
      {"a new file", "new.png", "new.png"},
      {"an old file, replaced with its permissions kept", "old.png", "old.png"},
      {"a link: the file it leads to is replaced, and it stays a link", "link.png", "real/target.png"},
      {"a link that leads nowhere yet", "dangling.png", "real/new.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult result = tovview({"--to-png", dir.path + "/" + c.out, dir.path + "/PHOTO.JPG"});
    ASSERT_EQ(result.exit_status, 0) << result.stderr_text;
    EXPECT_TRUE(is_png(tov_test::read_file(dir.path + "/" + c.lands_in)));
    const tov_test::Image png = tov_test::read_png(dir.path + "/" + c.lands_in);
    EXPECT_TRUE(png.loaded) << png.error;
    EXPECT_EQ(png.width, 600);
  }
  struct stat old {};
  ASSERT_EQ(::stat((dir.path + "/old.png").c_str(), &old), 0);
  EXPECT_EQ(old.st_mode & 0777, 0640u);
  EXPECT_EQ(link_target(dir.path + "/link.png"), "real/target.png");
  EXPECT_EQ(link_target(dir.path + "/dangling.png"), "real/new.png");
  // The exact lists show that no temporary file stays behind, neither beside OUT nor in the folder
  // that the links lead to.
  EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"PHOTO.JPG", "dangling.png", "link.png", "new.png",
                                                          "old.png", "real"}));
  EXPECT_EQ(names_in(dir.path + "/real"), (std::vector<std::string>{"new.png", "target.png"}));

  // Standard output, a pipe here: written as it is, and /dev/stdout stays.
  const RunResult piped = tovview({"--to-png", "/dev/stdout", dir.path + "/PHOTO.JPG"});
  ASSERT_EQ(piped.exit_status, 0) << piped.stderr_text;
  // The signature must be the very first thing on standard output, so no description or other line
  // may be printed ahead of the PNG.
  EXPECT_TRUE(is_png(piped.stdout_text));
  struct stat dev_stdout {};
  EXPECT_EQ(::lstat("/dev/stdout", &dev_stdout), 0);
}

}  // namespace
