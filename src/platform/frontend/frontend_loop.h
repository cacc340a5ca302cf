// The loop that the window and the terminal front ends share: the key queue,
// the close request, waiting while idle, and showing the machine only when
// what it shows changed. Each host supplies only what is its own: taking its
// events, waiting for them, drawing, and ringing the bell.
//
// An idle key query (nothing changed, nothing queued) sleeps in the host's
// wait until the host has an event or the next deadline that exists (the
// host's own, such as the end of a lone ESC or of a flash), so a program left
// alone costs no wake-ups. A query still returns as soon as something
// changed.
#pragma once
#include <cstdint>

#include "platform/contract/frontend.h"
#include "platform/frontend/close_request.h"
#include "platform/frontend/key_event_queue.h"

namespace platform {

enum class Redraw : uint8_t { kChanges, kAll };

struct FrontendHost {
  // Takes what the host has ready, without waiting: keys into the loop's
  // queue, a wish to end into its close request, a need to redraw as
  // loop_redraw_all; sets the loop's host_deadline_ms.
  void (*poll)();
  // Sleeps until the host may have something to take, or until `deadline_ms`
  // on the monotonic clock (kNoDeadline: for as long as it takes).
  void (*wait)(int64_t deadline_ms);
  // Shows the machine as it is now; kAll when what the host shows cannot be
  // trusted. Returns false when it could not be shown (the terminal is away).
  bool (*present)(Redraw redraw);
  // Rings the bell once.
  void (*bell)();
};

// What the host shows, to tell whether the machine changed since.
struct ShownMachine {
  bool valid = false;
  uint64_t change_serial = 0;
  bool cursor_shown = false;
  int cursor_row = 0;
  int cursor_column = 0;
};

struct FrontendLoop {
  const FrontendHost* host = nullptr;
  KeyEventQueue queue;
  CloseRequest close;
  ShownMachine shown;
  uint64_t bells_heard = 0;
  uint64_t redraws_asked = 0;
  // When the host must poll again even with no event (its own timers).
  int64_t host_deadline_ms = kNoDeadline;
};

// The start of a key query (the front end's begin_query).
void loop_begin_query(FrontendLoop& loop);
// A DOS read on an empty type-ahead buffer (the front end's wait_for_character).
void loop_wait_for_character(FrontendLoop& loop);
// Rings what was rung and shows the machine if it changed; returns whether it drew.
bool loop_present_if_changed(FrontendLoop& loop);
// The next present draws everything (the host's picture was lost or covered).
void loop_redraw_all(FrontendLoop& loop);

}  // namespace platform
