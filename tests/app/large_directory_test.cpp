// A directory past what 16-bit numbers count, through the whole program: the
// status line counts every entry, and leaving a subdirectory that stands far
// down the parent's list finds it again on its own page.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/headless_run.h"

namespace {

std::string example_settings() {
  return tov_test::read_file(std::string(TOV_TEST_DIR) + "/example-TOV.CFG");
}

TEST(LargeDirectory, LeavingTheLastOfFortyThousandSubdirectoriesFindsItOnTheLastPage) {
  tov_test::TempDir top;
  const std::string settings = example_settings();
  const std::string program = tov_test::install_tov(top.path + "/prog", &settings);
  const std::string big = top.path + "/disk/BIG";
  constexpr int kDirectories = 40000;
  char name[32];
  for (int i = 0; i < kDirectories; ++i) {
    std::snprintf(name, sizeof name, "/D%05d", i);
    tov_test::make_dirs(big + name);
  }
  tov_test::write_file(big + "/D39999/SUN.JPG", "x");

  tov_test::HeadlessRun run;
  run.binary = program;
  run.drives = {{'A', top.path + "/disk"}};
  run.cwd = big + "/D39999";
  // Start on "." in D39999; down to "..", RETURN into BIG.
  run.keys = {"DOWN", "RETURN"};
  const tov_test::RunResult result = tov_test::run_headless(run);
  ASSERT_EQ(result.exit_status, 75) << result.stderr_text;

  const tov_test::Snapshot last = tov_test::last_snapshot(result);
  ASSERT_TRUE(last.loaded) << last.error;
  // BIG lists ".", "..", then D00000..D39999: the directory left is entry 40001,
  // on page 40001 div 72 + 1 = 556, cell 40001 mod 72 = 41 (column 3, row 6).
  const int entries = kDirectories + 2;
  EXPECT_EQ(last.cell_text(21, 66, 12), "Page:556/556");
  EXPECT_EQ(last.cell_text(21, 5, 12), "DIR=No." + std::to_string(entries));
  EXPECT_EQ(last.cell_text(6, 42, 6), "D39999");
  // The bar stands behind that cell: column 2 (from 0), row 5.
  const tov_test::Image gfx =
      tov_test::read_png(tov_test::snapshot_gfx_png_path(result.snapshot_dir, result.snapshot_count));
  EXPECT_EQ(gfx.at(160 * 2 + 7 + 10, 16 * 5 + 1 + 8), tov_test::graphics_colour_rgb(1));
  EXPECT_EQ(gfx.at(7 + 10, 1 + 8), tov_test::graphics_colour_rgb(0)) << "the bar left cell 0";
}

// Empty picture files made by name alone (one mknod each), so that a folder
// of a million takes seconds.
void make_empty_pictures(const std::string& folder, int count) {
  tov_test::make_dirs(folder);
  const int dir_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir_fd, 0) << folder;
  char name[32];
  for (int i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, "P%07d.JPG", i);
    ASSERT_EQ(mknodat(dir_fd, name, S_IFREG | 0644, 0), 0) << name;
  }
  close(dir_fd);
}

// The status line of a folder of 100,000 and of 1,000,000 pictures: the
// counts run past their three places and every later field moves along, its
// label whole.
TEST(LargeDirectory, StatusLineOfAHundredThousandAndAMillionPictures) {
  struct Case {
    int pictures;
    const char* row;
  };
  for (const Case c :
       {Case{100000, "    DIR=No.2   JPG=No.100000 Q4=No.0   MAG=No.0   Mark:No.0      Page:1/1389    "},
        Case{1000000, "    DIR=No.2   JPG=No.1000000 Q4=No.0   MAG=No.0   Mark:No.0    Page:1/13889    "}}) {
    SCOPED_TRACE(c.pictures);
    tov_test::TempDir top;
    const std::string settings = example_settings();
    const std::string program = tov_test::install_tov(top.path + "/prog", &settings);
    const std::string folder = top.path + "/disk/PIC";
    make_empty_pictures(folder, c.pictures);

    tov_test::HeadlessRun run;
    run.binary = program;
    run.drives = {{'A', top.path + "/disk"}};
    run.cwd = folder;
    const tov_test::RunResult result = tov_test::run_headless(run);
    ASSERT_EQ(result.exit_status, 75) << result.stderr_text;
    const tov_test::Snapshot first = tov_test::last_snapshot(result);
    ASSERT_TRUE(first.loaded) << first.error;
    EXPECT_EQ(first.cell_text(21, 1, 80), c.row);
    EXPECT_EQ(first.cell_text(3, 2, 12), "P0000000.JPG");
  }
}

}  // namespace
