// The font (GNU Unifont hex files) and the compositor of the 640 x 400 screen.
#include "platform/machine/screen_render.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/charset/cp932.h"

namespace platform {

namespace {

struct HexFont {
  std::string data;               // the whole file
  std::vector<uint32_t> line_of;  // code point -> offset of its hex digits + 1 (0: none)
};

struct FontState {
  bool attempted = false;
  bool loaded = false;
  std::string error;
  HexFont japanese, base;
  std::vector<Glyph> glyphs;  // by cell code, filled on demand
  std::vector<bool> glyph_known;
};

FontState& font() {
  static FontState state;
  return state;
}

bool read_whole_file(const std::string& path, std::string* out) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char buffer[1 << 16];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) out->append(buffer, got);
  std::fclose(file);
  return true;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Indexes the lines "XXXX:digits" of the basic plane.
void index_hex_font(HexFont* hex) {
  hex->line_of.assign(0x10000, 0);
  const std::string& d = hex->data;
  std::size_t pos = 0;
  while (pos < d.size()) {
    std::size_t end = d.find('\n', pos);
    if (end == std::string::npos) end = d.size();
    const std::size_t colon = d.find(':', pos);
    if (colon != std::string::npos && colon < end && colon - pos <= 6) {
      uint32_t code_point = 0;
      bool ok = colon > pos;
      for (std::size_t i = pos; i < colon && ok; ++i) {
        const int v = hex_value(d[i]);
        ok = v >= 0;
        code_point = code_point * 16 + static_cast<uint32_t>(v);
      }
      if (ok && code_point < 0x10000) hex->line_of[code_point] = static_cast<uint32_t>(colon + 1) + 1;
    }
    pos = end + 1;
  }
}

bool parse_glyph(const HexFont& hex, uint32_t code_point, Glyph* glyph) {
  if (hex.line_of.empty() || code_point >= hex.line_of.size() || hex.line_of[code_point] == 0) return false;
  const char* digits = hex.data.c_str() + hex.line_of[code_point] - 1;
  std::size_t count = 0;
  while (hex_value(digits[count]) >= 0) ++count;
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
  const bool have_japanese = read_whole_file(dir + "/unifont_jp.hex", &f.japanese.data);
  const bool have_base = read_whole_file(dir + "/unifont.hex", &f.base.data);
  if (!have_japanese && !have_base) {
    f.error = "cannot read the font " + dir + "/unifont_jp.hex or " + dir + "/unifont.hex";
    if (error != nullptr) *error = f.error;
    return false;
  }
  if (have_japanese) index_hex_font(&f.japanese);
  if (have_base) index_hex_font(&f.base);
  f.loaded = true;
  return true;
}

const Glyph& glyph_for_code(uint16_t code) {
  FontState& f = font();
  if (!f.attempted) font_load(nullptr);
  if (f.glyphs.empty()) {
    f.glyphs.resize(0x10000);
    f.glyph_known.assign(0x10000, false);
  }
  if (!f.glyph_known[code]) {
    f.glyph_known[code] = true;
    f.glyphs[code] = make_glyph(code);
  }
  return f.glyphs[code];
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
