#include "host/default_settings_option.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace host {
namespace {

constexpr int kFailedStatus = 2;

int fail(const std::string& message) {
  std::fprintf(stderr, "tov: --write-default-settings: %s\n", message.c_str());
  return kFailedStatus;
}

// The file written, and the symbolic link it was written through.
std::string written_to(const std::string& path) {
  struct stat st;
  char real[PATH_MAX];
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || ::realpath(path.c_str(), real) == nullptr)
    return shown(path);
  return shown(real) + " (through the symbolic link " + shown(path) + ")";
}

}  // namespace

int write_default_settings_option(const std::string& program_dos_path, const SettingsLocation& location,
                                  DefaultsPlace place) {
  const std::string& path = place == DefaultsPlace::kBesideProgram ? location.beside : location.in_use;
  const DefaultsResult result = write_default_settings_file(program_dos_path, location, path);
  switch (result.outcome) {
    case DefaultsOutcome::kWritten:
      std::printf("tov: wrote the default settings to %s: %s for JPG, Q4 and MAG\n", written_to(path).c_str(),
                  result.viewer_dos.c_str());
      return 0;
    case DefaultsOutcome::kAlreadyThere:
      std::printf("tov: the settings file %s is already there; left as it is\n", shown(path).c_str());
      return 0;
    case DefaultsOutcome::kNoViewer:
      return fail(shown(location.viewer) + " is missing");
    case DefaultsOutcome::kPathTooLong:
      return fail(result.viewer_dos + " is longer than a loader path may be (59 characters)");
    case DefaultsOutcome::kNoHome:
      return fail("no home folder is known (HOME), so there is no user's settings file");
    case DefaultsOutcome::kCannotWrite:
      break;
  }
  return fail(result.error);
}

}  // namespace host
