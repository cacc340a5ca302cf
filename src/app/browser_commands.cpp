// The commands that move through the list: the bar, pages, marks, directories, quit.
#include <cstring>

#include "app/browser_screen.h"
#include "app/browser_steps.h"
#include "app/command_handlers.h"
#include "app/shell.h"
#include "catalogue/directory_scan.h"
#include "catalogue/page_geometry.h"
#include "catalogue/path_forms.h"
#include "input/key_sensing.h"
#include "platform/console.h"
#include "platform/display.h"
#include "screens/frames.h"

// Last: from here on the host's own calls do not compile.
#include "platform/no_host_calls.h"

namespace {

enum class ReleaseWait : int16_t { kNone, kWait };

LoopNext finish(ReleaseWait wait) {
  if (wait == ReleaseWait::kWait) wait_key_release();
  return LoopNext::kSenseAgain;
}

void ring_bell() {
  platform::console_write("\a");
}

// The last cell of the page on screen.
int16_t last_cell(const BrowserState& state) {
  const int16_t rest = static_cast<int16_t>(total_entries(state) % kEntriesPerPage);
  if (state.page < state.page_count || rest == 0) return kEntriesPerPage - 1;
  return static_cast<int16_t>(rest - 1);
}

// Follows `next` (or `prev`) up to `steps` times; stops at the list's end.
Entry* walk_forward(Entry* entry, int16_t steps) {
  for (; steps > 0 && entry->next != nullptr; --steps) entry = entry->next;
  return entry;
}
Entry* walk_back(Entry* entry, int16_t steps) {
  for (; steps > 0 && entry->prev != nullptr; --steps) entry = entry->prev;
  return entry;
}

void put_bar_on_cell(BrowserState& state) {
  move_bar(state.bar_cell, state.cell);
  state.bar_cell = state.cell;
}

void write_mark_glyph(int16_t cell, const char* glyph) {
  platform::text_locate(cell_text_row(cell), cell_text_column(cell));
  platform::text_write(glyph);
}

// A loader directory may list nothing at all; the head then holds stale fields
// and there is nothing to move over or open (ESC still leaves).
bool list_is_empty(const BrowserState& state) {
  return total_entries(state) <= 0;
}

bool is_named(const Entry* entry, const char* name) {
  return std::strcmp(entry->name, name) == 0;
}

// The numbers still borne keep their order but become 1, 2, 3, ...; `mark_seq`
// then names the highest, so numbering can go on without wrapping around.
void renumber_marks(BrowserState& state) {
  int16_t* new_number = state.marks.renumbered;
  std::memset(state.marks.renumbered, 0, sizeof state.marks.renumbered);
  for (Entry* entry = &state.head; entry != nullptr; entry = entry->next) {
    if (entry->mark_number > 0) new_number[entry->mark_number] = 1;
  }
  int16_t next_number = 0;
  for (int32_t old = 1; old <= kLastMarkNumber; ++old) {
    if (new_number[old] != 0) new_number[old] = ++next_number;
  }
  for (Entry* entry = &state.head; entry != nullptr; entry = entry->next) {
    if (entry->mark_number > 0) entry->mark_number = new_number[entry->mark_number];
  }
  state.mark_seq = next_number;
}

// Reads the list's directory into the emptied list; ends the program when
// memory runs out.
void read_list(BrowserState& state) {
  const ListKind kind = state.choosing == 0 ? ListKind::kImageFiles : ListKind::kLoaderFiles;
  const int16_t result = read_directory(&state.head, list_directory(state), &state.dir_count,
                                        &state.file_count, &state.counts, kind);
  if (result != kDirectoryRead) reread_failure(state, result);
  state.mark_count = 0;
  state.current = &state.head;
}

bool is_root(const char* search_path) {
  return std::strlen(search_path) <= 4;
}

// The list's directory listed nothing (it went away or cannot be read): climbs
// towards the root until a directory lists something and puts the bar on the
// directory it came up from. A root with nothing in it ends loader choice, or,
// while browsing, the program, as an empty start directory does.
LoopNext climb_to_listed_directory(BrowserState& state) {
  while (total_entries(state) <= 0) {
    char* directory = list_directory(state);
    if (is_root(directory)) {
      if (state.choosing != 0) return back_from_loader_choice(state);
      fail_and_close(state, kErrorEmptyDirectory);
    }
    free_entries(&state.head);
    leave_to_parent(directory, state.saved_name, sizeof state.saved_name);
    read_list(state);
  }
  EntryCount position = 0;
  find_saved_entry(state, &position);
  show_entry_at(state, position);
  return finish(ReleaseWait::kWait);
}

LoopNext go_to_parent(BrowserState& state) {
  free_entries(state.current);
  char* directory = list_directory(state);
  leave_to_parent(directory, state.saved_name, sizeof state.saved_name);
  read_list(state);
  if (total_entries(state) <= 0) {
    // The parent cannot be listed: back into the directory just left, bar on "..".
    ring_bell();
    free_entries(&state.head);
    if (enter_subdirectory(state.saved_name, directory, kSearchPathSize)) read_list(state);
    if (total_entries(state) <= 0) return climb_to_listed_directory(state);
    std::strcpy(state.saved_name, "..");
  }
  EntryCount position = 0;
  find_saved_entry(state, &position);
  show_entry_at(state, position);
  return finish(ReleaseWait::kWait);
}

LoopNext enter_directory(BrowserState& state) {
  // A search path that would not fit its buffer is never entered; the list stays.
  if (!enter_subdirectory(state.current->name, list_directory(state), kSearchPathSize)) {
    ring_bell();
    return finish(ReleaseWait::kWait);
  }
  free_entries(state.current);
  read_list(state);
  if (total_entries(state) <= 0) {
    // It went away or cannot be read: back up to where the user came from.
    ring_bell();
    return climb_to_listed_directory(state);
  }
  show_entry_at(state, 1);
  return finish(ReleaseWait::kWait);
}

}  // namespace

LoopNext cmd_down(BrowserState& state) {
  if (list_is_empty(state)) return finish(ReleaseWait::kWait);
  state.current = step_down(state.current, &state.bar_cell, &state.cell);
  return finish(ReleaseWait::kWait);
}

LoopNext cmd_up(BrowserState& state) {
  if (list_is_empty(state)) return finish(ReleaseWait::kWait);
  Entry* current = state.current;
  if (current->page_start == 1 || current->prev == nullptr) {
    while (current->next != nullptr && current->next->page_start == 0) {
      current = current->next;
      ++state.cell;
    }
  } else {
    current = current->prev;
    --state.cell;
  }
  state.current = current;
  put_bar_on_cell(state);
  return finish(ReleaseWait::kWait);
}

LoopNext cmd_right(BrowserState& state) {
  if (list_is_empty(state)) return finish(ReleaseWait::kWait);
  if (state.cell + kRowsPerColumn <= last_cell(state)) {
    state.current = walk_forward(state.current, kRowsPerColumn);
    state.cell = static_cast<int16_t>(state.cell + kRowsPerColumn);
  } else {
    const int16_t row = cell_row_index(state.cell);
    state.current = walk_back(state.current, static_cast<int16_t>(state.cell - row));
    state.cell = row;
  }
  put_bar_on_cell(state);
  return finish(ReleaseWait::kWait);
}

LoopNext cmd_left(BrowserState& state) {
  if (list_is_empty(state)) return finish(ReleaseWait::kWait);
  if (state.cell - kRowsPerColumn >= 0) {
    state.current = walk_back(state.current, kRowsPerColumn);
    state.cell = static_cast<int16_t>(state.cell - kRowsPerColumn);
  } else {
    const int16_t last = last_cell(state);
    int16_t target = state.cell;
    for (int16_t column = 1; column < kColumnsPerPage; ++column) {
      const int16_t candidate = static_cast<int16_t>(state.cell + kRowsPerColumn * column);
      if (candidate <= last) target = candidate;
    }
    state.current = walk_forward(state.current, static_cast<int16_t>(target - state.cell));
    state.cell = target;
  }
  put_bar_on_cell(state);
  return finish(ReleaseWait::kWait);
}

LoopNext cmd_next_page(BrowserState& state) {
  if (state.page >= state.page_count) return finish(ReleaseWait::kNone);
  ++state.page;
  refresh_status(state);
  Entry* entry = state.current;
  do {
    entry = entry->next;
  } while (entry != nullptr && entry->page_start != 1);
  if (entry != nullptr) state.current = entry;
  state.cell = 0;
  show_page_from(state, state.current);
  return finish(ReleaseWait::kWait);
}

LoopNext cmd_previous_page(BrowserState& state) {
  if (state.page <= 1) return finish(ReleaseWait::kNone);
  Entry* first = first_of_page(state.current);
  if (first->prev != nullptr) first = first_of_page(first->prev);
  state.current = first;
  --state.page;
  refresh_status(state);
  state.cell = 0;
  show_page_from(state, state.current);
  return finish(ReleaseWait::kWait);
}

LoopNext cmd_mark(BrowserState& state) {
  if (state.choosing != 0) return finish(ReleaseWait::kNone);
  Entry* current = state.current;
  if (current->is_directory == 0) {
    if (current->mark_number != 0) {
      current->mark_number = 0;
      write_mark_glyph(state.cell, " ");
      --state.mark_count;
    } else {
      if (state.mark_seq >= kLastMarkNumber) renumber_marks(state);
      if (int32_t{state.mark_seq} + 1 > int32_t{kLastMarkNumber}) {
        // Every number is borne by an entry: none is left to hand out.
        ring_bell();
        return finish(ReleaseWait::kWait);
      }
      platform::text_color(7);
      write_mark_glyph(state.cell, ">");
      ++state.mark_count;
      ++state.mark_seq;
      current->mark_number = state.mark_seq;
    }
  }
  draw_status(state.page, total_entries(state), state.image_dir, state.counts, state.mark_count, 0);
  state.current = step_down(state.current, &state.bar_cell, &state.cell);
  return finish(ReleaseWait::kWait);
}

LoopNext cmd_clear_marks(BrowserState& state) {
  if (state.choosing != 0) return finish(ReleaseWait::kNone);
  Entry* entry = &state.head;
  for (EntryCount i = 0; i < total_entries(state) && entry != nullptr; ++i, entry = entry->next) {
    entry->mark_number = 0;
  }
  for (int16_t cell = 0; cell < kEntriesPerPage; ++cell) write_mark_glyph(cell, " ");
  state.mark_count = 0;
  draw_status(state.page, total_entries(state), state.image_dir, state.counts, 0, 0);
  return finish(ReleaseWait::kNone);
}

LoopNext cmd_open(BrowserState& state) {
  if (list_is_empty(state)) return finish(ReleaseWait::kWait);
  Entry* current = state.current;
  if (is_named(current, ".")) return finish(ReleaseWait::kNone);
  if (is_named(current, "..")) return go_to_parent(state);
  if (current->is_directory != 0) return enter_directory(state);
  return state.choosing == 0 ? open_file_browsing(state) : register_chosen_loader(state);
}

LoopNext cmd_escape(BrowserState& state) {
  if (state.choosing != 0) return back_from_loader_choice(state);
  close_down(state);
}
