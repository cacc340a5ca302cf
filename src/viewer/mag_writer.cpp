#include "viewer/mag_writer.h"

#include <cstring>

#include "viewer/mag_format.h"

namespace viewer {
namespace {

void put_u16(std::vector<uint8_t>* out, size_t at, uint32_t value) {
  (*out)[at] = value & 0xFF;
  (*out)[at + 1] = (value >> 8) & 0xFF;
}
void put_u32(std::vector<uint8_t>* out, size_t at, uint32_t value) {
  put_u16(out, at, value & 0xFFFF);
  put_u16(out, at + 2, value >> 16);
}

}  // namespace

std::vector<uint8_t> assemble_mag(const MagStreams& streams) {
  static constexpr char kMachine[] = "TOV ";
  static constexpr char kUser[] = "tov               ";  // 18 bytes
  // Appended byte by byte: g++ 12 at -O2 misreads range inserts of short arrays as overflows.
  std::vector<uint8_t> out;
  out.reserve(mag::kSignatureSize + 4 + 18 + streams.comment.size() + 1 + mag::kHeaderSize);
  for (size_t i = 0; i < mag::kSignatureSize; ++i) out.push_back(uint8_t(mag::kSignature[i]));
  for (size_t i = 0; i < 4; ++i) out.push_back(uint8_t(kMachine[i]));
  for (size_t i = 0; i < 18; ++i) out.push_back(uint8_t(kUser[i]));
  for (auto byte : streams.comment) out.push_back(uint8_t(byte));
  out.push_back(mag::kCommentEnd);

  const size_t header = out.size();
  const uint32_t palette_bytes = uint32_t(streams.palette.size()) * 3;
  const uint32_t flag_a_offset = mag::kHeaderSize + palette_bytes;
  const uint32_t flag_b_offset = flag_a_offset + uint32_t(streams.flag_a.size());
  const uint32_t pixel_offset = flag_b_offset + uint32_t(streams.flag_b.size());
  out.resize(header + mag::kHeaderSize, 0);
  out[header + mag::kHeaderScreenMode] = streams.screen_mode;
  put_u16(&out, header + mag::kHeaderX1, streams.x1);
  put_u16(&out, header + mag::kHeaderY1, streams.y1);
  put_u16(&out, header + mag::kHeaderX2, streams.x2);
  put_u16(&out, header + mag::kHeaderY2, streams.y2);
  put_u32(&out, header + mag::kHeaderFlagAOffset, flag_a_offset);
  put_u32(&out, header + mag::kHeaderFlagBOffset, flag_b_offset);
  put_u32(&out, header + mag::kHeaderFlagBSize, uint32_t(streams.flag_b.size()));
  put_u32(&out, header + mag::kHeaderPixelOffset, pixel_offset);
  put_u32(&out, header + mag::kHeaderPixelSize, uint32_t(streams.pixels.size()));
  for (const Rgb& colour : streams.palette) {
    out.push_back(colour.g);
    out.push_back(colour.r);
    out.push_back(colour.b);
  }
  out.insert(out.end(), streams.flag_a.begin(), streams.flag_a.end());
  out.insert(out.end(), streams.flag_b.begin(), streams.flag_b.end());
  out.insert(out.end(), streams.pixels.begin(), streams.pixels.end());
  return out;
}

std::vector<uint8_t> write_mag(const IndexedPicture& picture, const MagWriteOptions& options,
                               MagWriteStats* stats) {
  const bool colours_256 = picture.palette.size() == 256;
  MagStreams streams;
  streams.screen_mode =
      uint8_t((colours_256 ? mag::kMode256Colours : 0) | (options.lines_200 ? mag::kMode200Lines : 0));
  streams.x1 = options.x1;
  streams.y1 = options.y1;
  streams.x2 = options.x1 + picture.width_px - 1;
  streams.y2 = options.y1 + picture.height_px - 1;
  streams.palette = picture.palette;
  streams.palette.resize(colours_256 ? 256 : 16, Rgb{0, 0, 0});
  streams.comment = options.comment;

  // The stored lines at their aligned width, the padding at index 0.
  const int align = mag::dots_per_flag_byte(colours_256);
  const int line_x0 = streams.x1 / align * align;
  const int line_dots = (streams.x2 / align + 1) * align - line_x0;
  const int line_bytes = colours_256 ? line_dots : line_dots / 2;
  const int flag_bytes = line_bytes / mag::kFlagByteBytes;
  const int lines_count = picture.height_px;
  std::vector<uint8_t> lines(size_t(line_bytes) * lines_count, 0);
  for (int y = 0; y < lines_count; ++y) {
    uint8_t* line = lines.data() + size_t(line_bytes) * y;
    for (int x = 0; x < picture.width_px; ++x) {
      const uint8_t value = picture.index[size_t(y) * picture.width_px + x];
      const int dot = x + streams.x1 - line_x0;
      if (colours_256) {
        line[dot] = value;
      } else {
        line[dot / 2] |= (dot & 1) ? (value & 0x0F) : uint8_t(value << 4);
      }
    }
  }

  std::vector<uint8_t> previous_flags(flag_bytes, 0), flags(flag_bytes, 0);
  uint8_t flag_a_byte = 0;
  int flag_a_bits = 0;
  for (int y = 0; y < lines_count; ++y) {
    const uint8_t* line = lines.data() + size_t(line_bytes) * y;
    for (int unit = 0; unit < flag_bytes * 2; ++unit) {
      int chosen = 0;
      for (int flag = 1; flag < 16 && chosen == 0; ++flag) {
        if ((options.copy_flags & (1u << flag)) == 0) continue;
        const mag::CopyOffset offset = mag::kCopyOffsets[flag];
        const int from_unit = unit - offset.dx_units;
        const int from_y = y - offset.dy_lines;
        if (from_unit < 0 || from_y < 0) continue;
        const uint8_t* from = lines.data() + size_t(line_bytes) * from_y + from_unit * mag::kUnitBytes;
        if (std::memcmp(from, line + unit * mag::kUnitBytes, mag::kUnitBytes) == 0) chosen = flag;
      }
      if (chosen == 0) {
        streams.pixels.insert(streams.pixels.end(), line + unit * mag::kUnitBytes,
                              line + (unit + 1) * mag::kUnitBytes);
      }
      if (stats != nullptr) ++stats->flag_uses[chosen];
      uint8_t& pair = flags[unit / 2];
      pair = (unit & 1) ? uint8_t((pair & 0xF0) | chosen) : uint8_t((pair & 0x0F) | (chosen << 4));
    }
    for (int i = 0; i < flag_bytes; ++i) {
      const uint8_t change = flags[i] ^ previous_flags[i];
      flag_a_byte = uint8_t(flag_a_byte << 1 | (change != 0));
      if (++flag_a_bits == 8) {
        streams.flag_a.push_back(flag_a_byte);
        flag_a_byte = 0;
        flag_a_bits = 0;
      }
      if (change != 0) streams.flag_b.push_back(change);
    }
    previous_flags = flags;
  }
  if (flag_a_bits != 0) streams.flag_a.push_back(uint8_t(flag_a_byte << (8 - flag_a_bits)));
  return assemble_mag(streams);
}

}  // namespace viewer
