#include "host/settings_location.h"

#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/default_settings.h"
#include "platform/dos/drive_map.h"
#include "platform/dos/host_links.h"
#include "terminal/safe_text.h"

namespace host {
namespace {

constexpr char kViewerName[] = "tovview";
constexpr char kConfigFolder[] = "tov";
constexpr mode_t kUserFolderMode = 0700;

// Whether a name is taken: a symbolic link that points at nothing is there
// too, as the place where its file goes.
bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Whether a settings file is there to be read: through a link, its target.
bool file_there(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return false;
  return ::stat(path.c_str(), &st) == 0 || errno != ENOENT;
}

std::string own_folder() {
  char exe[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (length <= 0) return {};
  const std::string path(exe, std::size_t(length));
  return path.substr(0, path.rfind('/'));
}

// $XDG_CONFIG_HOME, or ~/.config; a relative $XDG_CONFIG_HOME is ignored, as
// the base directory rules ask.
std::string config_home() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    const passwd* entry = ::getpwuid(::getuid());
    home = entry != nullptr ? entry->pw_dir : nullptr;
  }
  if (home == nullptr || home[0] != '/') return {};
  return std::string(home) + "/.config";
}

// mkdir -p, the folders made with `mode`.
bool make_folders(const std::string& path, mode_t mode, std::string* error) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) {
      *error = shown(part) + ": " + std::strerror(errno);
      return false;
    }
    struct stat st;
    if (::stat(part.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
      *error = shown(part) + " is a file, not a folder";
      return false;
    }
    if (slash == std::string::npos) return true;
  }
}

std::string settings_dos_path(const std::string& program_dos_path) {
  return program_dos_path.substr(0, program_dos_path.size() - 3) + "CFG";
}

}  // namespace

std::string shown(const std::string& host_path) {
  return terminal::printable_text(host_path);
}

SettingsLocation locate_settings(const std::string& program_dos_path) {
  SettingsLocation location;
  const std::string folder = own_folder();
  location.viewer = folder + "/" + kViewerName;
  const std::string settings_dos = settings_dos_path(program_dos_path);
  // Before use_settings_file, the settings name is the file in the program's folder.
  platform::set_program_settings_file({});
  if (!platform::dos_path_to_host(settings_dos.c_str(), &location.beside)) {
    location.beside = folder + "/" + settings_dos.substr(settings_dos.rfind('\\') + 1);
  }
  const std::string home = config_home();
  if (!home.empty()) {
    location.user = home + "/" + kConfigFolder + "/" + settings_dos.substr(settings_dos.rfind('\\') + 1);
  }
  if (exists(location.beside) || location.user.empty()) {
    location.place = SettingsPlace::kBesideProgram;
    location.in_use = location.beside;
  } else {
    location.place = SettingsPlace::kUserFile;
    location.in_use = location.user;
  }
  return location;
}

void use_settings_file(const SettingsLocation& location) {
  platform::set_program_settings_file(location.place == SettingsPlace::kUserFile ? location.in_use
                                                                                 : std::string());
}

DefaultsResult write_default_settings_file(const std::string& program_dos_path,
                                           const SettingsLocation& location, const std::string& host_path) {
  DefaultsResult result;
  result.path = host_path;
  if (host_path.empty()) {
    result.outcome = DefaultsOutcome::kNoHome;
    return result;
  }
  // A symbolic link that points at nothing is written through, as an editor
  // writes through it.
  if (file_there(host_path)) {
    result.outcome = DefaultsOutcome::kAlreadyThere;
    return result;
  }
  std::string viewer_dos;
  if (::access(location.viewer.c_str(), X_OK) != 0 ||
      !platform::host_path_to_dos(location.viewer, &viewer_dos)) {
    result.outcome = DefaultsOutcome::kNoViewer;
    return result;
  }
  // On the program's own drive, whichever drive the search above went through.
  result.viewer_dos = std::string(1, platform::program_drive_letter()) + ":\\" +
                      viewer_dos.substr(viewer_dos.rfind('\\') + 1);
  const std::string folder = host_path.substr(0, host_path.rfind('/'));
  if (!make_folders(folder, kUserFolderMode, &result.error)) {
    result.outcome = DefaultsOutcome::kCannotWrite;
    return result;
  }
  platform::set_program_settings_file(host_path);
  const int16_t written = write_default_settings(program_dos_path.c_str(), result.viewer_dos.c_str());
  use_settings_file(location);
  switch (written) {
    case kDefaultSettingsWritten:
      result.outcome = DefaultsOutcome::kWritten;
      break;
    case kDefaultSettingsKept:
      result.outcome = DefaultsOutcome::kAlreadyThere;
      break;
    case kDefaultSettingsPathTooLong:
      result.outcome = DefaultsOutcome::kPathTooLong;
      break;
    default:
      result.outcome = DefaultsOutcome::kCannotWrite;
      result.error = shown(host_path) + " cannot be written";
      if (const std::string target = platform::dos::dangling_link_target(host_path); !target.empty()) {
        result.error += " (it is a symbolic link to " + shown(target) +
                        ", in a folder that cannot be written or is missing)";
      }
      break;
  }
  return result;
}

}  // namespace host
