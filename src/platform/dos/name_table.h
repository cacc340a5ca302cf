// The 8.3 view of one host directory, and the cache of those views.
#pragma once
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace platform::dos {

// The DOS extension of a name, decided once when the view is built, so that
// a search for one extension walks only the names that bear it.
enum class DosClass : uint8_t { kNoExtension, kJpg, kQ4, kMag, kCom, kExe, kOther };
inline constexpr std::size_t kDosClasses = 7;

// Where an entry's 8.3 name comes from. Most host names need no copy of
// their own: an upper-case 8.3 host name is its own DOS name.
enum class DosForm : uint8_t {
  kHostName,      // the host name's bytes
  kHostUpper,     // the host name upper-cased (ASCII)
  kHostUpperExe,  // the host name upper-cased, with ".EXE" (a program without extension)
  kStored,        // in DirTable::stored_names: a Shift-JIS name of its own, or a reserved alias
  kAlias,         // in DirTable::stored_names: an alias NAME~N given in this run
};

// Eight bytes a name: a directory of a million names is read into a few
// megabytes beside its names.
struct NameEntry {
  // The host name in DirTable::host_names for the forms made from its bytes;
  // for kStored and kAlias, the entry's record in DirTable::stored_names.
  uint32_t offset;
  uint8_t host_length;  // a host name is at most 255 bytes
  uint8_t attrib;       // 10h for a directory, 20h for a file
  DosForm form;
  DosClass dos_class;
};
static_assert(sizeof(NameEntry) == 8);

struct DosName {
  char bytes[13];  // Shift-JIS, upper case, NUL-terminated
  std::string_view view() const { return std::string_view(bytes); }
};

inline constexpr std::size_t kStoredBlock = 16;

inline bool is_stored_form(DosForm form) {
  return form == DosForm::kStored || form == DosForm::kAlias;
}
inline bool has_stored_name(const NameEntry& entry) {
  return is_stored_form(entry.form);
}

// Both name arenas of a view end in this many NUL bytes, so that a name at
// any offset is read as two 8-byte words.
inline constexpr std::size_t kArenaReadAhead = 16;

struct DirTable {
  // The host names whose 8.3 names are made from their own bytes, one after
  // the other (then kArenaReadAhead NULs).
  std::string host_names;
  // For every other entry, one record: its 8.3 name, NUL-terminated, then its
  // host name as the bytes it shares at its start and at its end with the
  // stored name before it, and the bytes between. Neighbours in bytewise
  // order share most of a long name ("Summer Vacation - Beach 000", ".jpg"),
  // so a folder of long names costs a fraction of their bytes. The first
  // stored name of every kStoredBlock entries holds its whole name, so any
  // one name is made again from at most that many. Then kArenaReadAhead NULs.
  std::string stored_names;
  // Grouped by class (each class from class_begin[c] to class_begin[c + 1]),
  // each class in bytewise order of the host names.
  std::vector<NameEntry> entries;
  std::array<uint32_t, kDosClasses + 1> class_begin{};
  // The directories' entries in bytewise order of their host names, for a
  // search of subdirectories only.
  std::vector<uint32_t> directories;
  // Built on first need: open addressing over the 8.3 names (index + 1 of an
  // entry, 0 for a free cell), and every entry in bytewise order of the host
  // names (for searches that are not for one extension).
  mutable std::vector<uint32_t> by_dos_name;
  mutable std::vector<uint32_t> bytewise;

  std::string host_name(const NameEntry& entry) const;
  DosName dos_name(const NameEntry& entry) const;
  // The same, straight into a search's record.
  void write_dos_name(const NameEntry& entry, char (&out)[13]) const;
  // The same a byte at a time: for any machine, and the form with ".EXE" added.
  void write_dos_name_bytewise(const NameEntry& entry, char (&out)[13]) const;
};

namespace name_words {

// An 8.3 name in two little-endian words: bytes 0 to 7, then 8 to 12.
struct NameWords {
  uint64_t low, high;
};

inline constexpr uint64_t kEveryByte = 0x0101010101010101;
inline constexpr uint64_t kHighBits = 0x8080808080808080;

// The 16 bytes at `at`: both arenas end in kArenaReadAhead bytes of their own.
inline NameWords read_words(const char* at) {
  NameWords words;
  std::memcpy(&words.low, at, 8);
  std::memcpy(&words.high, at + 8, 8);
  return words;
}

// For each length of an 8.3 name, the bits of the two words that hold it.
struct KeepMasks {
  NameWords of_length[13];
  constexpr KeepMasks() : of_length{} {
    for (std::size_t n = 0; n <= 12; ++n) {
      of_length[n].low = n >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1;
      of_length[n].high = n <= 8 ? 0 : (uint64_t{1} << (8 * (n - 8))) - 1;
    }
  }
};
inline constexpr KeepMasks kKeepMasks;

// The first `count` bytes (at most 12) of the words, the rest cleared.
inline NameWords first_bytes(NameWords words, std::size_t count) {
  const NameWords& keep = kKeepMasks.of_length[count];
  return {words.low & keep.low, words.high & keep.high};
}

// The place of the first NUL byte of a word, 8 when it holds none.
inline std::size_t first_zero_byte(uint64_t word) {
  const uint64_t zeros = (word - kEveryByte) & ~word & kHighBits;
  return zeros == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(zeros)) / 8;
}

// The length of the NUL-terminated name the words begin with (at most 12).
inline std::size_t terminated_length(NameWords words) {
  const std::size_t in_low = first_zero_byte(words.low);
  return in_low < 8 ? in_low : std::min<std::size_t>(8 + first_zero_byte(words.high), 12);
}

// ASCII a-z to A-Z in every byte at once; bytes of 80h and above stay.
inline uint64_t upper_ascii(uint64_t word) {
  const uint64_t seven_bits = word & ~kHighBits;
  const uint64_t from_a = seven_bits + kEveryByte * (0x80 - 'a');
  const uint64_t past_z = seven_bits + kEveryByte * (0x80 - 'z' - 1);
  const uint64_t lower = from_a & ~past_z & ~word & kHighBits;
  return word ^ (lower >> 2);
}

}  // namespace name_words

inline void DirTable::write_dos_name(const NameEntry& entry, char (&out)[13]) const {
  // The name is made in two words and written as an 8-byte and a 4-byte
  // store. A search's caller copies it on at once the same way, and a load
  // that matches the stores it reads is served from the store buffer, where
  // one that spans several smaller stores waits for all of them to land.
  // This is the inner step of every listing of a large folder.
  if constexpr (std::endian::native != std::endian::little) {
    write_dos_name_bytewise(entry, out);
    return;
  }
  using namespace name_words;
  NameWords words;
  if (has_stored_name(entry)) {
    words = read_words(stored_names.data() + entry.offset);
    words = first_bytes(words, terminated_length(words));
  } else if (entry.form == DosForm::kHostUpperExe) {
    write_dos_name_bytewise(entry, out);
    return;
  } else {
    words = first_bytes(read_words(host_names.data() + entry.offset),
                        std::min<std::size_t>(entry.host_length, 12));
    if (entry.form == DosForm::kHostUpper) words = {upper_ascii(words.low), upper_ascii(words.high)};
  }
  std::memcpy(out, &words.low, 8);
  const uint32_t high = static_cast<uint32_t>(words.high);
  std::memcpy(out + 8, &high, 4);
  out[12] = '\0';
}

// Calls `visit(index, host_name)` for every entry in the table's order,
// making each stored name from the one before it (cheaper than host_name
// for each).
template <typename Visit>
void for_each_host_name(const DirTable& table, const Visit& visit);

// The class of an 8.3 extension (upper case, without the dot).
DosClass dos_class_of_extension(std::string_view extension);
// Every entry's index in bytewise order of the host names.
const std::vector<uint32_t>& bytewise_order(const DirTable& table);

// The aliases handed out so far in this run in one host directory, beyond
// those of its view in the cache. A name keeps its alias for the whole run
// while no valid 8.3 name claims it, so a DOS path taken earlier (the
// settings file's, a loader's, a listing on screen) goes on naming the same
// host file when other names come and go beside it, in a folder of any size.
// A view's aliases are taken in here only when the view leaves the cache or
// is replaced: while it is cached, it holds them itself. Each is kept as the
// number N of its NAME~N form under a 64-bit hash of its host name (12 bytes
// an alias): the alias is made again from the host name.
struct RememberedAlias {
  uint32_t hash_high, hash_low;
  uint32_t number;
};
struct RememberedAliases {
  std::vector<RememberedAlias> by_hash;  // ascending hash
};

// Aliases reserved for host names across runs (the settings file names
// them): each goes to its own host name before anything else is named, and
// never to another name, whether its own is there or not.
struct ReservedAlias {
  std::string host_name;
  std::string alias;  // 8.3, Shift-JIS, upper case
};

// Builds the view of the directory open at `dir_fd` (which stays open).
// Returns false when the directory cannot be read.
bool build_dir_table(int dir_fd, DirTable* table, const RememberedAliases* aliases = nullptr,
                     const std::vector<ReservedAlias>* reserved = nullptr);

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
// With `aliases`, names given an alias before take it again where it is free.
// `reserved` aliases come first of all.
void name_host_entries(const std::string& names, std::vector<HostEntry> entries, DirTable* table,
                       const RememberedAliases* aliases = nullptr,
                       const std::vector<ReservedAlias>* reserved = nullptr);

// Takes a view's aliases into those remembered for its directory; a name
// given a new number keeps the new one.
void remember_aliases(const DirTable& table, RememberedAliases* aliases);

// Whether an entry's 8.3 name is an alias, not its host name's own.
bool is_alias(const DirTable& table, const NameEntry& entry);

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
// What a search step asks of a cache slot, in plain memory set before the
// program starts: a step looks its table up without a guard or a shared pointer.
struct SlotView {
  const DirTable* table;
  uint32_t generation;
  const DirTable* previous;
  uint32_t previous_generation;
};
inline constexpr std::size_t kCacheSlots = 32;
// Owned by the cache (name_table.cpp); read by every search step.
extern SlotView g_slot_views[kCacheSlots];

// The view a search began on, while the cache still holds it; nullptr once
// it was replaced twice or dropped.
inline const DirTable* table_in_slot(uint32_t slot, uint32_t generation) {
  if (slot >= kCacheSlots) return nullptr;
  const SlotView& view = g_slot_views[slot];
  if (view.table != nullptr && view.generation == generation) return view.table;
  if (view.previous != nullptr && view.previous_generation == generation) return view.previous;
  return nullptr;
}
// Forgets every cached view (tests).
void directory_cache_clear();

// The parts of a stored record, for for_each_host_name.
struct StoredRecord {
  std::size_t head, tail;  // the bytes shared with the stored name before it
  std::string_view middle;
};
StoredRecord stored_record(const DirTable& table, const NameEntry& entry);

// Makes a stored name from the one before it.
inline void apply_stored_record(const StoredRecord& record, std::string* name) {
  const std::string before_tail = name->substr(name->size() - record.tail);
  name->resize(record.head);
  name->append(record.middle);
  name->append(before_tail);
}

template <typename Visit>
void for_each_host_name(const DirTable& table, const Visit& visit) {
  std::string last_stored;
  for (std::size_t i = 0; i < table.entries.size(); ++i) {
    const NameEntry& entry = table.entries[i];
    if (!has_stored_name(entry)) {
      visit(i, std::string_view(table.host_names).substr(entry.offset, entry.host_length));
      continue;
    }
    apply_stored_record(stored_record(table, entry), &last_stored);
    visit(i, std::string_view(last_stored));
  }
}

}  // namespace platform::dos
