// The read-back of machine_view.h over the machine's own record: the one place
// of the tests that knows the machine's inside on behalf of the core's tests.
#include "support/machine_view.h"

#include <cstddef>
#include <vector>

#include "platform/dos/drive_map.h"
#include "platform/machine/key_table.h"
#include "platform/machine/machine.h"
#include "platform/machine/screen_render.h"

static_assert(tov_test::kTextRows == platform::kTextRows && tov_test::kTextColumns == platform::kTextColumns);
static_assert(tov_test::kScreenWidth == platform::kScreenWidth &&
              tov_test::kScreenHeight == platform::kScreenHeight);

namespace tov_test {

struct NamedKey {
  const platform::KeyInfo* info;
};

namespace {

const platform::TextCell& cell(int row, int column) {
  return platform::machine()
      .text.cells[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
}

// One NamedKey for each key of the table, in the table's order.
const std::vector<NamedKey>& named_keys() {
  static const std::vector<NamedKey> keys = [] {
    std::vector<NamedKey> all;
    for (const platform::KeyInfo& key : platform::key_table()) all.push_back(NamedKey{&key});
    return all;
  }();
  return keys;
}

const NamedKey* named(const platform::KeyInfo* info) {
  if (info == nullptr) return nullptr;
  return &named_keys()[static_cast<std::size_t>(info - platform::key_table().data())];
}

platform::KeyShift platform_shift(KeyShift shift) {
  return shift == KeyShift::kShifted ? platform::KeyShift::kShifted : platform::KeyShift::kNone;
}

}  // namespace

void machine_reset() {
  platform::machine_reset();
}

std::string cell_text(int row, int column) {
  return platform::cell_text_utf8(cell(row, column));
}
int cell_code(int row, int column) {
  return cell(row, column).code;
}
int cell_colour(int row, int column) {
  return cell(row, column).colour;
}
bool cell_is_right_half(int row, int column) {
  return cell(row, column).half == platform::CellHalf::kRight;
}

int pixel(int x, int y) {
  return platform::machine()
      .graphics.pixels[static_cast<std::size_t>(y) * platform::kScreenWidth + static_cast<std::size_t>(x)];
}
std::vector<uint8_t> graphics_pixels() {
  const auto& pixels = platform::machine().graphics.pixels;
  return std::vector<uint8_t>(pixels.begin(), pixels.end());
}
void fill_graphics(uint8_t colour) {
  platform::machine().graphics.pixels.fill(colour);
}
bool graphics_shown() {
  return platform::machine().graphics_shown;
}
bool fkeys_shown() {
  return platform::machine().fkeys_shown;
}

uint64_t bell_count() {
  return platform::machine().bell_count;
}
bool cursor_shown() {
  return platform::machine().cursor_shown;
}
int cursor_row() {
  return platform::machine().cursor_row;
}
int cursor_column() {
  return platform::machine().cursor_column;
}
int window_top() {
  return platform::machine().window_top;
}
int window_left() {
  return platform::machine().window_left;
}
int window_bottom() {
  return platform::machine().window_bottom;
}
int window_right() {
  return platform::machine().window_right;
}

void hold_key(uint8_t key_code, int typed_character) {
  platform::keyboard_press(key_code, typed_character);
}
void let_go_key(uint8_t key_code) {
  platform::keyboard_release(key_code);
}
void type_character(uint8_t character) {
  platform::keyboard_type(character);
}
int type_ahead_count() {
  return platform::machine().keyboard.type_ahead_count;
}

const NamedKey* key_named(const char* name) {
  return named(platform::key_by_name(name));
}
const NamedKey* key_typing(char character, KeyShift* shift) {
  platform::KeyShift platform_shift_needed = platform::KeyShift::kNone;
  const NamedKey* key = named(platform::key_for_character(character, &platform_shift_needed));
  *shift = platform_shift_needed == platform::KeyShift::kShifted ? KeyShift::kShifted : KeyShift::kNone;
  return key;
}
int press_key(const NamedKey& key, KeyShift shift) {
  return platform::press_key(*key.info, platform_shift(shift));
}
void release_key(const NamedKey& key, KeyShift shift) {
  platform::release_key(*key.info, platform_shift(shift));
}

bool configure_drives(const std::vector<std::pair<char, std::string>>& drives,
                      const std::vector<std::pair<char, std::string>>& labels, std::string* error) {
  std::vector<platform::DriveSpec> specs;
  for (const auto& [letter, host_dir] : drives) specs.push_back(platform::DriveSpec{letter, host_dir});
  return platform::drives_configure(specs, labels, error);
}
std::string sjis_to_utf8(const char* bytes, std::size_t count) {
  return platform::sjis_to_utf8(bytes, count);
}
bool utf8_to_sjis(const char* bytes, std::size_t count, std::string* out) {
  return platform::utf8_to_sjis(bytes, count, out);
}

}  // namespace tov_test
