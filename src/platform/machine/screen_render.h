// Turning the machine into pictures and text: the font, the compositor and the
// Shift-JIS to UTF-8 conversion shared by every front end and the snapshots.
#pragma once
#include <cstdint>
#include <string>

#include "platform/machine/machine.h"

namespace platform {

// One glyph: 16 rows of up to 16 pixels, bit 15 the leftmost.
struct Glyph {
  uint16_t rows[16];
  uint8_t width;  // 8 or 16
};

// Maps the font (unifont_jp.hex, then unifont.hex as fallback) once; glyphs
// are read from it when first drawn. Returns false, with a message in
// `error`, when neither file can be read.
bool font_load(std::string* error);
// The glyph for a cell code (a single byte or lead << 8 | trail); a blank
// glyph for codes that have none.
const Glyph& glyph_for_code(uint16_t code);

// The composited screen: graphics (when shown) under the text glyphs (and
// the function-key line when shown), 640 x 400, 0x00RRGGBB per pixel.
enum class CursorDrawing : uint8_t { kHidden, kDrawnWhereShown };
void composite_screen(const Machine& m, CursorDrawing cursor, uint32_t* rgb_out);
// The graphics plane alone (shown or not), 0x00RRGGBB per pixel.
void render_graphics_plane(const Machine& m, uint32_t* rgb_out);

// Shift-JIS bytes to UTF-8 (iconv CP932); undecodable bytes become U+FFFD.
std::string sjis_to_utf8(const char* bytes, std::size_t count);
// UTF-8 to Shift-JIS; returns false when some character has no Shift-JIS form.
bool utf8_to_sjis(const char* bytes, std::size_t count, std::string* out);
// The UTF-8 of one cell's character (a space for an empty cell).
std::string cell_text_utf8(const TextCell& cell);

}  // namespace platform
