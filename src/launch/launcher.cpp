// Building a loader's command line from the settings and running it, for one
// file or for every marked file.
#include "launch/launcher.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "catalogue/directory_scan.h"
#include "catalogue/path_forms.h"
#include "input/key_sensing.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/dos_process.h"
#include "platform/keyboard.h"
#include "screens/frames.h"

// Last: from here on the host's own calls do not compile.
#include "platform/no_host_calls.h"

namespace {

constexpr char kClearScreen[] = "\x1b[2J";

struct TypeExtension {
  const char* upper;
  const char* lower;
  ImageType type;
};

// Tested in this order; a later match overrides an earlier one.
constexpr TypeExtension kTypeExtensions[] = {
    {".JPG", ".jpg", kImageJpg},
    {".Q4", ".q4", kImageQ4},
    {".MAG", ".mag", kImageMag},
};

// Only these two spellings switch the wait on.
constexpr const char* kStopSwitchOn[] = {"ON", "on"};

enum class ArgumentSlot : int8_t { kNone, kOption1, kFileArgument, kOption2 };

inline constexpr int kMaxPatternArguments = 3;
inline constexpr LaunchPattern kFirstPattern = 1;
inline constexpr LaunchPattern kLastPattern = 4;

// What follows argument 0 on the loader's command line, per launch pattern 1..4.
constexpr ArgumentSlot kPatternArguments[kLastPattern][kMaxPatternArguments] = {
    {ArgumentSlot::kFileArgument, ArgumentSlot::kNone, ArgumentSlot::kNone},
    {ArgumentSlot::kOption1, ArgumentSlot::kFileArgument, ArgumentSlot::kNone},
    {ArgumentSlot::kFileArgument, ArgumentSlot::kOption1, ArgumentSlot::kNone},
    {ArgumentSlot::kOption1, ArgumentSlot::kFileArgument, ArgumentSlot::kOption2},
};

// What run_loader reports when the settings name nothing it can run.
inline constexpr int16_t kCannotStart = -1;

bool stop_switch_is_on(const char* stop_switch) {
  for (const char* on : kStopSwitchOn) {
    if (std::strcmp(stop_switch, on) == 0) {
      return true;
    }
  }
  return false;
}

const char* slot_text(ArgumentSlot slot, int index, const char* file_argument) {
  switch (slot) {
    case ArgumentSlot::kOption1:
      return g_loader_settings.option1[index];
    case ArgumentSlot::kOption2:
      return g_loader_settings.option2[index];
    case ArgumentSlot::kFileArgument:
      return file_argument;
    case ArgumentSlot::kNone:
      break;
  }
  return nullptr;
}

// Goes back from any entry of the list to its head.
Entry* list_head(Entry* entry) {
  while (entry->prev != nullptr) {
    entry = entry->prev;
  }
  return entry;
}

}  // namespace

void classify_file(int16_t* stop_flag, ImageType* type, const char* name, const char* directory_path,
                   char file_argument[kFileArgumentSize]) {
  for (const TypeExtension& extension : kTypeExtensions) {
    if (std::strstr(name, extension.upper) == nullptr && std::strstr(name, extension.lower) == nullptr) {
      continue;
    }
    *type = extension.type;
    std::snprintf(file_argument, kFileArgumentSize, "%s\\%s", directory_path, name);
    if (stop_switch_is_on(g_loader_settings.stop_switch[extension.type - 1])) {
      *stop_flag = 1;
    }
  }
}

int16_t run_loader(ImageType type, int16_t* stop_flag, const char* file_argument) {
  flush_type_ahead();
  int16_t result = kCannotStart;
  if (type >= kImageJpg && type <= kImageMag) {
    const int index = type - 1;
    const LaunchPattern pattern = g_loader_settings.pattern[index];
    if (pattern >= kFirstPattern && pattern <= kLastPattern) {
      const char* loader = g_loader_settings.loader[index];
      const char* args[1 + kMaxPatternArguments + 1] = {loader};
      int count = 1;
      for (ArgumentSlot slot : kPatternArguments[pattern - 1]) {
        if (slot != ArgumentSlot::kNone) {
          args[count++] = slot_text(slot, index, file_argument);
        }
      }
      args[count] = nullptr;
      result = platform::run_program(loader, args);
    }
  }
  platform::text_cursor(0);
  if (result != 0) {
    *stop_flag = 0;
  }
  if (*stop_flag == 1) {
    platform::dos_read_key();
  }
  return result;
}

int16_t launch_entry(Entry* entry, char* search_path) {
  int16_t stop_flag = 0;
  ImageType type = 0;
  char file_argument[kFileArgumentSize] = {};
  strip_wildcard(search_path);
  classify_file(&stop_flag, &type, entry->name, search_path, file_argument);
  free_entries(entry);
  platform::leave_graphics_mode();
  platform::console_write(kClearScreen);
  platform::text_cursor(0);
  const int16_t result = run_loader(type, &stop_flag, file_argument);
  platform::console_write(kClearScreen);
  platform::enter_graphics_mode();
  return result != 0 ? kLaunchFailed : 0;
}

void launch_marked(Entry* entry, int16_t cell, int16_t bar_cell, char* search_path, int16_t mark_seq,
                   EntryCount total, MarkTables* tables) {
  strip_wildcard(search_path);
  Entry* head = list_head(entry);
  // One walk of the list files the marked entries by their number, so that a
  // long list is not walked once per number; each number is borne by one entry at most.
  Entry** by_mark = tables->by_number;
  std::fill(std::begin(tables->by_number), std::end(tables->by_number), nullptr);
  Entry* walked_entry = head;
  for (EntryCount i = 0; i < total && walked_entry != nullptr; ++i, walked_entry = walked_entry->next) {
    if (walked_entry->mark_number > 0) by_mark[walked_entry->mark_number] = walked_entry;
  }
  platform::leave_graphics_mode();
  platform::console_write(kClearScreen);
  for (int mark = 1; mark <= mark_seq; ++mark) {
    Entry* walked = by_mark[mark];
    if (walked != nullptr) {
      platform::text_cursor(0);
      int16_t stop_flag = 0;
      // Fresh per file, so that a name of no known type runs nothing rather than the previous file.
      ImageType type = 0;
      char file_argument[kFileArgumentSize] = {};
      classify_file(&stop_flag, &type, walked->name, search_path, file_argument);
      run_loader(type, &stop_flag, file_argument);
      platform::enter_graphics_mode();
      platform::clear_area(platform::kClearBothPlanes);
      platform::leave_graphics_mode();
    }
  }
  platform::console_write(kClearScreen);
  platform::enter_graphics_mode();
  move_bar(bar_cell, cell);
}
