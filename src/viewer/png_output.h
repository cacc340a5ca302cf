// Writes a picture as a PNG file.
#pragma once
#include <cstdio>
#include <string>

#include "viewer/decode_progress.h"
#include "viewer/picture.h"

namespace viewer {

// Writes to an open file, which stays open: the caller flushes it and decides
// what becomes of it (png_file_output.h). False with a message in `error`
// when the PNG cannot be written.
bool write_png(std::FILE* file, const Picture& picture, std::string* error);
// The same for a picture that another thread is still decoding: waits for it
// to be sized, and compresses each strip of rows once they are final.
bool write_png_as_decoded(std::FILE* file, const Picture& picture, DecodeProgress* progress,
                          std::string* error);

// The processors this process may run on (its affinity mask, which a
// container's or taskset's limit sets), at least 1.
unsigned usable_processors();

}  // namespace viewer
