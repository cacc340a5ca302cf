// The settings overview screen, through headless runs of the whole program,
// and its pattern text in-process.
#include "screens/settings_overview.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "screens/dialog_tree.h"

namespace {

using dialog_test::DialogTree;
using dialog_test::gfx_of;
using dialog_test::rect_colour_mismatch;
using dialog_test::screen_of;
using tov_test::Snapshot;

void add_pictures(DialogTree& tree) {
  for (const char* name : {"ONE.JPG", "TWO.JPG", "SIX.MAG", "TEN.Q4"}) {
    tov_test::write_file(tree.root.path + "/pic/" + name, "x");
  }
}

using dialog_test::replace_line;

struct Cell {
  int row, column;
  std::string text;
  char colour;
};

// What the example file shows: every label at column 2 in white, every value
// two columns after its label in yellow.
const std::vector<Cell> kExampleScreen = {
    {1, 2, "JPG ﾛ-ﾀﾞｰ Motive Pattern:", '7'},
    {1, 28, "Loader.EXE [option1] XXXX.JPG", '6'},
    {2, 2, "JPG ﾛｰﾀﾞｰ:", '7'},
    {2, 13, "A:\\VIEW\\JLOAD.EXE", '6'},
    {3, 2, "JPG Switch(stop or nonstop):", '7'},
    {3, 31, "OFF", '6'},
    {4, 2, "JPG option1:", '7'},
    {4, 15, "/S", '6'},
    {5, 2, "JPG option2:", '7'},
    {7, 2, "Q4 ﾛ-ﾀﾞｰ Motive Pattern:", '7'},
    {7, 27, "Loader.EXE XXXX.Q4", '6'},
    {8, 2, "Q4 ﾛｰﾀﾞｰ:", '7'},
    {8, 12, "A:\\VIEW\\QLOAD.EXE", '6'},
    {9, 2, "Q4 Switch(stop or nonstop):", '7'},
    {9, 30, "ON", '6'},
    {10, 2, "Q4 option1:", '7'},
    {11, 2, "Q4 option2:", '7'},
    {13, 2, "MAG ﾛ-ﾀﾞｰ Motive Pattern:", '7'},
    {13, 28, "Loader.EXE [option1] XXXX.MAG [option2]", '6'},
    {14, 2, "MAG ﾛｰﾀﾞｰ:", '7'},
    {14, 13, "A:\\VIEW\\MLOAD.EXE", '6'},
    {15, 2, "MAG Switch(stop or nonstop):", '7'},
    {15, 31, "ON", '6'},
    {16, 2, "MAG option1:", '7'},
    {16, 15, "-x", '6'},
    {17, 2, "MAG option2:", '7'},
    {17, 15, "-y", '6'},
};

// The UTF-8 characters of a half-width text, one per cell.
std::vector<std::string> cells_of(const std::string& text) {
  std::vector<std::string> cells;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 1;
    while (i + length < text.size() && (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80)
      ++length;
    cells.push_back(text.substr(i, length));
    i += length;
  }
  return cells;
}

// Every row of the page area holds exactly the texts given for it, each in
// its colour, and blanks elsewhere.
std::string overview_mismatch(const Snapshot& s, const std::vector<Cell>& texts) {
  if (!s.loaded) return s.error;
  for (int row = 1; row <= 18; ++row) {
    std::vector<std::string> expected(81, " ");
    std::vector<char> colours(81, 0);
    for (const Cell& t : texts) {
      if (t.row != row) continue;
      const std::vector<std::string> chars = cells_of(t.text);
      for (std::size_t i = 0; i < chars.size(); ++i) {
        expected[t.column + i] = chars[i];
        colours[t.column + i] = chars[i] == " " ? 0 : t.colour;
      }
    }
    for (int column = 1; column <= 80; ++column) {
      if (s.cell_text(row, column, 1) != expected[column]) {
        return "row " + std::to_string(row) + " column " + std::to_string(column) + ": \"" +
               s.cell_text(row, column, 1) + "\" instead of \"" + expected[column] + "\"\n" + s.screen_text();
      }
      if (colours[column] != 0 && s.colour_at(row, column) != colours[column]) {
        return "colour of row " + std::to_string(row) + " column " + std::to_string(column);
      }
    }
  }
  return "";
}

// The bands of the three types in colour 9, black between and below them.
std::string bands_mismatch(const tov_test::Image& gfx) {
  if (!gfx.loaded) return gfx.error;
  struct Band {
    int y1, y2, colour;
  };
  for (const Band& b : {Band{0, 84, 9}, Band{85, 95, 0}, Band{96, 180, 9}, Band{181, 191, 0},
                        Band{192, 276, 9}, Band{277, 289, 0}}) {
    const std::string m = rect_colour_mismatch(gfx, 0, b.y1, 639, b.y2, b.colour);
    if (!m.empty()) return m;
  }
  return "";
}

TEST(Overview, ShowsEveryLabelAndValueAtItsPlaceOverTheBands) {
  DialogTree tree;
  add_pictures(tree);
  const tov_test::RunResult r = tree.run("pic", {"I", "SPACE", "ESC"});
  ASSERT_EQ(r.exit_status, 1) << r.stderr_text;
  EXPECT_EQ(overview_mismatch(tov_test::snapshot(r, 2), kExampleScreen), "");
  EXPECT_EQ(bands_mismatch(gfx_of(r, 2)), "");
  // The key bar below the page area is not covered; Info shows pressed.
  const tov_test::Image gfx = gfx_of(r, 2);
  EXPECT_EQ(dialog_test::colour_index(gfx, 248, 365), 9);
  EXPECT_EQ(dialog_test::colour_index(gfx, 24, 299), 11);
  const Snapshot s = tov_test::snapshot(r, 2);
  EXPECT_NE(s.find_row("Page:1/1"), 0) << "the status lines stay";
}

TEST(Overview, TypeWithoutKeysShowsPatternOneAndBlanks) {
  std::string settings = dialog_test::example_settings();
  for (const char* key : {"@PTM", "@M", "@OM1", "@OM2"}) settings = replace_line(settings, key, "");
  DialogTree tree(settings);
  add_pictures(tree);
  const tov_test::RunResult r = tree.run("pic", {"I", "SPACE", "ESC"});
  ASSERT_EQ(r.exit_status, 1) << r.stderr_text;
  std::vector<Cell> expected;
  for (const Cell& c : kExampleScreen) {
    if (c.row < 13 || c.column == 2) expected.push_back(c);
  }
  expected.push_back({13, 28, "Loader.EXE XXXX.MAG", '6'});
  EXPECT_EQ(overview_mismatch(tov_test::snapshot(r, 2), expected), "");
}

TEST(Overview, PatternOutsideTheChooserShowsItsNumber) {
  std::string settings = dialog_test::example_settings();
  settings = replace_line(settings, "@PTJ", "@PTJ   7");
  settings = replace_line(settings, "@PTQ", "@PTQ   -3");
  settings = replace_line(settings, "@PTM", "@PTM   0");
  DialogTree tree(settings);
  add_pictures(tree);
  const tov_test::RunResult r = tree.run("pic", {"I", "SPACE", "ESC"});
  ASSERT_EQ(r.exit_status, 1) << r.stderr_text;
  std::vector<Cell> expected;
  for (const Cell& c : kExampleScreen) {
    if (c.column == 2 || (c.row != 1 && c.row != 7 && c.row != 13)) expected.push_back(c);
  }
  expected.push_back({1, 28, "7", '6'});
  expected.push_back({7, 27, "-3", '6'});
  expected.push_back({13, 28, "0", '6'});
  EXPECT_EQ(overview_mismatch(tov_test::snapshot(r, 2), expected), "");
}

TEST(Overview, LongestLoaderPathFitsItsRow) {
  const std::string path = "A:\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\BBBB\\CCCC\\LOADER.EXE";
  ASSERT_EQ(path.size(), 59u);
  DialogTree tree(replace_line(dialog_test::example_settings(), "@M", "@M   " + path + "   ON"));
  add_pictures(tree);
  const tov_test::RunResult r = tree.run("pic", {"I", "SPACE", "ESC"});
  ASSERT_EQ(r.exit_status, 1) << r.stderr_text;
  const Snapshot s = tov_test::snapshot(r, 2);
  EXPECT_EQ(s.cell_text(14, 13, 59), path) << screen_of(s);
  EXPECT_EQ(s.cell_text(14, 72, 9), std::string(9, ' '));
  EXPECT_EQ(s.cell_text(15, 31, 2), "ON");
}

// Any key that types a character leaves the screen, and the browser does not
// act on it: RETURN does not launch, J does not open the chooser, DOWN does
// not move the bar, ESC does not end the program.
class OverviewLeaves : public testing::TestWithParam<const char*> {};

TEST_P(OverviewLeaves, OnAnyTypedKeyWithoutActingOnIt) {
  DialogTree tree;
  add_pictures(tree);
  const tov_test::RunResult r = tree.run("pic", {"DOWN", "DOWN", "SPACE", "I", GetParam()});
  EXPECT_TRUE(dialog_test::ran_out_of_keys(r)) << r.exit_status << " " << r.stderr_text;
  ASSERT_EQ(r.snapshot_count, 6);
  // Snapshot 4 shows the page before Info (ONE.JPG marked, the bar on cell 3);
  // the last one the page after the overview.
  const Snapshot before = tov_test::snapshot(r, 4), after = tov_test::snapshot(r, 6);
  ASSERT_TRUE(before.loaded && after.loaded);
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(after.row_text(row), before.row_text(row)) << "row " << row;
    EXPECT_EQ(after.colours[row - 1], before.colours[row - 1]) << "row " << row;
  }
  const tov_test::Image a = gfx_of(r, 4), b = gfx_of(r, 6);
  ASSERT_TRUE(a.loaded && b.loaded);
  EXPECT_EQ(a.pixels, b.pixels) << "graphics differ after the overview";
}

INSTANTIATE_TEST_SUITE_P(Keys, OverviewLeaves, testing::Values("RETURN", "J", "DOWN", "ESC", "SPACE", "F5"));

struct PatternTextCase {
  int16_t pattern;
  ImageType type;
  const char* text;  // nullptr: nothing written
};

void PrintTo(const PatternTextCase& c, std::ostream* os) {
  *os << c.pattern << "/" << c.type;
}

class FormatPatternText : public testing::TestWithParam<PatternTextCase> {};

TEST_P(FormatPatternText, WritesThePatternsLineWithTheTypesExtension) {
  const PatternTextCase& c = GetParam();
  char buffer[44];
  std::memset(buffer, '#', sizeof buffer);
  buffer[43] = '\0';
  format_pattern_text(c.pattern, c.type, buffer);
  if (c.text == nullptr) {
    EXPECT_EQ(std::string(buffer), std::string(43, '#'));
  } else {
    EXPECT_STREQ(buffer, c.text);
  }
}

INSTANTIATE_TEST_SUITE_P(Patterns, FormatPatternText,
                         testing::Values(PatternTextCase{1, 1, "Loader.EXE XXXX.JPG"},
                                         PatternTextCase{2, 2, "Loader.EXE [option1] XXXX.Q4"},
                                         PatternTextCase{3, 3, "Loader.EXE XXXX.MAG [option1]"},
                                         PatternTextCase{4, 2, "Loader.EXE [option1] XXXX.Q4 [option2]"},
                                         PatternTextCase{4, 3, "Loader.EXE [option1] XXXX.MAG [option2]"},
                                         PatternTextCase{0, 1, nullptr}, PatternTextCase{5, 1, nullptr},
                                         PatternTextCase{-3, 2, nullptr}));

}  // namespace

namespace {

// Info during loader choice: the overview, then loader choice exactly as it
// was, with its frame, its prompt and the pressed Jcfg box.
TEST(Overview, DuringLoaderChoiceComesBackToLoaderChoice) {
  DialogTree tree;
  add_pictures(tree);
  tov_test::write_executable(tree.root.path + "/pic/view", "#!/bin/sh\n");
  const tov_test::RunResult r = tree.run("pic", {"J", "RETURN", "DOWN", "I", "SPACE"});
  EXPECT_TRUE(dialog_test::ran_out_of_keys(r)) << r.exit_status << " " << r.stderr_text;
  ASSERT_EQ(r.snapshot_count, 6);
  const Snapshot overview = tov_test::snapshot(r, 5);
  EXPECT_EQ(overview.cell_text(1, 28, 19), "Loader.EXE XXXX.JPG") << screen_of(overview);
  // Snapshot 4: loader choice with the bar on "..", before Info; 6: after the overview.
  EXPECT_EQ(dialog_test::screen_difference(r, 4, 6), "");
  const Snapshot after = tov_test::snapshot(r, 6);
  EXPECT_EQ(after.find_column(21, "ＪＰＥＧのロ－ダ－を選んで下さい"), 20) << screen_of(after);
  EXPECT_EQ(after.cell_text(3, 2, 8), "VIEW.EXE");
}

}  // namespace
