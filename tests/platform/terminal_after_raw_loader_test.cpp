// The program on the terminal front end, in a pseudo-terminal that the test
// holds, with a loader that never reads the keys typed at it and leaves the
// terminal in raw mode: the keys do not reach the browser as commands, the
// program takes its terminal back, and the terminal is as it was once the
// program has ended.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/headless_run.h"

namespace {

namespace fs = std::filesystem;

constexpr int kGuardSeconds = 60;  // a hung program is killed after this long (a guard, not a timing)

struct TerminalRun {
  pid_t pid = -1;
  int master = -1;
  std::string output;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

  ~TerminalRun() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (master >= 0) close(master);
  }

  bool expired() const {
    return std::chrono::steady_clock::now() - started > std::chrono::seconds(kGuardSeconds);
  }

  // Reads what the program wrote for up to `wait_ms`; false once the terminal closed.
  bool pump(int wait_ms) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) return true;
    char buffer[4096];
    ssize_t got = read(master, buffer, sizeof buffer);
    if (got > 0) {
      output.append(buffer, static_cast<std::size_t>(got));
      return true;
    }
    return got < 0 && (errno == EAGAIN || errno == EINTR);
  }

  // Reads until `text` appears in the output after `from`; its position, or npos.
  std::size_t wait_for(const std::string& text, std::size_t from) {
    while (!expired()) {
      std::size_t at = output.find(text, from);
      if (at != std::string::npos) return at;
      if (!pump(50)) return output.find(text, from);
    }
    return std::string::npos;
  }

  void type(const std::string& keys) {
    ssize_t ignored = write(master, keys.data(), keys.size());
    (void)ignored;
  }

  // Waits for the end; the exit status, or -1 when the guard ran out.
  int wait_for_end() {
    while (!expired()) {
      int status = 0;
      pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      pump(50);
    }
    return -1;
  }
};

TEST(TerminalAfterRawLoader, KeysALoaderNeverReadAreNotCommandsAndItsRawModeDoesNotOutliveTheProgram) {
  tov_test::TempDir top;
  const std::string prog = top.path + "/prog", disk = top.path + "/disk";
  const std::string go = top.path + "/go", runs = top.path + "/runs";
  tov_test::make_dirs(prog);
  tov_test::make_dirs(disk);
  std::error_code error;
  fs::copy_file(tov_test::tov_binary(), prog + "/tov", error);
  ASSERT_FALSE(error) << error.message();
  // The program folder lies outside drive A:, so it becomes Z:.
  tov_test::write_executable(prog + "/waiter",
                             "#!/bin/sh\n"
                             "echo run >>\"$RUNS\"\n"
                             "echo LOADER-WAITING\n"
                             "while [ ! -e \"$GO\" ]; do sleep 0.05; done\n"
                             "stty raw -echo -opost\n"
                             "echo LOADER-DONE\n"
                             "exit 0\n");
  tov_test::write_file(prog + "/TOV.CFG", "@PTJ   1\r\n@J   Z:\\WAITER.EXE   OFF\r\n@OJ1  \r\n@OJ2  \r\n");
  // The root lists SUN.JPG alone, with the bar on it.
  tov_test::write_file(disk + "/SUN.JPG", "x");

  TerminalRun run;
  termios initial{};
  cfmakeraw(&initial);
  initial.c_iflag |= ICRNL | IXON;
  initial.c_oflag |= OPOST | ONLCR;
  initial.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  run.pid = forkpty(&run.master, nullptr, &initial, &size);
  ASSERT_GE(run.pid, 0);
  if (run.pid == 0) {
    if (chdir(disk.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm-256color", 1);
    setenv("GO", go.c_str(), 1);
    setenv("RUNS", runs.c_str(), 1);
    unsetenv("DISPLAY");
    const std::string drive = "A=" + disk;
    execl((prog + "/tov").c_str(), (prog + "/tov").c_str(), "--frontend=terminal", "--drive", drive.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  termios before{};
  ASSERT_EQ(tcgetattr(run.master, &before), 0);
  fcntl(run.master, F_SETFL, fcntl(run.master, F_GETFL) | O_NONBLOCK);

  ASSERT_NE(run.wait_for("SUN.JPG", 0), std::string::npos) << "no first page:\n" << run.output;
  run.type("\r");
  const std::size_t waiting = run.wait_for("LOADER-WAITING", 0);
  ASSERT_NE(waiting, std::string::npos) << "the loader did not start:\n" << run.output;
  // Keys typed at the loader, which never reads them: RETURN would launch it again.
  run.type("\r\r\r");
  tov_test::write_file(go, "");
  const std::size_t done = run.wait_for("LOADER-DONE", waiting);
  ASSERT_NE(done, std::string::npos) << run.output;
  ASSERT_NE(run.wait_for("SUN.JPG", done), std::string::npos) << "no page after the loader:\n" << run.output;
  run.type("\x1b");
  const int status = run.wait_for_end();
  EXPECT_EQ(tov_test::read_file(runs), "run\n") << "keys typed at the loader launched it again";
  ASSERT_NE(status, -1) << "the program did not end:\n" << run.output;
  EXPECT_EQ(status, 1);

  termios after{};
  ASSERT_EQ(tcgetattr(run.master, &after), 0);
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG | IEXTEN),
            before.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
  EXPECT_EQ(after.c_iflag & (ICRNL | IXON), before.c_iflag & (ICRNL | IXON));
  EXPECT_EQ(after.c_oflag & (OPOST | ONLCR), before.c_oflag & (OPOST | ONLCR));
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
  EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
}

}  // namespace
