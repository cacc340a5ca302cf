#include "viewer/picture_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "viewer/jpeg_codec.h"
#include "viewer/mag_decoder.h"
#include "viewer/q4_decoder.h"

namespace viewer {

const char* picture_kind_name(PictureKind kind) {
  switch (kind) {
    case PictureKind::kJpeg:
      return "JPEG";
    case PictureKind::kMag:
      return "MAG";
    case PictureKind::kQ4:
      return "Q4";
    case PictureKind::kUnknown:
      break;
  }
  return "unknown";
}

bool looks_like_q4(const uint8_t* data, size_t size) {
  return size >= 16 && std::memcmp(data + 11, "MAJYO", 5) == 0;
}

PictureKind sniff_picture_kind(const uint8_t* data, size_t size) {
  if (looks_like_jpeg(data, size)) return PictureKind::kJpeg;
  if (looks_like_mag(data, size)) return PictureKind::kMag;
  if (looks_like_q4(data, size)) return PictureKind::kQ4;
  return PictureKind::kUnknown;
}

LoadResult decode_picture(const uint8_t* data, size_t size, Picture* picture) {
  switch (sniff_picture_kind(data, size)) {
    case PictureKind::kJpeg:
      return decode_jpeg(data, size, picture);
    case PictureKind::kMag:
      return decode_mag(data, size, picture, nullptr);
    case PictureKind::kQ4:
      return decode_q4(std::span<const uint8_t>(data, size), picture, nullptr);
    case PictureKind::kUnknown:
      break;
  }
  return LoadResult{LoadStatus::kUnknownType, PictureKind::kUnknown, "not a JPEG, MAG or Q4 picture"};
}

LoadResult load_picture_file(const std::string& path, Picture* picture) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return LoadResult{LoadStatus::kCannotRead, PictureKind::kUnknown, std::strerror(errno)};
  }
  std::vector<uint8_t> data;
  uint8_t buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    data.insert(data.end(), buffer, buffer + got);
  const bool failed = std::ferror(file) != 0;
  const int read_errno = errno;
  std::fclose(file);
  if (failed) return LoadResult{LoadStatus::kCannotRead, PictureKind::kUnknown, std::strerror(read_errno)};
  return decode_picture(data.data(), data.size(), picture);
}

}  // namespace viewer
