// A JPEG as the window has it: read from a file, decoded at the smallest of
// libjpeg's scales that still covers the picture's shown size in a room the
// input chooses, turned by its orientation tag, then reduced to that size.
// Whatever the bytes, the picture is as large as it says, covers its shown
// size, and the reduction reads and writes within it.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "viewer/jpeg_codec.h"
#include "viewer/picture_scale.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the room, 1..256 pixels a side.
  viewer::DecodeProgress progress;
  progress.room_width_px = data[0] + 1;
  progress.room_height_px = data[1] + 1;
  std::FILE* file = fmemopen(const_cast<uint8_t*>(data + 2), size - 2, "rb");
  if (file == nullptr) return 0;
  viewer::Picture picture;
  const viewer::LoadResult result = viewer::decode_jpeg_file(file, &picture, &progress);
  std::fclose(file);
  if (result.status != viewer::LoadStatus::kLoaded) return 0;
  if (picture.rgb.size() != size_t(picture.width_px) * size_t(picture.height_px) * 3) __builtin_trap();
  const viewer::PixelSize shown = viewer::shown_size(picture.width_px, picture.height_px,
                                                     progress.room_width_px, progress.room_height_px);
  if (shown.width_px > progress.room_width_px || shown.height_px > progress.room_height_px) __builtin_trap();
  if (shown.width_px < picture.width_px) {
    const viewer::Picture reduced = viewer::reduce_to(picture, shown.width_px, shown.height_px);
    if (reduced.rgb.size() != size_t(shown.width_px) * size_t(shown.height_px) * 3) __builtin_trap();
  }
  return 0;
}
