// Start-up, the list pass, the command loop and the one way out.
#include "app/shell.h"

#include <cstring>

#include "app/browser_screen.h"
#include "app/browser_steps.h"
#include "app/command_dispatch.h"
#include "app/error_messages.h"
#include "catalogue/directory_scan.h"
#include "catalogue/path_forms.h"
#include "input/key_sensing.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/dos_files.h"
#include "platform/dos_process.h"
#include "platform/keyboard.h"
#include "settings/settings_file.h"

// Last: from here on the host's own calls do not compile.
#include "platform/no_host_calls.h"

namespace {

BrowserState g_browser_state;

// The current directory is fetched with one character less than `image_dir`
// holds; append_wildcard then refuses a path that leaves no room for "\*".
constexpr int16_t kCurrentDirectoryLimit = kSearchPathSize - 1;

// Before the display is switched: the message on the plain text screen, one
// key, and the end.
[[noreturn]] void fail_before_screen(int16_t code) {
  show_error(code);
  platform::dos_read_key();
  platform::program_exit(1);
}

void read_program_settings(BrowserState& state, const char* program_path) {
  // A path that does not fit cannot name the settings file: reading it is refused
  // like a missing file rather than cut to some other name.
  if (program_path == nullptr || std::strlen(program_path) >= sizeof state.settings_path) {
    fail_before_screen(kErrorNoSettingsFile);
  }
  std::strcpy(state.settings_path, program_path);
  const int16_t result = read_settings(state.settings_path, &g_loader_settings);
  if (result != kSettingsRead) fail_before_screen(settings_error(result));
}

void take_current_directory(BrowserState& state) {
  if (platform::get_current_directory(state.image_dir, kCurrentDirectoryLimit) != 0 ||
      !append_wildcard(state.image_dir, sizeof state.image_dir)) {
    fail_before_screen(kErrorCurrentDirectory);
  }
}

void prepare_screen() {
  platform::console_write("\x1b[2J");
  platform::console_write("\x1b[>1h");
  platform::text_cursor(0);
  platform::enter_graphics_mode();
  platform::text_window(1, 1, 18, 80);
}

// Runs commands until one of them asks for a list pass.
void command_loop(BrowserState& state) {
  for (;;) {
    const CommandHandler handler = command_handler(sense_key());
    if (handler != nullptr && handler(state) == LoopNext::kListPass) return;
  }
}

}  // namespace

BrowserState& browser_state() {
  return g_browser_state;
}

void show_error(int16_t code) {
  platform::console_printf("\n%s\n", error_message(code));
  flush_type_ahead();
}

void close_down(BrowserState& state) {
  flush_type_ahead();
  platform::text_window(1, 1, 24, 80);
  platform::leave_graphics_mode();
  free_entries(&state.head);
  platform::console_write("\x1b[>1l");
  platform::text_cursor(1);
  platform::program_exit(1);
}

void fail_and_close(BrowserState& state, int16_t code) {
  show_error(code);
  platform::dos_read_key();
  close_down(state);
}

void list_pass(BrowserState& state) {
  draw_key_bar(state.key_boxes);
  // Loader choice may end without emptying its list; the read needs it empty.
  free_entries(&state.head);
  state.current = &state.head;
  const int16_t result = read_directory(&state.head, state.image_dir, &state.dir_count, &state.file_count,
                                        &state.counts, ListKind::kImageFiles);
  if (result != kDirectoryRead) {
    flush_type_ahead();
    fail_and_close(state, directory_error(result));
  }
  state.mark_count = 0;
  state.page = 1;
  const EntryCount total = total_entries(state);
  state.page_count = draw_status(1, total, state.image_dir, state.counts, state.mark_count, 0);
  if (total == 0) fail_and_close(state, kErrorEmptyDirectory);
  state.cell = 0;
  show_page_from(state, &state.head);
  state.current = &state.head;
}

void tov_main(int argc, char* argv[]) {
  BrowserState& state = browser_state();
  state = BrowserState{};
  read_program_settings(state, argc > 0 ? argv[0] : nullptr);
  take_current_directory(state);
  prepare_screen();
  for (;;) {
    list_pass(state);
    command_loop(state);
  }
}
