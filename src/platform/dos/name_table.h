// The 8.3 view of one host directory, and the cache of those views.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::dos {

struct NameEntry {
  uint32_t host_offset;  // the name in the host directory, as the host has it: in DirTable::host_names
  uint32_t host_length;
  char dos_name[13];  // its 8.3 name in Shift-JIS, upper case, NUL-terminated
  uint8_t attrib;     // 10h for a directory, 20h for a file
};

struct DirTable {
  std::string host_names;          // every host name, one after the other
  std::vector<NameEntry> entries;  // bytewise order of the host names
  // Open addressing over the 8.3 names: index + 1 of an entry, 0 for a free cell.
  std::vector<uint32_t> by_dos_name;

  std::string_view host_name(const NameEntry& entry) const {
    return std::string_view(host_names).substr(entry.host_offset, entry.host_length);
  }
};

// The aliases handed out so far in this run in one host directory. A name
// keeps its alias for the whole run while no valid 8.3 name claims it, so a
// DOS path taken earlier (the settings file's, a loader's, a listing on
// screen) goes on naming the same host file when other names come and go
// beside it, in a folder of any size. Each is kept as the number N of its
// NAME~N form under a 64-bit hash of its host name (12 bytes an alias): the
// alias is made again from the host name.
struct RememberedAlias {
  uint32_t hash_high, hash_low;
  uint32_t number;
};
struct RememberedAliases {
  std::vector<RememberedAlias> by_hash;  // ascending hash
};

// Builds the view of the directory open at `dir_fd` (which stays open).
// Returns false when the directory cannot be read.
bool build_dir_table(int dir_fd, DirTable* table, RememberedAliases* aliases = nullptr);

// One name of a host directory as read from it.
struct HostEntry {
  uint32_t offset;  // of the name in the names read with it
  uint32_t length;
  bool is_directory;
  bool executable_without_extension;  // shown with the extension EXE
};
// Gives host names (in any order, each once, `names` holding them one after
// the other) their 8.3 names, touching no disk: the view that build_dir_table
// builds from what it read.
// With `aliases`, names given an alias before take it again where it is free,
// and every alias given is remembered there.
void name_host_entries(const std::string& names, std::vector<HostEntry> entries, DirTable* table,
                       RememberedAliases* aliases = nullptr);

// The entry of an 8.3 name given in any case, or nullptr.
const NameEntry* find_dos_name(const DirTable& table, std::string_view dos_name);
// The entry of a host name, or nullptr when the view leaves that name out.
const NameEntry* find_host_name(const DirTable& table, std::string_view host_name);

struct TableRef {
  const DirTable* table = nullptr;
  uint32_t slot = 0;
  uint32_t generation = 0;
};

// The view of a host directory: from the cache when the directory has kept
// its identity and modification times since the view was built (one stat),
// else built afresh. False when it is no directory or cannot be read.
bool directory_table(const std::string& host_dir, TableRef* out);
// The view a search began on, while the cache still holds it; nullptr once
// it was replaced twice or dropped.
const DirTable* table_in_slot(uint32_t slot, uint32_t generation);
// Whether the directory behind a slot still exists and can be read. Costs no
// system call while no change to a watched directory was noticed since its
// last check, one fstat otherwise.
bool slot_directory_readable(uint32_t slot);
// Forgets every cached view (tests).
void directory_cache_clear();

}  // namespace platform::dos
