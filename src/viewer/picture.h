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

// A loaded picture can still be damaged: cut short or with stray bytes, it is
// shown as far as it decodes, the missing rest grey.
enum class PictureIntegrity : uint8_t { kWhole, kDamaged };

struct LoadResult {
  LoadStatus status = LoadStatus::kCannotRead;
  PictureKind kind = PictureKind::kUnknown;
  std::string message;  // one line, without the file name: why it failed, or what is damaged
  PictureIntegrity integrity = PictureIntegrity::kWhole;
};

// The limits that keep a hostile file from costing more than its picture
// (README states them). Largest picture the decoders accept: 8192 x 8192.
inline constexpr int64_t kMaxPicturePixels = 64LL * 1024 * 1024;
// The JPEG library's own working memory, beside the decoded picture: a
// progressive JPEG holds all its coefficients (two bytes a sample) at once.
inline constexpr int64_t kMaxJpegWorkingBytes = 128LL * 1024 * 1024;
// What a damaged picture shows where its data are missing.
inline constexpr uint8_t kMissingGrey = 128;

const char* picture_kind_name(PictureKind kind);

}  // namespace viewer
