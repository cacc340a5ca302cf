// The browser's screen drawn into the virtual machine: key bar, title, status
// lines, the bar's stepping and the redraw after a covering screen.
#include "app/browser_screen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/shell.h"
#include "app_harness.h"
#include "platform/display.h"
#include "screens/frames.h"
#include "support/headless_run.h"
#include "support/machine_view.h"

namespace {

using app_test::cells_text;
using app_test::colour_at;
using app_test::pixel;
using app_test::row_text;

// Draws the browser's fixed screen parts into the virtual machine and reads back cells, colours
// and pixels to check them. The tests call draw_key_bar, draw_status, step_down or
// redraw_after_command on a machine whose page window covers rows 1 to 18, and compare what the
// call returns or fills in with what stands on the screen. Tests that step or redraw first build a
// list with make_list in the shared browser state, which TearDown frees. Text is addressed by
// 1-based row and column, the bar by a 0-based cell counting 18 rows down each of four columns, 72
// to a page.
constexpr int kBoxLeft[10] = {24, 80, 136, 192, 248, 344, 400, 456, 512, 568};
// Indexed like kBoxLeft. The last two labels are four blanks: their boxes are drawn but carry no
// text, so the colour check skips them.
const char* const kLabels[10] = {"Cont", "Jcfg", "Qcfg", "Mcfg", "Info",
                                 "jPop", "q4op", "mAop", "    ", "    "};

// Fills ASCII text with blanks up to `width` cells; text that is already as long comes back whole,
// not cut.
std::string padded(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// The cell bar covers (160k + 7, 16j + 1)-(160k + 143, 16j + 17); its middle is
// inside no neighbour's rectangle.
int bar_pixel(int cell) {
  // Cell 19, for example, is column 1, row 1: pixel (230, 25) in the bar (167, 17)-(303, 33). Bars
  // of neighbouring rows share an edge line, so a pixel on that line could belong to either.
  return pixel(160 * (cell / 18) + 70, 16 * (cell % 18) + 9);
}

class BrowserScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    app_test::fresh_machine();
    std::string error;
    ASSERT_TRUE(tov_test::configure_drives({{'A', root.path}}, {}, &error)) << error;
    // The state is one shared object that outlives the test. Assigning defaults drops the links of
    // any list still in it, so TearDown has to hand the entries back first.
    state = &browser_state();
    *state = BrowserState{};
  }
  void TearDown() override { free_entries(&state->head); }

  tov_test::TempDir root;
  BrowserState* state = nullptr;
};

TEST_F(BrowserScreen, KeyBarDrawsTenRaisedBoxesWithTheWideGapBeforeTheSixth) {
  // Zeroed, so that the coordinates compared below can only have come from draw_key_bar.
  KeyBox boxes[kKeyBoxCount] = {};
  draw_key_bar(boxes);
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    const int x = kBoxLeft[i];
    EXPECT_EQ(boxes[i].x1, x);
    EXPECT_EQ(boxes[i].y1, 365);
    EXPECT_EQ(boxes[i].x2, x + 48);
    EXPECT_EQ(boxes[i].y2, 387);
    EXPECT_EQ(pixel(x, 365), 11);      // light top-left
    EXPECT_EQ(pixel(x, 387), 9);       // the dark edge owns the bottom-left corner
    EXPECT_EQ(pixel(x + 48, 365), 9);  // and the top-right one
    EXPECT_EQ(pixel(x + 1, 366), 11);  // two-pixel light edge
    EXPECT_EQ(pixel(x + 46, 385), 9);  // three-pixel dark edge
    EXPECT_EQ(pixel(x + 20, 376), 1);  // fill
    EXPECT_EQ(pixel(x - 1, 376), 0);   // the gap before it
  }
  // Between the fifth box (ending at 296) and the sixth (344) lies the wide gap.
  for (int x = 297; x < 344; ++x) EXPECT_EQ(pixel(x, 376), 0) << x;
}

// Panel and band follow one corner rule: the bottom-left and top-right pixels take the dark edge's
// colour, 9 on the panel and 11 on the band. Samples just inside the edges check their thickness,
// two pixels for light and three for dark.
TEST_F(BrowserScreen, KeyBarDrawsTheOuterPanelAndTheStatusBand) {
  KeyBox boxes[kKeyBoxCount] = {};
  draw_key_bar(boxes);
  // Outer panel (24, 299)-(616, 360): raised.
  EXPECT_EQ(pixel(24, 299), 11);
  EXPECT_EQ(pixel(25, 300), 11);
  EXPECT_EQ(pixel(24, 360), 9);
  EXPECT_EQ(pixel(616, 299), 9);
  EXPECT_EQ(pixel(616, 360), 9);
  EXPECT_EQ(pixel(614, 330), 9);
  EXPECT_EQ(pixel(26, 310), 1);
  // Row 357 is still fill because the dark bottom edge takes only rows 358 to 360.
  EXPECT_EQ(pixel(26, 357), 1);
  // Band (29, 321)-(611, 355): fill 9, frame light 0 and dark 11.
  EXPECT_EQ(pixel(29, 321), 0);
  EXPECT_EQ(pixel(30, 322), 0);
  EXPECT_EQ(pixel(29, 355), 11);
  EXPECT_EQ(pixel(611, 321), 11);
  EXPECT_EQ(pixel(609, 340), 11);
  EXPECT_EQ(pixel(31, 323), 9);
  EXPECT_EQ(pixel(300, 340), 9);
  // Nothing above the panel or between it and the boxes.
  EXPECT_EQ(pixel(300, 298), 0);
  EXPECT_EQ(pixel(300, 362), 0);
}

TEST_F(BrowserScreen, KeyBarWritesTitleAndLabelsInYellowAndRestoresThePageWindow) {
  KeyBox boxes[kKeyBoxCount] = {};
  draw_key_bar(boxes);
  // Three full-width letters take two cells each and the ASCII tail eight, so the title fills 14
  // cells, columns 15 to 28, though it is 17 bytes of UTF-8. The byte offset 14 used below works
  // because the cells before it are one-byte blanks.
  const std::string title = "ＴＯＶ Ver0.93";
  EXPECT_EQ(row_text(20).substr(0, 14), std::string(14, ' '));
  EXPECT_EQ(row_text(20).substr(14, title.size()), title);
  for (int c = 15; c < 15 + 14; ++c) EXPECT_EQ(colour_at(20, c), 6) << c;
  EXPECT_EQ(cells_text(20, 29, 1), " ");
  for (int i = 0; i < 10; ++i) {
    // Columns are 8 pixels wide and 1-based: the sixth box at x = 344 gives 344 / 8 + 2 = 45, one
    // cell in from the box's left edge.
    const int column = kBoxLeft[i] / 8 + 2;
    EXPECT_EQ(cells_text(24, column, 4), kLabels[i]) << i;
    if (kLabels[i][0] != ' ') {
      EXPECT_EQ(colour_at(24, column), 6) << i;
    }
  }
  EXPECT_EQ(row_text(24).find("jPop"), 44u);  // column 45
  // The title and labels are written on rows 20 and 24, below the page window, so the window has
  // to be rows 1 to 18 again for the list text that follows.
  EXPECT_EQ(tov_test::window_top(), 1);
  EXPECT_EQ(tov_test::window_bottom(), 18);
  EXPECT_EQ(tov_test::window_left(), 1);
  EXPECT_EQ(tov_test::window_right(), 80);
}

TEST_F(BrowserScreen, StatusLinesStandInTheirFieldsInYellow) {
  // The slots stand for DIR, JPG, Q4 and MAG in that order. They add up to the 22 passed as the
  // total, which fits on one page of 72.
  const CatalogueCounts counts = {{3, 12, 0, 7}};
  EXPECT_EQ(draw_status(1, 22, "A:\\PIC\\*", counts, 2, 0), 1);
  EXPECT_EQ(cells_text(21, 66, 10), "Page:1/1  ");
  EXPECT_EQ(cells_text(21, 48, 11), "Mark:No.2  ");
  // Numbers are left-aligned in at least three places, so the fields take 10, 10, 9 and 10 cells
  // with a blank between them: 42 cells, columns 5 to 46.
  EXPECT_EQ(cells_text(21, 5, 42), "DIR=No.3   JPG=No.12  Q4=No.0   MAG=No.7  ");
  EXPECT_EQ(cells_text(22, 5, 14), "<VOL>:No LABEL");
  EXPECT_EQ(cells_text(22, 24, 55), "[Path]:" + padded("A:\\PIC", 48));
  for (const auto& [row, column] :
       std::vector<std::pair<int, int>>{{21, 66}, {21, 48}, {21, 5}, {22, 5}, {22, 24}}) {
    EXPECT_EQ(colour_at(row, column), 6) << row << "," << column;
  }
  EXPECT_EQ(tov_test::window_bottom(), 18);
  EXPECT_EQ(row_text(1), std::string(80, ' '));
}

// The second draw has shorter numbers and no clearing before it. "Page:10/12" ends in column 75
// and "Page:9/9" in 73, so the padding after the page count has to wipe the old last digit.
TEST_F(BrowserScreen, StatusFieldsAreOverwrittenInPlace) {
  draw_status(10, 12 * 72, "A:\\LONGPATH\\DEEPER\\*", {{123, 456, 789, 100}}, 123, 0);
  draw_status(9, 9 * 72, "A:\\*", {{4, 5, 6, 7}}, 4, 0);
  EXPECT_EQ(cells_text(21, 66, 11), "Page:9/9   ");
  EXPECT_EQ(cells_text(21, 48, 11), "Mark:No.4  ");
  EXPECT_EQ(cells_text(21, 5, 42), "DIR=No.4   JPG=No.5   Q4=No.6   MAG=No.7  ");
  EXPECT_EQ(cells_text(22, 24, 57), "[Path]:" + padded("A:\\", 50));
}

// The first status row as its three formats print it, page field first and
// counts last, each at its own column of a blank row.
std::string formatted_first_row(EntryCount page, EntryCount page_count, const CatalogueCounts& counts,
                                int marks) {
  std::string row(80, ' ');
  // Takes a 1-based column and stops at column 80. Later calls overwrite earlier ones where they
  // meet, which is why the order of the three fields matters.
  auto put = [&row](int column, const char* text) {
    for (std::size_t i = 0; text[i] != '\0' && column - 1 + i < row.size(); ++i)
      row[column - 1 + i] = text[i];
  };
  char field[96];
  std::snprintf(field, sizeof field, "Page:%d/%-3d", page, page_count);
  put(66, field);
  std::snprintf(field, sizeof field, "Mark:No.%-3d", marks);
  put(48, field);
  std::snprintf(field, sizeof field, "DIR=No.%-3d JPG=No.%-3d Q4=No.%-3d MAG=No.%-3d", counts.slot[0],
                counts.slot[1], counts.slot[2], counts.slot[3]);
  put(5, field);
  return row;
}

// A count of four digits still leaves every field whole where the formats put
// it (the counts end at column 47, before the mark field): the row is exactly
// what the formats print, and a later row of three-digit counts leaves nothing
// of the longer one behind.
TEST_F(BrowserScreen, FourDigitCountsKeepEveryFieldInItsColumn) {
  const struct {
    const char* what;
    CatalogueCounts counts;
  } cases[] = {
      {"1,000 JPG files", {{2, 1000, 0, 0}}},
      {"1,000 folders", {{1000, 3, 0, 0}}},
      {"9,999 MAG files", {{0, 0, 0, 9999}}},
      {"1,000 Q4 files and a three-digit count", {{2, 0, 1000, 123}}},
  };
  // The last case is the tightest: MAG=No.123 has no padding left, so its final digit stands in
  // column 47, right before the mark field in 48.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    app_test::fresh_machine();
    const EntryCount total = c.counts.slot[0] + c.counts.slot[1] + c.counts.slot[2] + c.counts.slot[3];
    const EntryCount pages = draw_status(1, total, "A:\\PIC\\*", c.counts, 0, 0);
    EXPECT_EQ(row_text(21), formatted_first_row(1, pages, c.counts, 0));
    EXPECT_EQ(cells_text(21, 48, 11), "Mark:No.0  ");
    // The page count follows the total argument, not the sum of the slots: these add up to 792,
    // yet a total of 22 still gives one page. The machine is not reset, so column 47 must be
    // blanked by this draw.
    draw_status(1, 22, "A:\\PIC\\*", {{3, 12, 0, 777}}, 2, 0);
    EXPECT_EQ(row_text(21), formatted_first_row(1, 1, {{3, 12, 0, 777}}, 2));
  }
}

// Counts wider than their three places: every field keeps its label whole and
// stands after the one before it; narrow counts keep their own columns.
TEST_F(BrowserScreen, WideCountsPushTheLaterFieldsAlongTheirRow) {
  // `row` is the full 80-cell row, leading and trailing blanks included, so a field that is one
  // column off fails the comparison.
  struct Case {
    const char* what;
    EntryCount page, total;
    CatalogueCounts counts;
    int16_t marks;
    const char* row;
  };
  // Room is found step by step. With 100,000 files the mark field moves from column 48 to 51 and
  // the page field stays at 66. With 1,000,000 the page field starts at 65, leaving just the 16
  // cells that "Page:13889/13889" needs. When all slots are that wide, "No." is dropped from the
  // counts and the mark field. The seven-digit case, with the largest int16_t as its marks, fills
  // the row to column 80 exactly.
  const Case cases[] = {
      {"100,000 pictures",
       1,
       100002,
       {{2, 100000, 0, 0}},
       0,
       "    DIR=No.2   JPG=No.100000 Q4=No.0   MAG=No.0   Mark:No.0      Page:1/1389    "},
      {"on its last page",
       1389,
       100002,
       {{2, 100000, 0, 0}},
       0,
       "    DIR=No.2   JPG=No.100000 Q4=No.0   MAG=No.0   Mark:No.0      Page:1389/1389 "},
      {"1,000,000 pictures",
       1,
       1000002,
       {{2, 1000000, 0, 0}},
       7,
       "    DIR=No.2   JPG=No.1000000 Q4=No.0   MAG=No.0   Mark:No.7    Page:1/13889    "},
      {"1,000,000 in every slot",
       2,
       4000000,
       {{1000000, 1000000, 1000000, 1000000}},
       12,
       "    DIR=1000000 JPG=1000000 Q4=1000000 MAG=1000000 Mark:12      Page:2/55556    "},
      {"seven digits in every slot",
       555556,
       40000000,
       {{9999999, 9999999, 9999999, 9999999}},
       32767,
       "    DIR=9999999 JPG=9999999 Q4=9999999 MAG=9999999 Mark:32767 Page:555556/555556"},
      {"a thousand marks",
       3,
       500,
       {{2, 498, 0, 0}},
       1000,
       "    DIR=No.2   JPG=No.498 Q4=No.0   MAG=No.0   Mark:No.1000      Page:3/7       "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    app_test::fresh_machine();
    draw_status(c.page, c.total, "A:\\PIC\\*", c.counts, c.marks, 0);
    EXPECT_EQ(row_text(21), c.row);
    EXPECT_EQ(row_text(23), std::string(80, ' ')) << "nothing ran past the row";
    EXPECT_EQ(cells_text(22, 24, 7), "[Path]:");
  }
}

// After a wide row, a narrow one stands as on a fresh screen: nothing of the
// wide fields is left in the gaps between the narrow ones, and a page number
// that loses a digit leaves none behind.
TEST_F(BrowserScreen, ANarrowRowAfterAWideOneLeavesNothingBehind) {
  // Page 10 of 1389 ends in column 77 and page 9 in column 76, so the second draw must blank
  // column 77.
  draw_status(10, 100002, "A:\\PIC\\*", {{2, 100000, 0, 0}}, 0, 0);
  draw_status(9, 100002, "A:\\PIC\\*", {{2, 100000, 0, 0}}, 0, 0);
  EXPECT_EQ(cells_text(21, 66, 15), "Page:9/1389    ");
  draw_status(1, 22, "A:\\PIC\\*", {{3, 12, 0, 7}}, 2, 0);
  const std::string after_wide = row_text(21);
  app_test::fresh_machine();
  draw_status(1, 22, "A:\\PIC\\*", {{3, 12, 0, 7}}, 2, 0);
  EXPECT_EQ(after_wide, row_text(21));
  // Code 0 is a cell nothing was written to. It reads as a blank in row_text, so only the code
  // tells an untouched gap from one that was blanked.
  EXPECT_EQ(tov_test::cell_code(21, 47), 0) << "a narrow row on a fresh screen writes no gap";
}

TEST_F(BrowserScreen, PageCountAndQuietDrawing) {
  struct Case {
    int16_t total, pages;
  };
  // Pages are the total divided by 72, rounded up: 72 entries make one page, 73 make two, and an
  // empty list makes none.
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{72, 1}, Case{73, 2}, Case{144, 2}, Case{145, 3}}) {
    SCOPED_TRACE(c.total);
    const std::string before = app_test::screen_text();
    // A last argument of 1 returns the page count without drawing. The screen still holds the case
    // before: from 72 to 73 entries a draw would turn 1/1 into 1/2.
    EXPECT_EQ(draw_status(1, c.total, "A:\\*", {}, 0, 1), c.pages);
    EXPECT_EQ(app_test::screen_text(), before);
    EXPECT_EQ(draw_status(1, c.total, "A:\\*", {}, 0, 0), c.pages);
  }
}

TEST_F(BrowserScreen, ShownPathDropsTheWildcard) {
  struct Case {
    const char* search_path;
    const char* shown;
  };
  // The root keeps its backslash, since "A:" alone would not name it; below the root the backslash
  // goes together with the wildcard.
  for (const Case c :
       {Case{"A:\\*", "A:\\"}, Case{"A:\\PIC\\*", "A:\\PIC"}, Case{"A:\\PIC\\SUB\\*", "A:\\PIC\\SUB"}}) {
    draw_status(1, 1, c.search_path, {}, 0, 0);
    EXPECT_EQ(cells_text(22, 24, 55), "[Path]:" + padded(c.shown, 48)) << c.search_path;
  }
}

TEST_F(BrowserScreen, VolumeLabelOfTheDrive) {
  std::string error;
  // Replaces the drive set up by SetUp, which has no label and would show "No LABEL".
  ASSERT_TRUE(tov_test::configure_drives({{'A', root.path}}, {{'A', "PICTURES"}}, &error)) << error;
  draw_status(1, 1, "A:\\*", {}, 0, 0);
  EXPECT_EQ(cells_text(22, 5, 14), "<VOL>:PICTURES");
}

TEST_F(BrowserScreen, LongPathEndsAtTheLastColumnWithoutScrolling) {
  platform::text_locate(1, 1);
  platform::text_write("TOP");
  // The directory is 3 + 7 * 8 + 6 = 65 characters long, 15 more than the 50 cells of the path
  // field.
  const std::string directory = "A:\\" + std::string(8, 'D') + "\\" + std::string(8, 'E') + "\\" +
                                std::string(8, 'F') + "\\" + std::string(8, 'G') + "\\" +
                                std::string(8, 'H') + "\\" + std::string(8, 'I') + "\\" + std::string(8, 'J');
  ASSERT_GT(directory.size(), 50u);
  draw_status(1, 1, (directory + "\\*").c_str(), {}, 0, 0);
  // The marker on row 1 would have moved if writing past column 80 had scrolled the screen.
  EXPECT_EQ(cells_text(1, 1, 3), "TOP");
  EXPECT_EQ(cells_text(22, 24, 57), "[Path]:" + directory.substr(0, 50));
  EXPECT_EQ(row_text(23), std::string(80, ' '));
  EXPECT_EQ(cells_text(21, 66, 10), "Page:1/1  ");
}

TEST_F(BrowserScreen, LongPathNeverSplitsADoubleByteCharacterAtTheEdge) {
  // The path's 50th cell, column 80, would hold the left half of a double-byte character.
  std::string directory_utf8 = "A:\\" + std::string(8, 'D') + "\\" + std::string(8, 'E') + "\\" +
                               std::string(8, 'F') + "\\" + std::string(8, 'G') + "\\" + std::string(8, 'H') +
                               "\\X漢字";
  std::string directory;
  // draw_status is given the path in Shift JIS, where each of the two kanji takes two bytes and
  // two cells, so bytes and cells count alike.
  ASSERT_TRUE(tov_test::utf8_to_sjis(directory_utf8.data(), directory_utf8.size(), &directory));
  ASSERT_EQ(directory.size(), 49u + 4u);
  platform::text_locate(1, 1);
  platform::text_write("TOP");
  draw_status(1, 1, (directory + "\\*").c_str(), {}, 0, 0);
  EXPECT_EQ(cells_text(1, 1, 3), "TOP");
  // The 49 single-byte characters end in column 79. The first kanji would need columns 80 and 81,
  // so it is left out whole and column 80 stays blank.
  EXPECT_EQ(cells_text(22, 24, 56), "[Path]:" + directory.substr(0, 49));
  EXPECT_EQ(cells_text(22, 80, 1), " ");
  EXPECT_EQ(row_text(23), std::string(80, ' '));
}

// step_down from a position of a list of `total` entries.
struct StepCase {
  // `from` and `to` are 0-based positions in the whole list; the cell on the page is the position
  // modulo 72.
  int total, from, to;
};

TEST_F(BrowserScreen, StepDownStaysOnItsPage) {
  // Stepping down from a page's last entry goes to the first entry of the same page: of 100
  // entries, 71 goes to 0 and 99 to 72. With 73 entries, the last is alone on page two and stays
  // where it is.
  for (const StepCase c : {StepCase{30, 5, 6}, StepCase{30, 29, 0}, StepCase{72, 71, 0}, StepCase{100, 71, 0},
                           StepCase{100, 99, 72}, StepCase{73, 72, 72}, StepCase{100, 80, 81}}) {
    SCOPED_TRACE(::testing::Message() << c.total << " entries, from " << c.from);
    app_test::fresh_machine();
    app_test::make_list(*state, app_test::numbered_files(c.total));
    Entry* current = app_test::entry_at(*state, c.from);
    int16_t cell = static_cast<int16_t>(c.from % 72);
    int16_t bar_cell = cell;
    // With the same cell given twice, this puts the bar on its starting cell, so that the step has
    // a bar to take away.
    move_bar(bar_cell, bar_cell);
    Entry* after = step_down(current, &bar_cell, &cell);
    EXPECT_EQ(app_test::position_of(*state, after), c.to);
    EXPECT_EQ(cell, c.to % 72);
    EXPECT_EQ(bar_cell, cell);
    EXPECT_EQ(bar_pixel(cell), 1);
    // When the step stays on its entry, the old cell is also the new one and must keep its bar.
    if (c.from != c.to) {
      EXPECT_EQ(bar_pixel(c.from % 72), 0);
    }
  }
}

TEST_F(BrowserScreen, StepDownOnASingleEntryChangesNothing) {
  app_test::make_list(*state, {"ONLY.JPG"});
  int16_t cell = 0, bar_cell = 0;
  // No bar has been drawn yet, so equal pixels afterwards show that the step drew nothing at all,
  // not even a bar on its own cell.
  const auto before = tov_test::graphics_pixels();
  EXPECT_EQ(step_down(&state->head, &bar_cell, &cell), &state->head);
  EXPECT_EQ(cell, 0);
  EXPECT_EQ(bar_cell, 0);
  EXPECT_TRUE(tov_test::graphics_pixels() == before);
}

TEST_F(BrowserScreen, RedrawAfterCommandShowsTheNamedEntrysPage) {
  app_test::make_list(*state, app_test::numbered_files(100));
  platform::text_locate(1, 1);
  platform::text_write("COVERED");
  int16_t bar_cell = 3, cell = 8;
  move_bar(bar_cell, bar_cell);
  // F0080.JPG is at position 80, so page two is shown and the cell is 80 - 72 = 8. The bar moves
  // there from cell 3.
  Entry* found = redraw_after_command(&state->head, &bar_cell, &cell, state->key_boxes, "F0080.JPG");
  EXPECT_EQ(app_test::position_of(*state, found), 80);
  EXPECT_EQ(cell, 8);
  EXPECT_EQ(bar_cell, 8);
  EXPECT_EQ(bar_pixel(8), 1);
  EXPECT_EQ(bar_pixel(3), 0);
  EXPECT_EQ(cells_text(1, 2, 9), "F0072.JPG");
  // F0099.JPG is cell 27 of its page: second column, tenth row. List columns are 20 text cells
  // apart, which puts its name at column 22; the next cell is past the list and stays blank.
  EXPECT_EQ(cells_text(10, 22, 9), "F0099.JPG");
  EXPECT_EQ(cells_text(11, 22, 9), "         ");
  EXPECT_EQ(state->key_boxes[5].x1, 344);
  EXPECT_EQ(pixel(344, 365), 11);
  EXPECT_EQ(cells_text(24, 45, 4), "jPop");
}

TEST_F(BrowserScreen, RedrawAfterCommandWithoutTheNamedEntryPutsTheBarOnTheHead) {
  app_test::make_list(*state, app_test::numbered_files(100));
  int16_t bar_cell = 8, cell = 8;
  // A name that is not in the list falls back to the head and the first page, whatever cells were
  // passed in.
  Entry* found = redraw_after_command(&state->head, &bar_cell, &cell, state->key_boxes, "GONE.JPG");
  EXPECT_EQ(found, &state->head);
  EXPECT_EQ(cell, 0);
  EXPECT_EQ(bar_cell, 0);
  EXPECT_EQ(cells_text(1, 2, 9), "F0000.JPG");
  EXPECT_EQ(bar_pixel(0), 1);
}

}  // namespace
