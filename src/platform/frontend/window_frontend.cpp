// The window front end: the composited 640 x 400 screen in a desktop window
// (SDL2), scaled by the largest whole number that fits, and the window's key
// presses and releases as the PC-98 keyboard's.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/running_child.h"
#include "platform/frontend/frontend_choice.h"
#include "platform/frontend/frontend_loop.h"
#include "platform/frontend/host_key_map.h"
#include "platform/frontend/window_icon.h"
#include "platform/machine/machine.h"
#include "platform/machine/screen_render.h"
// Last: the SDL calls below go to the library bound when the window opens.
#include "platform/frontend/sdl_calls.h"

namespace platform {
namespace {

// While a loader runs, the longest wait for the window's events between two
// looks at the loader.
constexpr int kChildPollMs = 10;
// The bell: a short beep near the PC-98's own pitch, or, without sound, a
// flash of the screen.
constexpr int kBellHz = 2000;
constexpr int kBellMs = 100;
constexpr int kAudioRate = 44100;
constexpr int kFlashMs = 100;

enum class Sound : uint8_t { kNotTried, kHeard, kNone };

// How a character key's press changed SHIFT: the character the host typed
// may need SHIFT on the PC-98 where the host key did not, or the reverse.
enum class ShiftChange : uint8_t { kNone, kAdded, kLifted };

// The PC-98 key that a host key held down pressed, so that its release lets
// go of the same key however the host's modifiers changed meanwhile.
struct HostKeyDown {
  bool down = false;
  uint8_t code = 0;
  ShiftChange shift_change = ShiftChange::kNone;
};

struct WindowFrontend {
  FrontendLoop loop;
  SDL_Window* window = nullptr;
  SDL_AudioDeviceID audio = 0;
  Sound sound = Sound::kNotTried;
  std::vector<uint32_t> frame = std::vector<uint32_t>(kScreenWidth * kScreenHeight);
  int64_t flash_until_ms = 0;  // 0: no flash
  std::array<HostKeyDown, SDL_NUM_SCANCODES> keys_down{};
  int host_shift_keys_down = 0;
  // The scale the window opened at, until the window manager's frame is
  // known (it tells it a moment after the window shows) and fitted.
  int scale_before_frame = 0;
  int64_t frame_deadline_ms = 0;
};

// The video and sound libraries write their own complaints on standard error
// while a display or a sound device is probed (Wayland's "XDG_RUNTIME_DIR is
// invalid", a missing sound server); the program says in its own line what
// failed, so theirs are held back meanwhile.
struct LibraryNoiseHeld {
  int saved_stderr = -1;
  LibraryNoiseHeld() {
    const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd < 0) return;
    std::fflush(stderr);
    saved_stderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (saved_stderr >= 0) dup2(null_fd, STDERR_FILENO);
    close(null_fd);
  }
  ~LibraryNoiseHeld() {
    if (saved_stderr < 0) return;
    dup2(saved_stderr, STDERR_FILENO);
    close(saved_stderr);
  }
  LibraryNoiseHeld(const LibraryNoiseHeld&) = delete;
  LibraryNoiseHeld& operator=(const LibraryNoiseHeld&) = delete;
};

WindowFrontend& window_frontend() {
  static WindowFrontend instance;
  return instance;
}

// The keys that type nothing, by their SDL names. Keys that type a
// character go by the character the host's layout made of them (its text
// input); the keypad's keys, where they type no digit, are the keys they
// stand for.
struct SdlKey {
  SDL_Keycode sdl;
  const char* name;
};

constexpr SdlKey kSdlKeys[] = {
    {SDLK_ESCAPE, "ESC"},      {SDLK_BACKSPACE, "BS"}, {SDLK_TAB, "TAB"},         {SDLK_RETURN, "RETURN"},
    {SDLK_KP_ENTER, "RETURN"}, {SDLK_SPACE, "SPACE"},  {SDLK_PAGEDOWN, "ROLLUP"}, {SDLK_PAGEUP, "ROLLDOWN"},
    {SDLK_INSERT, "INS"},      {SDLK_DELETE, "DEL"},   {SDLK_UP, "UP"},           {SDLK_LEFT, "LEFT"},
    {SDLK_RIGHT, "RIGHT"},     {SDLK_DOWN, "DOWN"},    {SDLK_HOME, "HOMECLR"},    {SDLK_END, "HELP"},
    {SDLK_F1, "F1"},           {SDLK_F2, "F2"},        {SDLK_F3, "F3"},           {SDLK_F4, "F4"},
    {SDLK_F5, "F5"},           {SDLK_F6, "F6"},        {SDLK_F7, "F7"},           {SDLK_F8, "F8"},
    {SDLK_F9, "F9"},           {SDLK_F10, "F10"},      {SDLK_LSHIFT, "SHIFT"},    {SDLK_RSHIFT, "SHIFT"},
    {SDLK_LCTRL, "CTRL"},      {SDLK_RCTRL, "CTRL"},   {SDLK_KP_8, "UP"},         {SDLK_KP_2, "DOWN"},
    {SDLK_KP_4, "LEFT"},       {SDLK_KP_6, "RIGHT"},   {SDLK_KP_7, "HOMECLR"},    {SDLK_KP_1, "HELP"},
    {SDLK_KP_9, "ROLLDOWN"},   {SDLK_KP_3, "ROLLUP"},  {SDLK_KP_0, "INS"},        {SDLK_KP_PERIOD, "DEL"},
};

// The key that types nothing, or, with Ctrl held (which types no text), the
// main key at the host key's place.
Pc98Stroke stroke_for(const SDL_Keysym& keysym) {
  Pc98Stroke stroke;
  for (const SdlKey& k : kSdlKeys) {
    if (k.sdl == keysym.sym) stroke.key = pc98_key_named(k.name);
  }
  if (stroke.key == nullptr && (keysym.mod & KMOD_CTRL) != 0 && keysym.sym > 0x20 && keysym.sym < 0x7F)
    stroke = pc98_key_for_character(static_cast<uint32_t>(keysym.sym));
  if ((keysym.mod & KMOD_SHIFT) != 0) stroke.shift = KeyShift::kShifted;
  return stroke;
}

void push_key(uint8_t code, KeyTransition transition, const char* typed = "") {
  KeyEvent event;
  event.code = code;
  event.transition = transition;
  event.typed = typed;
  key_queue_push(window_frontend().loop.queue, event);
}

// Presses a key; a key that types a character gets SHIFT as that character needs it.
HostKeyDown press_stroke(const Pc98Stroke& stroke, bool by_character, bool host_shift) {
  HostKeyDown down{true, stroke.key->code, ShiftChange::kNone};
  if (by_character && stroke.key->code != kKeyCodeShift) {
    const bool needs_shift = stroke.shift == KeyShift::kShifted;
    if (needs_shift && !host_shift) down.shift_change = ShiftChange::kAdded;
    if (!needs_shift && host_shift) down.shift_change = ShiftChange::kLifted;
  }
  if (down.shift_change == ShiftChange::kAdded) push_key(kKeyCodeShift, KeyTransition::kPress);
  if (down.shift_change == ShiftChange::kLifted) push_key(kKeyCodeShift, KeyTransition::kRelease);
  push_key(down.code, KeyTransition::kPress, key_typed(*stroke.key, stroke.shift));
  return down;
}

void release_stroke(const HostKeyDown& down) {
  push_key(down.code, KeyTransition::kRelease);
  const bool host_shift = window_frontend().host_shift_keys_down > 0;
  if (down.shift_change == ShiftChange::kAdded && !host_shift)
    push_key(kKeyCodeShift, KeyTransition::kRelease);
  if (down.shift_change == ShiftChange::kLifted && host_shift) push_key(kKeyCodeShift, KeyTransition::kPress);
}

// Text that no key event of its own brought (an input method's): each
// character is a tap of its key.
void tap_text(const char* text) {
  const bool host_shift = window_frontend().host_shift_keys_down > 0;
  for (const Pc98Stroke& stroke : pc98_strokes_for_text(text))
    release_stroke(press_stroke(stroke, true, host_shift));
}

// The text that the key just pressed typed: it is posted right behind the
// key's own event, or not at all.
bool take_following_text(std::string* text) {
  SDL_Event next;
  if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 1 ||
      next.type != SDL_TEXTINPUT)
    return false;
  SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
  *text = next.text.text;
  return true;
}

// The window's own keys (host_key_map.h), by their SDL names.
struct SdlHostKey {
  SDL_Keycode sdl;
  HostKey key;
};
constexpr SdlHostKey kSdlHostKeys[] = {
    {SDLK_F11, HostKey::kF11},
    {SDLK_RETURN, HostKey::kReturn},
    {SDLK_KP_ENTER, HostKey::kKeypadEnter},
};

HostAction host_action_of(const SDL_Keysym& keysym) {
  const AltHeld alt = (keysym.mod & KMOD_ALT) != 0 ? AltHeld::kYes : AltHeld::kNo;
  for (const SdlHostKey& k : kSdlHostKeys) {
    if (k.sdl == keysym.sym) return host_key_action(k.key, alt);
  }
  return HostAction::kNone;
}

// Fullscreen on the desktop's own mode; the frame is then scaled by the
// largest whole number that fits the screen and centred on black, as in a
// window.
void toggle_fullscreen() {
  WindowFrontend& w = window_frontend();
  const Uint32 flags = SDL_GetWindowFlags(w.window);
  const bool full = (flags & SDL_WINDOW_FULLSCREEN) != 0;
  SDL_SetWindowFullscreen(w.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  loop_redraw_all(w.loop);
}

// A key the window keeps for itself acts on its first press and is then
// gone: no PC-98 key is pressed or released for it, nothing is typed. True
// when `key` was one.
bool take_host_key(const SDL_KeyboardEvent& key) {
  const HostAction action = host_action_of(key.keysym);
  if (action == HostAction::kNone) return false;
  // A key of the PC-98 held on that key (RETURN, pressed before Alt) is
  // still let go when it comes up.
  if (key.type == SDL_KEYUP && window_frontend().keys_down[key.keysym.scancode % SDL_NUM_SCANCODES].down)
    return false;
  if (key.type == SDL_KEYDOWN && key.repeat == 0 && action == HostAction::kToggleFullscreen)
    toggle_fullscreen();
  SDL_Event text;
  // The text such a press may bring is the host's too.
  if (key.type == SDL_KEYDOWN &&
      SDL_PeepEvents(&text, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 &&
      text.type == SDL_TEXTINPUT)
    SDL_PeepEvents(&text, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
  return true;
}

void take_key_event(const SDL_KeyboardEvent& key) {
  WindowFrontend& w = window_frontend();
  if (take_host_key(key)) return;
  const bool is_shift = key.keysym.sym == SDLK_LSHIFT || key.keysym.sym == SDLK_RSHIFT;
  const std::size_t scancode = static_cast<std::size_t>(key.keysym.scancode) % w.keys_down.size();
  HostKeyDown& down = w.keys_down[scancode];
  if (key.type == SDL_KEYUP) {
    if (is_shift && w.host_shift_keys_down > 0) --w.host_shift_keys_down;
    if (down.down) release_stroke(down);
    down = HostKeyDown{};
    return;
  }
  std::string text;
  const bool typed_text = take_following_text(&text);
  if (key.repeat != 0) {
    if (!down.down) return;
    const KeyInfo* held = key_by_code(down.code);
    const std::vector<Pc98Stroke> strokes =
        typed_text ? pc98_strokes_for_text(text) : std::vector<Pc98Stroke>{};
    if (typed_text && (strokes.size() != 1 || strokes[0].key->code != down.code)) return;
    const KeyShift shift = typed_text
                               ? strokes[0].shift
                               : ((key.keysym.mod & KMOD_SHIFT) != 0 ? KeyShift::kShifted : KeyShift::kNone);
    if (held != nullptr) push_key(down.code, KeyTransition::kRepeat, key_typed(*held, shift));
    return;
  }
  if (is_shift && !down.down) ++w.host_shift_keys_down;
  if (down.down) release_stroke(down);
  down = HostKeyDown{};
  const bool host_shift = (key.keysym.mod & KMOD_SHIFT) != 0;
  if (typed_text) {
    const std::vector<Pc98Stroke> strokes = pc98_strokes_for_text(text);
    if (strokes.size() == 1) {
      down = press_stroke(strokes[0], true, host_shift);
    } else {
      tap_text(text.c_str());
    }
    return;
  }
  const Pc98Stroke stroke = stroke_for(key.keysym);
  if (stroke.key != nullptr) down = press_stroke(stroke, false, host_shift);
}

void take_event(const SDL_Event& event) {
  FrontendLoop& loop = window_frontend().loop;
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      take_key_event(event.key);
      break;
    case SDL_TEXTINPUT:
      tap_text(event.text.text);
      break;
    case SDL_QUIT:
      close_request_begin(loop.close);
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) close_request_begin(loop.close);
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
          event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || event.window.event == SDL_WINDOWEVENT_RESIZED)
        loop_redraw_all(loop);
      break;
    default:
      break;
  }
}

// Every event waiting, each to `take`, and the end of a flash.
void poll_events(void (*take)(const SDL_Event&)) {
  WindowFrontend& w = window_frontend();
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) take(event);
  if (w.flash_until_ms != 0 && monotonic_ms() >= w.flash_until_ms) {
    w.flash_until_ms = 0;
    loop_redraw_all(w.loop);
  }
  w.loop.host_deadline_ms = w.flash_until_ms != 0 ? w.flash_until_ms : kNoDeadline;
}

void fit_window_to_frame_once_known();

// The host's poll.
void window_poll() {
  poll_events(take_event);
  fit_window_to_frame_once_known();
}

// Sleeps until an event comes (it is taken, and the poll takes the rest) or
// the deadline passes.
void wait_for_event(int64_t deadline_ms, void (*take)(const SDL_Event&)) {
  int timeout_ms = -1;
  if (deadline_ms != kNoDeadline) {
    const int64_t left = deadline_ms - monotonic_ms();
    timeout_ms = left <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left, INT32_MAX));
  }
  SDL_Event event;
  if (SDL_WaitEventTimeout(&event, timeout_ms) != 0) take(event);
}

void window_wait(int64_t deadline_ms) {
  wait_for_event(deadline_ms, take_event);
}

// Sound is opened at the first bell, so that a program that never rings it
// costs no audio threads; where there is none, the bell is seen instead.
void open_audio() {
  WindowFrontend& w = window_frontend();
  w.sound = Sound::kNone;
  LibraryNoiseHeld quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    SDL_AudioSpec want{};
    want.freq = kAudioRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 1024;
    SDL_AudioSpec have{};
    w.audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (w.audio != 0) {
      SDL_PauseAudioDevice(w.audio, 0);
      w.sound = Sound::kHeard;
    } else {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
  }
}

void window_bell() {
  WindowFrontend& w = window_frontend();
  if (w.sound == Sound::kNotTried) open_audio();
  if (w.audio != 0) {
    const int samples = kAudioRate * kBellMs / 1000;
    std::vector<int16_t> beep(static_cast<std::size_t>(samples));
    const int half_period = kAudioRate / kBellHz / 2;
    for (int i = 0; i < samples; ++i)
      beep[static_cast<std::size_t>(i)] = (i / half_period) % 2 == 0 ? 6000 : -6000;
    SDL_QueueAudio(w.audio, beep.data(), static_cast<Uint32>(beep.size() * sizeof(int16_t)));
    return;
  }
  w.flash_until_ms = monotonic_ms() + kFlashMs;
  loop_redraw_all(w.loop);
}

// The frame onto the window's surface, scaled by the largest whole number
// that fits, centred on black.
void blit_frame(const uint32_t* frame) {
  SDL_Surface* surface = SDL_GetWindowSurface(window_frontend().window);
  if (surface == nullptr) return;
  const int scale = std::max(1, std::min(surface->w / kScreenWidth, surface->h / kScreenHeight));
  const int left = std::max(0, (surface->w - kScreenWidth * scale) / 2);
  const int top = std::max(0, (surface->h - kScreenHeight * scale) / 2);
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  const bool direct = surface->format->BytesPerPixel == 4 && surface->format->Rmask == 0x00FF0000 &&
                      surface->format->Gmask == 0x0000FF00 && surface->format->Bmask == 0x000000FF;
  SDL_LockSurface(surface);
  for (int y = 0; y < kScreenHeight * scale && top + y < surface->h; ++y) {
    const uint32_t* source = frame + static_cast<std::size_t>(y / scale) * kScreenWidth;
    auto* target = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) +
                                               static_cast<std::size_t>(top + y) * surface->pitch) +
                   left;
    const int width = std::min(kScreenWidth * scale, surface->w - left);
    for (int x = 0; x < width; ++x) {
      const uint32_t rgb = source[x / scale];
      target[x] = direct ? rgb : SDL_MapRGB(surface->format, rgb >> 16 & 255, rgb >> 8 & 255, rgb & 255);
    }
  }
  SDL_UnlockSurface(surface);
  SDL_UpdateWindowSurface(window_frontend().window);
}

bool window_present(Redraw) {
  WindowFrontend& w = window_frontend();
  composite_screen(machine(), CursorDrawing::kDrawnWhereShown, w.frame.data());
  if (w.flash_until_ms != 0) {
    for (uint32_t& p : w.frame) p ^= 0x00FFFFFF;
  }
  blit_frame(w.frame.data());
  return true;
}

const FrontendHost kWindowHost = {window_poll, window_wait, window_present, window_bell};

void window_begin_query() {
  loop_begin_query(window_frontend().loop);
}

void window_wait_for_character() {
  loop_wait_for_character(window_frontend().loop);
}

// What a terminal sends for the keys that type no text; the cursor keys in
// the form the program asked for.
struct KeyBytes {
  SDL_Keycode sdl;
  const char* bytes;
  const char* application;  // the cursor keys' application form, or null
};

constexpr KeyBytes kKeyBytes[] = {
    {SDLK_RETURN, "\r", nullptr},         {SDLK_KP_ENTER, "\r", nullptr},
    {SDLK_BACKSPACE, "\x7f", nullptr},    {SDLK_TAB, "\t", nullptr},
    {SDLK_ESCAPE, "\x1b", nullptr},       {SDLK_UP, "\x1b[A", "\x1bOA"},
    {SDLK_DOWN, "\x1b[B", "\x1bOB"},      {SDLK_RIGHT, "\x1b[C", "\x1bOC"},
    {SDLK_LEFT, "\x1b[D", "\x1bOD"},      {SDLK_HOME, "\x1b[H", "\x1bOH"},
    {SDLK_END, "\x1b[F", "\x1bOF"},       {SDLK_KP_8, "\x1b[A", "\x1bOA"},
    {SDLK_KP_2, "\x1b[B", "\x1bOB"},      {SDLK_KP_6, "\x1b[C", "\x1bOC"},
    {SDLK_KP_4, "\x1b[D", "\x1bOD"},      {SDLK_KP_7, "\x1b[H", "\x1bOH"},
    {SDLK_KP_1, "\x1b[F", "\x1bOF"},      {SDLK_PAGEUP, "\x1b[5~", nullptr},
    {SDLK_PAGEDOWN, "\x1b[6~", nullptr},  {SDLK_KP_9, "\x1b[5~", nullptr},
    {SDLK_KP_3, "\x1b[6~", nullptr},      {SDLK_INSERT, "\x1b[2~", nullptr},
    {SDLK_DELETE, "\x1b[3~", nullptr},    {SDLK_KP_0, "\x1b[2~", nullptr},
    {SDLK_KP_PERIOD, "\x1b[3~", nullptr}, {SDLK_F1, "\x1bOP", nullptr},
    {SDLK_F2, "\x1bOQ", nullptr},         {SDLK_F3, "\x1bOR", nullptr},
    {SDLK_F4, "\x1bOS", nullptr},         {SDLK_F5, "\x1b[15~", nullptr},
    {SDLK_F6, "\x1b[17~", nullptr},       {SDLK_F7, "\x1b[18~", nullptr},
    {SDLK_F8, "\x1b[19~", nullptr},       {SDLK_F9, "\x1b[20~", nullptr},
    {SDLK_F10, "\x1b[21~", nullptr},      {SDLK_F11, "\x1b[23~", nullptr},
    {SDLK_F12, "\x1b[24~", nullptr},
};

// The bytes of a key press that brings no text of its own: the table's, or
// with Ctrl a control character (Ctrl-C reaches the loader as its interrupt).
std::string child_key_bytes(const SDL_Keysym& keysym) {
  const bool numlock = (keysym.mod & KMOD_NUM) != 0;
  const bool application = machine().console.program_cursor_keys_application;
  for (const KeyBytes& k : kKeyBytes) {
    if (k.sdl != keysym.sym) continue;
    const bool keypad_digit = keysym.sym >= SDLK_KP_1 && keysym.sym <= SDLK_KP_PERIOD;
    if (keypad_digit && numlock) return "";  // it types its digit as text
    return application && k.application != nullptr ? k.application : k.bytes;
  }
  if ((keysym.mod & KMOD_CTRL) != 0) {
    if (keysym.sym >= 'a' && keysym.sym <= 'z')
      return std::string(1, static_cast<char>(keysym.sym - 'a' + 1));
    if (keysym.sym == '[' || keysym.sym == '\\' || keysym.sym == ']')
      return std::string(1, static_cast<char>(keysym.sym - 0x40));
    if (keysym.sym == SDLK_SPACE) return std::string(1, '\0');
  }
  return "";
}

// While a loader runs, the keys are its own: typed into its terminal. Key
// releases still reach the matrix, so that a key held when the loader
// started is let go; nothing typed now reaches the type-ahead buffer.
void take_child_event(const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN: {
      if (take_host_key(event.key)) return;
      const std::string bytes = child_key_bytes(event.key.keysym);
      type_to_running_child(bytes.data(), bytes.size());
      return;
    }
    case SDL_KEYUP:
      take_key_event(event.key);
      return;
    case SDL_TEXTINPUT:
      type_to_running_child(event.text.text, std::strlen(event.text.text));
      return;
    default:
      take_event(event);
  }
}

// A hang-up (the shell that started the window is gone) asks the program to
// end as SIGTERM does; the video library turns that into the window's quit.
void on_hang_up(int) {
  kill(getpid(), SIGTERM);
}

void end_on_hang_up() {
  struct sigaction before {};
  sigaction(SIGHUP, nullptr, &before);
  if (before.sa_handler == SIG_IGN) return;  // started with hang-ups ignored (nohup)
  struct sigaction action {};
  action.sa_handler = on_hang_up;
  sigemptyset(&action.sa_mask);
  sigaction(SIGHUP, &action, nullptr);
}

// The host's poll while a loader runs: the window's close button (or
// SIGTERM, SIGINT) ends the loader first.
void poll_during_child() {
  poll_events(take_child_event);
  if (window_frontend().loop.close.active) end_running_child();
}

// While a loader runs its output is shown on the text plane; the window
// stays alive (keys, exposes) between looks at the loader.
void window_child_starting() {
  loop_present_if_changed(window_frontend().loop);
}

void window_child_running(int wait_ms) {
  FrontendLoop& loop = window_frontend().loop;
  poll_during_child();
  key_queue_apply(loop.queue, QueueStep::kOneQuery);
  if (!loop_present_if_changed(loop) && wait_ms > 0) {
    wait_for_event(monotonic_ms() + std::min(wait_ms, kChildPollMs), take_child_event);
    poll_during_child();
    key_queue_apply(loop.queue, QueueStep::kOneQuery);
    loop_present_if_changed(loop);
  }
}

void window_child_ended() {
  loop_present_if_changed(window_frontend().loop);
}

void window_shutdown(int) {
  WindowFrontend& w = window_frontend();
  if (w.audio != 0) {
    // Let a last bell finish.
    for (int i = 0; i < 20 && SDL_GetQueuedAudioSize(w.audio) > 0; ++i) SDL_Delay(10);
    SDL_CloseAudioDevice(w.audio);
    w.audio = 0;
  }
  if (w.window != nullptr) SDL_DestroyWindow(w.window);
  w.window = nullptr;
  SDL_Quit();
}

const Frontend kWindowFrontend = {
    "window",
    window_begin_query,
    window_wait_for_character,
    window_child_starting,
    window_child_ended,
    window_child_running,
    true,
    window_shutdown,
};

// The largest whole scale at which the screen fits `width` x `height` pixels.
int scale_to_fit(int width, int height) {
  return std::max(1, std::min(width / kScreenWidth, height / kScreenHeight));
}

// The desktop's usable area (its work area, without panels, where a window
// manager gives one); the whole display where it gives none.
SDL_Rect usable_area(SDL_Window* window) {
  SDL_Rect usable{0, 0, kScreenWidth, kScreenHeight};
  const int display = window != nullptr ? std::max(0, SDL_GetWindowDisplayIndex(window)) : 0;
  SDL_GetDisplayUsableBounds(display, &usable);
  return usable;
}

// Once the window manager has framed the window: the frame's title bar and
// lower edge must fit the usable height too, so that the window can be
// grabbed and moved. The side edges, a pixel or two where there are any, may
// stand past the screen's sides: a frame that narrow is no reason for half
// the scale (2x on a 1280 x 1024 screen).
// True once the frame is known (a window without one has none to fit).
bool fit_window_to_frame(SDL_Window* window, int scale) {
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0) return false;
  if (top == 0 && left == 0 && bottom == 0 && right == 0) return false;
  const SDL_Rect usable = usable_area(window);
  const int framed = scale_to_fit(usable.w, usable.h - top - bottom);
  if (framed >= scale) return true;
  SDL_SetWindowSize(window, kScreenWidth * framed, kScreenHeight * framed);
  SDL_SetWindowPosition(window, usable.x + (usable.w - kScreenWidth * framed) / 2,
                        usable.y + top + (usable.h - top - bottom - kScreenHeight * framed) / 2);
  return true;
}

// How long after the window shows a frame is still waited for: a window
// manager frames a new window at once; where none runs, no frame comes.
constexpr int64_t kFrameWaitMs = 3000;

// Looked at on every poll until the frame is known or the wait is over, so
// that nothing waits for it.
void fit_window_to_frame_once_known() {
  WindowFrontend& w = window_frontend();
  if (w.scale_before_frame == 0) return;
  const bool fullscreen = (SDL_GetWindowFlags(w.window) & SDL_WINDOW_FULLSCREEN) != 0;
  if (fullscreen || monotonic_ms() > w.frame_deadline_ms ||
      fit_window_to_frame(w.window, w.scale_before_frame))
    w.scale_before_frame = 0;
}

void set_window_icon(SDL_Window* window) {
  constexpr int kIconScale = 4;  // 64 x 64: window managers scale it down for their bars
  std::vector<uint32_t> pixels = window_icon_pixels(kIconScale);
  const int size = kIconGrid * kIconScale;
  SDL_Surface* icon =
      SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), size, size, 32, size * 4, SDL_PIXELFORMAT_ARGB8888);
  if (icon == nullptr) return;
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
}

void no_library_log(void*, int, SDL_LogPriority, const char*) {}

}  // namespace

namespace {

// SDL's drivers that show nothing to anyone: a window there is never seen.
constexpr const char* kInvisibleVideoDrivers[] = {"offscreen", "dummy"};

bool visible_video_driver() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr) return false;
  for (const char* invisible : kInvisibleVideoDrivers) {
    if (std::strcmp(driver, invisible) == 0) return false;
  }
  return true;
}

// Only the display servers that the environment names are asked, so that a
// display that no longer answers (a stale DISPLAY) fails at once instead of
// falling through to an invisible driver. SDL_VIDEODRIVER, when set, decides.
void choose_video_drivers() {
  const char* chosen = std::getenv("SDL_VIDEODRIVER");
  if (chosen != nullptr && chosen[0] != '\0') return;
  std::string drivers;
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* x11 = std::getenv("DISPLAY");
  if (wayland != nullptr && wayland[0] != '\0') drivers = "wayland";
  if (x11 != nullptr && x11[0] != '\0') drivers += drivers.empty() ? "x11" : ",x11";
  if (!drivers.empty()) SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
}

}  // namespace

const Frontend* open_window_frontend(std::string* error) {
  // The window's own framebuffer (shared memory with the X server), not a
  // GL texture: the pixels shown are exactly the composited ones, and no
  // renderer threads idle beside the program.
  std::string load_error;
  if (!sdl_load(&load_error)) {
    if (error != nullptr) *error = load_error;
    return nullptr;
  }
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  choose_video_drivers();
  SDL_LogSetOutputFunction(no_library_log, nullptr);
  int init_failed = 0;
  {
    LibraryNoiseHeld quiet;
    init_failed = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  }
  if (init_failed != 0) {
    if (error != nullptr) *error = SDL_GetError();
    return nullptr;
  }
  if (!visible_video_driver()) {
    if (error != nullptr) {
      *error = std::string("no display answers (SDL found only its invisible \"") +
               SDL_GetCurrentVideoDriver() + "\" driver)";
    }
    SDL_Quit();
    return nullptr;
  }
  // As large as the usable area takes at a whole scale; made smaller once
  // the frame the window manager gives it is known.
  const SDL_Rect usable = usable_area(nullptr);
  const int scale = scale_to_fit(usable.w, usable.h);
  WindowFrontend& w = window_frontend();
  w.window = SDL_CreateWindow("tov", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kScreenWidth * scale,
                              kScreenHeight * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
  if (w.window == nullptr) {
    if (error != nullptr) *error = SDL_GetError();
    SDL_Quit();
    return nullptr;
  }
  SDL_SetWindowMinimumSize(w.window, kScreenWidth, kScreenHeight);
  set_window_icon(w.window);
  SDL_ShowWindow(w.window);
  w.scale_before_frame = scale;
  w.frame_deadline_ms = monotonic_ms() + kFrameWaitMs;
  fit_window_to_frame_once_known();
  SDL_StartTextInput();
  end_on_hang_up();
  w.loop.host = &kWindowHost;
  // A loader's terminal is its own, and the window types into it.
  set_child_keys(ChildKeys::kTyped);
  std::string font_error;
  if (!font_load(&font_error)) {
    if (error != nullptr) *error = font_error;
    window_shutdown(0);
    return nullptr;
  }
  loop_present_if_changed(w.loop);
  return &kWindowFrontend;
}

}  // namespace platform

// Under the leak checker: the D-Bus library that SDL opens (screen saver,
// input methods) keeps its connection's buffers until the process ends.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n";
}
// The list of suppressions used would follow the program's own last line on
// standard error, where a user (and a test) expects that line alone.
extern "C" const char* __lsan_default_options() {
  return "print_suppressions=0";
}
