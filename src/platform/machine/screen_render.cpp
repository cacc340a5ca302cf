// The font (GNU Unifont hex files) and the compositor of the 640 x 400 screen.
#include "platform/machine/screen_render.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/charset/cp932.h"

namespace platform {

namespace {

// A hex font file mapped read-only: its lines "XXXX:digits" stand in
// ascending code-point order, so a glyph is found by bisection and only the
// pages it lies on are ever read.
struct HexFont {
  const char* data = nullptr;
  std::size_t size = 0;
};

struct FontState {
  bool attempted = false;
  bool loaded = false;
  std::string error;
  HexFont japanese, base;
  // By cell code in pages of 256, each made when one of its codes is first drawn.
  std::vector<std::unique_ptr<std::array<std::optional<Glyph>, 256>>> glyph_pages;
};

FontState& font() {
  static FontState state;
  return state;
}

bool map_whole_file(const std::string& path, HexFont* out) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  if (fstat(fd, &info) != 0 || info.st_size <= 0) {
    close(fd);
    return false;
  }
  const std::size_t size = static_cast<std::size_t>(info.st_size);
  void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (data == MAP_FAILED) return false;
  out->data = static_cast<const char*>(data);
  out->size = size;
  return true;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The code point of the line at `at`, and where its digits begin; false for a
// line that is not "XXXX:".
bool line_code_point(const HexFont& hex, std::size_t at, uint32_t* code_point, std::size_t* digits) {
  uint32_t value = 0;
  std::size_t i = at;
  for (; i < hex.size && i - at <= 6; ++i) {
    if (hex.data[i] == ':') break;
    const int v = hex_value(hex.data[i]);
    if (v < 0) return false;
    value = value * 16 + static_cast<uint32_t>(v);
  }
  if (i == at || i >= hex.size || hex.data[i] != ':') return false;
  *code_point = value;
  *digits = i + 1;
  return true;
}

// The offset of the hex digits of a code point's line, or 0 when it has none.
std::size_t find_glyph_line(const HexFont& hex, uint32_t code_point) {
  if (hex.data == nullptr) return 0;
  // `low` is always the start of a line; the line sought, if any, starts in [low, high).
  std::size_t low = 0, high = hex.size;
  constexpr std::size_t kLinearBytes = 512;
  while (high - low > kLinearBytes) {
    const std::size_t middle = low + (high - low) / 2;
    const void* newline = std::memchr(hex.data + middle, '\n', high - middle);
    if (newline == nullptr) break;
    const std::size_t line = static_cast<std::size_t>(static_cast<const char*>(newline) - hex.data) + 1;
    uint32_t found = 0;
    std::size_t digits = 0;
    if (line >= high || !line_code_point(hex, line, &found, &digits)) break;
    if (found == code_point) return digits;
    if (found < code_point) {
      low = line;
    } else {
      high = line;
    }
  }
  for (std::size_t line = low; line < high;) {
    uint32_t found = 0;
    std::size_t digits = 0;
    if (line_code_point(hex, line, &found, &digits) && found == code_point) return digits;
    const void* newline = std::memchr(hex.data + line, '\n', hex.size - line);
    if (newline == nullptr) break;
    line = static_cast<std::size_t>(static_cast<const char*>(newline) - hex.data) + 1;
  }
  return 0;
}

bool parse_glyph(const HexFont& hex, uint32_t code_point, Glyph* glyph) {
  if (code_point >= 0x10000) return false;
  const std::size_t at = find_glyph_line(hex, code_point);
  if (at == 0) return false;
  const char* digits = hex.data + at;
  const std::size_t left = hex.size - at;
  std::size_t count = 0;
  while (count < left && count <= 64 && hex_value(digits[count]) >= 0) ++count;
  if (count != 32 && count != 64) return false;
  const int per_row = static_cast<int>(count / 16);
  for (int row = 0; row < 16; ++row) {
    uint32_t bits = 0;
    for (int i = 0; i < per_row; ++i)
      bits = bits * 16 + static_cast<uint32_t>(hex_value(digits[row * per_row + i]));
    glyph->rows[row] = static_cast<uint16_t>(per_row == 2 ? bits << 8 : bits);
  }
  glyph->width = per_row == 2 ? 8 : 16;
  return true;
}

// The Unicode code point of a cell code, 0 when it has none.
uint32_t code_point_of(uint16_t code) {
  if (code < 0x20) return 0;
  if (code < 0x7F) return code;
  if (code >= 0xA1 && code <= 0xDF) return 0xFF61 + (code - 0xA1);
  if (code <= 0xFF) return 0;
  return cp932::code_point(code);
}

Glyph make_glyph(uint16_t code) {
  Glyph glyph{};
  const bool double_byte = code > 0xFF;
  glyph.width = double_byte ? 16 : 8;
  const uint32_t code_point = code_point_of(code);
  if (code_point == 0) return glyph;
  Glyph found{};
  FontState& f = font();
  if (!parse_glyph(f.japanese, code_point, &found) && !parse_glyph(f.base, code_point, &found)) return glyph;
  if (double_byte && found.width == 8) {
    for (int row = 0; row < 16; ++row) glyph.rows[row] = static_cast<uint16_t>(found.rows[row] >> 4);
  } else if (!double_byte && found.width == 16) {
    // A wide glyph in one cell: its left half is what fits.
    for (int row = 0; row < 16; ++row) glyph.rows[row] = static_cast<uint16_t>(found.rows[row] & 0xFF00);
  } else {
    glyph = found;
  }
  glyph.width = double_byte ? 16 : 8;
  return glyph;
}

uint32_t pack(Rgb rgb) {
  return static_cast<uint32_t>(rgb.r) << 16 | static_cast<uint32_t>(rgb.g) << 8 | rgb.b;
}

// Draws 8 columns of glyph bits (bits 15..8 of `bits` shifted into place) at a cell.
void draw_cell_bits(const Glyph& glyph, int shift, int row, int column, uint32_t colour, uint32_t* out) {
  for (int y = 0; y < 16; ++y) {
    const unsigned bits = static_cast<unsigned>(glyph.rows[y] << shift) & 0xFF00u;
    if (bits == 0) continue;
    uint32_t* line = out + static_cast<std::size_t>(row * 16 + y) * kScreenWidth + column * 8;
    for (int x = 0; x < 8; ++x) {
      if (bits & (0x8000u >> x)) line[x] = colour;
    }
  }
}

}  // namespace

bool font_load(std::string* error) {
  FontState& f = font();
  if (f.attempted) {
    if (!f.loaded && error != nullptr) *error = f.error;
    return f.loaded;
  }
  f.attempted = true;
  const std::string dir = TOV_FONT_DIR;
  const bool have_japanese = map_whole_file(dir + "/unifont_jp.hex", &f.japanese);
  const bool have_base = map_whole_file(dir + "/unifont.hex", &f.base);
  if (!have_japanese && !have_base) {
    f.error = "cannot read the font " + dir + "/unifont_jp.hex or " + dir + "/unifont.hex";
    if (error != nullptr) *error = f.error;
    return false;
  }
  f.loaded = true;
  return true;
}

const Glyph& glyph_for_code(uint16_t code) {
  FontState& f = font();
  if (!f.attempted) font_load(nullptr);
  if (f.glyph_pages.empty()) f.glyph_pages.resize(0x100);
  auto& page = f.glyph_pages[code >> 8];
  if (!page) page = std::make_unique<std::array<std::optional<Glyph>, 256>>();
  std::optional<Glyph>& glyph = (*page)[code & 0xFF];
  if (!glyph) glyph = make_glyph(code);
  return *glyph;
}

void render_graphics_plane(const Machine& m, uint32_t* rgb_out) {
  uint32_t palette[16];
  for (int i = 0; i < 16; ++i) palette[i] = pack(graphics_rgb(i));
  for (std::size_t i = 0; i < m.graphics.pixels.size(); ++i) rgb_out[i] = palette[m.graphics.pixels[i] & 15];
}

void composite_screen(const Machine& m, CursorDrawing cursor, uint32_t* rgb_out) {
  if (m.graphics_shown) {
    render_graphics_plane(m, rgb_out);
  } else {
    std::fill(rgb_out, rgb_out + kScreenWidth * kScreenHeight, 0u);
  }
  uint32_t text_colours[8];
  for (int i = 0; i < 8; ++i) text_colours[i] = pack(text_rgb(i));
  for (int row = 0; row < kTextRows; ++row) {
    const bool function_key_row = row == kTextRows - 1 && m.fkeys_shown;
    for (int column = 0; column < kTextColumns; ++column) {
      if (function_key_row) {
        if (!function_key_cell_is_label(column + 1)) continue;
        // Reverse white: a white cell with a black glyph.
        for (int y = 0; y < 16; ++y) {
          uint32_t* line = rgb_out + static_cast<std::size_t>(row * 16 + y) * kScreenWidth + column * 8;
          std::fill(line, line + 8, text_colours[7]);
        }
        const uint8_t label = static_cast<uint8_t>(function_key_line()[column]);
        draw_cell_bits(glyph_for_code(label), 0, row, column, text_colours[0], rgb_out);
        continue;
      }
      const TextCell& cell = m.text.cells[row][column];
      if (cell.code == 0) continue;
      const int shift = cell.half == CellHalf::kRight ? 8 : 0;
      draw_cell_bits(glyph_for_code(cell.code), shift, row, column, text_colours[cell.colour & 7], rgb_out);
    }
  }
  if (cursor == CursorDrawing::kDrawnWhereShown && m.cursor_shown) {
    // An underline cursor over the bottom two pixel rows of its cell.
    const int row = m.cursor_row - 1, column = m.cursor_column - 1;
    for (int y = 14; y < 16; ++y) {
      uint32_t* line = rgb_out + static_cast<std::size_t>(row * 16 + y) * kScreenWidth + column * 8;
      for (int x = 0; x < 8; ++x) line[x] ^= 0x00FFFFFFu;
    }
  }
}

}  // namespace platform
