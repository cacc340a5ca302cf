// The pictures' one entry point on arbitrary bytes: the type told from the
// first bytes, then its decoder (a damaged JPEG shown as far as it decodes, a
// JPEG past the memory limit refused). It must refuse or decode to a picture
// of the size it reports, never read or write out of bounds.
#include <cstddef>
#include <cstdint>

#include "viewer/picture_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  viewer::Picture picture;
  const viewer::LoadResult result = viewer::decode_picture(data, size, &picture);
  if (result.status == viewer::LoadStatus::kLoaded) {
    if (picture.width_px <= 0 || picture.height_px <= 0) __builtin_trap();
    if (picture.rgb.size() != size_t(picture.width_px) * size_t(picture.height_px) * 3) __builtin_trap();
    if (int64_t(picture.width_px) * picture.height_px > viewer::kMaxPicturePixels) __builtin_trap();
  } else if (result.integrity == viewer::PictureIntegrity::kDamaged || result.message.empty()) {
    __builtin_trap();  // a refusal is never a damaged picture, and always says why
  }
  if (result.message.find('\n') != std::string::npos) __builtin_trap();
  return 0;
}
