// The key table and the presses built on it.
#include "platform/machine/key_table.h"

#include <cstring>

#include "platform/machine/machine.h"

namespace platform {

namespace {

constexpr KeyInfo kKeys[] = {
    {"ESC", 0x00, "\x1b", "\x1b"},
    {"1", 0x01, "1", "!"},
    {"2", 0x02, "2", "\""},
    {"3", 0x03, "3", "#"},
    {"4", 0x04, "4", "$"},
    {"5", 0x05, "5", "%"},
    {"6", 0x06, "6", "&"},
    {"7", 0x07, "7", "'"},
    {"8", 0x08, "8", "("},
    {"9", 0x09, "9", ")"},
    {"0", 0x0A, "0", "0"},
    {"MINUS", 0x0B, "-", "="},
    {"CARET", 0x0C, "^", "`"},
    {"YEN", 0x0D, "\\", "|"},
    {"BS", 0x0E, "\x08", "\x08"},
    {"TAB", 0x0F, "\x09", "\x09"},
    {"Q", 0x10, "q", "Q"},
    {"W", 0x11, "w", "W"},
    {"E", 0x12, "e", "E"},
    {"R", 0x13, "r", "R"},
    {"T", 0x14, "t", "T"},
    {"Y", 0x15, "y", "Y"},
    {"U", 0x16, "u", "U"},
    {"I", 0x17, "i", "I"},
    {"O", 0x18, "o", "O"},
    {"P", 0x19, "p", "P"},
    {"AT", 0x1A, "@", "~"},
    {"LBRACKET", 0x1B, "[", "{"},
    {"RETURN", 0x1C, "\x0d", "\x0d"},
    {"A", 0x1D, "a", "A"},
    {"S", 0x1E, "s", "S"},
    {"D", 0x1F, "d", "D"},
    {"F", 0x20, "f", "F"},
    {"G", 0x21, "g", "G"},
    {"H", 0x22, "h", "H"},
    {"J", 0x23, "j", "J"},
    {"K", 0x24, "k", "K"},
    {"L", 0x25, "l", "L"},
    {"SEMICOLON", 0x26, ";", "+"},
    {"COLON", 0x27, ":", "*"},
    {"RBRACKET", 0x28, "]", "}"},
    {"Z", 0x29, "z", "Z"},
    {"X", 0x2A, "x", "X"},
    {"C", 0x2B, "c", "C"},
    {"V", 0x2C, "v", "V"},
    {"B", 0x2D, "b", "B"},
    {"N", 0x2E, "n", "N"},
    {"M", 0x2F, "m", "M"},
    {"COMMA", 0x30, ",", "<"},
    {"PERIOD", 0x31, ".", ">"},
    {"SLASH", 0x32, "/", "?"},
    {"UNDERSCORE", 0x33, "_", "_"},
    {"SPACE", 0x34, " ", " "},
    {"ROLLUP", 0x36, "", ""},
    {"ROLLDOWN", 0x37, "", ""},
    {"INS", 0x38, "\x1bP", "\x1bP"},
    {"DEL", 0x39,
     "\x1b"
     "D",
     "\x1b"
     "D"},
    {"UP", 0x3A, "\x0b", "\x0b"},
    {"LEFT", 0x3B, "\x08", "\x08"},
    {"RIGHT", 0x3C, "\x0c", "\x0c"},
    {"DOWN", 0x3D, "\x0a", "\x0a"},
    {"HOMECLR", 0x3E, "\x1a", "\x1e"},
    {"HELP", 0x3F, "", ""},
    {"F1", 0x62, "\x1bS", "\x1bS"},
    {"F2", 0x63, "\x1bT", "\x1bT"},
    {"F3", 0x64, "\x1bU", "\x1bU"},
    {"F4", 0x65, "\x1bV", "\x1bV"},
    {"F5", 0x66, "\x1bW", "\x1bW"},
    {"F6", 0x67,
     "\x1b"
     "E",
     "\x1b"
     "E"},
    {"F7", 0x68, "\x1bJ", "\x1bJ"},
    {"F8", 0x69, "\x1bP", "\x1bP"},
    {"F9", 0x6A, "\x1bQ", "\x1bQ"},
    {"F10", 0x6B, "\x1bZ", "\x1bZ"},
    {"SHIFT", kKeyCodeShift, "", ""},
    {"CTRL", kKeyCodeCtrl, "", ""},
};

// Keys that type a sequence (f-keys, INS, DEL) are never the way to type one
// character, and a key that types nothing does not type NUL.
bool types_single_byte(const char* bytes, char character) {
  return bytes[0] != 0 && bytes[0] == character && bytes[1] == 0;
}

}  // namespace

std::span<const KeyInfo> key_table() {
  return kKeys;
}

const KeyInfo* key_by_code(uint8_t code) {
  for (const KeyInfo& key : kKeys) {
    if (key.code == code) return &key;
  }
  return nullptr;
}

const KeyInfo* key_by_name(const char* name) {
  for (const KeyInfo& key : kKeys) {
    if (std::strcmp(key.name, name) == 0) return &key;
  }
  return nullptr;
}

const KeyInfo* key_for_character(char character, KeyShift* shift) {
  // The first key in table order wins: BS before cursor left for 08h,
  // RETURN for 0Dh, the main keys for their characters.
  for (const KeyInfo& key : kKeys) {
    if (types_single_byte(key.typed, character)) {
      *shift = KeyShift::kNone;
      return &key;
    }
  }
  for (const KeyInfo& key : kKeys) {
    if (types_single_byte(key.shifted, character)) {
      *shift = KeyShift::kShifted;
      return &key;
    }
  }
  return nullptr;
}

int press_key(const KeyInfo& key, KeyShift shift) {
  const char* bytes = key_typed(key, shift);
  const int count = static_cast<int>(std::strlen(bytes));
  if (shift == KeyShift::kShifted) keyboard_press(kKeyCodeShift, -1);
  keyboard_press(key.code, count > 0 ? static_cast<uint8_t>(bytes[0]) : -1);
  for (int i = 1; i < count; ++i) keyboard_type(static_cast<uint8_t>(bytes[i]));
  return count;
}

void release_key(const KeyInfo& key, KeyShift shift) {
  keyboard_release(key.code);
  if (shift == KeyShift::kShifted && key.code != kKeyCodeShift) keyboard_release(kKeyCodeShift);
}

}  // namespace platform
