// A single launch after which the launched file stands elsewhere in the list,
// because the loader wrote a file that sorts before it: the bar follows the
// file, so that the entry under the bar is the one RETURN acts on.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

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

// Pixel inside the bar of page cell k.
bool bar_on_cell(const tov_test::Image& gfx, int cell) {
  return gfx.at(160 * (cell / 18) + 7 + 68, 16 * (cell % 18) + 1 + 8) == tov_test::graphics_colour_rgb(1);
}

struct MovedCase {
  const char* name;
  int jpg_files;                    // F00.JPG ... before Z.MAG
  std::vector<std::string> to_mag;  // keys from cell 0 to Z.MAG
  int cell_before, cell_after;
  const char* page_after;
  int row_after, column_after;  // where Z.MAG's name stands afterwards
};

void PrintTo(const MovedCase& c, std::ostream* os) {
  *os << c.name;
}

class LaunchedFileMoved : public ::testing::TestWithParam<MovedCase> {};

TEST_P(LaunchedFileMoved, TheBarFollowsTheLaunchedFile) {
  const MovedCase& c = GetParam();
  tov_test::TempDir root;
  const std::string settings = settings_text();
  tov_test::install_tov(root.path + "/BIN", &settings);
  const std::string pic = root.path + "/PIC";
  // The MAG loader writes a JPG beside the picture it was given; JPG files list before MAG files.
  tov_test::write_executable(root.path + "/LOAD/mload", "#!/bin/sh\necho x > \"$(dirname \"$1\")/G.JPG\"\n");
  char name[32];
  for (int i = 0; i < c.jpg_files; ++i) {
    std::snprintf(name, sizeof name, "/F%02d.JPG", i);
    tov_test::write_file(pic + name, "picture");
  }
  tov_test::write_file(pic + "/Z.MAG", "picture");

  tov_test::HeadlessRun run;
  run.binary = root.path + "/BIN/tov";
  run.drives = {{'A', root.path}};
  run.cwd = pic;
  run.keys = c.to_mag;
  run.keys.push_back("RETURN");
  const tov_test::RunResult result = tov_test::run_headless(run);
  ASSERT_FALSE(result.signalled) << result.stderr_text;
  ASSERT_EQ(result.exit_status, 75) << result.stderr_text;
  ASSERT_TRUE(tov_test::file_exists(pic + "/G.JPG"));

  const int before = static_cast<int>(c.to_mag.size()) + 1;
  const tov_test::Image gfx_before =
      tov_test::read_png(tov_test::snapshot_gfx_png_path(result.snapshot_dir, before));
  ASSERT_TRUE(gfx_before.loaded) << gfx_before.error;
  ASSERT_TRUE(bar_on_cell(gfx_before, c.cell_before));

  const tov_test::Snapshot last = tov_test::last_snapshot(result);
  ASSERT_TRUE(last.loaded) << last.error;
  EXPECT_EQ(last.cell_text(c.row_after, c.column_after, 5), "Z.MAG") << last.screen_text();
  EXPECT_EQ(last.cell_text(21, 66, 8), c.page_after) << last.screen_text();
  const tov_test::Image gfx =
      tov_test::read_png(tov_test::snapshot_gfx_png_path(result.snapshot_dir, result.snapshot_count));
  ASSERT_TRUE(gfx.loaded) << gfx.error;
  for (int cell = 0; cell < 72; ++cell) {
    EXPECT_EQ(bar_on_cell(gfx, cell), cell == c.cell_after) << "cell " << cell;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, LaunchedFileMoved,
    ::testing::Values(
        // ".", "..", F00.JPG, Z.MAG: Z.MAG moves from cell 3 to cell 4.
        MovedCase{"OnItsPage", 1, {"DOWN", "DOWN", "DOWN"}, 3, 4, "Page:1/1", 5, 2},
        // ".", "..", F00..F68, Z.MAG: Z.MAG moves from cell 71 of page 1 to cell 0 of page 2.
        MovedCase{"OntoTheNextPage", 69, {"UP"}, 71, 0, "Page:2/2", 1, 2}),
    [](const ::testing::TestParamInfo<MovedCase>& case_info) { return std::string(case_info.param.name); });

}  // namespace
