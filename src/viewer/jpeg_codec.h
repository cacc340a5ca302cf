// JPEG through libjpeg-turbo.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "viewer/picture.h"

namespace viewer {

bool looks_like_jpeg(const uint8_t* data, size_t size);
// Any warning of the library (a truncated file, damaged entropy data) refuses
// the picture: a half-grey picture is not what the file holds.
LoadResult decode_jpeg(const uint8_t* data, size_t size, Picture* picture);

enum class ChromaSubsampling : uint8_t { k444, k420 };
// Encodes an RGB picture; false when the library refuses.
bool encode_jpeg(const Picture& picture, int quality, ChromaSubsampling subsampling,
                 std::vector<uint8_t>* out);

}  // namespace viewer
