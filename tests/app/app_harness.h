// In-process harness for the browser shell's tests: a front end that types a
// key whenever the program waits for one and reports the screen when the
// program ends, hand-made entry lists, and readers of the virtual machine.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/browser_state.h"
#include "app/error_messages.h"
#include "catalogue/directory_scan.h"
#include "catalogue/entry_allocator.h"
#include "platform/display.h"
#include "support/machine_view.h"
#include "support/test_frontend.h"

namespace app_test {

// The text rows of the machine as UTF-8, 80 cells each.
inline std::string row_text(int row) {
  std::string text;
  for (int c = 1; c <= tov_test::kTextColumns; ++c) {
    if (tov_test::cell_is_right_half(row, c)) continue;
    text += tov_test::cell_text(row, c);
  }
  return text;
}

// `count` single-width cells from `column` on (ASCII fields).
inline std::string cells_text(int row, int column, int count) {
  std::string text;
  for (int c = column; c < column + count; ++c) {
    text += tov_test::cell_text(row, c);
  }
  return text;
}

inline int colour_at(int row, int column) {
  return tov_test::cell_colour(row, column);
}

inline int pixel(int x, int y) {
  return tov_test::pixel(x, y);
}

inline std::string screen_text() {
  std::string text;
  for (int r = 1; r <= tov_test::kTextRows; ++r) text += row_text(r) + "\n";
  return text;
}

// The front end of the in-process tests. A DOS key read gets RETURN at once,
// after the screen of that moment has been added to `exit_report`; the end of
// the program writes the report, the machine's modes and the last screen to
// standard error before the process ends, for death tests to match.
inline std::string& exit_report() {
  static std::string report;
  return report;
}

inline void harness_wait_for_character() {
  const std::string screen = screen_text();
  exit_report() += "--- key wait ---\n";
  for (int16_t code = 1; code <= kErrorCurrentDirectory; ++code) {
    const char* message = error_message(code);
    if (screen.find(tov_test::sjis_to_utf8(message, std::strlen(message))) != std::string::npos) {
      exit_report() += "message " + std::to_string(code) + " on screen\n";
    }
  }
  exit_report() += screen;
  tov_test::type_character(0x0D);
}
inline void harness_shutdown(int status) {
  std::fprintf(stderr, "%s--- end ---\nstatus=%d graphics=%d cursor=%d fkeys=%d window=%d,%d\n%s",
               exit_report().c_str(), status, tov_test::graphics_shown() ? 1 : 0,
               tov_test::cursor_shown() ? 1 : 0, tov_test::fkeys_shown() ? 1 : 0, tov_test::window_top(),
               tov_test::window_bottom(), screen_text().c_str());
  std::fflush(stderr);
  std::_Exit(status);
}

inline void install_harness_frontend() {
  tov_test::TestFrontend& frontend = tov_test::install_test_frontend();
  frontend.on_wait_for_character = harness_wait_for_character;
  frontend.on_shutdown = harness_shutdown;
}

// A fresh machine in graphics mode with the page window, as the list pass leaves it.
inline void fresh_machine() {
  tov_test::machine_reset();
  install_harness_frontend();
  platform::display_mode(platform::kModeGraphics);
  platform::text_cursor(0);
  platform::text_window(1, 1, 18, 80);
}

// Fills the state's list from names; a name ending in "/" is a subdirectory.
// Entries after the head come from the catalogue's allocator, as a directory
// read makes them, so that free_entries can take them back.
inline void make_list(BrowserState& state, const std::vector<std::string>& names) {
  free_entries(&state.head);
  state.head = Entry{};
  Entry* last = nullptr;
  state.counts = CatalogueCounts{};
  state.dir_count = state.file_count = 0;
  for (const std::string& given : names) {
    Entry* entry = last == nullptr ? &state.head : allocate_entry();
    const bool directory = !given.empty() && given.back() == '/';
    const std::string name = directory ? given.substr(0, given.size() - 1) : given;
    std::snprintf(entry->name, sizeof entry->name, "%s", name.c_str());
    entry->is_directory = directory ? 1 : 0;
    if (last != nullptr) {
      entry->prev = last;
      last->next = entry;
    }
    last = entry;
    if (directory) {
      ++state.dir_count;
      ++state.counts.slot[0];
    } else {
      ++state.file_count;
      ++state.counts.slot[1];
    }
  }
  Entry* page = &state.head;
  for (int marked = 0; marked < state.dir_count + state.file_count; marked += kEntriesPerPage) {
    page = page_pass(page, PagePassMode::kMarkPageStarts);
  }
}

// `count` files named F0000.JPG, F0001.JPG, ...
inline std::vector<std::string> numbered_files(int count) {
  std::vector<std::string> names;
  char name[16];
  for (int i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, "F%04d.JPG", i);
    names.push_back(name);
  }
  return names;
}

// The entry at `position` of the list.
inline Entry* entry_at(BrowserState& state, int position) {
  Entry* entry = &state.head;
  for (int i = 0; i < position && entry != nullptr; ++i) entry = entry->next;
  return entry;
}

// The position of `entry` in the list, -1 when it is not there.
inline int position_of(BrowserState& state, const Entry* entry) {
  int i = 0;
  for (const Entry* e = &state.head; e != nullptr; e = e->next, ++i) {
    if (e == entry) return i;
  }
  return -1;
}

}  // namespace app_test
