// The active front end, and the one way the system ends.
#include "platform/contract/frontend.h"

#include <cstdio>
#include <cstdlib>

#include "platform/dos_process.h"

namespace platform {

namespace {

// Until a host's main sets one: a machine nobody looks at. A key read has
// nothing to wait for, so it ends the process instead of hanging.
void null_begin_query() {}
void null_wait_for_character() {
  std::fputs("tov: a key was read with no front end to type it\n", stderr);
  std::exit(75);
}
void null_child_event() {}
void null_child_running(int) {}
void null_shutdown(int) {}

const Frontend kNullFrontend = {
    "none", null_begin_query, null_wait_for_character, null_child_event, null_child_event, null_child_running,
    true,   null_shutdown,
};

const Frontend* active = &kNullFrontend;
void (*exit_note)(int status) = nullptr;

}  // namespace

Frontend& active_frontend() {
  return const_cast<Frontend&>(*active);
}

void set_active_frontend(const Frontend* frontend) {
  active = frontend != nullptr ? frontend : &kNullFrontend;
}

void set_exit_note(void (*note)(int status)) {
  exit_note = note;
}

void program_exit(int status) {
  active_frontend().shutdown(status);
  std::fflush(nullptr);
  if (exit_note != nullptr) {
    exit_note(status);
    std::fflush(nullptr);
  }
  std::exit(status);
}

}  // namespace platform
