// Start-up, the list pass, the command loop and the ways the program ends.
#pragma once
#include "app/browser_state.h"

// The system's entry point: argv[0] is the program's own DOS path. Never returns.
[[noreturn]] void tov_main(int argc, char* argv[]);
// Prints the code's message as "\n%s\n" at the console's position, then empties the type-ahead.
void show_error(int16_t code);
// The exit sequence: restores the screen and ends with exit status 1.
[[noreturn]] void close_down(BrowserState& state);
// show_error(code), one keystroke, close_down.
[[noreturn]] void fail_and_close(BrowserState& state, int16_t code);
// Reads `image_dir` and shows its first page, bar on cell 0 (ends the program on
// error code 3 or 4).
void list_pass(BrowserState& state);
// The one state record of the run (tests reach it through here).
BrowserState& browser_state();
