#pragma once
#include "settings/loader_settings.h"

// The launch-pattern chooser for one type: returns 1..4, or 0 when cancelled.
int16_t choose_pattern(ImageType type);
