// The whole program, headless, under faults of the host around it: a directory
// that goes away while it is shown, a host tree deeper than DOS paths reach, and
// loaders that close their standard streams.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/headless_run.h"

namespace {

// The program copied into prog/ beside a TOV.CFG that registers `jpg_loader`
// (a DOS path) for JPG files with pattern 1; drive A: on disk/.
struct Installation {
  tov_test::TempDir top;
  std::string program, disk;

  explicit Installation(const std::string& jpg_loader, const char* stop_switch = "OFF") {
    disk = top.path + "/disk";
    tov_test::make_dirs(disk);
    std::string settings;
    for (const char* type : {"J", "Q", "M"}) {
      const std::string loader = std::string(type) == "J" ? jpg_loader : "<NONE>";
      settings += std::string("@PT") + type + "   1\r\n@" + type + "   " + loader + "   " +
                  (std::string(type) == "J" ? stop_switch : "OFF") + "\r\n@O" + type + "1  \r\n@O" + type +
                  "2  \r\n";
    }
    program = tov_test::install_tov(top.path + "/prog", &settings);
  }

  tov_test::RunResult run(const std::string& cwd, const std::vector<std::string>& keys,
                          std::vector<std::pair<std::string, std::string>> env = {}) const {
    tov_test::HeadlessRun run;
    run.binary = program;
    run.drives = {{'A', disk}};
    run.cwd = cwd;
    run.keys = keys;
    run.env = std::move(env);
    return tov_test::run_headless(run);
  }
};

// An ending of the program's own: status 1, no signal, no sanitizer report.
void expect_own_end(const tov_test::RunResult& result) {
  EXPECT_EQ(result.exit_status, 1) << result.stderr_text;
  EXPECT_FALSE(result.signalled);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.stderr_text.find("Sanitizer"), std::string::npos) << result.stderr_text;
  EXPECT_EQ(result.stderr_text.find("runtime error"), std::string::npos) << result.stderr_text;
}

// A host shell script as a loader: disk/BIN/<name> is seen as A:\BIN\<NAME>.EXE.
void write_loader(const Installation& install, const std::string& name, const std::string& script) {
  tov_test::write_executable(install.disk + "/BIN/" + name, "#!/bin/sh\n" + script);
}

TEST(HostTreeFaults, ADirectoryRemovedWhileShownThenOpenedLeavesTheProgramOnItsParent) {
  // Marked files run without re-reading the list, so TRIP stays on the page
  // after the loader removed it.
  Installation install("A:\\BIN\\RMTRIP.EXE");
  write_loader(install, "rmtrip", "rm -rf \"$(dirname \"$1\")/TRIP\"\n");
  const std::string pic = install.disk + "/PIC";
  tov_test::make_dirs(pic + "/TRIP");
  tov_test::write_file(pic + "/TRIP/BEACH.JPG", "x");
  tov_test::write_file(pic + "/SUN.JPG", "x");
  // "." ".." TRIP SUN.JPG, the bar on ".": mark SUN.JPG (the bar wraps to "."),
  // run the marked files, go down to TRIP and open it.
  tov_test::RunResult result =
      install.run(pic, {"DOWN", "DOWN", "DOWN", "SPACE", "C", "DOWN", "DOWN", "RETURN", "DOWN", "ESC"});
  expect_own_end(result);
  EXPECT_FALSE(tov_test::file_exists(pic + "/TRIP")) << "the loader did not run";
  ASSERT_EQ(result.snapshot_count, 11) << result.stderr_text;
  const tov_test::Snapshot before = tov_test::snapshot(result, 8);  // waiting for RETURN, TRIP removed
  ASSERT_TRUE(before.loaded) << before.error;
  EXPECT_TRUE(before.contains("TRIP")) << before.screen_text();
  const tov_test::Snapshot after = tov_test::snapshot(result, 9);
  ASSERT_TRUE(after.loaded) << after.error;
  EXPECT_FALSE(after.contains("TRIP")) << after.screen_text();
  EXPECT_FALSE(after.contains("BEACH.JPG")) << after.screen_text();
  EXPECT_TRUE(after.contains("SUN.JPG")) << after.screen_text();
}

// Directories DIRECTRY inside each other, `depth` deep under disk/, a file in each.
std::string make_deep_tree(const Installation& install, int depth) {
  std::string path = install.disk;
  for (int level = 0; level < depth; ++level) {
    path += "/DIRECTRY";
    tov_test::make_dirs(path);
    tov_test::write_file(path + "/L" + std::to_string(level + 1) + ".JPG", "x");
  }
  return path;
}

TEST(HostTreeFaults, GoingDownATreeDeeperThanDosPathsReachStopsAtTheDeepestThatFits) {
  Installation install("<NONE>");
  make_deep_tree(install, 20);
  const std::string start = install.disk + "/DIRECTRY";
  // In each directory: "." ".." DIRECTRY L<n>.JPG, the bar on "." at the start
  // and on ".." after entering. Down to DIRECTRY and open it, again and again;
  // where it cannot be entered the bar stays on it and RETURN is tried again.
  std::vector<std::string> keys = {"DOWN"};
  for (int i = 0; i < 11; ++i) {
    keys.push_back("DOWN");
    keys.push_back("RETURN");
  }
  keys.insert(keys.end(), {"DOWN", "RETURN", "RETURN", "RETURN", "ESC"});
  tov_test::RunResult result = install.run(start, keys);
  expect_own_end(result);
  ASSERT_EQ(result.snapshot_count, static_cast<int>(keys.size()) + 1) << result.stderr_text;
  // A search path holds 120 bytes: "A:" and "\*" leave room for 12 levels of
  // "\DIRECTRY". The list shows the deepest of them and stays there.
  int deepest = 0;
  for (int n = 1; n <= result.snapshot_count; ++n) {
    const tov_test::Snapshot shot = tov_test::snapshot(result, n);
    ASSERT_TRUE(shot.loaded) << shot.error;
    for (int level = 1; level <= 20; ++level) {
      if (shot.contains("L" + std::to_string(level) + ".JPG")) deepest = std::max(deepest, level);
    }
  }
  EXPECT_EQ(deepest, 12);
  const tov_test::Snapshot last = tov_test::snapshot(result, result.snapshot_count - 1);  // before ESC
  EXPECT_TRUE(last.contains("L12.JPG")) << last.screen_text();
  EXPECT_TRUE(last.contains("DIRECTRY")) << last.screen_text();
}

TEST(HostTreeFaults, StartingInADirectoryDeeperThanDosPathsReachEndsWithoutHarm) {
  Installation install("<NONE>");
  const std::string deepest = make_deep_tree(install, 20);
  // The current directory cannot be named in DOS: a message, a key, the end.
  tov_test::RunResult result = install.run(deepest, {"ESC", "ESC"});
  expect_own_end(result);
  EXPECT_EQ(result.snapshot_count, 2);
  const tov_test::Snapshot first = tov_test::snapshot(result, 1);
  ASSERT_TRUE(first.loaded) << first.error;
  EXPECT_FALSE(first.graphics_mode);
  bool message = false;
  for (int row = 1; row <= 24; ++row)
    message = message || first.row_text(row).find_first_not_of(' ') != std::string::npos;
  EXPECT_TRUE(message) << first.screen_text();
  // It never lists some other directory instead.
  for (int n = 1; n <= result.snapshot_count; ++n) {
    const tov_test::Snapshot shot = tov_test::snapshot(result, n);
    for (int level = 1; level < 20; ++level) {
      EXPECT_FALSE(shot.contains("L" + std::to_string(level) + ".JPG")) << shot.screen_text();
    }
  }
}

// Loaders that close their standard streams at once and end later: the program
// waits for their end, not for the end of their output, and goes on.
struct StreamCase {
  const char* what;
  const char* closing;  // shell redirections
};

const StreamCase kStreamCases[] = {
    {"all three", "exec 0<&- 1>&- 2>&-"},
    {"output and error", "exec 1>&- 2>&-"},
    {"input only", "exec 0<&-"},
};

TEST(HostTreeFaults, LoadersThatCloseTheirStandardStreamsAreWaitedForAndTheProgramGoesOn) {
  for (const StreamCase& c : kStreamCases) {
    SCOPED_TRACE(c.what);
    Installation install("A:\\BIN\\CLOSER.EXE");
    const std::string mark = install.top.path + "/loader-ended";
    write_loader(install, "closer",
                 std::string("echo before\n") + c.closing + "\nsleep 1\necho ended >\"$MARK\"\nexit 0\n");
    const std::string pic = install.disk + "/PIC";
    tov_test::write_file(pic + "/SUN.JPG", "x");
    tov_test::make_dirs(pic + "/SUB");
    // "." ".." SUB SUN.JPG, the bar on ".": open SUN.JPG, then move on.
    tov_test::RunResult result =
        install.run(pic, {"DOWN", "DOWN", "DOWN", "RETURN", "UP", "ESC"}, {{"MARK", mark}});
    // The mark is there as the program ends: it waited for the loader's end.
    EXPECT_EQ(tov_test::read_file(mark), "ended\n");
    expect_own_end(result);
    ASSERT_EQ(result.snapshot_count, 7) << result.stderr_text;
    const tov_test::Snapshot back = tov_test::snapshot(result, 5);
    ASSERT_TRUE(back.loaded) << back.error;
    EXPECT_TRUE(back.contains("SUN.JPG")) << back.screen_text();
    EXPECT_TRUE(back.contains("SUB")) << back.screen_text();
  }
}

}  // namespace
