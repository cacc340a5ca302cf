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
  FILE* file = std::fopen(path.c_str(), "wb");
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

// Encodes fast: snapshots are many and small; the size hardly matters.
bool encode_png(const uint32_t* pixels, int width, int height, std::vector<uint8_t>* out) {
  out->clear();
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  std::vector<uint8_t> row(static_cast<std::size_t>(width) * 3);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, append_to_buffer, flush_nothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    const uint32_t* source = pixels + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      row[x * 3] = static_cast<uint8_t>(source[x] >> 16);
      row[x * 3 + 1] = static_cast<uint8_t>(source[x] >> 8);
      row[x * 3 + 2] = static_cast<uint8_t>(source[x]);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// The last encoded pictures and what they showed: a program that waits on an
// unchanged screen gets the same bytes again without encoding.
struct PngCache {
  bool valid = false;
  GraphicsPlane graphics_plane;
  TextPlane text_plane;
  bool graphics_shown = false, fkeys_shown = false;
  std::vector<uint8_t> composited, graphics;

  bool shows(const Machine& m) const {
    return valid && graphics_shown == m.graphics_shown && fkeys_shown == m.fkeys_shown &&
           std::memcmp(&graphics_plane, &m.graphics, sizeof graphics_plane) == 0 &&
           std::memcmp(&text_plane, &m.text, sizeof text_plane) == 0;
  }
  void remember(const Machine& m) {
    valid = true;
    graphics_plane = m.graphics;
    text_plane = m.text;
    graphics_shown = m.graphics_shown;
    fkeys_shown = m.fkeys_shown;
  }
};

}  // namespace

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
  if (!cache.shows(m)) {
    std::vector<uint32_t> pixels(static_cast<std::size_t>(kScreenWidth) * kScreenHeight);
    composite_screen(m, CursorDrawing::kHidden, pixels.data());
    bool ok = encode_png(pixels.data(), kScreenWidth, kScreenHeight, &cache.composited);
    render_graphics_plane(m, pixels.data());
    ok = ok && encode_png(pixels.data(), kScreenWidth, kScreenHeight, &cache.graphics);
    if (!ok) {
      cache.valid = false;
      *error = "cannot encode the snapshot pictures";
      return false;
    }
    cache.remember(m);
  }
  return write_whole_file(numbered_path(dir, number, ".png"), cache.composited.data(),
                          cache.composited.size(), error) &&
         write_whole_file(numbered_path(dir, number, "-gfx.png"), cache.graphics.data(),
                          cache.graphics.size(), error);
}

}  // namespace platform
