// Out of the box: tov writes its default settings beside itself, and RETURN,
// marks and Cont on the demonstration pictures run tovview, which returns.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "support/headless_run.h"
#include "viewer/demo_pictures.h"

namespace {

const std::string kFailure = "実行出来ません";

// The programs copied into BIN (so that TOV.CFG is written there, not beside
// the build's own tov), the demonstration pictures into DEMO.
struct Install {
  tov_test::TempDir root;  // an 8.3 name: the viewer's DOS path in TOV.CFG needs no alias
  std::string bin() const { return root.path + "/BIN"; }
  std::string demo() const { return root.path + "/DEMO"; }
  std::string cfg() const { return bin() + "/TOV.CFG"; }
  Install() {
    tov_test::write_executable(bin() + "/tov", tov_test::read_file(tov_test::tov_binary()));
    tov_test::write_executable(bin() + "/tovview", tov_test::read_file(tov_test::test_binary("tovview")));
    std::string error;
    EXPECT_TRUE(viewer::write_demo_pictures(demo(), &error)) << error;
  }
  tov_test::RunResult write_defaults() const {
    return tov_test::run_program({bin() + "/tov", "--write-default-settings=beside"}, root.path);
  }
  // No --drive: the settings were written for the default drives.
  tov_test::RunResult browse(const std::vector<std::string>& keys) const {
    tov_test::HeadlessRun run;
    run.binary = bin() + "/tov";
    run.cwd = demo();
    run.keys = keys;
    run.env = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}};
    return tov_test::run_headless(run);
  }
};

// The first snapshot (from 1) holding `text`, 0 when none does.
int first_snapshot_with(const tov_test::RunResult& result, const std::string& text) {
  for (int n = 1; n <= result.snapshot_count; ++n) {
    if (tov_test::snapshot(result, n).contains(text)) return n;
  }
  return 0;
}

void switch_stop_on(const Install& install) {
  std::string text = tov_test::read_file(install.cfg());
  for (size_t at = text.find("   OFF\r\n"); at != std::string::npos; at = text.find("   OFF\r\n", at)) {
    text.replace(at, 8, "   ON\r\n");
  }
  tov_test::write_file(install.cfg(), text);
}

// In the demonstration folder: ".", "..", NATURE, PATTERNS, SUNSET.JPG,
// GARDEN.Q4, PALETTE.MAG, RAINBOW.MAG, TILES.MAG; the bar starts on the first cell.
const std::vector<std::string> kToSunset = {"DOWN", "DOWN", "DOWN", "DOWN"};
const std::vector<std::string> kToGarden = {"DOWN", "DOWN", "DOWN", "DOWN", "DOWN"};

TEST(ViewerOutOfTheBox, DefaultSettingsRegisterTheViewerBesideTheProgram) {
  Install install;
  const tov_test::RunResult first = install.write_defaults();
  ASSERT_EQ(first.exit_status, 0) << first.stderr_text;
  const std::string text = tov_test::read_file(install.cfg());
  // The program's own folder is drive Z:, whatever the folders around it are called.
  const std::string loader = "Z:\\TOVVIEW.EXE";
  for (const char* key : {"@J   ", "@Q   ", "@M   "}) {
    EXPECT_NE(text.find(key + loader + "   OFF\r\n"), std::string::npos) << key << loader << "\n" << text;
  }
  // Once there, the file is the user's: a second run leaves it alone.
  tov_test::write_file(install.cfg(), text + "@PTJ   2\r\n");
  const tov_test::RunResult second = install.write_defaults();
  EXPECT_EQ(second.exit_status, 0) << second.stderr_text;
  EXPECT_EQ(tov_test::read_file(install.cfg()), text + "@PTJ   2\r\n");
}

TEST(ViewerOutOfTheBox, ReturnOnADemoPictureRunsTheViewerAndComesBack) {
  Install install;
  ASSERT_EQ(install.write_defaults().exit_status, 0);
  std::vector<std::string> keys = kToSunset;
  keys.insert(keys.end(), {"RETURN", "HELP"});
  const tov_test::RunResult result = install.browse(keys);
  EXPECT_EQ(result.exit_status, 75) << result.stderr_text;
  ASSERT_TRUE(tov_test::snapshot(result, 1).contains("SUNSET.JPG"))
      << tov_test::snapshot(result, 1).screen_text();
  EXPECT_EQ(first_snapshot_with(result, kFailure), 0) << tov_test::last_snapshot(result).screen_text();
  // Back in the browser, the bar on the file that was opened.
  EXPECT_TRUE(tov_test::last_snapshot(result).contains("SUNSET.JPG"));
  EXPECT_TRUE(tov_test::last_snapshot(result).graphics_mode);
}

TEST(ViewerOutOfTheBox, WithTheStopSwitchOnTheViewersLineStaysToBeSeen) {
  // A key wait after the loader happens only when it ended with status 0.
  Install install;
  ASSERT_EQ(install.write_defaults().exit_status, 0);
  switch_stop_on(install);
  std::vector<std::string> keys = kToSunset;
  keys.insert(keys.end(), {"RETURN", "X", "HELP"});
  const tov_test::RunResult result = install.browse(keys);
  EXPECT_EQ(result.exit_status, 75) << result.stderr_text;
  const int shown = first_snapshot_with(result, "SUNSET.JPG: 640 x 400 JPEG picture");
  EXPECT_EQ(shown, 6) << tov_test::snapshot(result, 6).screen_text();
  EXPECT_EQ(first_snapshot_with(result, kFailure), 0);
}

TEST(ViewerOutOfTheBox, ReturnOnTheQ4DemoPictureShowsIt) {
  Install install;
  ASSERT_EQ(install.write_defaults().exit_status, 0);
  switch_stop_on(install);
  std::vector<std::string> keys = kToGarden;
  keys.insert(keys.end(), {"RETURN", "X", "HELP"});
  const tov_test::RunResult result = install.browse(keys);
  EXPECT_EQ(result.exit_status, 75) << result.stderr_text;
  EXPECT_GT(first_snapshot_with(result, "GARDEN.Q4: 640 x 400 Q4 picture"), 0)
      << tov_test::last_snapshot(result).screen_text();
  EXPECT_EQ(first_snapshot_with(result, kFailure), 0);
  EXPECT_EQ(first_snapshot_with(result, "corrupt"), 0);
}

TEST(ViewerOutOfTheBox, MarkedPicturesRunInMarkOrderWithCont) {
  Install install;
  ASSERT_EQ(install.write_defaults().exit_status, 0);
  switch_stop_on(install);
  // Mark RAINBOW.MAG first, then SUNSET.JPG: Cont runs them in that order.
  const std::vector<std::string> keys = {"DOWN",  "DOWN",  "DOWN", "DOWN", "DOWN", "DOWN",
                                         "DOWN",  "SPACE", "UP",   "UP",   "UP",   "UP",
                                         "SPACE", "C",     "X",    "X",    "HELP"};
  const tov_test::RunResult result = install.browse(keys);
  EXPECT_EQ(result.exit_status, 75) << result.stderr_text;
  const int rainbow = first_snapshot_with(result, "RAINBOW.MAG: 640 x 400 MAG picture");
  const int sunset = first_snapshot_with(result, "SUNSET.JPG: 640 x 400 JPEG picture");
  EXPECT_GT(rainbow, 0) << tov_test::last_snapshot(result).screen_text();
  EXPECT_GT(sunset, rainbow);
  EXPECT_EQ(first_snapshot_with(result, kFailure), 0);
}

}  // namespace
