#include "platform/frontend/close_request.h"

#include <time.h>

#include "platform/dos_process.h"
#include "platform/machine/key_table.h"

namespace platform {
namespace {

// How long after the first ESC of a close request the program may take to end.
constexpr int64_t kCloseGraceMs = 3000;

// One for the process: whichever front end took the request.
bool g_end_requested = false;

}  // namespace

bool program_end_requested() {
  return g_end_requested;
}

int64_t monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void close_request_begin(CloseRequest& request) {
  if (request.active) return;
  g_end_requested = true;
  request.active = true;
  request.since_ms = 0;
}

void close_request_step(CloseRequest& request, KeyEventQueue& queue) {
  if (!request.active) return;
  // The grace time runs from the first ESC, not from the request: a loader
  // may still have been running then.
  const int64_t now = monotonic_ms();
  if (request.since_ms == 0) request.since_ms = now;
  if (now - request.since_ms > kCloseGraceMs) program_exit(1);
  if (!key_queue_empty(queue)) return;
  const KeyInfo* esc = key_by_name("ESC");
  if (esc == nullptr) program_exit(1);
  KeyEvent event;
  event.code = esc->code;
  event.transition = key_is_held(esc->code) ? KeyTransition::kRelease : KeyTransition::kPress;
  event.typed = esc->typed;
  key_queue_push(queue, event);
}

}  // namespace platform
