#include "viewer/window_view.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "viewer/decode_progress.h"
#include "viewer/fresh_presses.h"
#include "viewer/picture_file.h"
#include "viewer/picture_scale.h"

namespace viewer {
namespace {

bool real_display_driver() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver != nullptr && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0;
}

// The screen a window may take (without the desktop's panels) and the whole
// screen, which fullscreen takes.
struct ScreenRooms {
  SDL_Rect usable{0, 0, 1280, 800};
  SDL_Rect whole{0, 0, 1280, 800};
};

ScreenRooms screen_rooms() {
  ScreenRooms rooms;
  SDL_Rect bounds;
  if (SDL_GetDisplayBounds(0, &bounds) == 0 && bounds.w > 0 && bounds.h > 0)
    rooms.whole = rooms.usable = bounds;
  if (SDL_GetDisplayUsableBounds(0, &bounds) == 0 && bounds.w > 0 && bounds.h > 0) rooms.usable = bounds;
  return rooms;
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

namespace {

// Keys that only change other keys: pressed on their own they end nothing
// (Alt goes down before the Enter of Alt+Enter).
constexpr SDL_Keycode kModifierKeys[] = {SDLK_LSHIFT, SDLK_RSHIFT, SDLK_LCTRL, SDLK_RCTRL, SDLK_LALT,
                                         SDLK_RALT,   SDLK_LGUI,   SDLK_RGUI,  SDLK_MODE};

enum class KeyMeaning : uint8_t { kNothing, kToggleFullscreen, kEnd };

KeyMeaning meaning_of(const SDL_Keysym& key) {
  if (key.sym == SDLK_F11) return KeyMeaning::kToggleFullscreen;
  if ((key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) && (key.mod & KMOD_ALT) != 0)
    return KeyMeaning::kToggleFullscreen;
  for (SDL_Keycode modifier : kModifierKeys) {
    if (key.sym == modifier) return KeyMeaning::kNothing;
  }
  return KeyMeaning::kEnd;
}

// What the window draws: the picture at its shown size for the renderer's
// output, centred, black around it. A reduction is made in software by area
// averaging (the renderer's own scaling would sample a few pixels of many);
// an enlargement by a whole number is the renderer's, pixel for pixel.
struct Canvas {
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  PixelSize texture_size;
  const Picture* picture = nullptr;   // null until decoded
  const Picture* prepared = nullptr;  // the picture already reduced to one size, when it was
};

void draw(Canvas* canvas) {
  if (canvas->renderer == nullptr) return;
  SDL_SetRenderDrawColor(canvas->renderer, 0, 0, 0, 255);
  SDL_RenderClear(canvas->renderer);
  int out_w = 0, out_h = 0;
  const Picture* picture = canvas->picture;
  if (picture != nullptr && SDL_GetRendererOutputSize(canvas->renderer, &out_w, &out_h) == 0) {
    const PixelSize shown = shown_size(picture->width_px, picture->height_px, out_w, out_h);
    const bool reduced = shown.width_px < picture->width_px;
    const PixelSize wanted = reduced ? shown : PixelSize{picture->width_px, picture->height_px};
    if (canvas->texture == nullptr || canvas->texture_size.width_px != wanted.width_px ||
        canvas->texture_size.height_px != wanted.height_px) {
      if (canvas->texture != nullptr) SDL_DestroyTexture(canvas->texture);
      canvas->texture = SDL_CreateTexture(canvas->renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STATIC,
                                          wanted.width_px, wanted.height_px);
      canvas->texture_size = wanted;
      if (canvas->texture != nullptr) {
        SDL_SetTextureScaleMode(canvas->texture, SDL_ScaleModeNearest);
        const Picture* prepared = canvas->prepared;
        const bool ready = reduced && prepared != nullptr && prepared->width_px == wanted.width_px &&
                           prepared->height_px == wanted.height_px;
        const Picture smaller =
            reduced && !ready ? reduce_to(*picture, wanted.width_px, wanted.height_px) : Picture{};
        const Picture& source = !reduced ? *picture : ready ? *prepared : smaller;
        SDL_UpdateTexture(canvas->texture, nullptr, source.rgb.data(), source.width_px * 3);
      }
    }
    if (canvas->texture != nullptr && shown.width_px > 0) {
      const SDL_Rect where{(out_w - shown.width_px) / 2, (out_h - shown.height_px) / 2, shown.width_px,
                           shown.height_px};
      SDL_RenderCopy(canvas->renderer, canvas->texture, nullptr, &where);
    }
  }
  SDL_RenderPresent(canvas->renderer);
}

// The decode, in a thread of its own while the window opens. It tells the
// event loop with an event of ours when it is over; the loop may be set up
// after the decode has begun, or even ended, so whichever comes second sends it.
struct Decode {
  Picture picture;
  Picture prepared;  // reduced to the picture's shown size on the whole screen
  DecodeProgress progress;
  LoadResult loaded;
  std::thread thread;
  bool started = false;
  bool joined = false;
  std::mutex telling;
  Uint32 decoded_event = 0;  // 0 until the event loop is there
  bool over = false;
};

void send_decoded(Uint32 type) {
  SDL_Event event{};
  event.type = type;
  SDL_PushEvent(&event);
}

void start_decode(Decode* decode, const PictureFile& file, PixelSize room) {
  decode->progress.room_width_px = room.width_px;
  decode->progress.room_height_px = room.height_px;
  decode->started = true;
  decode->thread = std::thread([decode, &file, room] {
    decode->loaded = load_open_picture(file, &decode->picture, &decode->progress);
    // Most likely the window's or the fullscreen size: reduced here, the
    // picture is ready to show when the window is.
    const PixelSize likely =
        shown_size(decode->picture.width_px, decode->picture.height_px, room.width_px, room.height_px);
    if (decode->loaded.status == LoadStatus::kLoaded && likely.width_px < decode->picture.width_px)
      decode->prepared = reduce_to(decode->picture, likely.width_px, likely.height_px);
    progress_finished(&decode->progress);
    const std::lock_guard<std::mutex> lock(decode->telling);
    decode->over = true;
    if (decode->decoded_event != 0) send_decoded(decode->decoded_event);
  });
}

void tell_when_decoded(Decode* decode, Uint32 type) {
  const std::lock_guard<std::mutex> lock(decode->telling);
  decode->decoded_event = type;
  if (decode->over) send_decoded(type);
}

void finish_decode(Decode* decode) {
  if (decode->started && !decode->joined) decode->thread.join();
  decode->joined = true;
}

// The X screen's size straight from the server, over a connection that
// stays open until SDL has its own (close_early_connection); 0 x 0 without X.
// An X server with no other client resets itself when its last client
// leaves, and a client that connects meanwhile can be turned away: closed at
// once, this connection would leave a bare server (Xvfb, an X session of
// tovview alone) resetting just as SDL connects, and the picture would go to
// the terminal.
PixelSize x_screen_size(Display** connection) {
  *connection = nullptr;
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || name[0] == '\0') return {};
  Display* display = XOpenDisplay(name);
  if (display == nullptr) return {};
  const int screen = DefaultScreen(display);
  *connection = display;
  return {DisplayWidth(display, screen), DisplayHeight(display, screen)};
}

void close_early_connection(Display** connection) {
  if (*connection != nullptr) XCloseDisplay(*connection);
  *connection = nullptr;
}

bool decode_over(Decode* decode) {
  const std::lock_guard<std::mutex> lock(decode->progress.mutex);
  return decode->progress.finished;
}

// Whether a window manager runs that can be asked for fullscreen. Without
// one (a bare X server) nobody answers the request, so the window is laid
// over the whole screen by hand.
bool window_manager_present(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return true;
  Display* display = info.info.x11.display;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const int got = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW,
                                     &type, &format, &items, &after, &data);
  const bool present = got == Success && type == XA_WINDOW && items == 1;
  if (data != nullptr) XFree(data);
  return present;
}

enum class Fullscreen : uint8_t { kOff, kByWindowManager, kByHand };

struct FullscreenState {
  Fullscreen mode = Fullscreen::kOff;
  SDL_Rect before{};  // the window's place and size, for going back by hand
};

void toggle_fullscreen(SDL_Window* window, const SDL_Rect& whole, FullscreenState* state) {
  switch (state->mode) {
    case Fullscreen::kOff:
      if (window_manager_present(window)) {
        SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        state->mode = Fullscreen::kByWindowManager;
        return;
      }
      SDL_GetWindowPosition(window, &state->before.x, &state->before.y);
      SDL_GetWindowSize(window, &state->before.w, &state->before.h);
      SDL_SetWindowPosition(window, whole.x, whole.y);
      SDL_SetWindowSize(window, whole.w, whole.h);
      SDL_RaiseWindow(window);
      state->mode = Fullscreen::kByHand;
      return;
    case Fullscreen::kByWindowManager:
      SDL_SetWindowFullscreen(window, 0);
      break;
    case Fullscreen::kByHand:
      SDL_SetWindowSize(window, state->before.w, state->before.h);
      SDL_SetWindowPosition(window, state->before.x, state->before.y);
      break;
  }
  state->mode = Fullscreen::kOff;
}

void close_display() {
  SDL_Quit();  // its connections close here, a late answer read under on_x_error
  XSetErrorHandler(g_earlier_x_error_handler);
}

}  // namespace

WindowOutcome show_file_in_window(const PictureFile& file, const std::string& title,
                                  const std::function<void(const LoadResult&)>& on_loaded) {
  if (!display_named()) return WindowOutcome::kNoDisplay;
  // Decoded no larger than fullscreen needs, so that a photograph costs a
  // fraction of its full decode. On X the screen's size is had from the server
  // at once, so that the decode runs while SDL starts (which takes longer
  // than the decode of a photograph at the size shown).
  Decode decode;
  // Set before SDL starts: SDL keeps the handler it finds and puts it back as
  // it quits, before it closes its connections, where a late answer is read.
  g_earlier_x_error_handler = XSetErrorHandler(on_x_error);
  Display* early_connection = nullptr;
  const PixelSize early_room = x_screen_size(&early_connection);
  if (early_room.width_px > 0) start_decode(&decode, file, early_room);
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  const bool sdl_up = SDL_Init(SDL_INIT_VIDEO) == 0;
  close_early_connection(&early_connection);
  if (!sdl_up || !real_display_driver()) {
    if (decode.started) finish_decode(&decode);
    close_display();
    return WindowOutcome::kNoDisplay;
  }
  const ScreenRooms rooms = screen_rooms();
  if (!decode.started) {
    start_decode(&decode, file,
                 {std::max(rooms.whole.w, rooms.usable.w), std::max(rooms.whole.h, rooms.usable.h)});
  }
  Uint32 decoded_event = SDL_RegisterEvents(1);
  if (decoded_event == Uint32(-1)) decoded_event = SDL_USEREVENT;
  tell_when_decoded(&decode, decoded_event);
  wait_until_sized(&decode.progress);
  bool reported = false;
  if (decode_over(&decode) && decode.loaded.status != LoadStatus::kLoaded) {
    finish_decode(&decode);
    on_loaded(decode.loaded);
    close_display();
    return WindowOutcome::kNotLoaded;
  }
  const PixelSize size =
      shown_size(decode.picture.width_px, decode.picture.height_px, rooms.usable.w, rooms.usable.h);
  SDL_Window* window = SDL_CreateWindow(title.c_str(), rooms.usable.x + (rooms.usable.w - size.width_px) / 2,
                                        rooms.usable.y + (rooms.usable.h - size.height_px) / 2, size.width_px,
                                        size.height_px, SDL_WINDOW_RESIZABLE);
  if (window == nullptr) {
    finish_decode(&decode);
    close_display();
    return WindowOutcome::kNoDisplay;
  }
  Canvas canvas;
  // One still picture, drawn again only when the window changes: the
  // software renderer shows it as soon as the accelerated ones would and
  // starts at once, where setting up OpenGL costs tens of milliseconds.
  canvas.renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (canvas.renderer == nullptr) canvas.renderer = SDL_CreateRenderer(window, -1, 0);
  const auto show_decoded = [&] {
    finish_decode(&decode);
    on_loaded(decode.loaded);
    reported = true;
    canvas.picture = &decode.picture;
    canvas.prepared = &decode.prepared;
  };
  // The picture when it is decoded already (the decode began before SDL was
  // up), else black at once and the picture when it comes.
  if (decode_over(&decode)) show_decoded();
  draw(&canvas);
  HeldKeys keys;
  KeysDown down{};
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  if (x_keys_down(window, &down)) keyboard_arrived(&keys, down);
  FullscreenState fullscreen;
  SDL_Event event;
  bool waiting = true;
  while (waiting && SDL_WaitEvent(&event) == 1) {
    if (event.type == decoded_event) {
      if (!reported) {
        show_decoded();
        draw(&canvas);
      }
      continue;
    }
    switch (event.type) {
      case SDL_KEYDOWN:
        if (!is_fresh_press(keys, event.key.repeat != 0)) break;
        switch (meaning_of(event.key.keysym)) {
          case KeyMeaning::kToggleFullscreen:
            toggle_fullscreen(window, rooms.whole, &fullscreen);
            draw(&canvas);
            break;
          case KeyMeaning::kEnd:
            waiting = false;
            break;
          case KeyMeaning::kNothing:
            break;
        }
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
        draw(&canvas);
        break;
      default:
        break;
    }
  }
  finish_decode(&decode);
  if (!reported) on_loaded(decode.loaded);
  if (canvas.texture != nullptr) SDL_DestroyTexture(canvas.texture);
  if (canvas.renderer != nullptr) SDL_DestroyRenderer(canvas.renderer);
  SDL_DestroyWindow(window);
  close_display();
  return WindowOutcome::kShown;
}

}  // namespace viewer
