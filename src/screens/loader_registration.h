// Registering a chosen program as a type's loader.
#pragma once
#include <cstdint>

#include "settings/loader_settings.h"

// register_loader's result when the chosen program's path would not fit the
// loader field: the user was told, nothing was asked or changed.
inline constexpr int16_t kLoaderPathTooLong = -3;

// Pause question, option fields, loader path, unused options reset, settings
// file rewritten (a failed rewrite is shown until a key). Returns 1 when
// cancelled at the pause question or when the host asked the program to end
// during the dialogs (nothing saved), else save_registration's result; with a
// pattern outside 1..4 does nothing and returns it.
int16_t register_loader(LaunchPattern pattern, ImageType type, const char* settings_path, char* loader_dir,
                        const char* name);
// The loader-choice frame in `colour`; with show 1 also the prompt box and prompt.
void show_loader_prompt(int16_t show, ImageType type, int16_t colour);
// Makes loader_dir (stripped in place) and name the type's loader. Returns 0, or
// non-zero (nothing changed) when the path would not fit the field.
int16_t set_loader_path(ImageType type, char* loader_dir, const char* name);
void reset_unused_options(ImageType type, int16_t how);
