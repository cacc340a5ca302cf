// Loader registration: the pause question, the option fields, the loader path
// and the rewritten settings file, through headless runs of the whole program;
// the loader path itself in-process.
#include "screens/loader_registration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/keyboard.h"
#include "screens/dialog_tree.h"
#include "settings/loader_settings.h"
#include "support/machine_view.h"
#include "support/test_frontend.h"

namespace {

using dialog_test::DialogTree;
using dialog_test::gfx_of;
using dialog_test::ran_out_of_keys;
using dialog_test::rect_colour_mismatch;
using dialog_test::replace_line;
using dialog_test::screen_difference;
using dialog_test::screen_of;
using tov_test::Snapshot;

// A:\PIC holds one picture and the program JV (JV.EXE in DOS), which loader
// choice lists after "." and "..": two steps down and RETURN choose it.
void add_picture_and_program(DialogTree& tree, const std::string& dir = "pic") {
  // The list in loader choice starts with "." and "..", and SUN.JPG is left out of it, so the
  // program is its third entry.
  tov_test::write_file(tree.root.path + "/" + dir + "/SUN.JPG", "x");
  // The name on disk is lower case without an extension; the program under test lists this
  // executable as JV.EXE.
  tov_test::write_executable(tree.root.path + "/" + dir + "/jv", "#!/bin/sh\nexit 0\n");
}

// Jcfg, the pattern's moves, RETURN; then the program chosen in loader choice.
std::vector<std::string> choose_jv(const std::string& type_key,
                                   const std::vector<std::string>& pattern_moves) {
  // With no moves this gives five keys: the type key, RETURN for pattern 1, DOWN, DOWN, RETURN.
  // Tests derive their snapshot numbers from this length, so a key added here shifts them.
  std::vector<std::string> keys = {type_key};
  keys.insert(keys.end(), pattern_moves.begin(), pattern_moves.end());
  for (const char* k : {"RETURN", "DOWN", "DOWN", "RETURN"}) keys.push_back(k);
  return keys;
}

// `a` is taken by value, so the appending happens in a private copy and the caller's list keeps
// its keys.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The example file with JPG options that show whether they were kept or reset.
std::string base_settings() {
  // The marks old1 and old2 tell three outcomes apart: a kept option still shows its mark, an
  // emptied one shows a bare line, a typed one shows the new text.
  std::string s = dialog_test::example_settings();
  s = replace_line(s, "@OJ1", "@OJ1 old1");
  return replace_line(s, "@OJ2", "@OJ2 old2");
}

// One way through the dialogs and the four settings lines it must produce. `pattern` runs from 1
// to 4, and `stop_switch` is ON after the answer Y and OFF after N.
struct RegistrationCase {
  const char* name;
  std::vector<std::string> pattern_moves;
  std::vector<std::string> answers;  // keys from the pause question on
  int pattern;
  const char* stop_switch;
  const char* option1_line;
  const char* option2_line;
};

// GoogleTest finds this overload by the argument's type and prints the case name in failures
// instead of the bytes of the struct.
void PrintTo(const RegistrationCase& c, std::ostream* os) {
  *os << c.name;
}

// The parameterized tests run under the name Answers/Registration, so the plain TEST(Registration,
// ...) cases further down form a suite of their own and don't use this fixture.
class Registration : public testing::TestWithParam<RegistrationCase> {};

// Drives the whole path from the type key to the rewritten file: pattern chooser, loader choice,
// pause question, then zero, one or two option fields depending on the pattern.
TEST_P(Registration, WritesTheLoaderSwitchAndOptionsOfThePattern) {
  const RegistrationCase& c = GetParam();
  DialogTree tree(base_settings());
  add_picture_and_program(tree);
  // HELP, which has no command, is pressed while the browser waits for the
  // dialogs' keys to be released; the last snapshot then shows the browser.
  const tov_test::RunResult r =
      tree.run("pic", concat(concat(choose_jv("J", c.pattern_moves), c.answers), {"HELP"}));
  // Running out of keys means the program was still waiting for input at the end; a quit or a
  // crash along the way would show up here.
  EXPECT_TRUE(ran_out_of_keys(r)) << r.exit_status << " " << r.stderr_text;

  // The expectation is the input file with four lines replaced and is compared as a whole, so a
  // change to another type's lines or to the order of lines fails too.
  std::string expected = base_settings();
  expected = replace_line(expected, "@PTJ", "@PTJ   " + std::to_string(c.pattern));
  expected = replace_line(expected, "@J", std::string("@J   A:\\PIC\\JV.EXE   ") + c.stop_switch);
  // The number of trailing blanks matters. An unused option is reset to one blank, which after the
  // tag's own blank gives "@OJ1  "; a field confirmed while empty gives "@OJ1 ".
  expected = replace_line(expected, "@OJ1", c.option1_line);
  expected = replace_line(expected, "@OJ2", c.option2_line);
  EXPECT_EQ(tree.settings(), expected);
  // Back in browsing: the image directory from its first page.
  const Snapshot last = tov_test::last_snapshot(r);
  // Rows and columns count from 1. Rows 1 and 2 hold "." and "..", so the picture stands on row 3.
  EXPECT_EQ(last.cell_text(3, 2, 7), "SUN.JPG") << screen_of(last);
  // find_row gives 0 when the text is nowhere on the screen, which is why 0 serves as "not found"
  // throughout these tests.
  EXPECT_NE(last.find_row("Page:1/1"), 0) << screen_of(last);
}

// Pattern 1 asks for no option and resets both, patterns 2 and 3 ask for one and reset the second,
// pattern 4 asks for both. ESC in a field keeps the old text but doesn't cancel the registration:
// Pattern2EscKeepsTheOption still writes its pattern and switch. UP from the first line wraps to
// pattern 4.
INSTANTIATE_TEST_SUITE_P(
    Answers, Registration,
    testing::Values(
        RegistrationCase{"Pattern1CapitalY", {}, {"SHIFT+Y"}, 1, "ON", "@OJ1  ", "@OJ2  "},
        RegistrationCase{"Pattern1SmallY", {}, {"Y"}, 1, "ON", "@OJ1  ", "@OJ2  "},
        RegistrationCase{"Pattern1CapitalN", {}, {"SHIFT+N"}, 1, "OFF", "@OJ1  ", "@OJ2  "},
        RegistrationCase{"OtherKeysAtTheQuestionDoNothing",
                         {},
                         {"X", "1", "RETURN", "SPACE", "TAB", "N"},
                         1,
                         "OFF",
                         "@OJ1  ",
                         "@OJ2  "},
        RegistrationCase{
            "Pattern2OneField", {"DOWN"}, {"Y", "TYPE -s 1", "RETURN"}, 2, "ON", "@OJ1 -s 1", "@OJ2  "},
        RegistrationCase{
            "Pattern3EmptyOption", {"DOWN", "DOWN"}, {"N", "RETURN"}, 3, "OFF", "@OJ1 ", "@OJ2  "},
        RegistrationCase{
            "Pattern2EscKeepsTheOption", {"DOWN"}, {"N", "ESC"}, 2, "OFF", "@OJ1 old1", "@OJ2  "},
        RegistrationCase{"Pattern4BothFields",
                         {"UP"},
                         {"Y", "TYPE -a", "RETURN", "TYPE -b", "RETURN"},
                         4,
                         "ON",
                         "@OJ1 -a",
                         "@OJ2 -b"},
        RegistrationCase{
            "Pattern4EscInBothFields", {"UP"}, {"SHIFT+Y", "ESC", "ESC"}, 4, "ON", "@OJ1 old1", "@OJ2 old2"}),
    [](const testing::TestParamInfo<RegistrationCase>& case_info) {
      // GoogleTest requires these names to be unique and made of letters and digits, so a new case
      // needs a fresh name without blanks.
      return std::string(case_info.param.name);
    });

// The UTF-8 text of `count` cells from (row, column) on, running on into the
// next row when it passes column 80.
std::string cells_from(const Snapshot& s, int row, int column, int count) {
  // Counts the cells left on this row, the start column included. From column 5 there are 76, so
  // an 81-cell example takes 76 here and 5 from the next row.
  const int on_row = std::min(count, 81 - column);
  std::string text = s.cell_text(row, column, on_row);
  // The rest is read from column 1 of the next row; text that ends at or before column 80 never
  // touches that row.
  if (count > on_row) text += s.cell_text(row + 1, 1, count - on_row);
  return text;
}

// What one option field must look like. The widths are screen cells, not characters or bytes: a
// full-width character fills two cells and takes three bytes in UTF-8.
struct FieldScreen {
  const char* prompt;
  int prompt_row;
  std::string example;  // the example line, printed from row 21, column 5
  int example_cells;    // its width on the screen
  int field_row;
};

// `fields` lists the fields in the order they open; its length also decides how many RETURN keys
// the test sends.
struct FieldCase {
  const char* name;
  const char* type_key;
  std::vector<std::string> pattern_moves;
  std::vector<FieldScreen> fields;
};

void PrintTo(const FieldCase& c, std::ostream* os) {
  *os << c.name;
}

// The prompt is 47 cells wide, the width that the test reads back from column 16; a changed
// wording needs that number changed too.
constexpr char kOption1Prompt[] = "以下に[option1]を打ち込んで下さい（30文字以内）";
constexpr char kOption2Prompt[] = "以下に[option2]を打ち込んで下さい（30文字以内）";
// Blanks at the end of an example line. They are compared as well, so leftovers of an earlier,
// longer text in that band would be noticed. It must stay above the example strings, because
// globals in one file are initialized in the order of their definition.
const std::string kFourteen(14, ' ');

class OptionFields : public testing::TestWithParam<FieldCase> {};

// Looks at the screen once per field and once more after the last, checking the text plane and the
// graphics plane separately.
TEST_P(OptionFields, ShowPromptExampleLineAndAnEmptyFieldWithTheCursor) {
  const FieldCase& c = GetParam();
  DialogTree tree;
  add_picture_and_program(tree);
  std::vector<std::string> keys = concat(choose_jv(c.type_key, c.pattern_moves), {"Y"});
  // RETURN confirms a field with nothing typed; what that writes to the settings is checked by the
  // Registration cases.
  for (std::size_t i = 0; i < c.fields.size(); ++i) keys.push_back("RETURN");
  const tov_test::RunResult r = tree.run("pic", keys);
  EXPECT_TRUE(ran_out_of_keys(r)) << r.exit_status << " " << r.stderr_text;

  // The first field shows after the answer; each RETURN brings the next one or the browser.
  const int first = static_cast<int>(choose_jv(c.type_key, c.pattern_moves).size()) + 2;
  // Snapshot n is taken before key n is pressed. With one DOWN the choice takes 6 keys and Y is
  // the 7th, so the first field is on snapshot 8. Pattern 1 has no fields, and the loop is
  // skipped.
  for (std::size_t i = 0; i < c.fields.size(); ++i) {
    const FieldScreen& f = c.fields[i];
    const Snapshot s = tov_test::snapshot(r, first + static_cast<int>(i));
    ASSERT_TRUE(s.loaded) << s.error;
    EXPECT_EQ(s.cell_text(f.prompt_row, 16, 47), f.prompt) << screen_of(s);
    EXPECT_EQ(cells_from(s, 21, 5, f.example_cells), f.example) << screen_of(s);
    // The field holds 30 cells, columns 18 to 47, matching the limit named in the prompt.
    EXPECT_EQ(s.cell_text(f.field_row, 18, 30), std::string(30, ' '));
    EXPECT_TRUE(s.cursor_shown);
    EXPECT_EQ(s.cursor_row, f.field_row);
    EXPECT_EQ(s.cursor_column, 18);
    const tov_test::Image gfx = gfx_of(r, first + static_cast<int>(i));
    ASSERT_TRUE(gfx.loaded);
    // Text rows are 16 pixels high, and the box starts 40 pixels above the field's row: row 9
    // begins at y 128, giving 88, and row 14 at y 208, giving 168.
    const int top = f.field_row == 9 ? 88 : 168;
    // Colour 11 is the light edge and 9 the dark one. A raised box is light at its upper left; the
    // input well has the two swapped, so its upper left is 9 and its lower right 11. Colour 1 is
    // the face between them.
    EXPECT_EQ(dialog_test::colour_index(gfx, 112, top), 11);
    EXPECT_EQ(dialog_test::colour_index(gfx, 130, top + 34), 9) << "the input well is sunken";
    EXPECT_EQ(dialog_test::colour_index(gfx, 478, top + 60), 11);
    EXPECT_EQ(dialog_test::colour_index(gfx, 300, top + 20), 1);
  }
  // After the last field the browser is back, without any panel.
  const Snapshot after = tov_test::snapshot(r, first + static_cast<int>(c.fields.size()));
  // This fragment occurs in both prompts, so one search covers either field.
  EXPECT_EQ(after.find_row("打ち込んで"), 0) << screen_of(after);
  const tov_test::Image gfx = gfx_of(r, first + static_cast<int>(c.fields.size()));
  // The rectangle spans the places of both boxes, the one from y 88 and the one from y 168, so a
  // second field left standing is caught as well.
  EXPECT_EQ(rect_colour_mismatch(gfx, 112, 88, 504, 232, 0), "");
}

// %s stands for the file type. Patterns 2 and 3 give lines of 81 cells, pattern 4 lines of 84,
// counted with a three-letter type and the closing blanks.
const std::string kExample2 =
    "     (Loader.EXE [option1] XXXXX.%s)   の[option1]を記入して下さい" + kFourteen;
const std::string kExample3 =
    "     (Loader.EXE XXXXX.%s [option1])   の[option1]を記入して下さい" + kFourteen;
const std::string kExample4a =
    " (Loader.EXE [option1] XXXX.%s [option2]) の[option1]を記入して下さい" + kFourteen;
const std::string kExample4b =
    " (Loader.EXE [option1] XXXX.%s [option2]) の[option2]を記入して下さい" + kFourteen;

// Puts `name` in place of the first %s. The format must contain one, since the position is used
// without a check.
std::string example(const std::string& format, const std::string& name) {
  const std::size_t at = format.find("%s");
  return format.substr(0, at) + name + format.substr(at + 2);
}

// The type Q4 is padded to "Q4 " to keep the line as wide as with JPG or MAG. Pattern 4 is the
// case with two fields, the second five rows below the first.
INSTANTIATE_TEST_SUITE_P(
    Patterns, OptionFields,
    testing::Values(
        FieldCase{"JpgPattern1", "J", {}, {}},
        FieldCase{"JpgPattern2", "J", {"DOWN"}, {{kOption1Prompt, 7, example(kExample2, "JPG"), 81, 9}}},
        FieldCase{
            "Q4Pattern3", "Q", {"DOWN", "DOWN"}, {{kOption1Prompt, 7, example(kExample3, "Q4 "), 81, 9}}},
        FieldCase{"MagPattern4",
                  "M",
                  {"UP"},
                  {{kOption1Prompt, 7, example(kExample4a, "MAG"), 84, 9},
                   {kOption2Prompt, 12, example(kExample4b, "MAG"), 84, 14}}}),
    [](const testing::TestParamInfo<FieldCase>& case_info) { return std::string(case_info.param.name); });

// `name` is the type as the dialogs print it, in full-width characters. The name of Q4 begins with
// two blanks, and the expected columns count from those blanks, so they are the same for the three
// types.
struct QuestionCase {
  const char* type_key;
  const char* name;
};

void PrintTo(const QuestionCase& c, std::ostream* os) {
  *os << c.type_key;
}

class PauseQuestion : public testing::TestWithParam<QuestionCase> {};

// Uses pattern 1, where the answer N ends the dialogs with no field to follow.
TEST_P(PauseQuestion, AsksWithTheTypesNameAndHint) {
  const QuestionCase& c = GetParam();
  DialogTree tree;
  add_picture_and_program(tree);
  const std::vector<std::string> keys = choose_jv(c.type_key, {});
  const tov_test::RunResult r = tree.run("pic", concat(keys, {"N"}));
  EXPECT_TRUE(ran_out_of_keys(r)) << r.exit_status << " " << r.stderr_text;

  // Loader choice, before RETURN on the program: the prompt asks for this type's loader.
  const Snapshot choice = tov_test::snapshot(r, static_cast<int>(keys.size()));
  // The keys number five here: snapshot 5 still shows loader choice with this prompt, and snapshot
  // 6 shows the question.
  const std::string prompt = std::string(c.name) + "のロ－ダ－を選んで下さい";
  EXPECT_EQ(choice.find_column(21, prompt), 20) << screen_of(choice);

  const Snapshot s = tov_test::snapshot(r, static_cast<int>(keys.size()) + 1);
  ASSERT_TRUE(s.loaded) << s.error;
  const std::string question = std::string(c.name) + "画面を１画面で一時停止させますか？(Y/N)";
  EXPECT_EQ(s.find_column(7, question), 16) << screen_of(s);
  EXPECT_EQ(s.find_column(21, "ロ－ダ－に一時停止機能が無いものは［Ｙ］ 一時停止機能があるものは［Ｎ］"), 5)
      << screen_of(s);
  // Hint and prompt share row 21, so the longer hint has to overwrite the prompt completely.
  EXPECT_EQ(s.find_row("のロ－ダ－を選んで下さい"), 0) << "the hint covers the prompt";
  const tov_test::Image gfx = gfx_of(r, static_cast<int>(keys.size()) + 1);
  ASSERT_TRUE(gfx.loaded);
  // The question text doesn't disturb this check, because text and graphics are captured as
  // separate planes.
  EXPECT_EQ(rect_colour_mismatch(gfx, 114, 90, 501, 117, 1), "");
  EXPECT_EQ(dialog_test::colour_index(gfx, 112, 88), 11);
  EXPECT_EQ(dialog_test::colour_index(gfx, 504, 120), 9);
  EXPECT_EQ(rect_colour_mismatch(gfx, 0, 0, 639, 0, 15), "") << "the loader-choice frame stands";
}

INSTANTIATE_TEST_SUITE_P(Types, PauseQuestion,
                         testing::Values(QuestionCase{"J", "ＪＰＥＧ"}, QuestionCase{"Q", "  Ｑ４"},
                                         QuestionCase{"M", "ＭＡＧ"}));

// ESC at this point abandons the registration after pattern and program have been chosen, so both
// the file and the screen have to return to their earlier state.
TEST(Registration, EscAtThePauseQuestionChangesNothingAndDoesNotEndTheProgram) {
  DialogTree tree;
  add_picture_and_program(tree);
  const std::string before = tree.settings();
  const std::vector<std::string> keys = concat(choose_jv("J", {"DOWN"}), {"ESC", "HELP"});
  const tov_test::RunResult r = tree.run("pic", keys);
  // ESC was read at the question; still held, it must not quit the browser too.
  EXPECT_TRUE(ran_out_of_keys(r)) << r.exit_status << " " << r.stderr_text;
  // Pattern 2 had already been picked with DOWN, yet the file must not show it: picking a pattern
  // doesn't write anything by itself.
  EXPECT_EQ(tree.settings(), before);

  // HELP is pressed while the browser waits for ESC's release, before its list
  // pass: that snapshot shows what the cancelled dialog left.
  const int cancelled = static_cast<int>(keys.size());
  const Snapshot left = tov_test::snapshot(r, cancelled);
  ASSERT_TRUE(left.loaded) << left.error;
  // Rows 1 to 18 are the list area; the rows below it hold the prompt band and are not part of
  // this check.
  for (int row = 1; row <= 18; ++row) EXPECT_EQ(left.row_text(row), std::string(80, ' ')) << "row " << row;
  const tov_test::Image gfx = gfx_of(r, cancelled);
  ASSERT_TRUE(gfx.loaded);
  EXPECT_EQ(rect_colour_mismatch(gfx, 112, 88, 504, 120, 0), "") << "the question box is gone";
  // The top edge is read from x 144 and the left edge from y 18, beyond the corner where the first
  // list cell lies; the right and bottom edges are read in full.
  EXPECT_EQ(rect_colour_mismatch(gfx, 144, 0, 639, 0, 0), "") << "the loader-choice frame is gone";
  EXPECT_EQ(rect_colour_mismatch(gfx, 0, 290, 639, 290, 0), "");
  EXPECT_EQ(rect_colour_mismatch(gfx, 639, 0, 639, 290, 0), "");
  EXPECT_EQ(rect_colour_mismatch(gfx, 0, 18, 0, 290, 0), "");

  // Then the browser is back as the program started.
  EXPECT_EQ(r.snapshot_count, cancelled + 1);
  // Snapshot 1 was taken before the first key, so this compares the whole round trip with the
  // untouched start screen.
  EXPECT_EQ(screen_difference(r, 1, r.snapshot_count), "");
}

// The root is where joining directory and name could double the separator: the result has to be
// A:\JV.EXE. The run starts in the root itself, hence the empty directory argument.
TEST(Registration, LoaderInADrivesRootHasOneBackslash) {
  DialogTree tree;
  tov_test::write_file(tree.root.path + "/pic/SUN.JPG", "x");
  tov_test::write_executable(tree.root.path + "/jv", "#!/bin/sh\n");
  // The root lists BIN and PIC (no "." or ".."), then JV.EXE.
  const tov_test::RunResult r = tree.run("", concat(choose_jv("J", {}), {"SHIFT+Y"}));
  EXPECT_TRUE(ran_out_of_keys(r)) << r.exit_status << " " << r.stderr_text;
  const std::string expected = replace_line(
      replace_line(replace_line(replace_line(dialog_test::example_settings(), "@PTJ", "@PTJ   1"), "@J",
                                "@J   A:\\JV.EXE   ON"),
                   "@OJ1", "@OJ1  "),
      "@OJ2", "@OJ2  ");
  EXPECT_EQ(tree.settings(), expected);
}

// Leaving loader choice with ESC keeps the chosen pattern in memory while the file still has the
// old one. The next registration writes the settings from memory, so the Q4 pattern reaches the
// file together with the JPG loader.
TEST(Registration, RewritesEveryBlockWithAPatternChangedEarlier) {
  DialogTree tree;
  add_picture_and_program(tree);
  // Q4 pattern 3 chosen and loader choice left with ESC; then the JPG loader registered.
  const std::vector<std::string> keys =
      concat({"Q", "DOWN", "DOWN", "RETURN", "ESC"}, concat(choose_jv("J", {}), {"SHIFT+N"}));
  const tov_test::RunResult r = tree.run("pic", keys);
  EXPECT_TRUE(ran_out_of_keys(r)) << r.exit_status << " " << r.stderr_text;
  // The whole file is compared with a stored text, because this run changes the blocks of two
  // types at once.
  const std::string golden_path = std::string(TOV_TEST_DIR) + "/registration_keeps_q4_pattern.golden";
  const std::string actual = tree.settings();
  tov_test::expect_golden(actual, golden_path, "the settings file");
}

// `last_directory` is the one part that varies and sets the path length; `registered` says which
// side of the limit it falls on.
struct LongPathCase {
  const char* name;
  const char* last_directory;
  bool registered;
};

void PrintTo(const LongPathCase& c, std::ostream* os) {
  *os << c.name;
}

class LongLoaderPath : public testing::TestWithParam<LongPathCase> {};

// A:\AAAAAAAA (five times) \<last>\JV.EXE: 59 characters with BBBB, one too
// many with BBBBB.
TEST_P(LongLoaderPath, IsRegisteredWholeOrNotAtAll) {
  const LongPathCase& c = GetParam();
  DialogTree tree;
  const std::string dir = std::string("AAAAAAAA/AAAAAAAA/AAAAAAAA/AAAAAAAA/AAAAAAAA/") + c.last_directory;
  add_picture_and_program(tree, dir);
  // `dir` uses slashes because it also names the host directory; the DOS form needs backslashes
  // for the comparison with the settings.
  std::string dos_path = "A:\\" + dir + "\\JV.EXE";
  for (char& ch : dos_path) {
    if (ch == '/') ch = '\\';
  }
  const std::string before = tree.settings();
  const std::vector<std::string> keys = concat(choose_jv("J", {}), {"SHIFT+Y"});
  const tov_test::RunResult r = tree.run(dir, keys);
  EXPECT_TRUE(ran_out_of_keys(r)) << r.exit_status << " " << r.stderr_text;
  if (c.registered) {
    // Guards the test data itself: if the directory names were edited, the case would no longer
    // sit exactly at the limit.
    ASSERT_EQ(dos_path.size(), 59u);
    // The search includes the line end, so a truncated path or text after the switch fails.
    EXPECT_NE(tree.settings().find("@J   " + dos_path + "   ON\r\n"), std::string::npos) << tree.settings();
    return;
  }
  ASSERT_EQ(dos_path.size(), 60u);
  EXPECT_EQ(tree.settings(), before) << "nothing is registered";
  // This is the screen just before SHIFT+Y is pressed, where the pause question would otherwise
  // stand.
  const Snapshot told = tov_test::snapshot(r, static_cast<int>(keys.size()));
  EXPECT_EQ(told.find_column(21, "ﾛｰﾀﾞｰのﾊﾟｽが長すぎて登録出来ません 何かｷｰを押して下さい"), 5)
      << screen_of(told);
  EXPECT_EQ(told.find_row("一時停止"), 0) << "no question is asked";
  // The key that was read goes to the message, and browsing goes on.
  const Snapshot last = tov_test::last_snapshot(r);
  // SHIFT+Y only dismisses the message here; it must not reach the browser as a command or be
  // taken as an answer.
  EXPECT_EQ(last.cell_text(3, 2, 7), "SUN.JPG") << screen_of(last);
  EXPECT_EQ(last.find_row("長すぎて"), 0);
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongLoaderPath,
                         testing::Values(LongPathCase{"FiftyNineFits", "BBBB", true},
                                         LongPathCase{"SixtyIsRefused", "BBBBB", false}),
                         [](const testing::TestParamInfo<LongPathCase>& case_info) {
                           return std::string(case_info.param.name);
                         });

// Makes a directory immutable for as long as it lives (even root cannot
// create or rename files in it then); `works` says whether the file system lets it.
struct ImmutableDirectory {
  std::string path;
  // Stays false until both the command and the probe have shown that the lock holds; the test is
  // skipped otherwise.
  bool works = false;
  explicit ImmutableDirectory(const std::string& dir) : path(dir) {
    // Fails where the command is missing, the user lacks the right, or the file system has no such
    // flag. The path is put in single quotes, so it must not contain one itself.
    if (std::system(("chattr +i '" + dir + "' 2>/dev/null").c_str()) != 0) return;
    const std::string probe = dir + "/probe";
    // The command's exit status alone isn't taken as proof: if a file can still be created, the
    // lock has no effect, and the probe is removed again.
    FILE* f = std::fopen(probe.c_str(), "w");
    if (f != nullptr) {
      std::fclose(f);
      std::remove(probe.c_str());
      return;
    }
    works = true;
  }
  // Runs even when locking failed, which does no harm. Without it the directory would stay locked
  // and the temporary tree couldn't be deleted.
  ~ImmutableDirectory() { (void)std::system(("chattr -i '" + path + "' 2>/dev/null").c_str()); }
};

TEST(Registration, SettingsFileThatCannotBeWrittenStaysWholeAndTheProgramGoesOn) {
  DialogTree tree;
  add_picture_and_program(tree);
  const std::string before = tree.settings();
  // Declared outside the block so that the result survives it, while the lock is lifted before the
  // checks and before `tree` is destroyed.
  tov_test::RunResult r;
  {
    ImmutableDirectory locked(tree.bin_dir);
    if (!locked.works) GTEST_SKIP() << "this file system cannot make a directory read-only for root";
    // SHIFT+Y triggers the failing write, RETURN answers the message, and DOWN then shows that the
    // browser takes keys again.
    r = tree.run("pic", concat(choose_jv("J", {}), {"SHIFT+Y", "RETURN", "DOWN"}));
  }
  EXPECT_TRUE(ran_out_of_keys(r)) << r.exit_status << " " << r.stderr_text;
  EXPECT_EQ(tree.settings(), before);
  // Eight keys give nine snapshots; two before the last is number 7, taken after SHIFT+Y and
  // before the RETURN that clears the message.
  const Snapshot told = tov_test::snapshot(r, r.snapshot_count - 2);
  EXPECT_TRUE(told.contains("TOV.CFG に書き込めませんでした")) << screen_of(told);
  std::vector<std::string> left;
  // Directory order is unspecified, so the names are sorted first; upper case sorts before lower
  // case, which puts TOV.CFG ahead of tov. A leftover from the failed write would appear as an
  // extra name.
  for (const auto& e : std::filesystem::directory_iterator(tree.bin_dir)) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"TOV.CFG", "tov"}));
  const Snapshot last = tov_test::last_snapshot(r);
  EXPECT_EQ(last.cell_text(3, 2, 7), "SUN.JPG") << screen_of(last);
}

// `loader_dir` is the directory with its closing \* pattern. `dir_after` is what must be left in
// the caller's buffer: the pattern cut off after success, the text unchanged after a refusal.
struct LoaderPathCase {
  const char* loader_dir;
  const char* name;
  const char* loader;  // nullptr: refused, the loader unchanged
  const char* dir_after;
};

void PrintTo(const LoaderPathCase& c, std::ostream* os) {
  *os << c.loader_dir << " " << c.name;
}

class SetLoaderPath : public testing::TestWithParam<LoaderPathCase> {};

TEST_P(SetLoaderPath, JoinsTheDirectoryAndTheNameOrRefusesWhatWouldNotFit) {
  const LoaderPathCase& c = GetParam();
  // The settings are one global object shared by the in-process tests, so each test that reads
  // them resets them first.
  reset_loader_settings(&g_loader_settings);
  // A known old value in the Q4 slot lets a refusal be told apart from a partial write.
  std::strcpy(g_loader_settings.loader[1], "A:\\OLD\\Q.EXE");
  // The function edits the directory in place, so it gets a writable copy instead of the string
  // literal of the case.
  char dir[120];
  std::strcpy(dir, c.loader_dir);
  const int16_t result = set_loader_path(kImageQ4, dir, c.name);
  if (c.loader == nullptr) {
    EXPECT_NE(result, 0);
    EXPECT_STREQ(g_loader_settings.loader[1], "A:\\OLD\\Q.EXE");
  } else {
    EXPECT_EQ(result, 0);
    EXPECT_STREQ(g_loader_settings.loader[1], c.loader);
  }
  EXPECT_STREQ(dir, c.dir_after);
  // After a reset a slot holds a single blank, not an empty string.
  EXPECT_STREQ(g_loader_settings.loader[0], " ") << "another type's loader was touched";
}

// The second case leaves "A:" behind, without a backslash, because the cut removes the separator
// along with the star. The last two cases are the joined lengths 59 and 60.
INSTANTIATE_TEST_SUITE_P(
    Paths, SetLoaderPath,
    testing::Values(LoaderPathCase{"A:\\TOOLS\\*", "JLOAD.EXE", "A:\\TOOLS\\JLOAD.EXE", "A:\\TOOLS"},
                    LoaderPathCase{"A:\\*", "JLOAD.EXE", "A:\\JLOAD.EXE", "A:"},
                    LoaderPathCase{"A:\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\BBBB\\*", "JV.EXE",
                                   "A:\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\BBBB\\JV.EXE",
                                   "A:\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\BBBB"},
                    LoaderPathCase{"A:\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\BBBBB\\*", "JV.EXE",
                                   nullptr,
                                   "A:\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\BBBBB\\*"}));

TEST(ResetUnusedOptions, EmptiesBothOrOnlyTheSecond) {
  reset_loader_settings(&g_loader_settings);
  std::strcpy(g_loader_settings.option1[2], "-a");
  std::strcpy(g_loader_settings.option2[2], "-b");
  // The second argument is the number of options the pattern uses: 1 keeps option1 and resets
  // option2, 0 resets both.
  reset_unused_options(kImageMag, 1);
  EXPECT_STREQ(g_loader_settings.option1[2], "-a");
  EXPECT_STREQ(g_loader_settings.option2[2], " ");
  // Filled again because the first call has just reset it; otherwise the second call's effect on
  // it couldn't be seen.
  std::strcpy(g_loader_settings.option2[2], "-b");
  reset_unused_options(kImageMag, 0);
  EXPECT_STREQ(g_loader_settings.option1[2], " ");
  EXPECT_STREQ(g_loader_settings.option2[2], " ");
}

// In-process: a DOS key read gets RETURN at once.
void type_return() {
  // 0x0D is the carriage return character, which a DOS read returns for the RETURN key.
  tov_test::type_character(0x0D);
}
// None of these tests may shut the program down, so a shutdown stops the test process at once.
void no_end(int) {
  std::abort();
}
// The callback answers a wait for a character immediately; without it the message in the next test
// would wait for a key that never comes.
void install_return_typer() {
  tov_test::TestFrontend& frontend = tov_test::install_test_frontend();
  frontend.on_wait_for_character = type_return;
  frontend.on_shutdown = no_end;
}

// Calls the function directly, so the bell, the text window and the settings in memory can be
// checked, which the screen snapshots above don't do.
TEST(RegisterLoader, PathTooLongRingsTellsAndChangesNothing) {
  tov_test::machine_reset();
  install_return_typer();
  platform::display_mode(platform::kModeGraphics);
  // Sets the window to the 18 list rows. The message appears on row 21, outside it, so the check
  // at the end makes sure these bounds are back in force.
  platform::text_window(1, 1, 18, 80);
  reset_loader_settings(&g_loader_settings);
  const LoaderSettings before = g_loader_settings;
  char dir[] = "A:\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\BBBBB\\*";
  // The counter is compared with its value before the call, so the test doesn't depend on where it
  // started.
  const uint64_t bells = tov_test::bell_count();
  // The directory in the settings path doesn't exist, and the result is still the "too long" code:
  // the refusal comes ahead of any attempt to write.
  EXPECT_EQ(register_loader(4, kImageJpg, "A:\\NOWHERE\\TOV.CFG", dir, "JV.EXE"), kLoaderPathTooLong);
  EXPECT_EQ(tov_test::bell_count(), bells + 1);
  EXPECT_EQ(std::memcmp(&before, &g_loader_settings, sizeof before), 0);
  // The message stood in the prompt band until the key; the band is blank again.
  std::string row21;
  // Columns 5 to 74 are 70 cells, starting where the message starts.
  for (int c = 5; c <= 74; ++c) row21 += tov_test::cell_text(21, c);
  EXPECT_EQ(row21, std::string(70, ' '));
  EXPECT_EQ(tov_test::window_bottom(), 18);
}

// The chooser's patterns are 1 to 4. A value beside that range is handed back as the result, and
// neither the settings nor the directory is touched.
TEST(RegisterLoader, PatternOutsideTheChooserDoesNothing) {
  reset_loader_settings(&g_loader_settings);
  const LoaderSettings before = g_loader_settings;
  char dir[] = "A:\\TOOLS\\*";
  // The braced int16_t values give the list the same type as the parameter, so nothing is
  // converted on the way.
  for (const int16_t pattern : {int16_t{0}, int16_t{5}, int16_t{-3}}) {
    EXPECT_EQ(register_loader(pattern, kImageJpg, "A:\\NO\\TOV.CFG", dir, "JV.EXE"), pattern);
  }
  EXPECT_EQ(std::memcmp(&before, &g_loader_settings, sizeof before), 0);
  // A completed path join would have cut off the \*, so the unchanged text shows that the function
  // returned before that step.
  EXPECT_STREQ(dir, "A:\\TOOLS\\*");
}

}  // namespace

namespace {

// A:\ holds pictures only: loader choice finds nothing to list there (the
// program lies outside the drive, on a drive of its own).
TEST(Registration, EmptyLoaderListRegistersNothing) {
  DialogTree tree;
  tov_test::write_file(tree.root.path + "/pic/SUN.JPG", "x");
  const std::string before = tree.settings();
  // The run is set up by hand because the drive has to be the picture directory itself: as a root
  // it lists no "." or "..", and with no program in it loader choice stays empty.
  tov_test::HeadlessRun run;
  run.binary = tree.bin_dir + "/tov";
  run.drives = {{'A', tree.root.path + "/pic"}};
  run.cwd = tree.root.path + "/pic";
  run.keys = {"J", "RETURN", "RETURN", "Y", "I", "SPACE", "ESC", "HELP"};
  const tov_test::RunResult r = tov_test::run_headless(run);
  EXPECT_TRUE(ran_out_of_keys(r)) << r.exit_status << " " << r.stderr_text;
  EXPECT_EQ(tree.settings(), before);
  // Two keys have been pressed by snapshot 3, so this is loader choice as it opens.
  const Snapshot choice = tov_test::snapshot(r, 3);
  ASSERT_TRUE(choice.loaded) << choice.error;
  for (int row = 1; row <= 18; ++row) EXPECT_EQ(choice.row_text(row), std::string(80, ' ')) << "row " << row;
  EXPECT_EQ(choice.find_row("一時停止"), 0);
  const Snapshot still = tov_test::snapshot(r, 4);
  EXPECT_EQ(still.find_row("一時停止"), 0) << "RETURN on an empty list asks nothing\n" << screen_of(still);
  // Info shows nothing that is not there either.
  const Snapshot after_info = tov_test::snapshot(r, 7);
  for (int row = 1; row <= 18; ++row)
    EXPECT_EQ(after_info.row_text(row), std::string(80, ' ')) << "row " << row;
  // The prompt is still there after info, so the program remained in loader choice until ESC.
  EXPECT_NE(after_info.find_row("ＪＰＥＧのロ－ダ－を選んで下さい"), 0) << screen_of(after_info);
  const Snapshot last = tov_test::last_snapshot(r);
  // On row 1, not row 3 as in the other tests, because a root has no "." and ".." above the
  // picture.
  EXPECT_EQ(last.cell_text(1, 2, 7), "SUN.JPG") << screen_of(last);
}

}  // namespace

namespace {

// A real host program becomes the JPG loader through the dialogs (pattern 2,
// no pause, option -v) and is then run on a picture with that command line.
TEST(EndToEnd, RegisteredHostProgramLaunchesAPicture) {
  // Links the two halves: what the dialogs write must be something the launcher can use to start a
  // real program.
  DialogTree tree;
  tov_test::write_file(tree.root.path + "/pic/SUN.JPG", "x");
  const std::string args_file = tree.root.path + "/args.txt";
  // The script writes each argument on its own line, so two arguments joined into one, or a stray
  // empty one, would change the file.
  tov_test::write_executable(
      tree.root.path + "/pic/showargs",
      "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + args_file + "'\n");
  const std::vector<std::string> keys = {
      "J",    "DOWN",    "RETURN",  // pattern 2: Loader.EXE [option1] XXXX.JPG
      "DOWN", "DOWN",    "RETURN",  // SHOWARGS.EXE in loader choice
      "N",    "TYPE -v", "RETURN",  // no pause, option 1
      "DOWN", "DOWN",    "RETURN",  // SUN.JPG in the browser: launch it
      "ESC"};
  const tov_test::RunResult r = tree.run("pic", keys);
  // This key list ends with ESC in the browser, which quits with status 1; the other runs in this
  // file end by running out of keys.
  EXPECT_EQ(r.exit_status, 1) << r.stderr_text;
  const std::string settings = tree.settings();
  EXPECT_NE(settings.find("@PTJ   2\r\n"), std::string::npos) << settings;
  EXPECT_NE(settings.find("@J   A:\\PIC\\SHOWARGS.EXE   OFF\r\n"), std::string::npos) << settings;
  EXPECT_NE(settings.find("@OJ1 -v\r\n"), std::string::npos) << settings;
  // The option comes first, as pattern 2 demands, and the picture arrives as a host path, not as
  // A:\PIC\SUN.JPG, because the loader is a host program.
  EXPECT_EQ(tov_test::read_file(args_file), "-v\n" + tree.root.path + "/pic/SUN.JPG\n");
  // The browser came back on the picture after the run (the snapshot before ESC).
  const Snapshot last = tov_test::snapshot(r, static_cast<int>(keys.size()));
  EXPECT_EQ(last.cell_text(3, 2, 7), "SUN.JPG") << screen_of(last);
  // This text belongs to the message for a program that can't be run; its absence confirms a
  // normal return from the loader.
  EXPECT_EQ(last.find_row("実行出来ません"), 0) << screen_of(last);
}

}  // namespace
