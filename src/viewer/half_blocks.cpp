#include "viewer/half_blocks.h"

#include <algorithm>
#include <cstdio>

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

std::string render_half_blocks(const Picture& picture, int columns, int rows) {
  const Picture scaled = scale_to_fit(picture, columns, rows * 2);
  std::string out;
  char code[48];
  const uint8_t black[3] = {0, 0, 0};
  for (int row = 0; row * 2 < scaled.height_px; ++row) {
    if (row > 0) out += "\r\n";
    int last_fg = -1, last_bg = -1;
    for (int x = 0; x < scaled.width_px; ++x) {
      const uint8_t* top = scaled.rgb.data() + (size_t(row * 2) * scaled.width_px + x) * 3;
      const uint8_t* bottom = row * 2 + 1 < scaled.height_px
                                  ? scaled.rgb.data() + (size_t(row * 2 + 1) * scaled.width_px + x) * 3
                                  : black;
      const int fg = top[0] << 16 | top[1] << 8 | top[2];
      const int bg = bottom[0] << 16 | bottom[1] << 8 | bottom[2];
      if (fg != last_fg) {
        std::snprintf(code, sizeof code, "\x1b[38;2;%d;%d;%dm", top[0], top[1], top[2]);
        out += code;
        last_fg = fg;
      }
      if (bg != last_bg) {
        std::snprintf(code, sizeof code, "\x1b[48;2;%d;%d;%dm", bottom[0], bottom[1], bottom[2]);
        out += code;
        last_bg = bg;
      }
      out += "\u2580";
    }
    out += "\x1b[0m";
  }
  return out;
}

}  // namespace viewer
