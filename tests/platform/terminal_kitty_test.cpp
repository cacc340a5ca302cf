// The terminal front end in a real kitty (software GL on a virtual display):
// kitty keeps one stack of keyboard-protocol flags for each screen, so every
// flag set that tov pushes must be popped on the screen it was pushed on. The
// proof is the user's: once tov has ended, however it ended and whatever a
// loader did, the shell after it reads a typed command line as text.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include "support/headless_run.h"
#include "support/host_tools.h"
#include "terminal/safe_text.h"

namespace {

using tov_tools::eventually;
using tov_tools::output_of;
using tov_tools::shell_quoted;
using tov_tools::tool_exists;

std::string read_or_empty(const std::string& path) {
  return tov_test::file_exists(path) ? tov_test::read_file(path) : std::string();
}

// The last bytes kitty was sent, readable.
std::string terminal_bytes_tail(const std::string& bytes) {
  return terminal::printable_text(bytes.substr(bytes.size() > 800 ? bytes.size() - 800 : 0));
}

// How the run goes after the page first shows.
enum class Way : uint8_t {
  kEscAtOnce,           // ESC on the page
  kEscAfterLoader,      // RETURN opens the picture, the page comes back, ESC
  kTermAfterLoader,     // the same, then SIGTERM on the page
  kTermWaitingForKey,   // f6 runs the loader for its usage, SIGTERM while the key is awaited
  kEscAfterLoaderCrash  // the loader dies of SIGSEGV, the page comes back, ESC
};

struct KittyCase {
  const char* name;
  Way way;
  const char* loader;  // the stand-in viewer's script
};

constexpr char kQuietLoader[] = "#!/bin/sh\nexit 0\n";
// It asks kitty for its key reports and dies before it can switch them off.
constexpr char kCrashingLoader[] = "#!/bin/sh\nprintf '\\033[>11u'\nkill -SEGV $$\n";

const KittyCase kCases[] = {
    {"EscAtOnce", Way::kEscAtOnce, kQuietLoader},
    {"EscAfterLoader", Way::kEscAfterLoader, kQuietLoader},
    {"TermAfterLoader", Way::kTermAfterLoader, kQuietLoader},
    {"TermWaitingForKey", Way::kTermWaitingForKey, kQuietLoader},
    {"EscAfterLoaderCrash", Way::kEscAfterLoaderCrash, kCrashingLoader},
};

void PrintTo(const KittyCase& c, std::ostream* os) {
  *os << c.name;
}

class TerminalKittyTest : public ::testing::TestWithParam<KittyCase> {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "kitty"}) {
      if (!tool_exists(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    if (!tov_test::file_exists(tov_test::tov_binary())) GTEST_SKIP() << "tov is not built";
    ASSERT_FALSE(server.display.empty()) << "Xvfb did not start";
  }
  void TearDown() override {
    if (kitty_pid > 0) {
      kill(kitty_pid, SIGTERM);
      tov_tools::wait_for_exit(kitty_pid);
    }
  }

  // Keys (xdotool key names) or text typed into kitty's window.
  void xdotool_to_kitty(const std::string& action) const {
    const std::string command =
        "w=$(xdotool search --sync --class kitty | head -1); xdotool windowfocus --sync $w; xdotool " +
        action;
    output_of("DISPLAY=" + server.display + " sh -c " + shell_quoted(command) + " 2>/dev/null");
  }

  tov_tools::XServer server;
  pid_t kitty_pid = -1;
};

TEST_P(TerminalKittyTest, TheShellAfterTheProgramReadsTypedText) {
  const KittyCase& c = GetParam();
  tov_tools::Installation install(tov_test::tov_binary(), {"SUN.JPG"});
  ASSERT_TRUE(install.ready) << install.error;
  tov_test::write_file(install.top + "/prog/tovview", c.loader);
  // The picture is then the first entry, under the bar.
  ASSERT_EQ(rmdir((install.disk + "/SUB").c_str()), 0);
  const std::string log = install.top + "/kitty.log";
  const std::string pid_file = install.top + "/tov.pid";
  const std::string status_file = install.top + "/status";
  const std::string typed_file = install.top + "/typed";
  // tov in the foreground of a shell, which then reads commands from kitty.
  tov_test::write_file(install.top + "/run.sh",
                       "sh -c 'echo $$ > " + pid_file + "; exec " + shell_quoted(install.program) +
                           " --frontend=terminal --drive A=" + install.disk + "'\necho $? > " + status_file +
                           "\necho tov-has-ended\nexec sh -i\n");
  kitty_pid =
      tov_tools::spawn({"env", "-u", "DISPLAY", "LIBGL_ALWAYS_SOFTWARE=1", "DISPLAY=" + server.display,
                        "kitty", "--config", "NONE", "--dump-bytes", log, "-o", "initial_window_width=900",
                        "-o", "initial_window_height=600", "sh", install.top + "/run.sh"},
                       install.disk, server.display);
  ASSERT_GT(kitty_pid, 0);
  auto log_holds = [&](const std::string& text, std::size_t from = 0) {
    return eventually([&] { return read_or_empty(log).find(text, from) != std::string::npos; }, 30000);
  };
  // The page, with the keyboard protocol switched on (kitty answers the question).
  ASSERT_TRUE(log_holds("SUN.JPG")) << read_or_empty(log).substr(0, 300);
  ASSERT_TRUE(log_holds("\x1b[>11u")) << "kitty's answer did not switch the protocol on";
  const pid_t tov_pid = static_cast<pid_t>(std::atol(read_or_empty(pid_file).c_str()));
  ASSERT_GT(tov_pid, 0);
  const std::size_t page_at = read_or_empty(log).size();
  switch (c.way) {
    case Way::kEscAtOnce:
      xdotool_to_kitty("key Escape");
      break;
    case Way::kEscAfterLoader:
    case Way::kTermAfterLoader:
    case Way::kEscAfterLoaderCrash:
      xdotool_to_kitty("key Return");
      if (c.way == Way::kEscAfterLoaderCrash) {
        // The program says the loader could not run, and waits for a key.
        ASSERT_TRUE(log_holds(reinterpret_cast<const char*>(u8"押して下さい"), page_at))
            << terminal_bytes_tail(read_or_empty(log));
        xdotool_to_kitty("key space");
      }
      // Back on the alternate screen, the page drawn anew.
      ASSERT_TRUE(log_holds("\x1b[?1049h", page_at)) << "the page did not come back:\n"
                                                     << terminal_bytes_tail(read_or_empty(log));
      ASSERT_TRUE(log_holds("SUN.JPG", page_at)) << terminal_bytes_tail(read_or_empty(log));
      if (c.way == Way::kTermAfterLoader) {
        kill(tov_pid, SIGTERM);
      } else {
        xdotool_to_kitty("key Escape");
      }
      break;
    case Way::kTermWaitingForKey:
      xdotool_to_kitty("key F6");
      ASSERT_TRUE(eventually(
          [&] {
            const std::string bytes = read_or_empty(log);
            return bytes.find("\x1b[?1049l", page_at) != std::string::npos &&
                   bytes.find("\x1b[>11u", bytes.find("\x1b[?1049l", page_at)) != std::string::npos;
          },
          30000))
          << "the loader's screen is not kept";
      kill(tov_pid, SIGTERM);
      break;
  }
  ASSERT_TRUE(log_holds("tov-has-ended", page_at)) << "tov did not end";
  EXPECT_FALSE(read_or_empty(status_file).empty());
  xdotool_to_kitty("type --delay 30 " + shell_quoted("echo ok > " + typed_file));
  xdotool_to_kitty("key Return");
  EXPECT_TRUE(eventually([&] { return read_or_empty(typed_file) == "ok\n"; }, 20000))
      << "the shell did not read the typed line; kitty got:\n"
      << terminal_bytes_tail(read_or_empty(log));
}

INSTANTIATE_TEST_SUITE_P(WaysOut, TerminalKittyTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<KittyCase>& param) { return param.param.name; });

}  // namespace
