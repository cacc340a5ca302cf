#include "host/startup_notes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/browser_state.h"
#include "catalogue/path_forms.h"
#include "platform/contract/frontend.h"
#include "platform/dos/host_links.h"
#include "platform/dos_files.h"
#include "settings/settings_file.h"

namespace host {
namespace {

constexpr int kProgramEndStatus = 1;
constexpr char kWriteDefaults[] = "tov --write-default-settings";
constexpr const char* kImagePatterns[] = {"\\*.JPG", "\\*.Q4", "\\*.MAG"};

std::string& note() {
  static std::string text;
  return text;
}

void write_note(int status) {
  if (status == kProgramEndStatus && !note().empty()) std::fprintf(stderr, "%s\n", note().c_str());
}

std::string host_cwd() {
  char buffer[4096];
  return ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string("(unknown)");
}

// The name that a removed current folder had, as the kernel remembers it.
std::string removed_cwd() {
  char buffer[4096];
  const ssize_t length = ::readlink("/proc/self/cwd", buffer, sizeof buffer - 1);
  if (length <= 0) return "(unknown)";
  std::string name(buffer, std::size_t(length));
  const std::string mark = " (deleted)";
  if (name.size() > mark.size() && name.compare(name.size() - mark.size(), mark.size(), mark) == 0)
    name.resize(name.size() - mark.size());
  return name;
}

bool cwd_removed() {
  char buffer[4096];
  return ::getcwd(buffer, sizeof buffer) == nullptr && errno == ENOENT;
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool is_folder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The first name on the way to `path` that is there but is not a folder (a
// file where the configuration folder should be); empty when there is none.
std::string obstacle_on_the_way(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    struct stat st;
    if (::stat(part.c_str(), &st) != 0) return {};
    if (!S_ISDIR(st.st_mode)) return part;
  }
  return {};
}

// A settings file that is a symbolic link to nothing: writing the default
// settings writes through it, where the folder of its target is there.
std::string dangling_link_note(const std::string& link, const std::string& target,
                               const DefaultsResult& first_start) {
  const std::string start = "tov: no settings file: " + shown(link) + " is a symbolic link to " +
                            shown(target) + ", which is missing";
  const std::string folder = folder_of(target);
  if (!is_folder(folder)) {
    return start + ", and so is its folder " + shown(folder) +
           "; make that folder, or remove the link, and run " + kWriteDefaults;
  }
  if (first_start.outcome == DefaultsOutcome::kCannotWrite && !first_start.error.empty()) {
    return start + " and cannot be written (" + first_start.error + "); make room for it and run " +
           kWriteDefaults;
  }
  return start + "; " + kWriteDefaults + " writes the default settings there";
}

// Why the settings file in use will not open, or an empty text when it opens.
std::string settings_file_fault(const SettingsLocation& settings, const DefaultsResult& first_start) {
  struct stat st;
  const std::string in_use = shown(settings.in_use);
  const bool found = ::stat(settings.in_use.c_str(), &st) == 0;
  const int error = errno;
  if (!found) {
    const std::string target = platform::dos::dangling_link_target(settings.in_use);
    if (!target.empty()) return dangling_link_note(settings.in_use, target, first_start);
  }
  if (!found && error == ENOTDIR) {
    const std::string obstacle = obstacle_on_the_way(settings.in_use);
    const std::string advice =
        settings.place == SettingsPlace::kUserFile
            ? "move it away (or set XDG_CONFIG_HOME to another folder) and start tov again"
            : std::string("move it away and run ") + kWriteDefaults;
    if (!obstacle.empty()) {
      return "tov: no settings file: " + shown(obstacle) + " is a file, not a folder, so " + in_use +
             " cannot be made; " + advice;
    }
  }
  if (!found && error != ENOENT) {
    return "tov: the settings file " + in_use + " cannot be reached (" + std::strerror(error) +
           "); make its folders reachable, or run " + kWriteDefaults + "=beside";
  }
  if (!found) {
    if (settings.user.empty()) {
      return "tov: no settings file: " + in_use +
             " is missing, and no home folder is known for one of your own; " + kWriteDefaults +
             "=beside writes it there";
    }
    switch (first_start.outcome) {
      case DefaultsOutcome::kNoViewer:
        return "tov: no settings file: " + shown(settings.beside) + " and " + shown(settings.user) +
               " are missing, and without " + shown(settings.viewer) +
               " there are no default settings; put tovview beside tov and run " + kWriteDefaults;
      case DefaultsOutcome::kCannotWrite:
        return "tov: no settings file: " + shown(settings.beside) + " is missing and " + in_use +
               " cannot be written (" + first_start.error + "); make room for it and run " + kWriteDefaults;
      default:
        return "tov: no settings file: " + in_use + " is missing; " + kWriteDefaults +
               " writes it with the default settings";
    }
  }
  if (!S_ISREG(st.st_mode) || ::access(settings.in_use.c_str(), R_OK) != 0) {
    const std::string why = S_ISREG(st.st_mode) ? std::strerror(errno) : "not a file";
    return "tov: the settings file " + in_use + " cannot be read (" + why +
           "); make it readable, or move it away and run " + kWriteDefaults;
  }
  return {};
}

std::string settings_note(const std::string& program_dos_path, const SettingsLocation& settings,
                          const DefaultsResult& first_start) {
  std::string fault = settings_file_fault(settings, first_start);
  if (!fault.empty()) return fault;
  // The reader the system uses, on a record of its own.
  char path[kSearchPathSize * 2];
  if (program_dos_path.size() >= sizeof path) return {};
  std::strcpy(path, program_dos_path.c_str());
  LoaderSettings scratch;
  reset_loader_settings(&scratch);
  switch (read_settings(path, &scratch)) {
    case kSettingsRead:
      return {};
    case kSettingsMalformed:
      return "tov: the settings file " + shown(settings.in_use) +
             " is malformed: a pattern line (@PTJ, @PTQ, @PTM) or a loader line (@J, @Q, @M) has too few "
             "words; correct it, or move it away and run " +
             kWriteDefaults;
    default:
      return "tov: the settings file " + shown(settings.in_use) + " cannot be read; move it away and run " +
             kWriteDefaults;
  }
}

// A drive's root that lists no subdirectory and no picture: the first list
// pass has nothing to show.
bool empty_root(const char* search_path) {
  platform::FindRecord match;
  if (platform::find_first(search_path, platform::kAttrDirectory | platform::kAttrDirectoriesOnly, &match) ==
      0) {
    do {
      if ((match.attrib & platform::kAttrDirectory) != 0) return false;
    } while (platform::find_next(&match) == 0);
  }
  const std::string root(search_path, 2);  // "X:"
  for (const char* pattern : kImagePatterns) {
    if (platform::find_first((root + pattern).c_str(), 0, &match) == 0) return false;
  }
  return true;
}

std::string directory_note() {
  // The same limits as the system's own start-up.
  char image_dir[kSearchPathSize];
  if (platform::get_current_directory(image_dir, kSearchPathSize - 1) != 0 ||
      !append_wildcard(image_dir, sizeof image_dir)) {
    if (cwd_removed()) {
      return "tov: the current folder " + shown(removed_cwd()) +
             " was removed; start tov in a folder that exists";
    }
    return "tov: the current folder " + shown(host_cwd()) +
           " lies outside every drive, or its DOS path is too long; start tov in a folder on a drive "
           "(--drive X=DIR maps one)";
  }
  if (std::strlen(image_dir) == 4 && empty_root(image_dir)) {
    return "tov: the current folder " + shown(host_cwd()) + " is the root of drive " +
           std::string(image_dir, 2) +
           " and holds no folder and no .JPG, .Q4 or .MAG picture; start tov in a folder with pictures";
  }
  return {};
}

}  // namespace

void arm_startup_notes(const std::string& program_dos_path, const SettingsLocation& settings,
                       const DefaultsResult& first_start) {
  note() = settings_note(program_dos_path, settings, first_start);
  if (note().empty()) note() = directory_note();
  platform::set_exit_note(write_note);
}

const std::string& armed_startup_note() {
  return note();
}

}  // namespace host
