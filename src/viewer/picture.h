// A decoded picture: 8-bit RGB, rows top to bottom, and what the loader found.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace viewer {

struct Picture {
  int width_px = 0;
  int height_px = 0;
  std::vector<uint8_t> rgb;  // width_px * height_px * 3 bytes
};

enum class PictureKind : uint8_t { kUnknown, kJpeg, kMag, kQ4 };

// Why a picture could not be had. Every failure is reported, none is fatal.
enum class LoadStatus : uint8_t { kLoaded, kCannotRead, kCorrupt, kUnknownType, kUnsupported };

struct LoadResult {
  LoadStatus status = LoadStatus::kCannotRead;
  PictureKind kind = PictureKind::kUnknown;
  std::string message;  // one line, without the file name
};

// Largest picture the decoders accept; keeps a hostile header from asking for gigabytes.
inline constexpr int64_t kMaxPicturePixels = 64LL * 1024 * 1024;

const char* picture_kind_name(PictureKind kind);

}  // namespace viewer
