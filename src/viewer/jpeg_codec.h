// JPEG through libjpeg-turbo.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "viewer/decode_progress.h"
#include "viewer/picture.h"

namespace viewer {

bool looks_like_jpeg(const uint8_t* data, size_t size);
// A file cut short or with damaged data is shown as far as it decodes, the
// rest grey, and marked damaged with the library's first complaint; only a
// file of which nothing decodes (its header) is refused.
LoadResult decode_jpeg(const uint8_t* data, size_t size, Picture* picture);
// The same, reading the file as the library asks for it (from where it stands);
// tells `progress` (when not null) of every row as it comes.
LoadResult decode_jpeg_file(std::FILE* file, Picture* picture, DecodeProgress* progress);

enum class ChromaSubsampling : uint8_t { k444, k420 };
enum class JpegScans : uint8_t { kSequential, kProgressive };
// Encodes an RGB picture; false when the library refuses.
bool encode_jpeg(const Picture& picture, int quality, ChromaSubsampling subsampling,
                 std::vector<uint8_t>* out, JpegScans scans = JpegScans::kSequential);

}  // namespace viewer
