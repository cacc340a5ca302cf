// A loader on a pseudo-terminal, as the window and headless front ends run
// it: what it can read, what it leaves running, and how it is ended.
#include "platform/dos/running_child.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "dos_test_helpers.h"
#include "platform/contract/frontend.h"
#include "platform/dos_process.h"
#include "platform/machine/machine.h"
#include "support/test_frontend.h"

namespace {

using dos_test::DosTree;

// What the test front end does each time the child-running hook is called.
std::function<void()> g_while_running;

void child_running(int wait_ms) {
  if (g_while_running) g_while_running();
  if (wait_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
}

void install_child_frontend() {
  tov_test::TestFrontend& frontend = tov_test::install_test_frontend();
  frontend.on_child_running = child_running;
}

// Waits until `done` holds; the limit only keeps a broken run from hanging.
bool eventually(const std::function<bool()>& done, int limit_ms = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

bool process_gone(pid_t pid) {
  // A process that has ended but is not yet reaped by its new parent counts as gone.
  const std::string stat = tov_test::read_file("/proc/" + std::to_string(pid) + "/stat");
  if (stat.empty()) return true;
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

class RunningChild : public DosTree, public ::testing::WithParamInterface<platform::ChildKeys> {
 protected:
  void SetUp() override {
    DosTree::SetUp();
    install_child_frontend();
    platform::set_child_keys(GetParam());
    platform::machine_reset();
    g_while_running = nullptr;
  }
  void TearDown() override {
    g_while_running = nullptr;
    platform::set_child_keys(platform::ChildKeys::kNone);
    platform::set_active_frontend(nullptr);
    DosTree::TearDown();
  }
  void script(const std::string& relative, const std::string& body) {
    tov_test::write_executable(path(relative), "#!/bin/sh\n" + body + "\n");
  }
  int16_t run(const char* program) {
    const char* argv[] = {program, nullptr};
    return platform::run_program(program, argv);
  }
  std::string screen_text() const {
    std::string out;
    for (const auto& row : platform::machine().text.cells) {
      for (const auto& cell : row)
        out.push_back(cell.code > 0 && cell.code < 0x80 ? static_cast<char>(cell.code) : ' ');
      out.push_back('\n');
    }
    return out;
  }
  bool shows(const std::string& text) const { return screen_text().find(text) != std::string::npos; }
  std::string mark(const std::string& name) const {
    std::string s = tov_test::read_file(path(name));
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
};

// Background programs started by a loader outlive it, as they would after
// the same loader run from a shell; the loader alone is waited for.
TEST_P(RunningChild, BackgroundProgramsOfALoaderOutliveIt) {
  const std::string alive = path("alive");
  script("bin/starter", "sh -c 'sleep 0.3; echo alive > \"" + alive + "\"' &\necho started\nexit 0");
  EXPECT_EQ(run("A:\\BIN\\STARTER.EXE"), 0);
  EXPECT_TRUE(shows("started")) << screen_text();
  EXPECT_TRUE(eventually([&] { return mark("alive") == "alive"; })) << "the background program was lost";
}

// A descendant that keeps the terminal open and keeps writing is not waited
// for: the output drain after the loader's end stops soon, long before the
// descendant's 2,000 lines have come out.
TEST_P(RunningChild, ADescendantThatKeepsWritingDoesNotHoldTheEnd) {
  const std::string count_file = path("count");
  script("bin/chatty",
         "( trap '' HUP; i=0; while [ $i -lt 2000 ] && echo line$i; do i=$((i+1)); sleep 0.005; done;"
         " echo $i > \"" +
             count_file + "\" ) &\nexit 0");
  EXPECT_EQ(run("A:\\BIN\\CHATTY.EXE"), 0);
  // The descendant ends at its first write after the terminal is gone.
  ASSERT_TRUE(eventually([&] { return !mark("count").empty(); })) << screen_text();
  EXPECT_LT(std::atoi(mark("count").c_str()), 1000) << "the drain waited for the descendant";
}

// An end asked for while the loader runs ends its whole group: SIGTERM
// first, SIGKILL after the grace time for a loader that ignores it.
TEST_P(RunningChild, AnEndRequestEndsTheLoadersGroupAndThenKillsWhatIgnoresIt) {
  struct Case {
    const char* label;
    const char* trap;
    int16_t status;
  };
  const Case cases[] = {{"ends on SIGTERM", "", 0x0100 | SIGTERM},
                        {"ignores SIGTERM", "trap '' TERM\n", 0x0100 | SIGKILL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    platform::machine_reset();
    tov_test::remove_tree(path("pids"));
    script("bin/stubborn", std::string(c.trap) + "sleep 60 &\necho $$ $! > \"" + path("pids") +
                               "\"\necho WAITING\nwhile :; do sleep 1; done");
    bool asked = false;
    g_while_running = [&] {
      if (!asked && shows("WAITING")) {
        asked = true;
        platform::end_running_child();
      }
    };
    EXPECT_EQ(run("A:\\BIN\\STUBBORN.EXE"), c.status) << screen_text();
    EXPECT_TRUE(asked);
    EXPECT_FALSE(platform::child_is_running());
    pid_t loader = 0, background = 0;
    ASSERT_EQ(std::sscanf(mark("pids").c_str(), "%d %d", &loader, &background), 2) << mark("pids");
    EXPECT_TRUE(eventually([&] { return process_gone(loader) && process_gone(background); }));
  }
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a child of the system is left";
}

INSTANTIATE_TEST_SUITE_P(Terminals, RunningChild,
                         ::testing::Values(platform::ChildKeys::kNone, platform::ChildKeys::kTyped),
                         [](const ::testing::TestParamInfo<platform::ChildKeys>& case_info) {
                           return case_info.param == platform::ChildKeys::kTyped ? "Typed" : "OutputOnly";
                         });

class TypedChild : public RunningChild {};

// Typed keys reach a loader that reads its terminal, as a terminal sends them.
TEST_P(TypedChild, KeysTypedReachALoaderThatReadsItsTerminal) {
  script("bin/asker", "printf 'NAME? '\nread answer </dev/tty\necho \"got [$answer]\"");
  bool typed = false;
  g_while_running = [&] {
    if (!typed && shows("NAME?")) {
      typed = true;
      platform::type_to_running_child("hello\r", 6);
    }
  };
  EXPECT_EQ(run("A:\\BIN\\ASKER.EXE"), 0);
  EXPECT_TRUE(shows("got [hello]")) << screen_text();
}

INSTANTIATE_TEST_SUITE_P(Window, TypedChild, ::testing::Values(platform::ChildKeys::kTyped));

class OutputOnlyChild : public RunningChild {};

// Without typed keys a loader has no terminal to wait on: /dev/tty cannot be
// opened, and its standard input is at end of file.
TEST_P(OutputOnlyChild, ALoaderHasNoTerminalToWaitOn) {
  script("bin/waiter", "if ( : </dev/tty ) 2>/dev/null; then echo HAS-TTY; exit 0; fi\nread line\nexit 7");
  EXPECT_EQ(run("A:\\BIN\\WAITER.EXE"), 7) << screen_text();
}

INSTANTIATE_TEST_SUITE_P(Headless, OutputOnlyChild, ::testing::Values(platform::ChildKeys::kNone));

}  // namespace
