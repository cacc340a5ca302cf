// The PC-98 screen as the program drives it: an 80 x 25 Shift-JIS text plane
// over a 640 x 400, 16-colour graphics plane. Rows and columns count from 1 and
// are relative to the text window; pixels count from 0; rectangle corners and
// line ends are included. Every operation works on the one virtual machine and
// never fails; values out of range are clamped or ignored as noted.
#pragma once
#include <cstdint>

namespace platform {

inline constexpr int16_t kModeGraphics = 85;  // 640 x 400, 16 colours, text shown over it
inline constexpr int16_t kModeText = -1;      // graphics hidden, text colour 7, cursor shown

inline constexpr int16_t kRectOutline = 2;
inline constexpr int16_t kRectFilled = 3;

inline constexpr int16_t kClearBothPlanes = 0;
inline constexpr int16_t kClearTextWindow = 2;

// Switches between graphics (85) and text only (-1); every switch clears both
// planes. Other modes are ignored. Returns 0 (callers ignore it).
int16_t display_mode(int16_t mode);
// Shows (1) or hides (0) the text cursor.
void text_cursor(int16_t on);
// Sets the text window (clamped to the 80 x 25 screen) and puts the cursor at its top-left.
void text_window(int16_t top, int16_t left, int16_t bottom, int16_t right);
// Moves the cursor, relative to the window's top-left, clamped to its bottom row and right column.
void text_locate(int16_t row, int16_t column);
// Writes Shift-JIS text at the cursor in the text colour; wraps at the window's
// right edge without splitting a double-byte character, scrolls at its bottom.
void text_write(const char* text);
// Sets the text colour 0..7 (values are taken modulo 8).
void text_color(int16_t colour);
// 0 clears both planes whole (graphics to colour 0), 2 the cells of the text
// window; the cursor goes to the window's top-left. Other areas are ignored.
void clear_area(int16_t area);
// Sets the graphics colour 0..15 (values are taken modulo 16).
void draw_color(int16_t colour);
// Draws a rectangle in the graphics colour: kind 3 filled, 2 outline; corners
// in any order; pixels off the plane are clipped.
void draw_rect(int16_t kind, int16_t x1, int16_t y1, int16_t x2, int16_t y2);
// Sets the current point of draw_line.
void draw_move(int16_t x, int16_t y);
// Draws a line from the current point to (x, y), both ends included; (x, y) becomes the current point.
void draw_line(int16_t x, int16_t y);
// display_mode(85), then text_cursor(0).
void enter_graphics_mode();
// display_mode(-1), then text_cursor(1).
void leave_graphics_mode();

}  // namespace platform
