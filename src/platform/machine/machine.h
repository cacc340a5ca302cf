// The virtual PC-98 inside the platform: the state that the display, console
// and keyboard operations change and that every front end shows. Host-free.
#pragma once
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
};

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
