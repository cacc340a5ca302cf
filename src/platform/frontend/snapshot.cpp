// Writing snapshots: the text file and the two PNGs.
#include "platform/frontend/snapshot.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/machine/screen_render.h"

namespace platform {

namespace {

bool cell_shows_no_glyph(const TextCell& cell) {
  return cell.code == 0 || cell.code == 0x20 || cell.code == 0x8140;
}

void append_row_text(const Machine& m, int row, std::string* out) {
  const bool function_key_row = row == kTextRows - 1 && m.fkeys_shown;
  const auto& cells = m.text.cells[row];
  for (int column = 0; column < kTextColumns; ++column) {
    if (function_key_row) {
      *out += function_key_line()[column];
      continue;
    }
    const TextCell& cell = cells[column];
    if (cell.half == CellHalf::kLeft && column + 1 < kTextColumns &&
        cells[column + 1].half == CellHalf::kRight) {
      *out += cell_text_utf8(cell);
      ++column;
    } else if (cell.half != CellHalf::kSingle || cell.code == 0) {
      *out += ' ';
    } else {
      *out += cell_text_utf8(cell);
    }
  }
  *out += '\n';
}

void append_row_colours(const Machine& m, int row, std::string* out) {
  const bool function_key_row = row == kTextRows - 1 && m.fkeys_shown;
  for (int column = 0; column < kTextColumns; ++column) {
    if (function_key_row) {
      *out += function_key_cell_is_label(column + 1) ? '7' : '.';
      continue;
    }
    const TextCell& cell = m.text.cells[row][column];
    *out += cell_shows_no_glyph(cell) ? '.' : static_cast<char>('0' + (cell.colour & 7));
  }
  *out += '\n';
}

std::string numbered_path(const std::string& dir, int number, const char* suffix) {
  char name[32];
  std::snprintf(name, sizeof name, "/%04d%s", number, suffix);
  return dir + name;
}

bool write_whole_file(const std::string& path, const void* data, std::size_t size, std::string* error) {
  FILE* file = std::fopen(path.c_str(), "wbe");
  if (file == nullptr || std::fwrite(data, 1, size, file) != size) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    if (file != nullptr) std::fclose(file);
    return false;
  }
  if (std::fclose(file) != 0) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void append_to_buffer(png_structp png, png_bytep data, png_size_t length) {
  auto* buffer = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  buffer->insert(buffer->end(), data, data + length);
}

void flush_nothing(png_structp) {}

// The 16 colours of the graphics palette cover every pixel of a snapshot (the
// text colours are its first eight), so a picture is written with a 4-bit
// palette: a sixth of the bytes of RGB for zlib to go through. Returns false
// when some pixel is not in the palette.
bool palette_indexes(const uint32_t* pixels, std::size_t count, const uint32_t* palette,
                     std::vector<uint8_t>* indexes) {
  indexes->resize(count);
  uint32_t last_colour = palette[0];
  uint8_t last_index = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (pixels[i] != last_colour) {
      int found = -1;
      for (int c = 0; c < 16 && found < 0; ++c) {
        if (palette[c] == pixels[i]) found = c;
      }
      if (found < 0) return false;
      last_colour = pixels[i];
      last_index = static_cast<uint8_t>(found);
    }
    (*indexes)[i] = last_index;
  }
  return true;
}

// Rows of `row_bytes` bytes each, one byte per pixel for a palette picture
// (packed to 4 bits by libpng) or three for RGB.
bool encode_rows(const uint8_t* rows, std::size_t row_bytes, int width, int height, const png_color* palette,
                 std::vector<uint8_t>* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, append_to_buffer, flush_nothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
               palette != nullptr ? 4 : 8, palette != nullptr ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (palette != nullptr) png_set_PLTE(png, info, palette, 16);
  // Fast over small: snapshots are many, and flat pictures compress well anyway.
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_write_info(png, info);
  if (palette != nullptr) png_set_packing(png);
  for (int y = 0; y < height; ++y) png_write_row(png, rows + static_cast<std::size_t>(y) * row_bytes);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool encode_png(const uint32_t* pixels, int width, int height, std::vector<uint8_t>* out) {
  out->clear();
  uint32_t palette[16];
  png_color png_palette[16];
  for (int c = 0; c < 16; ++c) {
    const Rgb rgb = graphics_rgb(c);
    palette[c] = static_cast<uint32_t>(rgb.r) << 16 | static_cast<uint32_t>(rgb.g) << 8 | rgb.b;
    png_palette[c] = png_color{rgb.r, rgb.g, rgb.b};
  }
  const std::size_t count = static_cast<std::size_t>(width) * height;
  std::vector<uint8_t> bytes;
  if (palette_indexes(pixels, count, palette, &bytes)) {
    return encode_rows(bytes.data(), static_cast<std::size_t>(width), width, height, png_palette, out);
  }
  bytes.resize(count * 3);
  for (std::size_t i = 0; i < count; ++i) {
    bytes[i * 3] = static_cast<uint8_t>(pixels[i] >> 16);
    bytes[i * 3 + 1] = static_cast<uint8_t>(pixels[i] >> 8);
    bytes[i * 3 + 2] = static_cast<uint8_t>(pixels[i]);
  }
  return encode_rows(bytes.data(), static_cast<std::size_t>(width) * 3, width, height, nullptr, out);
}

// The last encoded pictures and what they showed: a program that waits on an
// unchanged screen gets the same bytes again without encoding, and the
// graphics picture is encoded again only when the graphics changed.
struct PngCache {
  bool graphics_valid = false, screen_valid = false;
  GraphicsPlane graphics_plane;
  TextPlane text_plane;
  bool graphics_shown = false, fkeys_shown = false;
  std::vector<uint8_t> composited, graphics;

  bool same_graphics(const Machine& m) const {
    return graphics_valid && std::memcmp(&graphics_plane, &m.graphics, sizeof graphics_plane) == 0;
  }
  bool same_screen(const Machine& m) const {
    return screen_valid && same_graphics(m) && graphics_shown == m.graphics_shown &&
           fkeys_shown == m.fkeys_shown && std::memcmp(&text_plane, &m.text, sizeof text_plane) == 0;
  }
};

bool update_pictures(const Machine& m, PngCache* cache) {
  const bool same_graphics = cache->same_graphics(m);
  const bool same_screen = cache->same_screen(m);
  if (same_screen) return true;
  std::vector<uint32_t> pixels(static_cast<std::size_t>(kScreenWidth) * kScreenHeight);
  cache->screen_valid = false;
  if (!same_graphics) {
    cache->graphics_valid = false;
    render_graphics_plane(m, pixels.data());
    if (!encode_png(pixels.data(), kScreenWidth, kScreenHeight, &cache->graphics)) return false;
    cache->graphics_plane = m.graphics;
    cache->graphics_valid = true;
  }
  composite_screen(m, CursorDrawing::kHidden, pixels.data());
  if (!encode_png(pixels.data(), kScreenWidth, kScreenHeight, &cache->composited)) return false;
  cache->text_plane = m.text;
  cache->graphics_shown = m.graphics_shown;
  cache->fkeys_shown = m.fkeys_shown;
  cache->screen_valid = true;
  return true;
}

// The content of NNNN.txt: the header line
//   mode=graphics|text cursor=R,C shown=0|1 window=T,B fkeys=0|1
// (cursor row and column absolute, 1..25 and 1..80)
// then 25 rows of UTF-8, 80 cells each, a line "--", and 25 rows of colour
// digits ('.' for a cell that shows no glyph). Every line ends with "\n".
std::string snapshot_text(const Machine& m) {
  std::string out;
  out.reserve(8 * 1024);
  char header[128];
  std::snprintf(header, sizeof header, "mode=%s cursor=%d,%d shown=%d window=%d,%d fkeys=%d\n",
                m.graphics_shown ? "graphics" : "text", m.cursor_row, m.cursor_column, m.cursor_shown ? 1 : 0,
                m.window_top, m.window_bottom, m.fkeys_shown ? 1 : 0);
  out += header;
  for (int row = 0; row < kTextRows; ++row) append_row_text(m, row, &out);
  out += "--\n";
  for (int row = 0; row < kTextRows; ++row) append_row_colours(m, row, &out);
  return out;
}

}  // namespace

bool write_png(const std::string& path, const uint32_t* pixels, int width, int height, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!encode_png(pixels, width, height, &bytes)) {
    *error = "cannot encode " + path;
    return false;
  }
  return write_whole_file(path, bytes.data(), bytes.size(), error);
}

bool write_snapshot(const Machine& m, const std::string& dir, int number, std::string* error) {
  const std::string text = snapshot_text(m);
  if (!write_whole_file(numbered_path(dir, number, ".txt"), text.data(), text.size(), error)) return false;

  static PngCache cache;
  if (!update_pictures(m, &cache)) {
    *error = "cannot encode the snapshot pictures";
    return false;
  }
  return write_whole_file(numbered_path(dir, number, ".png"), cache.composited.data(),
                          cache.composited.size(), error) &&
         write_whole_file(numbered_path(dir, number, "-gfx.png"), cache.graphics.data(),
                          cache.graphics.size(), error);
}

}  // namespace platform
