#include "viewer/png_output.h"

#include <png.h>

#include <cstring>

namespace viewer {

bool write_png(const std::string& path, const Picture& picture, std::string* error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(picture.width_px);
  image.height = png_uint_32(picture.height_px);
  image.format = PNG_FORMAT_RGB;
  if (png_image_write_to_file(&image, path.c_str(), 0, picture.rgb.data(), 0, nullptr) == 0) {
    *error = image.message;
    png_image_free(&image);
    return false;
  }
  return true;
}

}  // namespace viewer
