// The per-user store of reserved aliases: an alias the system wrote into its
// settings file stays with its host name in every later run, as a FAT volume
// keeps the aliases it stored.
//
// $XDG_STATE_HOME/tov/aliases (~/.local/state/tov/aliases), a folder of mode
// 0700 that must belong to the user. Readers never lock and never wait: the
// file is only ever replaced whole (a new file beside it, flushed, renamed
// over it). Writers take turns on a lock file of their own in that folder
// (dos/file_lock.h), which no other user can open, and wait for it a bounded time.
//
// One line a reservation, oldest first, at most kMaxReservedAliases lines
// (the oldest go first when a new one comes):
//   <host directory> <host name> <alias>
// each field with the bytes below 21h, 7Fh and '%' written as %XX.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "platform/dos/name_table.h"

namespace platform::dos {

inline constexpr std::size_t kMaxReservedAliases = 512;

// The reservations of one host directory, from the store as the run first
// read it and as it reserved since.
std::vector<ReservedAlias> reserved_aliases_in(const std::string& host_dir);

// Reserves `alias` for `host_name` in `host_dir`: in this run at once, and in
// the store. False when the store could not be written (the reservation then
// holds for this run only).
bool reserve_alias(const std::string& host_dir, const std::string& host_name, const std::string& alias);

// The store's folder ($XDG_STATE_HOME/tov, or ~/.local/state/tov), or "" when neither is known.
std::string alias_store_folder();
// Forgets what was read of the store, so that the next look-up reads it again (tests).
void alias_store_forget();

}  // namespace platform::dos
