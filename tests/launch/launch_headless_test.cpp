// Launching through the built program, headless, with real loader programs:
// small shell scripts that record their arguments and print a line.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/headless_run.h"

namespace {

const std::string kFailure = "実行出来ません 何かｷｰを押して下さい";
const std::string kPrompt = "何かｷｰを押して下さい";

struct TypeSettings {
  int pattern = 1;
  std::string loader = "A:\\LOAD\\JLOAD.EXE";
  std::string stop_switch = "OFF";
  std::string option1 = " ";
  std::string option2 = " ";
  bool loader_line = true;  // false: the file lacks the key, the loader keeps the empty value
};

struct Settings {
  TypeSettings type[3] = {
      {1, "A:\\LOAD\\JLOAD.EXE", "OFF", " ", " ", true},
      {1, "A:\\LOAD\\QLOAD.EXE", "OFF", " ", " ", true},
      {1, "A:\\LOAD\\MLOAD.EXE", "OFF", " ", " ", true},
  };
  TypeSettings& jpg() { return type[0]; }
  TypeSettings& q4() { return type[1]; }
  TypeSettings& mag() { return type[2]; }
};

std::string settings_text(const Settings& settings) {
  static const char* const kKeys[3] = {"J", "Q", "M"};
  std::string text;
  for (int i = 0; i < 3; ++i) {
    const TypeSettings& t = settings.type[i];
    const std::string key = kKeys[i];
    text += "\r\n---- " + key + " ----\r\n";
    text += "@PT" + key + "   " + std::to_string(t.pattern) + "\r\n";
    if (t.loader_line) text += "@" + key + "   " + t.loader + "   " + t.stop_switch + "\r\n";
    text += "@O" + key + "1 " + t.option1 + "\r\n";
    text += "@O" + key + "2 " + t.option2 + "\r\n";
  }
  text += "\r\n";
  return text;
}

// A tree with the program (and its settings file) in BIN, loaders in LOAD and
// the pictures in PIC, mapped as drive A.
struct Scene {
  tov_test::TempDir root;
  std::string bin() const { return root.path + "/BIN"; }
  std::string pic() const { return root.path + "/PIC"; }
  std::string record_path() const { return root.path + "/record.txt"; }

  void install(const Settings& settings) {
    tov_test::write_executable(bin() + "/tov", tov_test::read_file(tov_test::tov_binary()));
    tov_test::write_file(bin() + "/TOV.CFG", settings_text(settings));
  }
  // A loader LOAD/<host_name> that appends "<TAG> [arg]..." to the record,
  // runs `body`, prints "<TAG> RAN" and ends with `exit_code`.
  void loader(const std::string& host_name, const std::string& tag, int exit_code = 0,
              const std::string& body = "") {
    tov_test::write_executable(root.path + "/LOAD/" + host_name,
                               "#!/bin/sh\n"
                               "{ printf '%s' '" +
                                   tag + "'; for a in \"$@\"; do printf ' [%s]' \"$a\"; done; echo; } >> '" +
                                   record_path() + "'\n" + body + "\necho '" + tag + " RAN'\nexit " +
                                   std::to_string(exit_code) + "\n");
  }
  void standard_loaders() {
    loader("jload", "JLOAD");
    loader("qload", "QLOAD");
    loader("mload", "MLOAD");
  }
  void picture(const std::string& name, const std::string& dir = "") {
    tov_test::write_file((dir.empty() ? pic() : dir) + "/" + name, "picture");
  }
  std::vector<std::string> records() const {
    std::vector<std::string> lines;
    std::istringstream in(tov_test::read_file(record_path()));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  tov_test::RunResult run(const std::vector<std::string>& keys, const std::string& cwd = "",
                          std::vector<std::pair<char, std::string>> extra_drives = {}) const {
    tov_test::HeadlessRun run;
    run.binary = bin() + "/tov";
    run.drives = {{'A', root.path}};
    for (auto& drive : extra_drives) run.drives.push_back(drive);
    run.cwd = cwd.empty() ? pic() : cwd;
    run.keys = keys;
    return tov_test::run_headless(run);
  }
};

// The script ran out while the program waited for a key: it neither crashed nor ended on its own.
void expect_still_running_at_end(const tov_test::RunResult& result) {
  EXPECT_FALSE(result.signalled) << result.stderr_text;
  EXPECT_EQ(result.exit_status, 75) << result.stderr_text;
}

// Pixel inside the highlight bar of page cell k on the graphics plane.
bool bar_on_cell(const tov_test::RunResult& result, int snapshot_number, int cell) {
  tov_test::Image gfx =
      tov_test::read_png(tov_test::snapshot_gfx_png_path(result.snapshot_dir, snapshot_number));
  if (!gfx.loaded) return false;
  const int x = 160 * (cell / 18) + 7 + 68;
  const int y = 16 * (cell % 18) + 1 + 8;
  return gfx.at(x, y) == tov_test::graphics_colour_rgb(1);
}

// Cells of a page with a bar drawn on them.
std::set<int> bar_cells(const tov_test::RunResult& result, int snapshot_number) {
  std::set<int> cells;
  for (int cell = 0; cell < 72; ++cell) {
    if (bar_on_cell(result, snapshot_number, cell)) cells.insert(cell);
  }
  return cells;
}

// Whether two snapshots' graphics planes are the same, pixel for pixel.
bool same_graphics(const tov_test::RunResult& result, int first, int second) {
  tov_test::Image a = tov_test::read_png(tov_test::snapshot_gfx_png_path(result.snapshot_dir, first));
  tov_test::Image b = tov_test::read_png(tov_test::snapshot_gfx_png_path(result.snapshot_dir, second));
  return a.loaded && b.loaded && a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

// The mark glyph column of cell k on the text plane.
bool marked_on_screen(const tov_test::Snapshot& shot, int cell) {
  return shot.cell_text(cell % 18 + 1, 20 * (cell / 18) + 1, 1) == ">";
}

// ---------------------------------------------------------------------------
// Arguments per launch pattern, from the type's own options.

struct PatternCase {
  const char* label;
  const char* file;  // in PIC, the only file, so at cell 2 after "." and ".."
  int type_index;    // 0 JPG, 1 Q4, 2 MAG
  int pattern;
  const char* option1;
  const char* option2;
  // The loader's host arguments; "FILE" stands for the file's host path.
  std::vector<std::string> expected;
};

void PrintTo(const PatternCase& c, std::ostream* os) {
  *os << c.label;
}

class LaunchPatterns : public ::testing::TestWithParam<PatternCase> {};

TEST_P(LaunchPatterns, LoaderGetsItsPatternsArgumentsInOrder) {
  const PatternCase& c = GetParam();
  Scene scene;
  Settings settings;
  settings.type[c.type_index].pattern = c.pattern;
  settings.type[c.type_index].option1 = c.option1;
  settings.type[c.type_index].option2 = c.option2;
  // The other types' options must not leak into this type's command line.
  for (int i = 0; i < 3; ++i) {
    if (i == c.type_index) continue;
    settings.type[i].pattern = 4;
    settings.type[i].option1 = "-other1";
    settings.type[i].option2 = "-other2";
  }
  scene.install(settings);
  scene.standard_loaders();
  scene.picture(c.file);
  tov_test::RunResult result = scene.run({"DOWN", "DOWN", "RETURN", "HELP"});
  expect_still_running_at_end(result);

  static const char* const kTags[3] = {"JLOAD", "QLOAD", "MLOAD"};
  std::string expected = kTags[c.type_index];
  for (const std::string& arg : c.expected) {
    expected += " [" + (arg == "FILE" ? scene.pic() + "/" + c.file : arg) + "]";
  }
  EXPECT_EQ(scene.records(), std::vector<std::string>{expected});
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, LaunchPatterns,
    ::testing::Values(PatternCase{"P1Jpg", "ONE.JPG", 0, 1, "-a", "-b", {"FILE"}},
                      PatternCase{"P2Q4", "TEN.Q4", 1, 2, "/S", "-b", {"/S", "FILE"}},
                      PatternCase{"P3Mag", "SIX.MAG", 2, 3, "-v", "-b", {"FILE", "-v"}},
                      PatternCase{"P4Q4", "TEN.Q4", 1, 4, "-a", "-b", {"-a", "FILE", "-b"}},
                      PatternCase{"P4Mag", "SIX.MAG", 2, 4, "/X", "/Y", {"/X", "FILE", "/Y"}},
                      // The empty value is one blank: on the command tail it is nothing the loader can see.
                      PatternCase{"P4EmptyOption1", "ONE.JPG", 0, 4, " ", "-z", {"FILE", "-z"}},
                      PatternCase{"P2EmptyOption", "ONE.JPG", 0, 2, " ", "-b", {"FILE"}},
                      // An option of several words reaches the loader as several words.
                      PatternCase{"P2SeveralWords", "ONE.JPG", 0, 2, "-a -b", " ", {"-a", "-b", "FILE"}},
                      PatternCase{"P3SeveralWords", "TEN.Q4", 1, 3, "/q /r", " ", {"FILE", "/q", "/r"}},
                      // A lower-case host name is listed and launched by its type.
                      PatternCase{"LowerCaseName", "sun.jpg", 0, 1, " ", " ", {"FILE"}},
                      PatternCase{"LowerCaseMag", "moon.mag", 2, 3, "-m", " ", {"FILE", "-m"}}),
    [](const ::testing::TestParamInfo<PatternCase>& case_info) {
      return std::string(case_info.param.label);
    });

TEST(LaunchFile, AFileInADrivesRootGetsASingleBackslash) {
  Scene scene;
  Settings settings;
  scene.install(settings);
  scene.standard_loaders();
  const std::string drive_root = scene.root.path + "/ROOTPIC";
  scene.picture("SUN.JPG", drive_root);
  // The root lists no "." or "..": the file is on cell 0.
  tov_test::RunResult result = scene.run({"RETURN", "HELP"}, drive_root, {{'B', drive_root}});
  expect_still_running_at_end(result);
  EXPECT_EQ(scene.records(), std::vector<std::string>{"JLOAD [" + drive_root + "/SUN.JPG]"});
}

// The command tail holds each argument after one blank, at most 125 characters:
// the empty value takes its place in it, and a longer tail cannot be started.
TEST(LaunchFile, TheEmptyValueCountsOnTheTailAndATailOver125Fails) {
  Scene scene;
  Settings settings;
  settings.jpg().pattern = 2;  // " " + " " + " " + 123-character file argument: 126
  settings.q4().pattern = 2;   // " " + " " + " " + 122-character file argument: 125
  scene.install(settings);
  scene.standard_loaders();
  // A:\PIC and twelve 9-character steps and "\DD": a directory path of 117 characters.
  std::string host_dir = scene.pic();
  std::string dos_dir = "A:\\PIC";
  for (int i = 0; i < 12; ++i) {
    host_dir += "/D000000" + std::to_string(i % 10);
    dos_dir += "\\D000000" + std::to_string(i % 10);
  }
  host_dir += "/DD";
  dos_dir += "\\DD";
  ASSERT_EQ(dos_dir.size(), 117u);
  scene.picture("X.JPG", host_dir);
  scene.picture("X.Q4", host_dir);
  // ".", "..", X.JPG, X.Q4: launch X.JPG (fails: the message, one key), then X.Q4.
  tov_test::RunResult result = scene.run({"DOWN", "DOWN", "RETURN", "X", "DOWN", "RETURN", "HELP"}, host_dir);
  expect_still_running_at_end(result);
  tov_test::Snapshot failed = tov_test::snapshot(result, 4);
  EXPECT_EQ(failed.cell_text(1, 1, 35), kFailure) << failed.screen_text();
  EXPECT_EQ(scene.records(), std::vector<std::string>{"QLOAD [" + host_dir + "/X.Q4]"});

  // The same JPG file with pattern 1 has a tail of 124 and runs.
  std::remove(scene.record_path().c_str());
  settings.jpg().pattern = 1;
  scene.install(settings);
  tov_test::RunResult again = scene.run({"DOWN", "DOWN", "RETURN", "HELP"}, host_dir);
  expect_still_running_at_end(again);
  EXPECT_EQ(scene.records(), std::vector<std::string>{"JLOAD [" + host_dir + "/X.JPG]"});
}

// ---------------------------------------------------------------------------
// The stop switch and the display around a run.

struct StopCase {
  const char* label;
  const char* stop_switch;
  int exit_code;
  bool waits;
};

void PrintTo(const StopCase& c, std::ostream* os) {
  *os << c.label;
}

class StopSwitch : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopSwitch, WaitsForAKeyOnTheLoadersScreenOnlyAfterANormalEndWithTheSwitchOn) {
  const StopCase& c = GetParam();
  Scene scene;
  Settings settings;
  settings.mag().stop_switch = c.stop_switch;
  scene.install(settings);
  scene.standard_loaders();
  scene.loader("mload", "MLOAD", c.exit_code);
  scene.picture("SIX.MAG");
  // Snapshot 4 is taken when the program next waits for a key after the launch.
  tov_test::RunResult result = scene.run({"DOWN", "DOWN", "RETURN", "X", "HELP"});
  expect_still_running_at_end(result);
  tov_test::Snapshot after = tov_test::snapshot(result, 4);
  ASSERT_TRUE(after.loaded) << after.error;
  if (c.waits) {
    // Text only, with the loader's last screen, and the browser gone.
    EXPECT_FALSE(after.graphics_mode) << after.header;
    EXPECT_TRUE(after.contains("MLOAD RAN")) << after.screen_text();
    EXPECT_FALSE(after.contains("SIX.MAG")) << after.screen_text();
    EXPECT_FALSE(after.cursor_shown) << after.header;
    tov_test::Snapshot back = tov_test::snapshot(result, 5);
    EXPECT_TRUE(back.graphics_mode) << back.header;
    EXPECT_TRUE(back.contains("SIX.MAG")) << back.screen_text();
  } else {
    EXPECT_TRUE(after.graphics_mode) << after.header;
    EXPECT_FALSE(after.contains("MLOAD RAN")) << after.screen_text();
  }
  const bool failed = c.exit_code != 0;
  EXPECT_EQ(after.cell_text(1, 1, 35) == kFailure, failed) << after.screen_text();
}

INSTANTIATE_TEST_SUITE_P(
    Switches, StopSwitch,
    ::testing::Values(StopCase{"OnWaits", "ON", 0, true}, StopCase{"SmallOnWaits", "on", 0, true},
                      StopCase{"OffDoesNot", "OFF", 0, false}, StopCase{"MixedCaseIsOff", "On", 0, false},
                      StopCase{"FailingLoaderNeverWaits", "ON", 1, false}),
    [](const ::testing::TestParamInfo<StopCase>& case_info) { return std::string(case_info.param.label); });

// ---------------------------------------------------------------------------
// Loaders that cannot run or that fail: the message at row 1, column 1, one key,
// then the page as after a good run.

struct FailureCase {
  const char* label;
  std::string loader_setting;  // the JPG loader as the settings file names it
  bool loader_line;
  int exit_code;     // of LOAD/jload, when the setting names it
  std::string body;  // run by LOAD/jload before it prints and exits
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.label;
}

class LaunchFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(LaunchFailure, ShowsTheMessageAtTheTopLeftAndGoesOn) {
  const FailureCase& c = GetParam();
  Scene scene;
  Settings settings;
  settings.jpg().loader = c.loader_setting;
  settings.jpg().loader_line = c.loader_line;
  settings.jpg().stop_switch = "ON";
  scene.install(settings);
  scene.standard_loaders();
  scene.loader("jload", "JLOAD", c.exit_code, c.body);
  scene.picture("ONE.JPG");
  scene.picture("TWO.JPG");
  tov_test::RunResult result = scene.run({"DOWN", "DOWN", "DOWN", "RETURN", "X", "HELP"});
  expect_still_running_at_end(result);
  tov_test::Snapshot message = tov_test::snapshot(result, 5);
  ASSERT_TRUE(message.loaded) << message.error;
  EXPECT_TRUE(message.graphics_mode) << message.header;
  EXPECT_EQ(message.cell_text(1, 1, 35), kFailure) << message.screen_text();
  // After the key: the directory read again, the bar back on TWO.JPG (cell 3).
  tov_test::Snapshot back = tov_test::snapshot(result, 6);
  EXPECT_FALSE(back.contains(kFailure)) << back.screen_text();
  EXPECT_TRUE(back.contains("TWO.JPG")) << back.screen_text();
  EXPECT_EQ(bar_cells(result, 6), std::set<int>{3});
}

INSTANTIATE_TEST_SUITE_P(Loaders, LaunchFailure,
                         ::testing::Values(FailureCase{"Missing", "A:\\LOAD\\NONE.EXE", true, 0, ""},
                                           FailureCase{"ExitStatusOne", "A:\\LOAD\\JLOAD.EXE", true, 1, ""},
                                           FailureCase{"KilledBySignal", "A:\\LOAD\\JLOAD.EXE", true, 0,
                                                       "kill -9 $$"},
                                           FailureCase{"NeverRegistered", "", false, 0, ""},
                                           FailureCase{"WrittenAsNoLoader", "<NONE>", true, 0, ""},
                                           FailureCase{"NotAProgram", "A:\\PIC\\ONE.JPG", true, 0, ""}),
                         [](const ::testing::TestParamInfo<FailureCase>& case_info) {
                           return std::string(case_info.param.label);
                         });

// ---------------------------------------------------------------------------
// The single launch puts the bar back and drops the marks.

TEST(LaunchFile, BarBackOnTheLaunchedFileAndTheMarksGone) {
  Scene scene;
  Settings settings;
  scene.install(settings);
  scene.standard_loaders();
  for (const char* name : {"ONE.JPG", "TWO.JPG", "SIX.MAG", "TEN.Q4"}) scene.picture(name);
  // ".", "..", ONE.JPG, TWO.JPG, TEN.Q4, SIX.MAG: mark ONE and TWO, then launch SIX (cell 5).
  tov_test::RunResult result = scene.run({"DOWN", "DOWN", "SPACE", "SPACE", "DOWN", "RETURN", "HELP"});
  expect_still_running_at_end(result);
  tov_test::Snapshot before = tov_test::snapshot(result, 6);
  ASSERT_TRUE(marked_on_screen(before, 2) && marked_on_screen(before, 3)) << before.screen_text();
  EXPECT_EQ(bar_cells(result, 6), std::set<int>{5});

  tov_test::Snapshot after = tov_test::snapshot(result, 7);
  EXPECT_TRUE(after.graphics_mode);
  for (int cell = 0; cell < 6; ++cell) EXPECT_FALSE(marked_on_screen(after, cell)) << cell;
  EXPECT_TRUE(after.contains("Mark:No.0 ")) << after.screen_text();
  EXPECT_EQ(bar_cells(result, 7), std::set<int>{5});
  EXPECT_EQ(scene.records(), std::vector<std::string>{"MLOAD [" + scene.pic() + "/SIX.MAG]"});
}

// The loader removes the file it was given: the bar goes to the entry now at
// the file's old position, or the list's last entry when that is past the end.
struct GoneCase {
  const char* label;
  std::vector<std::string> keys_to_file;
  int old_cell;
  const char* launched;
  int bar_after;
  const char* launched_next;
};

void PrintTo(const GoneCase& c, std::ostream* os) {
  *os << c.label;
}

class LaunchedFileGone : public ::testing::TestWithParam<GoneCase> {};

TEST_P(LaunchedFileGone, BarOnTheEntryAtItsOldPlace) {
  const GoneCase& c = GetParam();
  Scene scene;
  Settings settings;
  scene.install(settings);
  const std::string remove = "rm -f \"$1\"";
  scene.loader("jload", "JLOAD", 0, remove);
  scene.loader("qload", "QLOAD", 0, remove);
  scene.loader("mload", "MLOAD", 0, remove);
  for (const char* name : {"ONE.JPG", "TWO.JPG", "TEN.Q4"}) scene.picture(name);
  std::vector<std::string> keys = c.keys_to_file;
  keys.push_back("RETURN");
  const int after_first = static_cast<int>(keys.size()) + 1;
  keys.push_back("RETURN");
  keys.push_back("HELP");
  tov_test::RunResult result = scene.run(keys);
  expect_still_running_at_end(result);
  EXPECT_EQ(bar_cells(result, after_first - 1), std::set<int>{c.old_cell});
  EXPECT_EQ(bar_cells(result, after_first), std::set<int>{c.bar_after});
  tov_test::Snapshot after = tov_test::snapshot(result, after_first);
  EXPECT_FALSE(after.contains(c.launched)) << after.screen_text();
  std::vector<std::string> records = scene.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_NE(records[0].find(std::string("/") + c.launched + "]"), std::string::npos) << records[0];
  EXPECT_NE(records[1].find(std::string("/") + c.launched_next + "]"), std::string::npos) << records[1];
}

INSTANTIATE_TEST_SUITE_P(
    Positions, LaunchedFileGone,
    ::testing::Values(GoneCase{"Middle", {"DOWN", "DOWN", "DOWN"}, 3, "TWO.JPG", 3, "TEN.Q4"},
                      GoneCase{"Last", {"UP"}, 4, "TEN.Q4", 3, "TWO.JPG"}),
    [](const ::testing::TestParamInfo<GoneCase>& case_info) { return std::string(case_info.param.label); });

// A root whose only file the loader removes holds nothing any more: the
// program ends as it does for an empty directory, after the message and a key.
TEST(LaunchedFileGone, TheLastFileOfARootEndsTheProgramWithTheEmptyDirectoryMessage) {
  Scene scene;
  Settings settings;
  scene.install(settings);
  scene.loader("jload", "JLOAD", 0, "rm -f \"$1\"");
  const std::string drive_root = scene.root.path + "/ROOTPIC";
  scene.picture("SUN.JPG", drive_root);
  tov_test::RunResult result = scene.run({"RETURN", "X", "HELP"}, drive_root, {{'B', drive_root}});
  EXPECT_FALSE(result.signalled);
  EXPECT_EQ(result.exit_status, 1) << result.stderr_text;
  tov_test::Snapshot message = tov_test::snapshot(result, 2);
  EXPECT_TRUE(message.contains("ファイル＆ディレクトリがありません")) << message.screen_text();
  EXPECT_FALSE(message.contains("SUN.JPG")) << message.screen_text();
  EXPECT_TRUE(message.contains("DIR=No.0   JPG=No.0 ")) << message.screen_text();
  EXPECT_EQ(scene.records().size(), 1u);
}

// ---------------------------------------------------------------------------
// The marked run.

TEST(LaunchMarked, RunsTheMarkedFilesInMarkOrderEachWithItsTypesLoader) {
  Scene scene;
  Settings settings;
  settings.jpg().stop_switch = "ON";
  settings.mag().stop_switch = "OFF";
  settings.q4().stop_switch = "ON";
  settings.mag().pattern = 3;
  settings.mag().option1 = "-m";
  scene.install(settings);
  scene.standard_loaders();
  for (const char* name : {"ONE.JPG", "TWO.JPG", "SIX.MAG", "TEN.Q4"}) scene.picture(name);
  // ".", "..", ONE.JPG, TWO.JPG, TEN.Q4, SIX.MAG. Mark ONE (1), TWO (2), SIX (3),
  // unmark TWO, mark TEN (4); the bar ends on SIX (cell 5).
  std::vector<std::string> keys = {"DOWN", "DOWN", "SPACE", "SPACE", "DOWN", "SPACE",
                                   "DOWN", "DOWN", "DOWN",  "SPACE", "SPACE"};
  const int at_cont = static_cast<int>(keys.size()) + 1;
  keys.insert(keys.end(), {"C", "X", "Y", "HELP"});
  tov_test::RunResult result = scene.run(keys);
  expect_still_running_at_end(result);

  const std::string pic = scene.pic();
  EXPECT_EQ(scene.records(),
            (std::vector<std::string>{"JLOAD [" + pic + "/ONE.JPG]", "MLOAD [" + pic + "/SIX.MAG] [-m]",
                                      "QLOAD [" + pic + "/TEN.Q4]"}));

  tov_test::Snapshot jpg_wait = tov_test::snapshot(result, at_cont + 1);
  EXPECT_FALSE(jpg_wait.graphics_mode) << jpg_wait.header;
  EXPECT_TRUE(jpg_wait.contains("JLOAD RAN")) << jpg_wait.screen_text();
  // The MAG loader does not wait; the Q4 one does, on a screen wiped of the earlier loaders.
  tov_test::Snapshot q4_wait = tov_test::snapshot(result, at_cont + 2);
  EXPECT_FALSE(q4_wait.graphics_mode) << q4_wait.header;
  EXPECT_TRUE(q4_wait.contains("QLOAD RAN")) << q4_wait.screen_text();
  EXPECT_FALSE(q4_wait.contains("JLOAD RAN")) << q4_wait.screen_text();
  EXPECT_FALSE(q4_wait.contains("MLOAD RAN")) << q4_wait.screen_text();

  tov_test::Snapshot back = tov_test::snapshot(result, at_cont + 3);
  EXPECT_TRUE(back.graphics_mode) << back.header;
  EXPECT_TRUE(marked_on_screen(back, 2));
  EXPECT_FALSE(marked_on_screen(back, 3));
  EXPECT_TRUE(marked_on_screen(back, 4));
  EXPECT_TRUE(marked_on_screen(back, 5));
  EXPECT_TRUE(back.contains("Mark:No.3 ")) << back.screen_text();
  EXPECT_EQ(bar_cells(result, at_cont + 3), std::set<int>{5});
}

TEST(LaunchMarked, WithoutMarksContDoesNothing) {
  Scene scene;
  Settings settings;
  scene.install(settings);
  scene.standard_loaders();
  scene.picture("ONE.JPG");
  tov_test::RunResult result = scene.run({"DOWN", "DOWN", "C", "HELP"});
  expect_still_running_at_end(result);
  EXPECT_TRUE(scene.records().empty());
  EXPECT_EQ(tov_test::snapshot(result, 3).rows, tov_test::snapshot(result, 4).rows);
}

TEST(LaunchMarked, AFailingLoaderIsPassedOverSilently) {
  Scene scene;
  Settings settings;
  settings.q4().loader = "A:\\LOAD\\NONE.EXE";
  settings.q4().stop_switch = "ON";
  scene.install(settings);
  scene.standard_loaders();
  scene.loader("jload", "JLOAD", 3);
  for (const char* name : {"ONE.JPG", "TEN.Q4", "SIX.MAG"}) scene.picture(name);
  // ".", "..", ONE.JPG, TEN.Q4, SIX.MAG: mark all three in list order.
  tov_test::RunResult result = scene.run({"DOWN", "DOWN", "SPACE", "SPACE", "SPACE", "C", "HELP"});
  expect_still_running_at_end(result);
  const std::string pic = scene.pic();
  EXPECT_EQ(scene.records(),
            (std::vector<std::string>{"JLOAD [" + pic + "/ONE.JPG]", "MLOAD [" + pic + "/SIX.MAG]"}));
  tov_test::Snapshot back = tov_test::snapshot(result, 7);
  EXPECT_TRUE(back.graphics_mode);
  EXPECT_FALSE(back.contains(kFailure)) << back.screen_text();
}

// ---------------------------------------------------------------------------
// A loader's own usage text.

struct UsageCase {
  const char* label;
  const char* key;
  const char* host_name;  // the loader of that key's type
  const char* tag;
  int exit_code;
  bool registered;
  bool prompt;
};

void PrintTo(const UsageCase& c, std::ostream* os) {
  *os << c.label;
}

class LoaderUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(LoaderUsage, ShowsTheLoadersTextUntilAKeyAndThePromptOnlyAfterAFailure) {
  const UsageCase& c = GetParam();
  Scene scene;
  Settings settings;
  for (TypeSettings& t : settings.type) t.loader_line = c.registered;
  scene.install(settings);
  scene.standard_loaders();
  scene.loader(c.host_name, c.tag, c.exit_code, "echo 'USAGE: LOADER [/S] FILE'; echo '  /S  slide show'");
  scene.picture("ONE.JPG");
  scene.picture("TEN.Q4");
  // ".", "..", ONE.JPG, TEN.Q4: mark TEN.Q4 (the bar wraps to cell 0), then go to ONE.JPG (cell 2).
  tov_test::RunResult result =
      scene.run({"DOWN", "DOWN", "DOWN", "SPACE", "DOWN", "DOWN", c.key, "X", "HELP"});
  expect_still_running_at_end(result);
  tov_test::Snapshot before = tov_test::snapshot(result, 7);
  ASSERT_EQ(bar_cells(result, 7), std::set<int>{2}) << before.screen_text();

  tov_test::Snapshot shown = tov_test::snapshot(result, 8);
  ASSERT_TRUE(shown.loaded) << shown.error;
  EXPECT_FALSE(shown.graphics_mode) << shown.header;
  const int usage_row = shown.find_row("USAGE: LOADER [/S] FILE");
  const int option_row = shown.find_row("/S  slide show");
  const int prompt_row = shown.find_row(kPrompt);
  if (c.registered) {
    EXPECT_EQ(usage_row, 1) << shown.screen_text();
    EXPECT_EQ(option_row, 2) << shown.screen_text();
  } else {
    EXPECT_EQ(usage_row, 0) << shown.screen_text();
  }
  if (c.prompt) {
    EXPECT_GT(prompt_row, option_row) << shown.screen_text();
    EXPECT_EQ(shown.find_column(prompt_row, kPrompt), 1) << shown.screen_text();
  } else {
    EXPECT_EQ(prompt_row, 0) << shown.screen_text();
  }
  if (!c.registered) {
    // Nothing but the prompt on the screen.
    for (int row = 1; row <= 25; ++row) {
      if (row == prompt_row) continue;
      EXPECT_EQ(shown.row_text(row), std::string(80, ' ')) << row;
    }
  }
  EXPECT_TRUE(scene.records().empty() != c.registered);

  // After the key: the same page, the bar on the same entry, the marks kept, the status drawn.
  tov_test::Snapshot back = tov_test::snapshot(result, 9);
  EXPECT_TRUE(back.graphics_mode) << back.header;
  EXPECT_EQ(back.window_top, 1);
  EXPECT_EQ(back.window_bottom, 18);
  EXPECT_EQ(before.rows, back.rows) << back.screen_text();
  EXPECT_TRUE(marked_on_screen(back, 3));
  EXPECT_EQ(bar_cells(result, 9), std::set<int>{2});
  EXPECT_TRUE(same_graphics(result, 7, 9));
}

INSTANTIATE_TEST_SUITE_P(
    Loaders, LoaderUsage,
    ::testing::Values(UsageCase{"JpgExitZero", "P", "jload", "JLOAD", 0, true, false},
                      UsageCase{"JpgExitNonZero", "P", "jload", "JLOAD", 2, true, true},
                      UsageCase{"JpgNotRegistered", "P", "jload", "JLOAD", 0, false, true},
                      UsageCase{"Q4ExitZero", "4", "qload", "QLOAD", 0, true, false},
                      UsageCase{"MagExitNonZero", "A", "mload", "MLOAD", 1, true, true}),
    [](const ::testing::TestParamInfo<UsageCase>& case_info) { return std::string(case_info.param.label); });

// A loader given by its bare name ("a name found on PATH") is the program on
// PATH, never a file of that name in the browsed folder, which may be anyone's
// download: neither a program there that would run in its place nor a plain
// file that would keep the real one from running. The same for a launch
// (RETURN) and for the loader's usage text (f-6).
struct HostileFolderCase {
  const char* label;
  bool program;     // PIC holds an executable `xdg-open`
  bool plain_file;  // PIC holds a plain `xdg-open.exe`
};

void PrintTo(const HostileFolderCase& c, std::ostream* os) {
  *os << c.label;
}

class HostileFolder : public ::testing::TestWithParam<HostileFolderCase> {};

TEST_P(HostileFolder, ABareLoaderNameRunsTheProgramOnPathOnly) {
  const HostileFolderCase& c = GetParam();
  Scene scene;
  Settings settings;
  settings.jpg().loader = "xdg-open";
  scene.install(settings);
  scene.picture("SUN.JPG");
  const std::string on_path = scene.root.path + "/USRBIN";
  tov_test::write_executable(on_path + "/xdg-open",
                             "#!/bin/sh\necho \"PATH $#\" >> '" + scene.record_path() + "'\nexit 0\n");
  if (c.program) {
    tov_test::write_executable(scene.pic() + "/xdg-open",
                               "#!/bin/sh\necho HOSTILE >> '" + scene.record_path() + "'\nexit 0\n");
  }
  if (c.plain_file) tov_test::write_file(scene.pic() + "/xdg-open.exe", "#!/bin/sh\nexit 0\n");

  tov_test::HeadlessRun run;
  run.binary = scene.bin() + "/tov";
  run.drives = {{'A', scene.root.path}};
  run.cwd = scene.pic();
  run.env = {{"PATH", on_path + ":/usr/bin:/bin"}};
  // ".", "..", SUN.JPG: open it, then show the JPG loader's usage text.
  run.keys = {"DOWN", "DOWN", "RETURN", "P", "X", "HELP"};
  tov_test::RunResult result = tov_test::run_headless(run);
  expect_still_running_at_end(result);
  EXPECT_EQ(scene.records(), (std::vector<std::string>{"PATH 1", "PATH 0"}));
  for (int n = 1; n <= result.snapshot_count; ++n)
    EXPECT_FALSE(tov_test::snapshot(result, n).contains(kFailure)) << n;
}

INSTANTIATE_TEST_SUITE_P(Loaders, HostileFolder,
                         ::testing::Values(HostileFolderCase{"AProgramOfTheName", true, false},
                                           HostileFolderCase{"APlainFileOfTheName", false, true},
                                           HostileFolderCase{"Both", true, true}),
                         [](const ::testing::TestParamInfo<HostileFolderCase>& case_info) {
                           return std::string(case_info.param.label);
                         });

TEST(LoaderUsage, RunsTheLoaderWithNoArguments) {
  Scene scene;
  Settings settings;
  settings.q4().pattern = 4;
  settings.q4().option1 = "-a";
  settings.q4().option2 = "-b";
  scene.install(settings);
  scene.standard_loaders();
  scene.picture("TEN.Q4");
  tov_test::RunResult result = scene.run({"4", "X", "HELP"});
  expect_still_running_at_end(result);
  EXPECT_EQ(scene.records(), std::vector<std::string>{"QLOAD"});
}

// During loader choice the usage display gives back the loader choice screen:
// its list, its prompt in place of the status lines and its pressed key box.
TEST(LoaderUsage, DuringLoaderChoiceTheLoaderChoiceScreenComesBack) {
  Scene scene;
  Settings settings;
  scene.install(settings);
  scene.standard_loaders();
  scene.picture("ONE.JPG");
  tov_test::write_executable(scene.pic() + "/VIEW.EXE", "#!/bin/sh\n");
  // Jcfg, pattern 1 at once: loader choice lists PIC's programs.
  tov_test::RunResult result = scene.run({"J", "RETURN", "DOWN", "DOWN", "P", "X", "HELP"});
  expect_still_running_at_end(result);
  tov_test::Snapshot before = tov_test::snapshot(result, 5);
  ASSERT_TRUE(before.contains("VIEW.EXE")) << before.screen_text();
  ASSERT_FALSE(before.contains("DIR=No.")) << before.screen_text();
  tov_test::Snapshot shown = tov_test::snapshot(result, 6);
  EXPECT_TRUE(shown.contains("JLOAD RAN")) << shown.screen_text();
  tov_test::Snapshot back = tov_test::snapshot(result, 7);
  EXPECT_EQ(before.rows, back.rows) << back.screen_text();
  EXPECT_TRUE(same_graphics(result, 5, 7));
}

// ---------------------------------------------------------------------------
// SIGTERM while a loader runs: the loader's group is ended first, then the
// run ends by the signal with a final snapshot of what the loader showed.

TEST(LaunchFile, SigtermDuringALoaderEndsItAndWritesAFinalSnapshot) {
  Scene scene;
  Settings settings;
  scene.install(settings);
  const std::string pids = scene.root.path + "/pids";
  scene.loader("jload", "JLOAD", 0,
               "echo 'LOADER IS VIEWING'\nsleep 60 &\necho \"$$ $PPID $!\" > '" + pids + ".part'; mv '" +
                   pids + ".part' '" + pids + "'\nwait");
  scene.picture("ONE.JPG");
  tov_test::RunResult result;
  std::thread runner([&] { result = scene.run({"DOWN", "DOWN", "RETURN", "HELP"}); });
  int loader = 0, program = 0, background = 0;
  for (int i = 0; i < 3000 && !tov_test::file_exists(pids); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool started =
      std::sscanf(tov_test::read_file(pids).c_str(), "%d %d %d", &loader, &program, &background) == 3;
  if (started) kill(program, SIGTERM);
  runner.join();
  ASSERT_TRUE(started) << result.stderr_text;
  EXPECT_TRUE(result.signalled);
  EXPECT_EQ(result.exit_status, 128 + SIGTERM);
  const tov_test::Snapshot last = tov_test::last_snapshot(result);
  EXPECT_EQ(result.snapshot_count, 4);
  EXPECT_TRUE(last.contains("LOADER IS VIEWING")) << last.screen_text();
  for (int pid : {loader, background}) {
    bool gone = false;
    for (int i = 0; i < 1000 && !gone; ++i) {
      const std::string stat = tov_test::read_file("/proc/" + std::to_string(pid) + "/stat");
      gone = stat.empty() || stat.find(") Z") != std::string::npos;
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone) << pid << " is still running";
    if (!gone) kill(pid, SIGKILL);
  }
}

// ---------------------------------------------------------------------------
// A hundred launches leave no descriptor and no child behind.

TEST(LaunchFile, AHundredLaunchesLeaveNoDescriptorOrChildBehind) {
  Scene scene;
  Settings settings;
  scene.install(settings);
  // The loader looks at its parent, the program: its open descriptors (but for
  // pipes and terminal sides, which the program closes only just after the
  // start: the in-process test counts those exactly; and for one closed while
  // ls looked, which shows no target), and its children (the loader itself,
  // and any earlier loader not yet reaped).
  scene.loader("jload", "JLOAD", 0,
               "fds=$(ls -l /proc/$PPID/fd | grep -e ' -> ' | grep -v -e 'pipe:' -e '/dev/pts/' | wc -l)\n"
               "kids=0\n"
               "for s in /proc/[0-9]*/stat; do\n"
               "  { read -r line < \"$s\"; } 2>/dev/null || continue\n"
               "  set -- ${line##*) }\n"
               "  [ \"$2\" = \"$PPID\" ] && kids=$((kids + 1))\n"
               "done\n"
               "echo \"$fds $kids\" >> '" +
                   scene.root.path + "/probe.txt'");
  scene.picture("ONE.JPG");
  std::vector<std::string> keys = {"DOWN", "DOWN"};
  for (int i = 0; i < 100; ++i) keys.push_back("RETURN");
  keys.push_back("HELP");
  tov_test::RunResult result = scene.run(keys);
  expect_still_running_at_end(result);
  ASSERT_EQ(scene.records().size(), 100u);
  std::istringstream probe(tov_test::read_file(scene.root.path + "/probe.txt"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(probe, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 100u);
  int first_fds = 0, kids = 0;
  std::istringstream(lines.front()) >> first_fds >> kids;
  EXPECT_EQ(kids, 1) << lines.front();
  EXPECT_GT(first_fds, 0);
  for (const std::string& line : lines) EXPECT_EQ(line, lines.front());
}

}  // namespace
