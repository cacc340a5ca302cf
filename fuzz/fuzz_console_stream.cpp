// The console byte stream: any bytes, in any window, leave the text plane well
// formed (double-byte characters as whole pairs) and the cursor inside the
// window, and the result does not depend on how the bytes were split into writes.
//
// Input: four bytes for the text window (top, left, bottom, right), two for
// the cursor within it, one whose low three bits choose where the stream is
// split and whose fourth bit feeds it as a host program's output (the host
// terminal's sequences and strings) rather than as the system's own, then
// the stream.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/display.h"
#include "platform/machine/machine.h"
#include "platform/machine/text_output.h"

namespace {

using platform::CellHalf;
using platform::Machine;

void fail(const char* what, int row, int column) {
  std::fprintf(stderr, "%s at row %d column %d\n", what, row, column);
  std::abort();
}

void check_plane(const Machine& m) {
  for (int r = 0; r < platform::kTextRows; ++r) {
    const auto& cells = m.text.cells[r];
    for (int c = 0; c < platform::kTextColumns; ++c) {
      const platform::TextCell& cell = cells[c];
      if (cell.colour > 7) fail("a text colour past 7", r + 1, c + 1);
      switch (cell.half) {
        case CellHalf::kSingle:
          if (cell.code > 0xFF) fail("a double-byte code in a single cell", r + 1, c + 1);
          break;
        case CellHalf::kLeft:
          if (c + 1 >= platform::kTextColumns || cells[c + 1].half != CellHalf::kRight ||
              cells[c + 1].code != cell.code)
            fail("a left half without its right half", r + 1, c + 1);
          if (!platform::sjis_is_lead(static_cast<uint8_t>(cell.code >> 8)) ||
              !platform::sjis_is_trail(static_cast<uint8_t>(cell.code & 0xFF)))
            fail("a pair that is no Shift-JIS character", r + 1, c + 1);
          ++c;
          break;
        case CellHalf::kRight:
          fail("a right half without its left half", r + 1, c + 1);
      }
    }
  }
}

void check_cursor(const Machine& m) {
  if (m.cursor_row < m.window_top || m.cursor_row > m.window_bottom || m.cursor_column < m.window_left ||
      m.cursor_column > m.window_right)
    fail("the cursor outside the window", m.cursor_row, m.cursor_column);
  if (m.console.pending_count < 0 || m.console.pending_count > static_cast<int>(m.console.pending.size()) + 1)
    fail("an escape sequence count out of range", m.console.pending_count, 0);
}

struct Outcome {
  platform::TextPlane text;
  int cursor_row, cursor_column;
  bool wrap_pending, fkeys_shown;
  uint64_t bells;
  platform::ConsoleParser parser;
};

enum class Source : uint8_t { kSystem, kProgram };

void feed(Source source, const char* bytes, std::size_t size) {
  if (source == Source::kProgram) {
    platform::console_feed_program_output(bytes, size);
  } else {
    platform::console_feed(bytes, size);
  }
}

Outcome run(const uint8_t* setup, const uint8_t* stream, std::size_t size, unsigned split, Source source) {
  platform::machine_reset();
  platform::text_window(setup[0] % 27, setup[1] % 82, setup[2] % 27, setup[3] % 82);
  platform::text_locate(setup[4] % 26, setup[5] % 81);
  const char* bytes = reinterpret_cast<const char*>(stream);
  if (split == 0) {
    feed(source, bytes, size);
  } else {
    // Pieces of 1..split bytes, their lengths drawn from the stream itself.
    std::size_t at = 0;
    while (at < size) {
      std::size_t piece = 1 + stream[at] % split;
      if (piece > size - at) piece = size - at;
      feed(source, bytes + at, piece);
      check_cursor(platform::machine());
      at += piece;
    }
  }
  const Machine& m = platform::machine();
  check_plane(m);
  check_cursor(m);
  return {m.text, m.cursor_row, m.cursor_column, m.wrap_pending, m.fkeys_shown, m.bell_count, m.console};
}

bool same(const Outcome& a, const Outcome& b) {
  if (a.cursor_row != b.cursor_row || a.cursor_column != b.cursor_column ||
      a.wrap_pending != b.wrap_pending || a.fkeys_shown != b.fkeys_shown || a.bells != b.bells)
    return false;
  if (a.parser.pending_count != b.parser.pending_count || a.parser.lead_byte != b.parser.lead_byte ||
      a.parser.program != b.parser.program)
    return false;
  for (int r = 0; r < platform::kTextRows; ++r) {
    for (int c = 0; c < platform::kTextColumns; ++c) {
      const auto& x = a.text.cells[r][c];
      const auto& y = b.text.cells[r][c];
      if (x.code != y.code || x.half != y.half || x.colour != y.colour) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  constexpr std::size_t kSetup = 7;
  if (size < kSetup) return 0;
  const unsigned split = data[6] % 8;
  const Source source = (data[6] & 8) != 0 ? Source::kProgram : Source::kSystem;
  const Outcome whole = run(data, data + kSetup, size - kSetup, 0, source);
  if (split != 0) {
    const Outcome pieces = run(data, data + kSetup, size - kSetup, split, source);
    if (!same(whole, pieces)) {
      std::fprintf(stderr, "feeding in pieces of up to %u bytes gave another screen than feeding at once\n",
                   split);
      std::abort();
    }
  }
  return 0;
}
