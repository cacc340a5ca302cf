// Writing characters into the text plane: the part of the console shared by
// text_write and the console byte stream.
#pragma once
#include <cstdint>

#include "platform/machine/machine.h"
#include "platform/sjis.h"

namespace platform {

// Blanks the cells of a rectangle (absolute rows and columns), halves of
// double-byte characters cut by its edges included.
void clear_cells(Machine& m, int top, int left, int bottom, int right);

}  // namespace platform
