// The browser commands that open the settings dialogs: the launch-pattern
// chooser leading into loader choice, the registration of a chosen loader, and
// the settings overview.
#include <cstring>

#include "app/browser_screen.h"
#include "app/browser_steps.h"
#include "app/command_handlers.h"
#include "catalogue/directory_scan.h"
#include "input/key_sensing.h"
#include "platform/display.h"
#include "screens/frames.h"
#include "screens/loader_registration.h"
#include "screens/pattern_chooser.h"
#include "screens/settings_overview.h"

// Last: from here on the host's own calls do not compile.
#include "platform/no_host_calls.h"

namespace {

constexpr int16_t kInfoBox = 4;
constexpr int16_t kLoaderChoiceFrameColour = 15;

void press_box(const KeyBox& box) {
  draw_frame(box.x1, box.y1, box.x2, box.y2, kPressedLight, kPressedDark);
}
void raise_box(const KeyBox& box) {
  draw_frame(box.x1, box.y1, box.x2, box.y2, kRaisedLight, kRaisedDark);
}

void enter_loader_choice(BrowserState& state, ImageType type) {
  std::memcpy(state.loader_dir, state.image_dir, sizeof state.loader_dir);
  state.choosing = type;
  free_entries(state.current);
  state.current = &state.head;
  const int16_t result = read_directory(&state.head, state.loader_dir, &state.dir_count, &state.file_count,
                                        &state.counts, ListKind::kLoaderFiles);
  if (result != kDirectoryRead) {
    reread_failure(state, result);
  }
  state.mark_count = 0;
  state.page = 1;
  state.cell = 0;
  move_bar(state.bar_cell, 0);
  state.bar_cell = 0;
  show_loader_prompt(1, type, kLoaderChoiceFrameColour);
  state.page_count =
      draw_status(state.page, total_entries(state), state.loader_dir, state.counts, state.mark_count, 1);
  // An empty list leaves stale fields in the head; there is nothing to draw.
  if (total_entries(state) > 0) {
    page_pass(&state.head, PagePassMode::kDraw);
  }
}

// Jcfg, Qcfg, Mcfg: the chooser, then loader choice for `type` when a pattern was chosen.
LoopNext configure_type(BrowserState& state, ImageType type) {
  const KeyBox& box = state.key_boxes[type];
  press_box(box);
  int16_t& pattern = g_loader_settings.pattern[type - 1];
  state.saved_pattern = pattern;
  pattern = choose_pattern(type);
  if (pattern == 0) {
    raise_box(box);
    pattern = state.saved_pattern;
    // The chooser blanked its rows only: the page is drawn again in place.
    Entry* first = first_of_page(state.current);
    move_bar(state.bar_cell, state.cell);
    if (total_entries(state) > 0) {
      page_pass(first, PagePassMode::kDraw);
    }
    state.bar_cell = state.cell;
  } else {
    enter_loader_choice(state, type);
  }
  wait_key_release();
  return LoopNext::kSenseAgain;
}

}  // namespace

void restore_loader_choice_screen(BrowserState& state) {
  if (state.choosing < kImageJpg || state.choosing > kImageMag) {
    return;
  }
  show_loader_prompt(1, state.choosing, kLoaderChoiceFrameColour);
  press_box(state.key_boxes[state.choosing]);
}

LoopNext cmd_jcfg(BrowserState& state) {
  return configure_type(state, kImageJpg);
}
LoopNext cmd_qcfg(BrowserState& state) {
  return configure_type(state, kImageQ4);
}
LoopNext cmd_mcfg(BrowserState& state) {
  return configure_type(state, kImageMag);
}

LoopNext cmd_info(BrowserState& state) {
  press_box(state.key_boxes[kInfoBox]);
  save_current_name(state);
  show_overview();
  redraw_covered_page(state);
  state.page_count =
      draw_status(state.page, total_entries(state), state.image_dir, state.counts, state.mark_count, 1);
  // The key bar just drawn covered the loader prompt and raised the box of loader choice.
  restore_loader_choice_screen(state);
  wait_key_release();
  return LoopNext::kSenseAgain;
}

LoopNext register_chosen_loader(BrowserState& state) {
  // An empty list holds no program to register (its head keeps stale fields).
  if (total_entries(state) <= 0 || state.choosing < kImageJpg || state.choosing > kImageMag) {
    wait_key_release();
    return LoopNext::kSenseAgain;
  }
  register_loader(g_loader_settings.pattern[state.choosing - 1], state.choosing, state.settings_path,
                  state.loader_dir, state.current->name);
  state.choosing = 0;
  state.cell = 0;
  move_bar(state.bar_cell, 0);
  state.bar_cell = 0;
  // The dialogs took their keys by DOS reads; a key still held from them (ESC
  // at the pause question, RETURN in an option field) must not reach the browser.
  wait_key_release();
  return LoopNext::kListPass;
}

LoopNext back_from_loader_choice(BrowserState& state) {
  state.choosing = 0;
  free_entries(state.current);
  wait_key_release();
  state.cell = 0;
  move_bar(state.bar_cell, 0);
  state.bar_cell = 0;
  state.current = &state.head;
  show_loader_prompt(0, 0, 0);
  return LoopNext::kListPass;
}
