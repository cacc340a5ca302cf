// The settings reader over any file content: it must end with "read" or
// "malformed", never write past a field, and leave every text field
// NUL-terminated. Whatever it read must then survive a write and a second read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "settings/loader_settings.h"
#include "settings/settings_file.h"
#include "settings_fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  settings_fuzz::set_up_drive();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  settings_fuzz::write_host_file(data, size);

  LoaderSettings settings;
  std::memset(&settings, 0x5A, sizeof settings);  // bytes the reader must not rely on
  reset_loader_settings(&settings);
  const LoaderSettings initial = settings;

  char program_path[] = "A:\\TOV.EXE";
  const int16_t result = read_settings(program_path, &settings);
  if (std::strcmp(program_path, settings_fuzz::kSettingsDosPath) != 0) std::abort();
  if (result != kSettingsRead && result != kSettingsMalformed) {
    std::fprintf(stderr, "read_settings gave %d for an existing file\n", result);
    std::abort();
  }
  for (int t = 0; t < kImageTypeCount; ++t) {
    settings_fuzz::field_text(settings.loader[t], kLoaderSize);
    settings_fuzz::field_text(settings.option1[t], kOptionSize);
    settings_fuzz::field_text(settings.option2[t], kOptionSize);
    settings_fuzz::field_text(settings.stop_switch[t], kStopSwitchSize);
  }
  // Without an '@' there is no key line: nothing changes and the file reads.
  if (std::memchr(data, '@', size) == nullptr &&
      (result != kSettingsRead || std::memcmp(&settings, &initial, sizeof settings) != 0)) {
    std::fprintf(stderr, "a file without keys changed the record or failed (%d)\n", result);
    std::abort();
  }
  if (result != kSettingsRead) return 0;

  // What the reader accepted, the writer must write so that it reads back the same.
  const int16_t written = write_settings(settings_fuzz::kSettingsDosPath, &settings);
  if (written != 0) {
    std::fprintf(stderr, "write_settings refused a record that the reader produced (%d)\n", written);
    std::abort();
  }
  settings_fuzz::expect_file_shape(settings_fuzz::read_host_file());
  LoaderSettings again;
  settings_fuzz::fill_with_marks(&again);
  char settings_path[] = "A:\\TOV.CFG";
  if (read_settings(settings_path, &again) != kSettingsRead) {
    std::fprintf(stderr, "the file written from a read record does not read\n");
    std::abort();
  }
  settings_fuzz::expect_round_trip(settings, again);
  return 0;
}
