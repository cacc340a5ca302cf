// The one front end of the in-process tests. Every hook does nothing until a
// test gives it something to do; the counts say how often the system asked.
//
//   tov_test::TestFrontend& frontend = tov_test::install_test_frontend();
//   frontend.on_wait_for_character = [] { platform::keyboard_type(0x0D); };  // RETURN at every key wait
#pragma once
#include <cstdint>
#include <functional>

namespace tov_test {

enum class ChildOutput : uint8_t { kOnTextPlane, kToHostTerminal };

struct TestFrontend {
  std::function<void()> on_query;               // at the start of each key query
  std::function<void()> on_wait_for_character;  // a DOS key read found the buffer empty
  std::function<void()> on_child_starting;
  std::function<void()> on_child_ended;
  std::function<void(int wait_ms)> on_child_running;
  std::function<void(int status)> on_shutdown;
  int queries = 0;  // key queries so far
  int waits = 0;    // waits for a character so far
};

// Makes the test front end the active one, with no hooks and the counts at 0,
// and returns it for the test to set up. The machine is left as it is.
TestFrontend& install_test_frontend(ChildOutput child_output = ChildOutput::kOnTextPlane);
// The test front end as the last install left it.
TestFrontend& test_frontend();
// Leaves the system with no active front end.
void uninstall_test_frontend();

}  // namespace tov_test
