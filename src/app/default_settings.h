// The settings file that a fresh build starts with: the bundled viewer
// registered for every image type.
#pragma once
#include <cstdint>

#include "settings/loader_settings.h"

enum DefaultSettingsResult : int16_t {
  kDefaultSettingsWritten = 0,
  kDefaultSettingsKept = 1,         // a settings file is already there; it is left as it is
  kDefaultSettingsPathTooLong = 2,  // the viewer's path does not fit the loader field
  kDefaultSettingsWriteFailed = 3,
};

// Every type: pattern 1 (the file alone after the loader), the viewer as
// loader, stop switch "OFF" (the viewer waits for a key itself), both options
// the empty value. False, with `settings` untouched, when the path needs more
// than the loader field's 59 characters.
bool fill_default_settings(LoaderSettings* settings, const char* viewer_dos_path);

// Writes the default settings file beside the program (its DOS path, the
// extension replaced by CFG), unless something of that name is already there.
int16_t write_default_settings(const char* program_dos_path, const char* viewer_dos_path);
