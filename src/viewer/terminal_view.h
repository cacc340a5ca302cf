// Showing a picture on the text terminal of standard input and output.
#pragma once
#include <string>

#include "viewer/picture.h"

namespace viewer {

// True when standard input and output are a terminal.
bool terminal_available();
// Shows the picture (scaled to fit, a caption on the last row) on the
// terminal's alternate screen until a key is typed or input ends; restores
// the terminal on every way out.
void show_in_terminal(const Picture& picture, const std::string& caption);

}  // namespace viewer
