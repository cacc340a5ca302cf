// The window's size and fullscreen as a desktop user meets them: tov opens on
// X servers (Xvfb) of the usual screen sizes, with and without a window
// manager (openbox) framing it, at the largest whole scale that fits; F11 and
// Alt+Enter switch fullscreen on and off, the screen scaled and centred on
// black, and neither key is ever a key of the PC-98 (the picture under the
// bar is not opened).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>

#include "support/headless_run.h"
#include "support/host_tools.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using tov_tools::eventually;
using tov_tools::output_of;
using tov_tools::spawn;
using tov_tools::tool_exists;

enum class Manager : uint8_t { kNone, kOpenbox };

struct SizeCase {
  const char* screen;  // Xvfb's -screen
  Manager manager;
  int scale;  // what the window opens at
};

const SizeCase kSizeCases[] = {
    {"1280x1024x24", Manager::kNone, 2},
    {"1920x1080x24", Manager::kNone, 2},
    {"1920x1200x24", Manager::kNone, 3},
    {"1024x768x24", Manager::kNone, 1},
    {"1280x1024x24", Manager::kOpenbox, 2},
    {"1920x1080x24", Manager::kOpenbox, 2},
    // 3x would fill the height, and the title bar would stand off the screen.
    {"1920x1200x24", Manager::kOpenbox, 2},
};

void PrintTo(const SizeCase& c, std::ostream* os) {
  *os << c.screen << (c.manager == Manager::kOpenbox ? " with openbox" : "");
}

int ignore_x_errors(Display*, XErrorEvent*) {
  return 0;
}

// An X server of one screen size, optionally with openbox managing it, and
// tov in a window on it.
class WindowOnScreen {
 public:
  WindowOnScreen(const std::string& screen, Manager manager) : server_(screen) {
    if (server_.display.empty()) return;
    display_ = XOpenDisplay(server_.display.c_str());
    if (display_ == nullptr) return;
    XSetErrorHandler(ignore_x_errors);
    if (manager == Manager::kOpenbox) {
      manager_pid_ = spawn({"openbox", "--config-file", "/dev/null"}, "/", server_.display);
      // Managing once it names itself on the root window.
      managed_ = eventually([&] {
        return output_of("DISPLAY=" + server_.display + " xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null")
                   .find("window id") != std::string::npos;
      });
    } else {
      managed_ = true;
    }
  }
  ~WindowOnScreen() {
    if (tov_pid_ > 0) {
      kill(tov_pid_, SIGKILL);
      waitpid(tov_pid_, nullptr, 0);
    }
    if (manager_pid_ > 0) {
      kill(manager_pid_, SIGTERM);
      tov_tools::wait_for_exit(manager_pid_);
    }
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  WindowOnScreen(const WindowOnScreen&) = delete;
  WindowOnScreen& operator=(const WindowOnScreen&) = delete;

  bool ready() const { return display_ != nullptr && managed_; }

  std::string xdotool(const std::string& arguments) const {
    return output_of("DISPLAY=" + server_.display + " xdotool " + arguments + " 2>/dev/null");
  }

  bool start(const tov_tools::Installation& install) {
    tov_pid_ = spawn({install.program, "--frontend=window", "--drive", "A=" + install.disk}, install.disk,
                     server_.display);
    const std::string id = xdotool("search --sync --onlyvisible --name '^tov$'");
    window_ = static_cast<Window>(std::strtoul(id.c_str(), nullptr, 10));
    if (window_ == 0) return false;
    xdotool("windowfocus --sync " + std::to_string(window_));
    return true;
  }

  // The window's inside, and where it stands on the screen.
  struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
  };
  Geometry geometry() const {
    Geometry g;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, window_, &attributes) == 0) return g;
    Window child = 0;
    XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), 0, 0, &g.x, &g.y, &child);
    g.width = attributes.width;
    g.height = attributes.height;
    return g;
  }
  int screen_width() const { return DisplayWidth(display_, DefaultScreen(display_)); }
  int screen_height() const { return DisplayHeight(display_, DefaultScreen(display_)); }

  // The top of the frame the manager put around the window (its title bar's
  // upper edge), from the frame's extents.
  int frame_top() const {
    const std::string extents = output_of("DISPLAY=" + server_.display + " xprop -id " +
                                          std::to_string(window_) + " _NET_FRAME_EXTENTS 2>/dev/null");
    // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"
    int left = 0, right = 0, top = 0, bottom = 0;
    const std::size_t equals = extents.find('=');
    if (equals == std::string::npos ||
        std::sscanf(extents.c_str() + equals + 1, " %d, %d, %d, %d", &left, &right, &top, &bottom) != 4)
      return geometry().y;
    return geometry().y - top;
  }

  // Whether the window shows `page` at `scale`, centred, and black around
  // it; read from the screen, so that only what stands on it counts (a
  // frame's side edge may push the window a pixel or two past the screen).
  bool shows_centred(const tov_test::Image& page, int scale, std::string* why) const {
    const Geometry g = geometry();
    const int from_x = std::max(0, g.x), from_y = std::max(0, g.y);
    const int to_x = std::min(screen_width(), g.x + g.width),
              to_y = std::min(screen_height(), g.y + g.height);
    if (to_x <= from_x || to_y <= from_y) {
      *why = "the window is not on the screen";
      return false;
    }
    XImage* image =
        XGetImage(display_, DefaultRootWindow(display_), from_x, from_y, static_cast<unsigned>(to_x - from_x),
                  static_cast<unsigned>(to_y - from_y), AllPlanes, ZPixmap);
    if (image == nullptr) {
      *why = "no image of the screen";
      return false;
    }
    const int left = (g.width - 640 * scale) / 2, top = (g.height - 400 * scale) / 2;
    bool same = left >= 0 && top >= 0;
    if (!same) *why = "the window is smaller than the scale";
    for (int sy = from_y; sy < to_y && same; sy += 3) {
      for (int sx = from_x; sx < to_x && same; sx += 3) {
        const int x = sx - g.x, y = sy - g.y;
        const bool inside = x >= left && x < left + 640 * scale && y >= top && y < top + 400 * scale;
        const uint32_t want = inside ? page.at((x - left) / scale, (y - top) / scale) : 0;
        const uint32_t got = static_cast<uint32_t>(XGetPixel(image, sx - from_x, sy - from_y) & 0xFFFFFF);
        if (got != want) {
          *why = "at " + std::to_string(x) + "," + std::to_string(y) + " of " + std::to_string(g.width) +
                 "x" + std::to_string(g.height);
          same = false;
        }
      }
    }
    XDestroyImage(image);
    return same;
  }

  int wait_for_end() {
    int status = -1;
    if (!eventually([&] {
          int s = 0;
          if (waitpid(tov_pid_, &s, WNOHANG) != tov_pid_) return false;
          status = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
          return true;
        }))
      return -1;
    tov_pid_ = -1;
    return status;
  }

 private:
  tov_tools::XServer server_;
  Display* display_ = nullptr;
  pid_t manager_pid_ = -1;
  pid_t tov_pid_ = -1;
  bool managed_ = false;
  Window window_ = 0;
};

bool have_tools(Manager manager, std::string* missing) {
  for (const char* tool : {"Xvfb", "xdotool", "xprop"}) {
    if (!tool_exists(tool)) *missing = std::string(tool) + " is not installed";
  }
  if (manager == Manager::kOpenbox && !tool_exists("openbox")) *missing = "openbox is not installed";
  return missing->empty() && tov_test::file_exists(tov_test::tov_binary());
}

// tov beside a stand-in viewer that notes every run, and one picture, which
// is under the bar at the start.
struct Installation : tov_tools::Installation {
  std::string viewed;
  Installation() : tov_tools::Installation(tov_test::tov_binary(), {"SUN.JPG"}) {
    EXPECT_TRUE(ready) << error;
    viewed = top + "/viewed";
    tov_test::write_file(top + "/prog/tovview", "#!/bin/sh\necho \"$@\" >> " + viewed + "\n");
    EXPECT_EQ(rmdir((disk + "/SUB").c_str()), 0);
  }
};

class WindowSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(WindowSizeTest, OpensAtTheLargestWholeScaleThatFitsTheUsableScreen) {
  const SizeCase& c = GetParam();
  std::string missing;
  if (!have_tools(c.manager, &missing)) GTEST_SKIP() << missing;
  Installation install;
  WindowOnScreen on(c.screen, c.manager);
  ASSERT_TRUE(on.ready()) << "no X server or window manager";
  ASSERT_TRUE(on.start(install)) << "no window";
  WindowOnScreen::Geometry g;
  // A managed window may be framed and placed a moment after it shows.
  EXPECT_TRUE(eventually([&] {
    g = on.geometry();
    return g.width == 640 * c.scale && g.height == 400 * c.scale;
  })) << c.screen
      << ": " << g.width << "x" << g.height << ", not " << 640 * c.scale << "x" << 400 * c.scale;
  if (c.manager == Manager::kOpenbox) {
    // The whole frame on the screen, title bar included.
    EXPECT_TRUE(eventually([&] { return on.frame_top() >= 0; })) << on.frame_top();
    EXPECT_LE(on.geometry().y + on.geometry().height, on.screen_height());
  }
  on.xdotool("key Escape");
  EXPECT_EQ(on.wait_for_end(), 1);
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowSizeTest, ::testing::ValuesIn(kSizeCases),
                         [](const ::testing::TestParamInfo<SizeCase>& param) {
                           std::string name = param.param.screen;
                           name = name.substr(0, name.rfind('x'));
                           return name + (param.param.manager == Manager::kOpenbox ? "Openbox" : "Bare");
                         });

TEST(WindowFullscreen, F11AndAltEnterToggleItAndOpenNothing) {
  std::string missing;
  if (!have_tools(Manager::kOpenbox, &missing)) GTEST_SKIP() << missing;
  Installation install;
  const tov_test::Image page = tov_test::headless_first_page(install.program, install.disk);
  ASSERT_TRUE(page.loaded) << page.error;

  WindowOnScreen on("1280x1024x24", Manager::kOpenbox);
  ASSERT_TRUE(on.ready());
  ASSERT_TRUE(on.start(install));
  std::string why;
  ASSERT_TRUE(eventually([&] { return on.shows_centred(page, 2, &why); })) << why;
  auto is_fullscreen = [&] {
    const WindowOnScreen::Geometry g = on.geometry();
    return g.x == 0 && g.y == 0 && g.width == on.screen_width() && g.height == on.screen_height();
  };
  auto is_windowed = [&] {
    const WindowOnScreen::Geometry g = on.geometry();
    return g.width == 1280 && g.height == 800;
  };
  for (const char* key : {"F11", "alt+Return", "alt+KP_Enter"}) {
    SCOPED_TRACE(key);
    on.xdotool(std::string("key ") + key);
    EXPECT_TRUE(eventually(is_fullscreen)) << on.geometry().width << "x" << on.geometry().height;
    // 2x on 1280 x 1024, 112 black rows above and below.
    EXPECT_TRUE(eventually([&] { return on.shows_centred(page, 2, &why); })) << why;
    on.xdotool(std::string("key ") + key);
    EXPECT_TRUE(eventually(is_windowed)) << on.geometry().width << "x" << on.geometry().height;
    EXPECT_TRUE(eventually([&] { return on.shows_centred(page, 2, &why); })) << why;
  }
  // Still the first page, the bar where it was: no key reached the program.
  on.xdotool("key Escape");
  EXPECT_EQ(on.wait_for_end(), 1);
  EXPECT_FALSE(tov_test::file_exists(install.viewed)) << "opened: " << tov_test::read_file(install.viewed);
}

}  // namespace
