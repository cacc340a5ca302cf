// Entering and leaving directories over host trees seen as DOS drives, the
// list pass, and the ways the program ends from inside the browser.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/browser_steps.h"
#include "app/command_handlers.h"
#include "app/shell.h"
#include "app_harness.h"
#include "catalogue/entry_allocator.h"
#include "platform/console.h"
#include "support/headless_run.h"
#include "support/machine_view.h"

namespace {

using app_test::cells_text;

// Runs the browser's directory commands over temporary host trees mounted as drive A and checks
// the state together with the screen. start_in puts a search path into the state and runs
// list_pass; bar_to steps down with cmd_down; cmd_open then enters the directory under the bar.
// Several tests delete part of the tree between listing and opening, so the list names something
// that is gone. The state, the exit report and the allocation limit outlive a test, so SetUp
// resets them. The death tests end the program in a child process and match the report the harness
// writes to standard error.
int bar_pixel(int cell) {
  return app_test::pixel(160 * (cell / 18) + 70, 16 * (cell % 18) + 9);
}

class DirectoryMoves : public ::testing::Test {
 protected:
  void SetUp() override {
    app_test::fresh_machine();
    // The report only grows, so text left from an earlier key wait could satisfy a death test's
    // pattern.
    app_test::exit_report().clear();
    limit_entry_allocations(-1);
    std::string error;
    ASSERT_TRUE(tov_test::configure_drives({{'A', root.path}}, {}, &error)) << error;
    state = &browser_state();
    // Must come before the assignment below, which overwrites the head and with it the only way to
    // reach the entries behind it.
    free_entries(&state->head);
    *state = BrowserState{};
  }
  void TearDown() override {
    // Lifts the limit, so that one set by a test does not reach the next one.
    limit_entry_allocations(-1);
    free_entries(&state->head);
  }

  // `search_path` carries its wildcard, as in "A:\\SUB\\*". list_pass reads it from image_dir, so
  // the copy comes first.
  void start_in(const std::string& search_path) {
    std::snprintf(state->image_dir, sizeof state->image_dir, "%s", search_path.c_str());
    list_pass(*state);
  }
  // Moves the bar down to list position `position` of page 1.
  void bar_to(int position) {
    while (app_test::position_of(*state, state->current) < position) cmd_down(*state);
  }
  // Returns a copy, which stays valid when a command frees the list the name came from.
  std::string current_name() { return state->current->name; }

  tov_test::TempDir root;
  BrowserState* state = nullptr;
};

TEST_F(DirectoryMoves, ListPassShowsTheFirstPageWithTheBarOnCellZero) {
  tov_test::make_dirs(root.path + "/SUB");
  // D.TXT is there to be left out: the total is four. The rows checked below put the directory
  // first, then JPG, Q4 and MAG, so B.JPG stands before A.Q4.
  for (const char* name : {"B.JPG", "A.Q4", "C.MAG", "D.TXT"})
    tov_test::write_file(root.path + "/" + name, "x");
  start_in("A:\\*");
  EXPECT_EQ(state->page, 1);
  EXPECT_EQ(state->page_count, 1);
  EXPECT_EQ(state->cell, 0);
  EXPECT_EQ(state->current, &state->head);
  EXPECT_EQ(total_entries(*state), 4);
  EXPECT_EQ(cells_text(1, 2, 3), "SUB");
  EXPECT_EQ(cells_text(1, 14, 5), "<DIR>");
  EXPECT_EQ(cells_text(2, 2, 5), "B.JPG");
  EXPECT_EQ(cells_text(3, 2, 4), "A.Q4");
  EXPECT_EQ(cells_text(4, 2, 5), "C.MAG");
  EXPECT_EQ(cells_text(21, 5, 42), "DIR=No.1   JPG=No.1   Q4=No.1   MAG=No.1  ");
  EXPECT_EQ(cells_text(22, 24, 10), "[Path]:A:\\");
  EXPECT_EQ(bar_pixel(0), 1);
  EXPECT_EQ(app_test::pixel(344, 365), 11);
}

TEST_F(DirectoryMoves, EnteringASubdirectoryFromPageThreeShowsItsFirstPageWithTheBarOnDotDot) {
  for (int i = 0; i < 150; ++i) {
    char name[8];
    // Zero padding makes name order equal number order, so D145 is at position 145.
    std::snprintf(name, sizeof name, "D%03d", i);
    tov_test::make_dirs(root.path + "/" + name);
  }
  tov_test::write_file(root.path + "/D145/X.JPG", "x");
  start_in("A:\\*");
  cmd_next_page(*state);
  cmd_next_page(*state);
  ASSERT_EQ(state->page, 3);
  // Page three starts at position 2 * 72 = 144, so one step down from its first entry reaches
  // D145.
  cmd_down(*state);
  ASSERT_EQ(current_name(), "D145");
  EXPECT_EQ(cmd_open(*state), LoopNext::kSenseAgain);
  EXPECT_STREQ(state->image_dir, "A:\\D145\\*");
  EXPECT_EQ(state->page, 1);
  EXPECT_EQ(state->page_count, 1);
  // Below the root a list starts with "." and "..", so the bar waits on cell 1, ready to go back
  // up.
  EXPECT_EQ(state->cell, 1);
  EXPECT_EQ(current_name(), "..");
  EXPECT_EQ(state->mark_count, 0);
  EXPECT_EQ(cells_text(21, 66, 10), "Page:1/1  ");
  EXPECT_EQ(cells_text(22, 24, 15), "[Path]:A:\\D145 ");
  EXPECT_EQ(cells_text(1, 2, 1), ".");
  EXPECT_EQ(cells_text(2, 2, 2), "..");
  EXPECT_EQ(cells_text(3, 2, 5), "X.JPG");
  // The second list column was filled on the first two pages of the old directory; three entries
  // must leave it blank.
  EXPECT_EQ(cells_text(1, 22, 4), "    ");
  EXPECT_EQ(bar_pixel(1), 1);
  EXPECT_EQ(bar_pixel(1 + 18), 0);
}

TEST_F(DirectoryMoves, LeavingToTheParentPutsTheBarOnTheDirectoryLeft) {
  for (int i = 0; i < 80; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "D%02d", i);
    tov_test::make_dirs(root.path + "/" + name);
  }
  struct Case {
    const char* left;
    int page, cell;
  };
  // Position 79 is page 2, cell 7. D71 and D72 are the last entry of page one and the first of
  // page two.
  for (const Case c : {Case{"D79", 2, 7}, Case{"D72", 2, 0}, Case{"D05", 1, 5}, Case{"D71", 1, 71}}) {
    SCOPED_TRACE(c.left);
    app_test::fresh_machine();
    free_entries(&state->head);
    *state = BrowserState{};
    start_in(std::string("A:\\") + c.left + "\\*");
    bar_to(1);
    ASSERT_EQ(current_name(), "..");
    EXPECT_EQ(cmd_open(*state), LoopNext::kSenseAgain);
    EXPECT_STREQ(state->image_dir, "A:\\*");
    // saved_name carries the name of the directory left over to the parent's list, where it
    // decides which entry gets the bar.
    EXPECT_STREQ(state->saved_name, c.left);
    EXPECT_EQ(current_name(), c.left);
    EXPECT_EQ(state->page, c.page);
    EXPECT_EQ(state->cell, c.cell);
    EXPECT_EQ(state->bar_cell, c.cell);
    EXPECT_EQ(bar_pixel(c.cell), 1);
    EXPECT_EQ(cells_text(21, 66, 10), std::string("Page:") + std::to_string(c.page) + "/2  ");
    EXPECT_EQ(cells_text(1, 2, 3), c.page == 2 ? "D72" : "D00");
  }
}

TEST_F(DirectoryMoves, MarksGoWithTheListWhenTheDirectoryChanges) {
  tov_test::make_dirs(root.path + "/SUB");
  tov_test::write_file(root.path + "/A.JPG", "x");
  start_in("A:\\*");
  bar_to(1);
  cmd_mark(*state);
  ASSERT_EQ(state->mark_count, 1);
  // Marking also steps the bar down. A.JPG is the last of two entries, so the bar wraps to SUB and
  // cmd_open can enter it.
  ASSERT_EQ(current_name(), "SUB");
  cmd_open(*state);
  EXPECT_EQ(state->mark_count, 0);
  EXPECT_EQ(cells_text(21, 48, 11), "Mark:No.0  ");
  cmd_open(*state);  // ".." back up
  EXPECT_EQ(current_name(), "SUB");
  // The parent is read afresh on the way back, so A.JPG has a new entry without its mark.
  EXPECT_EQ(app_test::entry_at(*state, 1)->mark_number, 0);
  EXPECT_EQ(state->mark_seq, 1);
}

TEST_F(DirectoryMoves, ASearchPathThatWouldNotFitIsNotEntered) {
  std::string host = root.path;
  std::string dos = "A:";
  for (int i = 0; i < 12; ++i) {
    host += "/AAAAAAAA";
    dos += "\\AAAAAAAA";
  }
  // Two characters for the drive and twelve times nine for the directories. "\\BBBBBB\\*" adds
  // nine more, 119 in all, and the closing null makes 120 bytes.
  ASSERT_EQ(dos.size(), 110u);
  tov_test::make_dirs(host + "/BBBBBB");   // A:\...\BBBBBB\* is 119 characters
  tov_test::make_dirs(host + "/CCCCCCC");  // one more would need 121 bytes
  struct Case {
    int position;
    const char* name;
    bool entered;
  };
  // Positions 0 and 1 are "." and "..", so the two long-named directories are at 2 and 3.
  for (const Case c : {Case{3, "CCCCCCC", false}, Case{2, "BBBBBB", true}}) {
    SCOPED_TRACE(c.name);
    app_test::fresh_machine();
    free_entries(&state->head);
    *state = BrowserState{};
    start_in(dos + "\\*");
    bar_to(c.position);
    ASSERT_EQ(current_name(), c.name);
    // The bell counter keeps running over the cases, so only the difference from here counts.
    const uint64_t bells = tov_test::bell_count();
    const std::string before = app_test::screen_text();
    EXPECT_EQ(cmd_open(*state), LoopNext::kSenseAgain);
    if (c.entered) {
      EXPECT_EQ(std::string(state->image_dir), dos + "\\" + c.name + "\\*");
      EXPECT_EQ(std::strlen(state->image_dir), 119u);
      EXPECT_EQ(current_name(), "..");
      EXPECT_EQ(tov_test::bell_count(), bells);
    } else {
      EXPECT_EQ(std::string(state->image_dir), dos + "\\*");
      EXPECT_EQ(current_name(), c.name);
      EXPECT_EQ(total_entries(*state), 4);
      // A refused directory leaves list, path and screen as they were; the single bell is the only
      // sign.
      EXPECT_EQ(app_test::screen_text(), before);
      EXPECT_EQ(tov_test::bell_count(), bells + 1);
    }
  }
}

TEST_F(DirectoryMoves, ASubdirectoryGoneBeforeItIsEnteredBringsTheUserBackWithTheBell) {
  tov_test::make_dirs(root.path + "/SUB");
  tov_test::make_dirs(root.path + "/KEEP");
  tov_test::write_file(root.path + "/X.JPG", "x");
  start_in("A:\\*");
  bar_to(1);
  ASSERT_EQ(current_name(), "SUB");
  // Removed after the list was read, so the bar still stands on an entry whose directory no longer
  // exists.
  tov_test::remove_tree(root.path + "/SUB");
  const uint64_t bells = tov_test::bell_count();
  EXPECT_EQ(cmd_open(*state), LoopNext::kSenseAgain);
  EXPECT_EQ(tov_test::bell_count(), bells + 1);
  EXPECT_STREQ(state->image_dir, "A:\\*");
  // The parent has been read again: SUB is missing from it, and with no entry to return to the bar
  // goes to the head.
  EXPECT_EQ(total_entries(*state), 2);
  EXPECT_EQ(app_test::position_of(*state, state->current), 0);
  EXPECT_EQ(state->cell, 0);
  EXPECT_EQ(state->page, 1);
  EXPECT_EQ(cells_text(1, 2, 4), "KEEP");
  EXPECT_EQ(cells_text(2, 2, 5), "X.JPG");
  EXPECT_EQ(cells_text(3, 2, 3), "   ");
  EXPECT_EQ(bar_pixel(0), 1);
  EXPECT_EQ(bar_pixel(1), 0);
  EXPECT_EQ(cells_text(21, 5, 10), "DIR=No.1  ");
}

TEST_F(DirectoryMoves, AParentGoneWithTheDirectoryLeftClimbsToWhatIsStillThere) {
  tov_test::make_dirs(root.path + "/P/C");
  tov_test::write_file(root.path + "/P/C/Y.JPG", "x");
  tov_test::write_file(root.path + "/X.JPG", "x");
  start_in("A:\\P\\C\\*");
  bar_to(1);
  ASSERT_EQ(current_name(), "..");
  // Takes away both the directory shown and its parent, so ".." leads to A:\\P, which is gone too,
  // and the climb goes on to the root.
  tov_test::remove_tree(root.path + "/P");
  const uint64_t bells = tov_test::bell_count();
  EXPECT_EQ(cmd_open(*state), LoopNext::kSenseAgain);
  // One bell for the whole climb, not one for each missing level.
  EXPECT_EQ(tov_test::bell_count(), bells + 1);
  EXPECT_STREQ(state->image_dir, "A:\\*");
  EXPECT_EQ(current_name(), "X.JPG");
  EXPECT_EQ(state->cell, 0);
  EXPECT_EQ(cells_text(1, 2, 5), "X.JPG");
  EXPECT_EQ(cells_text(22, 24, 12), "[Path]:A:\\  ");
}

TEST_F(DirectoryMoves, FindSavedEntryHasNoAnswerForANameNotInTheList) {
  tov_test::write_file(root.path + "/A.JPG", "x");
  tov_test::write_file(root.path + "/B.JPG", "x");
  start_in("A:\\*");
  // No entry can have position -7, so finding it unchanged after the failed search shows that the
  // output was not written.
  EntryCount position = -7;
  std::snprintf(state->saved_name, sizeof state->saved_name, "%s", "B.JPG");
  EXPECT_EQ(find_saved_entry(*state, &position), app_test::entry_at(*state, 1));
  EXPECT_EQ(position, 1);
  std::snprintf(state->saved_name, sizeof state->saved_name, "%s", "GONE.JPG");
  position = -7;
  EXPECT_EQ(find_saved_entry(*state, &position), nullptr);
  EXPECT_EQ(position, -7);
  // show_entry_at keeps the bar inside the list whatever position it is given.
  show_entry_at(*state, 40);
  // Position 40 in a list of two entries is brought back to the last one, position 1.
  EXPECT_EQ(app_test::position_of(*state, state->current), 1);
  EXPECT_EQ(state->cell, 1);
  EXPECT_EQ(bar_pixel(1), 1);
}

TEST_F(DirectoryMoves, ShowEntryAtOnAListThatCameBackEmptyShowsAnEmptyPage) {
  tov_test::write_file(root.path + "/A.JPG", "x");
  start_in("A:\\*");
  tov_test::remove_tree(root.path + "/A.JPG");
  // The list is read again by hand, without list_pass, to get an empty list into show_entry_at.
  // The old entries go back first because the read fills the same head.
  free_entries(&state->head);
  ASSERT_EQ(read_directory(&state->head, state->image_dir, &state->dir_count, &state->file_count,
                           &state->counts, ListKind::kImageFiles),
            0);
  ASSERT_EQ(total_entries(*state), 0);
  show_entry_at(*state, 0);
  EXPECT_EQ(state->current, &state->head);
  EXPECT_EQ(state->cell, 0);
  EXPECT_EQ(state->page, 1);
  EXPECT_EQ(app_test::row_text(1), std::string(80, ' '));
  // The page number stays 1 although no entries make zero pages; `current` points at the blank
  // head rather than at nothing.
  EXPECT_EQ(cells_text(21, 66, 10), "Page:1/0  ");
  EXPECT_EQ(bar_pixel(0), 1);
}

using DirectoryMovesDeathTest = DirectoryMoves;

TEST_F(DirectoryMovesDeathTest, AnEntryListThatCannotBeAllocatedEndsWithMessageFour) {
  for (const char* name : {"A.JPG", "B.JPG", "C.JPG", "D.JPG"})
    tov_test::write_file(root.path + "/" + name, "x");
  // The head is part of the state, so four files need three allocated entries and the third is
  // refused. The limit is set inside the statement, which runs in the child process only. The
  // pattern wants the message at a key wait, then the restored modes.
  EXPECT_EXIT(
      {
        limit_entry_allocations(2);
        start_in("A:\\*");
      },
      ::testing::ExitedWithCode(1),
      "message 4 on screen(.|\n)*status=1 graphics=0 cursor=1 fkeys=1 window=1,24");
}

TEST_F(DirectoryMovesDeathTest, RunningOutOfMemoryOnEnteringADirectoryEndsWithMessageFour) {
  tov_test::make_dirs(root.path + "/SUB");
  for (const char* name : {"A.JPG", "B.JPG", "C.JPG"}) tov_test::write_file(root.path + "/SUB/" + name, "x");
  // The limit comes after the first listing so that it strikes while SUB is read: with "." and
  // ".." it has five entries, four of them to be allocated.
  EXPECT_EXIT(
      {
        start_in("A:\\*");
        limit_entry_allocations(1);
        cmd_open(*state);
      },
      ::testing::ExitedWithCode(1), "message 4 on screen(.|\n)*status=1 graphics=0 cursor=1 fkeys=1");
}

TEST_F(DirectoryMovesDeathTest, AnEmptiedRootEndsTheProgramWithMessageThree) {
  tov_test::make_dirs(root.path + "/SUB");
  // SUB was the root's only entry, so falling back from the missing directory finds an empty root
  // with nothing left to show.
  EXPECT_EXIT(
      {
        start_in("A:\\*");
        tov_test::remove_tree(root.path + "/SUB");
        cmd_open(*state);
      },
      ::testing::ExitedWithCode(1), "message 3 on screen(.|\n)*status=1 graphics=0 cursor=1 fkeys=1");
}

TEST_F(DirectoryMovesDeathTest, EscapeWhileBrowsingRestoresTheScreenAndEndsWithStatusOne) {
  tov_test::write_file(root.path + "/A.JPG", "x");
  // fresh_machine switched graphics on and the cursor off and set the window to rows 1 to 18; the
  // report must show each of these undone. The escape sequence goes out before the list pass, so
  // fkeys=1 is checked after a console mode change too.
  EXPECT_EXIT(
      {
        platform::console_write("\x1b[>1h");
        start_in("A:\\*");
        cmd_escape(*state);
      },
      ::testing::ExitedWithCode(1), "--- end ---\nstatus=1 graphics=0 cursor=1 fkeys=1 window=1,24");
}

}  // namespace
