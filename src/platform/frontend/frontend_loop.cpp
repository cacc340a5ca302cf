#include "platform/frontend/frontend_loop.h"

#include "platform/machine/machine.h"

namespace platform {
namespace {

bool machine_changed_since(const ShownMachine& shown, const Machine& m) {
  return !shown.valid || shown.change_serial != m.change_serial || shown.cursor_shown != m.cursor_shown ||
         shown.cursor_row != m.cursor_row || shown.cursor_column != m.cursor_column;
}

ShownMachine shown_now(const Machine& m) {
  return ShownMachine{true, m.change_serial, m.cursor_shown, m.cursor_row, m.cursor_column};
}

// The host's events and what the close request feeds.
void take_host_events(FrontendLoop& loop) {
  loop.host->poll();
  close_request_step(loop.close, loop.queue);
}

}  // namespace

bool loop_present_if_changed(FrontendLoop& loop) {
  const Machine& m = machine();
  if (m.bell_count != loop.bells_heard) {
    loop.bells_heard = m.bell_count;
    loop.host->bell();
  }
  if (!machine_changed_since(loop.shown, m)) return false;
  const Redraw redraw = loop.shown.valid ? Redraw::kChanges : Redraw::kAll;
  // Taken before drawing: drawing may switch the display, which asks for a
  // full redraw of its own.
  const ShownMachine now = shown_now(m);
  const uint64_t redraws_asked = loop.redraws_asked;
  if (!loop.host->present(redraw)) return false;
  if (loop.redraws_asked == redraws_asked) loop.shown = now;
  return true;
}

void loop_redraw_all(FrontendLoop& loop) {
  loop.shown.valid = false;
  ++loop.redraws_asked;
}

void loop_begin_query(FrontendLoop& loop) {
  take_host_events(loop);
  const bool keys_changed = key_queue_apply(loop.queue, QueueStep::kOneQuery);
  const bool drew = loop_present_if_changed(loop);
  if (keys_changed || drew || !key_queue_empty(loop.queue) || loop.close.active) return;
  loop.host->wait(loop.host_deadline_ms);
  take_host_events(loop);
  key_queue_apply(loop.queue, QueueStep::kOneQuery);
  loop_present_if_changed(loop);
}

void loop_wait_for_character(FrontendLoop& loop) {
  for (;;) {
    take_host_events(loop);
    key_queue_apply(loop.queue, QueueStep::kUntilCharacter);
    loop_present_if_changed(loop);
    if (machine().keyboard.type_ahead_count > 0) return;
    if (key_queue_empty(loop.queue) && !loop.close.active) loop.host->wait(loop.host_deadline_ms);
  }
}

}  // namespace platform
