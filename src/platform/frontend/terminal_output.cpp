#include "platform/frontend/terminal_output.h"

#include <locale.h>
#include <wchar.h>

#include <cstdio>
#include <cstring>

#include "platform/machine/screen_render.h"

namespace platform {
namespace {

constexpr int kCellWidthPixels = 8;
constexpr int kCellHeightPixels = 16;
constexpr char kUpperHalfBlock[] = "\u2580";

uint32_t packed(Rgb c) {
  return static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 | c.b;
}

// A run of one colour this many pixels across or fewer, with other colours on
// both sides, is a line: a frame's edges are two and three pixels thick.
constexpr int kThickestLinePixels = 3;
// A half shows a line's colour when at least one pixel row or column of it
// lies on lines of that colour.
constexpr int kLinePixelsShown = 8;

uint8_t pixel_at(const Machine& m, int x, int y) {
  return m.graphics.pixels[static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x)] & 15;
}

// Whether the pixel lies in a run of its colour along (dx, dy) no longer than
// a line is thick. A run that reaches the plane's edge may go on beyond it,
// so it is no line.
bool in_thin_run(const Machine& m, int x, int y, int dx, int dy) {
  const uint8_t colour = pixel_at(m, x, y);
  int length = 1;
  for (int direction : {-1, 1}) {
    for (int step = 1;; ++step) {
      const int px = x + direction * step * dx, py = y + direction * step * dy;
      if (px < 0 || py < 0 || px >= kScreenWidth || py >= kScreenHeight) return false;
      if (pixel_at(m, px, py) != colour) break;
      if (++length > kThickestLinePixels) return false;
    }
  }
  return true;
}

// The colour index that covers most of a rectangle of the graphics plane (the
// lowest index among equals).
int most_common(const std::array<int, 16>& counts) {
  int best = 0;
  for (int i = 1; i < 16; ++i) {
    if (counts[i] > counts[best]) best = i;
  }
  return best;
}

// The colour a half cell shows: the colour of the lines that cross it, where
// enough of it lies on lines, so that thin frames stay visible; else the
// colour that covers most of it.
int half_cell_colour(const Machine& m, int x0, int y0) {
  std::array<int, 16> counts{};
  std::array<int, 16> line_counts{};
  for (int y = y0; y < y0 + kCellHeightPixels / 2; ++y) {
    for (int x = x0; x < x0 + kCellWidthPixels; ++x) {
      const uint8_t colour = pixel_at(m, x, y);
      ++counts[colour];
      if (in_thin_run(m, x, y, 0, 1) || in_thin_run(m, x, y, 1, 0)) ++line_counts[colour];
    }
  }
  const int line = most_common(line_counts);
  return line_counts[line] >= kLinePixelsShown ? line : most_common(counts);
}

// The colour that covers most of a rectangle (text stands on it), or 0 while
// the graphics are hidden.
int dominant_colour(const Machine& m, int x0, int y0, int width, int height) {
  if (!m.graphics_shown) return 0;
  std::array<int, 16> counts{};
  for (int y = y0; y < y0 + height; ++y) {
    const uint8_t* row = &m.graphics.pixels[static_cast<std::size_t>(y) * kScreenWidth];
    for (int x = x0; x < x0 + width; ++x) ++counts[row[x] & 15];
  }
  return most_common(counts);
}

bool glyph_is_blank(uint16_t code) {
  const Glyph& glyph = glyph_for_code(code);
  for (uint16_t row : glyph.rows) {
    if (row != 0) return false;
  }
  return true;
}

// The code point of a short UTF-8 text, or 0.
uint32_t first_code_point(const std::string& text) {
  if (text.empty()) return 0;
  const auto* b = reinterpret_cast<const uint8_t*>(text.data());
  if (b[0] < 0x80) return b[0];
  if ((b[0] & 0xE0) == 0xC0 && text.size() >= 2) return (b[0] & 0x1Fu) << 6 | (b[1] & 0x3Fu);
  if ((b[0] & 0xF0) == 0xE0 && text.size() >= 3)
    return (b[0] & 0x0Fu) << 12 | (b[1] & 0x3Fu) << 6 | (b[2] & 0x3Fu);
  if ((b[0] & 0xF8) == 0xF0 && text.size() >= 4)
    return (b[0] & 0x07u) << 18 | (b[1] & 0x3Fu) << 12 | (b[2] & 0x3Fu) << 6 | (b[3] & 0x3Fu);
  return 0;
}

// Whether a terminal gives this character two columns. Characters of
// ambiguous width (box drawing, Greek, Cyrillic) get one in most terminals.
bool terminal_draws_wide(uint32_t code_point) {
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (utf8 == static_cast<locale_t>(0)) return code_point >= 0x1100;
  const locale_t before = uselocale(utf8);
  const int width = wcwidth(static_cast<wchar_t>(code_point));
  uselocale(before);
  return width == 2;
}

// Sets a cell's text, refusing anything a terminal would act on rather than show.
void set_text(TerminalCell* cell, const std::string& text) {
  bool printable = !text.empty() && text.size() < cell->text.size();
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) printable = false;
  }
  // C1 controls (U+0080..U+009F) in UTF-8 begin with C2 80..C2 9F.
  if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xC2 &&
      static_cast<unsigned char>(text[1]) < 0xA0)
    printable = false;
  const std::string& shown = printable ? text : std::string("?");
  std::memcpy(cell->text.data(), shown.data(), shown.size());
  cell->text[shown.size()] = 0;
}

void set_graphics_cell(const Machine& m, int row, int column, TerminalCell* cell) {
  const int x = (column - 1) * kCellWidthPixels;
  const int y = (row - 1) * kCellHeightPixels;
  const int upper = m.graphics_shown ? half_cell_colour(m, x, y) : 0;
  const int lower = m.graphics_shown ? half_cell_colour(m, x, y + kCellHeightPixels / 2) : 0;
  *cell = TerminalCell{};
  cell->background = packed(graphics_rgb(lower));
  if (upper == lower) {
    set_text(cell, " ");
  } else {
    set_text(cell, kUpperHalfBlock);
    cell->foreground = packed(graphics_rgb(upper));
  }
}

}  // namespace

void build_terminal_frame(const Machine& m, TerminalFrame* frame) {
  for (int row = 1; row <= kTextRows; ++row) {
    const auto& cells = m.text.cells[row - 1];
    for (int column = 1; column <= kTextColumns; ++column) {
      TerminalCell& out = frame->cells[row - 1][column - 1];
      const TextCell& in = cells[column - 1];
      if (row == kTextRows && m.fkeys_shown && function_key_cell_is_label(column)) {
        out = TerminalCell{};
        const char label[2] = {function_key_line()[column - 1], 0};
        set_text(&out, label);
        out.foreground = packed(text_rgb(0));
        out.background = packed(text_rgb(7));
        continue;
      }
      const int x = (column - 1) * kCellWidthPixels;
      const int y = (row - 1) * kCellHeightPixels;
      if (in.half == CellHalf::kLeft && column < kTextColumns && cells[column].half == CellHalf::kRight &&
          cells[column].code == in.code && in.code != 0 && !glyph_is_blank(in.code)) {
        out = TerminalCell{};
        const std::string text = cell_text_utf8(in);
        set_text(&out, text);
        out.width = CellWidth::kWideLeft;
        out.text_is_wide = terminal_draws_wide(first_code_point(text));
        out.foreground = packed(text_rgb(in.colour));
        out.background =
            packed(graphics_rgb(dominant_colour(m, x, y, 2 * kCellWidthPixels, kCellHeightPixels)));
        TerminalCell& right = frame->cells[row - 1][column];
        right = TerminalCell{};
        right.width = CellWidth::kWideRight;
        right.foreground = out.foreground;
        right.background = out.background;
        ++column;
        continue;
      }
      if (in.half == CellHalf::kSingle && in.code != 0 && !glyph_is_blank(in.code)) {
        out = TerminalCell{};
        set_text(&out, cell_text_utf8(in));
        out.foreground = packed(text_rgb(in.colour));
        out.background = packed(graphics_rgb(dominant_colour(m, x, y, kCellWidthPixels, kCellHeightPixels)));
        continue;
      }
      set_graphics_cell(m, row, column, &out);
    }
  }
  frame->cursor_shown = m.cursor_shown;
  frame->cursor_row = m.cursor_row;
  frame->cursor_column = m.cursor_column;
}

namespace {

struct Writer {
  std::string* out;
  terminal::ColourDepth depth;
  int row = 0, column = 0;  // where the terminal's cursor is, 0 = not known
  bool pen_known = false;
  uint32_t foreground = 0, background = 0;
  bool wrote = false;

  void move_to(int r, int c) {
    if (r == row && c == column) return;
    char buffer[24];
    if (r == row) {
      std::snprintf(buffer, sizeof buffer, "\x1b[%dG", c);
    } else {
      std::snprintf(buffer, sizeof buffer, "\x1b[%d;%dH", r, c);
    }
    out->append(buffer);
    row = r;
    column = c;
  }

  void set_pen(const TerminalCell& cell) {
    // A space shows only its background.
    const bool foreground_matters = !(cell.text[0] == ' ' && cell.text[1] == 0);
    const bool foreground_ok = !foreground_matters || (pen_known && foreground == cell.foreground);
    const bool background_ok = pen_known && background == cell.background;
    if (foreground_ok && background_ok) return;
    char buffer[48];
    const uint32_t f = foreground_ok && pen_known ? foreground : cell.foreground;
    if (depth == terminal::ColourDepth::kDirect24Bit) {
      std::snprintf(buffer, sizeof buffer, "\x1b[38;2;%u;%u;%u;48;2;%u;%u;%um", f >> 16, f >> 8 & 255,
                    f & 255, cell.background >> 16, cell.background >> 8 & 255, cell.background & 255);
    } else {
      std::snprintf(buffer, sizeof buffer, "\x1b[38;5;%u;48;5;%um", terminal::nearest_indexed_colour(f),
                    terminal::nearest_indexed_colour(cell.background));
    }
    out->append(buffer);
    pen_known = true;
    foreground = f;
    background = cell.background;
  }

  void put(const TerminalCell& cell) {
    set_pen(cell);
    wrote = true;
    out->append(cell.text.data());
    if (cell.width == CellWidth::kWideLeft) {
      // A terminal that draws the character one column wide gets the second
      // column filled, so that the row stays aligned.
      if (!cell.text_is_wide) out->push_back(' ');
      column += 2;
    } else {
      column += 1;
    }
    if (column > kTextColumns) column = 0;
  }
};

}  // namespace

void append_frame_update(const TerminalFrame* previous, const TerminalFrame& next,
                         terminal::ColourDepth depth, std::string* out) {
  Writer w{out, depth};
  for (int r = 0; r < kTextRows; ++r) {
    std::array<bool, kTextColumns> dirty{};
    for (int c = 0; c < kTextColumns; ++c)
      dirty[c] = previous == nullptr || previous->cells[r][c] != next.cells[r][c];
    // A wide character is drawn whole: when one half changes, both are sent,
    // in the old picture (whose character the terminal erases whole) as in the new.
    for (int pass = 0; pass < 2; ++pass) {
      for (int c = 0; c + 1 < kTextColumns; ++c) {
        const bool old_wide = previous != nullptr && previous->cells[r][c].width == CellWidth::kWideLeft;
        const bool new_wide = next.cells[r][c].width == CellWidth::kWideLeft;
        if ((old_wide || new_wide) && (dirty[c] || dirty[c + 1])) dirty[c] = dirty[c + 1] = true;
      }
    }
    for (int c = 0; c < kTextColumns; ++c) {
      if (!dirty[c]) continue;
      const TerminalCell& cell = next.cells[r][c];
      if (cell.width == CellWidth::kWideRight) {
        // A right half without its left half cannot be drawn alone: blank it.
        if (c == 0 || next.cells[r][c - 1].width != CellWidth::kWideLeft) {
          TerminalCell blank = cell;
          blank.width = CellWidth::kNarrow;
          blank.text[0] = ' ';
          blank.text[1] = 0;
          w.move_to(r + 1, c + 1);
          w.put(blank);
        }
        continue;
      }
      w.move_to(r + 1, c + 1);
      w.put(cell);
    }
  }
  const bool was_shown = previous != nullptr && previous->cursor_shown;
  if (next.cursor_shown) {
    const bool cursor_stays = was_shown && !w.wrote && previous->cursor_row == next.cursor_row &&
                              previous->cursor_column == next.cursor_column;
    if (!cursor_stays) w.move_to(next.cursor_row, next.cursor_column);
    if (!was_shown) out->append("\x1b[?25h");
  } else if (was_shown || previous == nullptr) {
    out->append("\x1b[?25l");
  }
}

}  // namespace platform
