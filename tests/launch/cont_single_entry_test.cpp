// Cont changes nothing and runs nothing on a list of a single entry, even with
// that entry marked: a drive's root holding one picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/headless_run.h"

namespace {

// Boots the built program on a drive whose root holds one picture, marks it, presses C, and
// compares the text screens before and after. The mark is asserted first, so the unchanged screen
// cannot come merely from having nothing marked.
TEST(ContGuards, OnAListOfASingleMarkedEntryNothingRunsAndNothingIsDrawn) {
  tov_test::TempDir tools;
  tov_test::TempDir pics;
  std::string settings;
  for (const char* key : {"J", "Q", "M"}) {
    const std::string k = key;
    settings +=
        "@PT" + k + "   1\r\n@" + k + "   A:\\LOAD\\LOAD.EXE   OFF\r\n@O" + k + "1  \r\n@O" + k + "2  \r\n";
  }
  tov_test::install_tov(tools.path + "/BIN", &settings);
  const std::string record = tools.path + "/record.txt";
  // The stub appends to the record even when given no arguments, so the file's mere existence
  // shows that a loader ran.
  tov_test::write_executable(tools.path + "/LOAD/load", "#!/bin/sh\necho \"$@\" >> '" + record + "'\n");
  tov_test::write_file(pics.path + "/ONE.JPG", "picture");

  tov_test::HeadlessRun run;
  run.binary = tools.path + "/BIN/tov";
  // Mapping B straight onto the picture directory makes it a root, which lists no "." or "..",
  // leaving ONE.JPG as the sole entry.
  run.drives = {{'A', tools.path}, {'B', pics.path}};
  run.cwd = pics.path;
  run.keys = {"SPACE", "C", "HELP"};
  const tov_test::RunResult result = tov_test::run_headless(run);
  ASSERT_FALSE(result.signalled) << result.stderr_text;
  ASSERT_EQ(result.exit_status, 75) << result.stderr_text;
  // Snapshot n shows the screen waiting for key n: 2 follows SPACE, 3 follows C.
  const tov_test::Snapshot marked = tov_test::snapshot(result, 2);
  ASSERT_TRUE(marked.loaded) << marked.error;
  ASSERT_EQ(marked.cell_text(1, 1, 1), ">") << marked.screen_text();
  const tov_test::Snapshot after = tov_test::snapshot(result, 3);
  EXPECT_TRUE(after.graphics_mode) << after.header;
  EXPECT_EQ(marked.rows, after.rows) << after.screen_text();
  EXPECT_FALSE(tov_test::file_exists(record));
}

}  // namespace
