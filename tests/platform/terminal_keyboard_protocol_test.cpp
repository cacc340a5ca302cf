// The terminal front end and the kitty keyboard protocol, with the test as the
// terminal on a pseudo-terminal: the protocol is asked for, switched on where
// the terminal answers, its key reports are taken, and it is switched off on
// the way out.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "support/headless_run.h"

namespace {

struct FakeTerminal {
  int master = -1;
  pid_t pid = -1;
  std::string output;  // everything tov wrote

  FakeTerminal(const std::string& disk, const std::string& program) {
    winsize size{};
    size.ws_row = 30;
    size.ws_col = 100;
    pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
      if (chdir(disk.c_str()) != 0) _exit(127);
      setenv("TERM", "xterm-256color", 1);
      const std::string drive = "A=" + disk;
      execl(program.c_str(), program.c_str(), "--frontend=terminal", "--drive", drive.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~FakeTerminal() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (master >= 0) close(master);
  }

  // Reads until `text` has been written (after `from`); false when the
  // program ends first or the guard runs out.
  bool wait_for(const std::string& text, std::size_t from = 0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (output.find(text, from) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) return false;
      output.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }
  void send(const std::string& bytes) const {
    EXPECT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }

  // Drains the output until the program ends; its exit status.
  int wait_for_end() {
    wait_for("\x01never\x01");
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
};

struct Installation {
  tov_test::TempDir top;
  std::string program, disk;
  Installation() {
    program = top.path + "/prog/tov";
    disk = top.path + "/disk";
    tov_test::make_dirs(top.path + "/prog");
    tov_test::make_dirs(disk);
    tov_test::write_executable(program, tov_test::read_file(tov_test::tov_binary()));
    tov_test::write_executable(top.path + "/prog/tovview", "#!/bin/sh\nexit 0\n");
    EXPECT_EQ(std::system((program + " --write-default-settings >/dev/null").c_str()), 0);
    tov_test::write_file(disk + "/SUN.JPG", "x");
  }
};

constexpr char kQuery[] = "\x1b[?u\x1b[c";
constexpr char kPush[] = "\x1b[>11u";
constexpr char kPop[] = "\x1b[<u";
constexpr char kLeaveScreen[] = "\x1b[?1049l";

class TerminalKeyboardProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tov_test::file_exists(tov_test::tov_binary())) GTEST_SKIP() << "tov is not built";
  }
};

TEST_F(TerminalKeyboardProtocolTest, IsSwitchedOnWhereTheTerminalAnswersAndOffOnTheWayOut) {
  Installation install;
  FakeTerminal term(install.disk, install.program);
  ASSERT_TRUE(term.wait_for(kQuery)) << term.output;
  term.send("\x1b[?0u\x1b[?62;22c");
  ASSERT_TRUE(term.wait_for(kPush)) << term.output;
  ASSERT_TRUE(term.wait_for("SUN.JPG")) << term.output;
  // ESC pressed and released as the protocol reports them.
  term.send("\x1b[27u");
  term.send("\x1b[27;1:3u");
  EXPECT_EQ(term.wait_for_end(), 1);
  const std::size_t pop = term.output.rfind(kPop);
  ASSERT_NE(pop, std::string::npos) << "the protocol was not switched off";
  EXPECT_LT(pop, term.output.rfind(kLeaveScreen));
}

TEST_F(TerminalKeyboardProtocolTest, CtrlCReportedByTheProtocolEndsTheProgramThroughItsExit) {
  Installation install;
  FakeTerminal term(install.disk, install.program);
  ASSERT_TRUE(term.wait_for(kQuery)) << term.output;
  term.send("\x1b[?0u\x1b[?62;22c");
  ASSERT_TRUE(term.wait_for("SUN.JPG")) << term.output;
  term.send("\x1b[99;5u");
  EXPECT_EQ(term.wait_for_end(), 1);
  // The exit sequence ran: the function-key line was shown again before the end.
  EXPECT_NE(term.output.rfind("Cont"), std::string::npos);
  EXPECT_NE(term.output.rfind(kPop), std::string::npos);
}

TEST_F(TerminalKeyboardProtocolTest, StaysOffWhereTheTerminalOnlyAnswersTheAttributes) {
  Installation install;
  FakeTerminal term(install.disk, install.program);
  ASSERT_TRUE(term.wait_for(kQuery)) << term.output;
  term.send("\x1b[?62;22c");
  ASSERT_TRUE(term.wait_for("SUN.JPG")) << term.output;
  term.send("\x1b");
  EXPECT_EQ(term.wait_for_end(), 1);
  EXPECT_EQ(term.output.find(kPush), std::string::npos);
  EXPECT_EQ(term.output.find(kPop), std::string::npos);
}

}  // namespace
