#include "viewer/png_file_output.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace viewer {
namespace {

constexpr int kMaxLinkHops = 40;  // as the kernel allows in one path
constexpr int kNameAttempts = 100;
constexpr char kTempMark[] = ".tovview-";
constexpr size_t kTempRandomChars = 8;
constexpr size_t kMaxNameBytes = NAME_MAX;

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where a chain of symbolic links ends: the last name, whether or not
// anything is there yet (a dangling link makes its target, as a shell's `>`
// does).
std::string link_destination(const std::string& path) {
  std::string at = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat info {};
    if (::lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return at;
    char target[PATH_MAX];
    const ssize_t length = ::readlink(at.c_str(), target, sizeof target);
    if (length <= 0 || size_t(length) >= sizeof target) return at;
    const std::string next(target, size_t(length));
    at = next[0] == '/' ? next : folder_of(at) + "/" + next;
  }
  return at;
}

std::string message_for(const char* what, int error_number) {
  return std::string(what) + ": " + std::strerror(error_number);
}

// A new file beside `destination` under a name that starts with a dot and
// holds "tovview" and random letters, made with O_EXCL so that no file that
// is there (nor a link planted under the name) is ever opened.
int make_temp_beside(const std::string& destination, std::string* temp_path) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device entropy;
  std::mt19937 random(entropy());
  std::string base = name_of(destination);
  const size_t room = kMaxNameBytes - 1 - (sizeof kTempMark - 1) - kTempRandomChars;
  if (base.size() > room) base.resize(room);
  const std::string prefix = folder_of(destination) + "/." + base + kTempMark;
  int error_number = EEXIST;
  for (int attempt = 0; attempt < kNameAttempts && error_number == EEXIST; ++attempt) {
    std::string name = prefix;
    for (size_t i = 0; i < kTempRandomChars; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      *temp_path = name;
      return fd;
    }
    error_number = errno;
  }
  errno = error_number;
  return -1;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

constexpr char kIsTheInput[] = "it is the picture file being read; write the PNG elsewhere";

// A device, FIFO or terminal: written as it is, never created, never removed.
bool open_in_place(const std::string& out_path, const struct stat& input, PngTarget* target,
                   std::string* error) {
  const int fd = ::open(out_path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *error = message_for("cannot be opened", errno);
    return false;
  }
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || S_ISREG(opened.st_mode) || S_ISDIR(opened.st_mode) ||
      same_file(opened, input)) {
    // Something else took OUT's name between the look and the open.
    *error = same_file(opened, input) ? kIsTheInput : "it changed while it was being opened";
    ::close(fd);
    return false;
  }
  target->kind = PngTargetKind::kWrittenInPlace;
  target->path = out_path;
  target->file = ::fdopen(fd, "wb");
  if (target->file == nullptr) {
    *error = message_for("cannot be written", errno);
    ::close(fd);
    return false;
  }
  return true;
}

}  // namespace

PngTarget::~PngTarget() {
  abandon_png_target(this);
}

bool open_png_target(const std::string& out_path, const struct stat& input, PngTarget* target,
                     std::string* error) {
  abandon_png_target(target);
  struct stat existing {};
  const bool exists = ::stat(out_path.c_str(), &existing) == 0;
  if (exists && same_file(existing, input)) {
    *error = kIsTheInput;
    return false;
  }
  if (exists && S_ISDIR(existing.st_mode)) {
    *error = std::strerror(EISDIR);
    return false;
  }
  if (exists && !S_ISREG(existing.st_mode)) return open_in_place(out_path, input, target, error);

  // Following the links keeps each of them a link, leads the PNG where the
  // name leads (as a shell's `>` would), and never makes or replaces an
  // entry in the folder of a link: /dev/stdout to a file replaces that file.
  const std::string destination = link_destination(out_path);
  // A file this user may not write is not replaced behind its back, although
  // the folder would allow the rename: it is refused as opening it would be.
  if (exists && ::access(destination.c_str(), W_OK) != 0) {
    *error = message_for("cannot be written", errno);
    return false;
  }
  std::string temp_path;
  const int fd = make_temp_beside(destination, &temp_path);
  if (fd < 0) {
    *error = message_for("no file can be made beside it", errno);
    return false;
  }
  if (exists) {
    // The replacement keeps the old file's permissions, and its owner where
    // the system lets this program set it.
    // Neither is needed for the PNG itself, so their failures are not the conversion's.
    const bool owner_kept = ::fchown(fd, existing.st_uid, existing.st_gid) == 0;
    const bool mode_kept = ::fchmod(fd, existing.st_mode & 0777) == 0;
    static_cast<void>(owner_kept);
    static_cast<void>(mode_kept);
  }
  target->kind = PngTargetKind::kReplaced;
  target->path = destination;
  target->temp_path = temp_path;
  target->file = ::fdopen(fd, "wb");
  if (target->file == nullptr) {
    *error = message_for("cannot be written", errno);
    ::close(fd);
    ::unlink(temp_path.c_str());
    target->temp_path.clear();
    return false;
  }
  return true;
}

bool finish_png_target(PngTarget* target, std::string* error) {
  if (target->file == nullptr) {
    *error = "nothing was written";
    return false;
  }
  bool ok = std::fflush(target->file) == 0 && std::ferror(target->file) == 0;
  int error_number = errno;
  // On the disk before the rename, so that a crash leaves the old file or
  // the whole new one, never an empty one under OUT's name.
  if (ok && target->kind == PngTargetKind::kReplaced && ::fsync(::fileno(target->file)) != 0) {
    ok = false;
    error_number = errno;
  }
  if (std::fclose(target->file) != 0 && ok) {
    ok = false;
    error_number = errno;
  }
  target->file = nullptr;
  if (ok && target->kind == PngTargetKind::kReplaced &&
      ::rename(target->temp_path.c_str(), target->path.c_str()) != 0) {
    ok = false;
    error_number = errno;
  }
  if (ok) {
    target->temp_path.clear();
    return true;
  }
  *error = message_for("cannot be written", error_number);
  abandon_png_target(target);
  return false;
}

void abandon_png_target(PngTarget* target) {
  if (target->file != nullptr) std::fclose(target->file);
  target->file = nullptr;
  if (!target->temp_path.empty()) ::unlink(target->temp_path.c_str());
  target->temp_path.clear();
}

}  // namespace viewer
