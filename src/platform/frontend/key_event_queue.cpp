#include "platform/frontend/key_event_queue.h"

#include "platform/machine/machine.h"

namespace platform {

bool key_queue_push(KeyEventQueue& queue, const KeyEvent& event) {
  if (queue.count >= kKeyEventQueueSize) return false;
  queue.events[(queue.head + queue.count) % kKeyEventQueueSize] = event;
  ++queue.count;
  return true;
}

bool key_queue_empty(const KeyEventQueue& queue) {
  return queue.count == 0;
}

void key_queue_clear(KeyEventQueue& queue) {
  queue.head = 0;
  queue.count = 0;
  queue.next_query_sees_read_key = false;
}

bool key_is_held(uint8_t code) {
  const Keyboard& keyboard = machine().keyboard;
  return code / 8 < kMatrixGroups && (keyboard.matrix[code / 8] >> (code % 8) & 1) != 0;
}

namespace {

KeyEvent pop_front(KeyEventQueue& queue) {
  KeyEvent event = queue.events[queue.head];
  queue.head = (queue.head + 1) % kKeyEventQueueSize;
  --queue.count;
  return event;
}

// A press of a held key only types; a release of a key not held is nothing.
enum class Effect : uint8_t { kNothing, kTypeOnly, kMatrixChange };

Effect effect_of(const KeyEvent& event) {
  const bool held = key_is_held(event.code);
  switch (event.transition) {
    case KeyTransition::kPress:
      return held ? Effect::kTypeOnly : Effect::kMatrixChange;
    case KeyTransition::kRepeat:
      return held ? Effect::kTypeOnly : Effect::kMatrixChange;
    case KeyTransition::kRelease:
      return held ? Effect::kMatrixChange : Effect::kNothing;
  }
  return Effect::kNothing;
}

void carry_out(const KeyEvent& event, Effect effect) {
  const char* typed = event.typed != nullptr ? event.typed : "";
  if (effect == Effect::kTypeOnly) {
    for (const char* c = typed; *c != 0; ++c) keyboard_type(static_cast<uint8_t>(*c));
  } else if (effect == Effect::kMatrixChange) {
    if (event.transition == KeyTransition::kRelease) {
      keyboard_release(event.code);
    } else {
      keyboard_press(event.code, typed[0] != 0 ? static_cast<uint8_t>(typed[0]) : -1);
      for (const char* c = typed[0] != 0 ? typed + 1 : typed; *c != 0; ++c)
        keyboard_type(static_cast<uint8_t>(*c));
    }
  }
}

}  // namespace

bool key_queue_apply(KeyEventQueue& queue, QueueStep step) {
  bool changed = false;
  bool matrix_changed = false;
  if (step == QueueStep::kOneQuery && queue.next_query_sees_read_key) {
    queue.next_query_sees_read_key = false;
    matrix_changed = true;
  }
  while (queue.count > 0) {
    if (step == QueueStep::kUntilCharacter && machine().keyboard.type_ahead_count > 0) break;
    const Effect effect = effect_of(queue.events[queue.head]);
    if (step == QueueStep::kOneQuery && effect == Effect::kMatrixChange && matrix_changed) break;
    const KeyEvent event = pop_front(queue);
    carry_out(event, effect);
    if (effect == Effect::kMatrixChange) matrix_changed = true;
    if (effect != Effect::kNothing) changed = true;
  }
  if (step == QueueStep::kUntilCharacter && matrix_changed && machine().keyboard.type_ahead_count > 0)
    queue.next_query_sees_read_key = true;
  return changed;
}

}  // namespace platform
