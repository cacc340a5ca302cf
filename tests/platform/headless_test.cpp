// The headless front end end-to-end: a probe program run as a child, its key
// script, what it senses and reads, and the snapshots it leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/headless_run.h"

namespace {

using tov_test::HeadlessRun;
using tov_test::RunResult;
using tov_test::Snapshot;

RunResult run_probe(const std::vector<std::string>& keys, const std::vector<std::string>& steps) {
  HeadlessRun run;
  run.binary = tov_test::test_binary("headless_probe");
  run.keys = keys;
  run.args = steps;
  return tov_test::run_headless(run);
}

constexpr char kExhausted[] = "tov: key script exhausted\n";

TEST(Headless, AQueryPressesTheNextStrokeWhichShowsFromTheNextQuery) {
  const RunResult r = run_probe({"A", "HOLD B 3"}, {"sense:10"});
  EXPECT_EQ(r.stdout_text, "q -\nq 1d\nq -\nq 2d\nq 2d\nq 2d\n");
  EXPECT_EQ(r.exit_status, 75);
  EXPECT_EQ(r.stderr_text, kExhausted);
  EXPECT_EQ(r.snapshot_count, 3);  // before A, before B, at the end
}

TEST(Headless, ShiftedStrokeHoldsShiftAndTypesTheShiftedCharacter) {
  const RunResult r = run_probe({"SHIFT+A"}, {"sense:2", "read", "exit:0"});
  EXPECT_EQ(r.stdout_text, "q -\nq 1d 70\nr 41\n");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.snapshot_count, 2);
}

TEST(Headless, AReadPressesStrokesUntilOneTypesACharacter) {
  const RunResult r = run_probe({"ROLLUP", "HELP", "A", "B"}, {"read", "sense:2", "read", "sense:1"});
  // ROLLUP and HELP type nothing and are released at once; A stays held one
  // query; the next query presses B, whose character the second read takes.
  EXPECT_EQ(r.stdout_text, "r 61\nq 1d\nq -\nr 62\nq 2d\n");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.snapshot_count, 5);
  EXPECT_EQ(r.stderr_text, "");
}

TEST(Headless, ASecondReadReleasesTheKeyTheFirstOneTook) {
  const RunResult r = run_probe({"A", "B"}, {"read", "read", "sense:1"});
  EXPECT_EQ(r.stdout_text, "r 61\nr 62\nq 2d\n");
}

TEST(Headless, ReadWithEchoShowsTheCharacter) {
  const RunResult r = run_probe({"TYPE hi"}, {"echo", "echo", "exit:1"});
  EXPECT_EQ(r.stdout_text, "e 68\ne 69\n");
  const Snapshot last = tov_test::last_snapshot(r);
  ASSERT_TRUE(last.loaded) << last.error;
  EXPECT_EQ(last.cell_text(1, 1, 3), "hi ");
}

TEST(Headless, AnExhaustedScriptOnAReadEndsWithStatus75) {
  const RunResult r = run_probe({"A"}, {"read", "read"});
  EXPECT_EQ(r.stdout_text, "r 61\n");
  EXPECT_EQ(r.exit_status, 75);
  EXPECT_EQ(r.stderr_text, kExhausted);
  EXPECT_EQ(r.snapshot_count, 2);
}

TEST(Headless, TheProgramsOwnEndKeepsItsStatusAndWritesTheLastSnapshot) {
  const RunResult r = run_probe({}, {"write:bye", "exit:3"});
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_EQ(r.stderr_text, "");
  ASSERT_EQ(r.snapshot_count, 1);
  EXPECT_EQ(tov_test::last_snapshot(r).cell_text(1, 1, 3), "bye");
}

TEST(Headless, ABadKeyScriptLineStopsTheRunBeforeTheProgramStarts) {
  const RunResult r = run_probe({"A", "# fine", "FOO"}, {"write:started", "exit:0"});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_NE(r.stderr_text.find("line 3"), std::string::npos) << r.stderr_text;
  EXPECT_NE(r.stderr_text.find("FOO"), std::string::npos) << r.stderr_text;
  EXPECT_EQ(r.snapshot_count, 0);
}

TEST(Headless, SnapshotTextShowsTheScreenAndItsState) {
  const RunResult r = run_probe({"A"}, {"graphics", "rect:3,2,0,0,15,15", "locate:2,3", "colour:6",
                                        "write:HELLO", "write:\x88\x9f", "sense:3"});
  EXPECT_EQ(r.exit_status, 75);
  ASSERT_EQ(r.snapshot_count, 2);
  const Snapshot s = tov_test::snapshot(r, 1);
  ASSERT_TRUE(s.loaded) << s.error;
  EXPECT_EQ(s.header, "mode=graphics cursor=2,10 shown=0 window=1,25 fkeys=1");
  EXPECT_TRUE(s.graphics_mode);
  EXPECT_EQ(s.cursor_row, 2);
  EXPECT_EQ(s.cursor_column, 10);
  EXPECT_EQ(s.row_text(2), "  HELLO\xe4\xba\x9c" + std::string(71, ' '));  // U+4E9C
  EXPECT_EQ(s.colours[1], ".." + std::string(7, '6') + std::string(71, '.'));
  EXPECT_EQ(s.cell_text(2, 8, 2), "\xe4\xba\x9c");
  EXPECT_EQ(s.cell_text(2, 9, 2), "  ");  // half of it at each end of the range
  EXPECT_EQ(s.find_column(2, "\xe4\xba\x9c"), 8);
  EXPECT_EQ(s.row_text(1), std::string(80, ' '));
  EXPECT_EQ(s.row_text(25).substr(4, 6), "C1    ");
  EXPECT_EQ(s.colours[24].substr(4, 6), "777777");
}

TEST(Headless, PicturesShowTextOverGraphicsAndTheGraphicsAlone) {
  const RunResult r =
      run_probe({}, {"graphics", "rect:3,2,0,0,39,15", "locate:1,1", "write:\x88\x9f", "exit:1"});
  ASSERT_EQ(r.snapshot_count, 1);
  const tov_test::Image screen = tov_test::read_png(tov_test::snapshot_png_path(r.snapshot_dir, 1));
  const tov_test::Image graphics = tov_test::read_png(tov_test::snapshot_gfx_png_path(r.snapshot_dir, 1));
  ASSERT_TRUE(screen.loaded) << screen.error;
  ASSERT_TRUE(graphics.loaded) << graphics.error;
  ASSERT_EQ(screen.width, 640);
  ASSERT_EQ(screen.height, 400);
  const uint32_t green = tov_test::graphics_colour_rgb(2), white = tov_test::text_colour_rgb(7);
  int glyph_pixels = 0, green_pixels = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      EXPECT_EQ(graphics.at(x, y), green);
      glyph_pixels += screen.at(x, y) == white;
      green_pixels += screen.at(x, y) == green;
    }
  }
  EXPECT_GT(glyph_pixels, 20);   // the character is drawn over the box...
  EXPECT_GT(green_pixels, 100);  // ...which shows around its strokes
  EXPECT_EQ(screen.at(30, 8), green);
  EXPECT_EQ(screen.at(40, 8), 0u);
  EXPECT_EQ(graphics.at(40, 8), 0u);
}

TEST(Headless, HiddenGraphicsAreLeftOutOfTheScreenButNotOutOfTheGraphicsPicture) {
  const RunResult r = run_probe({}, {"rect:3,4,0,0,9,9", "exit:1"});
  ASSERT_EQ(r.snapshot_count, 1);
  const tov_test::Image screen = tov_test::read_png(tov_test::snapshot_png_path(r.snapshot_dir, 1));
  const tov_test::Image graphics = tov_test::read_png(tov_test::snapshot_gfx_png_path(r.snapshot_dir, 1));
  ASSERT_TRUE(screen.loaded && graphics.loaded);
  EXPECT_EQ(screen.at(5, 5), 0u);
  EXPECT_EQ(graphics.at(5, 5), tov_test::graphics_colour_rgb(4));
  const Snapshot s = tov_test::last_snapshot(r);
  EXPECT_EQ(s.header, "mode=text cursor=1,1 shown=1 window=1,25 fkeys=1");
}

TEST(Headless, FunctionKeyLineIsDrawnReverse) {
  const RunResult r = run_probe({}, {"exit:1"});
  const tov_test::Image screen = tov_test::read_png(tov_test::snapshot_png_path(r.snapshot_dir, 1));
  ASSERT_TRUE(screen.loaded) << screen.error;
  const int top = 24 * 16;
  const uint32_t white = tov_test::text_colour_rgb(7);
  int white_in_label = 0, black_in_label = 0;
  for (int y = top; y < top + 16; ++y) {
    for (int x = 4 * 8; x < 10 * 8; ++x) {
      white_in_label += screen.at(x, y) == white;
      black_in_label += screen.at(x, y) == 0u;
    }
    EXPECT_EQ(screen.at(2 * 8, y), 0u);  // left of the first label
  }
  EXPECT_GT(white_in_label, 600);
  EXPECT_GT(black_in_label, 20);  // the glyphs of "C1"
}

TEST(Headless, MissingSnapshotFoldersAreMade) {
  tov_test::TempDir root;
  HeadlessRun run;
  run.binary = tov_test::test_binary("headless_probe");
  run.snapshot_dir = root.path + "/a/b";
  run.args = {"exit:1"};
  const RunResult r = tov_test::run_headless(run);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_TRUE(tov_test::file_exists(root.path + "/a/b/0001.txt"));
  EXPECT_TRUE(tov_test::file_exists(root.path + "/a/b/0001.png"));
  EXPECT_TRUE(tov_test::file_exists(root.path + "/a/b/0001-gfx.png"));
}

// A snapshot that cannot be written (its name taken by a folder) costs that
// snapshot alone: the later ones keep their strokes' numbers, and the run,
// which has not shown all it was asked to, ends with status 2 after its last
// stroke, whether the script ran out or the program ended by itself.
TEST(Headless, ASnapshotThatCannotBeWrittenLeavesTheOthersNumberedAndEndsWithStatus2) {
  struct Case {
    const char* label;
    std::vector<std::string> steps;
  };
  const Case cases[] = {{"script runs out", {"sense:10"}}, {"program ends", {"sense:6", "exit:0"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    tov_test::TempDir root;
    tov_test::make_dirs(root.path + "/0002.txt");
    HeadlessRun run;
    run.binary = tov_test::test_binary("headless_probe");
    run.snapshot_dir = root.path;
    run.keys = {"A", "B", "C"};
    run.args = c.steps;
    const RunResult r = tov_test::run_headless(run);
    EXPECT_EQ(r.exit_status, 2) << r.stderr_text;
    EXPECT_NE(r.stderr_text.find("0002.txt"), std::string::npos) << r.stderr_text;
    EXPECT_NE(r.stdout_text.find("q 2b"), std::string::npos) << "the last stroke, C, was pressed";
    for (int n : {1, 3, 4}) {
      const tov_test::Snapshot shot = tov_test::read_snapshot(tov_test::snapshot_txt_path(root.path, n));
      EXPECT_TRUE(shot.loaded) << n << ": " << shot.error;
      EXPECT_TRUE(tov_test::file_exists(tov_test::snapshot_png_path(root.path, n))) << n;
    }
    EXPECT_FALSE(tov_test::file_exists(tov_test::snapshot_txt_path(root.path, 5)));
  }
}

}  // namespace

namespace {

// The host options of the tov executable itself.
class HostOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tov_test::file_exists(tov_test::tov_binary()))
        << tov_test::tov_binary() << " is not built (build the tov target)";
  }
  RunResult tov(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {tov_test::tov_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    // Each case ends at once; the guard only keeps a wrong start from holding the suite.
    return tov_test::run_program(argv, "", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, 30);
  }
};

TEST_F(HostOptions, VersionAndHelpEndAtOnce) {
  const RunResult version = tov({"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.stdout_text.rfind("tov ", 0), 0u) << version.stdout_text;
  const RunResult help = tov({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  for (const char* option : {"--frontend", "--drive", "--label", "--keys", "--snapshots"}) {
    EXPECT_NE(help.stdout_text.find(option), std::string::npos) << option;
  }
}

TEST_F(HostOptions, BadHostOptionsEndWithStatus2AndAMessage) {
  tov_test::TempDir dir;
  const std::string keys = tov_test::write_key_script(dir.path + "/keys.txt", {"ESC", "NOSUCHKEY"});
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--bogus"}, "--bogus"},
      {{"--frontend=nope"}, "nope"},
      {{"--frontend"}, "--frontend"},
      {{"--drive", "AB"}, "--drive"},
      {{"--drive=A=" + dir.path + "/missing"}, "missing"},
      {{"--frontend=headless", "--keys", keys}, "line 2"},
      {{"--frontend=headless", "--keys", dir.path + "/none.txt"}, "none.txt"},
      {{"--keys", keys}, "--frontend=headless"},
  };
  for (const auto& c : cases) {
    const RunResult r = tov(c.args);
    EXPECT_EQ(r.exit_status, 2) << c.args[0];
    EXPECT_NE(r.stderr_text.find(c.message), std::string::npos) << c.args[0] << ": " << r.stderr_text;
  }
}

TEST_F(HostOptions, WithoutADisplayOrATerminalTheDefaultFrontEndIsRefused) {
  const RunResult r = tov({});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_NE(r.stderr_text.find("--frontend=headless"), std::string::npos) << r.stderr_text;
}

}  // namespace
