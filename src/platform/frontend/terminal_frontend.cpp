// The terminal front end: the machine shown in the terminal on standard input
// and output, keys read from it. Until the program first switches the display
// its text goes out as plain lines on the ordinary screen; from then on the
// alternate screen shows the 80 x 25 cells. The terminal is handed back as it
// was on every way out, and to a loader while it runs.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dos_process.h"
#include "platform/frontend/close_request.h"
#include "platform/frontend/frontend_choice.h"
#include "platform/frontend/host_key_map.h"
#include "platform/frontend/key_event_queue.h"
#include "platform/frontend/terminal_keys.h"
#include "platform/frontend/terminal_output.h"
#include "platform/machine/machine.h"
#include "platform/machine/screen_render.h"

namespace platform {
namespace {

// How long a key read without release reports counts as held: until this
// long after its press, and after that this long after each repeat. A second
// arrival sooner than the shortest autorepeat delay is a new stroke.
constexpr int64_t kFirstHoldMs = 500;
constexpr int64_t kRepeatHoldMs = 100;
constexpr int64_t kShortestRepeatDelayMs = 250;
// A lone ESC is the Escape key once no byte has followed it for this long.
constexpr int64_t kEscapeWaitMs = 30;
// The sleep of an idle key query, waiting on the terminal's input, so that a
// key ends it at once. After a second with nothing to show it grows, so that
// a program left alone costs next to nothing.
constexpr int kIdleWaitMs = 10;
constexpr int kLongIdleWaitMs = 50;
constexpr int64_t kLongIdleAfterMs = 1000;
// How long the terminal may take to answer the keyboard protocol query.
constexpr int kQueryAnswerMs = 300;

enum TerminalMode : int { kPlain, kFullScreen, kChild, kRestored };

// What the signal handlers need, kept where they can reach it without locks.
volatile sig_atomic_t g_mode = kRestored;
volatile sig_atomic_t g_reenter_needed = 0;
volatile sig_atomic_t g_resized = 0;
int g_fd = -1;     // output, and the terminal's settings
int g_in_fd = -1;  // input
termios g_original{};
termios g_raw{};
char g_leave_full[64];
std::size_t g_leave_full_length = 0;
char g_enter_full[64];
std::size_t g_enter_full_length = 0;

constexpr char kLeavePlain[] = "\x1b[0m\x1b[?25h";

void write_all(const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t n = write(g_fd, bytes, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{g_fd, POLLOUT, 0};
        poll(&p, 1, 100);
        continue;
      }
      return;
    }
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
}

void write_text(const std::string& text) {
  write_all(text.data(), text.size());
}

// Async-signal-safe: write(2) and tcsetattr only.
void hand_back_terminal() {
  if (g_mode == kFullScreen) {
    write_all(g_leave_full, g_leave_full_length);
  } else if (g_mode == kPlain) {
    write_all(kLeavePlain, sizeof kLeavePlain - 1);
  }
  if (g_mode != kRestored) tcsetattr(g_fd, TCSAFLUSH, &g_original);
}

void take_terminal(int mode) {
  tcsetattr(g_fd, TCSAFLUSH, &g_raw);
  if (mode == kFullScreen) write_all(g_enter_full, g_enter_full_length);
}

bool in_foreground() {
  return tcgetpgrp(g_in_fd) == getpgrp();
}

void on_fatal_signal(int signal_number) {
  const int saved_errno = errno;
  hand_back_terminal();
  g_mode = kRestored;
  errno = saved_errno;
  // SA_RESETHAND has put the default action back; it ends the process.
  raise(signal_number);
}

void install_handler(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal_number, &action, nullptr);
}

void on_stop_request(int) {
  const int saved_errno = errno;
  const int mode = g_mode;
  if (mode == kPlain || mode == kFullScreen) hand_back_terminal();
  install_handler(SIGTSTP, SIG_DFL, 0);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(SIGTSTP);
  // Continued.
  install_handler(SIGTSTP, on_stop_request, SA_RESTART);
  if (mode == kPlain || mode == kFullScreen) g_reenter_needed = 1;
  errno = saved_errno;
}

void on_continue(int) {
  if (g_mode == kPlain || g_mode == kFullScreen) g_reenter_needed = 1;
}

void on_resize(int) {
  g_resized = 1;
}

constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

void install_signal_handlers() {
  for (int s : kFatalSignals) install_handler(s, on_fatal_signal, SA_RESETHAND | SA_NODEFER);
  install_handler(SIGTSTP, on_stop_request, SA_RESTART);
  install_handler(SIGCONT, on_continue, SA_RESTART);
  install_handler(SIGWINCH, on_resize, SA_RESTART);
}

void set_full_screen_sequences(bool keyboard_protocol) {
  std::string enter = "\x1b[?1049h\x1b[?7l\x1b[?25l";
  std::string leave;
  if (keyboard_protocol) {
    enter += "\x1b[>11u";
    leave += "\x1b[<u";
  }
  leave += "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";
  std::memcpy(g_enter_full, enter.data(), enter.size());
  g_enter_full_length = enter.size();
  std::memcpy(g_leave_full, leave.data(), leave.size());
  g_leave_full_length = leave.size();
}

// A key read without release reports, counted as held for a while.
struct HeldKey {
  bool active = false;
  const KeyInfo* key = nullptr;
  KeyShift shift = KeyShift::kNone;
  int64_t pressed_ms = 0;
  int64_t release_ms = 0;
  bool repeating = false;
};

struct Terminal {
  KeyEventQueue queue;
  CloseRequest close;
  std::string input;
  int64_t input_waiting_since_ms = 0;
  bool keyboard_protocol = false;
  bool protocol_asked = false;
  HeldKey held;
  TerminalFrame shown;
  bool shown_valid = false;
  uint64_t shown_serial = 0;
  uint64_t bells_heard = 0;
  int mode_before_child = kPlain;
  int plain_row = 1, plain_column = 1;  // how far the plain lines have gone out
  int64_t last_activity_ms = 0;         // the last key or new picture
};

Terminal& terminal() {
  static Terminal t;
  return t;
}

void push(const KeyInfo* key, KeyTransition transition, KeyShift shift) {
  KeyEvent event;
  event.code = key->code;
  event.transition = transition;
  event.typed = transition == KeyTransition::kRelease ? "" : key_typed(*key, shift);
  key_queue_push(terminal().queue, event);
}

void push_stroke_press(const KeyInfo* key, KeyShift shift, KeyTransition transition) {
  const KeyInfo* shift_key = key_by_code(kKeyCodeShift);
  if (shift == KeyShift::kShifted && shift_key != nullptr && key != shift_key &&
      transition == KeyTransition::kPress)
    push(shift_key, KeyTransition::kPress, KeyShift::kNone);
  push(key, transition, shift);
}

void release_held_key() {
  HeldKey& held = terminal().held;
  if (!held.active) return;
  push(held.key, KeyTransition::kRelease, KeyShift::kNone);
  const KeyInfo* shift_key = key_by_code(kKeyCodeShift);
  if (held.shift == KeyShift::kShifted && shift_key != nullptr && held.key != shift_key)
    push(shift_key, KeyTransition::kRelease, KeyShift::kNone);
  held.active = false;
}

void release_expired_key(int64_t now_ms) {
  HeldKey& held = terminal().held;
  if (held.active && now_ms >= held.release_ms) release_held_key();
}

// A key from a terminal that reports no releases.
void take_unreleased_key(const KeyInfo* key, KeyShift shift, int64_t now_ms) {
  HeldKey& held = terminal().held;
  if (held.active && held.key == key && held.shift == shift &&
      (held.repeating || now_ms - held.pressed_ms >= kShortestRepeatDelayMs)) {
    push(key, KeyTransition::kRepeat, shift);
    held.repeating = true;
    held.release_ms = now_ms + kRepeatHoldMs;
    return;
  }
  release_held_key();
  push_stroke_press(key, shift, KeyTransition::kPress);
  held = HeldKey{true, key, shift, now_ms, now_ms + kFirstHoldMs, false};
}

// As the terminal itself would on Ctrl-Z: the whole job stops, so that the
// shell that started it sees it stop.
void ask_to_suspend() {
  kill(0, SIGTSTP);
}

void take_input(const TerminalInput& in, bool from_sequence, int64_t now_ms) {
  Terminal& t = terminal();
  if (in.kind == TerminalInputKind::kKeyboardProtocolReply) {
    t.keyboard_protocol = true;
    return;
  }
  if (in.kind != TerminalInputKind::kKey) return;
  const bool released_reported = t.keyboard_protocol && from_sequence;
  if (in.control && in.key == TerminalKey::kCharacter && in.transition != KeyTransition::kRelease) {
    // Ctrl-C asks the program to end (a second one ends it at once); Ctrl-Z
    // suspends it, as the shell's job control would.
    if (in.character == 'c') {
      if (in.transition == KeyTransition::kPress) {
        if (t.close.active) program_exit(1);
        close_request_begin(t.close);
      }
      return;
    }
    if (in.character == 'z') {
      if (in.transition == KeyTransition::kPress) ask_to_suspend();
      return;
    }
  }
  const Pc98Stroke stroke = pc98_key_for_terminal(in);
  if (stroke.key == nullptr) return;
  if (!released_reported) {
    take_unreleased_key(stroke.key, stroke.shift, now_ms);
    return;
  }
  // The protocol reports SHIFT and CTRL as keys of their own.
  const KeyShift shift = in.shift ? KeyShift::kShifted : KeyShift::kNone;
  push(stroke.key, in.transition, shift);
}

// Parses what has come in; a sequence cut short waits for its end a moment.
void parse_input(int64_t now_ms) {
  Terminal& t = terminal();
  std::size_t at = 0;
  while (at < t.input.size()) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(t.input.data()) + at;
    const std::size_t count = t.input.size() - at;
    const bool waited = now_ms - t.input_waiting_since_ms >= kEscapeWaitMs;
    TerminalInput in;
    const std::size_t used =
        parse_terminal_input(bytes, count, waited ? InputEnd::kNoMoreForNow : InputEnd::kMoreMayFollow, &in);
    if (used == 0) break;
    take_input(in, count >= 2 && bytes[0] == 0x1B && bytes[1] == '[', now_ms);
    at += used;
  }
  t.input.erase(0, at);
  if (at > 0 || t.input.empty()) t.input_waiting_since_ms = now_ms;
}

// Reads what is waiting, waiting up to `wait_ms` for the first byte.
// Returns whether any byte came.
bool read_input(int wait_ms) {
  pollfd p{g_in_fd, POLLIN, 0};
  const int ready = poll(&p, 1, wait_ms);
  if (ready <= 0 || (p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) return false;
  char buffer[512];
  const ssize_t n = read(g_in_fd, buffer, sizeof buffer);
  if (n <= 0) {
    const bool hung_up = n == 0 ? (p.revents & POLLHUP) != 0 : errno != EINTR && errno != EAGAIN;
    if (hung_up) {
      // The terminal is gone: nobody can press a key any more.
      hand_back_terminal();
      g_mode = kRestored;
      program_exit(1);
    }
    return false;
  }
  Terminal& t = terminal();
  const int64_t now = monotonic_ms();
  if (t.input.empty()) t.input_waiting_since_ms = now;
  t.last_activity_ms = now;
  t.input.append(buffer, static_cast<std::size_t>(n));
  return true;
}

// The text that has reached the virtual console since the last call, as plain lines.
void write_plain_lines() {
  Terminal& t = terminal();
  const Machine& m = machine();
  if (m.cursor_row < t.plain_row || (m.cursor_row == t.plain_row && m.cursor_column < t.plain_column)) {
    t.plain_row = m.cursor_row;
    t.plain_column = m.cursor_column;
    return;
  }
  std::string out;
  auto append_cells = [&](int row, int from, int to) {
    for (int c = from; c <= to; ++c) {
      const TextCell& cell = m.text.cells[row - 1][c - 1];
      if (cell.half == CellHalf::kRight) continue;
      out += cell_text_utf8(cell);
    }
  };
  while (t.plain_row < m.cursor_row) {
    const auto& cells = m.text.cells[t.plain_row - 1];
    int last = kTextColumns;
    while (last >= t.plain_column && (cells[last - 1].code == 0 || cells[last - 1].code == ' ')) --last;
    append_cells(t.plain_row, t.plain_column, last);
    out += "\r\n";
    ++t.plain_row;
    t.plain_column = 1;
  }
  if (m.cursor_column > t.plain_column) {
    append_cells(t.plain_row, t.plain_column, m.cursor_column - 1);
    t.plain_column = m.cursor_column;
  }
  write_text(out);
}

void ask_for_keyboard_protocol() {
  Terminal& t = terminal();
  t.protocol_asked = true;
  write_text("\x1b[?u\x1b[c");
  const int64_t deadline = monotonic_ms() + kQueryAnswerMs;
  for (;;) {
    const int64_t left = deadline - monotonic_ms();
    if (left <= 0) break;
    if (!read_input(static_cast<int>(left))) continue;
    // Only the answers are taken here; keys typed meanwhile stay for later.
    bool answered = false;
    std::size_t at = 0;
    std::string keep;
    while (at < t.input.size()) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(t.input.data()) + at;
      TerminalInput in;
      const std::size_t used =
          parse_terminal_input(bytes, t.input.size() - at, InputEnd::kMoreMayFollow, &in);
      if (used == 0) {
        keep.append(t.input, at, std::string::npos);
        break;
      }
      if (in.kind == TerminalInputKind::kKeyboardProtocolReply) t.keyboard_protocol = true;
      if (in.kind == TerminalInputKind::kDeviceAttributesReply) answered = true;
      if (in.kind == TerminalInputKind::kKey) keep.append(t.input, at, used);
      at += used;
    }
    t.input = keep;
    if (answered) break;
  }
}

// Text written before the switch and not yet out was cleared by the switch
// itself, so the plain lines end where they stand.
void enter_full_screen() {
  Terminal& t = terminal();
  set_full_screen_sequences(false);
  write_all(g_enter_full, g_enter_full_length);
  g_mode = kFullScreen;
  if (!t.protocol_asked) ask_for_keyboard_protocol();
  if (t.keyboard_protocol) {
    set_full_screen_sequences(true);
    write_text("\x1b[>11u");
  }
  t.shown_valid = false;
}

// Shows what changed; returns whether anything went out.
bool present() {
  Terminal& t = terminal();
  Machine& m = machine();
  if (g_mode == kPlain) {
    if (m.twenty_five_lines_set) {
      enter_full_screen();
    } else {
      write_plain_lines();
    }
  }
  if (m.bell_count != t.bells_heard) {
    t.bells_heard = m.bell_count;
    write_text("\a");
  }
  // Stopped and continued in the background: the terminal is the shell's.
  if (g_mode != kFullScreen || g_reenter_needed) return false;
  if (g_resized) {
    g_resized = 0;
    t.shown_valid = false;
  }
  if (t.shown_valid && t.shown_serial == m.change_serial && t.shown.cursor_shown == m.cursor_shown &&
      t.shown.cursor_row == m.cursor_row && t.shown.cursor_column == m.cursor_column)
    return false;
  static TerminalFrame next;
  build_terminal_frame(m, &next);
  std::string out;
  if (!t.shown_valid) out += "\x1b[0m\x1b[2J";
  append_frame_update(t.shown_valid ? &t.shown : nullptr, next, &out);
  write_text(out);
  t.shown = next;
  t.shown_valid = true;
  t.shown_serial = m.change_serial;
  return !out.empty();
}

// After a stop and continue: the terminal again as we use it, drawn anew.
void reenter_if_needed() {
  if (!g_reenter_needed || !in_foreground()) return;
  g_reenter_needed = 0;
  take_terminal(g_mode);
  terminal().shown_valid = false;
}

// One round of host events: input, the release of keys that stopped
// repeating, the host's wish to end.
void take_host_events(int wait_ms) {
  reenter_if_needed();
  Terminal& t = terminal();
  if (g_reenter_needed)
    wait_ms = wait_ms > kIdleWaitMs ? wait_ms : kIdleWaitMs;  // in the background: no reading
  int64_t now = monotonic_ms();
  if (t.held.active) {
    const int64_t until_release = t.held.release_ms - now;
    if (until_release < wait_ms) wait_ms = until_release < 0 ? 0 : static_cast<int>(until_release);
  }
  if (!t.input.empty() && wait_ms > kEscapeWaitMs) wait_ms = static_cast<int>(kEscapeWaitMs);
  if (g_reenter_needed) {
    poll(nullptr, 0, wait_ms);
  } else {
    while (read_input(wait_ms)) wait_ms = 0;
  }
  now = monotonic_ms();
  parse_input(now);
  release_expired_key(now);
  close_request_step(t.close, t.queue);
}

void terminal_begin_query(Presence presence) {
  Terminal& t = terminal();
  take_host_events(0);
  const bool keys_changed = key_queue_apply(t.queue, QueueStep::kOneQuery);
  const bool drew = present();
  const bool changed = keys_changed || drew;
  const int64_t now = monotonic_ms();
  if (changed) t.last_activity_ms = now;
  if (presence == Presence::kMayIdle && !changed && key_queue_empty(t.queue) && !t.close.active) {
    take_host_events(now - t.last_activity_ms > kLongIdleAfterMs ? kLongIdleWaitMs : kIdleWaitMs);
    key_queue_apply(t.queue, QueueStep::kOneQuery);
  }
}

void terminal_wait_for_character() {
  Terminal& t = terminal();
  for (;;) {
    key_queue_apply(t.queue, QueueStep::kUntilCharacter);
    present();
    if (machine().keyboard.type_ahead_count > 0) return;
    take_host_events(t.close.active ? 0 : 1000);
  }
}

void terminal_child_starting() {
  Terminal& t = terminal();
  present();
  // The terminal will not tell us of releases while the loader has it, so
  // every key counts as released now.
  t.held.active = false;
  key_queue_clear(t.queue);
  for (int code = 0; code < kMatrixGroups * 8; ++code) {
    if (key_is_held(static_cast<uint8_t>(code))) keyboard_release(static_cast<uint8_t>(code));
  }
  t.mode_before_child = g_mode;
  hand_back_terminal();
  g_mode = kChild;
  // Ctrl-C and Ctrl-\ now reach the loader's whole job, this process too:
  // they are the loader's to act on, as a shell leaves them to its child.
  // (The child sets every signal back to its default before it starts.)
  install_handler(SIGINT, SIG_IGN, 0);
  install_handler(SIGQUIT, SIG_IGN, 0);
}

void terminal_child_running(int wait_ms) {
  poll(nullptr, 0, wait_ms);
}

void terminal_child_ended() {
  Terminal& t = terminal();
  if (g_mode != kChild) return;
  install_handler(SIGINT, on_fatal_signal, SA_RESETHAND | SA_NODEFER);
  install_handler(SIGQUIT, on_fatal_signal, SA_RESETHAND | SA_NODEFER);
  g_mode = t.mode_before_child;
  take_terminal(g_mode);
  t.input.clear();
  t.shown_valid = false;
  present();
}

void terminal_shutdown(int) {
  if (g_mode == kPlain) {
    write_plain_lines();
    const Machine& m = machine();
    if (m.cursor_column > 1) write_text("\r\n");
  }
  hand_back_terminal();
  g_mode = kRestored;
}

void hand_back_at_exit() {
  hand_back_terminal();
  g_mode = kRestored;
}

const Frontend kTerminalFrontend = {
    "terminal",
    terminal_begin_query,
    terminal_wait_for_character,
    terminal_child_starting,
    terminal_child_ended,
    terminal_child_running,
    false,
    terminal_shutdown,
};

// Standard input and output are the same terminal.
bool one_terminal(int in, int out) {
  if (!isatty(in) || !isatty(out)) return false;
  struct stat a {
  }, b{};
  if (fstat(in, &a) != 0 || fstat(out, &b) != 0) return false;
  return a.st_rdev == b.st_rdev;
}

}  // namespace

const Frontend* open_terminal_frontend(std::string* error) {
  if (!one_terminal(STDIN_FILENO, STDOUT_FILENO)) {
    if (error != nullptr) *error = "standard input and output are not one terminal";
    return nullptr;
  }
  g_fd = STDOUT_FILENO;
  g_in_fd = STDIN_FILENO;
  if (tcgetattr(g_fd, &g_original) != 0) {
    if (error != nullptr)
      *error = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
    return nullptr;
  }
  g_raw = g_original;
  // Every key as a byte, at once, with no echo; Ctrl-C and Ctrl-Z too, so
  // that they reach the program as requests rather than as signals.
  g_raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
  g_raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  g_raw.c_cflag |= CS8;
  g_raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
  g_raw.c_cc[VMIN] = 0;
  g_raw.c_cc[VTIME] = 0;
  install_signal_handlers();
  std::atexit(hand_back_at_exit);
  g_mode = kPlain;
  take_terminal(kPlain);
  return &kTerminalFrontend;
}

}  // namespace platform
