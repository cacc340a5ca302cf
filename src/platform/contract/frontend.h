// What a front end does for the platform: take host events into the machine's
// keyboard, show the machine, and restore the host on the way out. Exactly one
// front end is active; the platform calls it from the operations the system
// uses, on the one thread.
#pragma once

namespace platform {

struct Frontend {
  const char* name;
  // At the start of each key query (group 0 read): take pending host events
  // into the matrix and show what changed; it may sleep a few milliseconds
  // when nothing changed since the last query.
  void (*begin_query)();
  // A DOS key read found the type-ahead buffer empty: block until a host key
  // types a character (or end the program, headless, when the script is out).
  void (*wait_for_character)();
  // A child program starts / has ended. Terminal front ends hand over the
  // terminal; others keep the screen.
  void (*child_starting)();
  void (*child_ended)();
  // While a child runs: take host events and show the text plane; wait up to
  // `wait_ms` for something to happen. Returns nothing; called repeatedly.
  void (*child_running)(int wait_ms);
  // Whether the child's output is shown on the virtual text plane (true) or
  // goes straight to the host terminal (false).
  bool child_output_on_text_plane;
  // Restores the host and writes the last snapshot; the process then exits.
  void (*shutdown)(int status);
};

// Called once the front end has restored the host, just before the process
// exits with `status`: the host's last words on standard error.
void set_exit_note(void (*note)(int status));

// The active front end; set once by the host's main before the system starts.
Frontend& active_frontend();
void set_active_frontend(const Frontend* frontend);

}  // namespace platform
