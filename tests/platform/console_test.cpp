// The console byte stream: text, controls, escapes, scrolling and the bell.
#include "platform/console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/display.h"
#include "platform/machine/machine.h"

namespace platform {
namespace {

// Sends bytes to the console and reads the result back from the machine: text cells, cursor, bell
// count and function key line. Bytes take one of two ways in, the console's own stream or the
// output of a host program, and the two treat some controls differently. The console keeps state
// between calls, so a sequence or a double-byte character may arrive in pieces, and
// console_end_program_output closes what a program left open. The machine is shared by all tests,
// so SetUp resets it, and tests that loop over cases reset it again for each one. Rows and columns
// count from 1, the cell arrays from 0.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { machine_reset(); }
  Machine& m = machine();
  void feed(const std::string& bytes) { console_feed(bytes.data(), bytes.size()); }
  // Unlike feed, this way in acts on tabs, ends host strings such as titles, and lets ESC = take
  // no further bytes.
  void program(const std::string& bytes) { console_feed_program_output(bytes.data(), bytes.size()); }
  // Row text with '.' for empty cells, trailing dots cut.
  std::string row(int r) const {
    std::string out;
    for (const TextCell& cell : m.text.cells[r - 1]) {
      // Both halves of a double-byte character become '#', so a row string keeps one character for
      // each column.
      out += cell.code == 0 ? '.' : cell.half != CellHalf::kSingle ? '#' : static_cast<char>(cell.code);
    }
    // On an empty row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is the
    // empty string.
    return out.substr(0, out.find_last_not_of('.') + 1);
  }
};

TEST_F(ConsoleTest, TextLandsAtTheCursorInTheTextColour) {
  text_locate(3, 10);
  text_color(6);
  console_write("Hi");
  EXPECT_EQ(row(3), std::string(9, '.') + "Hi");
  EXPECT_EQ(m.text.cells[2][9].colour, 6);
}

TEST_F(ConsoleTest, WriteTurnsLineFeedIntoCarriageReturnLineFeed) {
  text_locate(1, 3);
  console_write("AB\nC");
  EXPECT_EQ(row(2), "C");
  // The raw write leaves the line feed alone: D lands in column 2 of row 2, the cursor drops from
  // column 3 to column 3 of row 3, and E is written there.
  console_write_raw("D\nE", 3);
  EXPECT_EQ(row(2), "CD");
  EXPECT_EQ(row(3), "..E");
}

TEST_F(ConsoleTest, PrintfFormatsAndCutsAt1024Bytes) {
  console_printf("%d-%s", 42, "x");
  EXPECT_EQ(row(1), "42-x");
  machine_reset();
  console_write("\x1b[>1h");  // the whole screen scrolls then
  // The 1023 characters expected below are 1024 less the closing null. They fill 12 rows of 80 and
  // 63 columns of the next, so nothing scrolls away before it is counted.
  const std::string long_text(2000, 'z');
  console_printf("%s", long_text.c_str());
  int written = 0;
  for (const auto& cells : m.text.cells) {
    for (const TextCell& cell : cells) written += cell.code == 'z';
  }
  EXPECT_EQ(written, 1023);
}

// The expected row and column are screen positions, even though text_locate counts from the
// window's corner.
struct MoveCase {
  const char* bytes;
  int row, column;
};

// The window spans rows 3 to 18, so four moves up from row 5 stop at row 3, and home means row 3,
// column 1. A bare line feed keeps the column.
TEST_F(ConsoleTest, CursorMovesOfTheCursorKeysStayInTheWindow) {
  const MoveCase cases[] = {
      {"\x08", 5, 9}, {"\x0b", 4, 10}, {"\x0c", 5, 11},        {"\x0a", 6, 10},
      {"\x1e", 3, 1}, {"\r", 5, 1},    {"\x08\x08\x08", 5, 7}, {"\x0b\x0b\x0b\x0b", 3, 10},
  };
  for (const MoveCase& c : cases) {
    machine_reset();
    text_window(3, 1, 18, 80);
    text_locate(3, 10);  // row 5
    feed(c.bytes);
    EXPECT_EQ(m.cursor_row, c.row) << testing::PrintToString(c.bytes);
    EXPECT_EQ(m.cursor_column, c.column) << testing::PrintToString(c.bytes);
  }
  machine_reset();
  // At the screen's edges a move right from column 80 and a move left from column 1 leave the
  // column as it is.
  text_locate(1, 80);
  feed("\x0c");
  EXPECT_EQ(m.cursor_column, 80);
  feed("\x1e");
  feed("\x08");
  EXPECT_EQ(m.cursor_column, 1);
}

TEST_F(ConsoleTest, ClearScreenEscapeClearsTheTextPlaneAndGoesHome) {
  text_locate(10, 10);
  console_write("junk");
  draw_color(2);
  // Puts colour 2 at the first pixel, so that a clear which also touched the graphics would show.
  draw_rect(kRectFilled, 0, 0, 7, 7);
  console_write("\x1b[2J");
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(row(r), "") << r;
  EXPECT_EQ(m.cursor_row, 1);
  EXPECT_EQ(m.cursor_column, 1);
  EXPECT_EQ(m.graphics.pixels[0], 2);  // the graphics stay
}

TEST_F(ConsoleTest, FunctionKeyLineEscapesHideAndShowIt) {
  EXPECT_TRUE(m.fkeys_shown);
  console_write("\x1b[>1h");
  EXPECT_FALSE(m.fkeys_shown);
  console_write("\x1b[>1l");
  EXPECT_TRUE(m.fkeys_shown);
}

TEST_F(ConsoleTest, FunctionKeyLineHoldsTheTenDosLabels) {
  const std::string line = function_key_line();
  ASSERT_EQ(line.size(), 80u);
  const struct {
    int column;
    const char* label;
  } labels[] = {{5, "C1    "},  {12, "CU    "}, {19, "CA    "}, {26, "S1    "}, {33, "SU    "},
                {43, "VOID  "}, {50, "NWL   "}, {57, "INS   "}, {64, "REP   "}, {71, "^Z    "}};
  // A label covers six columns: the one at 5 runs from 5 to 10, and 11 is already the gap.
  for (const auto& l : labels) {
    EXPECT_EQ(line.substr(l.column - 1, 6), l.label);
    EXPECT_TRUE(function_key_cell_is_label(l.column));
    EXPECT_TRUE(function_key_cell_is_label(l.column + 5));
    EXPECT_FALSE(function_key_cell_is_label(l.column + 6));
  }
  EXPECT_FALSE(function_key_cell_is_label(4));
}

// B must land right after A, which shows that a case neither printed anything nor moved the
// cursor. That holds even for the cursor sequence ESC [1;1H and for a tab, which does move the
// cursor in program output.
TEST_F(ConsoleTest, OtherEscapesAndControlsAreConsumedWithoutHarm) {
  const char* cases[] = {
      "\x1b[1;1H", "\x1b[0m", "\x1b[>5h",         "\x1b*",
      "\x1b)3",    "\x1b=ab", "\x01\x02\x09\x7f", "\x1b[12;34;56;78;90;12;34m",
  };
  for (const char* c : cases) {
    machine_reset();
    text_locate(2, 2);
    console_write("A");
    feed(c);
    console_write("B");
    EXPECT_EQ(row(2), ".AB") << testing::PrintToString(c);
    EXPECT_TRUE(m.fkeys_shown);
  }
}

// A host program's output speaks the host terminal's language: each control
// sequence and string is consumed whole, and ends where the host ends it,
// however the output was split into reads.
TEST_F(ConsoleTest, ProgramOutputConsumesEveryHostSequenceAndStringWhole) {
  struct Case {
    const char* label;
    std::string bytes;
    int bells;
  };
  // A BEL that ends a string is part of that string and must not ring, so only the lone BEL
  // expects a bell.
  const Case cases[] = {
      {"title, BEL", "\x1b]2;PWNED\x07", 0},
      {"title, ESC backslash", "\x1b]0;PWNED\x1b\\", 0},
      {"clipboard write", "\x1b]52;c;UFdORUQ=\x07", 0},
      {"hyperlink", "\x1b]8;;http://x/\x1b\\", 0},
      {"sixel", "\x1bPq#0;2;0;0;0#1~~@@vv@@~~$-\x1b\\", 0},
      {"private string", "\x1b_Gf=24;PWNED\x1b\\", 0},
      {"keypad mode, then text", "\x1b=", 0},
      {"normal keypad", "\x1b>", 0},
      {"charset", "\x1b(B", 0},
      {"line attributes", "\x1b#8", 0},
      {"colours", "\x1b[1;31m", 0},
      {"private mode", "\x1b[?1049h\x1b[?1000h", 0},
      {"cancelled", "\x1b[12\x18", 0},
      {"string cut by a sequence", "\x1b]0;PWNED\x1b[m", 0},
      {"bell alone", "\x07", 1},
  };
  for (const Case& c : cases) {
    // Each case runs once in a single piece and once byte by byte, since a read may end in the
    // middle of a sequence.
    for (std::size_t piece : {c.bytes.size(), std::size_t{1}}) {
      SCOPED_TRACE(std::string(c.label) + (piece == 1 ? ", byte by byte" : ""));
      machine_reset();
      text_locate(2, 2);
      program("A");
      const uint64_t bells = m.bell_count;
      for (std::size_t at = 0; at < c.bytes.size(); at += piece)
        console_feed_program_output(c.bytes.data() + at, std::min(piece, c.bytes.size() - at));
      program("BC");
      EXPECT_EQ(row(2), ".ABC");
      EXPECT_EQ(m.bell_count - bells, static_cast<uint64_t>(c.bells));
    }
  }
}

TEST_F(ConsoleTest, ProgramOutputTabsToTheNextMultipleOf8Columns) {
  // After "-a" the tab skips to column 9 and after "all" to column 17, and the skipped cells stay
  // empty.
  program("-a\tall\tx\n\r\tb");
  EXPECT_EQ(row(1), "-a......all.....x");
  EXPECT_EQ(row(2), "........b");
  // Never past the window's right edge, and never wrapping.
  text_locate(3, 78);
  // From column 78 the next stop would be column 81, so the tab halts at column 80 and z fills the
  // last cell of the row.
  program("\tz");
  EXPECT_EQ(m.text.cells[2][79].code, 'z');
  EXPECT_EQ(m.cursor_row, 3);
}

TEST_F(ConsoleTest, ProgramOutputRunsTheSequencesTheConsoleKnows) {
  // The clear also sends the cursor home, so "ok" starts in column 1 and nothing of "junk" is
  // left.
  program("junk\x1b[2Jok\x1b[>1h");
  EXPECT_EQ(row(1), "ok");
  EXPECT_FALSE(m.fkeys_shown);
  // The system's own ESC = takes a row and a column; a program's takes nothing more.
  machine_reset();
  console_write("\x1b=abXY");
  EXPECT_EQ(row(1), "XY");
  console_end_program_output();
}

TEST_F(ConsoleTest, ASequenceAProgramLeftOpenEndsWithItsOutput) {
  program("A\x1b]0;never ended");
  // Without this call the B would be swallowed as more of the unfinished title.
  console_end_program_output();
  console_write("B");
  EXPECT_EQ(row(1), "AB");
}

// The bytes "[>1h" mean something only if the console remembers the ESC from an earlier call;
// otherwise they would be printed as text.
TEST_F(ConsoleTest, EscapeSplitAcrossWritesStillWorks) {
  feed("\x1b[");
  feed(">1");
  feed("h");
  EXPECT_FALSE(m.fkeys_shown);
}

TEST_F(ConsoleTest, BellRingsAndWritesNothing) {
  const uint64_t before = m.bell_count;
  console_write("\a\a");
  EXPECT_EQ(m.bell_count, before + 2);
  EXPECT_EQ(row(1), "");
  EXPECT_EQ(m.cursor_column, 1);
}

// The first byte is held until the second arrives and becomes the high byte of the code, and the
// character then takes two cells.
TEST_F(ConsoleTest, DoubleByteCharacterSplitAcrossWrites) {
  feed("\x88");
  feed("\x9f");
  EXPECT_EQ(m.text.cells[0][0].code, 0x889F);
  EXPECT_EQ(m.text.cells[0][1].half, CellHalf::kRight);
}

TEST_F(ConsoleTest, TextPastTheBottomScrollsTheWholeScreenWithTheLineHidden) {
  console_write("\x1b[>1h");
  // The line feed after y, on row 25, scrolls once, and the one after z scrolls again, which
  // leaves z on row 24.
  for (int i = 1; i <= 26; ++i) console_printf("%c\n", 'a' + i - 1);
  // 26 lines and a final line end: the screen has scrolled twice.
  EXPECT_EQ(row(1), "c");
  EXPECT_EQ(row(24), "z");
  EXPECT_EQ(row(25), "");
  EXPECT_EQ(m.cursor_row, 25);
}

TEST_F(ConsoleTest, WithTheFunctionKeyLineShownTheBottomRowIs24) {
  // Lines a to x fill rows 1 to 24, and the line feed after x scrolls once, so row 24 ends up
  // empty with the cursor on it.
  for (int i = 1; i <= 24; ++i) console_printf("%c\n", 'a' + i - 1);
  EXPECT_EQ(row(1), "b");
  EXPECT_EQ(row(23), "x");
  EXPECT_EQ(m.cursor_row, 24);
}

TEST_F(ConsoleTest, ScrollingMovesOnlyTheWindow) {
  console_write("\x1b[>1h");
  // The status text is written through a full-screen window, because row 20 lies outside the
  // smaller window set afterwards.
  text_window(1, 1, 25, 80);
  text_locate(20, 1);
  console_write("status");
  text_window(1, 1, 18, 80);
  // The line feed after line17, on row 18, causes the only scroll, which drops line0.
  for (int i = 0; i < 18; ++i) console_printf("line%d\n", i);
  EXPECT_EQ(row(1), "line1");
  EXPECT_EQ(row(17), "line17");
  EXPECT_EQ(row(18), "");
  EXPECT_EQ(row(20), "status");
}

TEST_F(ConsoleTest, WrapAtTheBottomRightScrolls) {
  console_write("\x1b[>1h");
  text_window(1, 1, 2, 80);
  text_locate(2, 1);
  // The 80 x fill the window's last row, so y has to wrap past the bottom and pushes them up to
  // row 1.
  console_write((std::string(80, 'x') + "y").c_str());
  EXPECT_EQ(row(1), std::string(80, 'x'));
  EXPECT_EQ(row(2), "y");
}

TEST_F(ConsoleTest, ScrollingBlanksHalvesCutByTheWindowEdge) {
  console_write("\x1b[>1h");
  text_locate(2, 4);
  console_write("\x88\x9f");  // columns 4-5 of row 2
  // The right edge now falls between the two halves, so a scroll carries column 4 and leaves
  // column 5 where it is.
  text_window(1, 1, 2, 4);
  text_locate(2, 1);
  console_write("\n");
  // Column 4 moved up alone: its partner stayed on row 2, so neither survives as a half.
  EXPECT_EQ(m.text.cells[0][3].half, CellHalf::kSingle);
  EXPECT_EQ(m.text.cells[1][4].half, CellHalf::kSingle);
}

}  // namespace
}  // namespace platform
