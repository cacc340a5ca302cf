#include "viewer/mag_decoder.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "viewer/mag_format.h"

namespace viewer {
namespace {

uint32_t read_u16(const uint8_t* p) {
  return p[0] | (p[1] << 8);
}
uint32_t read_u32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

LoadResult corrupt(const char* why) {
  return LoadResult{LoadStatus::kCorrupt, PictureKind::kMag, std::string("corrupt MAG picture: ") + why};
}

// A byte range of the file; reads past its end are refused, never made.
struct ByteStream {
  const uint8_t* at;
  const uint8_t* end;
};

// A region [offset, offset + size) of the file after `base`, clipped to nothing
// when it does not lie inside.
bool region(const uint8_t* data, size_t size, size_t base, uint64_t offset, uint64_t length,
            ByteStream* out) {
  const uint64_t begin = uint64_t(base) + offset;
  if (begin > size || length > size - begin) return false;
  out->at = data + begin;
  out->end = data + begin + length;
  return true;
}

// A stored line is laid out in whole flag bytes: its start x aligned down,
// its end x up.
struct LineLayout {
  int x0 = 0;     // the first dot stored
  int dots = 0;   // dots stored
  int bytes = 0;  // pixel bytes of one stored line
  int flag_bytes = 0;
};

LineLayout line_layout(int x1, int x2, bool colours_256) {
  const int align = mag::dots_per_flag_byte(colours_256);
  LineLayout layout;
  layout.x0 = x1 / align * align;
  layout.dots = (x2 / align + 1) * align - layout.x0;
  layout.bytes = colours_256 ? layout.dots : layout.dots / 2;
  layout.flag_bytes = layout.bytes / mag::kFlagByteBytes;
  return layout;
}

// Room for writers that pad their sections.
constexpr uint64_t kSectionSlackBytes = 64 * 1024;

}  // namespace

uint64_t mag_bytes_needed(std::FILE* file) {
  std::vector<uint8_t> head(mag::kSignatureSize + kMaxMagCommentBytes + mag::kHeaderSize);
  if (std::fseek(file, 0, SEEK_SET) != 0) return 0;
  head.resize(std::fread(head.data(), 1, head.size(), file));
  const uint64_t got = head.size();
  const void* comment_end = got > mag::kSignatureSize
                                ? std::memchr(head.data() + mag::kSignatureSize, mag::kCommentEnd,
                                              size_t(got) - mag::kSignatureSize)
                                : nullptr;
  // What is wrong with a header that is not all there, the decoder says.
  if (comment_end == nullptr) return got;
  const size_t header = size_t(static_cast<const uint8_t*>(comment_end) - head.data()) + 1;
  if (got - header < uint64_t(mag::kHeaderSize)) return got;
  const uint8_t* h = head.data() + header;
  const bool colours_256 = (h[mag::kHeaderScreenMode] & mag::kMode256Colours) != 0;
  const int x1 = int(read_u16(h + mag::kHeaderX1)), x2 = int(read_u16(h + mag::kHeaderX2));
  const int y1 = int(read_u16(h + mag::kHeaderY1)), y2 = int(read_u16(h + mag::kHeaderY2));
  if (x2 < x1 || y2 < y1 || int64_t(x2 - x1 + 1) * (y2 - y1 + 1) > kMaxPicturePixels) return got;
  const LineLayout layout = line_layout(x1, x2, colours_256);
  const uint64_t lines = uint64_t(y2 - y1 + 1);
  const uint64_t flag_a = (uint64_t(layout.flag_bytes) * lines + 7) / 8;
  const uint64_t flag_b = uint64_t(layout.flag_bytes) * lines;  // each flag byte changes once a line at most
  const uint64_t pixels = uint64_t(layout.bytes) * lines;       // every unit new
  return header + mag::kHeaderSize + (colours_256 ? 256 : 16) * 3 + flag_a + flag_b + pixels +
         kSectionSlackBytes;
}

bool looks_like_mag(const uint8_t* data, size_t size) {
  return size >= 6 && std::memcmp(data, mag::kSignature, 6) == 0;
}

LoadResult decode_mag_indexed(const uint8_t* data, size_t size, IndexedPicture* picture, MagInfo* info) {
  if (!looks_like_mag(data, size)) {
    return LoadResult{LoadStatus::kUnknownType, PictureKind::kUnknown, "not a MAG picture"};
  }
  const void* comment_end = size > 8 ? std::memchr(data + 8, mag::kCommentEnd, size - 8) : nullptr;
  if (comment_end == nullptr) return corrupt("the comment does not end");
  const size_t header = static_cast<const uint8_t*>(comment_end) - data + 1;
  if (size - header < size_t(mag::kHeaderSize)) return corrupt("the header is cut short");
  const uint8_t* h = data + header;

  MagInfo found;
  found.screen_mode = h[mag::kHeaderScreenMode];
  found.colours_256 = (found.screen_mode & mag::kMode256Colours) != 0;
  found.lines_200 = (found.screen_mode & mag::kMode200Lines) != 0;
  found.x1 = int(read_u16(h + mag::kHeaderX1));
  found.y1 = int(read_u16(h + mag::kHeaderY1));
  found.x2 = int(read_u16(h + mag::kHeaderX2));
  found.y2 = int(read_u16(h + mag::kHeaderY2));
  if (found.x2 < found.x1 || found.y2 < found.y1) return corrupt("the picture's corners are reversed");

  const int colours = found.colours_256 ? 256 : 16;
  ByteStream palette;
  if (!region(data, size, header, mag::kHeaderSize, uint64_t(colours) * 3, &palette)) {
    return corrupt("the palette is cut short");
  }

  const int width = found.x2 - found.x1 + 1;
  const int stored_lines = found.y2 - found.y1 + 1;
  const int out_lines = stored_lines * (found.lines_200 ? 2 : 1);
  if (int64_t(width) * out_lines > kMaxPicturePixels) return corrupt("the picture is too large");

  const LineLayout layout = line_layout(found.x1, found.x2, found.colours_256);
  const int line_x0 = layout.x0;
  const int line_bytes = layout.bytes;
  const int flag_bytes = layout.flag_bytes;

  const uint32_t flag_a_offset = read_u32(h + mag::kHeaderFlagAOffset);
  const uint32_t flag_b_offset = read_u32(h + mag::kHeaderFlagBOffset);
  const uint64_t flag_a_size = flag_b_offset > flag_a_offset    ? uint64_t(flag_b_offset) - flag_a_offset
                               : flag_a_offset <= size - header ? uint64_t(size - header) - flag_a_offset
                                                                : 0;
  ByteStream flag_a, flag_b, pixels;
  if (!region(data, size, header, flag_a_offset, flag_a_size, &flag_a) ||
      uint64_t(flag_a.end - flag_a.at) * 8 < uint64_t(flag_bytes) * stored_lines) {
    return corrupt("flag A is cut short");
  }
  if (!region(data, size, header, flag_b_offset, read_u32(h + mag::kHeaderFlagBSize), &flag_b)) {
    return corrupt("flag B lies outside the file");
  }
  if (!region(data, size, header, read_u32(h + mag::kHeaderPixelOffset), read_u32(h + mag::kHeaderPixelSize),
              &pixels)) {
    return corrupt("the pixel data lie outside the file");
  }

  // The stored lines at their aligned width; copies read from lines already made.
  std::vector<uint8_t> lines(size_t(line_bytes) * stored_lines);
  std::vector<uint8_t> flag_line(flag_bytes, 0);
  int flag_a_bit = 0;
  for (int y = 0; y < stored_lines; ++y) {
    for (int i = 0; i < flag_bytes; ++i) {
      const bool changed = (*flag_a.at >> (7 - flag_a_bit)) & 1;
      if (++flag_a_bit == 8) {
        flag_a_bit = 0;
        ++flag_a.at;
      }
      if (!changed) continue;
      if (flag_b.at == flag_b.end) return corrupt("flag B is cut short");
      flag_line[i] ^= *flag_b.at++;
    }
    uint8_t* line = lines.data() + size_t(line_bytes) * y;
    for (int i = 0; i < flag_bytes; ++i) {
      for (int half = 0; half < 2; ++half) {
        const int flag = half == 0 ? flag_line[i] >> 4 : flag_line[i] & 0x0F;
        const int unit = i * 2 + half;
        uint8_t* to = line + unit * mag::kUnitBytes;
        if (flag == 0) {
          if (pixels.end - pixels.at < mag::kUnitBytes) return corrupt("the pixel data are cut short");
          std::memcpy(to, pixels.at, mag::kUnitBytes);
          pixels.at += mag::kUnitBytes;
          continue;
        }
        const mag::CopyOffset offset = mag::kCopyOffsets[flag];
        const int from_unit = unit - offset.dx_units;
        const int from_y = y - offset.dy_lines;
        if (from_unit < 0 || from_y < 0) return corrupt("a copy reaches outside the picture");
        std::memcpy(to, lines.data() + size_t(line_bytes) * from_y + from_unit * mag::kUnitBytes,
                    mag::kUnitBytes);
      }
    }
  }

  picture->width_px = width;
  picture->height_px = out_lines;
  picture->palette.resize(colours);
  for (int c = 0; c < colours; ++c) {  // stored as green, red, blue
    picture->palette[c] = Rgb{palette.at[c * 3 + 1], palette.at[c * 3], palette.at[c * 3 + 2]};
  }
  picture->index.resize(size_t(width) * out_lines);
  const int skip_dots = found.x1 - line_x0;
  for (int y = 0; y < out_lines; ++y) {
    const uint8_t* line = lines.data() + size_t(line_bytes) * (found.lines_200 ? y / 2 : y);
    uint8_t* out = picture->index.data() + size_t(width) * y;
    for (int x = 0; x < width; ++x) {
      const int dot = x + skip_dots;
      out[x] = found.colours_256 ? line[dot] : (dot & 1) ? line[dot / 2] & 0x0F : line[dot / 2] >> 4;
    }
  }
  if (info != nullptr) *info = found;
  return LoadResult{LoadStatus::kLoaded, PictureKind::kMag, {}};
}

void indexed_to_rgb(const IndexedPicture& indexed, Picture* picture) {
  picture->width_px = indexed.width_px;
  picture->height_px = indexed.height_px;
  picture->rgb.resize(indexed.index.size() * 3);
  for (size_t i = 0; i < indexed.index.size(); ++i) {
    const Rgb colour = indexed.palette[indexed.index[i]];
    picture->rgb[i * 3] = colour.r;
    picture->rgb[i * 3 + 1] = colour.g;
    picture->rgb[i * 3 + 2] = colour.b;
  }
}

LoadResult decode_mag(const uint8_t* data, size_t size, Picture* picture, MagInfo* info) {
  IndexedPicture indexed;
  LoadResult result = decode_mag_indexed(data, size, &indexed, info);
  if (result.status == LoadStatus::kLoaded) indexed_to_rgb(indexed, picture);
  return result;
}

}  // namespace viewer
