// The MAG decoder on arbitrary bytes: it must refuse or decode, never read or
// write out of bounds. What it decodes must survive our writer unchanged.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "viewer/mag_decoder.h"
#include "viewer/mag_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  viewer::IndexedPicture picture;
  viewer::MagInfo info;
  if (viewer::decode_mag_indexed(data, size, &picture, &info).status != viewer::LoadStatus::kLoaded) return 0;
  if (picture.index.size() != size_t(picture.width_px) * picture.height_px) __builtin_trap();

  // Re-encode the stored lines (every other one in the 200-line mode) and decode again.
  viewer::IndexedPicture stored = picture;
  if (info.lines_200) {
    stored.height_px = picture.height_px / 2;
    stored.index.clear();
    for (int y = 0; y < picture.height_px; y += 2) {
      const uint8_t* line = picture.index.data() + size_t(y) * picture.width_px;
      stored.index.insert(stored.index.end(), line, line + picture.width_px);
    }
  }
  viewer::MagWriteOptions options;
  options.x1 = info.x1;
  options.y1 = info.y1;
  options.lines_200 = info.lines_200;
  const std::vector<uint8_t> again = viewer::write_mag(stored, options, nullptr);
  viewer::IndexedPicture decoded;
  if (viewer::decode_mag_indexed(again.data(), again.size(), &decoded, nullptr).status !=
          viewer::LoadStatus::kLoaded ||
      decoded.width_px != picture.width_px || decoded.height_px != picture.height_px ||
      decoded.index != picture.index || decoded.palette != picture.palette) {
    __builtin_trap();
  }
  return 0;
}
