// Writing characters into the text plane: the part of the console shared by
// text_write and the console byte stream.
#pragma once
#include <cstdint>

#include "platform/machine/machine.h"
#include "platform/sjis.h"

namespace platform {

// The lowest row that text may reach: the window's bottom, but never the
// function-key line while it is shown.
int console_bottom_row(const Machine& m);

// A printable single-byte character at the cursor, in the text colour.
void put_single_byte(Machine& m, uint8_t byte);
// A double-byte character (lead << 8 | trail) at the cursor; never split at the right edge.
void put_double_byte(Machine& m, uint16_t code);
void carriage_return(Machine& m);
// Down one row; past the bottom the window scrolls up by one row.
void line_feed(Machine& m);
void scroll_window_up(Machine& m);
// Blanks the cells of a rectangle (absolute rows and columns), halves of
// double-byte characters cut by its edges included.
void clear_cells(Machine& m, int top, int left, int bottom, int right);

}  // namespace platform
