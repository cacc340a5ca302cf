#include "viewer/window_view.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "viewer/fresh_presses.h"
#include "viewer/picture_scale.h"

namespace viewer {
namespace {

// Largest texture side that every renderer we meet accepts.
constexpr int kMaxTextureSide = 4096;

bool real_display_driver() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver != nullptr && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0;
}

// A whole-number enlargement of small pictures, a reduction of those larger
// than the desktop; the proportions stay.
void window_size(const Picture& picture, int* width, int* height) {
  SDL_DisplayMode desktop;
  int room_w = 1280, room_h = 800;
  if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
    room_w = desktop.w * 9 / 10;
    room_h = desktop.h * 9 / 10;
  }
  const int factor = std::max(1, std::min(room_w / picture.width_px, room_h / picture.height_px));
  *width = picture.width_px * factor;
  *height = picture.height_px * factor;
  if (*width > room_w || *height > room_h) {
    const Picture fitted = scale_to_fit(Picture{picture.width_px, picture.height_px, {}}, room_w, room_h);
    *width = fitted.width_px;
    *height = fitted.height_px;
  }
}

// Without a display named in the environment there is none to open; asking
// SDL anyway makes its back ends print complaints on standard error.
bool display_named() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return true;
  }
  return false;
}

// The keys the X server has down now, whichever window has the keyboard;
// false on other window systems.
bool x_keys_down(SDL_Window* window, KeysDown* down) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return false;
  char bits[32];
  XQueryKeymap(info.info.x11.display, bits);
  for (int key = 0; key < kKeyCodes; ++key) (*down)[size_t(key)] = (bits[key / 8] >> (key % 8) & 1) != 0;
  return true;
}

// The keys down as a KeymapNotify event names them. The server sends one
// right after the window gets the keyboard, in order with the key events, so
// it tells what was down at that moment; asking the server once the focus
// event has been read would also count a key pressed since, a fresh press.
KeysDown keys_in(const XKeymapEvent& keymap) {
  KeysDown down{};
  // The event carries no bits for the key codes 0..7, which name no key.
  for (int key = 8; key < kKeyCodes; ++key)
    down[size_t(key)] = (keymap.key_vector[key / 8] >> (key % 8) & 1) != 0;
  return down;
}

// SDL wakes its waiting event loop with a message sent to the window over a
// connection of its own. One sent just as the window closes can reach the
// server after the window is gone; the BadWindow answer would then end the
// program through Xlib's default handler (status 1, the picture shown and the
// key taken). That error says nothing about the picture; every other one goes
// to the handler that was there before.
XErrorHandler g_earlier_x_error_handler = nullptr;

int on_x_error(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
  return g_earlier_x_error_handler != nullptr ? g_earlier_x_error_handler(display, error) : 0;
}

}  // namespace

WindowOutcome show_in_window(const Picture& picture, const std::string& title) {
  if (!display_named() || SDL_Init(SDL_INIT_VIDEO) != 0) return WindowOutcome::kNoDisplay;
  if (!real_display_driver()) {
    SDL_Quit();
    return WindowOutcome::kNoDisplay;
  }
  g_earlier_x_error_handler = XSetErrorHandler(on_x_error);
  int width = 0, height = 0;
  window_size(picture, &width, &height);
  SDL_Window* window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                        height, SDL_WINDOW_RESIZABLE);
  if (window == nullptr) {
    SDL_Quit();
    return WindowOutcome::kNoDisplay;
  }
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
  if (renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  const Picture* shown = &picture;
  Picture reduced;
  if (picture.width_px > kMaxTextureSide || picture.height_px > kMaxTextureSide) {
    reduced = scale_to_fit(picture, kMaxTextureSide, kMaxTextureSide);
    shown = &reduced;
  }
  SDL_Texture* texture = nullptr;
  if (renderer != nullptr) {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STATIC, shown->width_px,
                                shown->height_px);
    if (texture != nullptr) SDL_UpdateTexture(texture, nullptr, shown->rgb.data(), shown->width_px * 3);
    SDL_RenderSetLogicalSize(renderer, shown->width_px, shown->height_px);
  }
  auto draw = [&] {
    if (renderer == nullptr) return;
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    if (texture != nullptr) SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
  };
  draw();
  HeldKeys keys;
  KeysDown down{};
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  if (x_keys_down(window, &down)) keyboard_arrived(&keys, down);
  SDL_Event event;
  bool waiting = true;
  while (waiting && SDL_WaitEvent(&event) == 1) {
    switch (event.type) {
      case SDL_KEYDOWN:
        waiting = !is_fresh_press(keys, event.key.repeat != 0);
        break;
      case SDL_SYSWMEVENT:
        // The X events themselves name the key released and the keys down as
        // the keyboard arrived, whatever is down by the time they are read.
        if (event.syswm.msg->subsystem == SDL_SYSWM_X11) {
          const XEvent& x_event = event.syswm.msg->msg.x11.event;
          if (x_event.type == KeyRelease) key_released(&keys, int(x_event.xkey.keycode));
          if (x_event.type == KeymapNotify) keyboard_arrived(&keys, keys_in(x_event.xkeymap));
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_QUIT:
        waiting = false;
        break;
      case SDL_WINDOWEVENT:
        draw();
        break;
      default:
        break;
    }
  }
  if (texture != nullptr) SDL_DestroyTexture(texture);
  if (renderer != nullptr) SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();  // its connections close here: a late answer is read by now
  XSetErrorHandler(g_earlier_x_error_handler);
  return WindowOutcome::kShown;
}

}  // namespace viewer
