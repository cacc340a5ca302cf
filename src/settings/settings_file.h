// The settings file beside the program.
#pragma once
#include <cstdint>

#include "settings/loader_settings.h"

enum SettingsResult : int16_t { kSettingsRead = 0, kSettingsCannotOpen = 1, kSettingsMalformed = 2 };

// Turns the program path in place into the settings file's path (its last
// three characters become "CFG"), then reads the file into `settings`.
int16_t read_settings(char* program_path, LoaderSettings* settings);
// Rewrites the whole file (61 lines) from `settings`. Returns 0 when written and
// closed, -1 when closing failed, -2 when it could not be created, -3 (file
// untouched) when a text would not read back: white space in a loader or stop
// switch that holds more than spaces, a line end in an option.
int16_t write_settings(const char* settings_path, const LoaderSettings* settings);
inline constexpr int16_t kSettingsCannotCreate = -2;

inline constexpr int kSettingsPathSize = 260;

// Saves a completed registration of `registered`: rewrites the whole file
// from `settings`, as write_settings does, with the file locked against other
// programs. A type that this run has neither registered nor changed in memory
// takes the values the file holds now, so a registration never undoes what
// another program wrote meanwhile; a value the reader had to cut is written
// whole unless its type was registered. Results as write_settings, and
// kSettingsInUse (nothing saved) when another program held the file's lock
// for the few seconds that a registration waits for it.
inline constexpr int16_t kSettingsInUse = -4;
int16_t save_registration(const char* settings_path, ImageType registered, LoaderSettings* settings);
