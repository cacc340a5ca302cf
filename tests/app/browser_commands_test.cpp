// The commands that move the bar, turn pages and mark files, run on hand-made
// lists in the virtual machine; the dispatch table and the error messages.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/browser_screen.h"
#include "app/browser_steps.h"
#include "app/command_dispatch.h"
#include "app/command_handlers.h"
#include "app/error_messages.h"
#include "app/shell.h"
#include "app_harness.h"
#include "platform/display.h"
#include "screens/frames.h"

namespace {

using app_test::cells_text;
using app_test::colour_at;
using app_test::entry_at;
using app_test::position_of;

int bar_pixel(int cell) {
  return app_test::pixel(160 * (cell / 18) + 70, 16 * (cell % 18) + 9);
}

class BrowserCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    app_test::fresh_machine();
    state = &browser_state();
    free_entries(&state->head);
    *state = BrowserState{};
    std::snprintf(state->image_dir, sizeof state->image_dir, "%s", "A:\\NOWHERE\\*");
  }
  void TearDown() override { free_entries(&state->head); }

  // A list shown with the bar on `position`, as the commands find it between commands.
  void show(const std::vector<std::string>& names, int position) {
    app_test::make_list(*state, names);
    state->page = static_cast<int16_t>(position / 72 + 1);
    state->cell = static_cast<int16_t>(position % 72);
    state->current = entry_at(*state, position);
    show_page_from(*state, first_of_page(state->current));
    refresh_status(*state);
  }

  int position() { return position_of(*state, state->current); }

  BrowserState* state = nullptr;
};

struct MoveCase {
  const char* what;
  int total, from;
  CommandHandler command;
  int to;
};

TEST_F(BrowserCommands, MovementWrapsWithinThePage) {
  const MoveCase cases[] = {
      {"down in the middle", 100, 5, cmd_down, 6},
      {"down on the last cell of a full page", 100, 71, cmd_down, 0},
      {"down on the last entry of the last page", 100, 99, cmd_down, 72},
      {"up in the middle", 100, 5, cmd_up, 4},
      {"up on cell 0 of a page of 30", 30, 0, cmd_up, 29},
      {"up on cell 0 of a last page of 30", 102, 72, cmd_up, 101},
      {"up on cell 0 of a full page", 150, 72, cmd_up, 143},
      {"right on cell 3 of a full page", 100, 3, cmd_right, 21},
      {"right on cell 60 of a full page wraps to its row", 100, 60, cmd_right, 6},
      {"right on cell 5 of a last page of 20 stays", 92, 77, cmd_right, 77},
      {"right on cell 1 of a last page of 20", 92, 73, cmd_right, 91},
      {"right on cell 19 of a last page of 20 wraps", 92, 91, cmd_right, 73},
      {"left on cell 30", 100, 30, cmd_left, 12},
      {"left on cell 3 of a full page", 100, 3, cmd_left, 57},
      {"left on cell 3 of a last page of 40", 112, 75, cmd_left, 111},
      {"left on cell 0 of a last page of 40", 112, 72, cmd_left, 108},
      {"left on cell 4 of a last page of 5 stays", 77, 76, cmd_left, 76},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.what);
    app_test::fresh_machine();
    show(app_test::numbered_files(c.total), c.from);
    const EntryCount page = state->page;
    EXPECT_EQ(c.command(*state), LoopNext::kSenseAgain);
    EXPECT_EQ(position(), c.to);
    EXPECT_EQ(state->cell, c.to % 72);
    EXPECT_EQ(state->bar_cell, state->cell);
    EXPECT_EQ(state->page, page);
    EXPECT_EQ(bar_pixel(state->cell), 1);
    if (c.to != c.from) {
      EXPECT_EQ(bar_pixel(c.from % 72), 0);
    }
  }
}

TEST_F(BrowserCommands, NextPageShowsTheFollowingPageWithTheBarOnItsFirstCell) {
  show(app_test::numbered_files(150), 40);
  EXPECT_EQ(cmd_next_page(*state), LoopNext::kSenseAgain);
  EXPECT_EQ(state->page, 2);
  EXPECT_EQ(state->cell, 0);
  EXPECT_EQ(position(), 72);
  EXPECT_EQ(cells_text(21, 66, 10), "Page:2/3  ");
  EXPECT_EQ(cells_text(1, 2, 9), "F0072.JPG");
  EXPECT_EQ(cells_text(18, 62, 9), "F0143.JPG");
  EXPECT_EQ(bar_pixel(0), 1);
  EXPECT_EQ(bar_pixel(40), 0);
  EXPECT_EQ(cmd_next_page(*state), LoopNext::kSenseAgain);
  EXPECT_EQ(position(), 144);
  EXPECT_EQ(cells_text(6, 2, 9), "F0149.JPG");
  EXPECT_EQ(cells_text(7, 2, 9), "         ");
  EXPECT_EQ(cells_text(1, 22, 9), "         ");
}

TEST_F(BrowserCommands, PreviousPageGoesBackToTheFirstCellOfTheEarlierPage) {
  show(app_test::numbered_files(150), 149);
  EXPECT_EQ(cmd_previous_page(*state), LoopNext::kSenseAgain);
  EXPECT_EQ(state->page, 2);
  EXPECT_EQ(state->cell, 0);
  EXPECT_EQ(position(), 72);
  EXPECT_EQ(cells_text(21, 66, 10), "Page:2/3  ");
  EXPECT_EQ(cells_text(1, 2, 9), "F0072.JPG");
  EXPECT_EQ(bar_pixel(5), 0);
  cmd_previous_page(*state);
  EXPECT_EQ(position(), 0);
  EXPECT_EQ(state->page, 1);
}

TEST_F(BrowserCommands, PageTurnsPastEitherEndDoNothing) {
  struct Case {
    int from;
    CommandHandler command;
  };
  for (const Case c : {Case{149, cmd_next_page}, Case{144, cmd_next_page}, Case{0, cmd_previous_page},
                       Case{30, cmd_previous_page}}) {
    SCOPED_TRACE(c.from);
    app_test::fresh_machine();
    show(app_test::numbered_files(150), c.from);
    const std::string before = app_test::screen_text();
    const auto pixels = tov_test::graphics_pixels();
    c.command(*state);
    EXPECT_EQ(position(), c.from);
    EXPECT_EQ(app_test::screen_text(), before);
    EXPECT_TRUE(tov_test::graphics_pixels() == pixels);
  }
}

TEST_F(BrowserCommands, MarksNumberInMarkingOrderAndShowTheGlyph) {
  show({"ONE.JPG", "TWO.JPG", "SIX.MAG", "TEN.Q4"}, 0);
  cmd_mark(*state);  // ONE, bar to TWO
  cmd_mark(*state);  // TWO, bar to SIX
  cmd_mark(*state);  // SIX, bar to TEN
  EXPECT_EQ(position(), 3);
  cmd_up(*state);
  cmd_up(*state);
  cmd_mark(*state);  // TWO unmarked, bar to SIX
  cmd_down(*state);
  cmd_mark(*state);  // TEN, bar wraps to ONE
  EXPECT_EQ(position(), 0);
  EXPECT_EQ(entry_at(*state, 0)->mark_number, 1);
  EXPECT_EQ(entry_at(*state, 1)->mark_number, 0);
  EXPECT_EQ(entry_at(*state, 2)->mark_number, 3);
  EXPECT_EQ(entry_at(*state, 3)->mark_number, 4);
  EXPECT_EQ(state->mark_count, 3);
  EXPECT_EQ(state->mark_seq, 4);
  EXPECT_EQ(cells_text(21, 48, 11), "Mark:No.3  ");
  for (int row : {1, 3, 4}) {
    EXPECT_EQ(cells_text(row, 1, 1), ">") << row;
    EXPECT_EQ(colour_at(row, 1), 7) << row;
  }
  EXPECT_EQ(cells_text(2, 1, 1), " ");
  EXPECT_EQ(cells_text(1, 2, 7), "ONE.JPG");
  EXPECT_EQ(colour_at(1, 2), 6);
}

TEST_F(BrowserCommands, ClearMarksKeepsTheNumberingGoing) {
  show(app_test::numbered_files(100), 70);
  cmd_mark(*state);
  cmd_mark(*state);  // 70 and 71, the bar wraps to 0
  cmd_mark(*state);  // 0
  EXPECT_EQ(state->mark_count, 3);
  EXPECT_EQ(cmd_clear_marks(*state), LoopNext::kSenseAgain);
  EXPECT_EQ(state->mark_count, 0);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(entry_at(*state, i)->mark_number, 0) << i;
  for (int row = 1; row <= 18; ++row) {
    for (int column : {1, 21, 41, 61}) EXPECT_EQ(cells_text(row, column, 1), " ") << row << "," << column;
  }
  EXPECT_EQ(cells_text(21, 48, 11), "Mark:No.0  ");
  EXPECT_EQ(position(), 1);
  cmd_mark(*state);
  EXPECT_EQ(entry_at(*state, 1)->mark_number, 4);
  EXPECT_EQ(state->mark_count, 1);
}

TEST_F(BrowserCommands, MarkOnASubdirectoryOnlyMovesTheBar) {
  show({"SUB/", "A.JPG"}, 0);
  cmd_mark(*state);
  EXPECT_EQ(state->head.mark_number, 0);
  EXPECT_EQ(state->mark_count, 0);
  EXPECT_EQ(state->mark_seq, 0);
  EXPECT_EQ(position(), 1);
  EXPECT_EQ(cells_text(1, 1, 1), " ");
  EXPECT_EQ(cells_text(1, 2, 3), "SUB");
  EXPECT_EQ(colour_at(1, 2), 3);
  EXPECT_EQ(cells_text(1, 14, 5), "<DIR>");
  EXPECT_EQ(colour_at(1, 14), 3);
}

TEST_F(BrowserCommands, MarkNumbersNeverWrapPastTheirLimit) {
  show({"A.JPG", "B.JPG", "C.JPG", "D.JPG", "E.JPG"}, 0);
  state->mark_seq = 32764;
  cmd_mark(*state);  // A 32765
  cmd_mark(*state);  // B 32766
  cmd_mark(*state);  // C 32767
  cmd_up(*state);
  cmd_up(*state);
  cmd_mark(*state);  // B unmarked
  cmd_down(*state);
  cmd_mark(*state);  // D: the numbers left are packed first
  EXPECT_EQ(entry_at(*state, 0)->mark_number, 1);
  EXPECT_EQ(entry_at(*state, 1)->mark_number, 0);
  EXPECT_EQ(entry_at(*state, 2)->mark_number, 2);
  EXPECT_EQ(entry_at(*state, 3)->mark_number, 3);
  EXPECT_EQ(state->mark_seq, 3);
  EXPECT_EQ(state->mark_count, 3);
  cmd_up(*state);
  cmd_up(*state);
  cmd_up(*state);
  cmd_mark(*state);  // B again, now last in order
  EXPECT_EQ(entry_at(*state, 1)->mark_number, 4);
  for (int i = 0; i < 5; ++i) EXPECT_GE(entry_at(*state, i)->mark_number, 0) << i;
}

TEST_F(BrowserCommands, MarksAndClearingDoNothingDuringLoaderChoice) {
  show({"A.EXE", "B.COM"}, 0);
  entry_at(*state, 1)->mark_number = 5;
  state->mark_count = 1;
  state->choosing = 1;
  const std::string before = app_test::screen_text();
  cmd_mark(*state);
  cmd_clear_marks(*state);
  EXPECT_EQ(position(), 0);
  EXPECT_EQ(state->head.mark_number, 0);
  EXPECT_EQ(entry_at(*state, 1)->mark_number, 5);
  EXPECT_EQ(state->mark_count, 1);
  EXPECT_EQ(state->mark_seq, 0);
  EXPECT_EQ(app_test::screen_text(), before);
}

TEST_F(BrowserCommands, OpenOnDotDoesNothing) {
  show({"./", "../", "A.JPG"}, 0);
  const std::string before = app_test::screen_text();
  EXPECT_EQ(cmd_open(*state), LoopNext::kSenseAgain);
  EXPECT_EQ(position(), 0);
  EXPECT_EQ(app_test::screen_text(), before);
}

TEST_F(BrowserCommands, AnEmptyLoaderListGivesNothingToMoveOverOrOpen) {
  // A loader directory without subdirectories and programs: the head keeps the
  // fields of an earlier list, here a "..", which must not be acted on.
  show({"../"}, 0);
  state->dir_count = state->file_count = 0;
  state->counts = CatalogueCounts{};
  state->choosing = 1;
  std::snprintf(state->loader_dir, sizeof state->loader_dir, "%s", "A:\\*");
  refresh_status(*state);
  const std::string before = app_test::screen_text();
  const auto pixels = tov_test::graphics_pixels();
  for (CommandHandler command : {cmd_down, cmd_up, cmd_right, cmd_left, cmd_open, cmd_mark, cmd_clear_marks,
                                 cmd_next_page, cmd_previous_page}) {
    EXPECT_EQ(command(*state), LoopNext::kSenseAgain);
  }
  EXPECT_EQ(state->current, &state->head);
  EXPECT_EQ(state->cell, 0);
  EXPECT_EQ(state->page, 1);
  EXPECT_STREQ(state->loader_dir, "A:\\*");
  EXPECT_EQ(app_test::screen_text(), before);
  EXPECT_TRUE(tov_test::graphics_pixels() == pixels);
}

// Every command of the browser is run by exactly one sensed code, and no code
// runs anything else (which code runs which command, the headless tests show
// by pressing the keys).
TEST(CommandDispatch, EveryCommandIsReachedByExactlyOneCode) {
  const CommandHandler commands[] = {
      cmd_down, cmd_up,          cmd_right, cmd_left,   cmd_next_page, cmd_previous_page,
      cmd_mark, cmd_clear_marks, cmd_open,  cmd_escape, cmd_cont,      cmd_jpop,
      cmd_q4op, cmd_maop,        cmd_jcfg,  cmd_qcfg,   cmd_mcfg,      cmd_info,
  };
  std::map<CommandHandler, std::vector<int>> codes_of;
  for (int code = INT16_MIN; code <= INT16_MAX; ++code) {
    const CommandHandler handler = command_handler(static_cast<CommandCode>(code));
    if (handler != nullptr) codes_of[handler].push_back(code);
  }
  for (CommandHandler command : commands) {
    ASSERT_TRUE(codes_of.count(command)) << "a command that no code runs";
    EXPECT_EQ(codes_of[command].size(), 1u)
        << "a command run by codes " << codes_of[command].front() << "...";
  }
  EXPECT_EQ(codes_of.size(), std::size(commands)) << "a code runs something that is no command";
  EXPECT_EQ(command_handler(CMD_NONE), nullptr);
}

TEST(ErrorMessages, EachCodeHasItsTextByteForByte) {
  struct Case {
    int16_t code;
    const char* utf8;
  };
  const Case cases[] = {
      {1, "ファイルが TOV.CFG 見つかりません"},
      {2, "TOV.CFG の書き方が不適切です     "},
      {3, "ファイル＆ディレクトリがありません"},
      {4, "ﾒﾓﾘ確保が出来ませんでした         "},
      {kErrorCurrentDirectory, "カレントディレクトリを取得出来ません"},
  };
  for (const Case& c : cases) {
    std::string sjis;
    ASSERT_TRUE(tov_test::utf8_to_sjis(c.utf8, std::strlen(c.utf8), &sjis));
    EXPECT_EQ(std::string(error_message(c.code)), sjis) << c.code;
  }
  EXPECT_EQ(std::string(error_message(0)), "");
  EXPECT_EQ(std::string(error_message(9)), "");
}

TEST(ShowError, PrintsTheMessageOnALineOfItsOwnAndEmptiesTheTypeAhead) {
  app_test::fresh_machine();
  platform::text_window(1, 1, 24, 80);
  platform::text_locate(5, 10);
  tov_test::type_character('x');
  show_error(3);
  EXPECT_EQ(app_test::row_text(6).substr(0, std::strlen("ファイル＆ディレクトリがありません")),
            "ファイル＆ディレクトリがありません");
  EXPECT_EQ(tov_test::cursor_row(), 7);
  EXPECT_EQ(tov_test::cursor_column(), 1);
  EXPECT_EQ(tov_test::type_ahead_count(), 0);
}

}  // namespace
