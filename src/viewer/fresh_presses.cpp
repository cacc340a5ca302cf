#include "viewer/fresh_presses.h"

#include <algorithm>
#include <cstddef>

namespace viewer {

void keyboard_arrived(HeldKeys* keys, const KeysDown& down_now) {
  // A key released while another window had the keyboard sent this one no
  // release: what is up now is up.
  keys->held_before = down_now;
}

void key_released(HeldKeys* keys, int key_code) {
  if (key_code >= 0 && key_code < kKeyCodes) keys->held_before[std::size_t(key_code)] = false;
}

bool is_fresh_press(const HeldKeys& keys, bool repeat) {
  return !repeat &&
         std::none_of(keys.held_before.begin(), keys.held_before.end(), [](bool held) { return held; });
}

}  // namespace viewer
