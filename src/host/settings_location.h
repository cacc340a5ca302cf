// Which settings file the program uses. A settings file beside the program is
// used first, read and written there; without one, the user's own file in
// $XDG_CONFIG_HOME/tov/ (~/.config/tov/), written with the default settings on
// the first start. The system always names the file in use by the program
// path with the extension CFG, on the program's own drive.
#pragma once
#include <cstdint>
#include <string>

namespace host {

enum class SettingsPlace : uint8_t { kBesideProgram, kUserFile };

struct SettingsLocation {
  SettingsPlace place = SettingsPlace::kBesideProgram;
  std::string in_use;  // host path of the file that is read and written
  std::string beside;  // the file beside the program, looked for first
  std::string user;    // the user's own file; empty when no home folder is known
  std::string viewer;  // host path of the bundled viewer beside the program
};

// Needs the drives and the program's DOS path (platform::program_dos_path).
SettingsLocation locate_settings(const std::string& program_dos_path);

// Makes the program drive's settings name stand for the file in use.
void use_settings_file(const SettingsLocation& location);

enum class DefaultsOutcome : uint8_t {
  kWritten,
  kAlreadyThere,
  kNoViewer,     // the bundled viewer is not beside the program
  kPathTooLong,  // its DOS path does not fit a loader field
  kNoHome,       // no home folder, so no user's file
  kCannotWrite,  // `error` says why
};

struct DefaultsResult {
  DefaultsOutcome outcome = DefaultsOutcome::kCannotWrite;
  std::string path;   // the host path written or found
  std::string error;  // for kCannotWrite
  std::string viewer_dos;
};

// Writes the default settings (the bundled viewer, on the program's drive, for
// every type) to `host_path` unless a file is there, making its folder (0700,
// as the user's configuration folders are) when missing. Needs the drives,
// the program's DOS path and use_settings_file for that path.
DefaultsResult write_default_settings_file(const std::string& program_dos_path,
                                           const SettingsLocation& location, const std::string& host_path);

// A path for a line on a terminal: control bytes and invalid UTF-8 escaped.
std::string shown(const std::string& host_path);

}  // namespace host
