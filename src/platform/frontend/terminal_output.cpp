#include "platform/frontend/terminal_output.h"

#include <locale.h>
#include <wchar.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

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
constexpr int kHalfPixels = 8 * 8;

uint8_t pixel_at(const Machine& m, int x, int y) {
  return m.graphics.pixels[static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x)] & 15;
}

// Which of 8 pixels in a line of the plane lie in a run of their colour no
// longer than a line is thick, with other colours on both sides; a run that
// reaches the plane's edge may go on beyond it, so it is no line. Given the
// places where the colour changes, `edge(j)`: lane k of edge(j) set when
// pixel k + j differs from pixel k + j - 1 (both on the plane), for j = -2..3.
// A run of 1, 2 or 3 pixels holding pixel k is an edge before it and one
// after it with none between, k being any pixel of the run. The lanes are
// bits (pixels across) or bytes (columns, pixels down).
template <typename Lanes, typename EdgeAt>
Lanes thin_lanes(Lanes all, EdgeAt edge) {
  static_assert(kThickestLinePixels == 3, "the terms below are the runs of one, two and three pixels");
  const Lanes em2 = edge(-2), em1 = edge(-1), e0 = edge(0), e1 = edge(1), e2 = edge(2), e3 = edge(3);
  const Lanes n0 = all ^ e0, n1 = all ^ e1, n2 = all ^ e2, nm1 = all ^ em1;
  return static_cast<Lanes>((e0 & e1) | (e0 & n1 & e2) | (em1 & n0 & e1) | (e0 & n1 & n2 & e3) |
                            (em1 & n0 & n1 & e2) | (em2 & nm1 & n0 & e1));
}

// Eight pixels are read as one word, the first in its lowest byte.
static_assert(std::endian::native == std::endian::little);
constexpr uint64_t kEveryByte = 0x0101010101010101u;

// The 8 pixels from (x, y) across as bytes, each its colour index.
uint64_t eight_pixels(const Machine& m, int x, int y) {
  uint64_t row = 0;
  std::memcpy(&row,
              &m.graphics.pixels[static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x)],
              sizeof row);
  return row & (kEveryByte * 15);
}

// Byte k is 1 where byte k of `bytes` (at most 15 each) is not 0, else 0: a
// byte of at most 15 plus 127 reaches 128 only when it is not 0, and never carries.
uint64_t nonzero_bytes(uint64_t bytes) {
  return ((bytes + kEveryByte * 0x7F) >> 7) & kEveryByte;
}

// Bit k set where byte k is 1 (bytes of 0 or 1).
uint8_t byte_flags_as_bits(uint64_t flags) {
  return static_cast<uint8_t>((flags * 0x0102040810204080u) >> 56);
}

// The 8 pixels from (x0, y) across, x0 a multiple of 8: bit k set for pixel x0 + k on a line.
uint8_t thin_across(const Machine& m, int x0, int y) {
  const uint64_t here = eight_pixels(m, x0, y);
  const uint64_t before = x0 >= 8 ? eight_pixels(m, x0 - 8, y) : 0;
  const bool after_exists = x0 + 8 < kScreenWidth;
  const uint64_t after = after_exists ? eight_pixels(m, x0 + 8, y) : 0;
  // The row from three pixels before the eight to three after of one colour
  // (a bar's or a frame's edge along it) holds no run to look at.
  const uint64_t one_colour = (here & 0xFF) * kEveryByte;
  constexpr uint64_t kLastThree = 0xFFFFFFull << 40, kFirstThree = 0xFFFFFFull;
  if (here == one_colour && (x0 < 8 || (before & kLastThree) == (one_colour & kLastThree)) &&
      (!after_exists || (after & kFirstThree) == (one_colour & kFirstThree)))
    return 0;
  // Byte k of each: pixel k of its eight differs from the pixel left of it.
  uint64_t here_edges = nonzero_bytes(here ^ (here << 8 | before >> 56));
  if (x0 == 0) here_edges &= ~uint64_t{1};  // the plane's first pixel has none left of it
  const uint64_t before_edges = nonzero_bytes(before ^ before << 8);
  const uint64_t after_edges = after_exists ? nonzero_bytes(after ^ (after << 8 | here >> 56)) : 0;
  // Bit i + 2 (i = -2..10): pixel x0 + i differs from pixel x0 + i - 1.
  const uint32_t edges = (static_cast<uint32_t>(byte_flags_as_bits(before_edges)) >> 6 |
                          static_cast<uint32_t>(byte_flags_as_bits(here_edges)) << 2 |
                          static_cast<uint32_t>(byte_flags_as_bits(after_edges)) << 10) &
                         0x1FFFu;
  return static_cast<uint8_t>(thin_lanes<uint32_t>(0xFFu, [&](int j) { return edges >> (j + 2) & 0xFFu; }));
}

// Bit 8 y + x set for each pixel (x, y) of the 8 x 8 half at (x0, y0) that lies on a line.
uint64_t line_pixels(const Machine& m, int x0, int y0) {
  uint64_t mask = 0;
  for (int y = 0; y < 8; ++y) mask |= static_cast<uint64_t>(thin_across(m, x0, y0 + y)) << (8 * y);
  // Down the 8 columns at once: byte x of edges[i + 2] (i = -2..10) is 1 when
  // pixel (x0 + x, y0 + i) differs from the one above it.
  std::array<uint64_t, 13> edges{};
  for (int i = -2; i <= 10; ++i) {
    const int y = y0 + i;
    if (y - 1 < 0 || y >= kScreenHeight) continue;
    edges[static_cast<std::size_t>(i + 2)] =
        nonzero_bytes(eight_pixels(m, x0, y) ^ eight_pixels(m, x0, y - 1));
  }
  for (int y = 0; y < 8; ++y) {
    const uint64_t down =
        thin_lanes<uint64_t>(kEveryByte, [&](int j) { return edges[static_cast<std::size_t>(y + j + 2)]; });
    mask |= static_cast<uint64_t>(byte_flags_as_bits(down)) << (8 * y);
  }
  return mask;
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
// Whether the 8 x 8 pixels from (x0, y0) are all of one colour, and which.
bool half_is_uniform(const Machine& m, int x0, int y0, uint8_t* colour) {
  const uint8_t* first =
      &m.graphics.pixels[static_cast<std::size_t>(y0) * kScreenWidth + static_cast<std::size_t>(x0)];
  uint64_t expected = 0;
  std::memset(&expected, first[0], sizeof expected);
  for (int y = 0; y < kCellHeightPixels / 2; ++y) {
    uint64_t row = 0;
    std::memcpy(&row, first + static_cast<std::size_t>(y) * kScreenWidth, sizeof row);
    if (row != expected) return false;
  }
  *colour = first[0] & 15;
  return true;
}

int half_cell_colour(const Machine& m, int x0, int y0, std::array<uint8_t, 16>* cell_counts) {
  uint8_t uniform_colour = 0;
  if (half_is_uniform(m, x0, y0, &uniform_colour)) {
    // All its runs are longer than a line.
    (*cell_counts)[uniform_colour] = static_cast<uint8_t>((*cell_counts)[uniform_colour] + kHalfPixels);
    return uniform_colour;
  }
  std::array<int, 16> counts{};
  for (int y = 0; y < kCellHeightPixels / 2; ++y) {
    // Most rows of a half beside a bar's or a frame's edge are of one colour.
    const uint64_t row = eight_pixels(m, x0, y0 + y);
    if (row == (row & 0xFF) * kEveryByte) {
      counts[row & 0xFF] += kCellWidthPixels;
      continue;
    }
    for (int x = 0; x < kCellWidthPixels; ++x) ++counts[pixel_at(m, x0 + x, y0 + y)];
  }
  for (int i = 0; i < 16; ++i) (*cell_counts)[i] = static_cast<uint8_t>((*cell_counts)[i] + counts[i]);
  const uint64_t lines = line_pixels(m, x0, y0);
  // Fewer line pixels than a half shows cannot outvote the colour that covers most.
  if (std::popcount(lines) < kLinePixelsShown) return most_common(counts);
  std::array<int, 16> line_counts{};
  for (int y = 0; y < kCellHeightPixels / 2; ++y) {
    for (int x = 0; x < kCellWidthPixels; ++x) {
      if ((lines >> (8 * y + x) & 1) != 0) ++line_counts[pixel_at(m, x0 + x, y0 + y)];
    }
  }
  const int line = most_common(line_counts);
  return line_counts[line] >= kLinePixelsShown ? line : most_common(counts);
}

CellGraphics compute_cell_graphics(const Machine& m, int row, int column) {
  CellGraphics cell;
  const int x0 = (column - 1) * kCellWidthPixels;
  const int y0 = (row - 1) * kCellHeightPixels;
  cell.upper = static_cast<uint8_t>(half_cell_colour(m, x0, y0, &cell.counts));
  cell.lower = static_cast<uint8_t>(half_cell_colour(m, x0, y0 + kCellHeightPixels / 2, &cell.counts));
  return cell;
}

bool cell_pixels_equal(const GraphicsPlane& a, const GraphicsPlane& b, int row, int column) {
  const std::size_t x0 = static_cast<std::size_t>(column - 1) * kCellWidthPixels;
  const std::size_t y0 = static_cast<std::size_t>(row - 1) * kCellHeightPixels;
  for (std::size_t y = y0; y < y0 + kCellHeightPixels; ++y) {
    const std::size_t at = y * kScreenWidth + x0;
    if (std::memcmp(&a.pixels[at], &b.pixels[at], kCellWidthPixels) != 0) return false;
  }
  return true;
}

void copy_cell_pixels(const GraphicsPlane& from, GraphicsPlane* to, int row, int column) {
  const std::size_t x0 = static_cast<std::size_t>(column - 1) * kCellWidthPixels;
  const std::size_t y0 = static_cast<std::size_t>(row - 1) * kCellHeightPixels;
  for (std::size_t y = y0; y < y0 + kCellHeightPixels; ++y) {
    const std::size_t at = y * kScreenWidth + x0;
    std::memcpy(&to->pixels[at], &from.pixels[at], kCellWidthPixels);
  }
}

void add_span(ColumnSpan& to, const ColumnSpan& from, int widen_by) {
  if (!span_is_empty(from)) span_add(to, from.first - widen_by, from.last + widen_by);
}

constexpr ColumnSpan kWholeRow{1, kTextColumns};

void set_whole(FrameRows* rows) {
  rows->fill(kWholeRow);
}

// Every cell's graphics computed from the machine's plane.
void compute_all_cell_graphics(const Machine& m, TerminalFrameCache* cache) {
  for (int row = 1; row <= kTextRows; ++row) {
    for (int column = 1; column <= kTextColumns; ++column)
      cache->cells[row - 1][column - 1] = compute_cell_graphics(m, row, column);
  }
  cache->graphics = m.graphics;
  cache->graphics_valid = true;
  cache->cells_recomputed = kTextRows * kTextColumns;
}

// Brings the cells' graphics to the machine's plane where pixels were
// written: the cells among them whose pixels changed and the cells around
// them are computed anew. Adds the picture's cells this reaches to `reached`:
// those cells and the ones beside them, which a double-byte character's
// background can take in.
void update_cell_graphics(const Machine& m, const std::array<ColumnSpan, kTextRows>& written,
                          TerminalFrameCache* cache, FrameRows* reached) {
  // With a border of one cell, so that the cells around a change need no bounds of their own.
  std::array<std::array<bool, kTextColumns + 2>, kTextRows + 2> near_a_change{};
  std::array<ColumnSpan, kTextRows + 2> near_spans{};
  bool any = false;
  for (int row = 1; row <= kTextRows; ++row) {
    const ColumnSpan& span = written[row - 1];
    for (int column = span.first; column <= span.last; ++column) {
      if (cell_pixels_equal(m.graphics, cache->graphics, row, column)) continue;
      copy_cell_pixels(m.graphics, &cache->graphics, row, column);
      any = true;
      for (int r = row - 1; r <= row + 1; ++r) {
        for (int c = column - 1; c <= column + 1; ++c) near_a_change[r][c] = true;
        span_add(near_spans[r], column - 1, column + 1);
      }
    }
  }
  if (!any) return;
  for (int row = 1; row <= kTextRows; ++row) {
    const ColumnSpan& span = near_spans[row];
    for (int column = span.first; column <= span.last; ++column) {
      if (!near_a_change[row][column]) continue;
      cache->cells[row - 1][column - 1] = compute_cell_graphics(m, row, column);
      ++cache->cells_recomputed;
    }
    add_span((*reached)[row - 1], span, 1);
  }
}

// The colour that covers most of one cell, or of two cells side by side.
int background_colour(const CellGraphics& cell) {
  std::array<int, 16> counts{};
  for (int i = 0; i < 16; ++i) counts[i] = cell.counts[i];
  return most_common(counts);
}

int background_colour(const CellGraphics& left, const CellGraphics& right) {
  std::array<int, 16> counts{};
  for (int i = 0; i < 16; ++i) counts[i] = left.counts[i] + right.counts[i];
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
void set_text(TerminalCell* cell, std::string_view text) {
  bool printable = !text.empty() && text.size() < cell->text.size();
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) printable = false;
  }
  // C1 controls (U+0080..U+009F) in UTF-8 begin with C2 80..C2 9F.
  if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xC2 &&
      static_cast<unsigned char>(text[1]) < 0xA0)
    printable = false;
  const std::string_view shown = printable ? text : std::string_view("?");
  std::memcpy(cell->text.data(), shown.data(), shown.size());
  cell->text[shown.size()] = 0;
}

void set_graphics_cell(int upper, int lower, TerminalCell* cell) {
  *cell = TerminalCell{};
  cell->background = packed(graphics_rgb(lower));
  if (upper == lower) {
    set_text(cell, " ");
  } else {
    set_text(cell, kUpperHalfBlock);
    cell->foreground = packed(graphics_rgb(upper));
  }
}

using CellGraphicsPlane = std::array<std::array<CellGraphics, kTextColumns>, kTextRows>;

// Hidden graphics are black.
const CellGraphics& graphics_of(const CellGraphicsPlane* cells, int row, int column) {
  static const CellGraphics kBlack = [] {
    CellGraphics black;
    black.counts[0] = kCellWidthPixels * kCellHeightPixels;
    return black;
  }();
  return cells != nullptr ? (*cells)[row - 1][column - 1] : kBlack;
}

bool is_function_key_label(const Machine& m, int row, int column) {
  return row == kTextRows && m.fkeys_shown && function_key_cell_is_label(column);
}

// Whether a double-byte character is drawn from this cell over the next.
bool pair_starts_at(const Machine& m, int row, int column) {
  if (column >= kTextColumns || is_function_key_label(m, row, column)) return false;
  const TextCell& in = m.text.cells[row - 1][column - 1];
  const TextCell& next = m.text.cells[row - 1][column];
  return in.half == CellHalf::kLeft && next.half == CellHalf::kRight && next.code == in.code &&
         in.code != 0 && !glyph_is_blank(in.code);
}

// One cell of the picture. It depends on the text cells beside it and their
// graphics, and on nothing further away.
void build_cell(const Machine& m, const CellGraphicsPlane* graphics, int row, int column, TerminalCell* out) {
  *out = TerminalCell{};
  if (column > 1 && pair_starts_at(m, row, column - 1)) {
    const TextCell& left = m.text.cells[row - 1][column - 2];
    out->width = CellWidth::kWideRight;
    out->foreground = packed(text_rgb(left.colour));
    out->background = packed(graphics_rgb(
        background_colour(graphics_of(graphics, row, column - 1), graphics_of(graphics, row, column))));
    return;
  }
  if (is_function_key_label(m, row, column)) {
    const char label[2] = {function_key_line()[column - 1], 0};
    set_text(out, label);
    out->foreground = packed(text_rgb(0));
    out->background = packed(text_rgb(7));
    return;
  }
  const TextCell& in = m.text.cells[row - 1][column - 1];
  if (pair_starts_at(m, row, column)) {
    const std::string text = cell_text_utf8(in);
    set_text(out, text);
    out->width = CellWidth::kWideLeft;
    out->text_is_wide = terminal_draws_wide(first_code_point(text));
    out->foreground = packed(text_rgb(in.colour));
    out->background = packed(graphics_rgb(
        background_colour(graphics_of(graphics, row, column), graphics_of(graphics, row, column + 1))));
    return;
  }
  if (in.half == CellHalf::kSingle && in.code != 0 && !glyph_is_blank(in.code)) {
    set_text(out, cell_text_utf8(in));
    out->foreground = packed(text_rgb(in.colour));
    out->background = packed(graphics_rgb(background_colour(graphics_of(graphics, row, column))));
    return;
  }
  const CellGraphics& cell = graphics_of(graphics, row, column);
  set_graphics_cell(cell.upper, cell.lower, out);
}

void build_cells(const Machine& m, const CellGraphicsPlane* graphics, const FrameRows& rows,
                 TerminalFrame* frame) {
  for (int row = 1; row <= kTextRows; ++row) {
    const ColumnSpan& span = rows[row - 1];
    for (int column = span.first; column <= span.last; ++column)
      build_cell(m, graphics, row, column, &frame->cells[row - 1][column - 1]);
  }
  frame->cursor_shown = m.cursor_shown;
  frame->cursor_row = m.cursor_row;
  frame->cursor_column = m.cursor_column;
}

}  // namespace

void build_terminal_frame(const Machine& m, TerminalFrame* frame) {
  FrameRows all;
  set_whole(&all);
  if (!m.graphics_shown) {
    build_cells(m, nullptr, all, frame);
    return;
  }
  const auto cache = std::make_unique<TerminalFrameCache>();
  compute_all_cell_graphics(m, cache.get());
  build_cells(m, &cache->cells, all, frame);
}

void update_terminal_frame(const Machine& m, const ScreenChanges& changes, TerminalFrameCache* cache) {
  cache->cells_recomputed = 0;
  cache->rows_rebuilt = FrameRows{};
  const bool anew = !cache->valid || changes.extent == ChangeExtent::kEverything ||
                    cache->graphics_shown != m.graphics_shown || cache->fkeys_shown != m.fkeys_shown;
  if (anew) {
    set_whole(&cache->rows_rebuilt);
    if (m.graphics_shown) compute_all_cell_graphics(m, cache);
  } else if (m.graphics_shown) {
    update_cell_graphics(m, changes.graphics, cache, &cache->rows_rebuilt);
  }
  if (!m.graphics_shown) cache->graphics_valid = false;
  for (int row = 0; row < kTextRows; ++row) add_span(cache->rows_rebuilt[row], changes.text[row], 1);
  build_cells(m, m.graphics_shown ? &cache->cells : nullptr, cache->rows_rebuilt, &cache->frame);
  cache->valid = true;
  cache->graphics_shown = m.graphics_shown;
  cache->fkeys_shown = m.fkeys_shown;
}

void copy_rebuilt_cells(const TerminalFrameCache& cache, TerminalFrame* shown) {
  for (int row = 0; row < kTextRows; ++row) {
    const ColumnSpan& span = cache.rows_rebuilt[row];
    if (span_is_empty(span)) continue;
    std::copy(cache.frame.cells[row].begin() + (span.first - 1), cache.frame.cells[row].begin() + span.last,
              shown->cells[row].begin() + (span.first - 1));
  }
  shown->cursor_shown = cache.frame.cursor_shown;
  shown->cursor_row = cache.frame.cursor_row;
  shown->cursor_column = cache.frame.cursor_column;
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

// Sends the cells of `next` that differ from `previous` (all of them when
// there is none); with `rows`, the cells outside them are known to be the same.
void append_changed_cells(const TerminalFrame* previous, const TerminalFrame& next, const FrameRows* rows,
                          Writer& w) {
  for (int r = 0; r < kTextRows; ++r) {
    std::array<bool, kTextColumns> dirty{};
    if (previous == nullptr) {
      dirty.fill(true);
    } else {
      const ColumnSpan span = rows != nullptr ? (*rows)[r] : kWholeRow;
      if (span_is_empty(span)) continue;
      for (int c = span.first - 1; c < span.last; ++c) dirty[c] = previous->cells[r][c] != next.cells[r][c];
    }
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
}

void append_cursor(const TerminalFrame* previous, const TerminalFrame& next, Writer& w) {
  const bool was_shown = previous != nullptr && previous->cursor_shown;
  if (next.cursor_shown) {
    const bool cursor_stays = was_shown && !w.wrote && previous->cursor_row == next.cursor_row &&
                              previous->cursor_column == next.cursor_column;
    if (!cursor_stays) w.move_to(next.cursor_row, next.cursor_column);
    if (!was_shown) w.out->append("\x1b[?25h");
  } else if (was_shown || previous == nullptr) {
    w.out->append("\x1b[?25l");
  }
}

}  // namespace

void append_frame_update(const TerminalFrame* previous, const TerminalFrame& next,
                         terminal::ColourDepth depth, std::string* out) {
  Writer w{out, depth};
  append_changed_cells(previous, next, nullptr, w);
  append_cursor(previous, next, w);
}

void append_frame_update(const TerminalFrame& previous, const TerminalFrame& next, const FrameRows& rows,
                         terminal::ColourDepth depth, std::string* out) {
  Writer w{out, depth};
  append_changed_cells(&previous, next, &rows, w);
  append_cursor(&previous, next, w);
}

}  // namespace platform
