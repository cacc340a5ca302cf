/*
 * Follows a chain of symbolic links by hand, one lstat and readlink per hop, until it reaches a
 * name that does not exist, and returns that path. A chain that ends at something existing, fails
 * otherwise or passes the hop limit gives an empty string.
 */
#include "platform/dos/host_links.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform::dos {
namespace {

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The root is special so that no double slash appears.
std::string folder_joined(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

}  // namespace

std::string dangling_link_target(const std::string& link) {
  constexpr int kMaxLinks = 40;  // as the kernel follows at most
  std::string at = link;
  bool missing = false;
  for (int hop = 0; hop < kMaxLinks && !missing; ++hop) {
    struct stat st;
    if (lstat(at.c_str(), &st) != 0) {
      missing = errno == ENOENT;
      if (!missing) return {};
      break;
    }
    if (!S_ISLNK(st.st_mode)) return {};
    char target[PATH_MAX];
    const ssize_t length = readlink(at.c_str(), target, sizeof target - 1);
    if (length <= 0) return {};
    const std::string next(target, static_cast<std::size_t>(length));
    // A relative target counts from its link's own folder: /a/b pointing at c/d gives /a/c/d.
    at = next[0] == '/' ? next : folder_joined(folder_of(at), next);
  }
  // Still at the start means the name itself is missing, so there was no link.
  if (!missing || at == link) return {};
  char real_folder[PATH_MAX];
  if (realpath(folder_of(at).c_str(), real_folder) == nullptr) return at;
  return folder_joined(real_folder, base_of(at));
}

}  // namespace platform::dos
