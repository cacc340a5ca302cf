// Shared by the settings fuzzers: drive A: over a private temporary folder
// that holds TOV.CFG, and the record comparison that a written file must pass.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dos/drive_map.h"
#include "settings/loader_settings.h"

namespace settings_fuzz {

inline std::string& folder() {
  static std::string path;
  return path;
}
inline std::string settings_host_path() {
  return folder() + "/TOV.CFG";
}
inline constexpr char kSettingsDosPath[] = "A:\\TOV.CFG";

inline void remove_folder() {
  unlink(settings_host_path().c_str());
  rmdir(folder().c_str());
}

// Memory-backed when /dev/shm is there: the writer syncs every file it replaces.
inline void set_up_drive() {
  char shm[] = "/dev/shm/tov-fuzz-settings-XXXXXX";
  char tmp[] = "/tmp/tov-fuzz-settings-XXXXXX";
  const char* made = mkdtemp(shm);
  if (made == nullptr) made = mkdtemp(tmp);
  if (made == nullptr) std::abort();
  folder() = made;
  std::string error;
  if (!platform::drives_configure({{'A', folder()}}, {}, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::abort();
  }
  std::atexit(remove_folder);
}

inline void write_host_file(const void* data, std::size_t size) {
  FILE* out = std::fopen(settings_host_path().c_str(), "wb");
  if (out == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, out) != size) std::abort();
  if (std::fclose(out) != 0) std::abort();
}

inline std::string read_host_file() {
  std::string text;
  FILE* in = std::fopen(settings_host_path().c_str(), "rb");
  if (in == nullptr) return text;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, got);
  std::fclose(in);
  return text;
}

// A field's text: the bytes before its NUL.
inline std::string field_text(const char* field, std::size_t size) {
  const void* nul = std::memchr(field, '\0', size);
  if (nul == nullptr) {
    std::fprintf(stderr, "a field has no NUL inside its %zu bytes\n", size);
    std::abort();
  }
  return std::string(field, static_cast<const char*>(nul) - field);
}

inline bool only_spaces(const std::string& text) {
  return text.find_first_not_of(' ') == std::string::npos;
}

// What reading back must give for a field: a loader or stop switch of nothing
// but spaces is written as its placeholder, every other text as it is.
inline std::string expected_loader(const std::string& text) {
  return only_spaces(text) ? "<NONE>" : text;
}
inline std::string expected_stop_switch(const std::string& text) {
  return only_spaces(text) ? "OFF" : text;
}

inline void expect_same(const char* what, int type, const std::string& expected, const std::string& got) {
  if (expected == got) return;
  std::fprintf(stderr, "%s of type %d: expected [", what, type + 1);
  for (unsigned char c : expected) std::fprintf(stderr, "%02X", c);
  std::fprintf(stderr, "], read back [");
  for (unsigned char c : got) std::fprintf(stderr, "%02X", c);
  std::fprintf(stderr, "]\n");
  std::abort();
}

// `read` is what reading back the file written from `written` gave.
inline void expect_round_trip(const LoaderSettings& written, const LoaderSettings& read) {
  for (int t = 0; t < kImageTypeCount; ++t) {
    if (written.pattern[t] != read.pattern[t]) {
      std::fprintf(stderr, "pattern of type %d: wrote %d, read %d\n", t + 1, written.pattern[t],
                   read.pattern[t]);
      std::abort();
    }
    expect_same("loader", t, expected_loader(field_text(written.loader[t], kLoaderSize)),
                field_text(read.loader[t], kLoaderSize));
    expect_same("stop switch", t, expected_stop_switch(field_text(written.stop_switch[t], kStopSwitchSize)),
                field_text(read.stop_switch[t], kStopSwitchSize));
    expect_same("option 1", t, field_text(written.option1[t], kOptionSize),
                field_text(read.option1[t], kOptionSize));
    expect_same("option 2", t, field_text(written.option2[t], kOptionSize),
                field_text(read.option2[t], kOptionSize));
  }
}

// A record whose every text differs from anything a file gives, so that a key
// the file lacks shows up as a difference.
inline void fill_with_marks(LoaderSettings* settings) {
  std::memset(settings, 0, sizeof *settings);
  for (int t = 0; t < kImageTypeCount; ++t) {
    settings->pattern[t] = static_cast<int16_t>(-12345);
    std::strcpy(settings->loader[t], "\x01unset");
    std::strcpy(settings->option1[t], "\x01unset");
    std::strcpy(settings->option2[t], "\x01unset");
    std::strcpy(settings->stop_switch[t], "\x01u");
  }
}

// The file the writer leaves: 61 lines, every one ending in CR LF, no other CR LF.
inline void expect_file_shape(const std::string& text) {
  std::size_t lines = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++lines;
  if (lines != 61 || text.size() < 4 || text.compare(text.size() - 4, 4, "\r\n\r\n") != 0) {
    std::fprintf(stderr, "the written file has %zu line ends and does not end in an empty line\n", lines);
    std::abort();
  }
}

}  // namespace settings_fuzz
