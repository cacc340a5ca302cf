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
#include "support/host_tools.h"

namespace {

namespace fs = std::filesystem;

constexpr int kGuardSeconds = 60;  // a hung program is killed after this long (a guard, not a timing)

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

  termios initial{};
  cfmakeraw(&initial);
  initial.c_iflag |= ICRNL | IXON;
  initial.c_oflag |= OPOST | ONLCR;
  initial.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
  tov_tools::PtyOptions options =
      tov_tools::pty_options({prog + "/tov", "--frontend=terminal", "--drive", "A=" + disk}, disk);
  options.env = {{"GO", go}, {"RUNS", runs}};
  options.unset_env = {"DISPLAY"};
  options.initial = &initial;
  tov_tools::PtyRun run(options);
  ASSERT_GE(run.pid, 0);
  termios before{};
  ASSERT_EQ(tcgetattr(run.master, &before), 0);
  fcntl(run.master, F_SETFL, fcntl(run.master, F_GETFL) | O_NONBLOCK);

  ASSERT_NE(run.wait_for("SUN.JPG", 0, kGuardSeconds * 1000), std::string::npos) << "no first page:\n"
                                                                                 << run.output;
  run.send("\r");
  const std::size_t waiting = run.wait_for("LOADER-WAITING", 0, kGuardSeconds * 1000);
  ASSERT_NE(waiting, std::string::npos) << "the loader did not start:\n" << run.output;
  // Keys typed at the loader, which never reads them: RETURN would launch it again.
  run.send("\r\r\r");
  tov_test::write_file(go, "");
  const std::size_t done = run.wait_for("LOADER-DONE", waiting, kGuardSeconds * 1000);
  ASSERT_NE(done, std::string::npos) << run.output;
  ASSERT_NE(run.wait_for("SUN.JPG", done, kGuardSeconds * 1000), std::string::npos)
      << "no page after the loader:\n"
      << run.output;
  run.send("\x1b");
  const int status = run.wait_for_end(kGuardSeconds * 1000);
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
