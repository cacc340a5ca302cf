// The usage display on a loader list that came back empty: a drive's root that
// holds pictures only, so loader choice finds no program and no subdirectory.
#include <gtest/gtest.h>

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

struct EmptyLoaderList {
  tov_test::TempDir tools;  // drive A: the program and the loaders
  tov_test::TempDir pics;   // drive B: a root with one picture and nothing else

  EmptyLoaderList() {
    const std::string settings = settings_text();
    tov_test::install_tov(tools.path + "/BIN", &settings);
    for (const char* name : {"jload", "qload", "mload"}) {
      tov_test::write_executable(tools.path + "/LOAD/" + name, "#!/bin/sh\necho 'USAGE TEXT'\n");
    }
    tov_test::write_file(pics.path + "/ONE.JPG", "picture");
  }
  tov_test::RunResult run(const std::vector<std::string>& keys) const {
    tov_test::HeadlessRun run;
    run.binary = tools.path + "/BIN/tov";
    run.drives = {{'A', tools.path}, {'B', pics.path}};
    run.cwd = pics.path;
    run.keys = keys;
    return tov_test::run_headless(run);
  }
};

struct KeyCase {
  const char* key;
  const char* shown;  // what the screen between the key and the next one holds
};

void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << c.key;
}

// The usage keys (and Info beside them) during loader choice on an empty list:
// once their screen is gone, the page area shows no entry, as before the key.
class UsageOnEmptyLoaderList : public ::testing::TestWithParam<KeyCase> {};

TEST_P(UsageOnEmptyLoaderList, LeavesThePageAreaEmpty) {
  EmptyLoaderList scene;
  // Jcfg, pattern 1: loader choice on B:\, which holds no program.
  tov_test::RunResult result = scene.run({"J", "RETURN", GetParam().key, "X", "HELP"});
  ASSERT_FALSE(result.signalled) << result.stderr_text;
  ASSERT_EQ(result.exit_status, 75) << result.stderr_text;
  tov_test::Snapshot before = tov_test::snapshot(result, 3);
  ASSERT_TRUE(before.loaded) << before.error;
  for (int row = 1; row <= 18; ++row) {
    ASSERT_EQ(before.row_text(row), std::string(80, ' ')) << before.screen_text();
  }
  tov_test::Snapshot shown = tov_test::snapshot(result, 4);
  ASSERT_TRUE(shown.contains(GetParam().shown)) << shown.screen_text();
  tov_test::Snapshot back = tov_test::snapshot(result, 5);
  ASSERT_TRUE(back.loaded) << back.error;
  EXPECT_TRUE(back.graphics_mode) << back.header;
  EXPECT_FALSE(back.contains("ONE.JPG")) << back.screen_text();
  EXPECT_EQ(before.rows, back.rows) << back.screen_text();
}

INSTANTIATE_TEST_SUITE_P(Keys, UsageOnEmptyLoaderList,
                         ::testing::Values(KeyCase{"P", "USAGE TEXT"}, KeyCase{"4", "USAGE TEXT"},
                                           KeyCase{"A", "USAGE TEXT"}, KeyCase{"I", "A:\\LOAD\\MLOAD.EXE"}),
                         [](const ::testing::TestParamInfo<KeyCase>& case_info) {
                           return std::string(case_info.param.key);
                         });

}  // namespace
