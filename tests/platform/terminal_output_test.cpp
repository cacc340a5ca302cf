// The machine as terminal cells, and the bytes that bring a terminal from one
// picture to the next, checked on a small terminal model.
#include "platform/frontend/terminal_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/display.h"
#include "platform/machine/machine.h"
#include "support/headless_run.h"

namespace platform {
namespace {

// The colours 16..255 of a 256-colour terminal: a 6 x 6 x 6 cube, then 24 greys.
uint32_t indexed_rgb(int index) {
  if (index >= 232) {
    const auto level = static_cast<uint32_t>(8 + 10 * (index - 232));
    return level << 16 | level << 8 | level;
  }
  const int levels[6] = {0, 95, 135, 175, 215, 255};
  const int cube = index - 16;
  return static_cast<uint32_t>(levels[cube / 36] << 16 | levels[cube / 6 % 6] << 8 | levels[cube % 6]);
}

// A terminal of 80 x 25 cells that understands what the front end sends:
// CUP, CHA, SGR with 24-bit or indexed colours, cursor show/hide, clear, UTF-8 text.
// Characters in `wide` take two columns.
struct ModelTerminal {
  struct Cell {
    std::string text = " ";
    uint32_t fg = 0, bg = 0;
  };
  std::vector<std::vector<Cell>> cells = std::vector<std::vector<Cell>>(25, std::vector<Cell>(80));
  int row = 1, column = 1;
  uint32_t fg = 0, bg = 0;
  bool cursor_shown = true;
  std::string wide = "\u3042\u30a2";  // あ ア

  void feed(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      if (bytes[i] == '\x1b') {
        ASSERT_EQ(bytes[i + 1], '[') << "at " << i;
        std::size_t j = i + 2;
        while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7E)) ++j;
        ASSERT_LT(j, bytes.size());
        csi(bytes.substr(i + 2, j - i - 2), bytes[j]);
        i = j + 1;
        continue;
      }
      std::size_t length = 1;
      const unsigned char c = static_cast<unsigned char>(bytes[i]);
      ASSERT_GE(c, 0x20) << "a control byte reached the terminal at " << i;
      if (c >= 0xF0)
        length = 4;
      else if (c >= 0xE0)
        length = 3;
      else if (c >= 0xC0)
        length = 2;
      const std::string ch = bytes.substr(i, length);
      const bool is_wide = length == 3 && wide.find(ch) != std::string::npos;
      ASSERT_LE(column, 80);
      Cell& cell = cells[row - 1][column - 1];
      cell.text = ch;
      cell.fg = fg;
      cell.bg = bg;
      if (is_wide) {
        ASSERT_LE(column, 79);
        cells[row - 1][column] = Cell{"", fg, bg};
      }
      column += is_wide ? 2 : 1;
      i += length;
    }
  }

  void csi(const std::string& p, char final_byte) {
    std::vector<int> n;
    int v = 0;
    bool any = false;
    std::string body = p;
    if (!body.empty() && body[0] == '?') body = body.substr(1);
    for (char c : body) {
      if (c == ';') {
        n.push_back(v);
        v = 0;
      } else {
        v = v * 10 + (c - '0');
        any = true;
      }
    }
    if (any || !n.empty()) n.push_back(v);
    if (final_byte == 'H') {
      row = n.size() > 0 ? n[0] : 1;
      column = n.size() > 1 ? n[1] : 1;
    } else if (final_byte == 'G') {
      column = n.empty() ? 1 : n[0];
    } else if (final_byte == 'm') {
      for (std::size_t k = 0; k < n.size(); ++k) {
        if ((n[k] == 38 || n[k] == 48) && k + 4 < n.size() && n[k + 1] == 2) {
          const uint32_t rgb = static_cast<uint32_t>(n[k + 2] << 16 | n[k + 3] << 8 | n[k + 4]);
          (n[k] == 38 ? fg : bg) = rgb;
          k += 4;
        } else if ((n[k] == 38 || n[k] == 48) && k + 2 < n.size() && n[k + 1] == 5) {
          EXPECT_GE(n[k + 2], 16) << "the first 16 colours differ from terminal to terminal";
          (n[k] == 38 ? fg : bg) = indexed_rgb(n[k + 2]);
          k += 2;
        } else {
          ADD_FAILURE() << "unexpected SGR " << p;
        }
      }
    } else if (final_byte == 'J') {
      for (auto& r : cells) {
        for (auto& c : r) c = Cell{" ", fg, bg};
      }
    } else if (final_byte == 'h' && p == "?25") {
      cursor_shown = true;
    } else if (final_byte == 'l' && p == "?25") {
      cursor_shown = false;
    } else {
      ADD_FAILURE() << "unexpected sequence CSI " << p << final_byte;
    }
  }
};

// Whether the model shows the frame (a space's foreground does not count),
// in the colours of the depth it was sent in.
void expect_shows(const ModelTerminal& term, const TerminalFrame& sent,
                  terminal::ColourDepth depth = terminal::ColourDepth::kDirect24Bit) {
  TerminalFrame frame = sent;
  if (depth == terminal::ColourDepth::kIndexed256) {
    for (auto& row : frame.cells) {
      for (TerminalCell& cell : row) {
        cell.foreground = indexed_rgb(terminal::nearest_indexed_colour(cell.foreground));
        cell.background = indexed_rgb(terminal::nearest_indexed_colour(cell.background));
      }
    }
  }
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) {
      const TerminalCell& want = frame.cells[r][c];
      const ModelTerminal::Cell& got = term.cells[r][c];
      SCOPED_TRACE("row " + std::to_string(r + 1) + " column " + std::to_string(c + 1));
      if (want.width == CellWidth::kWideRight) {
        // Beside a character that the terminal draws narrow stands its pad space.
        EXPECT_EQ(got.text, frame.cells[r][c - 1].text_is_wide ? "" : " ");
        EXPECT_EQ(got.bg, want.background);
        continue;
      }
      EXPECT_EQ(got.text, std::string(want.text.data()));
      EXPECT_EQ(got.bg, want.background);
      if (got.text != " ") {
        EXPECT_EQ(got.fg, want.foreground);
      }
    }
  }
  EXPECT_EQ(term.cursor_shown, frame.cursor_shown);
  if (frame.cursor_shown) {
    EXPECT_EQ(term.row, frame.cursor_row);
    EXPECT_EQ(term.column, frame.cursor_column);
  }
}

uint32_t rgb(Rgb c) {
  return static_cast<uint32_t>(c.r << 16 | c.g << 8 | c.b);
}

class TerminalOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_reset();
    enter_graphics_mode();
    console_write("\x1b[>1h");
  }
  TerminalFrame frame() {
    TerminalFrame f;
    build_terminal_frame(machine(), &f);
    return f;
  }
};

TEST_F(TerminalOutputTest, TextStandsOnTheGraphicsBeneathIt) {
  draw_color(9);
  draw_rect(kRectFilled, 0, 32, 8 * 12 - 1, 47);  // a bar under row 3, columns 1..12
  text_color(7);
  text_locate(3, 2);
  text_write("SUN.JPG");
  const TerminalFrame f = frame();
  EXPECT_STREQ(f.cells[2][1].text.data(), "S");
  EXPECT_EQ(f.cells[2][1].foreground, rgb(text_rgb(7)));
  EXPECT_EQ(f.cells[2][1].background, rgb(graphics_rgb(9)));
  // A bar cell with no text is the bar's colour; a cell beside it is black.
  EXPECT_STREQ(f.cells[2][10].text.data(), " ");
  EXPECT_EQ(f.cells[2][10].background, rgb(graphics_rgb(9)));
  EXPECT_EQ(f.cells[2][12].background, rgb(graphics_rgb(0)));
}

TEST_F(TerminalOutputTest, AnEmptyCellShowsItsUpperAndLowerHalves) {
  draw_color(15);
  draw_rect(kRectFilled, 0, 0, 639, 7);  // upper half of row 1 white-grey
  draw_color(4);
  draw_rect(kRectFilled, 0, 24, 639, 31);  // lower half of row 2 red
  const TerminalFrame f = frame();
  EXPECT_STREQ(f.cells[0][5].text.data(), "\u2580");
  EXPECT_EQ(f.cells[0][5].foreground, rgb(graphics_rgb(15)));
  EXPECT_EQ(f.cells[0][5].background, rgb(graphics_rgb(0)));
  EXPECT_STREQ(f.cells[1][5].text.data(), "\u2580");
  EXPECT_EQ(f.cells[1][5].foreground, rgb(graphics_rgb(0)));
  EXPECT_EQ(f.cells[1][5].background, rgb(graphics_rgb(4)));
}

// The colours that a graphics cell shows in its upper and lower halves.
std::pair<uint32_t, uint32_t> halves(const TerminalCell& cell) {
  if (std::string(cell.text.data()) == " ") return {cell.background, cell.background};
  return {cell.foreground, cell.background};
}

TEST_F(TerminalOutputTest, AThinLineShowsInTheHalfItCrossesAndABoxEdgeDoesNot) {
  const uint32_t white = rgb(graphics_rgb(7)), blue = rgb(graphics_rgb(1)), black = rgb(graphics_rgb(0));
  // A one-pixel line across the upper half of row 1, one down column 13.
  draw_color(7);
  draw_move(0, 3);
  draw_line(639, 3);
  draw_move(100, 0);
  draw_line(100, 399);
  // A box whose last two pixel rows reach into row 5, as the browser's bar does.
  draw_color(1);
  draw_rect(kRectFilled, 200, 49, 400, 65);
  const TerminalFrame f = frame();
  EXPECT_EQ(halves(f.cells[0][0]), std::make_pair(white, black));
  EXPECT_EQ(halves(f.cells[10][12]), std::make_pair(white, white));
  EXPECT_EQ(halves(f.cells[3][30]), std::make_pair(blue, blue));
  EXPECT_EQ(halves(f.cells[4][30]), std::make_pair(black, black)) << "a box edge is no line";
}

// A screen of the system as the headless front end draws it, its graphics
// plane put back into the machine.
void load_graphics_of(const tov_test::RunResult& run, int snapshot) {
  const tov_test::Image gfx = tov_test::read_png(tov_test::snapshot_gfx_png_path(run.snapshot_dir, snapshot));
  ASSERT_TRUE(gfx.loaded) << gfx.error;
  Machine& m = machine();
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      int index = -1;
      for (int c = 0; c < 16; ++c) {
        if (tov_test::graphics_colour_rgb(c) == gfx.at(x, y)) index = c;
      }
      ASSERT_GE(index, 0) << x << "," << y;
      m.graphics.pixels[static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x)] =
          static_cast<uint8_t>(index);
    }
  }
  mark_graphics_written(m, 0, 0, kScreenWidth - 1, kScreenHeight - 1);
  ++m.change_serial;
}

// The frames of the dialogs stay visible in half blocks: the option input
// panel's raised outer frame (11 over 9) and sunken inner frame (9 over 11),
// and the chooser's, whose bottom edge runs on through column 60.
TEST_F(TerminalOutputTest, TheDialogFramesStayVisible) {
  tov_test::TempDir root;
  tov_test::write_file(root.path + "/pic/SUN.JPG", "x");
  tov_test::write_executable(root.path + "/pic/jv", "#!/bin/sh\nexit 0\n");
  const std::string settings =
      tov_test::read_file(std::string(TOV_SOURCE_DIR) + "/tests/settings/example-TOV.CFG");
  tov_test::HeadlessRun run;
  run.binary = tov_test::install_tov(root.path + "/prog", &settings);
  run.drives = {{'A', root.path}};
  run.cwd = root.path + "/pic";
  // The chooser (snapshot 2), then pattern 2, JV, the stop switch: the [option1] panel.
  run.keys = {"J", "DOWN", "RETURN", "DOWN", "DOWN", "RETURN", "Y"};
  const tov_test::RunResult r = tov_test::run_headless(run);
  ASSERT_EQ(r.exit_status, 75) << r.stderr_text;
  const uint32_t c0 = rgb(graphics_rgb(0)), c1 = rgb(graphics_rgb(1)), c9 = rgb(graphics_rgb(9)),
                 c11 = rgb(graphics_rgb(11));
  struct Half {
    int row, column;
    std::pair<uint32_t, uint32_t> shows;
    const char* what;
  };
  const Half panel[] = {
      {6, 30, {c0, c11}, "outer top edge"},  {10, 30, {c11, c9}, "inner and outer bottom edges"},
      {8, 30, {c1, c9}, "inner top edge"},   {9, 15, {c11, c11}, "outer left edge"},
      {9, 17, {c9, c9}, "inner left edge"},  {9, 60, {c11, c11}, "inner right edge"},
      {9, 63, {c9, c9}, "outer right edge"}, {9, 16, {c1, c1}, "the box between the frames"},
  };
  load_graphics_of(r, r.snapshot_count);
  TerminalFrame f = frame();
  for (const Half& h : panel) {
    SCOPED_TRACE(std::string(h.what) + " at row " + std::to_string(h.row) + " column " +
                 std::to_string(h.column));
    EXPECT_EQ(halves(f.cells[h.row - 1][h.column - 1]), h.shows);
  }
  load_graphics_of(r, 2);
  f = frame();
  for (int column = 18; column <= 60; ++column) {
    SCOPED_TRACE("chooser row 13 column " + std::to_string(column));
    EXPECT_EQ(halves(f.cells[12][column - 1]), std::make_pair(c11, c9));
  }
}

// A picture built on the cache of the pictures before it is the picture built
// afresh, whatever changed: also where a change in one cell makes or ends a
// thin line in the cell beside it, whose own pixels stayed the same.
TEST_F(TerminalOutputTest, ACachedPictureIsThePictureBuiltAfresh) {
  struct Step {
    const char* what;
    void (*act)();
  };
  const Step steps[] = {
      {"nothing", [] {}},
      {"a bar",
       [] {
         draw_color(1);
         draw_rect(kRectFilled, 7, 1, 143, 17);
       }},
      {"the bar moves down",
       [] {
         draw_color(0);
         draw_rect(kRectFilled, 7, 1, 143, 17);
         draw_color(1);
         draw_rect(kRectFilled, 7, 17, 143, 33);
       }},
      {"a line at the foot of row 8",
       [] {
         draw_color(11);
         draw_rect(kRectFilled, 200, 126, 400, 127);
       }},
      {"row 9 below it filled: no line any more",
       [] {
         draw_color(11);
         draw_rect(kRectFilled, 200, 128, 400, 140);
       }},
      {"a line down the edge of column 30",
       [] {
         draw_color(9);
         draw_move(239, 200);
         draw_line(239, 300);
       }},
      {"column 31 beside it filled",
       [] {
         draw_color(9);
         draw_rect(kRectFilled, 240, 200, 247, 300);
       }},
      {"text over the graphics",
       [] {
         text_locate(9, 26);
         text_write("SUN.JPG \x82\xa0");
       }},
      {"a frame",
       [] {
         draw_color(7);
         draw_rect(kRectOutline, 100, 100, 300, 200);
       }},
      {"graphics hidden", [] { display_mode(kModeText); }},
      {"drawn while hidden",
       [] {
         draw_color(4);
         draw_rect(kRectFilled, 0, 0, 300, 100);
       }},
      {"shown again", [] { display_mode(kModeGraphics); }},
      {"drawn after",
       [] {
         draw_color(4);
         draw_rect(kRectFilled, 0, 0, 300, 100);
       }},
      {"cleared", [] { clear_area(kClearBothPlanes); }},
  };
  TerminalFrameCache cache;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    update_terminal_frame(machine(), take_screen_changes(machine()), &cache);
    TerminalFrame afresh;
    build_terminal_frame(machine(), &afresh);
    for (int r = 0; r < kTextRows; ++r) {
      for (int c = 0; c < kTextColumns; ++c) {
        EXPECT_TRUE(cache.frame.cells[r][c] == afresh.cells[r][c]) << "row " << r + 1 << " column " << c + 1;
      }
    }
  }
}

bool in_span(const ColumnSpan& span, int column) {
  return column >= span.first && column <= span.last;
}

// Every text cell and every cell's pixels that differ between the two
// machines lie in the changes recorded.
void expect_changes_recorded(const Machine& before, const Machine& after, const ScreenChanges& recorded) {
  for (int row = 1; row <= kTextRows; ++row) {
    for (int column = 1; column <= kTextColumns; ++column) {
      const TextCell& a = before.text.cells[row - 1][column - 1];
      const TextCell& b = after.text.cells[row - 1][column - 1];
      const bool text_changed = a.code != b.code || a.half != b.half || a.colour != b.colour;
      if (text_changed && !in_span(recorded.text[row - 1], column))
        ADD_FAILURE() << "text cell row " << row << " column " << column << " changed unrecorded";
      bool pixels_changed = false;
      for (int y = (row - 1) * 16; y < row * 16; ++y) {
        const std::size_t at =
            static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(column - 1) * 8;
        pixels_changed =
            pixels_changed || std::memcmp(&before.graphics.pixels[at], &after.graphics.pixels[at], 8) != 0;
      }
      if (pixels_changed && !in_span(recorded.graphics[row - 1], column))
        ADD_FAILURE() << "pixels of row " << row << " column " << column << " changed unrecorded";
    }
  }
}

// A long run of changes of every kind the machine knows, drawn from a fixed
// seed: after each one the picture brought up to date from the changes the
// machine recorded is the picture built afresh, and the bytes sent for it
// (comparing only the rebuilt cells) are the bytes a comparison of every cell
// sends. A change the machine fails to record shows here as a stale cell.
TEST_F(TerminalOutputTest, RecordedChangesBringThePictureWhereABuildAfreshDoes) {
  std::mt19937 random(20270102);
  auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  // Texts narrow and double-byte, so that writes split and overwrite pairs.
  const char* const kTexts[] = {"SUN.JPG",    "\x82\xa0\x83\x41", "x",          "\x84\x9f\x84\x9f",
                                "MOON.MAG  ", "\x82\xa0y",        "ab\x83\x41", "\x82\xa0",
                                " ",          "Page:1/3"};
  struct Change {
    const char* what;
    int weight;
    std::function<void()> act;
  };
  const std::vector<Change> changes = {
      {"text at a place", 30,
       [&] {
         text_color(static_cast<int16_t>(pick(0, 7)));
         // Often in a small corner, so that writes land on each other's halves.
         const bool corner = pick(0, 1) == 0;
         text_locate(static_cast<int16_t>(corner ? pick(1, 3) : pick(1, 25)),
                     static_cast<int16_t>(corner ? pick(1, 12) : pick(1, 80)));
         text_write(kTexts[pick(0, 9)]);
       }},
      {"a bar", 20,
       [&] {
         draw_color(static_cast<int16_t>(pick(0, 15)));
         const int x = pick(-8, 630), y = pick(-8, 395);
         draw_rect(kRectFilled, static_cast<int16_t>(x), static_cast<int16_t>(y),
                   static_cast<int16_t>(x + pick(0, 160)), static_cast<int16_t>(y + pick(0, 20)));
       }},
      {"a frame", 6,
       [&] {
         draw_color(static_cast<int16_t>(pick(0, 15)));
         const int x = pick(0, 600), y = pick(0, 380);
         draw_rect(kRectOutline, static_cast<int16_t>(x), static_cast<int16_t>(y),
                   static_cast<int16_t>(x + pick(1, 200)), static_cast<int16_t>(y + pick(1, 100)));
       }},
      {"a line", 6,
       [&] {
         draw_color(static_cast<int16_t>(pick(0, 15)));
         draw_move(static_cast<int16_t>(pick(0, 639)), static_cast<int16_t>(pick(0, 399)));
         draw_line(static_cast<int16_t>(pick(0, 639)), static_cast<int16_t>(pick(0, 399)));
       }},
      {"lines that scroll a window", 6,
       [&] {
         const int top = pick(1, 20), left = pick(1, 60);
         text_window(static_cast<int16_t>(top), static_cast<int16_t>(left),
                     static_cast<int16_t>(top + pick(0, 5)), static_cast<int16_t>(left + pick(0, 20)));
         text_locate(static_cast<int16_t>(pick(1, 6)), static_cast<int16_t>(pick(1, 20)));
         for (int i = pick(1, 8); i > 0; --i) console_write(kTexts[pick(0, 9)]), console_write("\n");
         text_window(1, 1, 25, 80);
       }},
      {"a host program's output", 3,
       [&] {
         const char output[] = "\ttab\x1b[1mbold\x1b[0m\r\n\x82\xa0\tend";
         console_feed_program_output(output, sizeof output - 1);
         console_end_program_output();
       }},
      {"the text window cleared", 3,
       [&] {
         const int top = pick(1, 24), left = pick(1, 79);
         text_window(static_cast<int16_t>(top), static_cast<int16_t>(left),
                     static_cast<int16_t>(pick(top, 25)), static_cast<int16_t>(pick(left, 80)));
         clear_area(kClearTextWindow);
         text_window(1, 1, 25, 80);
       }},
      {"the function-key line shown or hidden", 3,
       [&] { console_write(pick(0, 1) == 0 ? "\x1b[>1h" : "\x1b[>1l"); }},
      {"the cursor", 3,
       [&] {
         text_cursor(static_cast<int16_t>(pick(0, 1)));
         text_locate(static_cast<int16_t>(pick(1, 25)), static_cast<int16_t>(pick(1, 80)));
       }},
      {"both planes cleared", 1, [&] { clear_area(kClearBothPlanes); }},
      {"the text plane cleared", 1, [&] { console_write("\x1b[2J"); }},
      {"the display switched", 2, [&] { display_mode(pick(0, 2) == 0 ? kModeText : kModeGraphics); }},
  };
  std::vector<int> weights;
  for (const Change& change : changes) weights.push_back(change.weight);
  std::discrete_distribution<int> which(weights.begin(), weights.end());

  TerminalFrameCache cache;
  update_terminal_frame(machine(), take_screen_changes(machine()), &cache);
  TerminalFrame shown = cache.frame;
  Machine before = machine();
  for (int step = 0; step < 600; ++step) {
    const Change& change = changes[static_cast<std::size_t>(which(random))];
    SCOPED_TRACE("step " + std::to_string(step) + ": " + change.what);
    change.act();
    const ScreenChanges recorded = take_screen_changes(machine());
    if (recorded.extent == ChangeExtent::kMarked) expect_changes_recorded(before, machine(), recorded);
    before = machine();
    update_terminal_frame(machine(), recorded, &cache);
    TerminalFrame afresh;
    build_terminal_frame(machine(), &afresh);
    int stale = 0;
    for (int r = 0; r < kTextRows; ++r) {
      for (int c = 0; c < kTextColumns; ++c) {
        if (cache.frame.cells[r][c] == afresh.cells[r][c]) continue;
        if (++stale == 1) ADD_FAILURE() << "first stale cell: row " << r + 1 << " column " << c + 1;
      }
    }
    ASSERT_EQ(stale, 0);
    EXPECT_EQ(cache.frame.cursor_shown, afresh.cursor_shown);
    EXPECT_EQ(cache.frame.cursor_row, afresh.cursor_row);
    EXPECT_EQ(cache.frame.cursor_column, afresh.cursor_column);
    std::string sent, compared_whole;
    append_frame_update(shown, cache.frame, cache.rows_rebuilt, terminal::ColourDepth::kDirect24Bit, &sent);
    append_frame_update(&shown, afresh, terminal::ColourDepth::kDirect24Bit, &compared_whole);
    ASSERT_EQ(sent, compared_whole);
    copy_rebuilt_cells(cache, &shown);
    ASSERT_TRUE(shown.cells == afresh.cells) << "the terminal's copy of the picture went stale";
  }
}

TEST_F(TerminalOutputTest, ABarMoveRecomputesOnlyTheCellsAroundIt) {
  TerminalFrameCache cache;
  auto update = [&] { update_terminal_frame(machine(), take_screen_changes(machine()), &cache); };
  update();
  EXPECT_EQ(cache.cells_recomputed, kTextRows * kTextColumns);
  update();
  EXPECT_EQ(cache.cells_recomputed, 0);
  for (const ColumnSpan& span : cache.rows_rebuilt) EXPECT_TRUE(span_is_empty(span));
  // The browser's bar from the first name of the page to the second: its
  // pixels change in rows 1 to 3, columns 1 to 18.
  draw_color(1);
  draw_rect(kRectFilled, 7, 1, 143, 17);
  update();
  draw_color(0);
  draw_rect(kRectFilled, 7, 1, 143, 17);
  draw_color(1);
  draw_rect(kRectFilled, 7, 17, 143, 33);
  update();
  EXPECT_EQ(cache.cells_recomputed, 4 * 19) << "those cells and the ones around them";
  // And the picture's cells beside those, which a double-byte character over them can take in.
  for (int row = 1; row <= kTextRows; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    const ColumnSpan& span = cache.rows_rebuilt[row - 1];
    if (row <= 4) {
      EXPECT_EQ(span.first, 1);
      EXPECT_EQ(span.last, 20);
    } else {
      EXPECT_TRUE(span_is_empty(span));
    }
  }
  // The same bar drawn again changes no pixel: nothing is computed.
  draw_rect(kRectFilled, 7, 17, 143, 33);
  update();
  EXPECT_EQ(cache.cells_recomputed, 0);
}

TEST_F(TerminalOutputTest, DoubleByteCharactersTakeTwoCells) {
  text_locate(1, 1);
  text_write("\x82\xa0");  // あ (Shift-JIS)
  text_write("\x84\x9f");  // ─ , one column wide in most terminals
  const TerminalFrame f = frame();
  EXPECT_EQ(f.cells[0][0].width, CellWidth::kWideLeft);
  EXPECT_TRUE(f.cells[0][0].text_is_wide);
  EXPECT_EQ(f.cells[0][1].width, CellWidth::kWideRight);
  EXPECT_EQ(f.cells[0][2].width, CellWidth::kWideLeft);
  EXPECT_FALSE(f.cells[0][2].text_is_wide);
  std::string out;
  append_frame_update(nullptr, f, terminal::ColourDepth::kDirect24Bit, &out);
  // The narrow-drawn one is padded so that column 5 stays column 5.
  EXPECT_NE(out.find("\u2500 "), std::string::npos);
  ModelTerminal term;
  term.feed(out);
  EXPECT_EQ(term.cells[0][0].text, "\u3042");
  EXPECT_EQ(term.cells[0][2].text, "\u2500");
  EXPECT_EQ(term.cells[0][3].text, " ");
}

TEST_F(TerminalOutputTest, TheFunctionKeyLineIsReverseWhite) {
  console_write("\x1b[>1l");
  const TerminalFrame f = frame();
  EXPECT_STREQ(f.cells[24][4].text.data(), "C");
  EXPECT_EQ(f.cells[24][4].background, rgb(text_rgb(7)));
  EXPECT_EQ(f.cells[24][4].foreground, rgb(text_rgb(0)));
  EXPECT_EQ(f.cells[24][0].background, rgb(graphics_rgb(0)));
}

TEST_F(TerminalOutputTest, NothingChangedSendsNothing) {
  text_write("A");
  const TerminalFrame f = frame();
  std::string out;
  append_frame_update(&f, f, terminal::ColourDepth::kDirect24Bit, &out);
  EXPECT_EQ(out, "");
}

TEST_F(TerminalOutputTest, UpdatesBringTheTerminalToEachNewPicture) {
  for (const terminal::ColourDepth depth :
       {terminal::ColourDepth::kDirect24Bit, terminal::ColourDepth::kIndexed256}) {
    SCOPED_TRACE(depth == terminal::ColourDepth::kDirect24Bit ? "24-bit" : "256 colours");
    SetUp();
    ModelTerminal term;
    TerminalFrame shown = frame();
    std::string out;
    append_frame_update(nullptr, shown, depth, &out);
    term.feed(out);
    expect_shows(term, shown, depth);
    // A sequence of changes of every kind, each sent as a difference.
    struct Step {
      const char* what;
      void (*act)();
    };
    const Step steps[] = {
        {"bar",
         [] {
           draw_color(9);
           draw_rect(kRectFilled, 8, 16, 151, 31);
         }},
        {"names",
         [] {
           text_locate(2, 2);
           text_write("SUN.JPG  MOON.MAG");
         }},
        {"bar moves",
         [] {
           draw_color(0);
           draw_rect(kRectFilled, 8, 16, 151, 31);
           draw_color(9);
           draw_rect(kRectFilled, 8, 32, 151, 47);
         }},
        {"wide over narrow",
         [] {
           text_locate(2, 3);
           text_write("\x82\xa0\x83\x41");
         }},
        {"narrow over wide",
         [] {
           text_locate(2, 4);
           text_write("xy");
         }},
        {"frame",
         [] {
           draw_color(7);
           draw_rect(kRectOutline, 100, 100, 300, 200);
         }},
        {"cursor",
         [] {
           text_cursor(1);
           text_locate(10, 40);
         }},
        {"clear", [] { clear_area(kClearBothPlanes); }},
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      step.act();
      const TerminalFrame next = frame();
      out.clear();
      append_frame_update(&shown, next, depth, &out);
      term.feed(out);
      expect_shows(term, next, depth);
      shown = next;
    }
  }
}

TEST_F(TerminalOutputTest, ColoursAreSentInTheTerminalsDepth) {
  draw_color(1);
  draw_rect(kRectFilled, 0, 0, 639, 15);  // row 1 blue
  draw_color(15);
  draw_rect(kRectFilled, 0, 16, 639, 23);  // the upper half of row 2 light grey over black
  text_color(6);
  text_locate(1, 1);
  text_write("A");
  const TerminalFrame f = frame();
  struct Case {
    terminal::ColourDepth depth;
    const char* yellow_on_blue;
    const char* grey_over_black;
  };
  const Case cases[] = {
      {terminal::ColourDepth::kDirect24Bit, "\x1b[38;2;255;255;0;48;2;0;0;255mA",
       "\x1b[38;2;204;204;204;48;2;0;0;0m\u2580"},
      {terminal::ColourDepth::kIndexed256, "\x1b[38;5;226;48;5;21mA", "\x1b[38;5;252;48;5;16m\u2580"},
  };
  for (const Case& c : cases) {
    std::string out;
    append_frame_update(nullptr, f, c.depth, &out);
    EXPECT_NE(out.find(c.yellow_on_blue), std::string::npos) << out.substr(0, 200);
    EXPECT_NE(out.find(c.grey_over_black), std::string::npos);
    EXPECT_EQ(out.find(c.depth == terminal::ColourDepth::kIndexed256 ? "8;2;" : "8;5;"), std::string::npos);
  }
}

TEST_F(TerminalOutputTest, OnlyTheChangedRowsAreSent) {
  text_locate(3, 1);
  text_write("ALPHA.JPG");
  const TerminalFrame before = frame();
  draw_color(9);
  draw_rect(kRectFilled, 0, 32, 8 * 13 - 1, 47);  // the bar comes under row 3
  const TerminalFrame after = frame();
  std::string out;
  append_frame_update(&before, after, terminal::ColourDepth::kDirect24Bit, &out);
  // One move to row 3, one colour change, the 13 cells.
  EXPECT_NE(out.find("\x1b[3;1H"), std::string::npos);
  int sequences = 0;
  for (char c : out) sequences += c == '\x1b';
  EXPECT_EQ(sequences, 2) << "one move and one colour change";
  EXPECT_NE(out.find("ALPHA.JPG    "), std::string::npos);
  EXPECT_LT(out.size(), 80u);
}

}  // namespace
}  // namespace platform
