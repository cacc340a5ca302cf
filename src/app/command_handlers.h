// The commands of the command loop. Each handler runs one command on the state
// and does its own release wait; the dispatch table maps codes to them.
#pragma once
#include "app/browser_state.h"

enum class LoopNext : int16_t { kSenseAgain, kListPass };

using CommandHandler = LoopNext (*)(BrowserState& state);

// Movement, pages, marks, directories, quit (browser_commands.cpp).
LoopNext cmd_down(BrowserState& state);
LoopNext cmd_up(BrowserState& state);
LoopNext cmd_right(BrowserState& state);
LoopNext cmd_left(BrowserState& state);
LoopNext cmd_next_page(BrowserState& state);
LoopNext cmd_previous_page(BrowserState& state);
LoopNext cmd_mark(BrowserState& state);
LoopNext cmd_clear_marks(BrowserState& state);
// RETURN: ".", "..", a subdirectory here; a file goes to open_file_browsing or
// register_chosen_loader by the state.
LoopNext cmd_open(BrowserState& state);
// ESC: quits while browsing, back_from_loader_choice in loader choice.
LoopNext cmd_escape(BrowserState& state);

// Launch commands (launch_commands.cpp).
LoopNext open_file_browsing(BrowserState& state);
LoopNext cmd_cont(BrowserState& state);
LoopNext cmd_jpop(BrowserState& state);
LoopNext cmd_q4op(BrowserState& state);
LoopNext cmd_maop(BrowserState& state);

// Settings commands (settings_commands.cpp).
LoopNext cmd_jcfg(BrowserState& state);
LoopNext cmd_qcfg(BrowserState& state);
LoopNext cmd_mcfg(BrowserState& state);
LoopNext cmd_info(BrowserState& state);
LoopNext register_chosen_loader(BrowserState& state);
LoopNext back_from_loader_choice(BrowserState& state);
// After a screen that covered the browser during loader choice and a redrawn key
// bar: the loader-choice frame, the loader prompt and the pressed box of the
// command that began loader choice come back. Does nothing while browsing.
void restore_loader_choice_screen(BrowserState& state);
