// The browser shell against directories and lists at the edges of its numbers:
// start-up's list pass over more entries than 16 bits count.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "app/browser_steps.h"
#include "app/command_handlers.h"
#include "app/shell.h"
#include "app_harness.h"
#include "support/headless_run.h"
#include "support/machine_view.h"

namespace {

using app_test::cells_text;

class ListPassPastSixteenBits : public ::testing::Test {
 protected:
  void SetUp() override {
    app_test::fresh_machine();
    app_test::exit_report().clear();
    std::string error;
    ASSERT_TRUE(tov_test::configure_drives({{'A', root.path}}, {}, &error)) << error;
    state = &browser_state();
    free_entries(&state->head);
    *state = BrowserState{};
  }
  void TearDown() override { free_entries(&state->head); }

  // `count` empty JPG files F00000.JPG, F00001.JPG, ... in the drive's root.
  void make_files(int count) {
    char name[32];
    for (int i = 0; i < count; ++i) {
      std::snprintf(name, sizeof name, "/F%05d.JPG", i);
      std::ofstream(root.path + name).put('x');
    }
  }

  tov_test::TempDir root;
  BrowserState* state = nullptr;
};

// The list pass counts the list in the same width as every other step: a start
// directory past 32767 entries gets its true page count, and its pages turn.
TEST_F(ListPassPastSixteenBits, ListPassOverMoreEntriesThanSixteenBitsCountPagesThemAll) {
  constexpr int kFiles = 32800;  // 455 full pages and 40 entries
  make_files(kFiles);
  std::snprintf(state->image_dir, sizeof state->image_dir, "A:\\*");
  list_pass(*state);
  ASSERT_EQ(total_entries(*state), kFiles);
  EXPECT_EQ(state->page_count, 456);
  EXPECT_EQ(cells_text(21, 66, 12), "Page:1/456  ");
  EXPECT_EQ(cells_text(1, 2, 10), "F00000.JPG");

  cmd_next_page(*state);
  EXPECT_EQ(state->page, 2);
  EXPECT_EQ(cells_text(1, 2, 10), "F00072.JPG");
  EXPECT_EQ(cells_text(21, 66, 12), "Page:2/456  ");
}

}  // namespace
