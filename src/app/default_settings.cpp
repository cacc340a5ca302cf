#include "app/default_settings.h"

#include <cstring>

#include "platform/dos_files.h"
#include "settings/settings_file.h"

// Last: from here on the host's own calls do not compile.
#include "platform/no_host_calls.h"

namespace {

constexpr char kStopSwitchOff[] = "OFF";
constexpr int16_t kPatternFileOnly = 1;

}  // namespace

bool fill_default_settings(LoaderSettings* settings, const char* viewer_dos_path) {
  if (std::strlen(viewer_dos_path) >= size_t(kLoaderSize) || viewer_dos_path[0] == '\0') return false;
  for (int type = 0; type < kImageTypeCount; ++type) {
    settings->pattern[type] = kPatternFileOnly;
    std::strcpy(settings->loader[type], viewer_dos_path);
    std::strcpy(settings->option1[type], kEmptyValue);
    std::strcpy(settings->option2[type], kEmptyValue);
    std::strcpy(settings->stop_switch[type], kStopSwitchOff);
  }
  return true;
}

int16_t write_default_settings(const char* program_dos_path, const char* viewer_dos_path) {
  const size_t length = std::strlen(program_dos_path);
  if (length < 3 || length >= size_t(kSettingsPathSize)) return kDefaultSettingsWriteFailed;
  char settings_path[kSettingsPathSize];
  std::memcpy(settings_path, program_dos_path, length + 1);
  std::memcpy(settings_path + length - 3, "CFG", 3);

  // A directory search sees a file that is there even when it cannot be read.
  platform::FindRecord found;
  if (platform::find_first(settings_path, platform::kAttrDirectory, &found) == 0) return kDefaultSettingsKept;
  LoaderSettings settings;
  reset_loader_settings(&settings);
  if (!fill_default_settings(&settings, viewer_dos_path)) return kDefaultSettingsPathTooLong;
  return write_settings(settings_path, &settings) == 0 ? kDefaultSettingsWritten
                                                       : kDefaultSettingsWriteFailed;
}
