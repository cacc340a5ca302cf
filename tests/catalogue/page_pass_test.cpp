// The page pass: marking page starts, and drawing a page of names on the text plane.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/directory_scan.h"
#include "platform/display.h"
#include "support/machine_view.h"

namespace {

// A list of `count` entries in a vector, linked in order.
struct TestList {
  std::vector<Entry> entries;
  explicit TestList(int count) : entries(static_cast<std::size_t>(count)) {
    for (int i = 0; i < count; ++i) {
      Entry& e = entries[static_cast<std::size_t>(i)];
      std::snprintf(e.name, sizeof e.name, "F%03d.JPG", (i + 1) % 1000);
      e.prev = i > 0 ? &entries[static_cast<std::size_t>(i - 1)] : nullptr;
      e.next = i + 1 < count ? &entries[static_cast<std::size_t>(i + 1)] : nullptr;
    }
  }
  Entry* at(int i) { return &entries[static_cast<std::size_t>(i)]; }
};

TEST(PagePassTest, MarkingReturnsTheNextPageOrTheLastEntry) {
  struct Case {
    int count;
    int from;      // index of the first entry
    int returned;  // index of the entry returned
  };
  const Case cases[] = {{1, 0, 0},    {19, 0, 18},    {72, 0, 71},   {73, 0, 72},
                        {73, 72, 72}, {145, 72, 144}, {200, 72, 144}};
  for (const Case& c : cases) {
    TestList list(c.count);
    for (Entry& e : list.entries) e.page_start = 1;
    Entry* returned = page_pass(list.at(c.from), PagePassMode::kMarkPageStarts);
    EXPECT_EQ(returned, list.at(c.returned)) << c.count << " from " << c.from;
    EXPECT_EQ(list.at(c.from)->page_start, 1);
    int visited_end = std::min(c.from + 72, c.count);
    for (int i = c.from + 1; i < visited_end; ++i) EXPECT_EQ(list.at(i)->page_start, 0) << i;
    if (visited_end < c.count) {
      EXPECT_EQ(list.at(visited_end)->page_start, 1) << "the next page is not visited";
    }
  }
}

std::string row_text(int row, int column, int length) {
  std::string out;
  for (int k = column; k < column + length; ++k) {
    const int code = tov_test::cell_code(row, k);
    out += code == 0 ? ' ' : static_cast<char>(code);
  }
  return out;
}
int colour_at(int row, int column) {
  return tov_test::cell_colour(row, column);
}

class PageDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tov_test::machine_reset();
    platform::display_mode(platform::kModeGraphics);
    platform::text_window(1, 1, 18, 80);
    platform::clear_area(platform::kClearTextWindow);
  }
  void TearDown() override { tov_test::machine_reset(); }
};

TEST_F(PageDrawTest, NamesColoursDirTagAndMarkGlyph) {
  TestList list(20);
  std::strcpy(list.at(0)->name, "SUB");
  list.at(0)->is_directory = 1;
  list.at(1)->mark_number = 3;
  std::strcpy(list.at(18)->name, "..");
  list.at(18)->is_directory = 1;
  list.at(19)->mark_number = 1;

  EXPECT_EQ(page_pass(list.at(0), PagePassMode::kDraw), list.at(19));
  // A subdirectory: cyan name at L + 1, cyan <DIR> at L + 13, no mark glyph.
  EXPECT_EQ(row_text(1, 1, 18), " SUB         <DIR>");
  EXPECT_EQ(colour_at(1, 2), 3);
  EXPECT_EQ(colour_at(1, 14), 3);
  // A marked file: white ">" at L, yellow name.
  EXPECT_EQ(row_text(2, 1, 18), ">F002.JPG         ");
  EXPECT_EQ(colour_at(2, 1), 7);
  EXPECT_EQ(colour_at(2, 2), 6);
  EXPECT_EQ(row_text(18, 1, 10), " F018.JPG ");
  // Cell 18 is the top of the second column (L = 21), cell 19 below it.
  EXPECT_EQ(row_text(1, 21, 18), " ..          <DIR>");
  EXPECT_EQ(colour_at(1, 34), 3);
  EXPECT_EQ(row_text(2, 21, 10), ">F020.JPG ");
  EXPECT_EQ(colour_at(2, 21), 7);
  EXPECT_EQ(colour_at(2, 22), 6);
  // Nothing beyond the list's end.
  EXPECT_EQ(row_text(3, 21, 20), std::string(20, ' '));
  EXPECT_EQ(row_text(1, 41, 40), std::string(40, ' '));
}

TEST_F(PageDrawTest, AFullPageFillsTheFourthColumnAndStopsThere) {
  TestList list(80);
  EXPECT_EQ(page_pass(list.at(0), PagePassMode::kDraw), list.at(72));
  EXPECT_EQ(row_text(18, 61, 9), " F072.JPG");
  EXPECT_EQ(row_text(1, 61, 9), " F055.JPG");
  for (int row = 1; row <= 18; ++row) {
    EXPECT_EQ(row_text(row, 1, 1), " ");
  }
  // The page pass never writes below the page area.
  EXPECT_EQ(row_text(19, 1, 80), std::string(80, ' '));
}

}  // namespace
