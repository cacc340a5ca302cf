// The window front end as a person meets it: tov on an X server of the
// test's own (Xvfb), real key events (xdotool), the window read back from
// the server and compared, pixel for pixel, with the headless snapshot of the
// same keys; and the close button.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/headless_run.h"
#include "support/host_tools.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;
using tov_tools::eventually;
using tov_tools::output_of;
using tov_tools::spawn;
using tov_tools::tool_exists;
using tov_tools::XServer;

// tov beside a stand-in viewer and its default settings, and a drive with a few pictures.
struct Installation : tov_tools::Installation {
  Installation()
      : tov_tools::Installation(tov_test::tov_binary(),
                                {"ALPHA.JPG", "BETA.JPG", "GAMMA.JPG", "DELTA.Q4", "MOON.MAG"}) {
    EXPECT_TRUE(ready) << error;
  }
};

// The window's pixels as the X server holds them, at the screen's scale.
struct Screenshot {
  bool taken = false;
  int scale = 0;
  std::vector<uint32_t> pixels;  // 640 x 400, 0x00RRGGBB, when every scaled block is one colour
  std::string error;
};

// A request that fails (a window being resized or gone) is a failed
// screenshot, not the end of the test program.
int note_x_error(Display*, XErrorEvent*) {
  return 0;
}

Screenshot take_screenshot(Display* display, Window window) {
  Screenshot shot;
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) == 0) {
    shot.error = "no window attributes";
    return shot;
  }
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) {
    shot.error = "XGetImage failed";
    return shot;
  }
  shot.scale = std::min(attributes.width / 640, attributes.height / 400);
  const int left = (attributes.width - 640 * shot.scale) / 2;
  const int top = (attributes.height - 400 * shot.scale) / 2;
  shot.pixels.resize(640 * 400);
  shot.taken = shot.scale >= 1;
  for (int y = 0; y < 400 && shot.taken; ++y) {
    for (int x = 0; x < 640 && shot.taken; ++x) {
      const unsigned long first = XGetPixel(image, left + x * shot.scale, top + y * shot.scale);
      for (int dy = 0; dy < shot.scale; ++dy) {
        for (int dx = 0; dx < shot.scale; ++dx) {
          if (XGetPixel(image, left + x * shot.scale + dx, top + y * shot.scale + dy) != first) {
            shot.error = "a scaled pixel is not one colour";
            shot.taken = false;
          }
        }
      }
      shot.pixels[static_cast<std::size_t>(y) * 640 + x] = static_cast<uint32_t>(first & 0xFFFFFF);
    }
  }
  XDestroyImage(image);
  return shot;
}

int differing_pixels(const Screenshot& shot, const tov_test::Image& expected) {
  int differing = 0;
  for (int y = 0; y < 400; ++y) {
    for (int x = 0; x < 640; ++x)
      differing += shot.pixels[static_cast<std::size_t>(y) * 640 + x] != expected.at(x, y);
  }
  return differing;
}

void write_ppm(const std::string& path, const std::vector<uint32_t>& pixels) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  std::fprintf(f, "P6\n640 400\n255\n");
  for (uint32_t p : pixels) {
    const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                  static_cast<unsigned char>(p)};
    std::fwrite(rgb, 1, 3, f);
  }
  std::fclose(f);
}

class WindowSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tool_exists("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    if (!tool_exists("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    if (!tov_test::file_exists(tov_test::tov_binary())) GTEST_SKIP() << "tov is not built";
    ASSERT_FALSE(server.display.empty()) << "Xvfb did not start";
    display = XOpenDisplay(server.display.c_str());
    ASSERT_NE(display, nullptr);
    XSetErrorHandler(note_x_error);
  }
  void TearDown() override {
    if (tov_pid > 0) {
      kill(tov_pid, SIGKILL);
      waitpid(tov_pid, nullptr, 0);
    }
    if (display != nullptr) XCloseDisplay(display);
  }

  std::string xdotool(const std::string& arguments) {
    return output_of("DISPLAY=" + server.display + " xdotool " + arguments + " 2>/dev/null");
  }

  // Starts tov in a window and waits for the window to be mapped and focused.
  void start_window(const Installation& install) {
    start_window(install.program, install.disk, install.disk);
  }
  void start_window(const std::string& program, const std::string& disk, const std::string& cwd) {
    start_window_command({program, "--frontend=window", "--drive", "A=" + disk}, cwd);
  }
  // The same for a command that runs tov in the end (exec, in the same process).
  void start_window_command(const std::vector<std::string>& argv, const std::string& cwd) {
    tov_pid = spawn(argv, cwd, server.display);
    ASSERT_GT(tov_pid, 0);
    const std::string id = xdotool("search --sync --onlyvisible --name '^tov$'");
    window = static_cast<Window>(std::strtoul(id.c_str(), nullptr, 10));
    ASSERT_NE(window, 0u) << "no window";
    xdotool("windowfocus --sync " + std::to_string(window));
  }

  // Waits for tov to end; its exit status, or -1.
  int wait_for_end() {
    int status = -1;
    const bool ended = eventually([&] {
      int s = 0;
      if (waitpid(tov_pid, &s, WNOHANG) != tov_pid) return false;
      status = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
      return true;
    });
    if (ended) tov_pid = -1;
    return status;
  }

  // Waits until the window shows `expected`, then compares the two.
  void expect_window_shows(const tov_test::Image& expected, const std::string& name) {
    Screenshot shot;
    eventually([&] {
      shot = take_screenshot(display, window);
      return shot.taken && differing_pixels(shot, expected) == 0;
    });
    ASSERT_TRUE(shot.taken) << shot.error;
    const int differing = differing_pixels(shot, expected);
    if (differing != 0) {
      const std::string path = std::string(TOV_BINARY_DIR) + "/" + name + "-actual.ppm";
      write_ppm(path, shot.pixels);
      ADD_FAILURE() << differing << " pixels differ from the headless snapshot; the window is in " << path;
    }
  }

  void press_close_button() {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
  }

  XServer server;
  Display* display = nullptr;
  Window window = 0;
  pid_t tov_pid = -1;
};

// SDL2 and the libraries it brings are loaded when the window opens, not at
// every start: the program itself names none of them.
TEST(WindowLibrary, TheProgramLoadsSdlOnlyForTheWindow) {
  if (!tool_exists("readelf")) GTEST_SKIP() << "no readelf";
  const std::string needed = output_of("readelf -d " + tov_tools::shell_quoted(tov_test::tov_binary()));
  ASSERT_NE(needed.find("(NEEDED)"), std::string::npos) << needed;
  EXPECT_EQ(needed.find("libSDL2"), std::string::npos) << needed;
}

TEST_F(WindowSessionTest, ShowsTheSamePixelsAsTheHeadlessSnapshotOfTheSameKeys) {
  Installation install;
  // The headless run of the keys: its last snapshot is the screen after them all.
  tov_test::HeadlessRun run;
  run.binary = install.program;
  run.drives = {{'A', install.disk}};
  run.cwd = install.disk;
  run.keys = {"DOWN", "DOWN", "RIGHT", "SPACE"};
  const tov_test::RunResult headless = tov_test::run_headless(run);
  ASSERT_EQ(headless.exit_status, 75) << headless.stderr_text;
  const tov_test::Image first = tov_test::read_png(tov_test::snapshot_png_path(headless.snapshot_dir, 1));
  const tov_test::Image last =
      tov_test::read_png(tov_test::snapshot_png_path(headless.snapshot_dir, headless.snapshot_count));
  ASSERT_TRUE(first.loaded && last.loaded) << first.error << last.error;
  ASSERT_EQ(last.width, 640);

  start_window(install);
  expect_window_shows(first, "window-start");
  xdotool("key --delay 60 Down Down Right space");
  expect_window_shows(last, "window-after-keys");
  xdotool("key Escape");
  EXPECT_EQ(wait_for_end(), 1);
}

TEST_F(WindowSessionTest, ScalesByTheLargestWholeNumberThatFits) {
  Installation install;
  const tov_test::Image page = tov_test::headless_first_page(install.program, install.disk);
  ASSERT_TRUE(page.loaded) << page.error;

  start_window(install);
  // Twice the screen and a little more, but not three times: 2, centred.
  xdotool("windowmove " + std::to_string(window) + " 0 0");
  xdotool("windowsize " + std::to_string(window) + " 1280 850");
  ASSERT_TRUE(eventually([&] { return take_screenshot(display, window).scale == 2; }));
  expect_window_shows(page, "window-scaled");
  EXPECT_EQ(take_screenshot(display, window).scale, 2);
  xdotool("key Escape");
  EXPECT_EQ(wait_for_end(), 1);
}

TEST_F(WindowSessionTest, TheCloseButtonEndsTheProgramThroughItsOwnExit) {
  Installation install;
  start_window(install);
  ASSERT_TRUE(eventually([&] { return take_screenshot(display, window).taken; }));
  press_close_button();
  EXPECT_EQ(wait_for_end(), 1);
}

TEST_F(WindowSessionTest, TheCloseButtonEndsTheProgramFromADialogToo) {
  Installation install;
  tov_test::HeadlessRun run;
  run.binary = install.program;
  run.drives = {{'A', install.disk}};
  run.cwd = install.disk;
  run.keys = {"J"};  // the launch-pattern chooser is open when the script runs out
  const tov_test::RunResult headless = tov_test::run_headless(run);
  const tov_test::Image chooser =
      tov_test::read_png(tov_test::snapshot_png_path(headless.snapshot_dir, headless.snapshot_count));
  ASSERT_TRUE(chooser.loaded) << chooser.error;

  start_window(install);
  xdotool("key j");
  expect_window_shows(chooser, "window-chooser");
  press_close_button();
  EXPECT_EQ(wait_for_end(), 1);
}

// The option line typed in the window is stored as typed, whatever the host
// keyboard's layout: the PC-98 key is the one that types the host's
// character. The settings file is the one a headless run of the same
// characters writes, byte for byte.
// A program folder beside a TOV.CFG of the defaults, and a picture folder
// that holds the program JV, which loader choice lists after "." and "..".
struct RegistrationInstall {
  tov_test::TempDir top;
  std::string program = top.path + "/prog/tov";
  std::string settings = top.path + "/prog/TOV.CFG";
  std::string disk = top.path + "/disk";
  std::string pictures = disk + "/pic";
  std::string defaults;
  RegistrationInstall() {
    tov_test::make_dirs(top.path + "/prog");
    fs::copy_file(tov_test::tov_binary(), program);
    tov_test::write_executable(top.path + "/prog/tovview", "#!/bin/sh\nexit 0\n");
    EXPECT_EQ(std::system((program + " --write-default-settings=beside >/dev/null").c_str()), 0);
    tov_test::write_file(pictures + "/SUN.JPG", "x");
    tov_test::write_executable(pictures + "/jv", "#!/bin/sh\nexit 0\n");
    defaults = tov_test::read_file(settings);
  }
  // The file that a headless run of the keys writes, after which the
  // defaults are back.
  std::string written_headless(const std::vector<std::string>& keys) {
    tov_test::HeadlessRun run;
    run.binary = program;
    run.drives = {{'A', disk}};
    run.cwd = pictures;
    run.keys = keys;
    const tov_test::RunResult headless = tov_test::run_headless(run);
    EXPECT_EQ(headless.exit_status, 75) << headless.stderr_text;
    const std::string written = tov_test::read_file(settings);
    tov_test::write_file(settings, defaults);
    return written;
  }
};

// The JPG loader, pattern 2 (one option field), the program JV two steps
// down in loader choice, the stop switch on; then the option and RETURN.
const std::vector<std::string> kRegisterWithOneOption = {"J",    "DOWN",   "RETURN", "DOWN",
                                                         "DOWN", "RETURN", "Y"};

std::string option1_line(const std::string& settings) {
  const std::size_t at = settings.find("\r\n@OJ1 ");
  return at == std::string::npos ? "none" : settings.substr(at + 2, settings.find('\r', at + 2) - at - 2);
}

// The option line typed in the window is stored as typed, whatever the host
// keyboard's layout: the PC-98 key is the one that types the host's
// character. The settings file is the one a headless run of the same
// characters writes, byte for byte.
class WindowLayoutTest : public WindowSessionTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(WindowLayoutTest, TheOptionLineHoldsTheCharactersTheHostLayoutTyped) {
  if (!tool_exists("setxkbmap")) GTEST_SKIP() << "setxkbmap is not installed";
  ASSERT_EQ(std::system(("setxkbmap -display " + server.display + " " + GetParam()).c_str()), 0);
  const std::string option = "x:@_^~*()zy=0";
  RegistrationInstall install;
  std::vector<std::string> keys = kRegisterWithOneOption;
  keys.push_back("TYPE " + option);
  keys.push_back("RETURN");
  const std::string expected = install.written_headless(keys);
  ASSERT_EQ(option1_line(expected), "@OJ1 " + option);

  start_window(install.program, install.disk, install.pictures);
  xdotool("key --delay 80 j Down Return Down Down Return y");
  xdotool("type --delay 80 '" + option + "'");
  xdotool("key Return");
  EXPECT_TRUE(eventually([&] { return tov_test::read_file(install.settings) != install.defaults; }));
  const std::string written = tov_test::read_file(install.settings);
  EXPECT_EQ(written, expected) << "the window wrote " << option1_line(written);
  xdotool("key Escape");
  EXPECT_EQ(wait_for_end(), 1);
}

INSTANTIATE_TEST_SUITE_P(Layouts, WindowLayoutTest, ::testing::Values("us", "de"));

// Without NumLock the keypad's arrows move and its Enter is RETURN; with
// NumLock its digits and signs type.
TEST_F(WindowSessionTest, TheKeypadIsTheKeysItStandsFor) {
  RegistrationInstall install;
  std::vector<std::string> keys = kRegisterWithOneOption;
  keys.push_back("TYPE 12+-");
  keys.push_back("RETURN");
  const std::string expected = install.written_headless(keys);
  ASSERT_EQ(option1_line(expected), "@OJ1 12+-");

  start_window(install.program, install.disk, install.pictures);
  xdotool("key --delay 80 j KP_Down KP_Enter KP_Down KP_Down KP_Enter y Num_Lock");
  xdotool("key --delay 80 KP_1 KP_2 KP_Add KP_Subtract KP_Enter");
  EXPECT_TRUE(eventually([&] { return tov_test::read_file(install.settings) != install.defaults; }));
  const std::string written = tov_test::read_file(install.settings);
  EXPECT_EQ(written, expected) << "the window wrote " << option1_line(written);
  xdotool("key Num_Lock Escape");
  EXPECT_EQ(wait_for_end(), 1);
}

// A loader is a program of the terminal it is given: the keys typed in the
// window reach it as a terminal sends them. The close button, SIGTERM and
// SIGINT while it runs end it first (its whole group), then the program
// through its own way out.
TEST_F(WindowSessionTest, ALoaderReadsTheWindowsKeysAndEndsWhenTheWindowIsClosed) {
  struct WayOut {
    const char* name;
    std::function<void()> act;
  };
  const WayOut ways[] = {
      {"close button", [this] { press_close_button(); }},
      {"SIGTERM", [this] { kill(tov_pid, SIGTERM); }},
      {"SIGINT", [this] { kill(tov_pid, SIGINT); }},
      {"SIGHUP", [this] { kill(tov_pid, SIGHUP); }},
  };
  for (const WayOut& way : ways) {
    SCOPED_TRACE(way.name);
    Installation install;
    const std::string marks = install.top + "/marks";
    tov_test::make_dirs(marks);
    tov_test::write_file(install.top + "/prog/tovview",
                         "#!/bin/sh\necho $$ > " + marks +
                             "/pid\nprintf 'NAME? '\nread answer\necho \"$answer\" > " + marks +
                             "/answer\nsleep 60 &\necho $! > " + marks + "/background\nwait\n");
    // The default settings name prog/tovview by its path on drive A: = /.
    start_window(install.program, "/", install.disk);
    // ".", "..", SUB, then ALPHA.JPG.
    xdotool("key --delay 80 Down Down Down Return");
    ASSERT_TRUE(eventually([&] { return !tov_test::read_file(marks + "/pid").empty(); }));
    xdotool("type --delay 60 'hello'");
    xdotool("key Return");
    EXPECT_TRUE(eventually([&] { return tov_test::read_file(marks + "/answer") == "hello\n"; }))
        << "the loader read: " << tov_test::read_file(marks + "/answer");
    ASSERT_TRUE(eventually([&] { return !tov_test::read_file(marks + "/background").empty(); }));
    way.act();
    EXPECT_EQ(wait_for_end(), 1);
    for (const char* name : {"pid", "background"}) {
      const pid_t pid = static_cast<pid_t>(std::atoi(tov_test::read_file(marks + "/" + name).c_str()));
      ASSERT_GT(pid, 0);
      EXPECT_TRUE(eventually([&] {
        const std::string stat = tov_test::read_file("/proc/" + std::to_string(pid) + "/stat");
        return stat.empty() || stat.find(") Z") != std::string::npos;
      })) << name
          << " " << pid << " is still running";
      kill(pid, SIGKILL);
    }
  }
}

// Started with standard input, output or error closed, tov holds /dev/null
// there, so that none of its own files (the display's connection, a folder)
// takes the free number; a loader gets its three streams and nothing else.
TEST_F(WindowSessionTest, ALoaderOfATovStartedWithAStreamClosedGetsTheStreamsOnly) {
  for (const int closed : {0, 1, 2}) {
    SCOPED_TRACE("descriptor " + std::to_string(closed) + " closed");
    Installation install;
    const std::string folder = install.top + "/one", listing = install.top + "/fds";
    tov_test::write_file(folder + "/ONE.JPG", "x");
    tov_test::write_file(
        install.top + "/prog/tovview",
        "#!/bin/sh\nexec " + tov_test::test_binary("descriptor_list") + " " + listing + "\n");
    // The drive's root lists no "." and "..": the bar starts on ONE.JPG.
    start_window_command({"/bin/sh", "-c", "exec \"$0\" \"$@\" " + std::to_string(closed) + ">&-",
                          install.program, "--frontend=window", "--drive", "A=" + folder},
                         folder);
    xdotool("key Return");
    ASSERT_TRUE(eventually([&] { return !tov_test::read_file(listing).empty(); }));
    const std::string fds = tov_test::read_file(listing);
    std::vector<int> numbers;
    for (std::size_t at = 0; at < fds.size(); at = fds.find('\n', at) + 1) {
      numbers.push_back(std::atoi(fds.c_str() + at));
      const std::string target =
          fds.substr(fds.find(' ', at) + 1, fds.find('\n', at) - fds.find(' ', at) - 1);
      EXPECT_TRUE(target == "/dev/null" || target.rfind("/dev/pts/", 0) == 0) << fds;
    }
    EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2})) << fds;
    kill(tov_pid, SIGTERM);
    EXPECT_NE(wait_for_end(), -1);
  }
}

}  // namespace
