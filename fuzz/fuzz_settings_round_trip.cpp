// Any record through the writer and back through the reader: it reads back the
// same (a loader or stop switch of nothing but spaces as its placeholder), or
// the writer refuses it and leaves the old file alone.
//
// Input: three 16-bit patterns (little-endian), then per type JPG, Q4, MAG the
// loader, the stop switch, option 1 and option 2, each as one length byte (taken
// modulo the field's capacity) followed by that many bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "settings/loader_settings.h"
#include "settings/settings_file.h"
#include "settings_fuzz_support.h"

namespace {

struct Input {
  const uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  uint8_t byte() { return at < size ? data[at++] : 0; }
};

void take_field(Input* in, char* field, std::size_t field_size) {
  std::size_t length = in->byte() % field_size;  // leaves room for the NUL
  std::size_t i = 0;
  for (; i < length && in->at < in->size; ++i) field[i] = static_cast<char>(in->byte());
  field[i] = '\0';
}

bool holds_any(const std::string& text, const char* bytes) {
  return text.find_first_of(bytes, 0, std::strlen(bytes)) != std::string::npos;
}

// Whether the file format can carry the record: a loader and a stop switch are
// single words (or nothing but spaces), an option ends at the line end.
bool writable(const LoaderSettings& s) {
  static const char kWhiteSpace[] = " \t\n\r\v\f";
  for (int t = 0; t < kImageTypeCount; ++t) {
    std::string loader = settings_fuzz::field_text(s.loader[t], kLoaderSize);
    std::string stop = settings_fuzz::field_text(s.stop_switch[t], kStopSwitchSize);
    if (!settings_fuzz::only_spaces(loader) && holds_any(loader, kWhiteSpace)) return false;
    if (!settings_fuzz::only_spaces(stop) && holds_any(stop, kWhiteSpace)) return false;
    if (holds_any(settings_fuzz::field_text(s.option1[t], kOptionSize), "\n")) return false;
    if (holds_any(settings_fuzz::field_text(s.option2[t], kOptionSize), "\n")) return false;
  }
  return true;
}

constexpr char kOldFile[] = "@PTJ   3\r\nan old file\r\n";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  settings_fuzz::set_up_drive();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Input in{data, size};
  LoaderSettings settings;
  std::memset(&settings, 0, sizeof settings);
  for (int t = 0; t < kImageTypeCount; ++t) {
    uint16_t low = in.byte();
    uint16_t high = in.byte();
    settings.pattern[t] = static_cast<int16_t>(low | high << 8);
  }
  for (int t = 0; t < kImageTypeCount; ++t) {
    take_field(&in, settings.loader[t], kLoaderSize);
    take_field(&in, settings.stop_switch[t], kStopSwitchSize);
    take_field(&in, settings.option1[t], kOptionSize);
    take_field(&in, settings.option2[t], kOptionSize);
  }

  settings_fuzz::write_host_file(kOldFile, sizeof kOldFile - 1);
  const int16_t written = write_settings(settings_fuzz::kSettingsDosPath, &settings);
  const bool can_write = writable(settings);
  if (written != 0) {
    if (can_write) {
      std::fprintf(stderr, "write_settings refused (%d) a record the file can carry\n", written);
      std::abort();
    }
    if (written == 1) {
      std::fprintf(stderr, "write_settings returned 1, which its caller takes for a cancel\n");
      std::abort();
    }
    if (settings_fuzz::read_host_file() != kOldFile) {
      std::fprintf(stderr, "a refused write changed the old file\n");
      std::abort();
    }
    return 0;
  }
  if (!can_write) {
    std::fprintf(stderr, "write_settings wrote a record that cannot read back\n");
    std::abort();
  }
  settings_fuzz::expect_file_shape(settings_fuzz::read_host_file());
  LoaderSettings read;
  settings_fuzz::fill_with_marks(&read);
  char settings_path[] = "A:\\TOV.CFG";
  const int16_t result = read_settings(settings_path, &read);
  if (result != kSettingsRead) {
    std::fprintf(stderr, "the written file reads with result %d\n", result);
    std::abort();
  }
  settings_fuzz::expect_round_trip(settings, read);
  return 0;
}
