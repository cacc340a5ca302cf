// A directory past what 16-bit numbers count, through the whole program: the
// status line counts every entry, and leaving a subdirectory that stands far
// down the parent's list finds it again on its own page.
#include <gtest/gtest.h>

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

}  // namespace
