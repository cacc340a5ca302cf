// Host key events on their way into the keyboard matrix. A host can deliver a
// press and its release within microseconds (a quick tap, an injected event,
// a burst of terminal input), while the system only learns of a key by
// sensing the matrix. So each press and each release is held back until a key
// query can see it: one matrix change per query, and typematic repeats (which
// only type) in between.
#pragma once
#include <array>
#include <cstdint>

namespace platform {

enum class KeyTransition : uint8_t { kPress, kRepeat, kRelease };

struct KeyEvent {
  uint8_t code = 0;  // PC-98 key code
  KeyTransition transition = KeyTransition::kPress;
  const char* typed = "";  // the bytes a press or repeat types (static text of the key table)
};

inline constexpr int kKeyEventQueueSize = 256;

struct KeyEventQueue {
  std::array<KeyEvent, kKeyEventQueueSize> events{};
  int head = 0;
  int count = 0;
  // A read took the character of a key it pressed: the next query still
  // sees that key, so that the reader can sense which key it was.
  bool next_query_sees_read_key = false;
};

// Appends an event; a full queue drops it (as a full keyboard buffer does).
// Returns false when dropped.
bool key_queue_push(KeyEventQueue& queue, const KeyEvent& event);
bool key_queue_empty(const KeyEventQueue& queue);
void key_queue_clear(KeyEventQueue& queue);

enum class QueueStep : uint8_t { kOneQuery, kUntilCharacter };

// kOneQuery: what one key query may see: the repeats at the front, then at
// most one press or release. kUntilCharacter: a DOS read with an empty
// type-ahead buffer: every event in order until a character is in the buffer;
// the query after it changes nothing in the matrix (the key that typed it
// stays held for that query). Returns whether the matrix or the type-ahead
// buffer changed.
bool key_queue_apply(KeyEventQueue& queue, QueueStep step);

// Whether a key is held in the matrix now.
bool key_is_held(uint8_t code);

}  // namespace platform
