#include "viewer/picture_scale.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace viewer {
namespace {

// Which source pixels one output pixel covers along a side, and how much of
// each, in fixed point: an output pixel's weights add up to kOne. In units of
// 1/to of a source pixel an output pixel spans `from` units and a source
// pixel `to`; the overlaps are scaled to kOne, the rounding error given to
// the largest so that the sum stays exact.
constexpr int kWeightBits = 12;
constexpr uint32_t kOne = 1u << kWeightBits;

struct Span {
  int first = 0;
  int count = 0;
  size_t weights_at = 0;
};

struct Coverage {
  std::vector<Span> spans;
  std::vector<uint32_t> weights;
};

Coverage coverage(int from, int to) {
  Coverage cover;
  cover.spans.resize(size_t(to));
  for (int i = 0; i < to; ++i) {
    const int64_t begin = int64_t(i) * from, end = begin + from;
    Span& span = cover.spans[size_t(i)];
    span.first = int(begin / to);
    span.weights_at = cover.weights.size();
    uint32_t sum = 0;
    size_t largest = cover.weights.size();
    for (int64_t j = span.first; j * to < end; ++j) {
      const int64_t overlap = std::min(end, (j + 1) * to) - std::max(begin, j * to);
      const uint32_t weight = uint32_t((overlap * kOne + from / 2) / from);
      if (cover.weights.size() == span.weights_at || weight > cover.weights[largest])
        largest = cover.weights.size();
      cover.weights.push_back(weight);
      sum += weight;
      ++span.count;
    }
    cover.weights[largest] += kOne - sum;  // wraps to a subtraction when the rounding went up
  }
  return cover;
}

// One source row reduced across: each output sample times kOne.
void reduce_row(const uint8_t* row, const Coverage& across, uint32_t* out) {
  for (const Span& span : across.spans) {
    uint32_t sum[3] = {0, 0, 0};
    const uint8_t* pixel = row + size_t(span.first) * 3;
    const uint32_t* weight = across.weights.data() + span.weights_at;
    for (int k = 0; k < span.count; ++k, pixel += 3) {
      sum[0] += weight[k] * pixel[0];
      sum[1] += weight[k] * pixel[1];
      sum[2] += weight[k] * pixel[2];
    }
    *out++ = sum[0];
    *out++ = sum[1];
    *out++ = sum[2];
  }
}

}  // namespace

PixelSize shown_size(int width_px, int height_px, int room_width_px, int room_height_px) {
  if (width_px <= 0 || height_px <= 0 || room_width_px <= 0 || room_height_px <= 0) return {};
  if (width_px <= room_width_px && height_px <= room_height_px) {
    const int factor = std::min(room_width_px / width_px, room_height_px / height_px);
    return {width_px * factor, height_px * factor};
  }
  // Exact integer comparison of the two ratios: which side limits the size.
  if (int64_t(room_width_px) * height_px <= int64_t(room_height_px) * width_px) {
    const int64_t height = (int64_t(height_px) * room_width_px + width_px / 2) / width_px;
    return {room_width_px, int(std::clamp<int64_t>(height, 1, room_height_px))};
  }
  const int64_t width = (int64_t(width_px) * room_height_px + height_px / 2) / height_px;
  return {int(std::clamp<int64_t>(width, 1, room_width_px)), room_height_px};
}

Picture reduce_to(const Picture& picture, int width_px, int height_px) {
  Picture out;
  if (width_px <= 0 || height_px <= 0 || width_px > picture.width_px || height_px > picture.height_px ||
      picture.rgb.size() != size_t(picture.width_px) * size_t(picture.height_px) * 3)
    return out;
  out.width_px = width_px;
  out.height_px = height_px;
  out.rgb.resize(size_t(width_px) * size_t(height_px) * 3);
  const Coverage across = coverage(picture.width_px, width_px);
  const Coverage down = coverage(picture.height_px, height_px);
  const size_t samples = size_t(width_px) * 3;
  // A source row on the border of two output rows is reduced across once.
  std::vector<uint32_t> row(samples), shared(samples);
  int shared_y = -1;
  // Both passes scaled by kOne: at most 255 << 24, which fits.
  std::vector<uint32_t> sum(samples);
  for (int oy = 0; oy < height_px; ++oy) {
    const Span& span = down.spans[size_t(oy)];
    std::fill(sum.begin(), sum.end(), 0);
    for (int k = 0; k < span.count; ++k) {
      const int y = span.first + k;
      const uint32_t* across_row = row.data();
      if (y == shared_y) {
        across_row = shared.data();
      } else {
        reduce_row(picture.rgb.data() + size_t(y) * size_t(picture.width_px) * 3, across, row.data());
        if (k + 1 == span.count) {
          row.swap(shared);
          shared_y = y;
          across_row = shared.data();
        }
      }
      const uint32_t weight = down.weights[span.weights_at + size_t(k)];
      for (size_t i = 0; i < samples; ++i) sum[i] += weight * across_row[i];
    }
    uint8_t* to = out.rgb.data() + size_t(oy) * samples;
    for (size_t i = 0; i < samples; ++i)
      to[i] = uint8_t((sum[i] + (1u << (2 * kWeightBits - 1))) >> (2 * kWeightBits));
  }
  return out;
}

}  // namespace viewer
