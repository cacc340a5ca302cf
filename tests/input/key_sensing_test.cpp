// Key sensing driven by key events on the virtual keyboard.
#include "input/key_sensing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "support/machine_view.h"
#include "support/test_frontend.h"

namespace {

// PC-98 key codes used below.
constexpr uint8_t kEsc = 0x00, kFour = 0x04, kBs = 0x0E, kTab = 0x0F, kQ = 0x10, kI = 0x17, kP = 0x19,
                  kReturn = 0x1C, kA = 0x1D, kS = 0x1E, kJ = 0x23, kC = 0x2B, kM = 0x2F, kSpace = 0x34,
                  kRollUp = 0x36, kRollDown = 0x37, kUp = 0x3A, kLeft = 0x3B, kRight = 0x3C, kDown = 0x3D,
                  kHome = 0x3E, kHelp = 0x3F, kKeypad4 = 0x46, kF1 = 0x62, kF2 = 0x63, kF3 = 0x64, kF4 = 0x65,
                  kF5 = 0x66, kF6 = 0x67, kF7 = 0x68, kF8 = 0x69, kF9 = 0x6A, kF10 = 0x6B, kShift = 0x70,
                  kCtrl = 0x74;

// A front end that takes no host events; a test may release keys after a number of queries.
int g_queries = 0;
int g_release_after_queries = -1;
std::vector<uint8_t> g_release_keys;

void quiet_begin_query() {
  ++g_queries;
  if (g_queries == g_release_after_queries) {
    for (uint8_t key : g_release_keys) tov_test::let_go_key(key);
  }
}

void install_quiet_frontend() {
  tov_test::TestFrontend& frontend = tov_test::install_test_frontend(tov_test::ChildOutput::kToHostTerminal);
  frontend.on_query = quiet_begin_query;
}

class KeySensingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_quiet_frontend();
    tov_test::machine_reset();
    g_queries = 0;
    g_release_after_queries = -1;
    g_release_keys.clear();
  }
  void TearDown() override { tov_test::machine_reset(); }
};

struct HeldCase {
  std::initializer_list<uint8_t> held;
  CommandCode expected;
};

TEST_F(KeySensingTest, FirstHeldKeyOfThePriorityOrderDecides) {
  const HeldCase cases[] = {
      {{}, CMD_NONE},
      {{kS}, CMD_NONE},
      {{kKeypad4}, CMD_NONE},
      {{kShift}, CMD_NONE},
      {{kCtrl, kShift, kS}, CMD_NONE},
      // each key of the table alone
      {{kEsc}, CMD_ESC},
      {{kFour}, CMD_Q4OP},
      {{kQ}, CMD_QCFG},
      {{kI}, CMD_INFO},
      {{kP}, CMD_JPOP},
      {{kA}, CMD_MAOP},
      {{kJ}, CMD_JCFG},
      {{kC}, CMD_CONT},
      {{kM}, CMD_MCFG},
      {{kBs}, CMD_BS},
      {{kTab}, CMD_TAB},
      {{kReturn}, CMD_RETURN},
      {{kSpace}, CMD_SPACE},
      {{kRollUp}, CMD_ROLLUP},
      {{kRollDown}, CMD_ROLLDOWN},
      {{kLeft}, CMD_LEFT},
      {{kDown}, CMD_DOWN},
      {{kUp}, CMD_UP},
      {{kRight}, CMD_RIGHT},
      {{kHome}, CMD_HOME},
      {{kHelp}, CMD_HELP},
      {{kF1}, CMD_CONT},
      {{kF2}, CMD_JCFG},
      {{kF3}, CMD_QCFG},
      {{kF4}, CMD_MCFG},
      {{kF5}, CMD_INFO},
      {{kF6}, CMD_JPOP},
      {{kF7}, CMD_Q4OP},
      {{kF8}, CMD_MAOP},
      {{kF9}, CMD_F9},
      {{kF10}, CMD_F10},
      // several keys: the priority order
      {{kReturn, kEsc}, CMD_ESC},
      {{kF10, kUp, kSpace, kTab, kM, kEsc}, CMD_ESC},
      {{kF1, kJ}, CMD_JCFG},
      {{kReturn, kTab}, CMD_TAB},
      {{kReturn, kBs}, CMD_BS},
      {{kReturn, kQ}, CMD_QCFG},
      {{kTab, kBs}, CMD_BS},
      {{kUp, kLeft}, CMD_LEFT},
      {{kUp, kDown}, CMD_DOWN},
      {{kRight, kUp}, CMD_UP},
      {{kHome, kRight}, CMD_RIGHT},
      {{kHelp, kHome}, CMD_HOME},
      {{kF1, kHelp}, CMD_HELP},
      {{kM, kBs}, CMD_MCFG},
      {{kA, kReturn}, CMD_MAOP},  // A (group 3) before RETURN (group 3, read again later)
      {{kReturn, kSpace}, CMD_RETURN},
      {{kRollDown, kRollUp}, CMD_ROLLUP},
      {{kSpace, kRollUp}, CMD_SPACE},
      {{kF9, kF8}, CMD_MAOP},
      {{kF2, kF6}, CMD_JCFG},
      {{kI, kQ}, CMD_QCFG},
      {{kFour, kQ}, CMD_Q4OP},
      {{kS, kShift, kF10}, CMD_F10},
  };
  for (const HeldCase& c : cases) {
    tov_test::machine_reset();
    for (uint8_t key : c.held) tov_test::hold_key(key, -1);
    std::vector<int> held(c.held.begin(), c.held.end());
    EXPECT_EQ(sense_key(), c.expected) << ::testing::PrintToString(held);
  }
}

TEST_F(KeySensingTest, SensingNeitherConsumesTheKeyNorTouchesTheBuffer) {
  tov_test::hold_key(kC, 'c');
  EXPECT_EQ(sense_key(), CMD_CONT);
  EXPECT_EQ(sense_key(), CMD_CONT);
  EXPECT_EQ(tov_test::type_ahead_count(), 1);
  tov_test::let_go_key(kC);
  EXPECT_EQ(sense_key(), CMD_NONE);
}

TEST_F(KeySensingTest, EachSenseIsOneQuery) {
  sense_key();
  tov_test::hold_key(kF10, -1);
  sense_key();  // the last test of the table: every group read, one query all the same
  EXPECT_EQ(g_queries, 2);
}

TEST_F(KeySensingTest, ReleaseWaitEndsOnlyWhenEveryTableKeyIsUp) {
  tov_test::hold_key(kReturn, 0x0D);
  tov_test::hold_key(kF4, -1);
  tov_test::hold_key(kShift, -1);  // not a table key: does not hold the wait
  g_release_keys = {kReturn, kF4};
  g_release_after_queries = 5;
  wait_key_release();
  EXPECT_EQ(g_queries, 5);
  EXPECT_EQ(sense_key(), CMD_NONE);
}

TEST_F(KeySensingTest, ReleaseWaitReturnsAtOnceWhenNothingIsHeld) {
  tov_test::hold_key(kShift, -1);
  wait_key_release();
  EXPECT_EQ(g_queries, 1);
}

TEST_F(KeySensingTest, FlushEmptiesTheTypeAheadBufferButLeavesTheMatrix) {
  tov_test::hold_key(kJ, 'j');
  tov_test::type_character('x');
  tov_test::type_character('y');
  ASSERT_EQ(tov_test::type_ahead_count(), 3);
  flush_type_ahead();
  EXPECT_EQ(tov_test::type_ahead_count(), 0);
  EXPECT_EQ(sense_key(), CMD_JCFG);
}

}  // namespace
