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

// The character a host layout produced, as the PC-98 key (and SHIFT) that
// types it: the same character whichever host key and modifiers made it.
TEST(HostKeyMap, TextTypesTheSameCharacterOnThePc98Layout) {
  struct TextCase {
    const char* text;
    const char* key;
    KeyShift shift;
  };
  const TextCase cases[] = {
      {":", "COLON", KeyShift::kNone},       {"*", "COLON", KeyShift::kShifted},
      {";", "SEMICOLON", KeyShift::kNone},   {"+", "SEMICOLON", KeyShift::kShifted},
      {"@", "AT", KeyShift::kNone},          {"~", "AT", KeyShift::kShifted},
      {"_", "UNDERSCORE", KeyShift::kNone},  {"^", "CARET", KeyShift::kNone},
      {"`", "CARET", KeyShift::kShifted},    {"=", "MINUS", KeyShift::kShifted},
      {"(", "8", KeyShift::kShifted},        {")", "9", KeyShift::kShifted},
      {"0", "0", KeyShift::kNone},           {"\"", "2", KeyShift::kShifted},
      {"&", "6", KeyShift::kShifted},        {"'", "7", KeyShift::kShifted},
      {"\\", "YEN", KeyShift::kNone},        {"\u00a5", "YEN", KeyShift::kNone},
      {"|", "YEN", KeyShift::kShifted},      {"[", "LBRACKET", KeyShift::kNone},
      {"}", "RBRACKET", KeyShift::kShifted}, {"z", "Z", KeyShift::kNone},
      {"Y", "Y", KeyShift::kShifted},        {" ", "SPACE", KeyShift::kNone},
      {"/", "SLASH", KeyShift::kNone},       {"?", "SLASH", KeyShift::kShifted},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<Pc98Stroke> strokes = pc98_strokes_for_text(c.text);
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_STREQ(strokes[0].key->name, c.key);
    EXPECT_EQ(strokes[0].shift, c.shift);
    EXPECT_EQ(std::string(key_typed(*strokes[0].key, strokes[0].shift)), c.text[0] == '\xc2' ? "\\" : c.text);
  }
}

TEST(HostKeyMap, TextOfSeveralCharactersIsAStrokeEachAndTheUntypableAreLeftOut) {
  // An input method may hand over several characters at once; a German
  // umlaut, a euro sign, a control and a broken sequence have no PC-98 key.
  const std::vector<Pc98Stroke> strokes = pc98_strokes_for_text(
      "a:\u00e4\u20ac\x01\xe3\x81"
      "B");
  ASSERT_EQ(strokes.size(), 3u);
  EXPECT_STREQ(strokes[0].key->name, "A");
  EXPECT_STREQ(strokes[1].key->name, "COLON");
  EXPECT_STREQ(strokes[2].key->name, "B");
  EXPECT_EQ(strokes[2].shift, KeyShift::kShifted);
  EXPECT_TRUE(pc98_strokes_for_text("").empty());
  EXPECT_TRUE(pc98_strokes_for_text("\x7f\xff").empty());
}

}  // namespace
}  // namespace platform
