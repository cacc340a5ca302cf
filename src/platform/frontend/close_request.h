// Ending the program from the host side (the window's close button, Ctrl-C in
// the terminal) through the system's own way out: ESC is pressed and released
// until the program ends, which from the browser runs its exit sequence and
// from every dialog leads back to the browser. A program that has not ended
// after a grace time is ended through program_exit.
#pragma once
#include <cstdint>

#include "platform/frontend/key_event_queue.h"

namespace platform {

struct CloseRequest {
  bool active = false;
  int64_t since_ms = 0;
};

// Milliseconds of a clock that never goes back.
int64_t monotonic_ms();
// A time on that clock that never comes: nothing to wait for.
inline constexpr int64_t kNoDeadline = INT64_MAX;

void close_request_begin(CloseRequest& request);
// Feeds the next ESC press or release when the queue is empty; ends the
// program once the grace time is over.
void close_request_step(CloseRequest& request, KeyEventQueue& queue);

}  // namespace platform
