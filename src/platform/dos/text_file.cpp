// Text files by DOS path in DOS text mode, replaced atomically when written.
#include "platform/text_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/drive_map.h"
#include "platform/dos/file_lock.h"
#include "platform/dos/host_links.h"

namespace platform {

struct TextFile {
  FILE* stream = nullptr;
  bool replacing = false;
  bool failed = false;
  std::string final_path;  // the file that the new one replaces
  std::string temp_path;   // the new file, until it is renamed into place
};

namespace {

std::string folder_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void discard(TextFile* file) {
  if (file->stream != nullptr) fclose(file->stream);
  if (!file->temp_path.empty()) unlink(file->temp_path.c_str());
  delete file;
}

// The new file of a replacement: a name that no user picks for a file of
// their own, so that start-up may remove what a killed replacement left.
constexpr char kTempMarker[] = ".tov-unfinished-";
constexpr char kTempSuffix[] = "XXXXXX";
constexpr std::size_t kTempSuffixLength = sizeof kTempSuffix - 1;
// The lock file beside the file.
constexpr char kLockMarker[] = ".tov-lock";
// A replacement's new file held for writing is locked; a start-up that finds
// one unlocked may remove it. Tries before a replacement gives up on names
// that a start-up removed under its hands.
constexpr int kTempTries = 4;

std::string temp_prefix(const std::string& host) {
  return "." + base_of(host) + kTempMarker;
}

bool is_temp_name_of(const char* name, const std::string& prefix) {
  if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) return false;
  const char* rest = name + prefix.size();
  if (std::strlen(rest) != kTempSuffixLength) return false;
  for (const char* p = rest; *p != '\0'; ++p) {
    const bool alphanumeric =
        (*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z');
    if (!alphanumeric) return false;
  }
  return true;
}

std::string folder_joined(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// The host path of a file to replace: what a symbolic link points at, not the link.
bool replacement_target(const char* dos_path, std::string* host) {
  if (dos_path == nullptr || !dos_path_to_host(dos_path, host)) return false;
  char real[PATH_MAX];
  if (realpath(host->c_str(), real) != nullptr) {
    *host = real;
  } else {
    const std::string target = dos::dangling_link_target(*host);
    if (!target.empty()) *host = target;
  }
  return true;
}

// Who may hold the lock: those the file's mode lets write it, as the lock
// file's mode (read and write where the file grants write) and group.
void lock_file_access(const std::string& host, mode_t* mode, gid_t* group) {
  *mode = S_IRUSR | S_IWUSR;
  *group = static_cast<gid_t>(-1);
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return;
  if (st.st_mode & S_IWGRP) {
    *mode |= S_IRGRP | S_IWGRP;
    *group = st.st_gid;
  }
  if (st.st_mode & S_IWOTH) *mode |= S_IROTH | S_IWOTH;
}

// A leftover of a killed replacement: our own regular file that no
// replacement holds. Taken with the name's lock so that a replacement just
// begun, which locks its new file at once, is never pulled from under it.
void remove_if_left_over(const std::string& path) {
  struct stat named;
  if (lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode) || named.st_uid != geteuid()) return;
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat held;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 && held.st_dev == named.st_dev &&
      held.st_ino == named.st_ino && lstat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino) {
    unlink(path.c_str());
  }
  close(fd);
}

// A new file for the replacement, made and locked; -1 when none can be made.
int make_temp_file(const std::string& host, std::string* temp) {
  for (int attempt = 0; attempt < kTempTries; ++attempt) {
    *temp = folder_joined(folder_of(host), temp_prefix(host) + kTempSuffix);
    const int fd = mkostemp(temp->data(), O_CLOEXEC);  // O_EXCL: never an existing file
    if (fd < 0) return -1;
    int locked;
    do {
      locked = flock(fd, LOCK_EX);  // a start-up holds it only while it looks
    } while (locked != 0 && errno == EINTR);
    struct stat st;
    if (locked == 0 && fstat(fd, &st) == 0 && st.st_nlink > 0) return fd;
    close(fd);
    if (locked != 0) {
      unlink(temp->c_str());
      return -1;
    }
  }
  return -1;
}

void sync_folder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)fsync(fd);
  close(fd);
}

}  // namespace

TextFile* text_file_open_read(const char* dos_path) {
  std::string host;
  if (dos_path == nullptr || !dos_path_to_host(dos_path, &host)) return nullptr;
  struct stat st;
  if (stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  FILE* stream = fopen(host.c_str(), "rbe");
  if (stream == nullptr) return nullptr;
  auto* file = new TextFile;
  file->stream = stream;
  return file;
}

int16_t text_file_read_line(TextFile* file, char* buffer, int16_t size) {
  if (file == nullptr || file->stream == nullptr || file->replacing || buffer == nullptr || size < 1)
    return 1;
  int16_t count = 0;
  while (count < size - 1) {
    int c = getc(file->stream);
    if (c == EOF) break;
    if (c == '\r') {
      int next = getc(file->stream);
      if (next == '\n') {
        c = '\n';
      } else if (next != EOF) {
        ungetc(next, file->stream);
      }
    }
    buffer[count++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[count] = '\0';
  return (count == 0 || ferror(file->stream)) ? 1 : 0;
}

struct TextFileLock {
  dos::FileLock lock;
};

TextFileLockResult text_file_lock(const char* dos_path, TextFileLockWait wait, TextFileLock** lock) {
  *lock = nullptr;
  std::string host;
  if (!replacement_target(dos_path, &host)) return TextFileLockResult::kUnavailable;
  mode_t mode;
  gid_t group;
  lock_file_access(host, &mode, &group);
  const std::string path = folder_joined(folder_of(host), "." + base_of(host) + kLockMarker);
  dos::FileLock held;
  const dos::LockResult result = dos::take_file_lock(
      path, mode, group, wait == TextFileLockWait::kBounded ? dos::LockWait::kBounded : dos::LockWait::kNever,
      &held);
  switch (result) {
    case dos::LockResult::kHeld:
      *lock = new TextFileLock{held};
      return TextFileLockResult::kHeld;
    case dos::LockResult::kBusy:
      return TextFileLockResult::kBusy;
    case dos::LockResult::kUnavailable:
      break;
  }
  return TextFileLockResult::kUnavailable;
}

void text_file_unlock(TextFileLock* lock) {
  if (lock == nullptr) return;
  dos::release_file_lock(&lock->lock);
  delete lock;
}

void text_file_remove_leftovers(const char* dos_path) {
  std::string host;
  if (!replacement_target(dos_path, &host)) return;
  const std::string folder = folder_of(host);
  const std::string prefix = temp_prefix(host);
  std::vector<std::string> found;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    if (is_temp_name_of(entry->d_name, prefix)) found.push_back(folder_joined(folder, entry->d_name));
  }
  closedir(dir);
  if (found.empty()) return;
  TextFileLock* lock = nullptr;
  if (text_file_lock(dos_path, TextFileLockWait::kNever, &lock) != TextFileLockResult::kHeld) return;
  for (const std::string& path : found) remove_if_left_over(path);
  text_file_unlock(lock);
}

TextFile* text_file_create(const char* dos_path) {
  std::string host;
  if (!replacement_target(dos_path, &host)) return nullptr;
  struct stat old;
  bool has_old = stat(host.c_str(), &old) == 0;
  if (has_old && !S_ISREG(old.st_mode)) return nullptr;
  // Renaming over a file needs only the folder's permission; the file's own
  // says whether the user meant it to be changed.
  if (has_old && faccessat(AT_FDCWD, host.c_str(), W_OK, AT_EACCESS) != 0) return nullptr;
  mode_t mode;
  if (has_old) {
    mode = old.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0644 & ~mask;
  }
  std::string temp;
  const int fd = make_temp_file(host, &temp);
  if (fd < 0) return nullptr;
  auto* file = new TextFile;
  file->replacing = true;
  file->final_path = host;
  file->temp_path = temp;
  // The owner first: a change of owner may clear the set-id bits that fchmod then sets.
  if (has_old && fchown(fd, old.st_uid, old.st_gid) != 0)
    (void)fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  if (fchmod(fd, mode) != 0) {
    close(fd);
    discard(file);
    return nullptr;
  }
  file->stream = fdopen(fd, "wb");
  if (file->stream == nullptr) {
    close(fd);
    discard(file);
    return nullptr;
  }
  return file;
}

int16_t text_file_write(TextFile* file, const char* text) {
  if (file == nullptr || !file->replacing || file->stream == nullptr || text == nullptr) return 1;
  if (file->failed) return 1;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\n' && putc('\r', file->stream) == EOF) file->failed = true;
    if (putc(*p, file->stream) == EOF) file->failed = true;
    if (file->failed) break;
  }
  return file->failed ? 1 : 0;
}

int16_t text_file_close(TextFile* file) {
  if (file == nullptr) return -1;
  if (!file->replacing) {
    bool ok = fclose(file->stream) == 0;
    file->stream = nullptr;
    delete file;
    return ok ? 0 : -1;
  }
  bool ok =
      !file->failed && fflush(file->stream) == 0 && !ferror(file->stream) && fsync(fileno(file->stream)) == 0;
  ok = fclose(file->stream) == 0 && ok;
  file->stream = nullptr;
  if (!ok || rename(file->temp_path.c_str(), file->final_path.c_str()) != 0) {
    discard(file);
    return -1;
  }
  file->temp_path.clear();
  // The new file is in place: the write has succeeded. Flushing the folder
  // makes the rename last through a crash, where the folder may be opened.
  sync_folder(folder_of(file->final_path));
  delete file;
  return 0;
}

}  // namespace platform
