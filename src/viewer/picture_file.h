// Loading a picture file: its type is told by its first bytes, never by its name.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "viewer/decode_progress.h"
#include "viewer/picture.h"

namespace viewer {

// "MAJYO" at offset 11.
bool looks_like_q4(const uint8_t* data, size_t size);
PictureKind sniff_picture_kind(const uint8_t* data, size_t size);

// Decodes a whole file held in memory.
LoadResult decode_picture(const uint8_t* data, size_t size, Picture* picture);
// Reads and decodes the file at a host path. A decoder that streams rows
// tells `progress` (when not null) of them as they come; the caller marks it
// finished.
LoadResult load_picture_file(const std::string& path, Picture* picture, DecodeProgress* progress = nullptr);

}  // namespace viewer
