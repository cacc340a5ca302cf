/*
 * Guards a file through flock on a separate lock file, whose open descriptor is the lock. Taking
 * it first opens and checks that file, then tries without blocking until a deadline. On success
 * the caller owns the descriptor until release; every failure closes it and leaves -1 in the
 * caller's lock.
 */
#include "platform/dos/file_lock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace platform::dos {
namespace {

constexpr int kRetryMs = 20;
constexpr mode_t kPermissionBits = 07777;

// Monotonic, so setting the wall clock cannot stretch or cut a wait.
int64_t monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Opens the lock file, making it when missing; -1 when it is not fit to lock.
int open_lock_file(const std::string& path, mode_t mode, gid_t group) {
  constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  bool made = true;
  // O_EXCL tells a file made here from one already there, since only a new one gets its group set.
  int fd = open(path.c_str(), kFlags | O_CREAT | O_EXCL, mode);
  if (fd < 0 && errno == EEXIST) {
    made = false;
    fd = open(path.c_str(), kFlags);
  }
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  if (made || st.st_uid == geteuid()) {
    // The umask may have taken bits that others sharing the file need.
    if (made && group != static_cast<gid_t>(-1)) (void)fchown(fd, static_cast<uid_t>(-1), group);
    // Mode 0660 under umask 022 creates 0640; fchmod restores 0660.
    if ((st.st_mode & kPermissionBits) != mode && fchmod(fd, mode) != 0) {
      close(fd);
      return -1;
    }
  } else if ((st.st_mode & kPermissionBits & ~mode) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

LockResult take_file_lock(const std::string& path, mode_t mode, gid_t group, LockWait wait, FileLock* lock) {
  lock->fd = -1;
  const int fd = open_lock_file(path, mode, group);
  if (fd < 0) return LockResult::kUnavailable;
  // With kNever the deadline is already now, so a busy lock ends the loop after one try.
  const int64_t until = monotonic_ms() + (wait == LockWait::kBounded ? kLockWaitMs : 0);
  while (true) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      lock->fd = fd;
      return LockResult::kHeld;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK || monotonic_ms() >= until) break;
    // Polling no descriptors is a plain 20 ms sleep between tries.
    poll(nullptr, 0, kRetryMs);
  }
  const bool busy = errno == EWOULDBLOCK;
  close(fd);
  return busy ? LockResult::kBusy : LockResult::kUnavailable;
}

void release_file_lock(FileLock* lock) {
  if (lock->fd < 0) return;
  close(lock->fd);  // closing the last descriptor releases the lock
  lock->fd = -1;
}

}  // namespace platform::dos
