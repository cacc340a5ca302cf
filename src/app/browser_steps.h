// Steps that several browser commands share.
#pragma once
#include "app/browser_state.h"

// dir_count + file_count.
EntryCount total_entries(const BrowserState& state);
// The list's directory: image_dir while browsing, loader_dir in loader choice.
char* list_directory(BrowserState& state);
// page_count <- draw_status(page, total, list directory, counts, mark_count, quiet),
// quiet during loader choice.
void refresh_status(BrowserState& state);
// clear_area 2; move_bar(bar_cell, cell); bar_cell <- cell; page_pass(first, draw).
void show_page_from(BrowserState& state, Entry* first);
// Follows `next` from head to the entry named saved_name; stores its position
// from 0 in `position` when given. Returns nullptr when no entry has that name.
Entry* find_saved_entry(BrowserState& state, EntryCount* position);
// The first entry of the page that holds `entry` (follows prev to page_start 1).
Entry* first_of_page(Entry* entry);
// A failed re-read (a result of read_directory): the error code for it shown,
// one keystroke, close_down.
[[noreturn]] void reread_failure(BrowserState& state, int16_t read_result);
// saved_name <- current's name.
void save_current_name(BrowserState& state);
// After a screen that covered the page (overview, a loader's usage text): the
// key bar and the page of saved_name with the bar on `cell`. An empty list's
// head holds stale fields, so then only the bar, key bar and a cleared page.
void redraw_covered_page(BrowserState& state);
// Puts `current`, `page` and `cell` on the entry at `position` of the list
// (clamped to the list) and shows its page with the bar there; refreshes the status.
void show_entry_at(BrowserState& state, EntryCount position);
