// The display operations of the system over the virtual machine.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/display.h"
#include "platform/machine/machine.h"
#include "platform/machine/text_output.h"

namespace platform {

namespace {

void plot(Machine& m, int x, int y) {
  if (x < 0 || y < 0 || x >= kScreenWidth || y >= kScreenHeight) return;
  m.graphics.pixels[static_cast<std::size_t>(y) * kScreenWidth + x] = m.draw_colour;
  mark_graphics_written(m, x, y, x, y);
}

void fill_span(Machine& m, int x1, int x2, int y) {
  if (y < 0 || y >= kScreenHeight) return;
  x1 = std::max(x1, 0);
  x2 = std::min(x2, kScreenWidth - 1);
  if (x1 > x2) return;
  std::memset(&m.graphics.pixels[static_cast<std::size_t>(y) * kScreenWidth + x1], m.draw_colour,
              static_cast<std::size_t>(x2 - x1 + 1));
  mark_graphics_written(m, x1, y, x2, y);
}

void clear_both_planes(Machine& m) {
  clear_cells(m, 1, 1, kTextRows, kTextColumns);
  m.graphics.pixels.fill(0);
  mark_graphics_written(m, 0, 0, kScreenWidth - 1, kScreenHeight - 1);
}

void cursor_to_window_start(Machine& m) {
  m.cursor_row = m.window_top;
  m.cursor_column = m.window_left;
  m.wrap_pending = false;
}

}  // namespace

int16_t display_mode(int16_t mode) {
  Machine& m = machine();
  if (mode != kModeGraphics && mode != kModeText) return 0;
  clear_both_planes(m);
  ++m.screen_clears;
  mark_screen_begun_anew(m);
  m.twenty_five_lines_set = true;
  if (mode == kModeGraphics) {
    m.graphics_shown = true;
  } else {
    m.graphics_shown = false;
    m.text_colour = 7;
    m.cursor_shown = true;
  }
  cursor_to_window_start(m);
  ++m.change_serial;
  return 0;
}

void text_cursor(int16_t on) {
  Machine& m = machine();
  m.cursor_shown = on != 0;
  ++m.change_serial;
}

void text_window(int16_t top, int16_t left, int16_t bottom, int16_t right) {
  Machine& m = machine();
  m.window_top = std::clamp<int>(top, 1, kTextRows);
  m.window_bottom = std::clamp<int>(bottom, m.window_top, kTextRows);
  m.window_left = std::clamp<int>(left, 1, kTextColumns);
  m.window_right = std::clamp<int>(right, m.window_left, kTextColumns);
  cursor_to_window_start(m);
  ++m.change_serial;
}

void text_locate(int16_t row, int16_t column) {
  Machine& m = machine();
  m.cursor_row = std::clamp(m.window_top + row - 1, m.window_top, m.window_bottom);
  m.cursor_column = std::clamp(m.window_left + column - 1, m.window_left, m.window_right);
  m.wrap_pending = false;
  ++m.change_serial;
}

void text_write(const char* text) {
  Machine& m = machine();
  // The text goes through the console's own rules, but a dangling lead byte
  // or escape of one call must not swallow the next call's first byte.
  console_feed(text, std::strlen(text));
  m.console.lead_byte = 0;
  m.console.pending_count = 0;
}

void text_color(int16_t colour) {
  Machine& m = machine();
  m.text_colour = static_cast<uint8_t>(((colour % 8) + 8) % 8);
  ++m.change_serial;
}

void clear_area(int16_t area) {
  Machine& m = machine();
  if (area == kClearBothPlanes) {
    clear_both_planes(m);
  } else if (area == kClearTextWindow) {
    clear_cells(m, m.window_top, m.window_left, m.window_bottom, m.window_right);
  } else {
    return;
  }
  cursor_to_window_start(m);
  ++m.change_serial;
}

void draw_color(int16_t colour) {
  Machine& m = machine();
  m.draw_colour = static_cast<uint8_t>(((colour % 16) + 16) % 16);
}

void draw_rect(int16_t kind, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  Machine& m = machine();
  const int left = std::min(x1, x2), right = std::max(x1, x2);
  const int top = std::min(y1, y2), bottom = std::max(y1, y2);
  if (kind == kRectFilled) {
    for (int y = top; y <= bottom; ++y) fill_span(m, left, right, y);
  } else if (kind == kRectOutline) {
    fill_span(m, left, right, top);
    fill_span(m, left, right, bottom);
    for (int y = top + 1; y < bottom; ++y) {
      plot(m, left, y);
      plot(m, right, y);
    }
  } else {
    return;
  }
  ++m.change_serial;
}

void draw_move(int16_t x, int16_t y) {
  Machine& m = machine();
  m.point_x = x;
  m.point_y = y;
}

void draw_line(int16_t x, int16_t y) {
  Machine& m = machine();
  int x0 = m.point_x, y0 = m.point_y;
  const int dx = std::abs(x - x0), dy = -std::abs(y - y0);
  const int step_x = x0 < x ? 1 : -1, step_y = y0 < y ? 1 : -1;
  int error = dx + dy;
  for (;;) {
    plot(m, x0, y0);
    if (x0 == x && y0 == y) break;
    const int twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      x0 += step_x;
    }
    if (twice <= dx) {
      error += dx;
      y0 += step_y;
    }
  }
  m.point_x = x;
  m.point_y = y;
  ++m.change_serial;
}

void enter_graphics_mode() {
  display_mode(kModeGraphics);
  text_cursor(0);
}

void leave_graphics_mode() {
  display_mode(kModeText);
  text_cursor(1);
}

}  // namespace platform
