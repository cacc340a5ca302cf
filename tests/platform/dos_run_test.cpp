// Running real host programs the DOS way: look-up, command tail, results.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "dos_test_helpers.h"
#include "platform/contract/frontend.h"
#include "platform/dos_process.h"
#include "platform/machine/machine.h"
#include "support/test_frontend.h"

namespace {

using dos_test::DosTree;

int g_running_calls = 0;
int g_started = 0;
int g_ended = 0;

void child_starting() {
  ++g_started;
}
void child_ended() {
  ++g_ended;
}
std::string g_running_mark;  // made by the first call while a child runs, when set

void child_running(int) {
  ++g_running_calls;
  if (!g_running_mark.empty() && !tov_test::file_exists(g_running_mark))
    tov_test::write_file(g_running_mark, "");
}

// A front end that shows nothing and records the child hooks.
void install_child_frontend() {
  tov_test::TestFrontend& frontend = tov_test::install_test_frontend();
  frontend.on_child_starting = child_starting;
  frontend.on_child_ended = child_ended;
  frontend.on_child_running = child_running;
}

int open_fd_count() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (dirent* d = readdir(dir)) {
    if (d->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count;
}

class DosRun : public DosTree {
 protected:
  void SetUp() override {
    DosTree::SetUp();
    install_child_frontend();
    platform::machine_reset();
    g_running_calls = g_started = g_ended = 0;
    const char* old = getenv("PATH");
    saved_path_ = old != nullptr ? old : "";
  }
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    platform::set_active_frontend(nullptr);
    DosTree::TearDown();
  }
  void script(const std::string& relative, const std::string& body) {
    tov_test::write_executable(path(relative), "#!/bin/sh\n" + body + "\n");
  }
  int16_t run(const char* program, std::vector<const char*> args = {}) {
    std::vector<const char*> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(nullptr);
    return platform::run_program(program, argv.data());
  }
  std::string screen_text() const {
    std::string out;
    for (const auto& row : platform::machine().text.cells) {
      for (const auto& cell : row) {
        if (cell.code == 0) {
          out.push_back(' ');
        } else if (cell.code < 0x100) {
          out.push_back(static_cast<char>(cell.code));
        } else if (cell.half == platform::CellHalf::kLeft) {
          out.push_back(static_cast<char>(cell.code >> 8));
          out.push_back(static_cast<char>(cell.code & 0xFF));
        }
      }
      out.push_back('\n');
    }
    return out;
  }
  std::string saved_path_;
};

TEST_F(DosRun, ExitCodesAndSignals) {
  struct Case {
    const char* body;
    int16_t status;
  };
  const Case cases[] = {
      {"exit 0", 0},
      {"exit 1", 1},
      {"exit 7", 7},
      {"exit 255", 255},
      {"kill -TERM $$", 0x100 | SIGTERM},
      {"kill -KILL $$", 0x100 | SIGKILL},
      // Ends only once the front end has been called while it ran.
      {"while [ ! -e running ]; do sleep 0.01; done; exit 4", 4},
  };
  g_running_mark = path("bin/running");
  tov_test::make_dirs(path("bin"));
  ASSERT_EQ(chdir(path("bin").c_str()), 0);
  for (const Case& c : cases) {
    script("bin/prog", c.body);
    EXPECT_EQ(run("A:\\BIN\\PROG.EXE"), c.status) << c.body;
  }
  EXPECT_EQ(g_started, static_cast<int>(std::size(cases)));
  EXPECT_EQ(g_ended, g_started);
  EXPECT_GT(g_running_calls, 0);
  g_running_mark.clear();
}

TEST_F(DosRun, WhatCannotBeStartedGivesMinusOne) {
  tov_test::write_file(path("bin/plain.exe"), "#!/bin/sh\nexit 0\n");  // not executable
  script("bin/noshell.exe", "exit 0");
  tov_test::write_executable(path("bin/noshell.exe"), "#!/nonexistent/shell\nexit 0\n");
  tov_test::make_dirs(path("bin/dir.exe"));
  for (const char* program : {"A:\\BIN\\MISSING.EXE", "A:\\BIN\\MISSING", "A:\\BIN\\PLAIN.EXE",
                              "A:\\BIN\\NOSHELL.EXE", "A:\\BIN\\DIR.EXE", "Q:\\PROG.EXE", ""}) {
    EXPECT_EQ(run(program), -1) << program;
  }
}

TEST_F(DosRun, ANameWithoutExtensionTriesComThenExe) {
  script("bin/prog.com", "exit 3");
  script("bin/prog.exe", "exit 4");
  script("bin/tool", "exit 5");  // a host program is seen as TOOL.EXE
  EXPECT_EQ(run("A:\\BIN\\PROG"), 3);
  EXPECT_EQ(run("A:\\BIN\\PROG.EXE"), 4);
  EXPECT_EQ(run("a:\\bin\\prog.exe"), 4);
  EXPECT_EQ(run("A:\\BIN\\TOOL"), 5);
  EXPECT_EQ(run("A:\\BIN\\TOOL.EXE"), 5);
  ASSERT_EQ(unlink(path("bin/prog.com").c_str()), 0);
  EXPECT_EQ(run("A:\\BIN\\PROG"), 4);
  ASSERT_EQ(chdir(path("bin").c_str()), 0);
  EXPECT_EQ(run(".\\PROG"), 4);
  EXPECT_EQ(run("A:PROG"), 4);
}

// A script without "#!" is the shell's, as for every shell and execvp.
TEST_F(DosRun, AScriptWithoutAnInterpreterLineRunsWithTheShell) {
  const std::string out = path("args.txt");
  tov_test::write_executable(path("bin/plain"),
                             "for a in \"$@\"; do printf '[%s]' \"$a\"; done > '" + out + "'\nexit 6\n");
  EXPECT_EQ(run("A:\\BIN\\PLAIN.EXE", {"one", "A:\\BIN"}), 6);
  EXPECT_EQ(tov_test::read_file(out), "[one][" + path("bin") + "]");
  // Not even a shell makes sense of it: it ran, and failed.
  tov_test::write_executable(path("bin/junk.exe"), "\x7f\x01\x02 neither a script nor a program\n");
  const int16_t junk = run("A:\\BIN\\JUNK.EXE");
  EXPECT_NE(junk, -1);
  EXPECT_NE(junk, 0);
}

TEST_F(DosRun, ThePathIsSearchedInOrder) {
  script("one/first", "exit 11");
  script("two/first", "exit 12");
  script("two/second.com", "exit 13");
  script("cwd/second.com", "exit 14");
  setenv("PATH", (path("one") + ":" + path("two")).c_str(), 1);
  EXPECT_EQ(run("FIRST"), 11);
  EXPECT_EQ(run("SECOND"), 13);
  EXPECT_EQ(run("SECOND.COM"), 13);
  EXPECT_EQ(run("THIRD"), -1);
  // A bare name is never looked for in the working directory, which on a host
  // is any folder of downloads; a name with a folder part is looked for as named.
  ASSERT_EQ(chdir(path("cwd").c_str()), 0);
  EXPECT_EQ(run("SECOND"), 13);
  EXPECT_EQ(run("second.com"), 13);
  EXPECT_EQ(run(".\\SECOND"), 14);
  EXPECT_EQ(run("A:SECOND"), 14);
  script("cwd/first", "exit 15");
  tov_test::write_file(path("cwd/third.exe"), "not a program\n");
  script("two/third", "exit 16");
  EXPECT_EQ(run("FIRST"), 11);
  EXPECT_EQ(run("THIRD"), 16);
  // A name from the root is never looked for along the path.
  EXPECT_EQ(run("\\FIRST"), -1);
  EXPECT_EQ(run("/FIRST"), -1);
}

TEST_F(DosRun, TheTailHoldsAtMost125Characters) {
  script("bin/ok", "exit 0");
  std::string word124(124, 'x'), word125(125, 'x');
  EXPECT_EQ(run("A:\\BIN\\OK.EXE", {word124.c_str()}), 0);   // " " + 124 = 125
  EXPECT_EQ(run("A:\\BIN\\OK.EXE", {word125.c_str()}), -1);  // 126
  std::string half(61, 'y');
  EXPECT_EQ(run("A:\\BIN\\OK.EXE", {half.c_str(), half.c_str()}), 0);        // 124
  EXPECT_EQ(run("A:\\BIN\\OK.EXE", {half.c_str(), half.c_str(), "z"}), -1);  // 126
  EXPECT_EQ(g_started, 2);
}

TEST_F(DosRun, ArgumentsArriveAsADosProgramWouldSplitThem) {
  tov_test::write_file(path("pic/sun.jpg"), "x");
  tov_test::write_file(path("pic/longfilename.jpg"), "x");
  std::string out = path("args.txt");
  script("bin/show", "for a in \"$0\" \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" + out + "'");
  EXPECT_EQ(run("A:\\BIN\\SHOW.EXE", {"/S", "A:\\PIC\\SUN.JPG", "two  words", "   ", "a:\\pic\\LONGFI~1.JPG",
                                      "A:\\PIC\\NEW.JPG", "B:\\X.JPG", "-opt=A:\\PIC"}),
            0);
  EXPECT_EQ(tov_test::read_file(out), "[" + path("bin/show") + "]\n[/S]\n[" + path("pic/sun.jpg") +
                                          "]\n[two]\n[words]\n[" + path("pic/longfilename.jpg") + "]\n[" +
                                          path("pic/NEW.JPG") + "]\n[B:\\X.JPG]\n[-opt=A:\\PIC]\n");
}

TEST_F(DosRun, TheEnvironmentIsPassedOn) {
  std::string out = path("env.txt");
  script("bin/env", "printf '%s' \"$TOV_DOS_TEST\" > '" + out + "'");
  setenv("TOV_DOS_TEST", "passed", 1);
  EXPECT_EQ(run("A:\\BIN\\ENV.EXE"), 0);
  unsetenv("TOV_DOS_TEST");
  EXPECT_EQ(tov_test::read_file(out), "passed");
}

TEST_F(DosRun, OutputReachesTheTextPlaneInShiftJis) {
  script("bin/talk", "printf 'hello\\n'; printf '日本\\n' >&2");
  EXPECT_EQ(run("A:\\BIN\\TALK.EXE"), 0);
  std::string text = screen_text();
  EXPECT_NE(text.find("hello"), std::string::npos) << text;
  EXPECT_NE(text.find("\x93\xFA\x96\x7B"), std::string::npos) << text;
}

TEST_F(DosRun, AChildThatClosesItsStreamsOrReadsInput) {
  script("bin/closer", "exec >&- 2>&- <&-; sleep 0.2; exit 3");
  script("bin/reader", "read line; cat > /dev/null; exit 9");
  EXPECT_EQ(run("A:\\BIN\\CLOSER.EXE"), 3);
  EXPECT_EQ(run("A:\\BIN\\READER.EXE"), 9);
}

TEST_F(DosRun, AHundredRunsLeaveNoDescriptorsOrChildrenBehind) {
  script("bin/quick", "exit 2");
  tov_test::write_file(path("bin/junk.exe"), "#!/nonexistent/shell\n");
  // One run first, so that the directory views it caches (each with its
  // folder open) are in place before the count.
  ASSERT_EQ(run("A:\\BIN\\QUICK.EXE"), 2);
  int before = open_fd_count();
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(run("A:\\BIN\\QUICK.EXE"), 2);
    ASSERT_EQ(run("A:\\BIN\\JUNK.EXE"), -1);
  }
  ASSERT_EQ(chmod(path("bin/junk.exe").c_str(), 0755), 0);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(run("A:\\BIN\\JUNK.EXE"), -1);
  EXPECT_EQ(open_fd_count(), before);
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(DosRun, NoDescriptorOfTheSystemReachesTheChild) {
  std::string out = path("fds.txt");
  script("bin/fds", "ls /proc/self/fd > '" + out + "'");
  int stray = dup(1);  // without close-on-exec
  ASSERT_GE(stray, 0);
  EXPECT_EQ(run("A:\\BIN\\FDS.EXE"), 0);
  close(stray);
  // 0, 1, 2, and the one ls opens to read the folder.
  std::string listing = tov_test::read_file(out);
  EXPECT_EQ(listing, "0\n1\n2\n3\n") << listing;
}

}  // namespace
