#include "viewer/picture_scale.h"

#include <algorithm>

namespace viewer {

Picture scale_to_fit(const Picture& picture, int max_width_px, int max_height_px) {
  Picture out;
  if (picture.width_px <= 0 || picture.height_px <= 0 || max_width_px <= 0 || max_height_px <= 0) return out;
  // Exact integer comparison of the two ratios: which side limits the scale.
  const bool width_limits =
      int64_t(max_width_px) * picture.height_px <= int64_t(max_height_px) * picture.width_px;
  if (width_limits) {
    out.width_px = max_width_px;
    out.height_px = int(std::max<int64_t>(1, int64_t(picture.height_px) * max_width_px / picture.width_px));
  } else {
    out.height_px = max_height_px;
    out.width_px = int(std::max<int64_t>(1, int64_t(picture.width_px) * max_height_px / picture.height_px));
  }
  out.rgb.resize(size_t(out.width_px) * out.height_px * 3);
  for (int oy = 0; oy < out.height_px; ++oy) {
    const int y0 = int(int64_t(oy) * picture.height_px / out.height_px);
    const int y1 = std::max(y0 + 1, int(int64_t(oy + 1) * picture.height_px / out.height_px));
    for (int ox = 0; ox < out.width_px; ++ox) {
      const int x0 = int(int64_t(ox) * picture.width_px / out.width_px);
      const int x1 = std::max(x0 + 1, int(int64_t(ox + 1) * picture.width_px / out.width_px));
      uint64_t sum[3] = {0, 0, 0};
      for (int y = y0; y < y1; ++y) {
        const uint8_t* row = picture.rgb.data() + (size_t(y) * picture.width_px + x0) * 3;
        for (int x = x0; x < x1; ++x, row += 3) {
          sum[0] += row[0];
          sum[1] += row[1];
          sum[2] += row[2];
        }
      }
      const uint64_t count = uint64_t(y1 - y0) * (x1 - x0);
      uint8_t* to = out.rgb.data() + (size_t(oy) * out.width_px + ox) * 3;
      for (int c = 0; c < 3; ++c) to[c] = uint8_t((sum[c] + count / 2) / count);
    }
  }
  return out;
}

}  // namespace viewer
