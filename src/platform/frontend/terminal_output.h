// The machine's screen as terminal cells, and the bytes that bring a terminal
// from one such picture to the next. Each text cell is one terminal cell (a
// double-byte character two), in 24-bit colour (or the nearest of 256 colours
// where the terminal has no more) over the graphics beneath it;
// a cell without a glyph shows the graphics as an upper half block, its
// foreground the colour of the cell's upper half, its background that of the
// lower half. A half's colour is the colour of a thin line that crosses it
// (a frame's edge), else the colour that covers most of it.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "platform/machine/machine.h"
#include "terminal/colour_depth.h"

namespace platform {

enum class CellWidth : uint8_t { kNarrow, kWideLeft, kWideRight };

struct TerminalCell {
  std::array<char, 8> text{};  // UTF-8, NUL-terminated; the right half of a wide character holds none
  CellWidth width = CellWidth::kNarrow;
  bool text_is_wide = false;  // the terminal is expected to give this text two columns
  uint32_t foreground = 0;    // 0xRRGGBB
  uint32_t background = 0;
  bool operator==(const TerminalCell&) const = default;
};

struct TerminalFrame {
  std::array<std::array<TerminalCell, kTextColumns>, kTextRows> cells{};
  bool cursor_shown = false;
  int cursor_row = 1;  // 1..25
  int cursor_column = 1;
};

// What one text cell's graphics come to: the pixels of each colour in it
// (a text's background is the colour that covers most of it) and the colours
// its two halves show.
struct CellGraphics {
  std::array<uint8_t, 16> counts{};
  uint8_t upper = 0, lower = 0;
};

// Per row of a frame, the cells that may differ from the frame before.
using FrameRows = std::array<ColumnSpan, kTextRows>;

// The picture as last built, the cells' graphics it was built from and the
// graphics plane those were computed from, so that a change rebuilds only the
// cells it reaches: the text cells written and their neighbours (a double-byte
// character is two), and the cells whose pixels changed and the cells around
// them, whose thin lines a change beside them can make or end. Kept by the
// front end from one frame to the next.
struct TerminalFrameCache {
  bool valid = false;
  bool graphics_shown = false, fkeys_shown = false;  // as `frame` shows them
  TerminalFrame frame;
  FrameRows rows_rebuilt{};  // by the last update
  // Hidden graphics are not followed: once they show, every cell is computed anew.
  bool graphics_valid = false;
  GraphicsPlane graphics;
  std::array<std::array<CellGraphics, kTextColumns>, kTextRows> cells{};
  int cells_recomputed = 0;  // graphics cells, by the last update
};

// The picture of the machine as a terminal shows it, built afresh.
void build_terminal_frame(const Machine& m, TerminalFrame* frame);

// Brings cache->frame to the picture of the machine, given every change since
// the cache's last update (take_screen_changes); the picture is the one
// build_terminal_frame gives. cache->rows_rebuilt names the cells rebuilt.
void update_terminal_frame(const Machine& m, const ScreenChanges& changes, TerminalFrameCache* cache);

// Brings `shown`, a copy of cache.frame as it stood before the last update,
// to cache.frame: only the rebuilt cells are copied.
void copy_rebuilt_cells(const TerminalFrameCache& cache, TerminalFrame* shown);

// Appends the bytes that turn a terminal showing `previous` into one showing
// `next`: only changed cells, with as few moves and colour changes as it can,
// in colours of the terminal's depth. A null `previous` draws the whole frame.
void append_frame_update(const TerminalFrame* previous, const TerminalFrame& next,
                         terminal::ColourDepth depth, std::string* out);
// The same bytes, when the two frames are known to differ only in the cells
// of `rows`: only those are compared.
void append_frame_update(const TerminalFrame& previous, const TerminalFrame& next, const FrameRows& rows,
                         terminal::ColourDepth depth, std::string* out);

}  // namespace platform
