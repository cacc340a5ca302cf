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

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>

#include "platform/dos/running_child.h"
#include "platform/dos_process.h"
#include "platform/frontend/frontend_choice.h"
#include "platform/frontend/frontend_loop.h"
#include "platform/frontend/terminal_output.h"
#include "platform/frontend/terminal_strokes.h"
#include "platform/machine/machine.h"
#include "platform/machine/screen_render.h"
#include "terminal/raw_terminal.h"

namespace platform {
namespace {

// The most reads of waiting input in one poll of the host.
constexpr int kMostReadsPerPoll = 16;

// kAfterLoader: a loader has ended; its last screen stays on the ordinary
// screen, as the loader left it, and the console's text goes out below it as
// plain lines, until the display is switched or cleared.
enum class TerminalMode : uint8_t { kPlain, kFullScreen, kChild, kAfterLoader, kRestored };

// Until the display is switched the program's text goes out as plain lines;
// leaving, the colours and the cursor come back.
constexpr char kLeavePlain[] = "\x1b[0m\x1b[?25h";

// The modes a loader may have left on that the program's screen and key
// reading depend on, set back after every loader before a key is read: mouse
// reports (which would come in as keys), focus reports, bracketed paste, the
// cursor keys' and the keypad's application forms, insert mode, the scroll
// region (the cursor kept where the loader left it), colours and the
// character set, and line wrap for the plain lines.
constexpr char kLoaderModesReset[] =
    "\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1005l\x1b[?1006l\x1b[?1015l\x1b[?1004l\x1b[?2004l"
    "\x1b[?1l\x1b>\x1b[4l\x1b"
    "7\x1b[r\x1b"
    "8\x1b[0m\x1b(B\x1b[?7h";

std::string full_screen_enter(bool keyboard_protocol) {
  std::string enter = "\x1b[?1049h\x1b[?7l\x1b[?25l";
  if (keyboard_protocol) enter += "\x1b[>11u";
  return enter;
}

std::string full_screen_leave(bool keyboard_protocol) {
  std::string leave = keyboard_protocol ? "\x1b[<u" : "";
  return leave + "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";
}

// With the keyboard protocol on, the key that ends the program (or starts a
// loader) is still reported after the flags are popped, in the protocol's
// form: the terminal's answer marks the end of those reports.
terminal::LeaveSettle leave_settle(bool keyboard_protocol) {
  return keyboard_protocol ? terminal::LeaveSettle::kUntilAnswered : terminal::LeaveSettle::kAtOnce;
}

// The terminal keeps one stack of keyboard flags for each screen. A loader
// that pushed flags on the ordinary screen and ended without popping them
// (it crashed) leaves them on top: they are zeroed, so that the shell after
// the program gets plain keys again. Where nothing was left the top is the
// terminal's own entry, already zero.
constexpr char kZeroKeyboardFlags[] = "\x1b[=0;1u";

struct TerminalFrontend {
  FrontendLoop loop;
  int in_fd = -1;  // output goes through the terminal library
  TerminalMode mode = TerminalMode::kRestored;
  TerminalStrokeState strokes;
  bool keyboard_protocol = false;
  bool protocol_asked = false;
  terminal::ColourDepth colour_depth = terminal::ColourDepth::kIndexed256;
  TerminalFrame shown;                  // the cells on the terminal
  TerminalFrameCache frame_cache;       // the picture to show, rebuilt where the machine's changes reach
  bool too_small_shown = false;         // smaller than the page: a message stands instead
  int plain_row = 1, plain_column = 1;  // how far the plain lines have gone out
  uint64_t screen_clears_at_loader_end = 0;
  // While a loader has the terminal: the mode to come back to, and what the
  // signals that end the program did before.
  TerminalMode mode_before_child = TerminalMode::kPlain;
  struct sigaction end_signals_before_child[4] = {};
};

// The signals that ask the program to end. While a loader runs they end the
// loader first (its process group: the loader holds the terminal's
// foreground, so a Ctrl-C typed there is the loader's alone and never comes
// here); the program then ends by the same signal, with the terminal restored.
constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
volatile sig_atomic_t g_end_signal_during_loader = 0;

void on_end_signal_during_loader(int signal_number) {
  g_end_signal_during_loader = signal_number;
  end_running_child();
}

TerminalFrontend& terminal_frontend() {
  static TerminalFrontend instance;
  return instance;
}

void write_text(const std::string& text) {
  terminal::terminal_write(text);
}

// The terminal taken again as `mode` uses it.
void take_mode(TerminalMode mode) {
  const bool protocol = terminal_frontend().keyboard_protocol;
  if (mode == TerminalMode::kPlain) terminal::terminal_take("", kLeavePlain);
  if (mode == TerminalMode::kFullScreen)
    terminal::terminal_take(full_screen_enter(protocol), full_screen_leave(protocol), leave_settle(protocol));
}

// The terminal said it speaks the kitty keyboard protocol: from now on it
// reports presses, repeats and releases, and every way out switches it off.
// Keys that came in the same read as the answer were sent before the switch.
void switch_keyboard_protocol_on() {
  TerminalFrontend& t = terminal_frontend();
  if (t.keyboard_protocol || t.mode != TerminalMode::kFullScreen) return;
  t.keyboard_protocol = true;
  terminal::terminal_set_sequences(full_screen_enter(true), full_screen_leave(true), leave_settle(true));
  write_text("\x1b[>11u");
  t.strokes.reports = KeyReports::kPressesAndReleases;
}

// What the strokes machine made of the input: keys into the queue, and the
// program's own requests.
void take_strokes(const TerminalStrokes& strokes) {
  TerminalFrontend& t = terminal_frontend();
  for (const KeyEvent& event : strokes.events) key_queue_push(t.loop.queue, event);
  if (strokes.protocol_reply) switch_keyboard_protocol_on();
  for (int i = 0; i < strokes.interrupts; ++i) {
    // Ctrl-C asks the program to end; a second one ends it at once.
    if (t.loop.close.active) program_exit(1);
    close_request_begin(t.loop.close);
  }
  if (strokes.suspend) terminal::terminal_suspend();
}

// Reads what is waiting, without waiting, into the strokes machine, and
// steps it when its deadline has come. Returns what it made.
TerminalStrokes read_strokes() {
  TerminalFrontend& t = terminal_frontend();
  TerminalStrokes strokes;
  if (terminal::terminal_hold() == terminal::Hold::kAway) return strokes;
  // A bound, so that a flood of input (a paste) cannot keep the program from drawing.
  for (int reads = 0; reads < kMostReadsPerPoll; ++reads) {
    char buffer[512];
    const ssize_t n = read(t.in_fd, buffer, sizeof buffer);
    if (n > 0) {
      terminal_strokes_step(t.strokes, std::string_view(buffer, static_cast<std::size_t>(n)), monotonic_ms(),
                            &strokes);
      // A read that did not fill the buffer took all that was waiting: asking
      // again (and telling its empty answer from a hang-up) would only delay the key.
      if (static_cast<std::size_t>(n) < sizeof buffer) break;
      continue;
    }
    if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      // Raw mode reads return 0 when nothing is waiting; only poll tells a
      // hang-up apart.
      pollfd p{t.in_fd, POLLIN, 0};
      const bool hung_up = n < 0 || (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)) != 0);
      if (hung_up) {
        // The terminal is gone: nobody can press a key any more.
        terminal::terminal_restore();
        t.mode = TerminalMode::kRestored;
        program_exit(1);
      }
    }
    break;
  }
  const int64_t now = monotonic_ms();
  if (terminal_strokes_deadline(t.strokes) <= now) terminal_strokes_step(t.strokes, "", now, &strokes);
  return strokes;
}

// The host's poll: the terminal's news, then its input.
void terminal_poll() {
  TerminalFrontend& t = terminal_frontend();
  // After a stop and continue (the modes are back) or a new size: drawn anew.
  if (terminal::terminal_take_news() != terminal::kNoNews) loop_redraw_all(t.loop);
  take_strokes(read_strokes());
  t.loop.host_deadline_ms = terminal_strokes_deadline(t.strokes);
}

void terminal_wait(int64_t deadline_ms) {
  int timeout_ms = -1;
  if (deadline_ms != kNoDeadline) {
    const int64_t left = deadline_ms - monotonic_ms();
    timeout_ms = left <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left, INT32_MAX));
  }
  terminal::terminal_wait(timeout_ms);
}

// The text that has reached the virtual console since the last call, as plain lines.
void write_plain_lines() {
  TerminalFrontend& t = terminal_frontend();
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

// Text written before the switch and not yet out was cleared by the switch
// itself, so the plain lines end where they stand. Coming from a loader's
// screen, the flags pushed on the ordinary screen are popped there before the
// alternate screen gets its own (the held terminal's leave goes out first). The keyboard protocol is
// asked for; the answer is taken whenever it comes (the terminal answers
// before it sends any key typed after the question), so nothing waits for a
// terminal that does not answer.
void enter_full_screen() {
  TerminalFrontend& t = terminal_frontend();
  terminal::terminal_take(full_screen_enter(t.keyboard_protocol), full_screen_leave(t.keyboard_protocol),
                          leave_settle(t.keyboard_protocol));
  t.mode = TerminalMode::kFullScreen;
  if (!t.protocol_asked) {
    t.protocol_asked = true;
    write_text("\x1b[?u\x1b[c");
  }
  loop_redraw_all(t.loop);
}

// The page needs the machine's 80 x 25 cells: in a smaller terminal its
// lower rows (the function-key row) or its right side would be cut off. The
// program goes on meanwhile, and the page comes when the terminal is large
// enough.
std::string too_small_message(int columns, int rows) {
  return "\x1b[0m\x1b[2J\x1b[Htov needs at least " + std::to_string(kTextColumns) + " x " +
         std::to_string(kTextRows) + " cells.\r\nThis terminal has " + std::to_string(columns) + " x " +
         std::to_string(rows) + ".\r\nMake it larger to go on.";
}

bool terminal_present(Redraw redraw) {
  TerminalFrontend& t = terminal_frontend();
  const Machine& m = machine();
  if (t.mode == TerminalMode::kPlain) {
    if (!m.twenty_five_lines_set) {
      write_plain_lines();
      return true;
    }
    enter_full_screen();
    redraw = Redraw::kAll;
  }
  if (t.mode == TerminalMode::kAfterLoader) {
    if (m.screen_clears == t.screen_clears_at_loader_end) {
      write_plain_lines();
      return true;
    }
    enter_full_screen();
    redraw = Redraw::kAll;
  }
  // Stopped and continued in the background: the terminal is the shell's.
  if (t.mode != TerminalMode::kFullScreen || terminal::terminal_hold() != terminal::Hold::kHeld) return false;
  int columns = kTextColumns, rows = kTextRows;
  if (terminal::terminal_size(&columns, &rows) && (columns < kTextColumns || rows < kTextRows)) {
    // Every resize asks for a full redraw, so the message always names the size now.
    if (redraw == Redraw::kAll || !t.too_small_shown) write_text(too_small_message(columns, rows));
    t.too_small_shown = true;
    return true;
  }
  if (t.too_small_shown) redraw = Redraw::kAll;
  t.too_small_shown = false;
  ScreenChanges changes = take_screen_changes(machine());
  // What the terminal shows is not known: nothing of the picture before is trusted either.
  if (redraw == Redraw::kAll) changes.extent = ChangeExtent::kEverything;
  update_terminal_frame(m, changes, &t.frame_cache);
  const TerminalFrame& next = t.frame_cache.frame;
  std::string out;
  if (redraw == Redraw::kAll) {
    out += "\x1b[0m\x1b[2J";
    append_frame_update(nullptr, next, t.colour_depth, &out);
    t.shown = next;
  } else {
    append_frame_update(t.shown, next, t.frame_cache.rows_rebuilt, t.colour_depth, &out);
    copy_rebuilt_cells(t.frame_cache, &t.shown);
  }
  write_text(out);
  return true;
}

void terminal_bell() {
  // Stopped and continued in the background, the terminal is the shell's.
  if (terminal::terminal_hold() == terminal::Hold::kHeld) write_text("\a");
}

const FrontendHost kTerminalHost = {terminal_poll, terminal_wait, terminal_present, terminal_bell};

void take_end_signals_during_loader() {
  TerminalFrontend& t = terminal_frontend();
  g_end_signal_during_loader = 0;
  struct sigaction action {};
  action.sa_handler = on_end_signal_during_loader;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(kEndSignals); ++i) {
    sigaction(kEndSignals[i], nullptr, &t.end_signals_before_child[i]);
    // A signal the program was started with ignored stays ignored.
    if (t.end_signals_before_child[i].sa_handler != SIG_IGN) sigaction(kEndSignals[i], &action, nullptr);
  }
}

void give_back_end_signals() {
  TerminalFrontend& t = terminal_frontend();
  for (std::size_t i = 0; i < std::size(kEndSignals); ++i)
    sigaction(kEndSignals[i], &t.end_signals_before_child[i], nullptr);
}

void terminal_begin_query() {
  loop_begin_query(terminal_frontend().loop);
}

void terminal_wait_for_character() {
  loop_wait_for_character(terminal_frontend().loop);
}

// A loader gets the terminal as the shell would give it. When it ends its
// last screen stays as it left it, on the ordinary screen, until the display
// is switched or cleared; then the page comes back, drawn anew.
void terminal_child_starting() {
  TerminalFrontend& t = terminal_frontend();
  loop_present_if_changed(t.loop);
  // The terminal will not tell us of releases while the loader has it, so
  // every key counts as released now.
  key_queue_clear(t.loop.queue);
  for (int code = 0; code < kMatrixGroups * 8; ++code) {
    if (key_is_held(static_cast<uint8_t>(code))) keyboard_release(static_cast<uint8_t>(code));
  }
  if (t.mode != TerminalMode::kChild) t.mode_before_child = t.mode;
  terminal::terminal_restore();
  t.mode = TerminalMode::kChild;
  take_end_signals_during_loader();
}

void terminal_child_running(int wait_ms) {
  poll(nullptr, 0, wait_ms);
}

// The terminal held again after a loader, its modes set back, on the
// ordinary screen that holds the loader's last screen.
void keep_loader_screen() {
  TerminalFrontend& t = terminal_frontend();
  std::string enter = kLoaderModesReset;
  enter += "\x1b[?25l";
  std::string leave;
  if (t.keyboard_protocol) {
    enter += kZeroKeyboardFlags;
    enter += "\x1b[>11u";
    leave += "\x1b[<u";
  }
  leave += kLeavePlain;
  terminal::terminal_take(enter, leave, leave_settle(t.keyboard_protocol));
  t.mode = TerminalMode::kAfterLoader;
  const Machine& m = machine();
  t.screen_clears_at_loader_end = m.screen_clears;
  t.plain_row = m.cursor_row;
  t.plain_column = m.cursor_column;
}

void terminal_child_ended() {
  TerminalFrontend& t = terminal_frontend();
  if (t.mode != TerminalMode::kChild) return;
  give_back_end_signals();
  const int end_signal = g_end_signal_during_loader;
  if (end_signal != 0) {
    // Asked to end while the loader ran: the loader is gone; so is the program.
    write_text(std::string(kLoaderModesReset) + (t.keyboard_protocol ? kZeroKeyboardFlags : "") +
               kLeavePlain);
    t.mode = TerminalMode::kRestored;
    raise(end_signal);
  }
  if (t.mode_before_child == TerminalMode::kFullScreen || t.mode_before_child == TerminalMode::kAfterLoader) {
    keep_loader_screen();
  } else {
    t.mode = t.mode_before_child;
    take_mode(t.mode);
  }
  t.strokes.pending.clear();
  loop_redraw_all(t.loop);
  loop_present_if_changed(t.loop);
}

void terminal_shutdown(int) {
  TerminalFrontend& t = terminal_frontend();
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
  // Every key as a byte, Ctrl-C and Ctrl-Z too, so that they reach the
  // program as requests rather than as signals.
  if (!terminal::terminal_open(STDIN_FILENO, STDOUT_FILENO, terminal::KeySignals::kAsBytes, error))
    return nullptr;
  TerminalFrontend& t = terminal_frontend();
  t.in_fd = STDIN_FILENO;
  t.loop.host = &kTerminalHost;
  t.colour_depth = terminal::host_terminal_colour_depth();
  t.mode = TerminalMode::kPlain;
  take_mode(TerminalMode::kPlain);
  return &kTerminalFrontend;
}

}  // namespace platform
