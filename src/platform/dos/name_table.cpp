#include "platform/dos/name_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <unordered_map>

#include "platform/dos/directory_watch.h"
#include "platform/dos/host_names.h"

namespace platform::dos {
namespace {

constexpr uint8_t kDirectory = 0x10;
constexpr uint8_t kFile = 0x20;

struct ForbiddenBytes {
  bool table[256];
  ForbiddenBytes() : table{} {
    for (int c = 0; c <= 0x20; ++c) table[c] = true;
    table[0x7F] = true;
    for (const char* p = "\"+=,;:<>[]|\\?*/"; *p != '\0'; ++p) table[static_cast<unsigned char>(*p)] = true;
  }
};

bool forbidden_byte(unsigned char c) {
  static const ForbiddenBytes bytes;
  return bytes.table[c];
}

// Whether upper-cased Shift-JIS bytes form a valid 8.3 name: base 1..8 bytes,
// extension 0..3, one dot at most, no forbidden single byte. Trail bytes of
// double-byte characters are not tested.
bool valid_dos_name(std::string_view name) {
  if (name.size() > 12) return false;
  std::size_t base = 0, extension = 0;
  bool dot = false;
  for (std::size_t i = 0; i < name.size();) {
    std::size_t length = sjis_char_length(name, i);
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (length == 1 && sjis_is_lead(c)) return false;  // a lead byte without its trail
    if (length == 1 && c == '.') {
      if (dot) return false;
      dot = true;
    } else if (length == 1 && forbidden_byte(c)) {
      return false;
    } else {
      (dot ? extension : base) += length;
    }
    i += length;
  }
  return base >= 1 && base <= 8 && extension <= 3 && !(dot && extension == 0);
}

// The first bytes of `text`, at most `limit`, never cutting a double-byte character.
std::string_view sjis_prefix(std::string_view text, std::size_t limit) {
  std::size_t end = 0;
  while (end < text.size()) {
    std::size_t length = sjis_char_length(text, end);
    if (end + length > limit) break;
    end += length;
  }
  return text.substr(0, end);
}

// Drops spaces and dots and turns every other forbidden single byte into '_'.
std::string alias_part(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = sjis_char_length(text, i);
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (length == 2) {
      out.append(text.substr(i, 2));
    } else if (c == ' ' || c == '.') {
    } else if (forbidden_byte(c) || sjis_is_lead(c)) {
      out.push_back('_');
    } else {
      out.push_back(static_cast<char>(c));
    }
    i += length;
  }
  return out;
}

const std::string kExe("EXE");

struct AliasParts {
  std::string base;       // what the alias's first characters are taken from
  std::string extension;  // at most three bytes
};

AliasParts alias_parts(std::string_view upper_sjis, bool add_exe) {
  std::size_t dot = upper_sjis.rfind('.');  // 0x2E is never a trail byte
  AliasParts parts;
  if (dot == std::string_view::npos || dot == 0) {
    parts.base = alias_part(upper_sjis);
  } else {
    parts.base = alias_part(upper_sjis.substr(0, dot));
    parts.extension = std::string(sjis_prefix(alias_part(upper_sjis.substr(dot + 1)), 3));
  }
  if (add_exe) parts.extension = kExe;
  if (parts.base.empty()) parts.base.push_back('_');
  return parts;
}

std::string alias_name(const AliasParts& parts, uint32_t number) {
  char suffix[12];
  int suffix_length = std::snprintf(suffix, sizeof suffix, "~%u", number);
  std::string name(sjis_prefix(parts.base, 8 - static_cast<std::size_t>(suffix_length)));
  name.append(suffix, static_cast<std::size_t>(suffix_length));
  if (!parts.extension.empty()) {
    name.push_back('.');
    name.append(parts.extension);
  }
  return name;
}

bool has_extension(std::string_view host_name) {
  return host_name.find('.') != std::string_view::npos;
}

struct LinuxDirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];
};

// Reads the host directory: hidden names skipped, symbolic links followed,
// entries that cannot be examined or are neither directory nor regular file
// left out. A stat is spent only where the directory entry's type does not
// already tell enough: links, unknown types and files without an extension
// (which need the executable bits).
bool read_raw_entries(int dir_fd, std::string* arena, std::vector<HostEntry>* out) {
  if (lseek(dir_fd, 0, SEEK_SET) != 0) return false;
  std::vector<char> buffer(256 * 1024);
  while (true) {
    long got = syscall(SYS_getdents64, dir_fd, buffer.data(), buffer.size());
    if (got < 0) return false;
    if (got == 0) return true;
    for (long at = 0; at < got;) {
      const auto* d = reinterpret_cast<const LinuxDirent64*>(buffer.data() + at);
      at += d->d_reclen;
      const char* name = d->d_name;
      if (name[0] == '.') continue;
      std::string_view view(name);
      bool is_directory = d->d_type == DT_DIR;
      bool is_file = d->d_type == DT_REG;
      bool executable = false;
      bool needs_stat = d->d_type == DT_LNK || d->d_type == DT_UNKNOWN || (is_file && !has_extension(view));
      if (!is_directory && !is_file && !needs_stat) continue;
      if (needs_stat) {
        struct stat st;
        if (fstatat(dir_fd, name, &st, 0) != 0) continue;
        is_directory = S_ISDIR(st.st_mode);
        is_file = S_ISREG(st.st_mode);
        executable = is_file && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
        if (!is_directory && !is_file) continue;
      }
      out->push_back({static_cast<uint32_t>(arena->size()), static_cast<uint32_t>(view.size()), is_directory,
                      is_file && executable && !has_extension(view)});
      arena->append(view);
    }
  }
}

uint32_t name_hash(std::string_view name) {
  uint32_t h = 2166136261u;
  for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

uint64_t host_name_hash(std::string_view name) {
  uint64_t h = 14695981039346656037ull;
  for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h;
}

RememberedAlias remembered(uint64_t hash, uint32_t number) {
  return {static_cast<uint32_t>(hash >> 32), static_cast<uint32_t>(hash), number};
}

uint64_t hash_of(const RememberedAlias& alias) {
  return static_cast<uint64_t>(alias.hash_high) << 32 | alias.hash_low;
}

// The number remembered for a host name, or 0.
uint32_t remembered_number(const RememberedAliases& aliases, uint64_t hash) {
  auto it = std::lower_bound(aliases.by_hash.begin(), aliases.by_hash.end(), hash,
                             [](const RememberedAlias& a, uint64_t h) { return hash_of(a) < h; });
  return it != aliases.by_hash.end() && hash_of(*it) == hash ? it->number : 0;
}

// Takes the aliases given in one naming into those remembered; a name given a
// new number keeps the new one.
void remember(std::vector<RememberedAlias> given, RememberedAliases* aliases) {
  if (given.empty()) return;
  auto by_hash = [](const RememberedAlias& a, const RememberedAlias& b) { return hash_of(a) < hash_of(b); };
  std::sort(given.begin(), given.end(), by_hash);
  std::vector<RememberedAlias> merged;
  merged.reserve(aliases->by_hash.size() + given.size());
  auto old = aliases->by_hash.begin();
  for (const RememberedAlias& g : given) {
    while (old != aliases->by_hash.end() && hash_of(*old) < hash_of(g)) merged.push_back(*old++);
    if (old != aliases->by_hash.end() && hash_of(*old) == hash_of(g)) ++old;
    if (!merged.empty() && hash_of(merged.back()) == hash_of(g)) {
      merged.back() = g;
    } else {
      merged.push_back(g);
    }
  }
  merged.insert(merged.end(), old, aliases->by_hash.end());
  merged.shrink_to_fit();
  aliases->by_hash.swap(merged);
}

// Kept for the whole run, whatever the cache of views forgets.
std::unordered_map<std::string, RememberedAliases>& remembered_aliases() {
  static std::unordered_map<std::string, RememberedAliases> all;
  return all;
}

struct DosName {
  char bytes[13];
  std::string_view view() const { return std::string_view(bytes); }
};

// An open-addressing set of 8.3 names over a list of them: cells hold index + 1.
class NameIndex {
 public:
  NameIndex(std::vector<uint32_t>* cells, std::size_t capacity_for) : cells_(cells) {
    std::size_t size = 16;
    while (size < capacity_for * 2) size *= 2;
    cells_->assign(size, 0);
  }
  // Adds `index` under `name` unless the name is taken; true when added.
  template <typename NameOf>
  bool insert(std::string_view name, uint32_t index, const NameOf& name_of) {
    std::size_t mask = cells_->size() - 1;
    for (std::size_t cell = name_hash(name) & mask;; cell = (cell + 1) & mask) {
      uint32_t value = (*cells_)[cell];
      if (value == 0) {
        (*cells_)[cell] = index + 1;
        return true;
      }
      if (name_of(value - 1) == name) return false;
    }
  }

 private:
  std::vector<uint32_t>* cells_;
};

// Bytewise order of the host names. The first eight bytes, read as one
// big-endian number, decide most comparisons without touching the names.
void sort_by_host_name(const std::string& arena, std::vector<HostEntry>* entries) {
  struct Key {
    uint64_t prefix;
    uint32_t index;
  };
  std::vector<Key> keys(entries->size());
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const HostEntry& e = (*entries)[i];
    uint64_t prefix = 0;
    for (uint32_t b = 0; b < 8; ++b) {
      prefix = (prefix << 8) | (b < e.length ? static_cast<unsigned char>(arena[e.offset + b]) : 0u);
    }
    keys[i] = {prefix, static_cast<uint32_t>(i)};
  }
  auto name = [&](const Key& k) {
    const HostEntry& e = (*entries)[k.index];
    return std::string_view(arena).substr(e.offset, e.length);
  };
  auto by_name = [&](const Key& a, const Key& b) { return name(a) < name(b); };
  constexpr std::size_t kRadixFrom = 1024;
  if (keys.size() < kRadixFrom) {
    std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
      if (a.prefix != b.prefix) return a.prefix < b.prefix;
      return by_name(a, b);
    });
  } else {
    // A large directory: the prefixes byte by byte from the last (a stable
    // counting pass each, skipped where every name has the same byte), then
    // names that share all eight first bytes by their whole name.
    std::vector<Key> moved(keys.size());
    for (int shift = 0; shift < 64; shift += 8) {
      std::array<std::size_t, 257> start{};
      for (const Key& k : keys) ++start[((k.prefix >> shift) & 0xFF) + 1];
      if (std::find(start.begin() + 1, start.end(), keys.size()) != start.end()) continue;
      for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
      for (const Key& k : keys) moved[start[(k.prefix >> shift) & 0xFF]++] = k;
      keys.swap(moved);
    }
    for (std::size_t i = 0; i < keys.size();) {
      std::size_t j = i + 1;
      while (j < keys.size() && keys[j].prefix == keys[i].prefix) ++j;
      if (j - i > 1)
        std::sort(keys.begin() + static_cast<std::ptrdiff_t>(i),
                  keys.begin() + static_cast<std::ptrdiff_t>(j), by_name);
      i = j;
    }
  }
  std::vector<HostEntry> sorted;
  sorted.reserve(entries->size());
  for (const Key& k : keys) sorted.push_back((*entries)[k.index]);
  entries->swap(sorted);
}

void store_name(DosName* out, std::string_view name) {
  std::memset(out->bytes, 0, sizeof out->bytes);
  std::memcpy(out->bytes, name.data(), std::min<std::size_t>(name.size(), 12));
}

}  // namespace

// Names are given in two passes over the host names in bytewise order. The
// first lets every name that is already a valid 8.3 name (after conversion
// to Shift-JIS and upper-casing) claim it; of several that claim the same name
// (names differing only in case) the first in bytewise order keeps it. The
// second pass gives every other entry an alias NAME~N.EXT with the smallest N
// still free. Both passes depend on nothing but the set of host names, so a
// directory always shows the same aliases.
void name_host_entries(const std::string& arena, std::vector<HostEntry> raw, DirTable* table,
                       RememberedAliases* aliases) {
  auto host = [&arena](const HostEntry& e) { return std::string_view(arena).substr(e.offset, e.length); };
  sort_by_host_name(arena, &raw);

  const std::size_t count = raw.size();
  std::vector<DosName> shown(count);  // empty while the entry needs an alias
  std::vector<uint32_t> cells;
  NameIndex index(&cells, count);
  auto name_of = [&shown](uint32_t i) { return shown[i].view(); };
  std::vector<uint32_t> need_alias;
  std::string sjis, upper;
  for (std::size_t i = 0; i < count; ++i) {
    shown[i].bytes[0] = '\0';
    bool clean = host_name_to_sjis(host(raw[i]), &sjis);
    upper.assign(sjis);
    sjis_upper_in_place(&upper);
    if (raw[i].executable_without_extension) upper.append(".EXE", 4);
    if (clean && valid_dos_name(upper)) {
      store_name(&shown[i], upper);
      if (index.insert(upper, static_cast<uint32_t>(i), name_of)) continue;
      shown[i].bytes[0] = '\0';
    }
    need_alias.push_back(static_cast<uint32_t>(i));
  }
  // Aliases given earlier in the run come back first, before any new one could take them.
  std::vector<RememberedAlias> given;
  if (aliases != nullptr && !aliases->by_hash.empty()) {
    std::vector<uint32_t> still_need;
    for (uint32_t i : need_alias) {
      const uint32_t number = remembered_number(*aliases, host_name_hash(host(raw[i])));
      if (number != 0) {
        host_name_to_sjis(host(raw[i]), &sjis);
        const std::string name =
            alias_name(alias_parts(sjis_upper(sjis), raw[i].executable_without_extension), number);
        store_name(&shown[i], name);
        if (index.insert(name, i, name_of)) continue;
        shown[i].bytes[0] = '\0';
      }
      still_need.push_back(i);
    }
    need_alias.swap(still_need);
  }
  // Next number to try per alias stem, so that many long names with one
  // stem cost no quadratic probing.
  std::unordered_map<std::string, uint32_t> next_number;
  bool dropped = false;
  for (uint32_t i : need_alias) {
    host_name_to_sjis(host(raw[i]), &sjis);
    AliasParts parts = alias_parts(sjis_upper(sjis), raw[i].executable_without_extension);
    std::string stem(sjis_prefix(parts.base, 6));
    stem.push_back('.');
    stem.append(parts.extension);
    uint32_t& number = next_number.emplace(stem, 1).first->second;
    uint32_t given_number = 0;
    for (; number <= 9999999; ++number) {
      std::string name = alias_name(parts, number);
      store_name(&shown[i], name);
      if (index.insert(name, i, name_of)) {
        given_number = number++;
        break;
      }
      shown[i].bytes[0] = '\0';
    }
    if (given_number == 0) {
      dropped = true;  // no alias left for it
    } else if (aliases != nullptr) {
      given.push_back(remembered(host_name_hash(host(raw[i])), given_number));
    }
  }
  if (aliases != nullptr) remember(std::move(given), aliases);
  table->host_names.clear();
  table->host_names.reserve(arena.size());
  table->entries.clear();
  table->entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (shown[i].bytes[0] == '\0') continue;
    NameEntry entry;
    entry.host_offset = static_cast<uint32_t>(table->host_names.size());
    entry.host_length = raw[i].length;
    table->host_names.append(host(raw[i]));
    std::memcpy(entry.dos_name, shown[i].bytes, sizeof entry.dos_name);
    entry.attrib = raw[i].is_directory ? kDirectory : kFile;
    table->entries.push_back(entry);
  }
  if (dropped) {
    // Indexes moved: index the entries afresh.
    std::vector<uint32_t> fresh;
    NameIndex again(&fresh, table->entries.size());
    auto entry_name = [table](uint32_t i) { return std::string_view(table->entries[i].dos_name); };
    for (uint32_t i = 0; i < table->entries.size(); ++i)
      again.insert(table->entries[i].dos_name, i, entry_name);
    cells.swap(fresh);
  }
  table->by_dos_name.swap(cells);
}

bool build_dir_table(int dir_fd, DirTable* table, RememberedAliases* aliases) {
  std::string arena;
  std::vector<HostEntry> raw;
  if (!read_raw_entries(dir_fd, &arena, &raw)) return false;
  name_host_entries(arena, std::move(raw), table, aliases);
  return true;
}

const NameEntry* find_dos_name(const DirTable& table, std::string_view dos_name) {
  if (table.by_dos_name.empty()) return nullptr;
  std::string name = sjis_upper(dos_name);
  std::size_t mask = table.by_dos_name.size() - 1;
  for (std::size_t cell = name_hash(name) & mask;; cell = (cell + 1) & mask) {
    uint32_t value = table.by_dos_name[cell];
    if (value == 0) return nullptr;
    const NameEntry& entry = table.entries[value - 1];
    if (name == entry.dos_name) return &entry;
  }
}

const NameEntry* find_host_name(const DirTable& table, std::string_view host_name) {
  auto it = std::lower_bound(
      table.entries.begin(), table.entries.end(), host_name,
      [&table](const NameEntry& e, std::string_view name) { return table.host_name(e) < name; });
  return (it != table.entries.end() && table.host_name(*it) == host_name) ? &*it : nullptr;
}

namespace {

constexpr std::size_t kSlots = 32;
// A directory changed this recently may change again within the same tick of
// its file system's clock without its times moving; its view is not trusted
// for the next search.
constexpr long kRacySeconds = 2;

struct Slot {
  std::string host_dir;
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
  timespec mtime{}, ctime{};
  bool racy = false;
  uint32_t generation = 0;
  std::shared_ptr<DirTable> table;
  // The view before the last rebuild, so that a search begun on it can finish.
  uint32_t previous_generation = 0;
  std::shared_ptr<DirTable> previous;
  uint64_t last_used = 0;
  // The inotify watch on the directory, and the count of noticed changes at
  // its last full check: while no change was noticed since, it stands as checked.
  int watch = -1;
  uint64_t checked_changes = 0;
};

std::array<Slot, kSlots>& slots() {
  static std::array<Slot, kSlots> all;
  return all;
}

uint32_t g_generation = 0;
uint64_t g_use = 0;
// How many times a change to some watched directory was noticed.
uint64_t g_noticed_changes = 0;

uint64_t noticed_changes() {
  if (directory_watch_changed()) ++g_noticed_changes;
  return g_noticed_changes;
}

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool same_state(const Slot& slot, const struct stat& st) {
  return slot.dev == st.st_dev && slot.ino == st.st_ino && same_time(slot.mtime, st.st_mtim) &&
         same_time(slot.ctime, st.st_ctim);
}

bool recent(const timespec& t, const timespec& now) {
  return t.tv_sec >= now.tv_sec - kRacySeconds;
}

bool same_entries(const DirTable& a, const DirTable& b) {
  if (a.entries.size() != b.entries.size()) return false;
  for (std::size_t i = 0; i < a.entries.size(); ++i) {
    const NameEntry& x = a.entries[i];
    const NameEntry& y = b.entries[i];
    if (x.attrib != y.attrib || a.host_name(x) != b.host_name(y) ||
        std::strcmp(x.dos_name, y.dos_name) != 0) {
      return false;
    }
  }
  return true;
}

void drop_slot(Slot& slot) {
  if (slot.fd >= 0) close(slot.fd);
  directory_watch_remove(slot.watch);
  slot = Slot{};
}

}  // namespace

bool directory_table(const std::string& host_dir, TableRef* out) {
  struct stat st;
  if (stat(host_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  auto& all = slots();
  Slot* slot = nullptr;
  for (Slot& s : all) {
    if (s.table && s.host_dir == host_dir) {
      slot = &s;
      break;
    }
  }
  if (slot != nullptr && !slot->racy && same_state(*slot, st)) {
    slot->last_used = ++g_use;
    *out = {slot->table.get(), static_cast<uint32_t>(slot - all.data()), slot->generation};
    return true;
  }
  int fd = open(host_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  if (fstat(fd, &st) != 0) {
    close(fd);
    return false;
  }
  auto table = std::make_shared<DirTable>();
  if (!build_dir_table(fd, table.get(), &remembered_aliases()[host_dir])) {
    close(fd);
    return false;
  }
  if (slot == nullptr) {
    slot = &all[0];
    for (Slot& s : all) {
      if (!s.table) {
        slot = &s;
        break;
      }
      if (s.last_used < slot->last_used) slot = &s;
    }
    drop_slot(*slot);
    slot->host_dir = host_dir;
  }
  if (slot->fd >= 0) close(slot->fd);
  slot->fd = fd;
  const int watch = directory_watch_add(host_dir);
  if (slot->watch != watch) directory_watch_remove(slot->watch);
  slot->watch = watch;
  slot->checked_changes = noticed_changes();
  slot->dev = st.st_dev;
  slot->ino = st.st_ino;
  slot->mtime = st.st_mtim;
  slot->ctime = st.st_ctim;
  slot->racy = recent(st.st_mtim, now) || recent(st.st_ctim, now);
  if (slot->table && same_entries(*slot->table, *table)) {
    // Same names as before: searches under way go on with the table they have.
  } else {
    slot->previous = std::move(slot->table);
    slot->previous_generation = slot->generation;
    slot->table = std::move(table);
    slot->generation = ++g_generation;
  }
  slot->last_used = ++g_use;
  *out = {slot->table.get(), static_cast<uint32_t>(slot - all.data()), slot->generation};
  return true;
}

const DirTable* table_in_slot(uint32_t slot_index, uint32_t generation) {
  if (slot_index >= kSlots) return nullptr;
  Slot& slot = slots()[slot_index];
  if (slot.table && slot.generation == generation) return slot.table.get();
  if (slot.previous && slot.previous_generation == generation) return slot.previous.get();
  return nullptr;
}

bool slot_directory_readable(uint32_t slot_index) {
  if (slot_index >= kSlots) return false;
  Slot& slot = slots()[slot_index];
  if (slot.fd < 0) return false;
  // Watched and no change noticed since the last check: nothing to ask the host.
  const uint64_t changes = noticed_changes();
  if (slot.watch >= 0 && slot.checked_changes == changes) return true;
  struct stat st;
  if (fstat(slot.fd, &st) != 0 || st.st_nlink == 0) return false;
  // Something changed: it may have been made unreadable, or moved away.
  if (!same_state(slot, st) && access(slot.host_dir.c_str(), R_OK | X_OK) != 0) return false;
  slot.checked_changes = changes;
  return true;
}

void directory_cache_clear() {
  for (Slot& s : slots()) drop_slot(s);
  remembered_aliases().clear();
}

}  // namespace platform::dos
