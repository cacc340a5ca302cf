// An exclusive advisory lock between the programs that rewrite one file (the
// settings file, the alias store). The lock is a file of its own, opened for
// writing, that only those who may change the guarded file can open: a lock
// that any reader could hold (a folder, or the file itself) would let another
// user freeze every writer.
//
//   dos::FileLock lock;
//   if (dos::take_file_lock(folder + "/.TOV.CFG.lock", 0600, dos::LockWait::kBounded, &lock) ==
//       dos::LockResult::kHeld) { ... read, replace ...; dos::release_file_lock(&lock); }
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace platform::dos {

enum class LockWait : uint8_t {
  kNever,    // give up at once when another program holds it (start-up)
  kBounded,  // wait at most kLockWaitMs (a registration)
};

enum class LockResult : uint8_t {
  kHeld,
  kBusy,         // another program held it for the whole wait
  kUnavailable,  // the lock file cannot be made or opened, or is not fit to be one
};

// How long a bounded wait lasts: a writer holds the lock only while it reads
// and rewrites a small file.
inline constexpr int kLockWaitMs = 3000;

struct FileLock {
  int fd = -1;
};

// Takes the lock on the lock file `path`, making it when missing with exactly
// `mode` (umask aside) and the group `group` (-1: the process's own). A lock
// file that is a symbolic link or not a regular file is refused; one of ours
// is narrowed to `mode`; one of another user's that grants more than `mode`
// would let others hold it and is refused.
LockResult take_file_lock(const std::string& path, mode_t mode, gid_t group, LockWait wait, FileLock* lock);

// Releases a lock taken by take_file_lock (a lock not held is left alone).
void release_file_lock(FileLock* lock);

}  // namespace platform::dos
