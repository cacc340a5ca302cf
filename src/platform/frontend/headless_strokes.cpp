#include "platform/frontend/headless_strokes.h"

#include "platform/machine/key_table.h"

namespace platform {
namespace {

bool types_something(const Stroke& stroke) {
  return key_typed(*stroke.key, stroke.shift)[0] != 0;
}

void release_held(HeadlessStrokeState& state, std::vector<HeadlessDo>* steps) {
  // A key pressed by a query and not yet shown has no bits to take out.
  if (state.phase == HeldPhase::kShown) steps->push_back({HeadlessStep::kRelease, state.held});
  state.phase = HeldPhase::kNone;
}

// The next stroke of the script, a snapshot before it; false when it is out.
bool next_stroke(HeadlessStrokeState& state, const std::vector<Stroke>& script,
                 std::vector<HeadlessDo>* steps, Stroke* stroke) {
  if (state.next_stroke >= script.size()) {
    steps->push_back({HeadlessStep::kScriptExhausted, Stroke{}});
    return false;
  }
  steps->push_back({HeadlessStep::kSnapshot, Stroke{}});
  *stroke = script[state.next_stroke++];
  return true;
}

}  // namespace

std::vector<HeadlessDo> headless_query(HeadlessStrokeState& state, const std::vector<Stroke>& script) {
  std::vector<HeadlessDo> steps;
  if (state.phase == HeldPhase::kPressedUnseen) {
    steps.push_back({HeadlessStep::kSetBits, state.held});
    state.phase = HeldPhase::kShown;
    --state.queries_left;
    return steps;
  }
  if (state.phase == HeldPhase::kShown) {
    if (state.queries_left > 0) {
      --state.queries_left;
      return steps;
    }
    release_held(state, &steps);
  }
  // Nothing held: the program waits for input.
  Stroke stroke;
  if (!next_stroke(state, script, &steps, &stroke)) return steps;
  state.held = stroke;
  state.queries_left = stroke.hold_queries;
  state.phase = HeldPhase::kPressedUnseen;
  steps.push_back({HeadlessStep::kType, stroke});
  return steps;
}

std::vector<HeadlessDo> headless_read_step(HeadlessStrokeState& state, const std::vector<Stroke>& script,
                                           bool* done) {
  std::vector<HeadlessDo> steps;
  release_held(state, &steps);
  Stroke stroke;
  if (!next_stroke(state, script, &steps, &stroke)) {
    *done = true;
    return steps;
  }
  steps.push_back({HeadlessStep::kSetBits, stroke});
  if (!types_something(stroke)) {
    steps.push_back({HeadlessStep::kRelease, stroke});
    *done = false;
    return steps;
  }
  steps.push_back({HeadlessStep::kType, stroke});
  state.held = stroke;
  state.phase = HeldPhase::kShown;
  state.queries_left = 1;
  *done = true;
  return steps;
}

}  // namespace platform
