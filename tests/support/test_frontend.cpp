#include "support/test_frontend.h"

#include "platform/contract/frontend.h"

namespace tov_test {
namespace {

TestFrontend g_frontend;

void begin_query() {
  ++g_frontend.queries;
  if (g_frontend.on_query) g_frontend.on_query();
}
void wait_for_character() {
  ++g_frontend.waits;
  if (g_frontend.on_wait_for_character) g_frontend.on_wait_for_character();
}
void child_starting() {
  if (g_frontend.on_child_starting) g_frontend.on_child_starting();
}
void child_ended() {
  if (g_frontend.on_child_ended) g_frontend.on_child_ended();
}
void child_running(int wait_ms) {
  if (g_frontend.on_child_running) g_frontend.on_child_running(wait_ms);
}
void shutdown(int status) {
  if (g_frontend.on_shutdown) g_frontend.on_shutdown(status);
}

constexpr platform::Frontend kOnTextPlane = {
    "test", begin_query, wait_for_character, child_starting, child_ended, child_running, true, shutdown,
};
constexpr platform::Frontend kToHostTerminal = {
    "test", begin_query, wait_for_character, child_starting, child_ended, child_running, false, shutdown,
};

}  // namespace

TestFrontend& install_test_frontend(ChildOutput child_output) {
  g_frontend = TestFrontend{};
  platform::set_active_frontend(child_output == ChildOutput::kOnTextPlane ? &kOnTextPlane : &kToHostTerminal);
  return g_frontend;
}

TestFrontend& test_frontend() {
  return g_frontend;
}

void uninstall_test_frontend() {
  platform::set_active_frontend(nullptr);
}

}  // namespace tov_test
