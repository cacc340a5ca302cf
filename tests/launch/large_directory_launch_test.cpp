// A single launch in a directory past what 16-bit numbers count, when the
// loader takes the launched file away: the bar goes to the entry at the file's
// old place, far down the list, not back to the first page.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/headless_run.h"

namespace {

std::string settings_text() {
  std::string text;
  for (const char* key : {"J", "Q", "M"}) {
    const std::string k = key;
    text += "@PT" + k + "   1\r\n@" + k + "   A:\\LOAD\\" + k + "LOAD.EXE   OFF\r\n";
    text += "@O" + k + "1  \r\n@O" + k + "2  \r\n";
  }
  return text;
}

TEST(LargeDirectoryLaunch, AFileTheLoaderRemovedLeavesTheBarAtItsOldPlaceOnItsOwnPage) {
  tov_test::TempDir top;
  const std::string settings = settings_text();
  const std::string program = tov_test::install_tov(top.path + "/prog", &settings);
  tov_test::write_executable(top.path + "/disk/LOAD/jload", "#!/bin/sh\nrm -f \"$1\"\n");
  const std::string big = top.path + "/disk/BIG";
  constexpr int kDirectories = 33000;
  char name[32];
  for (int i = 0; i < kDirectories; ++i) {
    std::snprintf(name, sizeof name, "/D%05d", i);
    tov_test::make_dirs(big + name);
  }
  tov_test::write_file(big + "/Z.JPG", "picture");

  tov_test::HeadlessRun run;
  run.binary = program;
  run.drives = {{'A', top.path + "/disk"}};
  run.cwd = big + "/D32999";
  // "." to "..", RETURN into BIG (the bar on D32999), down to Z.JPG, launch it.
  run.keys = {"DOWN", "RETURN", "DOWN", "RETURN"};
  const tov_test::RunResult result = tov_test::run_headless(run);
  ASSERT_EQ(result.exit_status, 75) << result.stderr_text;
  ASSERT_FALSE(tov_test::file_exists(big + "/Z.JPG"));

  // BIG lists ".", "..", D00000..D32999, Z.JPG: Z.JPG was entry 33002, cell 26
  // of page 459. Without it the list ends with D32999, entry 33001, cell 25.
  const tov_test::Snapshot last = tov_test::last_snapshot(result);
  ASSERT_TRUE(last.loaded) << last.error;
  EXPECT_EQ(last.cell_text(21, 66, 12), "Page:459/459") << last.screen_text();
  EXPECT_EQ(last.cell_text(8, 22, 6), "D32999") << last.screen_text();
  const tov_test::Image gfx =
      tov_test::read_png(tov_test::snapshot_gfx_png_path(result.snapshot_dir, result.snapshot_count));
  ASSERT_TRUE(gfx.loaded) << gfx.error;
  EXPECT_EQ(gfx.at(160 * 1 + 7 + 10, 16 * 7 + 1 + 8), tov_test::graphics_colour_rgb(1));
  EXPECT_EQ(gfx.at(7 + 10, 1 + 8), tov_test::graphics_colour_rgb(0)) << "the bar is not on cell 0";
}

}  // namespace
