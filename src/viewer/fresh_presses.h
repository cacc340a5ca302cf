// Which key presses end the window's viewer: fresh ones only. The key that
// launched the viewer is often still held when its window opens; its
// auto-repeat then reaches the window as presses, the first of them not even
// marked as a repeat (the window never saw the key go down). So the keys that
// are down as the window gets the keyboard are remembered, and no press counts
// until they are all released.
#pragma once
#include <array>
#include <cstdint>

namespace viewer {

// Which keys are down, by the window system's own key codes.
inline constexpr int kKeyCodes = 256;
using KeysDown = std::array<bool, kKeyCodes>;

struct HeldKeys {
  KeysDown held_before{};  // down before the window had the keyboard, not released since
};

// The window gets the keyboard (it opens, or gains the focus): what is down
// now was pressed before, what is up is not held.
void keyboard_arrived(HeldKeys* keys, const KeysDown& down_now);

// A key was released (by its key code).
void key_released(HeldKeys* keys, int key_code);

// A key press: true when it is fresh, which ends the viewer.
bool is_fresh_press(const HeldKeys& keys, bool repeat);

}  // namespace viewer
