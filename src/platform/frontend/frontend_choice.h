// Opening the front ends. Each returns the front end ready to use, or nullptr
// with a message in `error` when it cannot run here.
#pragma once
#include <string>

#include "platform/contract/frontend.h"

namespace platform {

struct HeadlessOptions {
  std::string key_script_path;
  std::string snapshot_dir;
};

const Frontend* open_headless_frontend(const HeadlessOptions& options, std::string* error);
// A desktop window (SDL2); fails when no display can be opened.
const Frontend* open_window_frontend(std::string* error);
// The terminal on standard input and output; fails when they are not one terminal.
const Frontend* open_terminal_frontend(std::string* error);

}  // namespace platform
