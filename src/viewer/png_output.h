// Writes a picture as a PNG file.
#pragma once
#include <string>

#include "viewer/decode_progress.h"
#include "viewer/picture.h"

namespace viewer {

// False with a message in `error` when the file cannot be written.
bool write_png(const std::string& path, const Picture& picture, std::string* error);
// The same for a picture that another thread is still decoding: waits for it
// to be sized, and compresses each strip of rows once they are final.
bool write_png_as_decoded(const std::string& path, const Picture& picture, DecodeProgress* progress,
                          std::string* error);

}  // namespace viewer
