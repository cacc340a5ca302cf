// The key-state matrix, the type-ahead buffer and the key reads of DOS.
#include <algorithm>

#include "platform/console.h"
#include "platform/contract/frontend.h"
#include "platform/keyboard.h"
#include "platform/machine/machine.h"

namespace platform {

void keyboard_press(uint8_t key_code, int typed_character) {
  Keyboard& k = machine().keyboard;
  k.matrix[(key_code >> 3) & 15] |= static_cast<uint8_t>(1u << (key_code & 7));
  if (typed_character >= 0) keyboard_type(static_cast<uint8_t>(typed_character));
}

void keyboard_release(uint8_t key_code) {
  Keyboard& k = machine().keyboard;
  k.matrix[(key_code >> 3) & 15] &= static_cast<uint8_t>(~(1u << (key_code & 7)));
}

void keyboard_type(uint8_t character) {
  Keyboard& k = machine().keyboard;
  if (k.type_ahead_count >= kTypeAheadSize) return;  // as the BIOS does: a full buffer drops the key
  k.type_ahead[k.type_ahead_count++] = character;
}

uint8_t keyboard_sense_group(int16_t group) {
  if (group < 0 || group >= kMatrixGroups) return 0;
  if (group == 0) active_frontend().begin_query();
  return machine().keyboard.matrix[group];
}

void dos_flush_type_ahead() {
  machine().keyboard.type_ahead_count = 0;
}

int16_t dos_read_key() {
  Keyboard& k = machine().keyboard;
  while (k.type_ahead_count == 0) active_frontend().wait_for_character();
  const uint8_t character = k.type_ahead[0];
  std::copy(k.type_ahead.begin() + 1, k.type_ahead.begin() + k.type_ahead_count, k.type_ahead.begin());
  --k.type_ahead_count;
  return character;
}

int16_t dos_read_key_echo() {
  const int16_t character = dos_read_key();
  const char byte = static_cast<char>(character);
  console_write_raw(&byte, 1);
  return character;
}

}  // namespace platform
