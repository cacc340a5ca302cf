// Steps that several browser commands share.
#include "app/browser_steps.h"

#include <cstring>

#include "app/browser_screen.h"
#include "app/error_messages.h"
#include "app/shell.h"
#include "catalogue/directory_scan.h"
#include "platform/display.h"
#include "screens/frames.h"

// Last: from here on the host's own calls do not compile.
#include "platform/no_host_calls.h"

EntryCount total_entries(const BrowserState& state) {
  return state.dir_count + state.file_count;
}

char* list_directory(BrowserState& state) {
  return state.choosing == 0 ? state.image_dir : state.loader_dir;
}

void refresh_status(BrowserState& state) {
  const int16_t quiet = state.choosing == 0 ? 0 : 1;
  state.page_count = draw_status(state.page, total_entries(state), list_directory(state), state.counts,
                                 state.mark_count, quiet);
}

void show_page_from(BrowserState& state, Entry* first) {
  platform::clear_area(platform::kClearTextWindow);
  move_bar(state.bar_cell, state.cell);
  state.bar_cell = state.cell;
  page_pass(first, PagePassMode::kDraw);
}

Entry* find_saved_entry(BrowserState& state, EntryCount* position) {
  // An empty list leaves stale fields in the head; they name nothing.
  if (total_entries(state) <= 0) return nullptr;
  EntryCount index = 0;
  for (Entry* entry = &state.head; entry != nullptr; entry = entry->next, ++index) {
    if (std::strcmp(entry->name, state.saved_name) == 0) {
      if (position != nullptr) *position = index;
      return entry;
    }
  }
  return nullptr;
}

Entry* first_of_page(Entry* entry) {
  while (entry->page_start == 0 && entry->prev != nullptr) entry = entry->prev;
  return entry;
}

void save_current_name(BrowserState& state) {
  std::strncpy(state.saved_name, state.current->name, kSavedNameSize - 1);
  state.saved_name[kSavedNameSize - 1] = '\0';
}

void redraw_covered_page(BrowserState& state) {
  if (total_entries(state) > 0) {
    state.current =
        redraw_after_command(&state.head, &state.bar_cell, &state.cell, state.key_boxes, state.saved_name);
    return;
  }
  move_bar(state.bar_cell, state.cell);
  state.bar_cell = state.cell;
  draw_key_bar(state.key_boxes);
  platform::clear_area(platform::kClearTextWindow);
}

void reread_failure(BrowserState& state, int16_t read_result) {
  fail_and_close(state, directory_error(read_result));
}

void show_entry_at(BrowserState& state, EntryCount position) {
  const EntryCount total = total_entries(state);
  if (position >= total) position = total - 1;
  if (position < 0) position = 0;
  Entry* entry = &state.head;
  EntryCount index = 0;
  while (index < position && entry->next != nullptr) {
    entry = entry->next;
    ++index;
  }
  state.current = entry;
  state.page = index / kEntriesPerPage + 1;
  state.cell = static_cast<int16_t>(index % kEntriesPerPage);
  if (total > 0) {
    show_page_from(state, first_of_page(entry));
  } else {
    // The head's fields are stale in an empty list: an empty page, bar on cell 0.
    platform::clear_area(platform::kClearTextWindow);
    move_bar(state.bar_cell, state.cell);
    state.bar_cell = state.cell;
  }
  refresh_status(state);
}
