#pragma once
#include "settings/loader_settings.h"

// Runs the type's loader without arguments on the plain text screen and waits for a key.
void show_loader_options(ImageType type);
