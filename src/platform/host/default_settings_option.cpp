#include "platform/host/default_settings_option.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "app/default_settings.h"
#include "platform/dos/drive_map.h"

namespace host {
namespace {

constexpr char kViewerName[] = "tovview";
constexpr int kFailedStatus = 2;

int fail(const std::string& message) {
  std::fprintf(stderr, "tov: --write-default-settings: %s\n", message.c_str());
  return kFailedStatus;
}

}  // namespace

int write_default_settings_option() {
  std::string error, program, viewer_dos;
  // The default drives: the path must be right for a plain start of tov.
  if (!platform::drives_configure({}, {}, &error)) return fail(error);
  if (!platform::program_dos_path(&program, &error)) return fail(error);
  char exe[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (length <= 0) return fail("cannot find the program's own folder");
  std::string viewer_host(exe, size_t(length));
  viewer_host = viewer_host.substr(0, viewer_host.rfind('/') + 1) + kViewerName;
  if (::access(viewer_host.c_str(), X_OK) != 0) return fail(viewer_host + " is missing");
  if (!platform::host_path_to_dos(viewer_host, &viewer_dos))
    return fail(viewer_host + " lies outside every drive");

  switch (write_default_settings(program.c_str(), viewer_dos.c_str())) {
    case kDefaultSettingsWritten:
      std::printf("tov: wrote the settings file beside %s: %s for JPG, Q4 and MAG\n", program.c_str(),
                  viewer_dos.c_str());
      // An alias is numbered among the long names of its folder, so it can
      // change when a sibling folder comes or goes, and the loader path with it.
      if (viewer_dos.find('~') != std::string::npos) {
        std::printf(
            "tov: note: that path holds a short alias (~N), which changes when long-named folders beside "
            "it come and go; a folder path of 8.3 names keeps it stable\n");
      }
      return 0;
    case kDefaultSettingsKept:
      std::printf("tov: the settings file beside %s is already there; left as it is\n", program.c_str());
      return 0;
    case kDefaultSettingsPathTooLong:
      return fail(viewer_dos + " is longer than a loader path may be (59 characters)");
    default:
      return fail("the settings file beside " + program + " cannot be written");
  }
}

}  // namespace host
