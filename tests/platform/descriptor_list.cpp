// A test-only stand-in loader: writes the descriptors it was started with, one
// "N TARGET" line each (TARGET as /proc/self/fd shows it), to the file named
// by its first argument, and ends with status 0.
#include <dirent.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char* argv[]) {
  if (argc < 2) return 2;
  std::vector<std::pair<int, std::string>> open_fds;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return 3;
  const int own = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd == own) continue;
    char target[PATH_MAX];
    const ssize_t length =
        readlink(("/proc/self/fd/" + std::string(entry->d_name)).c_str(), target, sizeof target - 1);
    open_fds.emplace_back(fd, length > 0 ? std::string(target, static_cast<std::size_t>(length)) : "?");
  }
  closedir(dir);
  std::sort(open_fds.begin(), open_fds.end());
  FILE* out = std::fopen(argv[1], "we");
  if (out == nullptr) return 4;
  for (const auto& [fd, target] : open_fds) std::fprintf(out, "%d %s\n", fd, target.c_str());
  return std::fclose(out) == 0 ? 0 : 5;
}
