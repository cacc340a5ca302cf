// What a registration's rewrite of the settings file keeps: values the user
// wrote by hand that the program had to cut, what another program beside the
// same file wrote meanwhile, and a file the user protected.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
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

// The names in a folder, less the lock file that writers of TOV.CFG keep beside it.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename() != ".TOV.CFG.tov-lock") names.push_back(entry.path().filename());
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

// Whether process `pid` has `path` open: a writer waiting for the lock holds
// the lock file open.
bool holds_open(pid_t pid, const std::string& path) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
    std::error_code link_error;
    if (std::filesystem::read_symlink(entry.path(), link_error) == path) return true;
  }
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

  // Another program beside the file holds its lock.
  const std::string lock_file = folder.path + "/.TOV.CFG.tov-lock";
  const int lock_fd = open(lock_file.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(lock_fd, 0);
  ASSERT_EQ(flock(lock_fd, LOCK_EX), 0);
  const pid_t child = fork();
  if (child == 0) {
    std::strcpy(settings.loader[0], "A:\\J1.EXE");
    _exit(save_registration("A:\\TOV.CFG", kImageJpg, &settings) == 0 ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  // The holder writes the MAG loader while the registration waits for it.
  EXPECT_TRUE(tov_tools::eventually([&] { return holds_open(child, lock_file); }))
      << "the registration did not wait for the lock";
  EXPECT_EQ(tov_test::read_file(folder.path + "/TOV.CFG"), text) << "written while another held the lock";
  tov_test::write_file(folder.path + "/TOV.CFG", replaced(text, "@M   A:\\M0.EXE", "@M   A:\\M2.EXE"));
  flock(lock_fd, LOCK_UN);
  close(lock_fd);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  const std::string file = tov_test::read_file(folder.path + "/TOV.CFG");
  EXPECT_NE(file.find("@J   A:\\J1.EXE   OFF"), std::string::npos) << file;
  EXPECT_NE(file.find("@M   A:\\M2.EXE   OFF"), std::string::npos) << file;
  EXPECT_NE(file.find("@Q   A:\\Q0.EXE   OFF"), std::string::npos) << file;
}

// A process of another user that holds the settings folder and the file itself
// locked (reading them is enough for that) keeps a start from nothing and a
// registration from nothing: the lock file that tov takes is one that user
// cannot open at all.
TEST(SettingsRewrite, AnotherUsersLocksOnTheFolderAndTheFileHoldNothingUp) {
  if (geteuid() != 0) GTEST_SKIP() << "a second user needs root";
  Tree tree;
  const std::string text =
      settings_text(tree.prog, "A:\\VIEW\\JLOAD.EXE", "A:\\VIEW\\QLOAD.EXE", "A:\\VIEW\\MLOAD.EXE");
  tov_test::write_file(tree.settings_file(), text);
  ASSERT_EQ(chmod(tree.top.path.c_str(), 0755), 0);
  ASSERT_EQ(chmod(tree.prog.c_str(), 0755), 0);
  ASSERT_EQ(chmod(tree.settings_file().c_str(), 0644), 0);
  const std::string lock_file = tree.prog + "/.TOV.CFG.tov-lock";

  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    close(ready[0]);
    if (setresgid(kNobody, kNobody, kNobody) != 0 || setresuid(kNobody, kNobody, kNobody) != 0) _exit(2);
    for (const std::string& path : {tree.prog, tree.settings_file()}) {
      const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(3);
    }
    if (write(ready[1], "k", 1) != 1) _exit(4);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the other user could not lock the folder and the file";
  close(ready[0]);

  std::vector<std::string> keys = register_jv("J");
  keys.push_back("DOWN");
  tov_test::HeadlessRun run = tree.run(keys);
  run.kill_after_seconds = 30;
  tov_test::RunResult result = tov_test::run_headless(run);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  ASSERT_FALSE(result.timed_out) << "tov waited for the other user's lock";
  ASSERT_EQ(result.exit_status, 75) << result.stderr_text;
  EXPECT_NE(tov_test::read_file(tree.settings_file()).find("@J   A:\\PIC\\JV.EXE   ON"), std::string::npos)
      << tov_test::read_file(tree.settings_file());

  // The lock file is the user's own, and the other user can open it in no way.
  struct stat st;
  ASSERT_EQ(lstat(lock_file.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  const pid_t prober = fork();
  if (prober == 0) {
    if (setresgid(kNobody, kNobody, kNobody) != 0 || setresuid(kNobody, kNobody, kNobody) != 0) _exit(2);
    for (const int flags : {O_RDONLY, O_WRONLY, O_RDWR})
      if (open(lock_file.c_str(), flags | O_CLOEXEC) >= 0) _exit(1);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(prober, &status, 0), prober);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another user opened the lock file";
}

// A program of the user's own that holds the lock and does not let go (a
// writer that hangs): the start does not wait for it, and a registration gives
// up after its few seconds, tells the user and saves nothing.
TEST(SettingsRewrite, ALockHeldOnDoesNotHoldUpTheStartAndARegistrationIsTold) {
  Tree tree;
  const std::string text =
      settings_text(tree.prog, "A:\\VIEW\\JLOAD.EXE", "A:\\VIEW\\QLOAD.EXE", "A:\\VIEW\\MLOAD.EXE");
  tov_test::write_file(tree.settings_file(), text);
  const int lock_fd = open((tree.prog + "/.TOV.CFG.tov-lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock_fd, 0);
  ASSERT_EQ(flock(lock_fd, LOCK_EX), 0);

  std::vector<std::string> keys = register_jv("J");
  keys.insert(keys.end(), {"RETURN", "DOWN"});
  tov_test::HeadlessRun run = tree.run(keys);
  run.kill_after_seconds = 30;
  tov_test::RunResult result = tov_test::run_headless(run);
  close(lock_fd);
  ASSERT_FALSE(result.timed_out) << "tov waited for the lock without end";
  ASSERT_EQ(result.exit_status, 75) << result.stderr_text;
  const tov_test::Snapshot first = tov_test::snapshot(result, 1);
  EXPECT_TRUE(first.contains("SUN.JPG")) << first.screen_text();
  const tov_test::Snapshot told = tov_test::snapshot(result, result.snapshot_count - 2);
  EXPECT_TRUE(told.contains("TOV.CFG が使用中で書き込めませんでした")) << told.screen_text();
  EXPECT_EQ(tov_test::read_file(tree.settings_file()), text);
  EXPECT_EQ(names_in(tree.prog), (std::vector<std::string>{"TOV.CFG", "tov"}));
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
