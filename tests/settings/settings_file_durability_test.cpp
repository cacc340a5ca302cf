// The settings file under faults: a write killed between any two of its system
// calls, a write that fails part-way, a full disk, a program folder that cannot
// be written, and records the file cannot carry. Each leaves either the old or
// the new file whole, and the program starts on what is left.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "settings/loader_settings.h"
#include "settings/settings_file.h"
#include "support/headless_run.h"
#include "support/machine_view.h"

namespace {

constexpr char kSettingsDosPath[] = "A:\\TOV.CFG";
constexpr char kLockName[] = ".TOV.CFG.tov-lock";

LoaderSettings record(const char* loader, const char* stop, const char* option, int16_t pattern) {
  LoaderSettings s;
  reset_loader_settings(&s);
  for (int t = 0; t < kImageTypeCount; ++t) {
    std::snprintf(s.loader[t], kLoaderSize, "%s%d.EXE", loader, t);
    std::snprintf(s.stop_switch[t], kStopSwitchSize, "%s", stop);
    std::snprintf(s.option1[t], kOptionSize, "%s", option);
    s.pattern[t] = pattern;
  }
  return s;
}

bool same_record(const LoaderSettings& a, const LoaderSettings& b) {
  for (int t = 0; t < kImageTypeCount; ++t) {
    if (a.pattern[t] != b.pattern[t] || std::strcmp(a.loader[t], b.loader[t]) != 0 ||
        std::strcmp(a.stop_switch[t], b.stop_switch[t]) != 0 ||
        std::strcmp(a.option1[t], b.option1[t]) != 0 || std::strcmp(a.option2[t], b.option2[t]) != 0)
      return false;
  }
  return true;
}

// Names in a folder other than TOV.CFG and the lock file that its writers
// keep beside it: what a write left behind.
std::vector<std::string> other_names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name != "TOV.CFG" && name != kLockName) names.push_back(name);
  }
  return names;
}

// Drive A: over a fresh folder that holds the settings file written from `old_record`.
struct SettingsFolder {
  tov_test::TempDir dir;
  std::string path;
  std::string old_text;

  explicit SettingsFolder(const LoaderSettings& old_record) {
    path = dir.path + "/prog";
    tov_test::make_dirs(path);
    map_drive();
    EXPECT_EQ(write_settings(kSettingsDosPath, &old_record), 0);
    old_text = tov_test::read_file(file());
    EXPECT_FALSE(old_text.empty());
  }
  void map_drive() const {
    std::string error;
    ASSERT_TRUE(tov_test::configure_drives({{'A', path}}, {}, &error)) << error;
  }
  std::string file() const { return path + "/TOV.CFG"; }
  void restore_old() const {
    tov_test::write_file(file(), old_text);
    for (const std::string& name : other_names(path)) tov_test::remove_tree(path + "/" + name);
  }
};

// Reads the folder's file as start-up does; the record it gives.
int16_t read_back(LoaderSettings* out) {
  reset_loader_settings(out);
  char program_path[] = "A:\\TOV.EXE";
  return read_settings(program_path, out);
}

// Exit codes of the forked writers below.
enum ChildCode : int {
  kChildWrote = 0,
  kChildWriteFailed = 1,
  kChildCannotSetUp = 2,
};

int child_exit_code(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// ---- Records the file cannot carry -------------------------------------------

struct UnwritableCase {
  const char* what;
  void (*spoil)(LoaderSettings*);
};

const UnwritableCase kUnwritable[] = {
    {"a loader with a space inside", [](LoaderSettings* s) { std::strcpy(s->loader[0], "A:\\MY LOAD.EXE"); }},
    {"a loader with a leading space", [](LoaderSettings* s) { std::strcpy(s->loader[1], " A:\\LOAD.EXE"); }},
    {"a loader with a tab", [](LoaderSettings* s) { std::strcpy(s->loader[2], "A:\\X.EXE\t"); }},
    {"a loader with a line end", [](LoaderSettings* s) { std::strcpy(s->loader[0], "A:\\X.EXE\n@PTJ 3"); }},
    {"a stop switch of two words", [](LoaderSettings* s) { std::strcpy(s->stop_switch[1], "O N"); }},
    {"a stop switch with a CR", [](LoaderSettings* s) { std::strcpy(s->stop_switch[2], "ON\r"); }},
    {"an option with a line end",
     [](LoaderSettings* s) { std::strcpy(s->option1[0], "-a\n@J   X.EXE   ON"); }},
    {"a second option with a line end", [](LoaderSettings* s) { std::strcpy(s->option2[2], "\n"); }},
};

TEST(SettingsFileDurability, RecordsThatWouldNotReadBackAreRefusedAndTheOldFileStays) {
  const LoaderSettings old_record = record("A:\\OLD", "ON", "-o", 2);
  SettingsFolder folder(old_record);
  for (const UnwritableCase& c : kUnwritable) {
    SCOPED_TRACE(c.what);
    LoaderSettings s = record("A:\\NEW", "OFF", "-n", 3);
    c.spoil(&s);
    const int16_t result = write_settings(kSettingsDosPath, &s);
    EXPECT_NE(result, 0);
    EXPECT_NE(result, 1);  // 1 means a cancelled registration to the caller
    EXPECT_EQ(tov_test::read_file(folder.file()), folder.old_text);
    EXPECT_TRUE(other_names(folder.path).empty());
  }
  // Only spaces stand for "none" and are written as placeholders, and an option
  // may hold spaces anywhere: such records are written and read back.
  LoaderSettings fine = record("A:\\NEW", "OFF", "  -a  b ", 4);
  std::strcpy(fine.loader[1], "   ");
  std::strcpy(fine.stop_switch[2], " ");
  std::strcpy(fine.option2[0], "a\rb");
  ASSERT_EQ(write_settings(kSettingsDosPath, &fine), 0);
  LoaderSettings read;
  ASSERT_EQ(read_back(&read), kSettingsRead);
  EXPECT_STREQ(read.option1[0], "  -a  b ");
  EXPECT_STREQ(read.option2[0], "a\rb");
  EXPECT_STREQ(read.loader[1], "<NONE>");
  EXPECT_STREQ(read.stop_switch[2], "OFF");
  EXPECT_STREQ(read.loader[0], "A:\\NEW0.EXE");
}

// ---- Killed between system calls -------------------------------------------------

// Runs write_settings in a traced child and kills it at its `kill_at`-th system
// call stop (entry and exit each count); -1 lets it finish. Returns the number
// of stops it went through.
int write_killed_at(const LoaderSettings& s, int kill_at) {
  pid_t pid = fork();
  if (pid == 0) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);
    _exit(write_settings(kSettingsDosPath, &s) == 0 ? kChildWrote : kChildWriteFailed);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return -1;
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
  int stops = 0;
  int deliver = 0;
  while (true) {
    if (ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver))) != 0) break;
    deliver = 0;
    if (waitpid(pid, &status, 0) != pid || WIFEXITED(status) || WIFSIGNALED(status)) return stops;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      deliver = WSTOPSIG(status);
      continue;
    }
    if (stops == kill_at) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return stops;
    }
    ++stops;
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return stops;
}

bool can_trace() {
  pid_t pid = fork();
  if (pid == 0) {
    _exit(ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0 ? 0 : 1);
  }
  return child_exit_code(pid) == 0;
}

TEST(SettingsFileDurability, AWriteKilledBetweenAnyTwoSystemCallsLeavesTheOldOrTheNewFile) {
  if (!can_trace()) GTEST_SKIP() << "ptrace is not permitted here";
  const LoaderSettings old_record = record("A:\\OLD", "ON", "-o", 2);
  const LoaderSettings new_record = record("A:\\NEW", "OFF", "-n", 4);
  SettingsFolder folder(old_record);

  const int total = write_killed_at(new_record, -1);
  const std::string new_text = tov_test::read_file(folder.file());
  ASSERT_NE(new_text, folder.old_text);
  ASSERT_GT(total, 10) << "the traced write made too few system calls to be the real one";

  int saw_old = 0, saw_new = 0;
  for (int k = 0; k <= total; ++k) {
    SCOPED_TRACE("killed at system call stop " + std::to_string(k) + " of " + std::to_string(total));
    folder.restore_old();
    write_killed_at(new_record, k);
    const std::string text = tov_test::read_file(folder.file());
    ASSERT_TRUE(text == folder.old_text || text == new_text) << "a mixed file:\n" << text;
    (text == new_text ? saw_new : saw_old)++;
    LoaderSettings read;
    ASSERT_EQ(read_back(&read), kSettingsRead);
    EXPECT_TRUE(same_record(read, text == new_text ? new_record : old_record));
    // Start-up clears away what the killed write left beside the file.
    EXPECT_EQ(other_names(folder.path), std::vector<std::string>{});
  }
  // The kill points reach from before the file was touched to after it was replaced.
  EXPECT_GT(saw_old, 0);
  EXPECT_GT(saw_new, 0);
}

// The program itself starts on a settings folder that a killed write left: the
// old file and a half-written new one beside it. Only that leftover goes: the
// user's own files that look like one, a new file that a writer still holds
// and one of another user's stay. With TOV.CFG a symbolic link, all this is in
// the folder of the file it points at.
enum class SettingsAt : uint8_t { kInTheFolder, kThroughALink };

class HalfWrittenReplacement : public ::testing::TestWithParam<SettingsAt> {};

TEST_P(HalfWrittenReplacement, StartUpRemovesOnlyTovsOwnLeftoverThatNobodyHolds) {
  tov_test::TempDir top;
  const std::string prog = top.path + "/prog", disk = top.path + "/disk";
  const std::string files = GetParam() == SettingsAt::kThroughALink ? top.path + "/real" : prog;
  tov_test::make_dirs(prog);
  tov_test::make_dirs(files);
  tov_test::make_dirs(disk + "/PIC");
  tov_test::write_file(disk + "/PIC/SUN.JPG", "x");
  std::error_code error;
  std::filesystem::copy_file(tov_test::tov_binary(), prog + "/tov", error);
  ASSERT_FALSE(error) << error.message();
  std::filesystem::permissions(prog + "/tov", std::filesystem::perms::owner_all);

  std::string map_error;
  ASSERT_TRUE(tov_test::configure_drives({{'A', files}}, {}, &map_error)) << map_error;
  const LoaderSettings s = record("A:\\VIEW", "ON", "-o", 1);
  ASSERT_EQ(write_settings(kSettingsDosPath, &s), 0);
  if (GetParam() == SettingsAt::kThroughALink) {
    ASSERT_EQ(symlink((files + "/TOV.CFG").c_str(), (prog + "/TOV.CFG").c_str()), 0);
  }
  const std::string settings_text = tov_test::read_file(files + "/TOV.CFG");
  const std::string leftover = files + "/.TOV.CFG.tov-unfinished-a1b2c3";
  tov_test::write_file(leftover, settings_text.substr(0, settings_text.size() / 2));
  // A replacement at work holds its new file locked.
  const std::string held = files + "/.TOV.CFG.tov-unfinished-h0ld3n";
  tov_test::write_file(held, "being written");
  const int held_fd = open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held_fd, 0);
  ASSERT_EQ(flock(held_fd, LOCK_EX), 0);
  const std::string foreign = files + "/.TOV.CFG.tov-unfinished-n0b0dy";
  if (geteuid() == 0) {
    tov_test::write_file(foreign, "another user's");
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
  }
  // Names that a user may give a file of their own, and near misses.
  const char* const kMine[] = {"/.TOV.CFG.backup",
                               "/.TOV.CFG.2024v1",
                               "/.TOV.CFG.a1b2c3",
                               "/.TOV.CFG.keep",
                               "/.TOV.CFG.tov-unfinished-a1b2c3d",
                               "/.OTHER.CFG.tov-unfinished-a1b2c3"};
  for (const char* name : kMine) tov_test::write_file(files + name, "mine");

  tov_test::HeadlessRun run;
  run.binary = prog + "/tov";
  run.drives = {{'A', disk}};
  run.cwd = disk + "/PIC";
  run.keys = {"ESC"};
  tov_test::RunResult result = tov_test::run_headless(run);
  close(held_fd);
  EXPECT_EQ(result.exit_status, 1) << result.stderr_text;
  tov_test::Snapshot first = tov_test::snapshot(result, 1);
  ASSERT_TRUE(first.loaded) << first.error;
  EXPECT_TRUE(first.contains("SUN.JPG")) << first.screen_text();
  EXPECT_FALSE(tov_test::file_exists(leftover)) << "the half-written file is still there";
  for (const char* name : kMine) EXPECT_EQ(tov_test::read_file(files + name), "mine") << name;
  EXPECT_EQ(tov_test::read_file(held), "being written");
  if (geteuid() == 0) {
    EXPECT_EQ(tov_test::read_file(foreign), "another user's");
  }
}

INSTANTIATE_TEST_SUITE_P(SettingsFileDurability, HalfWrittenReplacement,
                         ::testing::Values(SettingsAt::kInTheFolder, SettingsAt::kThroughALink),
                         [](const ::testing::TestParamInfo<SettingsAt>& case_info) {
                           return case_info.param == SettingsAt::kInTheFolder ? "InTheFolder"
                                                                              : "ThroughALink";
                         });

// ---- A write that fails part-way, a full disk --------------------------------------

// In a child whose files may grow to `limit_bytes` only (SIGXFSZ ignored, so
// the write fails with EFBIG as on a full disk).
int write_with_size_limit(const LoaderSettings& s, rlim_t limit_bytes) {
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{limit_bytes, limit_bytes};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(kChildCannotSetUp);
    _exit(write_settings(kSettingsDosPath, &s) == 0 ? kChildWrote : kChildWriteFailed);
  }
  return child_exit_code(pid);
}

TEST(SettingsFileDurability, AWriteThatFailsAtAnyByteKeepsTheOldFileAndLeavesNothingBehind) {
  const LoaderSettings old_record = record("A:\\OLD", "ON", "-o", 2);
  const LoaderSettings new_record = record("A:\\NEW", "OFF", "-n", 4);
  SettingsFolder folder(old_record);
  ASSERT_EQ(write_with_size_limit(new_record, RLIM_INFINITY), kChildWrote);
  const std::string new_text = tov_test::read_file(folder.file());
  ASSERT_FALSE(new_text.empty());

  for (rlim_t limit = 0; limit < new_text.size(); ++limit) {
    SCOPED_TRACE("file size limit " + std::to_string(limit));
    folder.restore_old();
    ASSERT_EQ(write_with_size_limit(new_record, limit), kChildWriteFailed);
    ASSERT_EQ(tov_test::read_file(folder.file()), folder.old_text);
    ASSERT_TRUE(other_names(folder.path).empty()) << other_names(folder.path)[0];
  }
  folder.restore_old();
  EXPECT_EQ(write_with_size_limit(new_record, new_text.size()), kChildWrote);
  EXPECT_EQ(tov_test::read_file(folder.file()), new_text);
}

// A full disk: a small tmpfs filled up, mounted in a private mount namespace of
// a child; where mounting is not permitted, a file size limit stands in.
TEST(SettingsFileDurability, AFullDiskKeepsTheOldFile) {
  const LoaderSettings old_record = record("A:\\OLD", "ON", "-o", 2);
  const LoaderSettings new_record = record("A:\\NEW", "OFF", "-n", 4);
  SettingsFolder folder(old_record);

  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    auto report = [&](const std::string& text) {
      ssize_t ignored = write(pipe_fds[1], text.data(), text.size());
      (void)ignored;
    };
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", folder.path.c_str(), "tmpfs", 0, "size=64k") != 0)
      _exit(kChildCannotSetUp);
    if (write_settings(kSettingsDosPath, &old_record) != 0) {
      report("the old file does not fit an empty disk");
      _exit(3);
    }
    // Fill what is left, then free too little for the new file.
    FILE* filler = std::fopen((folder.path + "/FILLER").c_str(), "wb");
    char block[512] = {};
    while (filler != nullptr && std::fwrite(block, 1, sizeof block, filler) == sizeof block &&
           std::fflush(filler) == 0) {
    }
    if (filler != nullptr) std::fclose(filler);
    const int16_t result = write_settings(kSettingsDosPath, &new_record);
    std::string text = tov_test::read_file(folder.file());
    std::string left;
    for (const std::string& name : other_names(folder.path)) {
      if (name != "FILLER") left += name + " ";
    }
    LoaderSettings read;
    const int16_t read_result = read_back(&read);
    if (result == 0) report("write_settings reported success on a full disk; ");
    if (result == 1) report("write_settings returned 1 (a cancel); ");
    if (text != folder.old_text) report("the old file changed; ");
    if (!left.empty()) report("left behind: " + left + "; ");
    if (read_result != kSettingsRead || !same_record(read, old_record))
      report("the old file does not read; ");
    _exit(0);
  }
  close(pipe_fds[1]);
  std::string problems;
  char buffer[512];
  ssize_t got;
  while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
    problems.append(buffer, static_cast<std::size_t>(got));
  close(pipe_fds[0]);
  const int code = child_exit_code(pid);
  if (code == kChildCannotSetUp) {
    // No tmpfs here: a file size limit below the new file's size is the same fault for one process.
    ASSERT_EQ(write_with_size_limit(new_record, 512), kChildWriteFailed);
    EXPECT_EQ(tov_test::read_file(folder.file()), folder.old_text);
    EXPECT_TRUE(other_names(folder.path).empty());
    return;
  }
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(problems.empty()) << problems;
}

// ---- A program folder that cannot be written ------------------------------------

// In a child that cannot create files in `folder`: as root, permission bits
// do not stop writes, so the child gives up root (or, failing that, sees the
// folder through a read-only bind mount). Returns the child's code.
int write_in_read_only_folder(const std::string& top, const std::string& folder, const LoaderSettings& s) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chmod(folder.c_str(), 0555) != 0) _exit(kChildCannotSetUp);
    if (geteuid() == 0) {
      const bool dropped = chmod(top.c_str(), 0755) == 0 && setresgid(65534, 65534, 65534) == 0 &&
                           setresuid(65534, 65534, 65534) == 0;
      if (!dropped &&
          (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
           mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
           mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0))
        _exit(kChildCannotSetUp);
    }
    // The folder must really refuse a new file, or the test proves nothing.
    if (open((folder + "/probe").c_str(), O_CREAT | O_WRONLY, 0644) >= 0) _exit(kChildCannotSetUp);
    const int16_t result = write_settings(kSettingsDosPath, &s);
    if (result == 1) _exit(10);
    LoaderSettings read;
    if (read_back(&read) != kSettingsRead) _exit(11);
    _exit(result == 0 ? kChildWrote : kChildWriteFailed);
  }
  const int code = child_exit_code(pid);
  chmod(folder.c_str(), 0755);
  return code;
}

// A settings folder that may be written but not read (mode 0300): the new file
// is renamed into place; only the folder's flush, which needs the folder
// opened, cannot be done. The write has succeeded.
TEST(SettingsFileDurability, AFolderThatCannotBeReadTakesTheNewFileAndTheWriteSucceeds) {
  const LoaderSettings old_record = record("A:\\OLD", "ON", "-o", 2);
  const LoaderSettings new_record = record("A:\\NEW", "OFF", "-n", 4);
  SettingsFolder folder(old_record);
  const pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0) {
      const bool dropped = chmod(folder.dir.path.c_str(), 0755) == 0 &&
                           chown(folder.path.c_str(), 65534, 65534) == 0 &&
                           chown(folder.file().c_str(), 65534, 65534) == 0 &&
                           setresgid(65534, 65534, 65534) == 0 && setresuid(65534, 65534, 65534) == 0;
      if (!dropped) _exit(kChildCannotSetUp);
    }
    if (chmod(folder.path.c_str(), 0300) != 0) _exit(kChildCannotSetUp);
    // The folder must really refuse to be opened, or the test proves nothing.
    const int probe = open(folder.path.c_str(), O_RDONLY | O_DIRECTORY);
    if (probe >= 0) _exit(kChildCannotSetUp);
    _exit(write_settings(kSettingsDosPath, &new_record) == 0 ? kChildWrote : kChildWriteFailed);
  }
  const int code = child_exit_code(pid);
  chmod(folder.path.c_str(), 0755);
  if (code == kChildCannotSetUp) GTEST_SKIP() << "no way to make a folder unreadable for this process";
  EXPECT_EQ(code, kChildWrote);
  LoaderSettings read;
  ASSERT_EQ(read_back(&read), kSettingsRead);
  EXPECT_TRUE(same_record(read, new_record));
  EXPECT_TRUE(other_names(folder.path).empty());
}

TEST(SettingsFileDurability, AReadOnlyProgramFolderKeepsTheFileAndItStillReads) {
  const LoaderSettings old_record = record("A:\\OLD", "ON", "-o", 2);
  SettingsFolder folder(old_record);
  const int code = write_in_read_only_folder(folder.dir.path, folder.path, record("A:\\NEW", "OFF", "-n", 4));
  if (code == kChildCannotSetUp) GTEST_SKIP() << "no way to make a folder unwritable for this process";
  EXPECT_NE(code, 10) << "write_settings returned 1, which registration takes for a cancel";
  EXPECT_NE(code, 11) << "the settings file no longer reads";
  EXPECT_EQ(code, kChildWriteFailed);
  EXPECT_EQ(tov_test::read_file(folder.file()), folder.old_text);
  EXPECT_TRUE(other_names(folder.path).empty());
}

}  // namespace

// The whole program registering a loader from a program folder that it cannot
// write: the registration ends, the file stays whole and nothing is left
// beside it, and the browser goes on. As root the program runs as nobody
// (setpriv), so that the folder's permission bits hold.
TEST(SettingsFileDurability, RegistrationInAReadOnlyProgramFolderKeepsTheFileAndTheProgramGoesOn) {
  const bool root = geteuid() == 0;
  const std::string setpriv = "/usr/bin/setpriv";
  if (root && access(setpriv.c_str(), X_OK) != 0) GTEST_SKIP() << "running as root without setpriv";
  tov_test::TempDir top;
  const std::string prog = top.path + "/prog", disk = top.path + "/disk", snaps = top.path + "/snaps";
  tov_test::make_dirs(prog);
  tov_test::make_dirs(snaps);
  tov_test::write_file(disk + "/PIC/SUN.JPG", "x");
  tov_test::write_executable(disk + "/PIC/jv", "#!/bin/sh\nexit 0\n");
  std::error_code error;
  std::filesystem::copy_file(tov_test::tov_binary(), prog + "/tov", error);
  ASSERT_FALSE(error) << error.message();
  std::filesystem::permissions(
      prog + "/tov", std::filesystem::perms::all &
                         ~(std::filesystem::perms::group_write | std::filesystem::perms::others_write));
  std::string map_error;
  ASSERT_TRUE(tov_test::configure_drives({{'A', prog}}, {}, &map_error)) << map_error;
  LoaderSettings old_record = record("A:\\OLD", "ON", "-o", 2);
  ASSERT_EQ(write_settings(kSettingsDosPath, &old_record), 0);
  const std::string old_text = tov_test::read_file(prog + "/TOV.CFG");
  const std::string keys = tov_test::write_key_script(
      top.path + "/keys", {"J", "RETURN", "DOWN", "DOWN", "RETURN", "SHIFT+Y", "RETURN", "DOWN"});
  ASSERT_EQ(chmod(top.path.c_str(), 0755), 0);
  ASSERT_EQ(chmod(snaps.c_str(), 0777), 0);
  ASSERT_EQ(chmod(prog.c_str(), 0555), 0);

  std::vector<std::string> argv;
  if (root) argv = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
  for (const std::string& a : {prog + "/tov", std::string("--frontend=headless"), std::string("--keys"), keys,
                               std::string("--snapshots"), snaps, std::string("--drive"), "A=" + disk})
    argv.push_back(a);
  tov_test::RunResult result = tov_test::run_program(argv, disk + "/PIC");
  chmod(prog.c_str(), 0755);

  EXPECT_EQ(result.exit_status, 75) << "the program did not run to the end of its keys: "
                                    << result.stderr_text;
  EXPECT_EQ(tov_test::read_file(prog + "/TOV.CFG"), old_text);
  EXPECT_EQ(other_names(prog), std::vector<std::string>{"tov"});
  const int count = tov_test::count_snapshots(snaps);
  ASSERT_EQ(count, 9) << result.stderr_text;
  const tov_test::Snapshot told = tov_test::read_snapshot(tov_test::snapshot_txt_path(snaps, count - 2));
  EXPECT_TRUE(told.contains("TOV.CFG に書き込めませんでした")) << told.screen_text();
  const tov_test::Snapshot last = tov_test::read_snapshot(tov_test::snapshot_txt_path(snaps, count));
  ASSERT_TRUE(last.loaded) << last.error;
  EXPECT_TRUE(last.graphics_mode);
  EXPECT_TRUE(last.contains("SUN.JPG")) << last.screen_text();

  // The same keys in a folder and on a file that can be written do register the loader.
  ASSERT_EQ(chmod(prog.c_str(), 0777), 0);
  ASSERT_EQ(chmod((prog + "/TOV.CFG").c_str(), 0666), 0);
  tov_test::remove_tree(snaps);
  tov_test::make_dirs(snaps);
  ASSERT_EQ(chmod(snaps.c_str(), 0777), 0);
  tov_test::RunResult control = tov_test::run_program(argv, disk + "/PIC");
  chmod(prog.c_str(), 0755);
  EXPECT_EQ(control.exit_status, 75) << control.stderr_text;
  EXPECT_NE(tov_test::read_file(prog + "/TOV.CFG").find("@J   A:\\PIC\\JV.EXE   ON"), std::string::npos)
      << tov_test::read_file(prog + "/TOV.CFG");
}

// A file-size limit (ulimit -f) reached while the settings file is written:
// the write fails as a full disk would (EFBIG, not a SIGXFSZ that kills the
// program), so the old file stays whole, nothing is left beside it and the
// program goes on to the end of its keys. (No snapshots: they would pass the
// limit too.)
TEST(SettingsFileDurability, AFileSizeLimitFailsTheWriteAndTheProgramGoesOn) {
  tov_test::TempDir top;
  const std::string prog = top.path + "/prog", disk = top.path + "/disk";
  tov_test::make_dirs(prog);
  tov_test::write_file(disk + "/PIC/SUN.JPG", "x");
  tov_test::write_executable(disk + "/PIC/jv", "#!/bin/sh\nexit 0\n");
  std::error_code error;
  std::filesystem::copy_file(tov_test::tov_binary(), prog + "/tov", error);
  ASSERT_FALSE(error) << error.message();
  std::string map_error;
  ASSERT_TRUE(tov_test::configure_drives({{'A', prog}}, {}, &map_error)) << map_error;
  LoaderSettings old_record = record("A:\\OLD", "ON", "-o", 2);
  ASSERT_EQ(write_settings(kSettingsDosPath, &old_record), 0);
  const std::string old_text = tov_test::read_file(prog + "/TOV.CFG");
  ASSERT_GT(old_text.size(), 1024u);
  const std::string keys = tov_test::write_key_script(
      top.path + "/keys", {"J", "RETURN", "DOWN", "DOWN", "RETURN", "SHIFT+Y", "RETURN", "DOWN"});
  // 1024 bytes at most per file: the new settings file does not fit.
  const std::vector<std::string> argv = {"/bin/sh",
                                         "-c",
                                         "ulimit -f 2 && exec \"$0\" \"$@\"",
                                         prog + "/tov",
                                         "--frontend=headless",
                                         "--keys",
                                         keys,
                                         "--drive",
                                         "A=" + disk};
  tov_test::RunResult result = tov_test::run_program(argv, disk + "/PIC");
  EXPECT_FALSE(result.signalled) << "ended by signal " << result.exit_status - 128;
  EXPECT_EQ(result.exit_status, 75) << result.stderr_text;
  EXPECT_EQ(tov_test::read_file(prog + "/TOV.CFG"), old_text);
  EXPECT_EQ(other_names(prog), std::vector<std::string>{"tov"});
}
