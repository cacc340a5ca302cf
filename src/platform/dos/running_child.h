// The program that run_program is waiting for, as the front ends reach it:
// to type into its terminal, and to end it when the user ends the system.
#pragma once
#include <cstddef>
#include <cstdint>

namespace platform {

// How a child shown on the text plane holds its pseudo-terminal.
enum class ChildKeys : uint8_t {
  // Output only: the terminal is not its controlling terminal, so opening
  // /dev/tty fails and nothing can wait there for a key (headless).
  kNone,
  // Its controlling terminal: the front end types the host's keys into it
  // (type_to_running_child), so programs that read their terminal work.
  kTyped,
};
// Set once by a front end that shows children on the text plane; kNone until then.
void set_child_keys(ChildKeys keys);

// Whether a child is running now.
bool child_is_running();

// Asks the running child to end: its process group gets SIGTERM at once and
// SIGKILL when it has not ended after a grace time. Safe in a signal handler;
// does nothing when no child runs.
void end_running_child();
inline constexpr int kChildEndGraceMs = 2000;

// Bytes for the child's terminal, as a terminal sends them for keys (kTyped only).
void type_to_running_child(const char* bytes, std::size_t count);

}  // namespace platform
