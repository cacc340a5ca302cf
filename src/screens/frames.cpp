// Bevel frames and the two highlight bars on the graphics plane.
#include "screens/frames.h"

#include "catalogue/page_geometry.h"
#include "platform/display.h"

// Last: from here on the host's own calls do not compile.
#include "platform/no_host_calls.h"

namespace {

// A bar is erased in one colour and drawn in another; the two bars of the
// system differ only in these colours and in their rectangles.
struct BarColours {
  int16_t erase;
  int16_t bar;
};

constexpr BarColours kCellBarColours{0, 1};
constexpr BarColours kLineBarColours{1, 0};

constexpr int16_t kCellBarLeft = 7;
constexpr int16_t kCellBarWidth = 136;
constexpr int16_t kCellBarTop = 1;
constexpr int16_t kBarHeight = 16;
constexpr int16_t kRowPitch = 16;

constexpr int16_t kLineBarLeft = 144;
constexpr int16_t kLineBarRight = 464;
constexpr int16_t kLineBarTop = 128;

void move_any_bar(const PixelRect& old_rect, const PixelRect& new_rect, BarColours colours) {
  // Erase first, so that the pixel row two neighbouring bars share ends in the bar colour.
  fill_rect(old_rect, colours.erase);
  fill_rect(new_rect, colours.bar);
}

}  // namespace

void draw_frame(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t light, int16_t dark) {
  platform::draw_color(light);
  platform::draw_move(x1, y2);
  platform::draw_line(x1, y1);
  platform::draw_line(x2, y1);
  platform::draw_move(static_cast<int16_t>(x1 + 1), static_cast<int16_t>(y2 - 1));
  platform::draw_line(static_cast<int16_t>(x1 + 1), static_cast<int16_t>(y1 + 1));
  platform::draw_line(static_cast<int16_t>(x2 - 1), static_cast<int16_t>(y1 + 1));

  // The dark edges come last and own the bottom-left and top-right corners.
  platform::draw_color(dark);
  for (int16_t d = 0; d <= 2; ++d) {
    platform::draw_move(static_cast<int16_t>(x1 + d), static_cast<int16_t>(y2 - d));
    platform::draw_line(static_cast<int16_t>(x2 - d), static_cast<int16_t>(y2 - d));
    platform::draw_line(static_cast<int16_t>(x2 - d), static_cast<int16_t>(y1 + d));
  }
}

void draw_frame(const PixelRect& rect, int16_t light, int16_t dark) {
  draw_frame(rect.x1, rect.y1, rect.x2, rect.y2, light, dark);
}

void fill_rect(const PixelRect& rect, int16_t colour) {
  platform::draw_color(colour);
  platform::draw_rect(platform::kRectFilled, rect.x1, rect.y1, rect.x2, rect.y2);
}

PixelRect cell_bar_rect(int16_t cell) {
  const int16_t x = static_cast<int16_t>(cell_pixel_x(cell) + kCellBarLeft);
  const int16_t y = static_cast<int16_t>(cell_pixel_y(cell) + kCellBarTop);
  return PixelRect{x, y, static_cast<int16_t>(x + kCellBarWidth), static_cast<int16_t>(y + kBarHeight)};
}

PixelRect line_bar_rect(int16_t line) {
  const int16_t y = static_cast<int16_t>(kRowPitch * line + kLineBarTop);
  return PixelRect{kLineBarLeft, y, kLineBarRight, static_cast<int16_t>(y + kBarHeight)};
}

void move_bar(int16_t old_cell, int16_t new_cell) {
  move_any_bar(cell_bar_rect(old_cell), cell_bar_rect(new_cell), kCellBarColours);
}

void move_line_bar(int16_t old_line, int16_t new_line) {
  move_any_bar(line_bar_rect(old_line), line_bar_rect(new_line), kLineBarColours);
}
