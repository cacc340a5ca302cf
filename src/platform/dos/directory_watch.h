// Notice of changes to the host directories whose 8.3 views are cached, at
// no system call while nothing changed: an inotify watch on each directory,
// and one poll of the inotify descriptor handed to an io_uring, whose
// completion appears in memory the kernel shares with the process as soon as
// a watched directory changes (before the call that changed it returns, when
// this process made the change). Where io_uring or inotify cannot be had,
// there is no notice and every caller checks for itself.
#pragma once
#include <string>

namespace platform::dos {

// A watch on a directory's own state and its entries; -1 when none could be
// set (then changes to it are never noticed).
int directory_watch_add(const std::string& host_dir);
void directory_watch_remove(int watch);
// Whether some watched directory may have changed since the last call that
// returned true. Always true without notice (no io_uring or no inotify).
bool directory_watch_changed();

}  // namespace platform::dos
