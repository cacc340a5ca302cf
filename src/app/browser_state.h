// The browser's one state record, alive for the whole run.
#pragma once
#include <cstdint>

#include "catalogue/entry.h"
#include "settings/loader_settings.h"

inline constexpr int kSearchPathSize = 120;
inline constexpr int kSavedNameSize = 50;
inline constexpr int kKeyBoxCount = 10;

struct KeyBox {
  int16_t x1, y1, x2, y2;
};

// What the last first status row drawn left on the screen. Fields are written
// over in place; a wide row's text stands where an exact row leaves gaps, and a
// count of four digits reaches one column further than three, so what an
// exact row does not cover is blanked before it.
enum class CountsRowLayout : uint8_t { kExact, kWide };
struct CountsRowTrace {
  CountsRowLayout layout;
  int16_t counts_length;  // of the last exact row's counts
};

struct BrowserState {
  char image_dir[kSearchPathSize];
  char loader_dir[kSearchPathSize];
  Entry head;
  Entry* current;
  EntryCount dir_count, file_count;
  CatalogueCounts counts;
  EntryCount page;
  EntryCount page_count;
  int16_t cell;
  int16_t bar_cell;
  int16_t mark_count;
  int16_t mark_seq;
  int16_t choosing;  // 0 browsing; 1..3 loader choice for that ImageType
  char saved_name[kSavedNameSize];
  KeyBox key_boxes[kKeyBoxCount];
  LaunchPattern saved_pattern;
  char settings_path[260];  // the program's own path, turned into the settings file's path
  MarkTables marks;
  CountsRowTrace counts_row_trace;
};

// The browser's error codes and their messages.
enum ErrorCode : int16_t {
  kErrorNoSettingsFile = 1,
  kErrorMalformedSettings = 2,
  kErrorEmptyDirectory = 3,
  kErrorNoMemory = 4,
};
