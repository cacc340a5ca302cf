// What a registration's rewrite of the settings file keeps: values the user
// wrote by hand that the program had to cut, what another program beside the
// same file wrote meanwhile, and a file the user protected.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "settings/loader_settings.h"
#include "settings/settings_file.h"
#include "support/headless_run.h"
#include "support/host_tools.h"
#include "support/machine_view.h"

namespace {

constexpr uid_t kNobody = 65534;

// The settings file that write_settings makes for three loaders, every pattern 1.
std::string settings_text(const std::string& folder, const char* jpg, const char* q4, const char* mag) {
  LoaderSettings s;
  reset_loader_settings(&s);
  const char* loaders[] = {jpg, q4, mag};
  for (int t = 0; t < kImageTypeCount; ++t) {
    std::strcpy(s.loader[t], loaders[t]);
    std::strcpy(s.stop_switch[t], "OFF");
  }
  std::string error;
  EXPECT_TRUE(tov_test::configure_drives({{'A', folder}}, {}, &error)) << error;
  EXPECT_EQ(write_settings("A:\\TOV.CFG", &s), 0);
  return tov_test::read_file(folder + "/TOV.CFG");
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Keys that register the program JV.EXE of A:\PIC (the third entry, after . and
// ..) as the loader of the type whose key is given, pattern 1, pause on.
std::vector<std::string> register_jv(const std::string& type_key) {
  return {type_key, "RETURN", "DOWN", "DOWN", "RETURN", "SHIFT+Y"};
}

// A program folder with tov and its settings file, and drive A: with a picture
// and two programs in A:\PIC.
struct Tree {
  tov_test::TempDir top;
  std::string prog, disk;
  Tree() {
    prog = top.path + "/prog";
    disk = top.path + "/disk";
    tov_test::install_tov(prog, nullptr);
    tov_test::write_file(disk + "/PIC/SUN.JPG", "x");
    tov_test::write_executable(disk + "/PIC/jv", "#!/bin/sh\nexit 0\n");
  }
  std::string settings_file() const { return prog + "/TOV.CFG"; }
  tov_test::HeadlessRun run(const std::vector<std::string>& keys) const {
    tov_test::HeadlessRun r;
    r.binary = prog + "/tov";
    r.drives = {{'A', disk}};
    r.cwd = disk + "/PIC";
    r.keys = keys;
    return r;
  }
};

TEST(SettingsRewrite, ValuesCutForTheirFieldsAreWrittenBackWholeUnlessTheirTypeIsRegistered) {
  Tree tree;
  const std::string long_loader = "A:\\" + std::string(53, 'D') + "\\JLOAD.EXE";  // 66 characters
  const std::string long_option = "-" + std::string(39, 'o');                     // 40 characters
  const std::string long_mag_option = "/" + std::string(35, 'm');
  std::string text =
      settings_text(tree.prog, "A:\\VIEW\\JLOAD.EXE", "A:\\VIEW\\QLOAD.EXE", "A:\\VIEW\\MLOAD.EXE");
  text = replaced(text, "@J   A:\\VIEW\\JLOAD.EXE   OFF", "@J   " + long_loader + "   OFF");
  text = replaced(text, "@OJ1  \r\n", "@OJ1 " + long_option + "\r\n");
  text = replaced(text, "@OM1  \r\n", "@OM1 " + long_mag_option + "\r\n");
  tov_test::write_file(tree.settings_file(), text);

  // The MAG loader is registered; the JPG values were never touched.
  std::vector<std::string> keys = register_jv("M");
  keys.push_back("DOWN");
  tov_test::RunResult result = tov_test::run_headless(tree.run(keys));
  ASSERT_EQ(result.exit_status, 75) << result.stderr_text;

  // Pattern 1 clears the registered type's options, as a registration does.
  std::string expected = replaced(text, "@M   A:\\VIEW\\MLOAD.EXE   OFF", "@M   A:\\PIC\\JV.EXE   ON");
  expected = replaced(expected, "@OM1 " + long_mag_option + "\r\n", "@OM1  \r\n");
  EXPECT_EQ(tov_test::read_file(tree.settings_file()), expected);
}

TEST(SettingsRewrite, ARegistrationKeepsWhatAnotherProgramWroteAfterThisOneRead) {
  Tree tree;
  // The JPG loader runs a second tov beside the same settings file, which
  // registers the MAG loader while the first one waits for it.
  tov_test::write_file(tree.top.path + "/second.keys",
                       "M\nRETURN\nDOWN\nDOWN\nDOWN\nRETURN\nSHIFT+N\nDOWN\n");
  tov_test::make_dirs(tree.top.path + "/second-snaps");
  tov_test::write_executable(tree.disk + "/PIC/second",
                             "#!/bin/sh\ncd " + tree.disk + "/PIC && " + tree.prog +
                                 "/tov --frontend=headless --keys " + tree.top.path +
                                 "/second.keys --snapshots " + tree.top.path +
                                 "/second-snaps --drive A=" + tree.disk + " >/dev/null 2>&1\nexit 0\n");
  std::string text =
      settings_text(tree.prog, "A:\\PIC\\SECOND.EXE", "A:\\VIEW\\QLOAD.EXE", "A:\\VIEW\\MLOAD.EXE");
  tov_test::write_file(tree.settings_file(), text);

  // The first opens SUN.JPG (running the second), then registers the Q4 loader.
  std::vector<std::string> keys = {"DOWN", "DOWN", "RETURN"};
  for (const std::string& key : register_jv("Q")) keys.push_back(key);
  keys.push_back("DOWN");
  tov_test::RunResult result = tov_test::run_headless(tree.run(keys));
  ASSERT_EQ(result.exit_status, 75) << result.stderr_text;

  const std::string file = tov_test::read_file(tree.settings_file());
  EXPECT_NE(file.find("\r\n@M   A:\\PIC\\SECOND.EXE   OFF\r\n"), std::string::npos)
      << "the second program's registration was undone:\n"
      << file;
  EXPECT_NE(file.find("\r\n@Q   A:\\PIC\\JV.EXE   ON\r\n"), std::string::npos) << file;
  EXPECT_NE(file.find("\r\n@J   A:\\PIC\\SECOND.EXE   OFF\r\n"), std::string::npos) << file;
}

// Runs `command` as nobody when the test runs as root, so that permission bits hold.
std::vector<std::string> as_user(std::vector<std::string> command) {
  if (geteuid() != 0) return command;
  std::vector<std::string> argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  argv.insert(argv.end(), command.begin(), command.end());
  return argv;
}

TEST(SettingsRewrite, AFileTheUserMayNotWriteStaysAsItIsAndTheUserIsTold) {
  if (geteuid() == 0 && access("/usr/bin/setpriv", X_OK) != 0)
    GTEST_SKIP() << "running as root without setpriv";
  Tree tree;
  const std::string text =
      settings_text(tree.prog, "A:\\VIEW\\JLOAD.EXE", "A:\\VIEW\\QLOAD.EXE", "A:\\VIEW\\MLOAD.EXE");
  tov_test::write_file(tree.settings_file(), text);
  const std::string snaps = tree.top.path + "/snaps";
  tov_test::make_dirs(snaps);
  // The user owns the folder and may replace files in it, but protected the file.
  for (const std::string& path : {tree.top.path, tree.prog, tree.settings_file(), snaps, tree.disk,
                                  tree.disk + "/PIC", tree.disk + "/PIC/SUN.JPG", tree.disk + "/PIC/jv"}) {
    if (geteuid() != 0) break;
    ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0) << path;
  }
  ASSERT_EQ(chmod(tree.settings_file().c_str(), 0444), 0);

  std::vector<std::string> keys = register_jv("J");
  keys.insert(keys.end(), {"RETURN", "DOWN"});
  const std::string script = tov_test::write_key_script(tree.top.path + "/keys", keys);
  tov_test::RunResult result =
      tov_test::run_program(as_user({tree.prog + "/tov", "--frontend=headless", "--keys", script,
                                     "--snapshots", snaps, "--drive", "A=" + tree.disk}),
                            tree.disk + "/PIC");
  ASSERT_EQ(result.exit_status, 75) << result.stderr_text;
  EXPECT_EQ(tov_test::read_file(tree.settings_file()), text);
  struct stat st;
  ASSERT_EQ(stat(tree.settings_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_EQ(names_in(tree.prog), (std::vector<std::string>{"TOV.CFG", "tov"}));
  const int count = tov_test::count_snapshots(snaps);
  ASSERT_GE(count, 3);
  const tov_test::Snapshot told = tov_test::read_snapshot(tov_test::snapshot_txt_path(snaps, count - 2));
  EXPECT_TRUE(told.contains("TOV.CFG に書き込めませんでした")) << told.screen_text();
}

TEST(SettingsRewrite, AReplacedFileKeepsItsModeOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another owner needs root";
  Tree tree;
  tov_test::write_file(tree.settings_file(), settings_text(tree.prog, "A:\\VIEW\\JLOAD.EXE",
                                                           "A:\\VIEW\\QLOAD.EXE", "A:\\VIEW\\MLOAD.EXE"));
  ASSERT_EQ(chown(tree.settings_file().c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(tree.settings_file().c_str(), 0640), 0);

  std::vector<std::string> keys = register_jv("J");
  keys.push_back("DOWN");
  tov_test::RunResult result = tov_test::run_headless(tree.run(keys));
  ASSERT_EQ(result.exit_status, 75) << result.stderr_text;
  ASSERT_NE(tov_test::read_file(tree.settings_file()).find("@J   A:\\PIC\\JV.EXE   ON"), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat(tree.settings_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(st.st_gid, kNobody);
}

// Whether a process waits for a lock: /proc/locks lists waiters with "->".
bool some_lock_is_waited_for() {
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line))
    if (line.find("->") != std::string::npos) return true;
  return false;
}

TEST(SettingsRewrite, ARegistrationWaitsForTheLockAndTakesInWhatItsHolderWrote) {
  tov_test::TempDir folder;
  const std::string text = settings_text(folder.path, "A:\\J0.EXE", "A:\\Q0.EXE", "A:\\M0.EXE");
  tov_test::write_file(folder.path + "/TOV.CFG", text);
  LoaderSettings settings;
  reset_loader_settings(&settings);
  char program_path[] = "A:\\TOV.EXE";
  ASSERT_EQ(read_settings(program_path, &settings), kSettingsRead);

  const int folder_fd = open(folder.path.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder_fd, 0);
  ASSERT_EQ(flock(folder_fd, LOCK_EX), 0);
  const pid_t child = fork();
  if (child == 0) {
    std::strcpy(settings.loader[0], "A:\\J1.EXE");
    _exit(save_registration("A:\\TOV.CFG", kImageJpg, &settings) == 0 ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  // The holder writes the MAG loader while the registration waits for it.
  bool waited = false;
  for (int i = 0; i < 3000 && !waited; ++i) {
    waited = some_lock_is_waited_for();
    if (!waited) usleep(10000);
  }
  EXPECT_TRUE(waited) << "the registration did not wait for the lock";
  EXPECT_EQ(tov_test::read_file(folder.path + "/TOV.CFG"), text) << "written while another held the lock";
  tov_test::write_file(folder.path + "/TOV.CFG", replaced(text, "@M   A:\\M0.EXE", "@M   A:\\M2.EXE"));
  flock(folder_fd, LOCK_UN);
  close(folder_fd);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  const std::string file = tov_test::read_file(folder.path + "/TOV.CFG");
  EXPECT_NE(file.find("@J   A:\\J1.EXE   OFF"), std::string::npos) << file;
  EXPECT_NE(file.find("@M   A:\\M2.EXE   OFF"), std::string::npos) << file;
  EXPECT_NE(file.find("@Q   A:\\Q0.EXE   OFF"), std::string::npos) << file;
}

// Ctrl-C in the terminal asks the program to end, which presses ESC through
// every dialog; ESC at an option prompt keeps the old option and goes on, so
// the registration itself must see that the program is ending.
TEST(SettingsRewrite, EndingTheProgramDuringARegistrationSavesNothingOfIt) {
  tov_tools::Installation install(tov_test::tov_binary(), {"SUN.JPG"});
  ASSERT_TRUE(install.ready) << install.error;
  tov_test::write_executable(install.disk + "/jv", "#!/bin/sh\nexit 0\n");
  const std::string settings_file = install.top + "/prog/TOV.CFG";
  const std::string text = tov_test::read_file(settings_file);

  tov_tools::PtyRun run(tov_tools::pty_options(
      {install.program, "--frontend=terminal", "--drive", "A=" + install.disk}, install.disk));
  ASSERT_NE(run.wait_for("SUN.JPG"), std::string::npos) << run.output;
  run.send("j");
  ASSERT_NE(run.wait_for("[option2]"), std::string::npos) << "no pattern chooser";
  // Pattern 2: one option field after the pause question. Each move is drawn
  // before the next key goes, so that no key overtakes another.
  const auto move_down = [&run] {
    const std::size_t before = run.output.size();
    run.send("\x1b[B");
    run.pump(15000);  // returns with the first bytes of the redraw
    EXPECT_GT(run.output.size(), before) << "the move was not drawn";
  };
  move_down();
  std::size_t from = run.output.size();
  run.send("\r");
  ASSERT_NE(run.wait_for("JV.EXE", from), std::string::npos) << "no loader choice";
  move_down();
  from = run.output.size();
  run.send("\r");
  ASSERT_NE(run.wait_for("(Y/N)", from), std::string::npos) << "no pause question";
  from = run.output.size();
  run.send("y");
  ASSERT_NE(run.wait_for("[option1]", from), std::string::npos)
      << "no option prompt" << run.output.substr(from);
  run.send("\x03");
  EXPECT_EQ(run.wait_for_end(), 1);
  EXPECT_EQ(tov_test::read_file(settings_file), text) << "the interrupted registration was saved";
}

}  // namespace
