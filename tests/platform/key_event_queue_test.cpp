// Host key events reach the matrix one change per key query.
#include "platform/frontend/key_event_queue.h"

#include <gtest/gtest.h>

#include "platform/machine/machine.h"

namespace platform {
namespace {

// Feeds host key events through a KeyEventQueue and checks what the machine's keyboard shows after
// each step. A test pushes events with key_queue_push, lets key_queue_apply take some of them,
// then looks at the held keys through key_is_held and at the typed bytes in machine().keyboard.
// The queue belongs to the fixture, but the keyboard is part of the global machine, so SetUp
// resets it to keep keys and bytes of one test out of the next. A kOneQuery step plays a program
// that polls keys, a kUntilCharacter step one that reads a character.
constexpr uint8_t kDown = 0x3D;
constexpr uint8_t kReturn = 0x1C;

KeyEvent event(uint8_t code, KeyTransition transition, const char* typed = "") {
  KeyEvent e;
  e.code = code;
  e.transition = transition;
  e.typed = typed;
  return e;
}

class KeyEventQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { machine_reset(); }
  KeyEventQueue queue;
};

TEST_F(KeyEventQueueTest, AQuickTapIsSeenByOneQueryAndItsReleaseByTheNext) {
  key_queue_push(queue, event(kDown, KeyTransition::kPress, "\x0a"));
  key_queue_push(queue, event(kDown, KeyTransition::kRelease));
  key_queue_push(queue, event(kDown, KeyTransition::kPress, "\x0a"));
  key_queue_push(queue, event(kDown, KeyTransition::kRelease));
  // Four events need four queries, one change each; the fifth finds the queue empty and leaves the
  // key up.
  const bool held_at_query[] = {true, false, true, false, false};
  for (bool held : held_at_query) {
    key_queue_apply(queue, QueueStep::kOneQuery);
    EXPECT_EQ(key_is_held(kDown), held);
  }
  // Only the two presses carry a byte, since the releases use the default empty text.
  EXPECT_EQ(machine().keyboard.type_ahead_count, 2);
}

TEST_F(KeyEventQueueTest, RepeatsTypeWithoutTakingAQuery) {
  key_queue_push(queue, event(kDown, KeyTransition::kPress, "\x0a"));
  key_queue_push(queue, event(kDown, KeyTransition::kRepeat, "\x0a"));
  key_queue_push(queue, event(kDown, KeyTransition::kRepeat, "\x0a"));
  key_queue_push(queue, event(kReturn, KeyTransition::kPress, "\x0d"));
  // Takes the press and both repeats, three bytes in all, and stops before the Return press
  // because that would be a second change.
  key_queue_apply(queue, QueueStep::kOneQuery);
  EXPECT_TRUE(key_is_held(kDown));
  EXPECT_FALSE(key_is_held(kReturn));
  EXPECT_EQ(machine().keyboard.type_ahead_count, 3);
  key_queue_apply(queue, QueueStep::kOneQuery);
  EXPECT_TRUE(key_is_held(kReturn));
  EXPECT_EQ(machine().keyboard.type_ahead_count, 4);
}

TEST_F(KeyEventQueueTest, AReadTakesEventsUntilACharacterIsTyped) {
  key_queue_push(queue, event(0x70, KeyTransition::kPress));  // SHIFT types nothing
  key_queue_push(queue, event(0x1D, KeyTransition::kPress, "A"));
  key_queue_push(queue, event(0x1D, KeyTransition::kRelease));
  // The SHIFT press gives no character, so the read goes on to the "A" press and stops there. The
  // release stays queued, which is why the key still counts as held.
  key_queue_apply(queue, QueueStep::kUntilCharacter);
  ASSERT_EQ(machine().keyboard.type_ahead_count, 1);
  EXPECT_EQ(machine().keyboard.type_ahead[0], 'A');
  EXPECT_TRUE(key_is_held(0x1D));
  EXPECT_FALSE(key_queue_empty(queue));
}

TEST_F(KeyEventQueueTest, TheKeyWhoseCharacterAReadTookIsSeenByTheNextQuery) {
  // A tap whose release came at once, as a terminal without release reports sends it.
  key_queue_push(queue, event(kReturn, KeyTransition::kPress, "\x0d"));
  key_queue_push(queue, event(kReturn, KeyTransition::kRelease));
  key_queue_push(queue, event(kDown, KeyTransition::kPress, "\x0a"));
  key_queue_apply(queue, QueueStep::kUntilCharacter);
  // The first query still shows the Return press that the read took, the second applies its
  // release, and the third presses Down.
  const bool return_held_at_query[] = {true, false, false};
  for (bool held : return_held_at_query) {
    key_queue_apply(queue, QueueStep::kOneQuery);
    EXPECT_EQ(key_is_held(kReturn), held);
  }
  EXPECT_TRUE(key_is_held(kDown));
}

TEST_F(KeyEventQueueTest, MultiByteKeysTypeAllTheirBytes) {
  key_queue_push(queue, event(0x62, KeyTransition::kPress, "\x1bS"));
  key_queue_apply(queue, QueueStep::kOneQuery);
  ASSERT_EQ(machine().keyboard.type_ahead_count, 2);
  EXPECT_EQ(machine().keyboard.type_ahead[0], 0x1b);
  EXPECT_EQ(machine().keyboard.type_ahead[1], 'S');
}

TEST_F(KeyEventQueueTest, AReleaseOfAKeyNotHeldCostsNoQuery) {
  // This release changes nothing in the matrix, so the same query goes on to the press behind it.
  key_queue_push(queue, event(kReturn, KeyTransition::kRelease));
  key_queue_push(queue, event(kDown, KeyTransition::kPress, "\x0a"));
  key_queue_apply(queue, QueueStep::kOneQuery);
  EXPECT_TRUE(key_is_held(kDown));
}

TEST_F(KeyEventQueueTest, AFullQueueDropsNewEvents) {
  int taken = 0;
  // Offers ten events more than fit; each push adds 1 to the sum if it was taken and 0 if it was
  // dropped.
  for (int i = 0; i < kKeyEventQueueSize + 10; ++i)
    taken += key_queue_push(queue, event(kDown, KeyTransition::kRepeat));
  EXPECT_EQ(taken, kKeyEventQueueSize);
}

}  // namespace
}  // namespace platform
