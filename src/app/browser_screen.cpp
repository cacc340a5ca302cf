// The browser's screen: key bar, title, status lines and the page's bar.
#include "app/browser_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/shell.h"
#include "catalogue/directory_scan.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/dos_files.h"
#include "platform/sjis.h"
#include "screens/frames.h"

// Last: from here on the host's own calls do not compile.
#include "platform/no_host_calls.h"

namespace {

constexpr char kTitle[] = "ＴＯＶ Ver0.93";
constexpr int16_t kTitleRow = 20, kTitleColumn = 15;

constexpr PixelRect kOuterPanel = {24, 299, 616, 360};
constexpr PixelRect kStatusBand = {29, 321, 611, 355};
constexpr int16_t kKeyBoxTop = 365, kKeyBoxBottom = 387, kKeyBoxWidth = 48;
constexpr int16_t kKeyLabelRow = 24;

struct KeyBoxLayout {
  int16_t x;
  const char* label;
};

// f-1 .. f-10; a wider gap parts the fifth box from the sixth.
constexpr KeyBoxLayout kKeyBoxLayout[kKeyBoxCount] = {
    {24, "Cont"},  {80, "Jcfg"},  {136, "Qcfg"}, {192, "Mcfg"}, {248, "Info"},
    {344, "jPop"}, {400, "q4op"}, {456, "mAop"}, {512, "    "}, {568, "    "},
};

constexpr char kNoLabel[] = "No LABEL";
constexpr int kLabelSize = 13;

struct StatusField {
  int16_t row, column;
};
constexpr StatusField kPageField = {21, 66};
constexpr StatusField kMarkField = {21, 48};
constexpr StatusField kCountsField = {21, 5};
constexpr StatusField kLabelField = {22, 5};
constexpr StatusField kPathField = {22, 24};
constexpr int16_t kLastColumn = 80;

void draw_panel(const PixelRect& rect, int16_t fill, int16_t light, int16_t dark) {
  fill_rect(rect, fill);
  draw_frame(rect, light, dark);
}

// Cuts `text` to at most `columns` cells without splitting a double-byte character.
void clip_to_columns(char* text, int columns) {
  text[platform::sjis_fit_length(text, static_cast<std::size_t>(columns))] = '\0';
}

void volume_label(const char* search_path, char label[kLabelSize]) {
  std::strcpy(label, kNoLabel);
  platform::FindRecord record{};
  if (platform::find_first(search_path, platform::kAttrVolume, &record) == 0 &&
      (record.attrib & platform::kAttrVolume) != 0) {
    std::snprintf(label, kLabelSize, "%s", record.name);
  }
}

// The search path without its wildcard: A:\PIC\* shows as A:\PIC, A:\* as A:\.
void shown_path(const char* search_path, char* out, std::size_t size) {
  std::snprintf(out, size, "%s", search_path);
  const std::size_t length = std::strlen(out);
  const std::size_t drop = length > 4 ? 2 : 1;
  out[length >= drop ? length - drop : 0] = '\0';
}

// The first status row: the counts, the mark field and the page field. While
// the row as formatted leaves every field whole (the counts, printed last, end
// before the mark field's column, even with a count of four digits), the fields
// stand in their own columns exactly as formatted. A wider row (a folder of
// 100,000 pictures) would run into the next field's label, so then the fields
// are laid out one after the other from their own columns on, each padded with
// blanks to the next, the page field placed so that the widest page number of
// the list still fits the row; should even that not fit (counts of seven digits
// in every slot), the fields drop their "No.".
// "Mark:No." and three places: a wider mark count would leave its last digit
// behind when the count falls again.
constexpr int16_t kExactMarkWidth = 11;

enum class NumberLabels : int8_t { kWithNo, kWithout };

struct CountsRow {
  char counts[96], mark[32], page[48];
};

void format_counts_row(EntryCount page, EntryCount page_count, const CatalogueCounts& counts,
                       int16_t mark_count, NumberLabels labels, CountsRow* row) {
  if (labels == NumberLabels::kWithNo) {
    std::snprintf(row->counts, sizeof row->counts, "DIR=No.%-3d JPG=No.%-3d Q4=No.%-3d MAG=No.%-3d",
                  counts.slot[0], counts.slot[1], counts.slot[2], counts.slot[3]);
    std::snprintf(row->mark, sizeof row->mark, "Mark:No.%-3d", mark_count);
  } else {
    std::snprintf(row->counts, sizeof row->counts, "DIR=%-3d JPG=%-3d Q4=%-3d MAG=%-3d", counts.slot[0],
                  counts.slot[1], counts.slot[2], counts.slot[3]);
    std::snprintf(row->mark, sizeof row->mark, "Mark:%-3d", mark_count);
  }
  std::snprintf(row->page, sizeof row->page, "Page:%d/%-3d", page, page_count);
}

int16_t text_length(const char* text) {
  return static_cast<int16_t>(std::strlen(text));
}

// The widest page field of a list: its page count as the page number too.
int16_t widest_page_field(EntryCount page_count) {
  char widest[48];
  std::snprintf(widest, sizeof widest, "Page:%d/%-3d", page_count, page_count);
  return text_length(widest);
}

struct CountsRowColumns {
  int16_t counts, mark, page;
};

// Where the fields of a wide row stand; false when they do not fit the row.
bool lay_out_wide_row(const CountsRow& row, EntryCount page_count, CountsRowColumns* columns) {
  columns->counts = kCountsField.column;
  const int16_t counts_end = static_cast<int16_t>(columns->counts + text_length(row.counts));
  columns->mark = std::max<int16_t>(kMarkField.column, static_cast<int16_t>(counts_end + 1));
  const int16_t mark_end = static_cast<int16_t>(columns->mark + text_length(row.mark));
  const int16_t latest_page = static_cast<int16_t>(kLastColumn + 1 - widest_page_field(page_count));
  columns->page = std::min<int16_t>(std::max<int16_t>(kPageField.column, static_cast<int16_t>(mark_end + 1)),
                                    latest_page);
  return columns->page > mark_end;
}

// Writes `text` at `column` of the first status row, padded with blanks up
// to (not including) column `end`.
void write_padded(const char* text, int16_t column, int16_t end) {
  char field[96];
  std::snprintf(field, sizeof field, "%-*s", std::max(0, end - column), text);
  clip_to_columns(field, kLastColumn - column + 1);
  platform::text_locate(kCountsField.row, column);
  platform::console_printf("%s", field);
}

void draw_counts_row(EntryCount page, EntryCount page_count, const CatalogueCounts& counts,
                     int16_t mark_count) {
  CountsRowTrace& trace = browser_state().counts_row_trace;
  CountsRow row;
  format_counts_row(page, page_count, counts, mark_count, NumberLabels::kWithNo, &row);
  const int16_t counts_length = text_length(row.counts);
  const bool exact = counts_length <= kMarkField.column - kCountsField.column &&
                     text_length(row.mark) <= kExactMarkWidth &&
                     kPageField.column + widest_page_field(page_count) <= kLastColumn + 1;
  if (exact) {
    if (trace.layout == CountsRowLayout::kWide) {
      write_padded("", kCountsField.column, kLastColumn + 1);
    } else if (trace.counts_length > counts_length) {
      write_padded("", static_cast<int16_t>(kCountsField.column + counts_length),
                   static_cast<int16_t>(kCountsField.column + trace.counts_length));
    }
    trace = {CountsRowLayout::kExact, counts_length};
    platform::text_locate(kPageField.row, kPageField.column);
    platform::console_printf("%s", row.page);
    platform::text_locate(kMarkField.row, kMarkField.column);
    platform::console_printf("%s", row.mark);
    platform::text_locate(kCountsField.row, kCountsField.column);
    platform::console_printf("%s", row.counts);
    return;
  }
  CountsRowColumns columns;
  if (!lay_out_wide_row(row, page_count, &columns)) {
    format_counts_row(page, page_count, counts, mark_count, NumberLabels::kWithout, &row);
    lay_out_wide_row(row, page_count, &columns);
  }
  trace = {CountsRowLayout::kWide, 0};
  write_padded(row.counts, columns.counts, columns.mark);
  write_padded(row.mark, columns.mark, columns.page);
  write_padded(row.page, columns.page, kLastColumn + 1);
}

}  // namespace

EntryCount draw_status(EntryCount page, EntryCount total, const char* search_path,
                       const CatalogueCounts& counts, int16_t mark_count, int16_t quiet) {
  const EntryCount page_count = total / kEntriesPerPage + (total % kEntriesPerPage != 0 ? 1 : 0);
  if (quiet != 0) return page_count;

  char label[kLabelSize];
  volume_label(search_path, label);
  char path[kSearchPathSize + 1];
  shown_path(search_path, path, sizeof path);

  platform::text_window(1, 1, 22, 80);
  platform::text_color(6);
  draw_counts_row(page, page_count, counts, mark_count);
  platform::text_locate(kLabelField.row, kLabelField.column);
  platform::console_printf("<VOL>:%s", label);
  // The path field stands on the window's bottom row: text running past its
  // last column would scroll the whole page, so a long path ends at the edge.
  char path_field[sizeof "[Path]:" + sizeof path + 48];
  std::snprintf(path_field, sizeof path_field, "[Path]:%-48s", path);
  clip_to_columns(path_field, kLastColumn - kPathField.column + 1);
  platform::text_locate(kPathField.row, kPathField.column);
  platform::console_printf("%s", path_field);
  platform::text_window(1, 1, 18, 80);
  return page_count;
}

void draw_key_bar(KeyBox boxes[kKeyBoxCount]) {
  draw_panel(kOuterPanel, 1, kRaisedLight, kRaisedDark);
  draw_panel(kStatusBand, 9, kBandLight, kBandDark);
  platform::text_color(6);
  platform::text_window(1, 1, 24, 80);
  platform::text_locate(kTitleRow, kTitleColumn);
  platform::text_write(kTitle);
  for (int i = 0; i < kKeyBoxCount; ++i) {
    const int16_t x = kKeyBoxLayout[i].x;
    const PixelRect box = {x, kKeyBoxTop, static_cast<int16_t>(x + kKeyBoxWidth), kKeyBoxBottom};
    draw_panel(box, 1, kRaisedLight, kRaisedDark);
    boxes[i] = {box.x1, box.y1, box.x2, box.y2};
    platform::text_color(6);
    platform::text_locate(kKeyLabelRow, static_cast<int16_t>(x / 8 + 2));
    platform::console_printf("%s", kKeyBoxLayout[i].label);
  }
  platform::text_window(1, 1, 18, 80);
}

Entry* step_down(Entry* current, int16_t* bar_cell, int16_t* cell) {
  if (current->next != nullptr && current->next->page_start == 0) {
    current = current->next;
    ++*cell;
  } else if (current->prev == nullptr) {
    return current;
  } else {
    *cell = 0;
    while (current->page_start == 0 && current->prev != nullptr) current = current->prev;
  }
  move_bar(*bar_cell, *cell);
  *bar_cell = *cell;
  return current;
}

Entry* redraw_after_command(Entry* head, int16_t* bar_cell, int16_t* cell, KeyBox boxes[kKeyBoxCount],
                            const char* name) {
  Entry* found = head;
  while (found != nullptr && std::strcmp(found->name, name) != 0) found = found->next;
  // Without the named entry the bar goes to the head, which stands in cell 0.
  if (found == nullptr) {
    found = head;
    *cell = 0;
  }
  Entry* first = found;
  while (first->page_start == 0 && first->prev != nullptr) first = first->prev;
  move_bar(*bar_cell, *cell);
  *bar_cell = *cell;
  draw_key_bar(boxes);
  platform::clear_area(platform::kClearTextWindow);
  page_pass(first, PagePassMode::kDraw);
  return found;
}
