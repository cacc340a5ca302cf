// Showing a picture in a desktop window (SDL2).
#pragma once
#include <functional>
#include <string>

#include "viewer/picture.h"
#include "viewer/picture_file.h"

namespace viewer {

enum class WindowOutcome : uint8_t { kNoDisplay, kShown, kNotLoaded };

// When a display can be opened: decodes the open picture file at the size it is
// shown (a photograph no larger than the screen needs) while its window
// opens, and shows it, fitted to the window, until a key is pressed, a mouse
// button clicked or the window closed. F11 and Alt+Enter switch fullscreen on
// and off. `on_loaded` is told how the load went once it is over: before
// anything is shown when nothing could be decoded (kNotLoaded), else while the
// picture is shown. kNoDisplay: nothing was shown, the file is not loaded.
WindowOutcome show_file_in_window(const PictureFile& file, const std::string& title,
                                  const std::function<void(const LoadResult&)>& on_loaded);

}  // namespace viewer
