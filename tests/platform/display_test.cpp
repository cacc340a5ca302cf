// The display operations on the virtual machine: cells, pixels, window and modes.
#include "platform/display.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/machine/screen_render.h"

namespace platform {
namespace {

// Drives the display calls against one shared machine object and reads the outcome straight from
// its state: the pixel plane, the text cells, the cursor and the window. The DisplayTest fixture
// resets that object before each test, and loops that count pixels over the whole plane reset it
// again for each case. Later tests go beyond that state, to glyph bitmaps, the composited RGB
// picture and the conversion between Shift-JIS and UTF-8. They use no fixture, so the compositing
// test resets the machine itself.
constexpr char kKanjiA[] = "\x88\x9f";  // a double-byte character
// The same two bytes as one number, lead byte high: 88h and 9Fh give 889Fh, the form in which a
// cell holds the character.
constexpr uint16_t kKanjiACode = 0x889F;

class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override { machine_reset(); }
  // Bound once, before SetUp runs, and read after every reset, so machine_reset has to renew this
  // object in place.
  Machine& m = machine();
  // Row by row from the top-left, both coordinates from 0: pixel(100, 50) is element 50 * 640 +
  // 100 = 32100. There is no range check, so callers pass points that lie on the plane.
  uint8_t pixel(int x, int y) const { return m.graphics.pixels[y * kScreenWidth + x]; }
  // Takes rows and columns from 1, as the cursor counts them, while the array counts from 0:
  // cell(2, 4) is cells[1][3]. Row or column 0 would index before the array.
  const TextCell& cell(int row, int column) const { return m.text.cells[row - 1][column - 1]; }
  // Counts over the whole plane, so an exact total also shows that nothing was drawn outside the
  // expected shape.
  int count_pixels(uint8_t colour) const {
    int n = 0;
    for (uint8_t p : m.graphics.pixels) n += p == colour;
    return n;
  }
  // The row as single-byte text, '.' for empty cells and '#' for either half of a double-byte character.
  std::string row_text(int row) const {
    // One character for each column, so a column c is found at index c - 1 and substr(78) starts
    // at column 79. The empty test comes first, so a cell with code 0 gives '.' whatever its half
    // says.
    std::string out;
    for (int c = 1; c <= kTextColumns; ++c) {
      const TextCell& t = cell(row, c);
      out += t.code == 0 ? '.' : t.half != CellHalf::kSingle ? '#' : static_cast<char>(t.code);
    }
    return out;
  }
};

TEST_F(DisplayTest, PowerOnStateIsWhatDosLeavesForAProgram) {
  EXPECT_FALSE(m.graphics_shown);
  EXPECT_TRUE(m.cursor_shown);
  EXPECT_TRUE(m.fkeys_shown);
  EXPECT_EQ(m.cursor_row, 1);
  EXPECT_EQ(m.cursor_column, 1);
  EXPECT_EQ(m.window_top, 1);
  EXPECT_EQ(m.window_bottom, 25);
  EXPECT_EQ(m.text_colour, 7);
  EXPECT_EQ(m.keyboard.type_ahead_count, 0);
}

struct RectCase {
  int16_t x1, y1, x2, y2;
  // The expected rectangle after the corners are put in order and clipped, with all four edges
  // included.
  int left, top, right, bottom;
};

TEST_F(DisplayTest, FilledRectangleIncludesBothCornersInAnyOrder) {
  const RectCase cases[] = {
      {10, 20, 30, 40, 10, 20, 30, 40},
      {30, 40, 10, 20, 10, 20, 30, 40},
      {30, 20, 10, 40, 10, 20, 30, 40},
      {5, 5, 5, 5, 5, 5, 5, 5},
      {-10, -10, 3, 2, 0, 0, 3, 2},              // clipped at the top-left
      {630, 390, 700, 500, 630, 390, 639, 399},  // clipped at the bottom-right
  };
  for (const RectCase& c : cases) {
    // Without this the pixels of the earlier cases would still be there and spoil the count.
    machine_reset();
    draw_color(9);
    draw_rect(kRectFilled, c.x1, c.y1, c.x2, c.y2);
    SCOPED_TRACE(::testing::Message() << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2);
    EXPECT_EQ(pixel(c.left, c.top), 9);
    EXPECT_EQ(pixel(c.right, c.bottom), 9);
    // Both edges belong to the rectangle, hence the + 1: 10..30 by 20..40 is 21 * 21 = 441 pixels.
    // The case clipped at the top-left keeps 0..3 by 0..2, which is 4 * 3 = 12.
    EXPECT_EQ(count_pixels(9), (c.right - c.left + 1) * (c.bottom - c.top + 1));
  }
}

TEST_F(DisplayTest, OutlineRectangleDrawsOnlyItsEdges) {
  draw_color(4);
  draw_rect(kRectOutline, 100, 50, 103, 53);
  const char* expected[] = {"####", "#..#", "#..#", "####"};
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(pixel(100 + x, 50 + y), expected[y][x] == '#' ? 4 : 0) << x << "," << y;
    }
  }
  // The 4 by 4 box has 16 pixels, less the 2 by 2 inside it.
  EXPECT_EQ(count_pixels(4), 12);
}

TEST_F(DisplayTest, RectangleOfAnotherKindDrawsNothing) {
  draw_color(4);
  draw_rect(1, 0, 0, 10, 10);
  EXPECT_EQ(count_pixels(4), 0);
}

struct LineCase {
  int16_t x0, y0, x1, y1;
  // The longer of the two spans plus one, since a line has one pixel for each step along its
  // longer axis: 20,10 to 10,14 spans 10 and 4 and gives 11.
  int pixels;
};

TEST_F(DisplayTest, LineIncludesBothEndsAndMovesTheCurrentPoint) {
  const LineCase cases[] = {
      {0, 0, 639, 0, 640},  {5, 399, 5, 0, 400}, {10, 10, 20, 20, 11},
      {20, 10, 10, 14, 11}, {7, 7, 7, 7, 1},     {0, 0, 9, 3, 10},
  };
  for (const LineCase& c : cases) {
    machine_reset();
    SCOPED_TRACE(::testing::Message() << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1);
    draw_color(15);
    draw_move(c.x0, c.y0);
    draw_line(c.x1, c.y1);
    EXPECT_EQ(pixel(c.x0, c.y0), 15);
    EXPECT_EQ(pixel(c.x1, c.y1), 15);
    EXPECT_EQ(count_pixels(15), c.pixels);
    EXPECT_EQ(m.point_x, c.x1);
    EXPECT_EQ(m.point_y, c.y1);
  }
}

TEST_F(DisplayTest, LinesChainFromTheLastEnd) {
  draw_color(2);
  draw_move(0, 0);
  draw_line(3, 0);
  draw_line(3, 3);
  EXPECT_EQ(pixel(3, 3), 2);
  EXPECT_EQ(pixel(3, 1), 2);
  // Four pixels across and four down, with the corner at 3,0 shared by both lines.
  EXPECT_EQ(count_pixels(2), 7);
}

TEST_F(DisplayTest, LineOffThePlaneIsClipped) {
  draw_color(3);
  draw_move(-5, 10);
  draw_line(5, 10);
  // Of x -5..5 only 0..5 lies on the plane.
  EXPECT_EQ(count_pixels(3), 6);
}

struct LocateCase {
  int16_t top, bottom, row, column;
  // The window's top plus row - 1, held inside the window: row 9 in window 5..10 would be 5 + 9 -
  // 1 = 13 and becomes 10. Row 0 falls above the window and becomes its top.
  int abs_row, abs_column;
};

TEST_F(DisplayTest, LocateIsRelativeToTheWindowAndClampedToIt) {
  const LocateCase cases[] = {
      {1, 18, 3, 5, 3, 5},  {1, 18, 30, 90, 18, 80}, {1, 18, 18, 80, 18, 80}, {5, 10, 1, 1, 5, 1},
      {5, 10, 9, 2, 10, 2}, {5, 10, 6, 81, 10, 80},  {1, 25, 25, 1, 25, 1},   {1, 18, 0, 0, 1, 1},
  };
  for (const LocateCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "window " << c.top << ".." << c.bottom << " locate " << c.row << "," << c.column);
    // The order is top, left, bottom, right. Each case sets its own window and position, so no
    // reset is needed between them.
    text_window(c.top, 1, c.bottom, 80);
    text_locate(c.row, c.column);
    EXPECT_EQ(m.cursor_row, c.abs_row);
    EXPECT_EQ(m.cursor_column, c.abs_column);
  }
}

TEST_F(DisplayTest, WindowPutsTheCursorAtItsTopLeft) {
  // Moves the cursor off its starting place, so the position checked below has to come from
  // text_window.
  text_locate(10, 10);
  text_window(3, 1, 18, 80);
  EXPECT_EQ(m.cursor_row, 3);
  EXPECT_EQ(m.cursor_column, 1);
  EXPECT_EQ(m.window_top, 3);
  EXPECT_EQ(m.window_bottom, 18);
}

TEST_F(DisplayTest, WriteUsesTheTextColourAndAdvances) {
  text_color(3);
  text_locate(2, 4);
  text_write("AB");
  EXPECT_EQ(cell(2, 4).code, 'A');
  EXPECT_EQ(cell(2, 4).colour, 3);
  EXPECT_EQ(cell(2, 5).code, 'B');
  EXPECT_EQ(m.cursor_column, 6);
  text_color(14);  // taken modulo 8
  EXPECT_EQ(m.text_colour, 6);
}

TEST_F(DisplayTest, WriteWrapsAtTheRightEdge) {
  text_window(1, 1, 18, 80);
  text_locate(1, 79);
  text_write("ABC");
  EXPECT_EQ(cell(1, 79).code, 'A');
  EXPECT_EQ(cell(1, 80).code, 'B');
  EXPECT_EQ(cell(2, 1).code, 'C');
  EXPECT_EQ(m.cursor_row, 2);
  EXPECT_EQ(m.cursor_column, 2);
}

TEST_F(DisplayTest, FillingTheLastColumnDoesNotMoveToTheNextRowYet) {
  text_window(1, 1, 18, 80);
  text_locate(18, 1);
  text_write(std::string(80, 'x').c_str());
  // Moving on waits for the next character. A scroll at the 80th would have carried the x's up to
  // row 17, so both rows are checked.
  EXPECT_EQ(row_text(18), std::string(80, 'x'));
  EXPECT_EQ(row_text(17), std::string(80, '.'));  // no scroll for a full last row
}

TEST_F(DisplayTest, WritePastTheWindowsBottomScrollsTheWindowOnly) {
  // The tall window is needed to reach row 3, because a locate in the two-row window would be held
  // to row 2.
  text_window(1, 1, 25, 80);
  text_locate(3, 1);
  text_write("below");
  text_window(1, 1, 2, 80);
  text_write("top");
  text_locate(2, 79);
  text_write("ABC");
  // "AB" fills the end of row 2, then "C" needs a new row: the window scrolls, "top" drops off,
  // "AB" moves up to row 1 and "C" starts the emptied row 2. Row 3 is outside the window and
  // stays.
  EXPECT_EQ(row_text(1).substr(0, 3), "...");
  EXPECT_EQ(row_text(1).substr(78), "AB");
  EXPECT_EQ(row_text(2).substr(0, 2), "C.");
  EXPECT_EQ(row_text(3).substr(0, 5), "below");
}

TEST_F(DisplayTest, DoubleByteCharacterIsNeverSplitAtTheRightEdge) {
  text_window(1, 1, 18, 80);
  text_locate(1, 79);
  text_write((std::string("A") + kKanjiA).c_str());
  EXPECT_EQ(cell(1, 79).code, 'A');
  // Only one column was left, so it stays empty and the whole character goes to the next row.
  EXPECT_EQ(cell(1, 80).code, 0);
  EXPECT_EQ(cell(2, 1).code, kKanjiACode);
  EXPECT_EQ(cell(2, 1).half, CellHalf::kLeft);
  // Both cells hold the full code, and only the half field tells them apart.
  EXPECT_EQ(cell(2, 2).code, kKanjiACode);
  EXPECT_EQ(cell(2, 2).half, CellHalf::kRight);
  EXPECT_EQ(m.cursor_column, 3);
}

TEST_F(DisplayTest, DoubleByteCharacterFitsExactlyInTheLastTwoColumns) {
  text_locate(1, 79);
  text_write(kKanjiA);
  EXPECT_EQ(cell(1, 79).half, CellHalf::kLeft);
  EXPECT_EQ(cell(1, 80).half, CellHalf::kRight);
  text_write("Z");
  EXPECT_EQ(cell(2, 1).code, 'Z');
}

TEST_F(DisplayTest, WritingOverOneHalfBlanksTheOther) {
  text_locate(1, 1);
  text_write((std::string(kKanjiA) + kKanjiA).c_str());  // columns 1-2 and 3-4
  text_locate(1, 2);
  text_write("x");  // right half of the first
  // The half left behind is emptied, as it can't stand alone, while the character in columns 3-4
  // keeps both its halves.
  EXPECT_EQ(cell(1, 1).code, 0);
  EXPECT_EQ(cell(1, 2).code, 'x');
  EXPECT_EQ(cell(1, 3).half, CellHalf::kLeft);
  text_locate(1, 3);
  text_write("y");  // left half of the second
  EXPECT_EQ(cell(1, 3).code, 'y');
  EXPECT_EQ(cell(1, 4).code, 0);
  // The emptied cell is also single again, so it no longer counts as part of a pair.
  EXPECT_EQ(cell(1, 4).half, CellHalf::kSingle);
}

TEST_F(DisplayTest, DoubleByteOverTwoOthersBlanksBothOuterHalves) {
  text_write((std::string(kKanjiA) + kKanjiA).c_str());  // 1-2, 3-4
  text_locate(1, 2);
  text_write("\x82\xa0");  // over 2-3
  // The new character takes the right half of the first and the left half of the second, which
  // leaves columns 1 and 4 without their partners.
  EXPECT_EQ(row_text(1).substr(0, 5), ".##..");
  EXPECT_EQ(cell(1, 2).code, 0x82A0);
}

TEST_F(DisplayTest, ModeSwitchClearsBothPlanes) {
  // Both planes are written to again before each switch, so going into graphics, into text and
  // back each has something to clear.
  for (const int16_t mode : {kModeGraphics, kModeText, kModeGraphics}) {
    text_write("HELLO");
    draw_color(5);
    draw_rect(kRectFilled, 0, 0, 99, 99);
    display_mode(mode);
    EXPECT_EQ(row_text(1), std::string(80, '.')) << mode;
    EXPECT_EQ(count_pixels(0), kScreenWidth * kScreenHeight) << mode;
    EXPECT_EQ(m.graphics_shown, mode == kModeGraphics);
  }
  EXPECT_TRUE(m.twenty_five_lines_set);
}

TEST_F(DisplayTest, TextModeSetsColourSevenAndShowsTheCursor) {
  enter_graphics_mode();
  EXPECT_FALSE(m.cursor_shown);
  // Together with the hidden cursor and the graphics mode, this moves all three values away from
  // what text mode must set.
  text_color(3);
  display_mode(kModeText);
  EXPECT_EQ(m.text_colour, 7);
  EXPECT_TRUE(m.cursor_shown);
  EXPECT_FALSE(m.graphics_shown);
}

TEST_F(DisplayTest, OtherModesAreIgnored) {
  text_write("A");
  display_mode(3);
  EXPECT_EQ(cell(1, 1).code, 'A');
  EXPECT_FALSE(m.graphics_shown);
}

TEST_F(DisplayTest, ClearAreaTwoClearsOnlyTheWindow) {
  text_window(1, 1, 25, 80);
  for (int16_t r = 1; r <= 20; ++r) {
    text_locate(r, 1);
    text_write("ROW");
  }
  draw_color(1);
  draw_rect(kRectFilled, 0, 0, 9, 9);
  text_window(1, 1, 18, 80);
  text_locate(5, 5);
  clear_area(kClearTextWindow);
  // Rows 18 and 19 stand on either side of the window's lower edge.
  EXPECT_EQ(row_text(18), std::string(80, '.'));
  EXPECT_EQ(row_text(19).substr(0, 3), "ROW");
  EXPECT_EQ(pixel(0, 0), 1);  // graphics untouched
  EXPECT_EQ(m.cursor_row, 1);
  EXPECT_EQ(m.cursor_column, 1);
}

TEST_F(DisplayTest, ClearAreaZeroClearsBothPlanesWhole) {
  text_window(1, 1, 25, 80);
  text_locate(22, 1);
  text_write("LOW");
  draw_color(1);
  draw_rect(kRectFilled, 0, 0, 639, 399);
  // Leaves row 22 outside the window, so its text can only go if the clear ignores the window.
  text_window(3, 1, 18, 80);
  clear_area(kClearBothPlanes);
  EXPECT_EQ(row_text(22), std::string(80, '.'));
  EXPECT_EQ(count_pixels(0), kScreenWidth * kScreenHeight);
  // The window survives the clear: the cursor is at its top row, not at row 1.
  EXPECT_EQ(m.cursor_row, 3);
}

TEST_F(DisplayTest, EveryVisibleChangeGrowsTheChangeSerial) {
  // The unary plus turns each lambda into a plain function pointer. The lambdas would otherwise
  // have different types, and auto could not deduce one list from them.
  const auto changes = {
      +[] { text_write("A"); },
      +[] { draw_rect(kRectFilled, 0, 0, 1, 1); },
      +[] { draw_line(4, 4); },
      +[] { text_cursor(0); },
      +[] { text_locate(2, 2); },
      +[] { clear_area(kClearTextWindow); },
      +[] { display_mode(kModeGraphics); },
  };
  for (auto change : changes) {
    const uint64_t before = m.change_serial;
    change();
    // Asks only for growth, so one call may raise the serial by more than one.
    EXPECT_GT(m.change_serial, before);
  }
}

TEST(ScreenFont, GlyphsFillOneCellOrTwo) {
  std::string error;
  // Stops the test here if the font can't be loaded, since the glyph checks would then mean
  // nothing.
  ASSERT_TRUE(font_load(&error)) << error;
  const Glyph& a = glyph_for_code('A');
  EXPECT_EQ(a.width, 8);
  int bits = 0;
  for (uint16_t row : a.rows) {
    // A row is 16 bits with the leftmost pixel in the highest bit, so an 8-pixel glyph keeps to
    // the upper byte.
    EXPECT_EQ(row & 0x00FF, 0);  // nothing outside its cell
    // Adds one for each row that has any pixel, not for each pixel.
    bits += row != 0;
  }
  EXPECT_GT(bits, 5);
  EXPECT_EQ(glyph_for_code(kKanjiACode).width, 16);
  for (uint16_t row : glyph_for_code(0).rows) EXPECT_EQ(row, 0);
  for (uint16_t row : glyph_for_code(' ').rows) EXPECT_EQ(row, 0);
}

TEST(ScreenFont, ANarrowGlyphOfADoubleByteCharacterIsCentred) {
  // 817Dh is U+00B1 and 849Fh U+2500, both 8 pixels wide in the font.
  const Glyph& plus_minus = glyph_for_code(0x817D);
  EXPECT_EQ(plus_minus.width, 16);
  // An 8-pixel row sits in the middle of 16 with four blank pixels on either side: the row 7Fh
  // becomes 07F0h.
  EXPECT_EQ(plus_minus.rows[7], 0x7F << 4);
  EXPECT_EQ(glyph_for_code(0x849F).rows[7], 0x0FF0);
}

TEST(ScreenFont, CompositeDrawsGlyphsOverGraphicsInTheTextColour) {
  machine_reset();
  enter_graphics_mode();
  draw_color(1);
  // Covers only the first of the two cells, so the glyph has graphics behind its left half and
  // none behind its right.
  draw_rect(kRectFilled, 0, 0, 7, 15);
  text_color(6);
  text_write("\x81\x7d");  // columns 1-2; its glyph lies in the middle, across both cells
  std::vector<uint32_t> pixels(kScreenWidth * kScreenHeight);
  composite_screen(machine(), CursorDrawing::kHidden, pixels.data());
  const uint32_t yellow = 0xFFFF00, blue = 0x0000FF;
  EXPECT_EQ(pixels[7 * kScreenWidth + 5], yellow);  // row 7 of the glyph, 07F0h: pixels 5..11
  EXPECT_EQ(pixels[7 * kScreenWidth + 11], yellow);
  EXPECT_EQ(pixels[7 * kScreenWidth + 4], blue);  // graphics where the glyph has no pixel
  EXPECT_EQ(pixels[7 * kScreenWidth + 12], 0u);   // right of the box
  // The same screen without graphics shows black there.
  display_mode(kModeText);
  text_write("\x81\x7d");
  // Drawn after the switch, which clears both planes. The box is therefore in the graphics plane,
  // and black at pixel 4 shows that the plane is hidden, not empty.
  draw_rect(kRectFilled, 0, 0, 7, 15);
  composite_screen(machine(), CursorDrawing::kHidden, pixels.data());
  EXPECT_EQ(pixels[7 * kScreenWidth + 4], 0u);
  EXPECT_EQ(pixels[7 * kScreenWidth + 5], 0xFFFFFFu);  // text colour 7 again
}

struct SjisCase {
  const char* sjis;
  const char* utf8;
};

TEST(ScreenText, ShiftJisTurnsIntoUtf8AndBack) {
  const SjisCase cases[] = {
      {"abc", "abc"},
      {"\x88\x9f", "\xe4\xba\x9c"},    // U+4E9C
      {"\xb1", "\xef\xbd\xb1"},        // half-width katakana
      {"\x82\xa0x", "\xe3\x81\x82x"},  // U+3042 then x
  };
  for (const SjisCase& c : cases) {
    EXPECT_EQ(sjis_to_utf8(c.sjis, std::strlen(c.sjis)), c.utf8);
    std::string back;
    ASSERT_TRUE(utf8_to_sjis(c.utf8, std::strlen(c.utf8), &back)) << c.utf8;
    EXPECT_EQ(back, c.sjis);
  }
  // EF BF BD is U+FFFD, the replacement character, so a broken pair still gives visible output.
  EXPECT_EQ(sjis_to_utf8("\x88", 1), "\xef\xbf\xbd");  // a lead byte alone
  std::string out;
  EXPECT_FALSE(utf8_to_sjis("\xc3\xa9", 2, &out));  // no Shift-JIS form
}

}  // namespace
}  // namespace platform
