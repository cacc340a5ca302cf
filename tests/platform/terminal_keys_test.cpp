// Reading keys from terminal input bytes: legacy sequences and the kitty protocol.
#include "platform/frontend/terminal_keys.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

// Feeds byte strings to parse_terminal_input and checks both the number of bytes it says it used
// and the TerminalInput it fills in. A count of 0 means that the sequence is unfinished and its
// bytes must be offered again with more behind them; InputEnd tells the parser whether more may
// come. The table of keys is checked field by field, and the later tests go through the parse
// helper to cover unfinished sequences, the lone ESC, the terminal's own reports and answers, and
// input that is no use.
struct KeyCase {
  const char* bytes;
  TerminalKey key;
  // Legacy input gives the character as typed, so "A" is 'A' with shift, while the protocol's 97
  // with shift stays 'a'. Control byte 0x03 becomes 'c' with control set. It is 0 for keys that
  // are not characters.
  uint32_t character;
  int function_number;
  // The modifier parameter is 1 plus a bit sum, with shift as 1 and control as 4: 2 means shift
  // and 5 means control.
  bool shift, control;
  // True only where the sequence names its event after a colon. "97;1:1u" and "97u" are both
  // presses, but only the first says so.
  bool reported;
  // The event numbers are 1 for press, 2 for repeat and 3 for release; a sequence without one
  // counts as a press.
  KeyTransition transition;
};

constexpr KeyTransition P = KeyTransition::kPress;
constexpr KeyTransition R = KeyTransition::kRepeat;
constexpr KeyTransition X = KeyTransition::kRelease;

// The final byte matters as much as the number: 13 ending in u is Return, while 13 ending in ~ is
// F3.
const KeyCase kCases[] = {
    {"a", TerminalKey::kCharacter, 'a', 0, false, false, false, P},
    {"A", TerminalKey::kCharacter, 'A', 0, true, false, false, P},
    {"\r", TerminalKey::kReturn, 0, 0, false, false, false, P},
    {"\x7f", TerminalKey::kBackspace, 0, 0, false, false, false, P},
    {"\t", TerminalKey::kTab, 0, 0, false, false, false, P},
    {"\x03", TerminalKey::kCharacter, 'c', 0, false, true, false, P},
    {"\x1a", TerminalKey::kCharacter, 'z', 0, false, true, false, P},
    {"\x1b[A", TerminalKey::kUp, 0, 0, false, false, false, P},
    {"\x1bOB", TerminalKey::kDown, 0, 0, false, false, false, P},
    {"\x1b[1;2C", TerminalKey::kRight, 0, 0, true, false, false, P},
    {"\x1b[H", TerminalKey::kHome, 0, 0, false, false, false, P},
    {"\x1b[1~", TerminalKey::kHome, 0, 0, false, false, false, P},
    {"\x1b[4~", TerminalKey::kEnd, 0, 0, false, false, false, P},
    {"\x1b[F", TerminalKey::kEnd, 0, 0, false, false, false, P},
    {"\x1b[5~", TerminalKey::kPageUp, 0, 0, false, false, false, P},
    {"\x1b[6~", TerminalKey::kPageDown, 0, 0, false, false, false, P},
    {"\x1b[2~", TerminalKey::kInsert, 0, 0, false, false, false, P},
    {"\x1b[3~", TerminalKey::kDelete, 0, 0, false, false, false, P},
    {"\x1bOP", TerminalKey::kFunction, 0, 1, false, false, false, P},
    {"\x1b[1;2S", TerminalKey::kFunction, 0, 4, true, false, false, P},
    {"\x1b[15~", TerminalKey::kFunction, 0, 5, false, false, false, P},
    {"\x1b[21~", TerminalKey::kFunction, 0, 10, false, false, false, P},
    {"\x1bOM", TerminalKey::kKeypadEnter, 0, 0, false, false, false, P},
    {"\x1b[Z", TerminalKey::kTab, 0, 0, true, false, false, P},
    // The kitty keyboard protocol, flags 1 | 2 | 8.
    {"\x1b[97u", TerminalKey::kCharacter, 'a', 0, false, false, false, P},
    {"\x1b[97;1:1u", TerminalKey::kCharacter, 'a', 0, false, false, true, P},
    {"\x1b[97;2:2u", TerminalKey::kCharacter, 'a', 0, true, false, true, R},
    {"\x1b[97;1:3u", TerminalKey::kCharacter, 'a', 0, false, false, true, X},
    {"\x1b[99;5u", TerminalKey::kCharacter, 'c', 0, false, true, false, P},
    {"\x1b[27u", TerminalKey::kEscape, 0, 0, false, false, false, P},
    {"\x1b[13;1:3u", TerminalKey::kReturn, 0, 0, false, false, true, X},
    {"\x1b[57414u", TerminalKey::kKeypadEnter, 0, 0, false, false, false, P},
    {"\x1b[57441;2u", TerminalKey::kShift, 0, 0, true, false, false, P},
    {"\x1b[57448;5:3u", TerminalKey::kControl, 0, 0, false, true, true, X},
    {"\x1b[1;1:3A", TerminalKey::kUp, 0, 0, false, false, true, X},
    {"\x1b[6;1:2~", TerminalKey::kPageDown, 0, 0, false, false, true, R},
    {"\x1b[1;1:3P", TerminalKey::kFunction, 0, 1, false, false, true, X},
    {"\x1b[13;1:3~", TerminalKey::kFunction, 0, 3, false, false, true, X},
};

TEST(TerminalKeys, ReadsEachSequenceWhole) {
  for (const KeyCase& c : kCases) {
    const std::string bytes = c.bytes;
    TerminalInput in;
    // Even with more input possible, a complete sequence must be taken at once, or a key would
    // wait for the next one.
    const std::size_t used = parse_terminal_input(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                  bytes.size(), InputEnd::kMoreMayFollow, &in);
    // Leaves out the first byte, which is ESC in the longer rows. One-byte rows get an empty
    // label, and an empty row would make substr throw.
    SCOPED_TRACE(bytes.substr(1));
    EXPECT_EQ(used, bytes.size());
    EXPECT_EQ(in.kind, TerminalInputKind::kKey);
    EXPECT_EQ(in.key, c.key);
    EXPECT_EQ(in.character, c.character);
    EXPECT_EQ(in.function_number, c.function_number);
    EXPECT_EQ(in.shift, c.shift);
    EXPECT_EQ(in.control, c.control);
    EXPECT_EQ(in.transition_reported, c.reported);
    EXPECT_EQ(in.transition, c.transition);
  }
}

std::size_t parse(const std::string& bytes, InputEnd end, TerminalInput* in) {
  return parse_terminal_input(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), end, in);
}

TEST(TerminalKeys, AnUnfinishedSequenceWaitsForItsEnd) {
  TerminalInput in;
  EXPECT_EQ(parse("\x1b", InputEnd::kMoreMayFollow, &in), 0u);
  EXPECT_EQ(parse("\x1b[", InputEnd::kMoreMayFollow, &in), 0u);
  // Could still become an arrow key with control, for instance, so nothing may be used yet.
  EXPECT_EQ(parse("\x1b[1;5", InputEnd::kMoreMayFollow, &in), 0u);
  EXPECT_EQ(parse("\x1bO", InputEnd::kMoreMayFollow, &in), 0u);
}

TEST(TerminalKeys, ALoneEscapeIsTheEscapeKeyOnceNothingFollows) {
  TerminalInput in;
  ASSERT_EQ(parse("\x1b", InputEnd::kNoMoreForNow, &in), 1u);
  EXPECT_EQ(in.key, TerminalKey::kEscape);
  // The second ESC settles that the first stands alone, even while more may follow. Only one byte
  // is used, which leaves the whole Up sequence for the next call.
  ASSERT_EQ(parse("\x1b\x1b[A", InputEnd::kMoreMayFollow, &in), 1u);
  EXPECT_EQ(in.key, TerminalKey::kEscape);
}

// Mouse reports (a loader may leave them on) and strings the terminal sends
// are read whole and are no key: a click is not keypad Enter, a colour
// answer is not Alt and a string of characters.
TEST(TerminalKeys, MouseReportsAndTerminalStringsAreNoKeys) {
  const struct {
    const char* label;
    std::string bytes;
  } cases[] = {
      {"X10 click", "\x1b[M !!"},
      {"X10 release far out", std::string("\x1b[M#\xff\xff", 6)},
      {"SGR click", "\x1b[<0;12;5M"},
      {"SGR release", "\x1b[<0;12;5m"},
      {"urxvt click", "\x1b[32;12;5M"},
      {"colour answer, BEL", "\x1b]11;rgb:0000/0000/0000\x07"},
      {"colour answer, ESC backslash", "\x1b]10;rgb:ffff/ffff/ffff\x1b\\"},
      {"status answer", "\x1bP1$r0m\x1b\\"},
      {"focus in", "\x1b[I"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    for (InputEnd end : {InputEnd::kMoreMayFollow, InputEnd::kNoMoreForNow}) {
      // The extra x shows that the parser stops exactly at the end of the report and does not
      // swallow the key typed after it.
      const std::string bytes = c.bytes + "x";
      TerminalInput in;
      EXPECT_EQ(parse(bytes, end, &in), c.bytes.size());
      EXPECT_NE(in.kind, TerminalInputKind::kKey);
      // Cut short, it waits for the rest rather than typing what came.
      if (end == InputEnd::kMoreMayFollow) {
        // Passes when nothing is used, or when what is used is not a key. The parse on the left of
        // || runs first, so in.kind is read after it.
        EXPECT_EQ(
            parse(c.bytes.substr(0, c.bytes.size() - 1), end, &in) == 0 || in.kind != TerminalInputKind::kKey,
            true);
      }
    }
  }
}

TEST(TerminalKeys, TellsTheTerminalsAnswersFromKeys) {
  TerminalInput in;
  ASSERT_EQ(parse("\x1b[?11u", InputEnd::kMoreMayFollow, &in), 6u);
  EXPECT_EQ(in.kind, TerminalInputKind::kKeyboardProtocolReply);
  // The flags come back as one sum: 11 is 1 + 2 + 8.
  EXPECT_EQ(in.protocol_flags, 11);
  ASSERT_EQ(parse("\x1b[?62;22c", InputEnd::kMoreMayFollow, &in), 9u);
  EXPECT_EQ(in.kind, TerminalInputKind::kDeviceAttributesReply);
  // A cursor position report is no F3.
  ASSERT_EQ(parse("\x1b[12;40R", InputEnd::kMoreMayFollow, &in), 8u);
  EXPECT_EQ(in.kind, TerminalInputKind::kIgnored);
}

TEST(TerminalKeys, DropsWhatItCannotUseWithoutLosingWhatFollows) {
  TerminalInput in;
  // A character from outside ASCII (here "あ" in UTF-8) is taken whole.
  EXPECT_EQ(parse("\xe3\x81\x82"
                  "a",
                  InputEnd::kMoreMayFollow, &in),
            3u);
  EXPECT_EQ(in.kind, TerminalInputKind::kIgnored);
  // A sequence that never ends is dropped once it is too long to be one.
  const std::string runaway = "\x1b[" + std::string(100, '1');
  // The exact limit is left open: of the 102 bytes, any count from 1 to 101 passes. Using 0 would
  // leave the input stuck on this sequence for good.
  const std::size_t used = parse(runaway, InputEnd::kMoreMayFollow, &in);
  EXPECT_GT(used, 0u);
  EXPECT_LT(used, runaway.size());
  EXPECT_EQ(in.kind, TerminalInputKind::kIgnored);
}

}  // namespace
}  // namespace platform
