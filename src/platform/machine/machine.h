// The virtual PC-98 inside the platform: the state that the display, console
// and keyboard operations change and that every front end shows. Host-free.
#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace platform {

inline constexpr int kTextRows = 25;
inline constexpr int kTextColumns = 80;
inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 400;
inline constexpr int kTypeAheadSize = 16;
inline constexpr int kMatrixGroups = 16;

enum class CellHalf : uint8_t { kSingle, kLeft, kRight };

// One text cell. A double-byte character stores its full code in both halves.
struct TextCell {
  uint16_t code = 0;  // 0 = empty; a single byte 0x01..0xFF, or lead << 8 | trail
  CellHalf half = CellHalf::kSingle;
  uint8_t colour = 7;
};

struct TextPlane {
  std::array<std::array<TextCell, kTextColumns>, kTextRows> cells{};
};

struct GraphicsPlane {
  std::array<uint8_t, kScreenWidth * kScreenHeight> pixels{};  // colour indexes 0..15
};

struct Keyboard {
  std::array<uint8_t, kMatrixGroups> matrix{};
  std::array<uint8_t, kTypeAheadSize> type_ahead{};
  int type_ahead_count = 0;
};

// Where a host program's output stands inside a control sequence or string.
enum class ProgramSequence : uint8_t {
  kNone,
  kEscape,        // after ESC, with its intermediate bytes
  kControl,       // ESC [ up to its final byte
  kString,        // ESC ] / P / _ / ^ / X up to BEL or ESC backslash
  kStringEscape,  // an ESC inside a string
};

// Escape sequence parser state of the console byte stream.
struct ConsoleParser {
  std::array<char, 16> pending{};
  int pending_count = 0;
  uint8_t lead_byte = 0;  // first byte of a double-byte character awaiting its trail
  // Host program output only: the sequence in progress, and the bytes of a
  // control sequence kept to run the ones the console knows.
  ProgramSequence program = ProgramSequence::kNone;
  std::array<char, 16> program_bytes{};
  int program_count = 0;
  // The program asked for the cursor keys' application form (ESC [ ? 1 h):
  // a front end that types keys into its terminal sends ESC O A, not ESC [ A.
  bool program_cursor_keys_application = false;
};

// Columns first..last (1..80) of one text row; none when first > last.
struct ColumnSpan {
  int first = kTextColumns + 1;
  int last = 0;
};

enum class ChangeExtent : uint8_t {
  kMarked,      // only what the spans name
  kEverything,  // the screen began anew (power-on, a display switch, a clear of the screen)
};

// What changed on the screen since a front end last took it, so that it can
// redraw in proportion to the change rather than to the screen: per text row,
// the columns whose text cells were written, and the columns whose 8 x 16
// pixels of graphics were (written, not necessarily changed). Only one front
// end takes them: the others leave them to pile up, which costs nothing.
struct ScreenChanges {
  ChangeExtent extent = ChangeExtent::kEverything;
  std::array<ColumnSpan, kTextRows> text{};
  std::array<ColumnSpan, kTextRows> graphics{};
};

struct Machine {
  TextPlane text;
  GraphicsPlane graphics;
  Keyboard keyboard;
  ConsoleParser console;
  bool graphics_shown = false;
  bool cursor_shown = true;
  bool fkeys_shown = true;
  int cursor_row = 1;     // absolute 1..25
  int cursor_column = 1;  // absolute 1..80
  // The last write filled the window's right column: the next character goes
  // to the start of the next row (the cursor itself stays on that column).
  bool wrap_pending = false;
  int window_top = 1, window_left = 1, window_bottom = 25, window_right = 80;
  uint8_t text_colour = 7;
  uint8_t draw_colour = 7;
  int point_x = 0, point_y = 0;
  bool twenty_five_lines_set = false;
  uint64_t change_serial = 0;  // grows on every change a front end must show
  uint64_t bell_count = 0;     // grows on every BEL
  uint64_t screen_clears = 0;  // grows on every display switch and ESC [2J: the screen begins anew
  ScreenChanges changes;
};

inline bool span_is_empty(const ColumnSpan& span) {
  return span.first > span.last;
}

// Widens a span to take in first..last (clipped to the row).
inline void span_add(ColumnSpan& span, int first, int last) {
  span.first = std::min(span.first, std::max(first, 1));
  span.last = std::max(span.last, std::min(last, kTextColumns));
}

// Text cells of one row (1..25), columns first..last (1..80), were written.
inline void mark_text_written(Machine& m, int row, int first, int last) {
  span_add(m.changes.text[static_cast<std::size_t>(row - 1)], first, last);
}

// The pixels x1..x2 of pixel rows y1..y2 were written (clipped to the plane).
inline void mark_graphics_written(Machine& m, int x1, int y1, int x2, int y2) {
  constexpr int kCellWidth = kScreenWidth / kTextColumns, kCellHeight = kScreenHeight / kTextRows;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, kScreenWidth - 1);
  y2 = std::min(y2, kScreenHeight - 1);
  if (x1 > x2 || y1 > y2) return;
  for (int row = y1 / kCellHeight; row <= y2 / kCellHeight; ++row)
    span_add(m.changes.graphics[static_cast<std::size_t>(row)], x1 / kCellWidth + 1, x2 / kCellWidth + 1);
}

// Everything is to be looked at again.
inline void mark_screen_begun_anew(Machine& m) {
  m.changes.extent = ChangeExtent::kEverything;
}

// What changed since the last call; the record starts empty again.
ScreenChanges take_screen_changes(Machine& m);

// The one machine of the process, at power-on as DOS leaves it for a program.
Machine& machine();
// Back to the power-on state (tests).
void machine_reset();

// The key events a front end feeds. A press sets the key's bit and, when the
// key types a character, appends it to the type-ahead buffer (a full buffer
// drops it); a release clears the bit.
void keyboard_press(uint8_t key_code, int typed_character /* -1 for none */);
void keyboard_release(uint8_t key_code);
// Appends a typed character to the type-ahead buffer without touching the matrix.
void keyboard_type(uint8_t character);

// Feeds bytes to the console exactly as given: the system's own output.
void console_feed(const char* bytes, std::size_t count);
// Feeds a host program's output, in the host terminal's terms where they
// differ: every control sequence (ESC, intermediates, final byte; ESC [ ...
// final byte) and control string (ESC ] / P / _ / ^ / X up to BEL or ESC
// backslash) is consumed whole, and runs only when the console knows it;
// ESC = is two bytes; TAB moves to the next multiple of 8 columns.
void console_feed_program_output(const char* bytes, std::size_t count);
// The program's output has ended: a sequence it left open ends with it.
void console_end_program_output();

// The ten labels of the DOS function-key line, as shown on row 25.
const char* function_key_line();
// Each label is drawn reverse over this many cells from its column.
inline constexpr int kFunctionKeyLabelCells = 6;
// Whether a column (1..80) of the function-key line lies in one of its labels.
bool function_key_cell_is_label(int column);

// RGB of the 16 graphics colours and of the 8 text colours.
struct Rgb {
  uint8_t r, g, b;
};
Rgb graphics_rgb(int colour);
Rgb text_rgb(int colour);

}  // namespace platform
