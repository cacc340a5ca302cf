#include "viewer/exif_orientation.h"

#include <libexif/exif-data.h>

namespace viewer {

Orientation exif_orientation(const uint8_t* segment, size_t size) {
  static constexpr uint8_t kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
  if (segment == nullptr || size < sizeof kExifHeader || size > 0xFFFF) return Orientation::kAsStored;
  for (size_t i = 0; i < sizeof kExifHeader; ++i) {
    if (segment[i] != kExifHeader[i]) return Orientation::kAsStored;
  }
  ExifData* data = exif_data_new();
  if (data == nullptr) return Orientation::kAsStored;
  // Read the tags as they are: following the standard would make the library
  // add and mend entries, which costs time and tells nothing more.
  exif_data_unset_option(data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_load_data(data, segment, unsigned(size));
  Orientation orientation = Orientation::kAsStored;
  ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
  if (entry != nullptr && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 &&
      entry->data != nullptr && entry->size >= 2) {
    const ExifShort value = exif_get_short(entry->data, exif_data_get_byte_order(data));
    if (value >= 1 && value <= 8) orientation = Orientation(value);
  }
  exif_data_unref(data);
  return orientation;
}

bool swaps_sides(Orientation orientation) {
  return uint8_t(orientation) >= uint8_t(Orientation::kTransposed);
}

bool keeps_row_order(Orientation orientation) {
  return orientation == Orientation::kAsStored || orientation == Orientation::kMirrored;
}

PixelWalk pixel_walk(Orientation orientation, int stored_width_px, int stored_height_px) {
  const int64_t w = stored_width_px, h = stored_height_px;
  // The picture as seen is w wide for the first four, h wide for the rest.
  switch (orientation) {
    case Orientation::kAsStored:
      break;
    case Orientation::kMirrored:
      return {w - 1, -1, w};
    case Orientation::kUpsideDown:
      return {(h - 1) * w + w - 1, -1, -w};
    case Orientation::kFlipped:
      return {(h - 1) * w, 1, -w};
    case Orientation::kTransposed:
      return {0, h, 1};
    case Orientation::kTurnedRight:
      return {h - 1, h, -1};
    case Orientation::kTransversed:
      return {(w - 1) * h + h - 1, -h, -1};
    case Orientation::kTurnedLeft:
      return {(w - 1) * h, -h, 1};
  }
  return {0, 1, w};
}

}  // namespace viewer
