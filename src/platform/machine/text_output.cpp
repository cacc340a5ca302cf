// Characters into the text plane, and the console byte stream over it.
#include "platform/machine/text_output.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/console.h"

namespace platform {

namespace {

// The lowest row that text may reach: the window's bottom, but never the
// function-key line while it is shown.
int console_bottom_row(const Machine& m);
// A printable single-byte character at the cursor, in the text colour.
void put_single_byte(Machine& m, uint8_t byte);
// A double-byte character (lead << 8 | trail) at the cursor; never split at the right edge.
void put_double_byte(Machine& m, uint16_t code);
void carriage_return(Machine& m);
// Down one row; past the bottom the window scrolls up by one row.
void line_feed(Machine& m);
void scroll_window_up(Machine& m);

constexpr uint8_t kBell = 0x07;
constexpr uint8_t kCursorLeft = 0x08;
constexpr uint8_t kTab = 0x09;
constexpr uint8_t kCancel = 0x18;
constexpr uint8_t kSubstitute = 0x1A;
constexpr int kTabStopColumns = 8;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kCursorUp = 0x0B;
constexpr uint8_t kCursorRight = 0x0C;
constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kCursorHome = 0x1E;

const TextCell& cell_at(const Machine& m, int row, int column) {
  return m.text.cells[row - 1][column - 1];
}

// The one way to change a text cell: it leaves its mark for the front ends.
TextCell& written_cell(Machine& m, int row, int column) {
  mark_text_written(m, row, column, column);
  return m.text.cells[row - 1][column - 1];
}

TextCell blank_cell(const Machine& m) {
  TextCell cell;
  cell.colour = m.text_colour;
  return cell;
}

// Writing over one half of a double-byte character blanks its other half.
void break_pair_at(Machine& m, int row, int column) {
  const TextCell& cell = cell_at(m, row, column);
  if (cell.half == CellHalf::kLeft && column < kTextColumns) {
    written_cell(m, row, column + 1) = blank_cell(m);
  } else if (cell.half == CellHalf::kRight && column > 1) {
    written_cell(m, row, column - 1) = blank_cell(m);
  }
}

// A half whose partner is gone (after a clear or scroll of part of a row) is blanked.
void repair_orphans(Machine& m, int row) {
  const auto& cells = m.text.cells[row - 1];
  for (int c = 0; c < kTextColumns; ++c) {
    if (cells[c].half == CellHalf::kLeft) {
      if (c + 1 >= kTextColumns || cells[c + 1].half != CellHalf::kRight ||
          cells[c + 1].code != cells[c].code) {
        written_cell(m, row, c + 1) = TextCell{0, CellHalf::kSingle, cells[c].colour};
      } else {
        ++c;
      }
    } else if (cells[c].half == CellHalf::kRight) {
      written_cell(m, row, c + 1) = TextCell{0, CellHalf::kSingle, cells[c].colour};
    }
  }
}

void take_pending_wrap(Machine& m) {
  if (!m.wrap_pending) return;
  m.wrap_pending = false;
  carriage_return(m);
  line_feed(m);
}

void clear_text_plane_home(Machine& m) {
  ++m.screen_clears;
  mark_screen_begun_anew(m);
  clear_cells(m, 1, 1, kTextRows, kTextColumns);
  m.cursor_row = m.window_top;
  m.cursor_column = m.window_left;
  m.wrap_pending = false;
}

void set_function_key_line(Machine& m, bool shown) {
  m.fkeys_shown = shown;
  // The line is drawn over row 25; whatever lay beneath it is gone either way.
  clear_cells(m, kTextRows, 1, kTextRows, kTextColumns);
  if (m.cursor_row > console_bottom_row(m)) m.cursor_row = console_bottom_row(m);
}

// A complete escape sequence (ESC included) in m.console.pending.
void run_escape_sequence(Machine& m) {
  const std::string_view seq(m.console.pending.data(), static_cast<std::size_t>(m.console.pending_count));
  if (seq == "\x1b[2J") {
    clear_text_plane_home(m);
  } else if (seq == "\x1b[>1h") {
    set_function_key_line(m, false);
  } else if (seq == "\x1b[>1l") {
    set_function_key_line(m, true);
  }
}

// How many bytes follow "ESC x" before the sequence ends: ESC ( x and ESC ) x
// choose a character set, ESC = r c places the cursor; any other ESC x is two
// bytes long. ESC [ runs to its final byte instead.
struct EscapeLength {
  char second;
  int length;
};
constexpr EscapeLength kEscapeLengths[] = {{'(', 3}, {')', 3}, {'$', 3}, {'=', 4}};

int escape_length(char second) {
  for (const EscapeLength& entry : kEscapeLengths) {
    if (entry.second == second) return entry.length;
  }
  return 2;
}

// Feeds one byte of an escape sequence in progress.
void continue_escape(Machine& m, uint8_t byte) {
  ConsoleParser& p = m.console;
  const int capacity = static_cast<int>(p.pending.size());
  if (p.pending_count < capacity) p.pending[p.pending_count] = static_cast<char>(byte);
  ++p.pending_count;
  bool complete;
  if (p.pending[1] != '[') {
    complete = p.pending_count >= escape_length(p.pending[1]);
  } else {
    // A control sequence ends at its final byte; a control inside one ends it unrecognised.
    complete = p.pending_count > 2 && ((byte >= 0x40 && byte <= 0x7E) || byte < 0x20);
  }
  if (complete) {
    if (p.pending_count <= capacity) run_escape_sequence(m);
    p.pending_count = 0;
  } else if (p.pending_count > capacity) {
    // Longer than any sequence the console knows: keep consuming to its end.
    p.pending_count = capacity + 1;
  }
}

void feed_ground_byte(Machine& m, uint8_t byte) {
  ConsoleParser& p = m.console;
  if (p.lead_byte != 0) {
    const uint8_t lead = p.lead_byte;
    p.lead_byte = 0;
    if (sjis_is_trail(byte)) {
      put_double_byte(m, static_cast<uint16_t>(lead << 8 | byte));
      return;
    }
    put_single_byte(m, lead);  // a lead byte without its trail stands alone
  }
  switch (byte) {
    case kBell:
      ++m.bell_count;
      return;
    case kCursorLeft:
      m.wrap_pending = false;
      if (m.cursor_column > m.window_left) --m.cursor_column;
      return;
    case kLineFeed:
      m.wrap_pending = false;
      line_feed(m);
      return;
    case kCursorUp:
      m.wrap_pending = false;
      if (m.cursor_row > m.window_top) --m.cursor_row;
      return;
    case kCursorRight:
      m.wrap_pending = false;
      if (m.cursor_column < m.window_right) ++m.cursor_column;
      return;
    case kCarriageReturn:
      carriage_return(m);
      return;
    case kEscape:
      p.pending[0] = static_cast<char>(byte);
      p.pending_count = 1;
      return;
    case kCursorHome:
      m.wrap_pending = false;
      m.cursor_row = m.window_top;
      m.cursor_column = m.window_left;
      return;
    default:
      break;
  }
  if (byte < 0x20 || byte == 0x7F) return;  // other controls mean nothing here
  if (sjis_is_lead(byte)) {
    p.lead_byte = byte;
    return;
  }
  put_single_byte(m, byte);
}

void feed_byte(Machine& m, uint8_t byte) {
  if (m.console.pending_count > 0) {
    continue_escape(m, byte);
    return;
  }
  feed_ground_byte(m, byte);
}

// A lead byte waiting for its trail stands alone once a control comes.
void end_waiting_lead_byte(Machine& m) {
  ConsoleParser& p = m.console;
  if (p.lead_byte == 0) return;
  const uint8_t lead = p.lead_byte;
  p.lead_byte = 0;
  put_single_byte(m, lead);
}

// To the next multiple of 8 columns from the window's left edge; never past its right edge.
void tab(Machine& m) {
  m.wrap_pending = false;
  const int next =
      m.window_left + ((m.cursor_column - m.window_left) / kTabStopColumns + 1) * kTabStopColumns;
  m.cursor_column = std::min(next, m.window_right);
  ++m.change_serial;
}

bool starts_control_string(uint8_t byte) {
  return byte == ']' || byte == 'P' || byte == '_' || byte == '^' || byte == 'X';
}

void begin_program_escape(ConsoleParser& p) {
  p.program = ProgramSequence::kEscape;
  p.program_count = 0;
}

// One byte of a host program's output, in the host terminal's grammar.
void feed_program_byte(Machine& m, uint8_t byte) {
  ConsoleParser& p = m.console;
  const bool cancels = byte == kCancel || byte == kSubstitute;
  switch (p.program) {
    case ProgramSequence::kNone:
      if (byte == kEscape) {
        end_waiting_lead_byte(m);
        begin_program_escape(p);
      } else if (byte == kTab) {
        end_waiting_lead_byte(m);
        tab(m);
      } else {
        feed_ground_byte(m, byte);
      }
      return;
    case ProgramSequence::kEscape:
      if (byte == kEscape) {
        begin_program_escape(p);
      } else if (cancels) {
        p.program = ProgramSequence::kNone;
      } else if (byte < 0x20) {
        feed_ground_byte(m, byte);  // a control inside a sequence still acts
      } else if (byte <= 0x2F) {
        ++p.program_count;  // an intermediate byte
      } else if (p.program_count == 0 && byte == '[') {
        p.program = ProgramSequence::kControl;
        p.program_bytes[0] = static_cast<char>(kEscape);
        p.program_bytes[1] = '[';
        p.program_count = 2;
      } else if (p.program_count == 0 && starts_control_string(byte)) {
        p.program = ProgramSequence::kString;
      } else {
        // The final byte (ESC = and ESC > included): done, and nothing the console shows.
        p.program = ProgramSequence::kNone;
      }
      return;
    case ProgramSequence::kControl:
      if (byte == kEscape) {
        begin_program_escape(p);
      } else if (cancels) {
        p.program = ProgramSequence::kNone;
      } else if (byte < 0x20) {
        feed_ground_byte(m, byte);
      } else {
        const int capacity = static_cast<int>(p.program_bytes.size());
        if (p.program_count < capacity) p.program_bytes[p.program_count] = static_cast<char>(byte);
        if (p.program_count <= capacity) ++p.program_count;
        if (byte >= 0x40 && byte <= 0x7E) {
          p.program = ProgramSequence::kNone;
          const std::string_view sequence(p.program_bytes.data(),
                                          static_cast<std::size_t>(std::min(p.program_count, capacity)));
          if (sequence == "\x1b[?1h") p.program_cursor_keys_application = true;
          if (sequence == "\x1b[?1l") p.program_cursor_keys_application = false;
          if (p.program_count <= capacity) {
            // The sequences the console knows run as they do in the system's output.
            std::copy_n(p.program_bytes.begin(), p.program_count, p.pending.begin());
            p.pending_count = p.program_count;
            run_escape_sequence(m);
            p.pending_count = 0;
          }
        } else if (byte > 0x7E) {
          p.program = ProgramSequence::kNone;  // no sequence: a broken one ends here
        }
      }
      return;
    case ProgramSequence::kString:
      if (byte == kBell || cancels) {
        p.program = ProgramSequence::kNone;
      } else if (byte == kEscape) {
        p.program = ProgramSequence::kStringEscape;
      }
      return;
    case ProgramSequence::kStringEscape:
      if (byte == '\\') {
        p.program = ProgramSequence::kNone;
      } else {
        // Any other escape ends the string and begins a sequence of its own.
        begin_program_escape(p);
        feed_program_byte(m, byte);
      }
      return;
  }
}

int console_bottom_row(const Machine& m) {
  const int limit = m.fkeys_shown ? kTextRows - 1 : kTextRows;
  return std::max(m.window_top, std::min(m.window_bottom, limit));
}

void put_single_byte(Machine& m, uint8_t byte) {
  take_pending_wrap(m);
  break_pair_at(m, m.cursor_row, m.cursor_column);
  written_cell(m, m.cursor_row, m.cursor_column) = TextCell{byte, CellHalf::kSingle, m.text_colour};
  if (m.cursor_column < m.window_right) {
    ++m.cursor_column;
  } else {
    m.wrap_pending = true;
  }
  ++m.change_serial;
}

void put_double_byte(Machine& m, uint16_t code) {
  take_pending_wrap(m);
  if (m.cursor_column >= m.window_right) {
    if (m.window_left >= m.window_right) {
      // A window one column wide cannot hold the character at all.
      put_single_byte(m, ' ');
      return;
    }
    carriage_return(m);
    line_feed(m);
  }
  const int row = m.cursor_row, column = m.cursor_column;
  break_pair_at(m, row, column);
  break_pair_at(m, row, column + 1);
  written_cell(m, row, column) = TextCell{code, CellHalf::kLeft, m.text_colour};
  written_cell(m, row, column + 1) = TextCell{code, CellHalf::kRight, m.text_colour};
  if (column + 1 < m.window_right) {
    m.cursor_column = column + 2;
  } else {
    m.cursor_column = column + 1;
    m.wrap_pending = true;
  }
  ++m.change_serial;
}

void carriage_return(Machine& m) {
  m.wrap_pending = false;
  m.cursor_column = m.window_left;
  ++m.change_serial;
}

void line_feed(Machine& m) {
  if (m.cursor_row < console_bottom_row(m)) {
    ++m.cursor_row;
  } else {
    m.cursor_row = console_bottom_row(m);
    scroll_window_up(m);
  }
  ++m.change_serial;
}

void scroll_window_up(Machine& m) {
  const int top = m.window_top, bottom = console_bottom_row(m);
  for (int row = top; row < bottom; ++row) {
    for (int column = m.window_left; column <= m.window_right; ++column) {
      written_cell(m, row, column) = cell_at(m, row + 1, column);
    }
    repair_orphans(m, row);
  }
  clear_cells(m, bottom, m.window_left, bottom, m.window_right);
  ++m.change_serial;
}

}  // namespace

void clear_cells(Machine& m, int top, int left, int bottom, int right) {
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column) written_cell(m, row, column) = blank_cell(m);
    repair_orphans(m, row);
  }
  ++m.change_serial;
}

void console_feed(const char* bytes, std::size_t count) {
  Machine& m = machine();
  for (std::size_t i = 0; i < count; ++i) feed_byte(m, static_cast<uint8_t>(bytes[i]));
  ++m.change_serial;
}

void console_feed_program_output(const char* bytes, std::size_t count) {
  Machine& m = machine();
  // Whatever the system itself left open does not swallow the program's first bytes.
  m.console.pending_count = 0;
  for (std::size_t i = 0; i < count; ++i) feed_program_byte(m, static_cast<uint8_t>(bytes[i]));
  ++m.change_serial;
}

void console_end_program_output() {
  Machine& m = machine();
  end_waiting_lead_byte(m);
  m.console.program = ProgramSequence::kNone;
  m.console.program_count = 0;
  m.console.program_cursor_keys_application = false;
}

void console_write(const char* text) {
  const char* run = text;
  for (const char* p = text; *p != 0; ++p) {
    if (*p != '\n') continue;
    console_feed(run, static_cast<std::size_t>(p - run));
    console_feed("\r\n", 2);
    run = p + 1;
  }
  console_feed(run, std::strlen(run));
}

void console_printf(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  console_write(buffer);
}

void console_write_raw(const char* bytes, std::size_t count) {
  console_feed(bytes, count);
}

}  // namespace platform
