// tovview on a real terminal (tmux) and a real display (Xvfb): the picture is
// shown, a key ends it with status 0, and the terminal is given back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "photographs.h"
#include "support/headless_run.h"
#include "support/host_tools.h"
#include "viewer/mag_writer.h"

namespace {

// Generous guards for a program to come up or go down; no test measures speed.
constexpr int kGuardMs = 30000;  // keeps a broken run from hanging; not a timing

std::string shell(const std::string& command) {
  return tov_tools::output_of(command);
}

bool have(const std::string& program) {
  return tov_tools::tool_exists(program);
}

template <typename Ready>
bool poll_until(Ready ready) {
  return tov_tools::eventually(ready, kGuardMs);
}

std::string write_picture(const std::string& dir) {
  viewer::IndexedPicture picture{160, 100, {}, {}};
  for (int i = 0; i < 16; ++i)
    picture.palette.push_back({uint8_t(i * 16), uint8_t(i * 8), uint8_t(255 - i * 16)});
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 160; ++x) picture.index.push_back(uint8_t((x / 20 + y / 25) % 16));
  }
  const std::vector<uint8_t> bytes = viewer::write_mag(picture, {}, nullptr);
  const std::string path = dir + "/BANDS.MAG";
  tov_test::write_file(path, std::string(bytes.begin(), bytes.end()));
  return path;
}

// Block characters (U+2580..U+259F) in UTF-8: E2 96 80..E2 96 9F.
bool holds_blocks(const std::string& text) {
  for (size_t at = text.find("\xE2\x96"); at != std::string::npos; at = text.find("\xE2\x96", at + 1)) {
    if (at + 2 < text.size() && uint8_t(text[at + 2]) >= 0x80 && uint8_t(text[at + 2]) <= 0x9F) return true;
  }
  return false;
}

// tmux passes no pictures on: there the picture is drawn in coloured symbols.
TEST(TovviewDisplay, TerminalShowsSymbolsInTmuxUntilAKeyAndRestoresTheScreen) {
  if (!have("tmux")) GTEST_SKIP() << "tmux is not installed";
  tov_test::TempDir dir;
  const std::string picture = write_picture(dir.path);
  const std::string status = dir.path + "/status";
  const std::string tmux = "tmux -L tovview-test-" + std::to_string(::getpid()) + " ";
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " +
                              tov_test::test_binary("tovview") + " " + picture + "; echo $? > " + status +
                              "; echo tovview-ended; sleep 600";
  shell(tmux + "new-session -d -x 80 -y 25 \"" + command + "\"");
  std::string screen;
  const bool shown = poll_until([&] {
    screen = shell(tmux + "capture-pane -p");
    return screen.find("press a key") != std::string::npos;
  });
  EXPECT_TRUE(shown) << screen;
  EXPECT_NE(screen.find("BANDS.MAG: 160 x 100 MAG picture"), std::string::npos) << screen;
  EXPECT_TRUE(holds_blocks(screen)) << screen;
  const std::string coloured = shell(tmux + "capture-pane -p -e");
  EXPECT_TRUE(coloured.find("38;2;") != std::string::npos || coloured.find("38;5;") != std::string::npos)
      << coloured;

  shell(tmux + "send-keys x");
  EXPECT_TRUE(poll_until([&] { return tov_test::read_file(status) == "0\n"; }))
      << tov_test::read_file(status);
  // Back on the ordinary screen: the picture is gone, the shell's line is there.
  EXPECT_TRUE(
      poll_until([&] { return shell(tmux + "capture-pane -p").find("tovview-ended") != std::string::npos; }));
  EXPECT_FALSE(holds_blocks(shell(tmux + "capture-pane -p")));
  shell(tmux + "kill-server");
}

// The state letter of a process (/proc/PID/stat's third field): R, S, T...
char process_state(const std::string& pid) {
  const std::string stat = tov_test::read_file("/proc/" + pid + "/stat");
  const size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

// Its user and system time in clock ticks.
long cpu_ticks(const std::string& pid) {
  const std::string stat = tov_test::read_file("/proc/" + pid + "/stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::vector<std::string> fields;
  size_t at = close + 2;
  while (at < stat.size()) {
    const size_t end = stat.find(' ', at);
    fields.push_back(stat.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return fields.size() > 12 ? std::atol(fields[11].c_str()) + std::atol(fields[12].c_str()) : -1;
}

// Ctrl-Z stops the viewer for real (the shell gets its prompt back, the
// process uses no CPU); `fg` brings it back with the picture drawn anew.
TEST(TovviewDisplay, CtrlZStopsTheViewerAndFgDrawsItAnew) {
  if (!have("tmux") || !have("bash")) GTEST_SKIP() << "tmux or bash is not installed";
  tov_test::TempDir dir;
  const std::string picture = write_picture(dir.path);
  const std::string tmux = "tmux -L tovview-stop-" + std::to_string(::getpid()) + " ";
  shell(tmux +
        "new-session -d -x 80 -y 25 'env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER PS1=ready$ " +
        "bash --norc --noprofile -i'");
  ASSERT_TRUE(
      poll_until([&] { return shell(tmux + "capture-pane -p").find("ready$") != std::string::npos; }));
  shell(tmux + "send-keys '" + tov_test::test_binary("tovview") + " " + picture + "' Enter");
  ASSERT_TRUE(
      poll_until([&] { return shell(tmux + "capture-pane -p").find("press a key") != std::string::npos; }));
  const std::string shell_pid = shell(tmux + "display-message -p '#{pane_pid}'");
  std::string viewer;
  ASSERT_TRUE(poll_until([&] {
    viewer = shell("pgrep -P " + shell_pid);
    while (!viewer.empty() && viewer.back() == '\n') viewer.pop_back();
    return !viewer.empty() && viewer.find('\n') == std::string::npos;
  }));

  shell(tmux + "send-keys C-z");
  EXPECT_TRUE(poll_until([&] { return process_state(viewer) == 'T'; })) << process_state(viewer);
  const long stopped_ticks = cpu_ticks(viewer);
  EXPECT_TRUE(poll_until([&] {
    const std::string screen = shell(tmux + "capture-pane -p");
    return screen.find("Stopped") != std::string::npos && screen.find("press a key") == std::string::npos;
  })) << shell(tmux + "capture-pane -p");
  EXPECT_EQ(process_state(viewer), 'T');
  EXPECT_EQ(cpu_ticks(viewer), stopped_ticks);  // a stopped process spends nothing

  shell(tmux + "send-keys fg Enter");
  EXPECT_TRUE(poll_until([&] {
    const std::string screen = shell(tmux + "capture-pane -p");
    return screen.find("press a key") != std::string::npos && holds_blocks(screen);
  })) << shell(tmux + "capture-pane -p");
  EXPECT_NE(process_state(viewer), 'T');
  shell(tmux + "send-keys x");
  EXPECT_TRUE(poll_until([&] { return process_state(viewer) == '?'; }));  // ended
  shell(tmux + "send-keys 'echo fg=$?' Enter");
  EXPECT_TRUE(poll_until([&] { return shell(tmux + "capture-pane -p").find("fg=0") != std::string::npos; }))
      << shell(tmux + "capture-pane -p");
  shell(tmux + "kill-server");
}

// The same inside tov: RETURN on a picture runs tovview on tov's terminal;
// Ctrl-Z stops both, `fg` brings the picture back drawn anew, and a key
// returns to tov's page.
TEST(TovviewDisplay, CtrlZInsideTovStopsTheViewerAndFgDrawsItAnew) {
  if (!have("tmux") || !have("bash")) GTEST_SKIP() << "tmux or bash is not installed";
  tov_test::TempDir root;
  const std::string bin = root.path + "/BIN", pictures = root.path + "/PIC";
  tov_test::write_executable(bin + "/tov", tov_test::read_file(tov_test::tov_binary()));
  tov_test::write_executable(bin + "/tovview", tov_test::read_file(tov_test::test_binary("tovview")));
  ASSERT_EQ(tov_test::run_program({bin + "/tov", "--write-default-settings=beside"}, root.path).exit_status,
            0);
  tov_test::make_dirs(pictures);
  write_picture(pictures);  // BANDS.MAG
  const std::string tmux = "tmux -L tov-stop-" + std::to_string(::getpid()) + " ";
  shell(tmux +
        "new-session -d -x 80 -y 25 'env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER PS1=ready$ " +
        "bash --norc --noprofile -i'");
  ASSERT_TRUE(
      poll_until([&] { return shell(tmux + "capture-pane -p").find("ready$") != std::string::npos; }));
  shell(tmux + "send-keys 'cd " + pictures + " && " + bin + "/tov --frontend=terminal' Enter");
  ASSERT_TRUE(poll_until([&] { return shell(tmux + "capture-pane -p").find("BANDS") != std::string::npos; }));
  shell(tmux + "send-keys Down Down Enter");  // ".", "..", BANDS.MAG
  ASSERT_TRUE(poll_until([&] {
    return shell(tmux + "capture-pane -p").find("press a key") != std::string::npos;
  })) << shell(tmux + "capture-pane -p");
  const std::string viewer = [&] {
    std::string pid = shell("pgrep -x tovview -s $(ps -o sid= -p " +
                            shell(tmux + "display-message -p '#{pane_pid}'") + ")");
    while (!pid.empty() && pid.back() == '\n') pid.pop_back();
    return pid;
  }();
  ASSERT_FALSE(viewer.empty());
  ASSERT_EQ(viewer.find('\n'), std::string::npos) << viewer;

  shell(tmux + "send-keys C-z");
  EXPECT_TRUE(poll_until([&] { return process_state(viewer) == 'T'; })) << process_state(viewer);
  EXPECT_TRUE(poll_until([&] {
    const std::string screen = shell(tmux + "capture-pane -p");
    return screen.find("Stopped") != std::string::npos && screen.find("press a key") == std::string::npos;
  })) << shell(tmux + "capture-pane -p");
  const long stopped_ticks = cpu_ticks(viewer);
  EXPECT_EQ(process_state(viewer), 'T');
  EXPECT_EQ(cpu_ticks(viewer), stopped_ticks);

  shell(tmux + "send-keys fg Enter");
  EXPECT_TRUE(poll_until([&] {
    const std::string screen = shell(tmux + "capture-pane -p");
    return screen.find("press a key") != std::string::npos && holds_blocks(screen);
  })) << shell(tmux + "capture-pane -p");
  shell(tmux + "send-keys x");
  EXPECT_TRUE(poll_until([&] {
    const std::string screen = shell(tmux + "capture-pane -p");
    return screen.find("BANDS.MAG") != std::string::npos && screen.find("press a key") == std::string::npos;
  })) << shell(tmux + "capture-pane -p");
  shell(tmux + "kill-server");
}

// The caption names the file; a name that holds a title sequence must not
// retitle the terminal.
TEST(TovviewDisplay, TerminalCaptionCannotSetTheTitle) {
  if (!have("tmux")) GTEST_SKIP() << "tmux is not installed";
  tov_test::TempDir dir;
  const std::string plain = write_picture(dir.path);
  const std::string hostile = dir.path + "/t\x1b]2;PWNED\x07.mag";
  tov_test::write_file(hostile, tov_test::read_file(plain));
  const std::string script = dir.path + "/run.sh";
  tov_test::write_file(script, "exec env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER \"$1\" \"$2\"\n");
  const std::string tmux = "tmux -L tovview-title-" + std::to_string(::getpid()) + " ";
  shell(tmux + "new-session -d -x 80 -y 25 sh " + script + " " + tov_test::test_binary("tovview") + " '" +
        hostile + "' \\; set-option -g remain-on-exit on");
  std::string screen;
  EXPECT_TRUE(poll_until([&] {
    screen = shell(tmux + "capture-pane -p");
    return screen.find("press a key") != std::string::npos;
  })) << screen;
  EXPECT_NE(screen.find("t\\x1b]2;PWNED\\x07.mag"), std::string::npos) << screen;
  EXPECT_EQ(shell(tmux + "display-message -p '#{pane_title}'").find("PWNED"), std::string::npos);
  shell(tmux + "kill-server");
}

struct WindowPlace {
  int x = -1, y = -1, width = 0, height = 0;
};

// tovview's window on a display of its own, found once the picture stands in
// it (a screenshot shows its first band), so that keys sent then reach it.
struct ViewerWindow {
  tov_tools::XServer x;
  pid_t pid = -1;
  std::string window;  // its X id

  tov_test::TempDir errors;  // what the viewer writes on its standard streams, for failure messages
  int exit_status = -1;      // once it was seen to end

  explicit ViewerWindow(const std::string& picture, const std::string& screen = "1280x1024x24") : x(screen) {
    if (x.display.empty()) return;
    // Display drivers that SDL loads at run time keep memory to the end.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options =
        std::string(asan != nullptr ? asan : "") + (asan != nullptr ? ":" : "") + "detect_leaks=0";
    const int error_fd = ::open(error_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Its standard output too: without a window it says there what it would have shown.
    pid = tov_tools::spawn({"env", "ASAN_OPTIONS=" + options, tov_test::test_binary("tovview"), picture}, "",
                           x.display, error_fd, error_fd);
    if (error_fd >= 0) ::close(error_fd);
  }
  ~ViewerWindow() {
    if (pid > 0 && wait_for_end(0) < 0) {
      ::kill(pid, SIGKILL);
      tov_tools::wait_for_exit(pid);
    }
  }
  std::string error_path() const { return errors.path + "/stderr"; }
  // The viewer's standard output and error so far, and how it ended.
  std::string error_text() const {
    return "tovview's standard output and error:\n" + tov_test::read_file(error_path()) +
           (exit_status >= 0 ? "tovview ended with status " + std::to_string(exit_status) + "\n" : "");
  }
  std::string on_display(const std::string& command) const {
    return shell("DISPLAY=" + x.display + " " + command + " 2>/dev/null");
  }
  // What the screen shows now.
  tov_test::Image screenshot() const {
    const std::string shot = "/tmp/tovview-shot-" + std::to_string(::getpid()) + x.display.substr(1) + ".png";
    on_display("import -window root " + shot);
    tov_test::Image image = tov_test::read_png(shot);
    std::remove(shot.c_str());
    return image;
  }
  // How many pixels of the screen show the picture's first band (palette
  // entry 0: pure blue).
  int blue_pixels() const {
    const tov_test::Image image = screenshot();
    int blue = 0;
    for (uint32_t pixel : image.pixels) blue += pixel == 0x0000FF ? 1 : 0;
    return image.loaded ? blue : -1;
  }
  // Where the window stands and how large it is.
  WindowPlace place() const {
    static constexpr std::pair<const char*, int WindowPlace::*> kFields[] = {
        {"X", &WindowPlace::x},
        {"Y", &WindowPlace::y},
        {"WIDTH", &WindowPlace::width},
        {"HEIGHT", &WindowPlace::height}};
    WindowPlace where;
    std::istringstream lines(on_display("xdotool getwindowgeometry --shell " + window));
    for (std::string line; std::getline(lines, line);) {
      const size_t equals = line.find('=');
      for (const auto& [name, field] : kFields) {
        if (line.compare(0, equals, name) == 0) where.*field = std::atoi(line.c_str() + equals + 1);
      }
    }
    return where;
  }
  // Waits for the window to show, then for `shown` to hold, then gives it the keyboard.
  bool ready(const std::function<bool()>& shown) {
    if (pid <= 0) return false;
    if (!poll_until([&] {
          window = on_display("xdotool search --onlyvisible --name tovview | head -1");
          while (!window.empty() && window.back() == '\n') window.pop_back();
          return !window.empty();
        }))
      return false;
    if (!poll_until(shown)) return false;
    on_display("xdotool windowfocus --sync " + window);
    return true;
  }
  // Waits for the window and its picture, then gives it the keyboard.
  bool ready() {
    return ready([&] { return blue_pixels() > 10000; });
  }
  bool running() { return wait_for_end(0) < 0; }
  // Waits at most `limit_ms` for the viewer to end: its exit status, or -1.
  int wait_for_end(int limit_ms) {
    if (exit_status < 0) exit_status = tov_tools::wait_for_exit(pid, limit_ms);
    return exit_status;
  }
};

TEST(TovviewDisplay, WindowShowsThePictureUntilAKey) {
  if (!have("Xvfb") || !have("xdotool") || !have("import"))
    GTEST_SKIP() << "Xvfb, xdotool or ImageMagick's import is not installed";
  tov_test::TempDir dir;
  ViewerWindow viewer(write_picture(dir.path));
  ASSERT_TRUE(viewer.ready());
  // 160 x 100 enlarged by the largest whole number that fits 1280 x 1024.
  EXPECT_NE(viewer.on_display("xdotool getwindowgeometry " + viewer.window).find("Geometry: 1280x800"),
            std::string::npos);
  viewer.on_display("xdotool key space");
  EXPECT_EQ(viewer.wait_for_end(kGuardMs), 0) << viewer.error_text();
  viewer.pid = -1;
}

// Connected clients of an X server as its audit log tells them, line by line:
// whether the server was left without any once `pid` had connected, and how
// often `pid` connected and left so far.
struct ClientCount {
  bool emptied_after_first = false;
  int connections = 0, disconnections = 0;
};
ClientCount count_clients(const std::string& audit_log, pid_t pid) {
  ClientCount count;
  std::map<std::string, bool> connected;  // client number -> one of pid's
  std::istringstream lines(tov_test::read_file(audit_log));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find(": client ");
    if (at == std::string::npos) continue;
    std::istringstream words(line.substr(at + 9));
    std::string number, what;
    words >> number >> what;
    if (what == "connected") {
      const bool its = line.find("pid=" + std::to_string(pid) + " ") != std::string::npos;
      connected[number] = its;
      count.connections += its ? 1 : 0;
    } else if (what == "disconnected" && connected.count(number) != 0) {
      count.disconnections += connected[number] ? 1 : 0;
      connected.erase(number);
      if (count.connections > 0 && connected.empty()) count.emptied_after_first = true;
    }
  }
  return count;
}

// On an X server with no other client (Xvfb, an X session of the viewer
// alone) the viewer never leaves it without one as it opens its window: such
// a server resets when its last client leaves and can turn away a client
// that connects meanwhile, and the window would not open. Nothing else
// connects here until the viewer has left with a connection of its own.
TEST(TovviewDisplay, ABareXServerIsNeverLeftWithoutAClientAsTheWindowOpens) {
  if (!have("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  tov_test::TempDir dir;
  const std::string audit_log = dir.path + "/audit.log";
  tov_tools::XServer x("640x480x24", audit_log);
  ASSERT_FALSE(x.display.empty());
  const pid_t pid = tov_tools::spawn(
      {"env", "ASAN_OPTIONS=detect_leaks=0", tov_test::test_binary("tovview"), write_picture(dir.path)}, "",
      x.display);
  ASSERT_GT(pid, 0);
  ClientCount count;
  EXPECT_TRUE(poll_until([&] {
    count = count_clients(audit_log, pid);
    return count.connections >= 2 && count.disconnections >= 1;
  })) << count.connections
      << " connections, " << count.disconnections << " left";
  EXPECT_FALSE(count.emptied_after_first) << tov_test::read_file(audit_log);
  EXPECT_LT(tov_tools::wait_for_exit(pid, 0), 0) << "the viewer ended without its window";
  ::kill(pid, SIGKILL);
  tov_tools::wait_for_exit(pid);
}

// RETURN held from the launch: its auto-repeat reaches the window (the first
// repeat not even marked as one, as the window never saw the key go down); it
// does not close the viewer, a fresh press does.
TEST(TovviewDisplay, WindowIgnoresTheKeyStillHeldFromTheLaunch) {
  if (!have("Xvfb") || !have("xdotool") || !have("import") || !have("xset"))
    GTEST_SKIP() << "Xvfb, xdotool, xset or ImageMagick's import is not installed";
  tov_test::TempDir dir;
  ViewerWindow viewer(write_picture(dir.path));
  viewer.on_display("xset r rate 20 50");  // repeats within a blink, so that they come while the window waits
  viewer.on_display("xdotool keydown Return");
  ASSERT_TRUE(viewer.ready());
  // A point the viewer must pass after the repeats: shrunk, it draws the
  // picture anew at the new size.
  viewer.on_display("xdotool windowsize " + viewer.window + " 320 200");
  EXPECT_TRUE(poll_until([&] {
    const int blue = viewer.blue_pixels();
    return !viewer.running() || (blue > 0 && blue <= 40 * 50);  // the first band, 40 x 50 at most
  })) << viewer.blue_pixels();
  EXPECT_TRUE(viewer.running()) << "closed by the held key";
  viewer.on_display("xdotool keyup Return");
  viewer.on_display("xdotool key Return");  // fresh
  EXPECT_EQ(viewer.wait_for_end(kGuardMs), 0) << viewer.error_text();
  viewer.pid = -1;
}

// The viewer's process, as tov started it: alive until it ends (tov reaps it,
// so an ended viewer is a zombie for a moment, then gone).
bool process_alive(pid_t pid) {
  const std::string stat = tov_test::read_file("/proc/" + std::to_string(pid) + "/stat");
  const size_t close_paren = stat.rfind(')');
  return close_paren != std::string::npos && close_paren + 2 < stat.size() && stat[close_paren + 2] != 'Z';
}

// The output of `command` run against the X server of `x`, without its last newlines.
std::string on_display_of(const tov_tools::XServer& x, const std::string& command) {
  std::string out = shell("DISPLAY=" + x.display + " " + command + " 2>/dev/null");
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// tov in its window on X server `x`, with the real tovview beside it as the
// loader of every type and drive A: on `pictures`; killed at the end of the
// test unless it ended by itself.
struct TovInWindow {
  tov_tools::Installation install{tov_test::tov_binary(), {}};
  pid_t pid = -1;  // -1 once waited for
  std::string window;
  ~TovInWindow() {
    if (pid > 0 && tov_tools::wait_for_exit(pid, 0) < 0) {
      ::kill(pid, SIGKILL);
      tov_tools::wait_for_exit(pid);
    }
  }
};

// Installs tov and tovview, starts tov's window on `pictures` (made when
// missing) and focuses it. Fails the test when any step does.
void start_tov_in_window(const tov_tools::XServer& x, const std::string& pictures, TovInWindow* tov) {
  ASSERT_TRUE(tov->install.ready) << tov->install.error;
  std::error_code failed;
  std::filesystem::copy_file(tov_test::test_binary("tovview"), tov->install.top + "/prog/tovview",
                             std::filesystem::copy_options::overwrite_existing, failed);
  ASSERT_FALSE(failed) << failed.message();
  std::filesystem::create_directories(pictures, failed);
  ASSERT_FALSE(failed) << failed.message();
  // Display drivers that SDL loads at run time keep memory to the end; tov
  // hands its environment on to the viewer.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string options =
      std::string(asan != nullptr ? asan : "") + (asan != nullptr ? ":" : "") + "detect_leaks=0";
  tov->pid = tov_tools::spawn({"env", "ASAN_OPTIONS=" + options, tov->install.program, "--frontend=window",
                               "--drive", "A=" + pictures},
                              pictures, x.display);
  ASSERT_GT(tov->pid, 0);
  tov->window = on_display_of(x, "xdotool search --sync --onlyvisible --name '^tov$'");
  ASSERT_FALSE(tov->window.empty()) << "no window of tov's";
  on_display_of(x, "xdotool windowfocus --sync " + tov->window);
}

// Ends tov with ESC from its window and gives its status (-1: it did not end).
// Until tov has taken the viewer's end, a key typed in its window is still the
// loader's and goes nowhere, so ESC is typed again until tov has gone.
int end_tov_with_escape(const tov_tools::XServer& x, TovInWindow* tov) {
  on_display_of(x, "xdotool windowfocus --sync " + tov->window);
  int status = -1;
  tov_tools::eventually(
      [&] {
        on_display_of(x, "xdotool key Escape");
        status = tov_tools::wait_for_exit(tov->pid, 1000);
        return status != -1;
      },
      kGuardMs);
  if (status != -1) tov->pid = -1;
  return status;
}

// As the user meets it: RETURN goes down in tov's window, tov opens the JPEG
// in tovview, and the key is still held, auto-repeating, when tovview's window
// appears. The picture stays until a fresh press.
TEST(TovviewDisplay, WindowOpenedFromTovByAHeldReturnStaysUntilAFreshPress) {
  if (!have("Xvfb") || !have("xdotool") || !have("xset"))
    GTEST_SKIP() << "Xvfb, xdotool or xset is not installed";
  tov_tools::XServer x;
  ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
  const auto on_display = [&](const std::string& command) { return on_display_of(x, command); };
  TovInWindow tov;
  const std::string pictures = tov.install.top + "/pics";
  std::error_code failed;
  std::filesystem::create_directories(pictures, failed);
  std::filesystem::copy_file(TOV_BINARY_DIR "/demo/SUNSET.JPG", pictures + "/SUNSET.JPG", failed);
  ASSERT_FALSE(failed) << failed.message();
  ASSERT_NO_FATAL_FAILURE(start_tov_in_window(x, pictures, &tov));
  // Auto-repeat as a desktop has it, with a short delay: the first repeat
  // 200 ms after the press, then 30 a second. Set while tov is connected: an
  // X server that loses its last client starts afresh, with the default
  // keyboard settings and no key held.
  constexpr int kRepeatDelayMs = 200;
  on_display("xset r on");
  on_display("xset r rate " + std::to_string(kRepeatDelayMs) + " 30");
  const std::string settings = on_display("xset q");
  ASSERT_NE(settings.find("auto repeat delay:  " + std::to_string(kRepeatDelayMs)), std::string::npos)
      << settings;

  on_display("xdotool keydown Return");  // opens SUNSET.JPG, the listing's first entry
  std::string viewer_window;
  ASSERT_TRUE(poll_until([&] {
    viewer_window = on_display("xdotool search --onlyvisible --name tovview | head -1");
    return !viewer_window.empty();
  })) << "tovview's window did not appear";
  const auto mapped_at = std::chrono::steady_clock::now();
  const pid_t viewer = pid_t(std::atoi(on_display("xdotool getwindowpid " + viewer_window).c_str()));
  ASSERT_GT(viewer, 0) << "tovview's window names no process";

  // The one span of time this test waits on purpose: RETURN stays held while
  // the viewer's window stands, past the repeat delay and several repeats
  // more, measured from the moment the window was mapped, so that the X
  // server's repeats of the key reach the viewer. The viewer ending in that
  // span is the fault.
  constexpr int kHeldWhileShownMs = kRepeatDelayMs + 800;
  const auto held_ms = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - mapped_at)
        .count();
  };
  tov_tools::eventually([&] { return !process_alive(viewer) || held_ms() >= kHeldWhileShownMs; }, kGuardMs);
  EXPECT_TRUE(process_alive(viewer)) << "tovview ended " << held_ms() << " ms after its window appeared, "
                                     << "with RETURN still held from the launch";
  EXPECT_EQ(on_display("xdotool search --onlyvisible --name tovview | head -1"), viewer_window)
      << "tovview's window is gone while RETURN is held";
  on_display("xdotool keyup Return");

  if (process_alive(viewer)) {
    on_display("xdotool key Return");  // fresh
    EXPECT_TRUE(poll_until([&] { return !process_alive(viewer); })) << "a fresh RETURN did not end tovview";
  }
  // Back in tov, which goes on taking keys.
  EXPECT_EQ(end_tov_with_escape(x, &tov), 1);
}

// ---- Photographs in the window --------------------------------------------------

using tov_test::make_photograph;
using tov_test::mean_difference;

struct ScreenSize {
  int width = 0, height = 0;
  std::string xvfb() const { return std::to_string(width) + "x" + std::to_string(height) + "x24"; }
};

// The photograph as it should look at width x height: upright, reduced by
// averaging the area each pixel covers (ImageMagick's box filter).
tov_test::Image reference(const std::string& photograph, int width, int height, const std::string& dir) {
  const std::string path = dir + "/reference.png";
  shell("convert " + photograph + " -auto-orient -filter Box -resize " + std::to_string(width) + "x" +
        std::to_string(height) + "! -depth 8 " + path);
  return tov_test::read_png(path);
}

// Pixels of the screen outside the rectangle that are not black.
int lit_outside(const tov_test::Image& shot, int x, int y, int width, int height) {
  int lit = 0;
  for (int row = 0; row < shot.height; ++row) {
    for (int column = 0; column < shot.width; ++column) {
      const bool inside = column >= x && column < x + width && row >= y && row < y + height;
      lit += !inside && shot.at(column, row) != 0 ? 1 : 0;
    }
  }
  return lit;
}

// Within JPEG's and the two reductions' differences, far below what a
// crop, a stretch, a turn or a shift gives on these pictures.
constexpr double kSamePicture = 4.0;

bool have_window_tools() {
  return have("Xvfb") && have("xdotool") && have("import") && have("convert") && have("exiftool");
}

// Camera-sized photographs: the window is as large as the screen allows with
// the picture's proportions (a picture that fits is shown pixel for pixel),
// centred on the screen, and shows the whole picture; a key ends the viewer.
// A phone's portrait is stored sideways with an orientation tag.
TEST(TovviewDisplay, WindowShowsAPhotographWholeCentredAndWithinTheScreen) {
  if (!have_window_tools()) GTEST_SKIP() << "Xvfb, xdotool, ImageMagick or exiftool is not installed";
  struct Case {
    ScreenSize screen;
    int width, height, orientation;
    int want_w, want_h;  // the window
    tov_test::Scans scans = tov_test::Scans::kSequential;
  };
  const Case cases[] = {
      {{1280, 1024}, 1200, 1000, 0, 1200, 1000},
      {{1280, 1024}, 4000, 3000, 0, 1280, 960},
      {{1280, 1024}, 2000, 3000, 0, 683, 1024},
      {{1920, 1080}, 1200, 1000, 0, 1200, 1000},
      {{1920, 1080}, 4000, 3000, 0, 1440, 1080},
      {{1920, 1080}, 2000, 3000, 0, 720, 1080},
      {{1920, 1080}, 3000, 2000, 6, 720, 1080},  // stored sideways, to be turned right
      {{1280, 1024}, 2013, 2241, 0, 920, 1024, tov_test::Scans::kProgressive},
  };
  tov_test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " tagged " +
                 std::to_string(c.orientation) + " on " + c.screen.xvfb());
    const std::string photograph = make_photograph(dir.path, c.width, c.height, c.orientation, c.scans);
    const tov_test::Image want = reference(photograph, c.want_w, c.want_h, dir.path);
    ASSERT_TRUE(want.loaded) << want.error;
    ViewerWindow viewer(photograph, c.screen.xvfb());
    double difference = 0;
    WindowPlace place;
    const bool shown = viewer.ready([&] {
      place = viewer.place();
      difference = mean_difference(viewer.screenshot(), place.x, place.y, want);
      return difference <= kSamePicture;
    });
    EXPECT_TRUE(shown) << "window " << place.width << "x" << place.height << "+" << place.x << "+" << place.y
                       << ", difference " << difference
                       << (viewer.running() ? std::string() : ", the viewer ended\n" + viewer.error_text());
    EXPECT_EQ(place.width, c.want_w);
    EXPECT_EQ(place.height, c.want_h);
    EXPECT_NEAR(place.x, (c.screen.width - c.want_w) / 2, 1);
    EXPECT_NEAR(place.y, (c.screen.height - c.want_h) / 2, 1);
    viewer.on_display("xdotool key space");
    EXPECT_EQ(viewer.wait_for_end(kGuardMs), 0) << viewer.error_text();
    viewer.pid = -1;
  }
}

// F11 lays the window over the whole screen with the whole picture fitted,
// black around it, and takes it back to where it was; Alt+Enter does the
// same. Neither ends the viewer; another key then does.
TEST(TovviewDisplay, F11AndAltEnterFillTheScreenAndGoBack) {
  if (!have_window_tools()) GTEST_SKIP() << "Xvfb, xdotool, ImageMagick or exiftool is not installed";
  const ScreenSize screen{1920, 1080};
  tov_test::TempDir dir;
  const std::string photograph = make_photograph(dir.path, 4000, 3000);
  const tov_test::Image full = reference(photograph, 1440, 1080, dir.path);
  const tov_test::Image small = reference(photograph, 640, 480, dir.path);
  ViewerWindow viewer(photograph, screen.xvfb());
  ASSERT_TRUE(viewer.ready([&] { return viewer.place().width == 1440; }));
  // Made smaller first, so that filling the screen and going back both show.
  viewer.on_display("xdotool windowsize " + viewer.window + " 640 480 windowmove " + viewer.window +
                    " 100 50");
  ASSERT_TRUE(
      poll_until([&] { return mean_difference(viewer.screenshot(), 100, 50, small) <= kSamePicture; }));

  for (const char* keys : {"F11", "alt+Return"}) {
    SCOPED_TRACE(keys);
    viewer.on_display(std::string("xdotool key ") + keys);
    tov_test::Image shot;
    EXPECT_TRUE(poll_until([&] {
      const WindowPlace place = viewer.place();
      shot = viewer.screenshot();
      return place.x == 0 && place.y == 0 && place.width == screen.width && place.height == screen.height &&
             mean_difference(shot, 240, 0, full) <= kSamePicture;
    })) << "difference "
        << mean_difference(shot, 240, 0, full);
    EXPECT_EQ(lit_outside(shot, 240, 0, 1440, 1080), 0);
    EXPECT_TRUE(viewer.running());
    viewer.on_display(std::string("xdotool key ") + keys);
    EXPECT_TRUE(poll_until([&] {
      const WindowPlace place = viewer.place();
      return place.x == 100 && place.y == 50 && place.width == 640 && place.height == 480 &&
             mean_difference(viewer.screenshot(), 100, 50, small) <= kSamePicture;
    }));
    EXPECT_TRUE(viewer.running());
  }
  viewer.on_display("xdotool key F11");
  EXPECT_TRUE(poll_until([&] { return viewer.place().width == screen.width; }));
  viewer.on_display("xdotool key q");  // ends it, fullscreen or not
  EXPECT_EQ(viewer.wait_for_end(kGuardMs), 0) << viewer.error_text();
  viewer.pid = -1;
}

// From tov's window, RETURN on a camera-sized JPEG shows it in tovview's
// window, and a key goes back to tov.
TEST(TovviewDisplay, ReturnInTovsWindowShowsACameraSizedPhotograph) {
  if (!have_window_tools()) GTEST_SKIP() << "Xvfb, xdotool, ImageMagick or exiftool is not installed";
  tov_tools::XServer x;
  ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
  const auto on_display = [&](const std::string& command) { return on_display_of(x, command); };
  TovInWindow tov;
  const std::string pictures = tov.install.top + "/pics";
  std::error_code failed;
  std::filesystem::create_directories(pictures, failed);
  tov_test::TempDir dir;
  std::filesystem::copy_file(make_photograph(dir.path, 4000, 3000), pictures + "/CAMERA.JPG", failed);
  ASSERT_FALSE(failed) << failed.message();
  const tov_test::Image want = reference(pictures + "/CAMERA.JPG", 1280, 960, dir.path);
  ASSERT_NO_FATAL_FAILURE(start_tov_in_window(x, pictures, &tov));
  on_display("xdotool key Return");  // CAMERA.JPG, the listing's first entry
  std::string viewer_window;
  ASSERT_TRUE(poll_until([&] {
    viewer_window = on_display("xdotool search --onlyvisible --name tovview | head -1");
    return !viewer_window.empty();
  })) << "tovview's window did not appear";
  const std::string shot = dir.path + "/shot.png";
  double difference = 0;
  EXPECT_TRUE(poll_until([&] {
    on_display("import -window root " + shot);
    difference = mean_difference(tov_test::read_png(shot), 0, 32, want);
    return difference <= kSamePicture;
  })) << "difference "
      << difference;
  on_display("xdotool windowfocus --sync " + viewer_window);
  on_display("xdotool key space");
  EXPECT_TRUE(poll_until([&] { return on_display("xdotool search --onlyvisible --name tovview").empty(); }));
  EXPECT_EQ(end_tov_with_escape(x, &tov), 1);
}

}  // namespace
