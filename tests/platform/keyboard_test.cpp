// The key-state matrix, the type-ahead buffer, the DOS key reads and the key table.
#include "platform/keyboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/contract/frontend.h"
#include "platform/machine/key_table.h"
#include "platform/machine/machine.h"
#include "support/test_frontend.h"

namespace platform {
namespace {

// A front end that records what the keyboard asks of it.
struct FakeFrontend {
  // What the hooks below record, together with a script they play back. SetUp replaces it whole,
  // so neither counts nor unplayed characters carry over from one test to the next.
  int queries = 0;
  int waits = 0;
  std::vector<int> typed_on_wait;  // what each wait types, -1 for nothing
};
FakeFrontend fake;

void fake_begin_query() {
  ++fake.queries;
}
// Plays one entry of the script per wait. The character goes in through keyboard_type while
// dos_read_key is still waiting, which is how that read comes to an end. Once the script is empty
// a wait types nothing, so a test that reads from an empty buffer must script a real character or
// the read goes on waiting.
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
  // Bound when the fixture is constructed, before SetUp runs, so the tests count on machine_reset
  // clearing the machine in place.
  Keyboard& k = machine().keyboard;
};

// A code's upper bits choose the group and its low three bits the bit within it: 0x1C is 28, so
// group 3, bit 4, value 0x10.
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
  // With every group full, an index that wrapped round, such as 16 to 0, would return 0xFF instead
  // of 0.
  for (uint8_t& group : k.matrix) group = 0xFF;
  EXPECT_EQ(keyboard_sense_group(-1), 0);
  EXPECT_EQ(keyboard_sense_group(16), 0);
  EXPECT_EQ(keyboard_sense_group(15), 0xFF);
}

TEST_F(KeyboardTest, OnlyGroupZeroBeginsAQuery) {
  keyboard_sense_group(3);
  keyboard_sense_group(7);
  EXPECT_EQ(fake.queries, 0);
  // Group 0 starts the query and group 2 after it adds none, so a scan upward from group 0 counts
  // once however many groups it senses.
  keyboard_sense_group(0);
  keyboard_sense_group(2);
  EXPECT_EQ(fake.queries, 1);
}

TEST_F(KeyboardTest, AFullTypeAheadBufferDropsNewKeys) {
  for (int i = 0; i < kTypeAheadSize + 3; ++i) keyboard_press(0x1D, 'a' + i);
  EXPECT_EQ(k.type_ahead_count, kTypeAheadSize);
  // The oldest keys survive, in order: if the three extra presses had pushed out earlier ones, the
  // first read would give 'd' and not 'a'.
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
  // The one wait proves the flush: a leftover 'x' would have been returned at once, with no wait.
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

// Every key of the table is found again by its name and by its code, and no
// two keys share either: the key script, the front ends and the matrix all
// name the same key.
TEST_F(KeyboardTest, EveryKeyNameAndCodeRoundTrips) {
  std::set<std::string> names;
  std::set<int> codes;
  ASSERT_FALSE(key_table().empty());
  for (const KeyInfo& key : key_table()) {
    ASSERT_NE(key.name, nullptr);
    const std::string name = key.name;
    EXPECT_FALSE(name.empty());
    for (char c : name) EXPECT_FALSE(c >= 'a' && c <= 'z') << name << ": names are upper case";
    EXPECT_TRUE(names.insert(name).second) << name << " names two keys";
    EXPECT_TRUE(codes.insert(key.code).second) << name << " shares its code";
    // Comparing addresses shows that a lookup returns the table's own entry and not merely an
    // equal one.
    EXPECT_EQ(key_by_name(key.name), &key) << name;
    EXPECT_EQ(key_by_code(key.code), &key) << name;
    // A key that types nothing has empty text, not a null pointer, so its text can be read without
    // a check.
    ASSERT_NE(key.typed, nullptr) << name;
    ASSERT_NE(key.shifted, nullptr) << name;
  }
  EXPECT_EQ(key_by_name("esc"), nullptr);
  EXPECT_EQ(key_by_code(0x35), nullptr);  // XFER is no key of this machine
  EXPECT_EQ(key_by_code(kKeyCodeShift)->name, std::string("SHIFT"));
  EXPECT_EQ(key_by_code(kKeyCodeCtrl)->name, std::string("CTRL"));
}

TEST_F(KeyboardTest, EveryPrintableCharacterHasOneKeyThatTypesIt) {
  for (int c = 0x20; c < 0x7F; ++c) {
    KeyShift shift = KeyShift::kNone;
    const KeyInfo* key = key_for_character(static_cast<char>(c), &shift);
    ASSERT_NE(key, nullptr) << char(c);
    const char* typed = key_typed(*key, shift);
    // Length 1 rules out a key whose longer sequence merely begins with the character.
    EXPECT_EQ(std::strlen(typed), 1u) << char(c);
    EXPECT_EQ(typed[0], c) << char(c);
  }
  KeyShift shift;
  EXPECT_EQ(key_for_character('\b', &shift)->code, 0x0E);  // BS rather than cursor left
  EXPECT_EQ(key_for_character('\r', &shift)->code, 0x1C);
  // Both letters share key 0x1D and differ only in shift. Looking up 'a' after 'A' shows that the
  // lookup writes kNone back and does not leave the earlier kShifted standing.
  EXPECT_EQ(key_for_character('A', &shift)->code, 0x1D);
  EXPECT_EQ(shift, KeyShift::kShifted);
  EXPECT_EQ(key_for_character('a', &shift)->code, 0x1D);
  EXPECT_EQ(shift, KeyShift::kNone);
}

TEST_F(KeyboardTest, PressKeyTypesItsWholeSequenceAndHoldsShift) {
  // One press queues two characters, ESC and then 'U', so it takes two reads to empty the buffer.
  press_key(*key_by_name("F3"), KeyShift::kNone);
  EXPECT_EQ(dos_read_key(), 0x1B);
  EXPECT_EQ(dos_read_key(), 'U');
  release_key(*key_by_name("F3"), KeyShift::kNone);
  press_key(*key_by_name("1"), KeyShift::kShifted);
  // SHIFT is code 0x70, which is 112: group 14, bit 0, hence the value 1.
  EXPECT_EQ(k.matrix[0x70 / 8], 1);
  EXPECT_EQ(dos_read_key(), '!');
  release_key(*key_by_name("1"), KeyShift::kShifted);
  // The release is given the same shift as the press, and must clear the SHIFT bit along with the
  // key's own.
  for (uint8_t group : k.matrix) EXPECT_EQ(group, 0);
}

}  // namespace
}  // namespace platform
