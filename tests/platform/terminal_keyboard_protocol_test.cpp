// The terminal front end and the kitty keyboard protocol, with the test as the
// terminal on a pseudo-terminal: the protocol is asked for, switched on where
// the terminal answers, its key reports are taken, and it is switched off on
// the way out.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "support/headless_run.h"
#include "support/host_tools.h"

namespace {

// The test as the terminal: tov on a 100 x 30 pseudo-terminal whose other end it holds.
struct FakeTerminal : tov_tools::PtyRun {
  FakeTerminal(const std::string& disk, const std::string& program)
      : tov_tools::PtyRun(tov_tools::pty_options({program, "--frontend=terminal", "--drive", "A=" + disk},
                                                 disk, 30, 100)) {}
  // Reads until `text` has been written (after `from`); false when the
  // program ends first or the guard runs out.
  bool wait_for(const std::string& text, std::size_t from = 0) {
    return tov_tools::PtyRun::wait_for(text, from) != std::string::npos;
  }
  void send(const std::string& bytes) const { EXPECT_TRUE(tov_tools::PtyRun::send(bytes)); }
};

struct Installation : tov_tools::Installation {
  Installation() : tov_tools::Installation(tov_test::tov_binary(), {"SUN.JPG"}) {
    EXPECT_TRUE(ready) << error;
  }
};

constexpr char kQuery[] = "\x1b[?u\x1b[c";
constexpr char kPush[] = "\x1b[>11u";
constexpr char kPop[] = "\x1b[<u";
constexpr char kLeaveScreen[] = "\x1b[?1049l";

class TerminalKeyboardProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tov_test::file_exists(tov_test::tov_binary())) GTEST_SKIP() << "tov is not built";
  }
};

TEST_F(TerminalKeyboardProtocolTest, IsSwitchedOnWhereTheTerminalAnswersAndOffOnTheWayOut) {
  Installation install;
  FakeTerminal term(install.disk, install.program);
  ASSERT_TRUE(term.wait_for(kQuery)) << term.output;
  term.send("\x1b[?0u\x1b[?62;22c");
  ASSERT_TRUE(term.wait_for(kPush)) << term.output;
  ASSERT_TRUE(term.wait_for("SUN.JPG")) << term.output;
  // ESC pressed and released as the protocol reports them.
  term.send("\x1b[27u");
  term.send("\x1b[27;1:3u");
  EXPECT_EQ(term.wait_for_end(), 1);
  const std::size_t pop = term.output.rfind(kPop);
  ASSERT_NE(pop, std::string::npos) << "the protocol was not switched off";
  EXPECT_LT(pop, term.output.rfind(kLeaveScreen));
}

TEST_F(TerminalKeyboardProtocolTest, CtrlCReportedByTheProtocolEndsTheProgramThroughItsExit) {
  Installation install;
  FakeTerminal term(install.disk, install.program);
  ASSERT_TRUE(term.wait_for(kQuery)) << term.output;
  term.send("\x1b[?0u\x1b[?62;22c");
  // A terminal reports keys this way only once the protocol is switched on.
  ASSERT_TRUE(term.wait_for(kPush)) << term.output;
  ASSERT_TRUE(term.wait_for("SUN.JPG")) << term.output;
  term.send("\x1b[99;5u");
  EXPECT_EQ(term.wait_for_end(), 1);
  // The exit sequence ran: the function-key line was shown again before the end.
  EXPECT_NE(term.output.rfind("Cont"), std::string::npos);
  EXPECT_NE(term.output.rfind(kPop), std::string::npos);
}

TEST_F(TerminalKeyboardProtocolTest, StaysOffWhereTheTerminalOnlyAnswersTheAttributes) {
  Installation install;
  FakeTerminal term(install.disk, install.program);
  ASSERT_TRUE(term.wait_for(kQuery)) << term.output;
  term.send("\x1b[?62;22c");
  ASSERT_TRUE(term.wait_for("SUN.JPG")) << term.output;
  term.send("\x1b");
  EXPECT_EQ(term.wait_for_end(), 1);
  EXPECT_EQ(term.output.find(kPush), std::string::npos);
  EXPECT_EQ(term.output.find(kPop), std::string::npos);
}

}  // namespace
