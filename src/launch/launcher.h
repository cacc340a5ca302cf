// Handing image files to their loaders.
#pragma once
#include <cstdint>

#include "catalogue/entry.h"
#include "settings/loader_settings.h"

inline constexpr int kFileArgumentSize = 160;
inline constexpr int16_t kLaunchFailed = kStepFailed;

// Runs the loader of the entry's type; empties the list, leaves the search path
// stripped. Returns 0 when the loader ended with status 0, else kLaunchFailed.
int16_t launch_entry(Entry* entry, char* search_path);
// Sets the type and file argument from the name; raises the stop flag when the
// type's switch is on. Leaves both alone when the name has no known extension.
void classify_file(int16_t* stop_flag, ImageType* type, const char* name, const char* directory_path,
                   char file_argument[kFileArgumentSize]);
// Runs the type's loader with its pattern's arguments; returns run_program's result.
int16_t run_loader(ImageType type, int16_t* stop_flag, const char* file_argument);
// Runs every marked file in mark order; keeps the list; leaves the search path stripped.
// `tables` is the run's working space for the marks.
void launch_marked(Entry* entry, int16_t cell, int16_t bar_cell, char* search_path, int16_t mark_seq,
                   EntryCount total, MarkTables* tables);
