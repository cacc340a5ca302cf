// A picture on a host terminal through libchafa: as pixels where the terminal
// speaks a graphics protocol (the kitty graphics protocol, sixel, the iTerm2
// protocol), else as coloured symbols (block characters).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "viewer/picture.h"

namespace viewer {

enum class TerminalGraphics : uint8_t { kSymbols, kSixels, kKitty, kIterm2 };

// What the environment says of the terminal.
struct TerminalEnvironment {
  std::string_view term;          // $TERM
  std::string_view tmux;          // $TMUX: set inside tmux
  std::string_view term_program;  // $TERM_PROGRAM
  std::string_view lc_terminal;   // $LC_TERMINAL
};

// Inside tmux or screen, which answer queries themselves and pass no
// pictures on to the terminal around them.
bool inside_multiplexer(const TerminalEnvironment& environment);

// Written to the terminal to ask it: a kitty graphics query (which a terminal
// that does not speak the protocol ignores), then the primary device
// attributes, which every terminal answers; so the attributes' answer ends
// the replies.
inline constexpr std::string_view kGraphicsQuery = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[c";

// True once `replies` hold the device attributes' answer (ESC [ ? ... c).
bool graphics_replies_complete(std::string_view replies);

// The protocol to draw with, from the replies to kGraphicsQuery (whatever
// came back, possibly nothing) and the environment; inside a multiplexer
// always symbols.
TerminalGraphics choose_terminal_graphics(std::string_view replies, const TerminalEnvironment& environment);

// The terminal's cell grid and the size of a cell in pixels (0 when unknown).
struct CellGrid {
  int columns = 80;
  int rows = 24;
  int cell_width_px = 0;
  int cell_height_px = 0;
};

enum class SymbolColours : uint8_t { kIndexed256, kDirect24Bit };

// The picture scaled to fit `grid` (keeping its proportions; small pictures
// enlarged), as terminal output drawn from the cursor's place: for symbols,
// one line per row separated by "\n", colours reset at the end.
std::string render_for_terminal(const Picture& picture, TerminalGraphics graphics, const CellGrid& grid,
                                SymbolColours colours);

}  // namespace viewer
