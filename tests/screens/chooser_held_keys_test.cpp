// The launch-pattern chooser with several keys held at once, in-process: a
// front end that sets the key-state matrix anew at every query.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "platform/display.h"
#include "screens/pattern_chooser.h"
#include "support/machine_view.h"
#include "support/test_frontend.h"

namespace {

constexpr uint8_t kEsc = 0x00, kReturn = 0x1C, kUp = 0x3A, kDown = 0x3D;

// The keys held at each query, in order; after the last, none.
std::vector<std::set<uint8_t>>& held_per_query() {
  static std::vector<std::set<uint8_t>> queries;
  return queries;
}
std::size_t& next_query() {
  static std::size_t index = 0;
  return index;
}

void matrix_begin_query() {
  for (int code = 0; code < 128; ++code) tov_test::let_go_key(static_cast<uint8_t>(code));
  std::size_t& index = next_query();
  if (index < held_per_query().size()) {
    for (uint8_t code : held_per_query()[index]) tov_test::hold_key(code, -1);
    ++index;
  } else {
    ADD_FAILURE() << "the chooser asked for more queries than the case has";
    tov_test::hold_key(kEsc, -1);  // leave the chooser rather than spin
  }
}
void no_character() {
  ADD_FAILURE() << "the chooser never reads the type-ahead buffer";
  tov_test::type_character(0x0D);
}

void install_matrix_frontend() {
  tov_test::TestFrontend& frontend = tov_test::install_test_frontend();
  frontend.on_query = matrix_begin_query;
  frontend.on_wait_for_character = no_character;
}

struct HeldCase {
  const char* name;
  std::vector<std::set<uint8_t>> queries;
  int16_t result;
};

void PrintTo(const HeldCase& c, std::ostream* os) {
  *os << c.name;
}

class ChooserHeldKeys : public testing::TestWithParam<HeldCase> {};

TEST_P(ChooserHeldKeys, SensePriorityDecides) {
  const HeldCase& c = GetParam();
  tov_test::machine_reset();
  install_matrix_frontend();
  platform::display_mode(platform::kModeGraphics);
  platform::text_window(1, 1, 18, 80);
  held_per_query() = c.queries;
  next_query() = 0;
  EXPECT_EQ(choose_pattern(1), c.result);
  EXPECT_EQ(next_query(), c.queries.size()) << "every query of the case was taken";
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ChooserHeldKeys,
    testing::Values(
        // Down wins over up; the bar moves once while both stay held, then RETURN takes line 1.
        HeldCase{"UpAndDownMoveDown", {{kUp, kDown}, {kUp, kDown}, {}, {kReturn}}, 2},
        HeldCase{"DownAndUpTwiceMoveDownTwice", {{kUp, kDown}, {}, {kDown, kUp}, {}, {kReturn}}, 3},
        HeldCase{"EscWithReturnCancels", {{kReturn, kEsc}}, 0},
        HeldCase{"ReturnWithUpChoosesTheLineTheBarIsOn", {{kReturn, kUp}}, 1}),
    [](const testing::TestParamInfo<HeldCase>& case_info) { return std::string(case_info.param.name); });

}  // namespace
