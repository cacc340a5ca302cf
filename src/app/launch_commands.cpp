// The browser commands that hand image files to their loaders, and the ones
// that let a loader show its own usage text.
#include <cstring>

#include "app/browser_screen.h"
#include "app/browser_steps.h"
#include "app/command_handlers.h"
#include "app/shell.h"
#include "catalogue/directory_scan.h"
#include "catalogue/path_forms.h"
#include "input/key_sensing.h"
#include "launch/launcher.h"
#include "launch/loader_options.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "screens/frames.h"

// Last: from here on the host's own calls do not compile.
#include "platform/no_host_calls.h"

namespace {

constexpr char kLaunchFailedMessage[] = "実行出来ません 何かｷｰを押して下さい";

bool list_has_single_entry(const BrowserState& state) {
  return state.current->prev == nullptr && state.current->next == nullptr;
}

LoopNext show_usage_of(BrowserState& state, ImageType type) {
  save_current_name(state);
  show_loader_options(type);
  redraw_covered_page(state);
  // The loader's screen wiped the status lines; during loader choice the loader
  // prompt stands in their place and comes back instead, with its pressed box.
  const int16_t quiet = state.choosing != 0 ? 1 : 0;
  state.page_count =
      draw_status(state.page, total_entries(state), state.image_dir, state.counts, state.mark_count, quiet);
  restore_loader_choice_screen(state);
  wait_key_release();
  return LoopNext::kSenseAgain;
}

}  // namespace

LoopNext open_file_browsing(BrowserState& state) {
  save_current_name(state);
  const EntryCount old_position = (state.page - 1) * kEntriesPerPage + state.cell;
  const int16_t result = launch_entry(state.current, state.image_dir);
  state.current = &state.head;  // the list is down to its head
  if (result == kLaunchFailed) {
    flush_type_ahead();
    platform::text_locate(1, 1);
    platform::text_write(kLaunchFailedMessage);
    platform::dos_read_key();
  }
  draw_key_bar(state.key_boxes);
  append_wildcard(state.image_dir, sizeof state.image_dir);
  const int16_t read_status = read_directory(&state.head, state.image_dir, &state.dir_count,
                                             &state.file_count, &state.counts, ListKind::kImageFiles);
  if (read_status != kDirectoryRead) {
    reread_failure(state, read_status);
  }
  state.mark_count = 0;
  if (total_entries(state) == 0) {
    // The loader took the last file of a root away: the directory now holds
    // nothing to show, which ends the program as a list pass would.
    refresh_status(state);
    fail_and_close(state, kErrorEmptyDirectory);
  }
  // The loader may have added or removed files before the launched one: the
  // bar goes where the file stands now, or, without it, to its old place.
  EntryCount position = old_position;
  find_saved_entry(state, &position);
  show_entry_at(state, position);
  wait_key_release();
  return LoopNext::kSenseAgain;
}

LoopNext cmd_cont(BrowserState& state) {
  if (state.mark_count == 0 || state.choosing != 0 || list_has_single_entry(state)) {
    return LoopNext::kSenseAgain;
  }
  save_current_name(state);
  launch_marked(state.current, state.cell, state.bar_cell, state.image_dir, state.mark_seq,
                total_entries(state), &state.marks);
  append_wildcard(state.image_dir, sizeof state.image_dir);
  draw_key_bar(state.key_boxes);
  // The list was kept, so the entry is still there.
  Entry* found = find_saved_entry(state, nullptr);
  if (found != nullptr) {
    state.current = found;
  }
  show_page_from(state, first_of_page(state.current));
  refresh_status(state);
  return LoopNext::kSenseAgain;
}

LoopNext cmd_jpop(BrowserState& state) {
  return show_usage_of(state, kImageJpg);
}
LoopNext cmd_q4op(BrowserState& state) {
  return show_usage_of(state, kImageQ4);
}
LoopNext cmd_maop(BrowserState& state) {
  return show_usage_of(state, kImageMag);
}
