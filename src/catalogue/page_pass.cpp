// One page's worth of entries: marking page starts, or drawing the names.
#include <cstdint>
#include <cstring>

#include "catalogue/directory_scan.h"
#include "catalogue/page_geometry.h"
#include "platform/display.h"

// Last: from here on the host's own calls do not compile.
#include "platform/no_host_calls.h"

namespace {

constexpr int16_t kDirectoryColour = 3;  // cyan
constexpr int16_t kFileColour = 6;       // yellow
constexpr int16_t kMarkColour = 7;       // white
constexpr int16_t kNameOffset = 1;
constexpr int16_t kDirTagOffset = 13;

void draw_cell(const Entry& entry, int16_t row, int16_t column) {
  char name[sizeof entry.name];
  std::memcpy(name, entry.name, sizeof name - 1);
  name[sizeof name - 1] = '\0';
  if (entry.is_directory != 0) {
    platform::text_color(kDirectoryColour);
    platform::text_locate(row, column + kDirTagOffset);
    platform::text_write("<DIR>");
    platform::text_locate(row, column + kNameOffset);
    platform::text_write(name);
  } else {
    platform::text_color(kFileColour);
    platform::text_locate(row, column + kNameOffset);
    platform::text_write(name);
  }
  if (entry.mark_number != 0) {
    platform::text_color(kMarkColour);
    platform::text_locate(row, column);
    platform::text_write(">");
  }
}

}  // namespace

Entry* page_pass(Entry* first, PagePassMode mode) {
  Entry* entry = first;
  for (int16_t cell = 0; cell < kEntriesPerPage; ++cell) {
    if (mode == PagePassMode::kMarkPageStarts) {
      entry->page_start = cell == 0 ? 1 : 0;
    } else {
      int16_t row = cell_text_row(cell);
      int16_t column = cell_text_column(cell);
      draw_cell(*entry, row, column);
    }
    if (entry->next == nullptr) return entry;
    entry = entry->next;
  }
  return entry;
}
