// Host keys as PC-98 keys: the host table of the virtual machine.
#include "platform/frontend/host_key_map.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TerminalInput named(TerminalKey key, bool shift = false) {
  TerminalInput in;
  in.kind = TerminalInputKind::kKey;
  in.key = key;
  in.shift = shift;
  return in;
}

TerminalInput character(uint32_t c, bool shift = false) {
  TerminalInput in = named(TerminalKey::kCharacter, shift);
  in.character = c;
  return in;
}

TerminalInput function(int n) {
  TerminalInput in = named(TerminalKey::kFunction);
  in.function_number = n;
  return in;
}

struct MapCase {
  const char* what;
  TerminalInput in;
  uint8_t code;
  const char* typed;
};

TEST(HostKeyMap, TerminalKeysAreThePc98KeysOfTheHostTable) {
  const MapCase cases[] = {
      {"Escape", named(TerminalKey::kEscape), 0x00, "\x1b"},
      {"Return", named(TerminalKey::kReturn), 0x1C, "\r"},
      {"keypad Enter", named(TerminalKey::kKeypadEnter), 0x1C, "\r"},
      {"Page Down is ROLL UP", named(TerminalKey::kPageDown), 0x36, ""},
      {"Page Up is ROLL DOWN", named(TerminalKey::kPageUp), 0x37, ""},
      {"Home is HOME CLR", named(TerminalKey::kHome), 0x3E, "\x1a"},
      {"Shift+Home", named(TerminalKey::kHome, true), 0x3E, "\x1e"},
      {"End is HELP", named(TerminalKey::kEnd), 0x3F, ""},
      {"Insert", named(TerminalKey::kInsert), 0x38, "\x1bP"},
      {"Delete", named(TerminalKey::kDelete), 0x39,
       "\x1b"
       "D"},
      {"up", named(TerminalKey::kUp), 0x3A, "\x0b"},
      {"left", named(TerminalKey::kLeft), 0x3B, "\x08"},
      {"right", named(TerminalKey::kRight), 0x3C, "\x0c"},
      {"down", named(TerminalKey::kDown), 0x3D, "\x0a"},
      {"Backspace", named(TerminalKey::kBackspace), 0x0E, "\x08"},
      {"Tab", named(TerminalKey::kTab), 0x0F, "\t"},
      {"F1", function(1), 0x62, "\x1bS"},
      {"F6", function(6), 0x67,
       "\x1b"
       "E"},
      {"F10", function(10), 0x6B, "\x1bZ"},
      {"Shift", named(TerminalKey::kShift), 0x70, ""},
      {"Ctrl", named(TerminalKey::kControl), 0x74, ""},
      {"a", character('a'), 0x1D, "a"},
      {"A from a legacy terminal", character('A', true), 0x1D, "A"},
      {"a with Shift from the keyboard protocol", character('a', true), 0x1D, "A"},
      {"4", character('4'), 0x04, "4"},
      {"space", character(' '), 0x34, " "},
      {"!", character('!'), 0x01, "!"},
      {"@", character('@'), 0x1A, "@"},
  };
  for (const MapCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Pc98Stroke stroke = pc98_key_for_terminal(c.in);
    ASSERT_NE(stroke.key, nullptr);
    EXPECT_EQ(stroke.key->code, c.code);
    EXPECT_EQ(std::string(key_typed(*stroke.key, stroke.shift)), c.typed);
  }
}

TEST(HostKeyMap, KeysThePc98DoesNotHaveAreNone) {
  const TerminalInput none[] = {function(11), function(12), named(TerminalKey::kOther), character(0x3042),
                                character(0x7F)};
  for (const TerminalInput& in : none) EXPECT_EQ(pc98_key_for_terminal(in).key, nullptr);
}

}  // namespace
}  // namespace platform
