// The whole program run headless as a child: start-up and its failures, the
// first page, moving through directories, the end with ESC. Whole screens are
// compared with golden snapshots beside this file; a mismatch leaves an
// -actual file next to the golden.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/headless_run.h"

namespace {

const std::string kGoldenDir = std::string(TOV_TEST_DIR) + "/golden";

// A host tree for one run: the program copied into prog/ beside its own
// TOV.CFG (the settings file lies beside the executable), drive A: on disk/.
struct Installation {
  tov_test::TempDir top;
  std::string program, disk;

  explicit Installation(const std::string* settings) {
    program = tov_test::install_tov(top.path + "/prog", settings);
    disk = top.path + "/disk";
    tov_test::make_dirs(disk);
  }

  tov_test::RunResult run(const std::string& cwd, const std::vector<std::string>& keys,
                          std::vector<std::pair<char, std::string>> labels = {}) const {
    tov_test::HeadlessRun run;
    run.binary = program;
    run.drives = {{'A', disk}};
    run.labels = std::move(labels);
    run.cwd = cwd;
    run.keys = keys;
    return tov_test::run_headless(run);
  }
};

std::string example_settings() {
  return tov_test::read_file(std::string(TOV_TEST_DIR) + "/example-TOV.CFG");
}

// Compares snapshot n of a run with golden/NAME.txt.
void expect_golden(const tov_test::RunResult& result, int n, const std::string& name) {
  tov_test::expect_golden_snapshot(result, n, kGoldenDir + "/" + name + ".txt");
}

// The picture directory of most runs:
//   ., .., 1997, TRIP, MOON.JPG, SUN.JPG, SEA.Q4, CAT.MAG (README.TXT is not listed)
std::string make_picture_tree(const Installation& install) {
  const std::string pic = install.disk + "/PIC";
  tov_test::make_dirs(pic + "/1997");
  tov_test::make_dirs(pic + "/TRIP");
  for (const char* name : {"SUN.JPG", "MOON.JPG", "SEA.Q4", "CAT.MAG", "README.TXT"}) {
    tov_test::write_file(pic + "/" + name, "x");
  }
  tov_test::write_file(pic + "/TRIP/BEACH.JPG", "x");
  return pic;
}

std::string utf8_of_message(int code) {
  switch (code) {
    case 1:
      return "ファイルが TOV.CFG 見つかりません";
    case 2:
      return "TOV.CFG の書き方が不適切です     ";
    case 3:
      return "ファイル＆ディレクトリがありません";
    default:
      return "カレントディレクトリを取得出来ません";
  }
}

// The program's own drive names the program and the viewer beside it; its
// folder is still a folder of the user's drives, with a way up.
TEST(ShellHeadless, StartedInTheProgramsFolderTheListHasAWayUp) {
  const std::string settings = example_settings();
  Installation install(&settings);
  tov_test::HeadlessRun run;
  run.binary = install.program;
  run.drives = {{'A', install.top.path}};
  run.cwd = install.top.path + "/prog";
  run.keys = {"DOWN", "RETURN", "ESC"};
  const auto result = tov_test::run_headless(run);
  EXPECT_EQ(result.exit_status, 1) << result.stderr_text;
  const tov_test::Snapshot first = tov_test::snapshot(result, 1);
  ASSERT_TRUE(first.loaded) << first.error;
  EXPECT_EQ(first.cell_text(1, 2, 17), ".           <DIR>") << first.screen_text();
  EXPECT_EQ(first.cell_text(2, 2, 17), "..          <DIR>") << first.screen_text();
  EXPECT_EQ(first.cell_text(22, 24, 15), "[Path]:A:\\PROG ") << first.screen_text();
  const tov_test::Snapshot parent = tov_test::snapshot(result, 3);
  ASSERT_TRUE(parent.loaded) << parent.error;
  EXPECT_EQ(parent.cell_text(22, 24, 11), "[Path]:A:\\ ") << parent.screen_text();
  EXPECT_NE(parent.find_row("PROG"), 0) << parent.screen_text();
}

TEST(ShellHeadless, FirstPageOfAPictureDirectory) {
  const std::string settings = example_settings();
  Installation install(&settings);
  const std::string pic = make_picture_tree(install);
  const auto result = install.run(pic, {"DOWN", "DOWN", "DOWN", "DOWN", "SPACE", "DOWN", "SPACE", "ESC"});
  ASSERT_EQ(result.exit_status, 1) << result.stderr_text;
  expect_golden(result, 1, "first_page");
  expect_golden(result, 8, "two_marks");

  const tov_test::Snapshot first = tov_test::snapshot(result, 1);
  ASSERT_TRUE(first.loaded) << first.error;
  EXPECT_TRUE(first.graphics_mode);
  EXPECT_FALSE(first.cursor_shown);
  EXPECT_FALSE(first.fkeys_shown);
  EXPECT_EQ(first.window_top, 1);
  EXPECT_EQ(first.window_bottom, 18);
  EXPECT_EQ(first.cell_text(3, 2, 12), "1997        ");
  EXPECT_EQ(first.cell_text(3, 14, 5), "<DIR>");
  EXPECT_EQ(first.colour_at(3, 2), '3');
  EXPECT_EQ(first.colour_at(3, 14), '3');
  EXPECT_EQ(first.cell_text(5, 2, 8), "MOON.JPG");
  EXPECT_EQ(first.colour_at(5, 2), '6');
  EXPECT_EQ(first.cell_text(20, 15, 14), "ＴＯＶ Ver0.93");
  EXPECT_EQ(first.cell_text(21, 5, 42), "DIR=No.4   JPG=No.2   Q4=No.1   MAG=No.1  ");
  EXPECT_EQ(first.cell_text(21, 48, 11), "Mark:No.0  ");
  EXPECT_EQ(first.cell_text(21, 66, 10), "Page:1/1  ");
  EXPECT_EQ(first.cell_text(22, 5, 14), "<VOL>:No LABEL");
  EXPECT_EQ(first.cell_text(22, 24, 55), "[Path]:A:\\PIC" + std::string(42, ' '));
  EXPECT_EQ(first.cell_text(24, 45, 4), "jPop");

  const tov_test::Snapshot marked = tov_test::snapshot(result, 8);
  ASSERT_TRUE(marked.loaded) << marked.error;
  EXPECT_EQ(marked.cell_text(5, 1, 1), ">");
  EXPECT_EQ(marked.colour_at(5, 1), '7');
  EXPECT_EQ(marked.cell_text(6, 1, 1), " ");
  EXPECT_EQ(marked.cell_text(7, 1, 1), ">");
  EXPECT_EQ(marked.cell_text(21, 48, 11), "Mark:No.2  ");

  const tov_test::Snapshot end = tov_test::last_snapshot(result);
  EXPECT_FALSE(end.graphics_mode);
  EXPECT_TRUE(end.cursor_shown);
  EXPECT_TRUE(end.fkeys_shown);
}

TEST(ShellHeadless, KeyBarAndBarPixels) {
  const std::string settings = example_settings();
  Installation install(&settings);
  const std::string pic = make_picture_tree(install);
  const auto result = install.run(pic, {"DOWN", "RIGHT", "ESC"});
  ASSERT_EQ(result.exit_status, 1) << result.stderr_text;
  const tov_test::Image gfx = tov_test::read_png(tov_test::snapshot_gfx_png_path(result.snapshot_dir, 2));
  ASSERT_TRUE(gfx.loaded) << gfx.error;
  const auto colour = [&](int c) { return tov_test::graphics_colour_rgb(c); };
  // Box 5 (f-6) begins at x = 344, after the wide gap.
  EXPECT_EQ(gfx.at(344, 365), colour(11));
  EXPECT_EQ(gfx.at(343, 376), colour(0));
  EXPECT_EQ(gfx.at(300, 376), colour(0));
  EXPECT_EQ(gfx.at(296, 387), colour(9));
  EXPECT_EQ(gfx.at(344, 387), colour(9));
  EXPECT_EQ(gfx.at(392, 365), colour(9));
  EXPECT_EQ(gfx.at(360, 376), colour(1));
  // Frame corners of the outer panel and the band.
  EXPECT_EQ(gfx.at(24, 299), colour(11));
  EXPECT_EQ(gfx.at(24, 360), colour(9));
  EXPECT_EQ(gfx.at(616, 299), colour(9));
  EXPECT_EQ(gfx.at(29, 321), colour(0));
  EXPECT_EQ(gfx.at(29, 355), colour(11));
  EXPECT_EQ(gfx.at(300, 340), colour(9));
  // After DOWN the bar stands on cell 1: (7, 17)-(143, 33); cell 0 was erased
  // first, so the row they share, 17, ends in the bar colour.
  EXPECT_EQ(gfx.at(7, 17), colour(1));
  EXPECT_EQ(gfx.at(143, 33), colour(1));
  EXPECT_EQ(gfx.at(70, 9), colour(0));
  EXPECT_EQ(gfx.at(6, 20), colour(0));
  EXPECT_EQ(gfx.at(144, 20), colour(0));
  EXPECT_EQ(gfx.at(70, 34), colour(0));
  // RIGHT on a page of 8 entries has no entry at cell 19: the bar stays on cell 1.
  const tov_test::Image after_right =
      tov_test::read_png(tov_test::snapshot_gfx_png_path(result.snapshot_dir, 3));
  ASSERT_TRUE(after_right.loaded) << after_right.error;
  EXPECT_EQ(after_right.at(70, 25), colour(1));
  EXPECT_EQ(after_right.at(230, 25), colour(0));
}

TEST(ShellHeadless, EnteringAndLeavingDirectories) {
  const std::string settings = example_settings();
  Installation install(&settings);
  const std::string pic = make_picture_tree(install);
  const auto result = install.run(pic, {"DOWN", "DOWN", "DOWN", "RETURN", "RETURN", "ESC"});
  ASSERT_EQ(result.exit_status, 1) << result.stderr_text;
  expect_golden(result, 5, "inside_trip");
  const tov_test::Snapshot inside = tov_test::snapshot(result, 5);
  EXPECT_EQ(inside.cell_text(22, 24, 20), "[Path]:A:\\PIC\\TRIP  ");
  EXPECT_EQ(inside.cell_text(21, 5, 11), "DIR=No.2   ");
  const tov_test::Image gfx = tov_test::read_png(tov_test::snapshot_gfx_png_path(result.snapshot_dir, 5));
  ASSERT_TRUE(gfx.loaded) << gfx.error;
  EXPECT_EQ(gfx.at(70, 25), tov_test::graphics_colour_rgb(1));  // the bar on "..", cell 1
  EXPECT_EQ(gfx.at(70, 57), tov_test::graphics_colour_rgb(0));  // cell 3, where TRIP stood, erased

  const tov_test::Snapshot back = tov_test::snapshot(result, 6);
  EXPECT_EQ(back.cell_text(22, 24, 20), "[Path]:A:\\PIC       ");
  const tov_test::Image back_gfx =
      tov_test::read_png(tov_test::snapshot_gfx_png_path(result.snapshot_dir, 6));
  EXPECT_EQ(back_gfx.at(70, 57), tov_test::graphics_colour_rgb(1));  // bar back on TRIP, cell 3
  EXPECT_EQ(back_gfx.at(70, 25), tov_test::graphics_colour_rgb(0));
}

TEST(ShellHeadless, LeavingForTheEightiethEntryOfTheParentShowsItsSecondPage) {
  const std::string settings = example_settings();
  Installation install(&settings);
  for (int i = 0; i < 80; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "D%02d", i);
    tov_test::make_dirs(install.disk + "/" + name);
  }
  const auto result = install.run(install.disk + "/D79", {"DOWN", "RETURN", "ESC"});
  ASSERT_EQ(result.exit_status, 1) << result.stderr_text;
  expect_golden(result, 3, "parent_page_two");
  const tov_test::Snapshot back = tov_test::snapshot(result, 3);
  EXPECT_EQ(back.cell_text(21, 66, 10), "Page:2/2  ");
  EXPECT_EQ(back.cell_text(8, 2, 3), "D79");
  const tov_test::Image gfx = tov_test::read_png(tov_test::snapshot_gfx_png_path(result.snapshot_dir, 3));
  EXPECT_EQ(gfx.at(70, 16 * 7 + 9), tov_test::graphics_colour_rgb(1));  // cell 7
}

TEST(ShellHeadless, PageTurnsWithRollUpAndRollDown) {
  const std::string settings = example_settings();
  Installation install(&settings);
  for (int i = 0; i < 100; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "P%03d.JPG", i);
    tov_test::write_file(install.disk + "/" + name, "x");
  }
  const auto result =
      install.run(install.disk, {"DOWN", "ROLLUP", "ROLLUP", "UP", "ROLLDOWN", "ROLLDOWN", "ESC"});
  ASSERT_EQ(result.exit_status, 1) << result.stderr_text;
  struct Expected {
    int snapshot;
    const char* page;
    const char* top_left;
  };
  for (const Expected e : {Expected{2, "Page:1/2  ", "P000.JPG"}, Expected{3, "Page:2/2  ", "P072.JPG"},
                           Expected{4, "Page:2/2  ", "P072.JPG"}, Expected{6, "Page:1/2  ", "P000.JPG"},
                           Expected{7, "Page:1/2  ", "P000.JPG"}}) {
    const tov_test::Snapshot s = tov_test::snapshot(result, e.snapshot);
    EXPECT_EQ(s.cell_text(21, 66, 10), e.page) << e.snapshot;
    EXPECT_EQ(s.cell_text(1, 2, 8), e.top_left) << e.snapshot;
  }
  // UP on the first cell of page 2 (28 entries) goes to its last entry, cell 27.
  const tov_test::Image gfx = tov_test::read_png(tov_test::snapshot_gfx_png_path(result.snapshot_dir, 5));
  EXPECT_EQ(gfx.at(160 + 70, 16 * 9 + 9), tov_test::graphics_colour_rgb(1));
  EXPECT_EQ(gfx.at(70, 9), tov_test::graphics_colour_rgb(0));
}

TEST(ShellHeadless, AHeldKeyActsOnceAndKeysWithoutACommandDoNothing) {
  const std::string settings = example_settings();
  Installation install(&settings);
  const std::string pic = make_picture_tree(install);
  const auto result = install.run(pic, {"HOLD DOWN 6", "F9", "F10", "HELP", "TAB", "BS", "ESC"});
  ASSERT_EQ(result.exit_status, 1) << result.stderr_text;
  const tov_test::Image held = tov_test::read_png(tov_test::snapshot_gfx_png_path(result.snapshot_dir, 2));
  ASSERT_TRUE(held.loaded) << held.error;
  EXPECT_EQ(held.at(70, 25), tov_test::graphics_colour_rgb(1));  // cell 1
  EXPECT_EQ(held.at(70, 41), tov_test::graphics_colour_rgb(0));  // not cell 2
  const std::string after_hold = tov_test::read_file(tov_test::snapshot_txt_path(result.snapshot_dir, 2));
  for (int n = 3; n <= 7; ++n) {
    EXPECT_EQ(tov_test::read_file(tov_test::snapshot_txt_path(result.snapshot_dir, n)), after_hold) << n;
    EXPECT_EQ(tov_test::read_file(tov_test::snapshot_gfx_png_path(result.snapshot_dir, n)),
              tov_test::read_file(tov_test::snapshot_gfx_png_path(result.snapshot_dir, 2)))
        << n;
  }
}

TEST(ShellHeadless, LoaderChoiceListsProgramsIgnoresMarksAndEscapeGoesBackToBrowsing) {
  const std::string settings = example_settings();
  Installation install(&settings);
  const std::string pic = make_picture_tree(install);
  tov_test::write_file(pic + "/VIEW.EXE", "x");
  tov_test::write_file(pic + "/TOOL.COM", "x");
  // A stroke is pressed when the program next asks for keys; after ESC that is
  // the release wait before the list pass, so F9 (no command) comes between.
  const auto result = install.run(pic, {"J", "RETURN", "HOMECLR", "SPACE", "ESC", "F9", "ESC"});
  ASSERT_EQ(result.exit_status, 1) << result.stderr_text;
  const tov_test::Snapshot choosing = tov_test::snapshot(result, 3);
  ASSERT_TRUE(choosing.loaded) << choosing.error;
  EXPECT_EQ(choosing.cell_text(5, 2, 8), "TOOL.COM");
  EXPECT_EQ(choosing.cell_text(6, 2, 8), "VIEW.EXE");
  EXPECT_FALSE(choosing.contains("SUN.JPG"));
  for (int n : {4, 5}) {
    EXPECT_EQ(tov_test::read_file(tov_test::snapshot_txt_path(result.snapshot_dir, n)),
              tov_test::read_file(tov_test::snapshot_txt_path(result.snapshot_dir, 3)))
        << n;
    EXPECT_EQ(tov_test::read_file(tov_test::snapshot_gfx_png_path(result.snapshot_dir, n)),
              tov_test::read_file(tov_test::snapshot_gfx_png_path(result.snapshot_dir, 3)))
        << n;
  }
  const tov_test::Snapshot browsing = tov_test::snapshot(result, 7);
  EXPECT_EQ(browsing.cell_text(6, 2, 7), "SUN.JPG");
  EXPECT_FALSE(browsing.contains("VIEW.EXE"));
  EXPECT_EQ(browsing.cell_text(21, 5, 22), "DIR=No.4   JPG=No.2   ");
  const tov_test::Image gfx = tov_test::read_png(tov_test::snapshot_gfx_png_path(result.snapshot_dir, 7));
  ASSERT_TRUE(gfx.loaded) << gfx.error;
  EXPECT_EQ(gfx.at(80, 365), tov_test::graphics_colour_rgb(11));  // the Jcfg box raised again
  EXPECT_EQ(gfx.at(70, 9), tov_test::graphics_colour_rgb(1));     // the bar on cell 0
}

TEST(ShellHeadless, TheVolumeLabelStandsOnTheStatusLine) {
  const std::string settings = example_settings();
  Installation install(&settings);
  const std::string pic = make_picture_tree(install);
  const auto result = install.run(pic, {"ESC"}, {{'A', "HOLIDAY"}});
  ASSERT_EQ(result.exit_status, 1) << result.stderr_text;
  EXPECT_EQ(tov_test::snapshot(result, 1).cell_text(22, 5, 14), "<VOL>:HOLIDAY ");
}

// Start-up failures before the screen is switched: the message on the plain
// text screen, one key, status 1.
struct StartFailure {
  const char* what;
  int code;
};

TEST(ShellHeadless, StartUpFailuresLeaveTheTextScreenAlone) {
  std::string malformed = example_settings();
  const std::size_t pattern_line = malformed.find("@PTJ   2");
  ASSERT_NE(pattern_line, std::string::npos);
  malformed.replace(pattern_line, 8, "@PTJ");
  for (const StartFailure c : {StartFailure{"no settings file", 1}, StartFailure{"malformed settings", 2}}) {
    SCOPED_TRACE(c.what);
    Installation install(c.code == 1 ? nullptr : &malformed);
    const std::string pic = make_picture_tree(install);
    const auto result = install.run(pic, {"RETURN"});
    EXPECT_EQ(result.exit_status, 1) << result.stderr_text;
    ASSERT_EQ(result.snapshot_count, 2);
    const tov_test::Snapshot waiting = tov_test::snapshot(result, 1);
    ASSERT_TRUE(waiting.loaded) << waiting.error;
    EXPECT_FALSE(waiting.graphics_mode);
    EXPECT_TRUE(waiting.fkeys_shown);
    EXPECT_TRUE(waiting.cursor_shown);
    // Both messages fill 33 cells.
    EXPECT_EQ(waiting.row_text(2), utf8_of_message(c.code) + std::string(80 - 33, ' '));
    EXPECT_EQ(waiting.find_row("ＴＯＶ"), 0);
  }
}

TEST(ShellHeadless, ACurrentDirectoryThatDoesNotFitEndsStartUpWithAMessage) {
  const std::string settings = example_settings();
  struct Case {
    int extra_length;  // characters of the last component
    bool starts;
  };
  // A:\ and twelve components of eight make 110 characters; the last one decides.
  for (const Case c : {Case{6, true}, Case{7, false}, Case{8, false}, Case{9, false}}) {
    SCOPED_TRACE(c.extra_length);
    Installation install(&settings);
    std::string cwd = install.disk;
    for (int i = 0; i < 12; ++i) cwd += "/AAAAAAAA";
    cwd += "/" + std::string(static_cast<std::size_t>(c.extra_length), 'B');
    tov_test::make_dirs(cwd);
    const auto result = install.run(cwd, {"RETURN", "ESC"});
    EXPECT_EQ(result.exit_status, 1) << result.stderr_text;
    const tov_test::Snapshot first = tov_test::snapshot(result, 1);
    ASSERT_TRUE(first.loaded) << first.error;
    if (c.starts) {
      EXPECT_TRUE(first.graphics_mode);
      EXPECT_EQ(first.find_row(utf8_of_message(5)), 0);
    } else {
      EXPECT_FALSE(first.graphics_mode);
      EXPECT_EQ(first.find_row(utf8_of_message(5)), 2) << first.screen_text();
      EXPECT_EQ(result.snapshot_count, 2);
    }
  }
}

TEST(ShellHeadless, AnEmptyRootShowsTheStatusLinesThenMessageThree) {
  const std::string settings = example_settings();
  Installation install(&settings);
  tov_test::write_file(install.disk + "/NOTES.TXT", "x");
  const auto result = install.run(install.disk, {"RETURN"});
  EXPECT_EQ(result.exit_status, 1) << result.stderr_text;
  ASSERT_EQ(result.snapshot_count, 2);
  expect_golden(result, 1, "empty_root");
  const tov_test::Snapshot waiting = tov_test::snapshot(result, 1);
  EXPECT_TRUE(waiting.graphics_mode);
  EXPECT_EQ(waiting.cell_text(21, 66, 10), "Page:1/0  ");
  EXPECT_EQ(waiting.cell_text(21, 5, 42), "DIR=No.0   JPG=No.0   Q4=No.0   MAG=No.0  ");
  EXPECT_NE(waiting.find_row(utf8_of_message(3)), 0);
  const tov_test::Snapshot end = tov_test::last_snapshot(result);
  EXPECT_FALSE(end.graphics_mode);
  EXPECT_TRUE(end.fkeys_shown);
  EXPECT_TRUE(end.cursor_shown);
}

}  // namespace
