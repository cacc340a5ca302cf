// The Q4 decoder on arbitrary bytes: it must refuse or decode, never read or
// write out of bounds, and give the same answer whether the file comes whole
// or in small reads. What it decodes must survive our writer unchanged.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "viewer/q4_decoder.h"
#include "viewer/q4_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> file(data, size);
  viewer::IndexedPicture picture;
  viewer::Q4Info info;
  const viewer::LoadResult whole = viewer::decode_q4_indexed(file, &picture, &info);

  size_t offset = 0;
  const viewer::ReadBytes in_small_reads = [&](uint8_t* to, size_t want) {
    const size_t n = std::min({want, size - offset, size_t(7)});
    if (n > 0) std::memcpy(to, data + offset, n);
    offset += n;
    return std::ptrdiff_t(n);
  };
  viewer::IndexedPicture streamed;
  const viewer::LoadResult piecewise = viewer::decode_q4_indexed(in_small_reads, &streamed, nullptr);
  if (piecewise.status != whole.status || piecewise.message != whole.message) __builtin_trap();
  if (whole.status != viewer::LoadStatus::kLoaded) return 0;
  if (streamed.index != picture.index || streamed.palette != picture.palette) __builtin_trap();

  if (picture.width_px != 640 || picture.height_px != 400 || picture.index.size() != 640u * 400 ||
      picture.palette.size() != 16 || info.reached_px > 640 * 400) {
    __builtin_trap();
  }
  for (uint8_t entry : picture.index) {
    if (entry > 15) __builtin_trap();
  }
  const std::vector<uint8_t> again = viewer::write_q4(picture, {});
  viewer::IndexedPicture decoded;
  viewer::Q4Info again_info;
  if (viewer::decode_q4_indexed(std::span<const uint8_t>(again), &decoded, &again_info).status !=
          viewer::LoadStatus::kLoaded ||
      again_info.damaged_blocks != 0 || decoded.index != picture.index ||
      decoded.palette != picture.palette) {
    __builtin_trap();
  }
  return 0;
}
