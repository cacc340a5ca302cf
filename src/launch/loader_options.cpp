// Running a loader bare, so that the user can read the usage text it prints.
#include "launch/loader_options.h"

#include "input/key_sensing.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/dos_process.h"
#include "platform/keyboard.h"

// Last: from here on the host's own calls do not compile.
#include "platform/no_host_calls.h"

namespace {
constexpr char kClearScreen[] = "\x1b[2J";
constexpr char kPressAnyKey[] = "\n何かｷｰを押して下さい\n";
}  // namespace

void show_loader_options(ImageType type) {
  platform::text_window(1, 1, 25, 80);
  platform::clear_area(platform::kClearTextWindow);
  platform::leave_graphics_mode();
  int16_t result = -1;
  if (type >= kImageJpg && type <= kImageMag) {
    const char* loader = g_loader_settings.loader[type - 1];
    const char* const args[] = {loader, nullptr};
    result = platform::run_program(loader, args);
  }
  flush_type_ahead();
  if (result != 0) {
    platform::console_write(kPressAnyKey);
  }
  platform::dos_read_key();
  platform::console_write(kClearScreen);
  platform::enter_graphics_mode();
  platform::text_window(1, 1, 18, 80);
}
