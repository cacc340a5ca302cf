// Showing a picture in a desktop window (SDL2).
#pragma once
#include <string>

#include "viewer/picture.h"

namespace viewer {

enum class WindowOutcome : uint8_t { kNoDisplay, kShown };

// Opens a window when a display can be opened and shows the picture until a
// key is pressed, a mouse button clicked or the window closed.
WindowOutcome show_in_window(const Picture& picture, const std::string& title);

}  // namespace viewer
