// Time from a key event to the frame that shows its effect, in the window.
//
//   key_latency_bench [--presses N]
//
// The window front end runs in this process on $DISPLAY (or an Xvfb of its
// own) under a small program that does what the browser's command loop does:
// it senses the matrix in a tight loop, and when cursor down comes it draws
// (a bar and a line of text) and waits for the release. A second thread,
// with a connection of its own to the X server, sends cursor down at random
// moments while the program idles and notes the time; the program notes when
// the query after its drawing has put the frame on the screen (the window's
// surface is sent to the server and synced).
#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "frontend_bench_support.h"
#include "platform/display.h"
#include "platform/frontend/frontend_choice.h"
#include "platform/keyboard.h"
#include "platform/machine/screen_render.h"

// Last: Xlib's macros would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int64_t> g_sent_ns{0};
std::atomic<bool> g_key_down{false};
std::atomic<bool> g_done{false};

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// One query, as sense_key makes it: group 0 first (where the front end takes
// its events and shows what changed), then cursor down's group 7 (3Dh).
bool down_held() {
  platform::keyboard_sense_group(0);
  return (platform::keyboard_sense_group(7) >> 5 & 1) != 0;
}

Window sdl_x11_window() {
  for (Uint32 id = 0; id < 16; ++id) {
    SDL_Window* window = SDL_GetWindowFromID(id);
    if (window == nullptr) continue;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) return info.info.x11.window;
  }
  return 0;
}

void send_key(Display* display, Window window, bool press) {
  XKeyEvent event{};
  event.type = press ? KeyPress : KeyRelease;
  event.display = display;
  event.window = window;
  event.root = DefaultRootWindow(display);
  event.time = CurrentTime;
  event.same_screen = True;
  event.keycode = XKeysymToKeycode(display, XK_Down);
  XSendEvent(display, window, True, press ? KeyPressMask : KeyReleaseMask, reinterpret_cast<XEvent*>(&event));
  XFlush(display);
}

void press_at_random(const std::string& display_name, Window window, int presses) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) bench::fail("cannot open " + display_name);
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> pause_ms(150, 600);
  for (int i = 0; i < presses; ++i) {
    bench::sleep_ms(pause_ms(random));  // the program has gone idle, into its longer sleeps too
    g_sent_ns = now_ns();
    send_key(display, window, true);
    bench::sleep_ms(40);
    send_key(display, window, false);
    while (g_key_down) bench::sleep_ms(5);
  }
  g_done = true;
  XCloseDisplay(display);
  // An idle query sleeps until the window has an event: one to wake it, so
  // that the program sees it is done.
  SDL_Event wake{};
  wake.type = SDL_USEREVENT;
  SDL_PushEvent(&wake);
}

}  // namespace

int main(int argc, char** argv) {
  int presses = 60;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--presses") == 0) presses = std::atoi(argv[i + 1]);
  }
  const char* display = std::getenv("DISPLAY");
  std::unique_ptr<bench::XServer> server;
  if (display == nullptr || *display == 0) {
    server = std::make_unique<bench::XServer>();
    setenv("DISPLAY", server->display.c_str(), 1);
  }
  const std::string display_name = std::getenv("DISPLAY");
  std::string error;
  if (!platform::font_load(&error)) bench::fail(error);
  const platform::Frontend* frontend = platform::open_window_frontend(&error);
  if (frontend == nullptr) bench::fail("no window: " + error);
  platform::set_active_frontend(frontend);
  platform::enter_graphics_mode();
  platform::text_locate(1, 1);
  platform::text_write("key latency");
  const Window window = sdl_x11_window();
  if (window == 0) bench::fail("no X11 window");

  std::thread sender(press_at_random, display_name, window, presses);
  std::vector<double> latencies_ms;
  int drawn = 0;
  while (!g_done) {
    if (!down_held()) continue;
    g_key_down = true;
    // The command: draw, as moving the bar does.
    ++drawn;
    platform::draw_color(static_cast<int16_t>(1 + drawn % 7));
    platform::draw_rect(platform::kRectFilled, 8, 16, 151, 31);
    platform::text_locate(2, 2);
    platform::text_write(drawn % 2 == 0 ? "SUN.JPG " : "MOON.MAG");
    // The next query shows it.
    down_held();
    latencies_ms.push_back(static_cast<double>(now_ns() - g_sent_ns) / 1e6);
    while (down_held()) {
    }
    g_key_down = false;
  }
  sender.join();
  frontend->shutdown(0);
  if (latencies_ms.empty()) bench::fail("no key came through");
  std::sort(latencies_ms.begin(), latencies_ms.end());
  const auto at = [&](double q) {
    return latencies_ms[static_cast<std::size_t>(q * static_cast<double>(latencies_ms.size() - 1))];
  };
  std::printf("key event to presented frame, %zu presses: median %.2f ms, 95%% %.2f ms, max %.2f ms\n",
              latencies_ms.size(), at(0.5), at(0.95), latencies_ms.back());
  return 0;
}
