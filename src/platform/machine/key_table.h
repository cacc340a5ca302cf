// The PC-98 keys that the front ends and the key script know: names, key
// codes, and what each types without and with SHIFT (JIS layout, DOS defaults).
#pragma once
#include <cstdint>
#include <span>

namespace platform {

enum class KeyShift : uint8_t { kNone, kShifted };

struct KeyInfo {
  const char* name;     // the key script's name ("ESC", "A", "F10", "MINUS")
  uint8_t code;         // PC-98 key code
  const char* typed;    // bytes typed into the type-ahead buffer, "" for none
  const char* shifted;  // bytes typed with SHIFT held
};

inline constexpr uint8_t kKeyCodeShift = 0x70;
inline constexpr uint8_t kKeyCodeCtrl = 0x74;

// Every key of the table.
std::span<const KeyInfo> key_table();
// Look-ups; nullptr when no key matches.
const KeyInfo* key_by_code(uint8_t code);
const KeyInfo* key_by_name(const char* name);  // exact, upper case
// The key that types `character` (a single byte), and whether SHIFT is needed for it.
const KeyInfo* key_for_character(char character, KeyShift* shift);

// The bytes that a key types with or without SHIFT.
inline const char* key_typed(const KeyInfo& key, KeyShift shift) {
  return shift == KeyShift::kShifted ? key.shifted : key.typed;
}

// Presses a key as a keyboard does: its bit (and SHIFT's when shifted) is set
// and the bytes it types enter the type-ahead buffer. Returns how many bytes
// were typed (a full buffer drops them, they count all the same).
int press_key(const KeyInfo& key, KeyShift shift);
// Releases the key (and SHIFT when it was pressed shifted).
void release_key(const KeyInfo& key, KeyShift shift);

}  // namespace platform
