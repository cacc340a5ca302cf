// The key-state matrix, the type-ahead buffer, the DOS key reads and the key table.
#include "platform/keyboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/frontend/frontend.h"
#include "platform/machine/key_table.h"
#include "platform/machine/machine.h"
#include "support/test_frontend.h"

namespace platform {
namespace {

// A front end that records what the keyboard asks of it.
struct FakeFrontend {
  int queries = 0;
  int waits = 0;
  std::vector<int> typed_on_wait;  // what each wait types, -1 for nothing
};
FakeFrontend fake;

void fake_begin_query(Presence) {
  ++fake.queries;
}
void fake_wait() {
  ++fake.waits;
  if (!fake.typed_on_wait.empty()) {
    if (fake.typed_on_wait.front() >= 0) keyboard_type(static_cast<uint8_t>(fake.typed_on_wait.front()));
    fake.typed_on_wait.erase(fake.typed_on_wait.begin());
  }
}
void install_fake() {
  tov_test::TestFrontend& frontend = tov_test::install_test_frontend();
  frontend.on_query = fake_begin_query;
  frontend.on_wait_for_character = fake_wait;
}

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_reset();
    fake = FakeFrontend{};
    install_fake();
  }
  void TearDown() override { set_active_frontend(nullptr); }
  Keyboard& k = machine().keyboard;
};

TEST_F(KeyboardTest, PressSetsTheKeyBitAndReleaseClearsIt) {
  const uint8_t codes[] = {0x00, 0x07, 0x1C, 0x3D, 0x6B, 0x70, 0x74};
  for (const uint8_t code : codes) {
    keyboard_press(code, -1);
    EXPECT_EQ(keyboard_sense_group(code / 8), 1 << (code % 8)) << int(code);
    keyboard_release(code);
    EXPECT_EQ(keyboard_sense_group(code / 8), 0) << int(code);
  }
}

TEST_F(KeyboardTest, GroupsOutOfRangeGiveNothing) {
  for (uint8_t& group : k.matrix) group = 0xFF;
  EXPECT_EQ(keyboard_sense_group(-1), 0);
  EXPECT_EQ(keyboard_sense_group(16), 0);
  EXPECT_EQ(keyboard_sense_group(15), 0xFF);
}

TEST_F(KeyboardTest, OnlyGroupZeroBeginsAQuery) {
  keyboard_sense_group(3);
  keyboard_sense_group(7);
  EXPECT_EQ(fake.queries, 0);
  keyboard_sense_group(0);
  keyboard_sense_group(2);
  EXPECT_EQ(fake.queries, 1);
}

TEST_F(KeyboardTest, AFullTypeAheadBufferDropsNewKeys) {
  for (int i = 0; i < kTypeAheadSize + 3; ++i) keyboard_press(0x1D, 'a' + i);
  EXPECT_EQ(k.type_ahead_count, kTypeAheadSize);
  for (int i = 0; i < kTypeAheadSize; ++i) EXPECT_EQ(dos_read_key(), 'a' + i);
  EXPECT_EQ(k.type_ahead_count, 0);
  EXPECT_EQ(fake.waits, 0);
  // The bit was set all the same.
  EXPECT_EQ(k.matrix[3] & 0x20, 0x20);
}

TEST_F(KeyboardTest, FlushEmptiesTheBufferWithoutReading) {
  keyboard_type('x');
  keyboard_type('y');
  dos_flush_type_ahead();
  EXPECT_EQ(k.type_ahead_count, 0);
  fake.typed_on_wait = {'z'};
  EXPECT_EQ(dos_read_key(), 'z');
  EXPECT_EQ(fake.waits, 1);
}

TEST_F(KeyboardTest, ReadOnAnEmptyBufferWaitsUntilACharacterArrives) {
  fake.typed_on_wait = {-1, -1, 'q'};
  EXPECT_EQ(dos_read_key(), 'q');
  EXPECT_EQ(fake.waits, 3);
  keyboard_type(0xE0);
  EXPECT_EQ(dos_read_key(), 0xE0);  // characters are 0..255, never negative
  EXPECT_EQ(fake.waits, 3);
}

TEST_F(KeyboardTest, ReadWithEchoWritesTheCharacterRaw) {
  keyboard_type('k');
  keyboard_type('\r');
  EXPECT_EQ(dos_read_key_echo(), 'k');
  EXPECT_EQ(machine().text.cells[0][0].code, 'k');
  EXPECT_EQ(dos_read_key_echo(), '\r');
  EXPECT_EQ(machine().cursor_column, 1);
  EXPECT_EQ(machine().cursor_row, 1);  // a raw CR is no line end
}

struct TypedCase {
  const char* name;
  uint8_t code;
  const char* typed;
  const char* shifted;
};

TEST_F(KeyboardTest, KeyTableHoldsTheCodesAndCharactersOfTheKeyboard) {
  const TypedCase cases[] = {
      {"ESC", 0x00, "\x1b", "\x1b"},
      {"1", 0x01, "1", "!"},
      {"2", 0x02, "2", "\""},
      {"0", 0x0A, "0", "0"},
      {"MINUS", 0x0B, "-", "="},
      {"CARET", 0x0C, "^", "`"},
      {"BS", 0x0E, "\x08", "\x08"},
      {"TAB", 0x0F, "\t", "\t"},
      {"Q", 0x10, "q", "Q"},
      {"AT", 0x1A, "@", "~"},
      {"RETURN", 0x1C, "\r", "\r"},
      {"A", 0x1D, "a", "A"},
      {"SEMICOLON", 0x26, ";", "+"},
      {"COLON", 0x27, ":", "*"},
      {"COMMA", 0x30, ",", "<"},
      {"Z", 0x29, "z", "Z"},
      {"M", 0x2F, "m", "M"},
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
      {"DOWN", 0x3D, "\n", "\n"},
      {"HOMECLR", 0x3E, "\x1a", "\x1e"},
      {"HELP", 0x3F, "", ""},
      {"F1", 0x62, "\x1bS", "\x1bS"},
      {"F6", 0x67,
       "\x1b"
       "E",
       "\x1b"
       "E"},
      {"F10", 0x6B, "\x1bZ", "\x1bZ"},
      {"SHIFT", 0x70, "", ""},
      {"CTRL", 0x74, "", ""},
  };
  for (const TypedCase& c : cases) {
    const KeyInfo* by_name = key_by_name(c.name);
    ASSERT_NE(by_name, nullptr) << c.name;
    EXPECT_EQ(by_name->code, c.code) << c.name;
    EXPECT_STREQ(by_name->typed, c.typed) << c.name;
    EXPECT_STREQ(by_name->shifted, c.shifted) << c.name;
    EXPECT_EQ(key_by_code(c.code), by_name) << c.name;
  }
  EXPECT_EQ(key_by_name("esc"), nullptr);
  EXPECT_EQ(key_by_code(0x35), nullptr);  // XFER is no key of this machine
}

TEST_F(KeyboardTest, EveryPrintableCharacterHasOneKeyThatTypesIt) {
  for (int c = 0x20; c < 0x7F; ++c) {
    KeyShift shift = KeyShift::kNone;
    const KeyInfo* key = key_for_character(static_cast<char>(c), &shift);
    ASSERT_NE(key, nullptr) << char(c);
    const char* typed = key_typed(*key, shift);
    EXPECT_EQ(std::strlen(typed), 1u) << char(c);
    EXPECT_EQ(typed[0], c) << char(c);
  }
  KeyShift shift;
  EXPECT_EQ(key_for_character('\b', &shift)->code, 0x0E);  // BS rather than cursor left
  EXPECT_EQ(key_for_character('\r', &shift)->code, 0x1C);
  EXPECT_EQ(key_for_character('A', &shift)->code, 0x1D);
  EXPECT_EQ(shift, KeyShift::kShifted);
  EXPECT_EQ(key_for_character('a', &shift)->code, 0x1D);
  EXPECT_EQ(shift, KeyShift::kNone);
}

TEST_F(KeyboardTest, PressKeyTypesItsWholeSequenceAndHoldsShift) {
  press_key(*key_by_name("F3"), KeyShift::kNone);
  EXPECT_EQ(dos_read_key(), 0x1B);
  EXPECT_EQ(dos_read_key(), 'U');
  release_key(*key_by_name("F3"), KeyShift::kNone);
  press_key(*key_by_name("1"), KeyShift::kShifted);
  EXPECT_EQ(k.matrix[0x70 / 8], 1);
  EXPECT_EQ(dos_read_key(), '!');
  release_key(*key_by_name("1"), KeyShift::kShifted);
  for (uint8_t group : k.matrix) EXPECT_EQ(group, 0);
}

}  // namespace
}  // namespace platform
