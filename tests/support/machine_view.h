// What the core's tests read back from the virtual machine and do to it, without
// the machine's inside: text cells, graphics pixels, the bell, the cursor and
// window, the keyboard, the drives, and the Shift-JIS text of the checks.
// The core's tests see these and the platform's public interface only.
//
// Rows and columns count from 1 and are absolute screen positions (1..25, 1..80);
// pixels count from 0 (x 0..639, y 0..399).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tov_test {

inline constexpr int kTextRows = 25;
inline constexpr int kTextColumns = 80;
inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 400;

// ---- The machine ------------------------------------------------------------

// Puts the machine back as at power-on: text mode, empty planes, no keys held or typed.
void machine_reset();

// ---- The text plane -----------------------------------------------------------

// One cell's character as UTF-8, as the snapshots show it: a space for an empty cell; both
// halves of a double-width character give the whole character.
std::string cell_text(int row, int column);
// The cell's character code (0 for a cell never written).
int cell_code(int row, int column);
// The cell's text colour (0..7).
int cell_colour(int row, int column);
// The cell holds the right half of a double-width character.
bool cell_is_right_half(int row, int column);

// ---- The graphics plane and the modes -------------------------------------------

// The colour (0..15) of one graphics pixel.
int pixel(int x, int y);
// Every graphics pixel, row after row, for comparing the whole plane.
std::vector<uint8_t> graphics_pixels();
// Sets every graphics pixel to `colour`.
void fill_graphics(uint8_t colour);
bool graphics_shown();
bool fkeys_shown();  // the function-key line

// ---- The bell, the cursor and the window -----------------------------------------

uint64_t bell_count();  // grows on every BEL
bool cursor_shown();
int cursor_row();
int cursor_column();
int window_top();
int window_left();
int window_bottom();
int window_right();

// ---- The keyboard ---------------------------------------------------------------

// Holds a key by its PC-98 code; `typed_character` (-1 for none) enters the type-ahead buffer.
void hold_key(uint8_t key_code, int typed_character);
// Lets go of a held key.
void let_go_key(uint8_t key_code);
// Puts one byte into the type-ahead buffer, as a key press that types it.
void type_character(uint8_t character);
// How many bytes wait in the type-ahead buffer.
int type_ahead_count();

// A key of the key script's table, by name or by what it types; null when none.
struct NamedKey;
enum class KeyShift : uint8_t { kNone, kShifted };
const NamedKey* key_named(const char* name);                  // exact, upper case ("ESC", "A")
const NamedKey* key_typing(char character, KeyShift* shift);  // and whether SHIFT is needed
// Presses the key as a keyboard does (its bytes enter the buffer); returns how many bytes it typed.
int press_key(const NamedKey& key, KeyShift shift);
// Releases the key (and SHIFT when it was pressed shifted).
void release_key(const NamedKey& key, KeyShift shift);

// ---- Drives and text ------------------------------------------------------------

// Maps DOS drives to host directories and sets labels; false with a message in `error`
// when a directory is missing or a letter or label is invalid. No drive given: A: is "/".
bool configure_drives(const std::vector<std::pair<char, std::string>>& drives,
                      const std::vector<std::pair<char, std::string>>& labels, std::string* error);
// Shift-JIS bytes as UTF-8, and back (false when a character has no Shift-JIS form).
std::string sjis_to_utf8(const char* bytes, std::size_t count);
bool utf8_to_sjis(const char* bytes, std::size_t count, std::string* out);

}  // namespace tov_test
