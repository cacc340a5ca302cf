// The current directory: the host's working directory seen through the drives.
#include <limits.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/dos/drive_map.h"
#include "platform/dos_files.h"

namespace platform {

int16_t get_current_directory(char* buffer, int16_t limit) {
  if (buffer == nullptr) return 1;
  buffer[0] = '\0';
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return 1;
  std::string dos;
  if (!host_path_to_dos(cwd, &dos)) return 1;
  if (limit < 0 || dos.size() > static_cast<std::size_t>(limit)) return 1;
  std::memcpy(buffer, dos.c_str(), dos.size() + 1);
  return 0;
}

}  // namespace platform
