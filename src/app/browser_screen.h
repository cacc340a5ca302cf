// The browser's screen: key bar, title, status lines, the page and its bar.
#pragma once
#include "app/browser_state.h"

// Page count of `total` entries; unless quiet, draws both status lines.
EntryCount draw_status(EntryCount page, EntryCount total, const char* search_path,
                       const CatalogueCounts& counts, int16_t mark_count, int16_t quiet);
// Draws the panels, title and ten function-key boxes; records their rectangles.
void draw_key_bar(KeyBox boxes[kKeyBoxCount]);
// Next entry of the page, wrapping to its first; moves the bar.
Entry* step_down(Entry* current, int16_t* bar_cell, int16_t* cell);
// Finds the named entry, redraws key bar and its page, bar on `cell`. Returns it
// (the head when no entry has the name).
Entry* redraw_after_command(Entry* head, int16_t* bar_cell, int16_t* cell, KeyBox boxes[kKeyBoxCount],
                            const char* name);
