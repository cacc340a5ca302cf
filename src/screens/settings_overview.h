#pragma once
#include "settings/loader_settings.h"

// Shows every loader setting over the page area, waits for one keystroke,
// removes the screen's graphics.
void show_overview();
// The pattern's chooser line with the type's extension into `buffer` (44
// bytes); writes nothing for a pattern outside 1..4.
void format_pattern_text(int16_t pattern, ImageType type, char* buffer);
