// The terminal front end: the machine shown in the terminal on standard input
// and output, keys read from it. Until the program first switches the display
// its text goes out as plain lines on the ordinary screen; from then on the
// alternate screen shows the 80 x 25 cells. The terminal is handed back as it
// was on every way out, and to a loader while it runs.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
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
#include "terminal/raw_terminal.h"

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

enum class TerminalMode : uint8_t { kPlain, kFullScreen, kChild, kRestored };

// Until the display is switched the program's text goes out as plain lines;
// leaving, the colours and the cursor come back.
constexpr char kLeavePlain[] = "\x1b[0m\x1b[?25h";

int g_in_fd = -1;  // input; output goes through the terminal library

void write_text(const std::string& text) {
  terminal::terminal_write(text);
}

std::string full_screen_enter(bool keyboard_protocol) {
  std::string enter = "\x1b[?1049h\x1b[?7l\x1b[?25l";
  if (keyboard_protocol) enter += "\x1b[>11u";
  return enter;
}

std::string full_screen_leave(bool keyboard_protocol) {
  std::string leave = keyboard_protocol ? "\x1b[<u" : "";
  return leave + "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";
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
  terminal::ColourDepth colour_depth = terminal::ColourDepth::kIndexed256;
  HeldKey held;
  TerminalFrame shown;
  bool shown_valid = false;
  uint64_t shown_serial = 0;
  uint64_t bells_heard = 0;
  TerminalMode mode = TerminalMode::kRestored;
  TerminalMode mode_before_child = TerminalMode::kPlain;
  // What SIGINT and SIGQUIT did before a loader got the terminal.
  struct sigaction interrupt_before_child {};
  struct sigaction quit_before_child {};
  int plain_row = 1, plain_column = 1;  // how far the plain lines have gone out
  int64_t last_activity_ms = 0;         // the last key or new picture
};

Terminal& terminal_state() {
  static Terminal t;
  return t;
}

// The terminal taken again as `mode` uses it.
void take_mode(TerminalMode mode) {
  const bool protocol = terminal_state().keyboard_protocol;
  if (mode == TerminalMode::kPlain) terminal::terminal_take("", kLeavePlain);
  if (mode == TerminalMode::kFullScreen)
    terminal::terminal_take(full_screen_enter(protocol), full_screen_leave(protocol));
}

void push(const KeyInfo* key, KeyTransition transition, KeyShift shift) {
  KeyEvent event;
  event.code = key->code;
  event.transition = transition;
  event.typed = transition == KeyTransition::kRelease ? "" : key_typed(*key, shift);
  key_queue_push(terminal_state().queue, event);
}

void push_stroke_press(const KeyInfo* key, KeyShift shift, KeyTransition transition) {
  const KeyInfo* shift_key = key_by_code(kKeyCodeShift);
  if (shift == KeyShift::kShifted && shift_key != nullptr && key != shift_key &&
      transition == KeyTransition::kPress)
    push(shift_key, KeyTransition::kPress, KeyShift::kNone);
  push(key, transition, shift);
}

void release_held_key() {
  HeldKey& held = terminal_state().held;
  if (!held.active) return;
  push(held.key, KeyTransition::kRelease, KeyShift::kNone);
  const KeyInfo* shift_key = key_by_code(kKeyCodeShift);
  if (held.shift == KeyShift::kShifted && shift_key != nullptr && held.key != shift_key)
    push(shift_key, KeyTransition::kRelease, KeyShift::kNone);
  held.active = false;
}

void release_expired_key(int64_t now_ms) {
  HeldKey& held = terminal_state().held;
  if (held.active && now_ms >= held.release_ms) release_held_key();
}

// A key from a terminal that reports no releases.
void take_unreleased_key(const KeyInfo* key, KeyShift shift, int64_t now_ms) {
  HeldKey& held = terminal_state().held;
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
  terminal::terminal_suspend();
}

void take_input(const TerminalInput& in, bool from_sequence, int64_t now_ms) {
  Terminal& t = terminal_state();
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
  Terminal& t = terminal_state();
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
  if (terminal::terminal_wait(wait_ms) != terminal::Wake::kInput) return false;
  char buffer[512];
  const ssize_t n = read(g_in_fd, buffer, sizeof buffer);
  if (n <= 0) {
    const bool hung_up = n == 0 || (errno != EINTR && errno != EAGAIN);
    if (hung_up) {
      // The terminal is gone: nobody can press a key any more.
      terminal::terminal_restore();
      terminal_state().mode = TerminalMode::kRestored;
      program_exit(1);
    }
    return false;
  }
  Terminal& t = terminal_state();
  const int64_t now = monotonic_ms();
  if (t.input.empty()) t.input_waiting_since_ms = now;
  t.last_activity_ms = now;
  t.input.append(buffer, static_cast<std::size_t>(n));
  return true;
}

// The text that has reached the virtual console since the last call, as plain lines.
void write_plain_lines() {
  Terminal& t = terminal_state();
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
  Terminal& t = terminal_state();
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
  Terminal& t = terminal_state();
  terminal::terminal_take(full_screen_enter(false), full_screen_leave(false));
  t.mode = TerminalMode::kFullScreen;
  if (!t.protocol_asked) ask_for_keyboard_protocol();
  if (t.keyboard_protocol) {
    terminal::terminal_set_sequences(full_screen_enter(true), full_screen_leave(true));
    write_text("\x1b[>11u");
  }
  t.shown_valid = false;
}

// Shows what changed; returns whether anything went out.
bool present() {
  Terminal& t = terminal_state();
  Machine& m = machine();
  if (t.mode == TerminalMode::kPlain) {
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
  if (t.mode != TerminalMode::kFullScreen || terminal::terminal_hold() != terminal::Hold::kHeld) return false;
  if (t.shown_valid && t.shown_serial == m.change_serial && t.shown.cursor_shown == m.cursor_shown &&
      t.shown.cursor_row == m.cursor_row && t.shown.cursor_column == m.cursor_column)
    return false;
  static TerminalFrame next;
  build_terminal_frame(m, &next);
  std::string out;
  if (!t.shown_valid) out += "\x1b[0m\x1b[2J";
  append_frame_update(t.shown_valid ? &t.shown : nullptr, next, t.colour_depth, &out);
  write_text(out);
  t.shown = next;
  t.shown_valid = true;
  t.shown_serial = m.change_serial;
  return !out.empty();
}

// After a stop and continue (the modes are back) or a new size: drawn anew.
void take_terminal_news() {
  if (terminal::terminal_take_news() != terminal::kNoNews) terminal_state().shown_valid = false;
}

// One round of host events: input, the release of keys that stopped
// repeating, the host's wish to end.
void take_host_events(int wait_ms) {
  take_terminal_news();
  Terminal& t = terminal_state();
  int64_t now = monotonic_ms();
  if (t.held.active) {
    const int64_t until_release = t.held.release_ms - now;
    if (until_release < wait_ms) wait_ms = until_release < 0 ? 0 : static_cast<int>(until_release);
  }
  if (!t.input.empty() && wait_ms > kEscapeWaitMs) wait_ms = static_cast<int>(kEscapeWaitMs);
  while (read_input(wait_ms)) wait_ms = 0;
  take_terminal_news();
  now = monotonic_ms();
  parse_input(now);
  release_expired_key(now);
  close_request_step(t.close, t.queue);
}

void terminal_begin_query(Presence presence) {
  Terminal& t = terminal_state();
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
  Terminal& t = terminal_state();
  for (;;) {
    key_queue_apply(t.queue, QueueStep::kUntilCharacter);
    present();
    if (machine().keyboard.type_ahead_count > 0) return;
    take_host_events(t.close.active ? 0 : 1000);
  }
}

void terminal_child_starting() {
  Terminal& t = terminal_state();
  present();
  // The terminal will not tell us of releases while the loader has it, so
  // every key counts as released now.
  t.held.active = false;
  key_queue_clear(t.queue);
  for (int code = 0; code < kMatrixGroups * 8; ++code) {
    if (key_is_held(static_cast<uint8_t>(code))) keyboard_release(static_cast<uint8_t>(code));
  }
  t.mode_before_child = t.mode;
  terminal::terminal_restore();
  t.mode = TerminalMode::kChild;
  // Ctrl-C and Ctrl-\ now reach the loader's whole job, this process too:
  // they are the loader's to act on, as a shell leaves them to its child.
  // (The child sets every signal back to its default before it starts.)
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &t.interrupt_before_child);
  sigaction(SIGQUIT, &ignore, &t.quit_before_child);
}

void terminal_child_running(int wait_ms) {
  poll(nullptr, 0, wait_ms);
}

void terminal_child_ended() {
  Terminal& t = terminal_state();
  if (t.mode != TerminalMode::kChild) return;
  sigaction(SIGINT, &t.interrupt_before_child, nullptr);
  sigaction(SIGQUIT, &t.quit_before_child, nullptr);
  t.mode = t.mode_before_child;
  take_mode(t.mode);
  t.input.clear();
  t.shown_valid = false;
  present();
}

void terminal_shutdown(int) {
  Terminal& t = terminal_state();
  if (t.mode == TerminalMode::kPlain) {
    write_plain_lines();
    const Machine& m = machine();
    if (m.cursor_column > 1) write_text("\r\n");
  }
  terminal::terminal_restore();
  t.mode = TerminalMode::kRestored;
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
  g_in_fd = STDIN_FILENO;
  // Every key as a byte, Ctrl-C and Ctrl-Z too, so that they reach the
  // program as requests rather than as signals.
  if (!terminal::terminal_open(STDIN_FILENO, STDOUT_FILENO, terminal::KeySignals::kAsBytes, error))
    return nullptr;
  terminal_state().colour_depth = terminal::host_terminal_colour_depth();
  terminal_state().mode = TerminalMode::kPlain;
  take_mode(TerminalMode::kPlain);
  return &kTerminalFrontend;
}

}  // namespace platform
