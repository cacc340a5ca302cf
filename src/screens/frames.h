// Bevel frames, the two highlight bars and the dialog panels' geometry.
#pragma once
#include <cstdint>

struct PixelRect {
  int16_t x1, y1, x2, y2;
};

// Bevel frame: left and top edges two pixels in `light`, bottom and right three in `dark`.
void draw_frame(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t light, int16_t dark);
void draw_frame(const PixelRect& rect, int16_t light, int16_t dark);
// Filled rectangle in one colour.
void fill_rect(const PixelRect& rect, int16_t colour);
// The browser's cell bar from page cell `old_cell` to `new_cell` (0..71).
void move_bar(int16_t old_cell, int16_t new_cell);
// The chooser's line bar from line `old_line` to `new_line` (0..3).
void move_line_bar(int16_t old_line, int16_t new_line);
// The pixel rectangle of a page cell's bar / a chooser line's bar.
PixelRect cell_bar_rect(int16_t cell);
PixelRect line_bar_rect(int16_t line);

// Frame colour pairs (light, dark).
inline constexpr int16_t kRaisedLight = 11, kRaisedDark = 9;
inline constexpr int16_t kSunkenLight = 9, kSunkenDark = 11;
inline constexpr int16_t kBandLight = 0, kBandDark = 11;
inline constexpr int16_t kPressedLight = 9, kPressedDark = 9;
