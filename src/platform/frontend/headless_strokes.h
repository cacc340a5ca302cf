// The headless front end's stroke rules, as a pure state machine: given the
// script and where it stands, what a key query or a DOS read on an empty
// type-ahead buffer does, as a list of steps for the front end to carry out.
//
// - A stroke is pressed only when the program asks for input with no key held.
// - A query that finds no key held presses the next stroke (a snapshot first):
//   its characters are typed at once, its bits enter the matrix at the next
//   query, so this query still reports nothing. It stays held for one query
//   (N for HOLD name N) and is then released.
// - A read first releases any key still held, then presses strokes (each after
//   a snapshot) until one types a character; a key that types nothing is
//   released at once. The key that typed stays held for one more query, so
//   that the caller can sense which key it was.
// - When the script is out where a stroke is wanted, the run is over.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/frontend/key_script.h"

namespace platform {

enum class HeadlessStep : uint8_t {
  kSnapshot,         // write the next snapshot (the screen before this stroke)
  kType,             // type the stroke's characters into the type-ahead buffer
  kSetBits,          // put the stroke's key (and SHIFT) into the matrix
  kRelease,          // take them out again
  kScriptExhausted,  // the script is out: the run ends
};

struct HeadlessDo {
  HeadlessStep step;
  Stroke stroke;  // the stroke it concerns (none for kSnapshot, kScriptExhausted)
};

enum class HeldPhase : uint8_t {
  kNone,
  kPressedUnseen,  // pressed by a query; its bits enter the matrix at the next query
  kShown,          // in the matrix; released when its queries are done
};

struct HeadlessStrokeState {
  std::size_t next_stroke = 0;  // into the script
  HeldPhase phase = HeldPhase::kNone;
  Stroke held;
  int queries_left = 0;
};

// The start of a key query.
std::vector<HeadlessDo> headless_query(HeadlessStrokeState& state, const std::vector<Stroke>& script);

// One stroke of a DOS read on an empty type-ahead buffer: `*done` once a
// stroke typed a character (or the script is out); called again otherwise.
std::vector<HeadlessDo> headless_read_step(HeadlessStrokeState& state, const std::vector<Stroke>& script,
                                           bool* done);

}  // namespace platform
