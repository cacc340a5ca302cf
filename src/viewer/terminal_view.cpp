#include "viewer/terminal_view.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "terminal/colour_depth.h"
#include "terminal/raw_terminal.h"
#include "viewer/terminal_graphics.h"

namespace viewer {
namespace {

constexpr char kEnter[] = "\x1b[?1049h\x1b[?25l";
constexpr char kLeave[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
// Deletes every picture a kitty terminal holds; their cells are cleared with the screen.
constexpr char kKittyDeleteAll[] = "\x1b_Ga=d\x1b\\";
// How long a terminal may take to answer the queries before it is taken to
// speak no graphics protocol (a guard: every terminal answers at once).
constexpr int kQueryGuardMs = 2000;

std::string_view env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

// Asks the terminal (held raw) which protocol it speaks; waits for the
// answer to the device attributes, which ends every terminal's replies.
TerminalGraphics detect_graphics() {
  const TerminalEnvironment environment{env("TERM"), env("TMUX"), env("TERM_PROGRAM"), env("LC_TERMINAL")};
  if (inside_multiplexer(environment)) return TerminalGraphics::kSymbols;
  terminal::terminal_write(kGraphicsQuery);
  std::string replies;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kQueryGuardMs);
  while (!graphics_replies_complete(replies)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (terminal::terminal_wait(int(left.count())) != terminal::Wake::kInput) continue;
    char buffer[256];
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got <= 0) break;
    replies.append(buffer, size_t(got));
  }
  return choose_terminal_graphics(replies, environment);
}

CellGrid cell_grid() {
  CellGrid grid;
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 1) {
    grid.columns = size.ws_col;
    grid.rows = size.ws_row;
    grid.cell_width_px = size.ws_xpixel / size.ws_col;
    grid.cell_height_px = size.ws_ypixel / size.ws_row;
  }
  return grid;
}

void draw(const Picture& picture, const std::string& caption, TerminalGraphics graphics,
          SymbolColours colours) {
  CellGrid grid = cell_grid();
  const int rows = grid.rows;
  grid.rows -= 1;  // the caption's row
  std::string out = graphics == TerminalGraphics::kKitty ? kKittyDeleteAll : "";
  out += "\x1b[0m\x1b[H\x1b[2J";
  out += render_for_terminal(picture, graphics, grid, colours);
  out += "\x1b[" + std::to_string(rows) + ";1H\x1b[0m\x1b[2K";
  // The caption is already escaped; cut it at a character's start.
  size_t cut = 0, shown = 0;
  while (cut < caption.size() && shown + 1 < size_t(grid.columns)) {
    ++cut;
    while (cut < caption.size() && (uint8_t(caption[cut]) & 0xC0) == 0x80) ++cut;
    ++shown;
  }
  out += caption.substr(0, cut);
  terminal::terminal_write(out);
}

// Throws away what else the key sent (the rest of an escape sequence), so
// that it does not reach whoever reads the terminal next.
void drain_input() {
  while (terminal::terminal_wait(30) == terminal::Wake::kInput) {
    char discard[64];
    if (::read(STDIN_FILENO, discard, sizeof discard) <= 0) return;
  }
}

}  // namespace

bool terminal_available() {
  return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1;
}

void show_in_terminal(const Picture& picture, const std::string& caption) {
  std::string error;
  // Ctrl-C and Ctrl-Z stay the terminal's: the library hands the terminal
  // back on the first, stops and comes back whole on the second.
  if (!terminal::terminal_open(STDIN_FILENO, STDOUT_FILENO, terminal::KeySignals::kFromTerminal, &error))
    return;
  terminal::terminal_take(kEnter, kLeave);
  const TerminalGraphics graphics = detect_graphics();
  const SymbolColours colours = terminal::host_terminal_colour_depth() == terminal::ColourDepth::kDirect24Bit
                                    ? SymbolColours::kDirect24Bit
                                    : SymbolColours::kIndexed256;
  draw(picture, caption, graphics, colours);
  for (;;) {
    const terminal::Wake wake = terminal::terminal_wait(-1);
    if (wake == terminal::Wake::kNews) {
      const unsigned news = terminal::terminal_take_news();
      if ((news & (terminal::kResized | terminal::kRedrawAll)) != 0 &&
          terminal::terminal_hold() == terminal::Hold::kHeld) {
        draw(picture, caption, graphics, colours);
      }
      continue;
    }
    if (wake != terminal::Wake::kInput) continue;
    char key;
    const ssize_t got = ::read(STDIN_FILENO, &key, 1);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    break;  // a key, the end of input or an error: either way the wait is over
  }
  drain_input();
  if (graphics == TerminalGraphics::kKitty) terminal::terminal_write(kKittyDeleteAll);
  terminal::terminal_restore();
}

}  // namespace viewer
