// The launch-pattern chooser, through headless runs of the whole program.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "screens/dialog_tree.h"

namespace {

using dialog_test::DialogTree;
using dialog_test::gfx_of;
using dialog_test::rect_colour_mismatch;
using dialog_test::screen_difference;
using dialog_test::screen_of;
using tov_test::Snapshot;

constexpr char kTitle[] = "ﾛｰﾀﾞｰと画像ﾌｧｲﾙの起動方法を選んで下さい";

// Ten image files in A:\PIC, so that the page reaches under the dialog.
void add_pictures(DialogTree& tree) {
  for (const char* name :
       {"A0.JPG", "A1.JPG", "A2.JPG", "A3.JPG", "A4.JPG", "A5.JPG", "A6.JPG", "A7.JPG", "A8.JPG", "A9.JPG"}) {
    tov_test::write_file(tree.root.path + "/pic/" + name, "x");
  }
}

// The chooser's bar stands on `line` and nowhere else: its rows in black, the
// rows just above and below and the columns beside it in the box colour.
std::string bar_mismatch(const tov_test::Image& gfx, int line) {
  for (int l = 0; l < 4; ++l) {
    const int y1 = 16 * l + 128;
    const int colour = l == line ? 0 : 1;
    // A neighbouring bar shares its top row; that row belongs to whichever is drawn.
    const int top = (l == line + 1) ? y1 + 1 : y1;
    const int bottom = (l == line - 1) ? y1 + 15 : y1 + 16;
    std::string m = rect_colour_mismatch(gfx, 144, top, 464, bottom, colour);
    if (!m.empty()) return "line " + std::to_string(l) + ": " + m;
  }
  std::string m = rect_colour_mismatch(gfx, 143, 124, 143, 193, 1);
  if (m.empty()) m = rect_colour_mismatch(gfx, 465, 124, 465, 193, 1);
  if (m.empty()) m = rect_colour_mismatch(gfx, 144, 127, 464, 127, 1);
  if (m.empty()) m = rect_colour_mismatch(gfx, 144, 193, 464, 193, 1);
  return m;
}

struct TypeCase {
  const char* key;
  const char* name;
  const char* extension;
  int key_box_x;
};

void PrintTo(const TypeCase& c, std::ostream* os) {
  *os << c.key;
}

class ChooserPerType : public testing::TestWithParam<TypeCase> {};

TEST_P(ChooserPerType, ShowsTitlePatternLinesAndTheBarOnTheFirstLine) {
  const TypeCase& c = GetParam();
  DialogTree tree;
  add_pictures(tree);
  const tov_test::RunResult r = tree.run("pic", {c.key, "ESC", "ESC"});
  ASSERT_EQ(r.exit_status, 1) << r.stderr_text;
  const Snapshot open = tov_test::snapshot(r, 2);
  ASSERT_TRUE(open.loaded) << open.error;

  EXPECT_EQ(open.cell_text(7, 18, 3), c.name) << screen_of(open);
  EXPECT_EQ(open.cell_text(7, 21, 39), kTitle) << screen_of(open);
  const std::string ext = c.extension;
  const std::vector<std::string> lines = {
      "Loader.EXE XXXX" + ext,
      "Loader.EXE [option1] XXXX" + ext,
      "Loader.EXE XXXX" + ext + " [option1]",
      "Loader.EXE [option1] XXXX" + ext + " [option2]",
  };
  for (int n = 0; n < 4; ++n) {
    const std::string shown = open.cell_text(9 + n, 20, 40);
    EXPECT_EQ(shown, lines[n] + std::string(40 - lines[n].size(), ' ')) << "line " << n << "\n"
                                                                        << screen_of(open);
    EXPECT_EQ(open.colour_at(9 + n, 20), '6');
  }
  EXPECT_EQ(open.colour_at(7, 21), '6');
  // The rows of the dialog are blank outside its texts.
  EXPECT_EQ(open.cell_text(6, 14, 51), std::string(51, ' '));
  EXPECT_EQ(open.cell_text(13, 14, 51), std::string(51, ' '));

  const tov_test::Image gfx = gfx_of(r, 2);
  ASSERT_TRUE(gfx.loaded) << gfx.error;
  // The example file holds patterns 2, 1 and 4; the bar starts on line 0 all the same.
  EXPECT_EQ(bar_mismatch(gfx, 0), "");
  EXPECT_EQ(dialog_test::colour_index(gfx, 112, 88), 11);
  EXPECT_EQ(dialog_test::colour_index(gfx, 112, 200), 9);
  EXPECT_EQ(dialog_test::colour_index(gfx, 130, 122), 9);
  EXPECT_EQ(dialog_test::colour_index(gfx, 478, 196), 11);
  // The command's key box shows pressed while the chooser is open.
  EXPECT_EQ(dialog_test::colour_index(gfx, c.key_box_x, 365), 9);
  EXPECT_EQ(dialog_test::colour_index(gfx, 24, 365), 11);
}

INSTANTIATE_TEST_SUITE_P(Types, ChooserPerType,
                         testing::Values(TypeCase{"J", "JPG", ".JPG", 80}, TypeCase{"Q", " Q4", ".Q4", 136},
                                         TypeCase{"M", "MAG", ".MAG", 192}, TypeCase{"F2", "JPG", ".JPG", 80},
                                         TypeCase{"F4", "MAG", ".MAG", 192}));

struct MoveCase {
  const char* name;
  std::vector<std::string> moves;
  int line;  // where the bar ends: the chosen pattern is line + 1
};

void PrintTo(const MoveCase& c, std::ostream* os) {
  *os << c.name;
}

class ChooserMoves : public testing::TestWithParam<MoveCase> {};

// The choice is read back from the settings overview after leaving loader
// choice with ESC: the pattern stays in memory while the file keeps the old one.
TEST_P(ChooserMoves, BarWrapsMovesOncePerPressAndReturnChoosesItsLine) {
  const MoveCase& c = GetParam();
  DialogTree tree;
  add_pictures(tree);
  const std::string before = tree.settings();
  std::vector<std::string> keys = {"J"};
  keys.insert(keys.end(), c.moves.begin(), c.moves.end());
  for (const char* k : {"RETURN", "ESC", "I", "SPACE", "ESC"}) keys.push_back(k);
  const tov_test::RunResult r = tree.run("pic", keys);
  ASSERT_EQ(r.exit_status, 1) << r.stderr_text;

  const int before_return = 2 + static_cast<int>(c.moves.size());
  const tov_test::Image gfx = gfx_of(r, before_return);
  ASSERT_TRUE(gfx.loaded) << gfx.error;
  EXPECT_EQ(bar_mismatch(gfx, c.line), "");

  const std::vector<std::string> texts = {
      "Loader.EXE XXXX.JPG",
      "Loader.EXE [option1] XXXX.JPG",
      "Loader.EXE XXXX.JPG [option1]",
      "Loader.EXE [option1] XXXX.JPG [option2]",
  };
  const Snapshot overview = tov_test::snapshot(r, before_return + 3);
  ASSERT_TRUE(overview.loaded) << overview.error;
  EXPECT_EQ(overview.cell_text(1, 28, 52), texts[c.line] + std::string(52 - texts[c.line].size(), ' '))
      << screen_of(overview);
  EXPECT_EQ(tree.settings(), before) << "choosing a pattern alone writes nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ChooserMoves,
    testing::Values(MoveCase{"ReturnAtOnce", {}, 0}, MoveCase{"Down", {"DOWN"}, 1},
                    MoveCase{"DownDown", {"DOWN", "DOWN"}, 2}, MoveCase{"UpWrapsToTheLast", {"UP"}, 3},
                    MoveCase{"DownWrapsToTheFirst", {"DOWN", "DOWN", "DOWN", "DOWN"}, 0},
                    MoveCase{"UpUp", {"UP", "UP"}, 2}, MoveCase{"DownUp", {"DOWN", "UP"}, 0},
                    MoveCase{"HeldDownMovesOnce", {"HOLD DOWN 6"}, 1},
                    MoveCase{"HeldUpMovesOnce", {"HOLD UP 4", "UP"}, 2},
                    MoveCase{"OtherKeysDoNothing", {"SPACE", "ROLLUP", "C", "I", "LEFT", "DOWN", "TAB"}, 1}),
    [](const testing::TestParamInfo<MoveCase>& case_info) { return std::string(case_info.param.name); });

TEST(Chooser, EscRestoresPatternAndScreenWithTheKeyBoxRaised) {
  DialogTree tree;
  add_pictures(tree);
  // The bar on cell 6 lies partly under the dialog's box.
  const std::vector<std::string> keys = {"DOWN", "DOWN", "DOWN", "DOWN", "DOWN",  "DOWN",
                                         "J",    "DOWN", "ESC",  "I",    "SPACE", "ESC"};
  const tov_test::RunResult r = tree.run("pic", keys);
  ASSERT_EQ(r.exit_status, 1) << r.stderr_text;
  // Snapshot 7 shows the page before J, snapshot 10 after the chooser was left.
  EXPECT_EQ(screen_difference(r, 7, 10), "");
  const tov_test::Image during = gfx_of(r, 8), after = gfx_of(r, 10);
  ASSERT_TRUE(during.loaded && after.loaded);
  EXPECT_EQ(dialog_test::colour_index(during, 80, 365), 9);
  EXPECT_EQ(dialog_test::colour_index(after, 80, 365), 11);
  EXPECT_EQ(rect_colour_mismatch(after, 7, 97, 143, 113, 1), "") << "the bar is back on cell 6";

  const Snapshot overview = tov_test::snapshot(r, 11);
  EXPECT_EQ(overview.cell_text(1, 28, 29), "Loader.EXE [option1] XXXX.JPG") << screen_of(overview);
}

TEST(Chooser, ReturnClearsThePageAndListsTheLoaderDirectory) {
  DialogTree tree;
  add_pictures(tree);
  tov_test::write_executable(tree.root.path + "/pic/view", "#!/bin/sh\n");
  const tov_test::RunResult r = tree.run("pic", {"J", "RETURN", "ESC", "ESC"});
  ASSERT_EQ(r.exit_status, 1) << r.stderr_text;
  const Snapshot choice = tov_test::snapshot(r, 3);
  ASSERT_TRUE(choice.loaded);
  EXPECT_EQ(choice.cell_text(1, 2, 1), ".") << screen_of(choice);
  EXPECT_EQ(choice.cell_text(2, 2, 2), "..");
  EXPECT_EQ(choice.cell_text(3, 2, 8), "VIEW.EXE");
  EXPECT_EQ(choice.find_row("A0.JPG"), 0) << "image files are not listed during loader choice";
  EXPECT_EQ(choice.cell_text(21, 20, 32), "ＪＰＥＧのロ－ダ－を選んで下さい") << screen_of(choice);
  const tov_test::Image gfx = gfx_of(r, 3);
  ASSERT_TRUE(gfx.loaded);
  EXPECT_EQ(rect_colour_mismatch(gfx, 112, 88, 504, 200, 0), "") << "the dialog's box is gone";
  EXPECT_EQ(rect_colour_mismatch(gfx, 0, 0, 639, 0, 15), "");
  EXPECT_EQ(rect_colour_mismatch(gfx, 0, 290, 639, 290, 15), "");
  EXPECT_EQ(rect_colour_mismatch(gfx, 639, 0, 639, 290, 15), "");
  EXPECT_EQ(dialog_test::colour_index(gfx, 80, 365), 9) << "Jcfg stays pressed during loader choice";
}

}  // namespace
