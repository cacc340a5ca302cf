#pragma once
#include <cstdint>

// One option line of up to 30 characters at (row, column); RETURN stores it in
// option `which` (1 or 2) of `type`, ESC keeps the old value.
void edit_option_line(int16_t row, int16_t column, int16_t which, int16_t type);
