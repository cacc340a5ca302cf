// tov's icon: a page of the browser in miniature (names in the frame, the
// highlight bar), drawn in the machine's colours. The window carries it, and
// the build writes it as the desktop's PNG icons at their sizes.
#pragma once
#include <cstdint>
#include <vector>

namespace platform {

// The icon's own grid; every size is a whole multiple of it.
inline constexpr int kIconGrid = 16;

// The icon at `scale` times its grid, row by row, as 0xAARRGGBB (opaque).
std::vector<uint32_t> window_icon_pixels(int scale);

}  // namespace platform
