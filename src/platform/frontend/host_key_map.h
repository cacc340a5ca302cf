// Which PC-98 key a host key is, by the host table of the virtual machine:
// Page Down is ROLL UP (it shows the next page), Page Up ROLL DOWN, Home is
// HOME CLR, End is HELP, F1..F10 the f-keys, the main keys the keys that type
// the same character.
#pragma once
#include <string_view>
#include <vector>

#include "platform/frontend/terminal_keys.h"
#include "platform/machine/key_table.h"

namespace platform {

struct Pc98Stroke {
  const KeyInfo* key = nullptr;  // nullptr: the host key has no PC-98 key
  KeyShift shift = KeyShift::kNone;
};

// A named key of the host table ("ESC", "ROLLUP", "F3") by its host meaning.
const KeyInfo* pc98_key_named(const char* name);
// The key that types an ASCII character, with SHIFT where the character needs it.
Pc98Stroke pc98_key_for_character(uint32_t character);
// The keys that type a text as the host's keyboard layout produced it (a
// window's text input), one stroke for each character, with SHIFT where the
// PC-98 layout needs it whatever the host key needed. Characters that no
// PC-98 key types are left out; the yen sign is the YEN key.
std::vector<Pc98Stroke> pc98_strokes_for_text(std::string_view utf8);
// The PC-98 key of a key read from a terminal; SHIFT as the terminal reported it
// or as the character needs it.
Pc98Stroke pc98_key_for_terminal(const TerminalInput& input);

// Keys the window keeps for itself. Such a key, pressed with the modifier
// its row names, acts on the window and is never a PC-98 stroke: not pressed,
// not released, not typed to a loader.
enum class HostKey : uint8_t { kOther, kF11, kReturn, kKeypadEnter };
enum class HostAction : uint8_t { kNone, kToggleFullscreen };
enum class AltHeld : uint8_t { kNo, kYes };
HostAction host_key_action(HostKey key, AltHeld alt);

}  // namespace platform
