// Writes a picture as a PNG file.
#pragma once
#include <string>

#include "viewer/picture.h"

namespace viewer {

// False with a message in `error` when the file cannot be written.
bool write_png(const std::string& path, const Picture& picture, std::string* error);

}  // namespace viewer
