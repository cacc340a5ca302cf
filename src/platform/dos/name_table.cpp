#include "platform/dos/name_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "platform/dos/alias_store.h"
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

// What an alias takes from its host name: the first bytes of the base and
// the extension, with spaces and dots dropped and every other forbidden
// single byte turned into '_'. No NAME~N form keeps more than six bytes of
// the base, so no more are made.
struct AliasStem {
  char base[6];
  uint8_t base_length;
  char extension[3];
  uint8_t extension_length;
  std::string_view base_view() const { return std::string_view(base, base_length); }
  std::string_view extension_view() const { return std::string_view(extension, extension_length); }
};

enum class AsciiCase : uint8_t { kKeep, kUpper };

// Appends the alias form of `text` to `out` up to `limit` bytes, never
// splitting a double-byte character; returns the bytes written.
uint8_t alias_part(std::string_view text, AsciiCase letters, char* out, std::size_t limit) {
  std::size_t written = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = sjis_char_length(text, i);
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (length == 2) {
      if (written + 2 > limit) break;
      out[written++] = text[i];
      out[written++] = text[i + 1];
    } else if (c != ' ' && c != '.') {
      if (written + 1 > limit) break;
      char shown = static_cast<char>(c);
      if (forbidden_byte(c) || sjis_is_lead(c)) {
        shown = '_';
      } else if (letters == AsciiCase::kUpper && c >= 'a' && c <= 'z') {
        shown = static_cast<char>(c - 'a' + 'A');
      }
      out[written++] = shown;
    }
    i += length;
  }
  return static_cast<uint8_t>(written);
}

// The stem of a name in upper-cased Shift-JIS (`letters` kUpper: in ASCII
// still to be upper-cased). A program without extension is shown with EXE.
AliasStem alias_stem(std::string_view sjis, AsciiCase letters, bool add_exe) {
  const std::size_t dot = sjis.rfind('.');  // 0x2E is never a trail byte
  AliasStem stem{};
  if (dot == std::string_view::npos || dot == 0) {
    stem.base_length = alias_part(sjis, letters, stem.base, sizeof stem.base);
  } else {
    stem.base_length = alias_part(sjis.substr(0, dot), letters, stem.base, sizeof stem.base);
    stem.extension_length = alias_part(sjis.substr(dot + 1), letters, stem.extension, sizeof stem.extension);
  }
  if (add_exe) {
    std::memcpy(stem.extension, "EXE", 3);
    stem.extension_length = 3;
  }
  if (stem.base_length == 0) {
    stem.base[0] = '_';
    stem.base_length = 1;
  }
  return stem;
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

std::string_view name_view(std::string_view name) {
  return name;
}
std::string_view name_view(const DosName& name) {
  return name.view();
}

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
      if (name_view(name_of(value - 1)) == name) return false;
    }
  }
  template <typename NameOf>
  bool contains(std::string_view name, const NameOf& name_of) const {
    std::size_t mask = cells_->size() - 1;
    for (std::size_t cell = name_hash(name) & mask;; cell = (cell + 1) & mask) {
      uint32_t value = (*cells_)[cell];
      if (value == 0) return false;
      if (name_view(name_of(value - 1)) == name) return true;
    }
  }

 private:
  std::vector<uint32_t>* cells_;
};

// One name while the names are sorted: all that the sort reads, so that it
// touches nothing else.
struct SortKey {
  uint64_t prefix;  // eight bytes of the name from the depth sorted at, big-endian, 0 past its end
  uint32_t offset;  // of the name in the names sorted
  uint8_t length;
  uint8_t flags;  // kSortDirectory, kSortExecutable
};
constexpr uint8_t kSortDirectory = 1;
constexpr uint8_t kSortExecutable = 2;

uint64_t prefix_at(const char* names, const SortKey& key, uint32_t depth) {
  if (key.length >= depth + 8) {
    uint64_t bytes;
    std::memcpy(&bytes, names + key.offset + depth, 8);
    if constexpr (std::endian::native == std::endian::little) bytes = __builtin_bswap64(bytes);
    return bytes;
  }
  uint64_t prefix = 0;
  for (uint32_t b = depth; b < depth + 8; ++b)
    prefix = (prefix << 8) | (b < key.length ? static_cast<unsigned char>(names[key.offset + b]) : 0u);
  return prefix;
}

// Sorts keys by their prefixes: a stable counting pass a byte, from the
// last, skipping bytes that every key shares.
void radix_sort_prefixes(std::vector<SortKey>::iterator first, std::vector<SortKey>::iterator last,
                         std::vector<SortKey>* scratch) {
  const std::size_t count = static_cast<std::size_t>(last - first);
  if (count < 2) return;
  if (scratch->size() < count) scratch->resize(count);
  SortKey* from = &*first;
  SortKey* to = scratch->data();
  bool in_scratch = false;
  for (int shift = 0; shift < 64; shift += 8) {
    std::array<std::size_t, 257> start{};
    for (std::size_t i = 0; i < count; ++i) ++start[((from[i].prefix >> shift) & 0xFF) + 1];
    if (std::find(start.begin() + 1, start.end(), count) != start.end()) continue;
    for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
    for (std::size_t i = 0; i < count; ++i) to[start[(from[i].prefix >> shift) & 0xFF]++] = from[i];
    std::swap(from, to);
    in_scratch = !in_scratch;
  }
  if (in_scratch) std::copy(from, from + count, &*first);
}

// Sorts the names of [first, last), which share their first `depth` bytes,
// eight bytes at a time: names that share many bytes (a camera's, a
// scanner's) are told apart by numbers, never by comparing them from the start.
void sort_from_depth(const char* names, std::vector<SortKey>::iterator first,
                     std::vector<SortKey>::iterator last, uint32_t depth, std::vector<SortKey>* scratch) {
  constexpr std::ptrdiff_t kRadixFrom = 1024;
  bool any_longer = false;
  for (auto k = first; k != last; ++k) {
    k->prefix = prefix_at(names, *k, depth);
    any_longer = any_longer || k->length > depth + 8;
  }
  if (last - first >= kRadixFrom) {
    radix_sort_prefixes(first, last, scratch);
  } else {
    std::sort(first, last, [](const SortKey& a, const SortKey& b) { return a.prefix < b.prefix; });
  }
  // Equal prefixes: the same bytes so far. Names end with a byte other than
  // NUL, so only names longer than the prefix can still differ.
  if (!any_longer) return;
  for (auto i = first; i != last;) {
    auto j = i + 1;
    while (j != last && j->prefix == i->prefix) ++j;
    if (j - i > 1) sort_from_depth(names, i, j, depth + 8, scratch);
    i = j;
  }
}

// Copies the names in the keys' order into `out`, each key then naming its copy.
void gather_names(const std::string& from, std::vector<SortKey>* keys, std::string* out) {
  out->clear();
  std::size_t bytes = 0;
  for (const SortKey& k : *keys) bytes += k.length;
  out->reserve(bytes);
  for (SortKey& k : *keys) {
    const uint32_t at = static_cast<uint32_t>(out->size());
    out->append(from, k.offset, k.length);
    k.offset = at;
  }
}

// The host entries in bytewise order of their names, with the names copied
// into `sorted_names` in that order. Names longer than any host directory
// holds are left out: such a name cannot be kept. After the first eight
// bytes the names are copied into that order once, so that the sort of
// names that share them, and every later pass, read memory in order.
std::vector<HostEntry> sort_host_entries(const std::string& arena, const std::vector<HostEntry>& entries,
                                         std::string* sorted_names) {
  std::vector<SortKey> keys;
  keys.reserve(entries.size());
  for (const HostEntry& e : entries) {
    if (e.length > 255) continue;
    const uint8_t flags = static_cast<uint8_t>((e.is_directory ? kSortDirectory : 0) |
                                               (e.executable_without_extension ? kSortExecutable : 0));
    keys.push_back({0, e.offset, static_cast<uint8_t>(e.length), flags});
  }
  std::vector<SortKey> scratch;
  bool any_longer = false;
  for (SortKey& k : keys) {
    k.prefix = prefix_at(arena.data(), k, 0);
    any_longer = any_longer || k.length > 8;
  }
  radix_sort_prefixes(keys.begin(), keys.end(), &scratch);
  std::string first_order;
  gather_names(arena, &keys, &first_order);
  if (any_longer) {
    for (auto i = keys.begin(); i != keys.end();) {
      auto j = i + 1;
      while (j != keys.end() && j->prefix == i->prefix) ++j;
      if (j - i > 1) sort_from_depth(first_order.data(), i, j, 8, &scratch);
      i = j;
    }
  }
  std::vector<SortKey>().swap(scratch);
  gather_names(first_order, &keys, sorted_names);
  std::vector<HostEntry> sorted(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    sorted[i] = {keys[i].offset, keys[i].length, (keys[i].flags & kSortDirectory) != 0,
                 (keys[i].flags & kSortExecutable) != 0};
  }
  return sorted;
}

void store_name(DosName* out, std::string_view name) {
  std::memset(out->bytes, 0, sizeof out->bytes);
  std::memcpy(out->bytes, name.data(), std::min<std::size_t>(name.size(), 12));
}

bool all_ascii(std::string_view text) {
  unsigned char any = 0;
  for (char c : text) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

bool has_lower(std::string_view text) {
  for (char c : text) {
    if (c >= 'a' && c <= 'z') return true;
  }
  return false;
}

std::string_view extension_of(std::string_view dos_name) {
  std::size_t dot = dos_name.find('.');  // 0x2E is never a trail byte
  return dot == std::string_view::npos ? std::string_view() : dos_name.substr(dot + 1);
}

// The next alias number kept per shortened prefix, extension and count of
// digits: from ~10 on an alias keeps fewer characters of its name, and names
// that differ only further on share those characters and their numbers.
// Numbers of one key are given in rising order, so the next alias of a
// prefix never meets an earlier one; only names held otherwise (valid 8.3
// names, aliases kept from earlier) are looked up. A key is the prefix's six
// bytes at most, the extension's three and the count of digits, packed into
// two words, so that a look-up costs no string.
class AliasNumbers {
 public:
  AliasNumbers() : cells_(64) {}
  uint32_t& next(std::string_view prefix, std::string_view extension, int digits) {
    uint64_t high = static_cast<uint64_t>(prefix.size()) << 48 | static_cast<uint64_t>(digits) << 56;
    for (std::size_t b = 0; b < prefix.size(); ++b)
      high |= static_cast<uint64_t>(static_cast<unsigned char>(prefix[b])) << (8 * b);
    uint64_t low = static_cast<uint64_t>(extension.size()) << 24;
    for (std::size_t b = 0; b < extension.size(); ++b)
      low |= static_cast<uint64_t>(static_cast<unsigned char>(extension[b])) << (8 * b);
    if (last_ != nullptr && last_->high == high && last_->low == low) return last_->number;
    if ((used_ + 1) * 2 > cells_.size()) grow();
    Cell& cell = find(high, low);
    if (!cell.used) {
      cell = {high, low, 0, true};
      ++used_;
    }
    last_ = &cell;
    return cell.number;
  }

 private:
  struct Cell {
    uint64_t high, low;
    uint32_t number;
    bool used;
  };
  Cell& find(uint64_t high, uint64_t low) {
    const std::size_t mask = cells_.size() - 1;
    uint64_t h = (high ^ (low * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
    for (std::size_t at = static_cast<std::size_t>(h >> 32) & mask;; at = (at + 1) & mask) {
      Cell& cell = cells_[at];
      if (!cell.used || (cell.high == high && cell.low == low)) return cell;
    }
  }
  void grow() {
    std::vector<Cell> old(cells_.size() * 2);
    old.swap(cells_);
    for (const Cell& cell : old) {
      if (cell.used) find(cell.high, cell.low) = cell;
    }
    last_ = nullptr;
  }
  std::vector<Cell> cells_;
  std::size_t used_ = 0;
  Cell* last_ = nullptr;
};

constexpr uint32_t kFirstWithDigits[] = {0, 1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
constexpr int kMostDigits = 7;

// NAME~N.EXT: as many characters of the base as leave room for "~N", never
// splitting a double-byte character.
void write_alias(const AliasStem& stem, uint32_t number, int digits, DosName* out) {
  std::string_view prefix = sjis_prefix(stem.base_view(), 7 - static_cast<std::size_t>(digits));
  char* at = out->bytes;
  std::memset(out->bytes, 0, sizeof out->bytes);
  std::memcpy(at, prefix.data(), prefix.size());
  at += prefix.size();
  *at++ = '~';
  for (int d = digits - 1; d >= 0; --d) {
    at[d] = static_cast<char>('0' + number % 10);
    number /= 10;
  }
  at += digits;
  if (stem.extension_length != 0) {
    *at++ = '.';
    std::memcpy(at, stem.extension, stem.extension_length);
  }
}

// The N of an alias NAME~N.EXT. The digits before the extension are never
// trail bytes, and the '~' before them is the alias's own.
uint32_t alias_number(std::string_view alias) {
  const std::size_t dot = alias.find('.');  // 0x2E is never a trail byte
  const std::string_view base = alias.substr(0, dot);
  std::size_t first_digit = base.size();
  while (first_digit > 0 && base[first_digit - 1] >= '0' && base[first_digit - 1] <= '9') --first_digit;
  uint32_t number = 0;
  for (std::size_t i = first_digit; i < base.size(); ++i)
    number = number * 10 + static_cast<uint32_t>(base[i] - '0');
  return number;
}

int digits_of(uint32_t number) {
  int digits = 1;
  while (number >= 10) {
    number /= 10;
    ++digits;
  }
  return digits;
}

// The 8.3 name of a host name whose name is made from its own bytes.
void write_own_dos_name(std::string_view host, DosForm form, char (&out)[13]) {
  std::memset(out, 0, sizeof out);
  const std::size_t length = std::min<std::size_t>(host.size(), 8 + 1 + 3);
  std::memcpy(out, host.data(), length);
  if (form == DosForm::kHostName) return;
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    if (static_cast<unsigned>(c - 'a') < 26u) out[i] = static_cast<char>(c - 'a' + 'A');
  }
  if (form == DosForm::kHostUpperExe) std::memcpy(out + length, ".EXE", 4);
}

DosName own_dos_name(std::string_view host, DosForm form) {
  DosName out;
  write_own_dos_name(host, form, out.bytes);
  return out;
}

}  // namespace

DosClass dos_class_of_extension(std::string_view extension) {
  struct Known {
    std::string_view extension;
    DosClass dos_class;
  };
  static constexpr Known kKnown[] = {{"", DosClass::kNoExtension}, {"JPG", DosClass::kJpg},
                                     {"Q4", DosClass::kQ4},        {"MAG", DosClass::kMag},
                                     {"COM", DosClass::kCom},      {"EXE", DosClass::kExe}};
  for (const Known& k : kKnown) {
    if (k.extension == extension) return k.dos_class;
  }
  return DosClass::kOther;
}

namespace {

// A stored record past its 8.3 name: the bytes its host name shares at its
// start and at its end with the stored name before it; then the bytes between.
constexpr std::size_t kRecordHeader = 2;

const unsigned char* record_header(const DirTable& table, uint32_t offset) {
  const char* record = table.stored_names.data() + offset;
  return reinterpret_cast<const unsigned char*>(record + strnlen(record, 12) + 1);
}

}  // namespace

StoredRecord stored_record(const DirTable& table, const NameEntry& entry) {
  const unsigned char* header = record_header(table, entry.offset);
  const std::size_t head = header[0], tail = header[1];
  return {head, tail,
          std::string_view(reinterpret_cast<const char*>(header + kRecordHeader),
                           entry.host_length - head - tail)};
}

std::string DirTable::host_name(const NameEntry& entry) const {
  if (!has_stored_name(entry)) return std::string(host_names, entry.offset, entry.host_length);
  // From the block's first stored name, which is whole, to this one.
  const std::size_t index = static_cast<std::size_t>(&entry - entries.data());
  std::string name;
  for (std::size_t i = index - index % kStoredBlock; i <= index; ++i) {
    if (has_stored_name(entries[i])) apply_stored_record(stored_record(*this, entries[i]), &name);
  }
  return name;
}

namespace {

// Every host name of a table, made once, one after the other.
struct HostNames {
  std::string bytes;
  std::vector<uint32_t> starts;
  std::string_view of(uint32_t i) const {
    return std::string_view(bytes).substr(starts[i], starts[i + 1] - starts[i]);
  }
};

HostNames all_host_names(const DirTable& table) {
  HostNames names;
  names.starts.resize(table.entries.size() + 1);
  for_each_host_name(table, [&](std::size_t i, std::string_view name) {
    names.starts[i] = static_cast<uint32_t>(names.bytes.size());
    names.bytes.append(name);
  });
  names.starts.back() = static_cast<uint32_t>(names.bytes.size());
  return names;
}

}  // namespace

void DirTable::write_dos_name_bytewise(const NameEntry& entry, char (&out)[13]) const {
  if (!has_stored_name(entry)) {
    write_own_dos_name(std::string_view(host_names.data() + entry.offset, entry.host_length), entry.form,
                       out);
    return;
  }
  std::memset(out, 0, sizeof out);
  const char* stored = stored_names.data() + entry.offset;
  std::memcpy(out, stored, strnlen(stored, 12));
}

DosName DirTable::dos_name(const NameEntry& entry) const {
  DosName out;
  write_dos_name(entry, out.bytes);
  return out;
}

// Names are given in passes over the host names in bytewise order. Reserved
// aliases go to their own names first. Then every name that is already a
// valid 8.3 name (after conversion to Shift-JIS and upper-casing) claims it;
// of several that claim the same name (names differing only in case) the
// first in bytewise order keeps it. Aliases given earlier in the run come
// back next, and every other entry gets an alias NAME~N.EXT with the
// smallest N still free. These passes depend on nothing but the set of host
// names and the aliases kept, so a directory always shows the same aliases.
void name_host_entries(const std::string& arena, std::vector<HostEntry> raw, DirTable* table,
                       const RememberedAliases* aliases, const std::vector<ReservedAlias>* reserved) {
  // The names copied once into bytewise order: every later pass reads them in order.
  std::string names;
  const std::vector<HostEntry> sorted = sort_host_entries(arena, raw, &names);
  std::vector<HostEntry>().swap(raw);
  auto host = [&names](const HostEntry& e) { return std::string_view(names).substr(e.offset, e.length); };

  const std::size_t count = sorted.size();
  std::vector<DosForm> form(count, DosForm::kStored);
  std::vector<DosName> shown(count);  // for the stored forms: empty while the entry needs an alias
  // The reserved aliases by host name, and the set of them all.
  std::unordered_map<std::string_view, std::string_view> reserved_for;
  std::unordered_set<std::string_view> reserved_names;
  if (reserved != nullptr) {
    for (const ReservedAlias& r : *reserved) {
      reserved_for.emplace(r.host_name, r.alias);
      reserved_names.insert(r.alias);
    }
  }

  // An entry still to be named, with what its alias takes from its name.
  struct Unnamed {
    uint32_t index;
    AliasStem stem;
  };
  std::string sjis, upper;
  auto stem_of = [&](std::size_t i) {
    const std::string_view name = host(sorted[i]);
    const bool exe = sorted[i].executable_without_extension;
    if (all_ascii(name)) return alias_stem(name, AsciiCase::kUpper, exe);
    host_name_to_sjis(name, &sjis);
    sjis_upper_in_place(&sjis);
    return alias_stem(sjis, AsciiCase::kKeep, exe);
  };

  // First pass: which names are their own 8.3 names.
  std::vector<Unnamed> need_alias;
  bool only_own_bytes = true;  // every valid name is its host name's own bytes
  bool valid_with_tilde = false;
  for (std::size_t i = 0; i < count; ++i) {
    shown[i].bytes[0] = '\0';
    const std::string_view name = host(sorted[i]);
    const bool exe = sorted[i].executable_without_extension;
    if (!reserved_for.empty()) {
      auto it = reserved_for.find(name);
      if (it != reserved_for.end()) {
        store_name(&shown[i], it->second);
        continue;
      }
    }
    if (all_ascii(name)) {
      // ASCII: the bytes are their own Shift-JIS, and a name without a dot
      // stays valid with ".EXE".
      if (valid_dos_name(name)) {
        if (exe) {
          form[i] = DosForm::kHostUpperExe;
        } else if (has_lower(name)) {
          form[i] = DosForm::kHostUpper;
        } else {
          form[i] = DosForm::kHostName;
        }
        if (form[i] != DosForm::kHostName) only_own_bytes = false;
        if (name.find('~') != std::string_view::npos) valid_with_tilde = true;
        continue;
      }
      need_alias.push_back({static_cast<uint32_t>(i), alias_stem(name, AsciiCase::kUpper, exe)});
      continue;
    }
    const bool clean = host_name_to_sjis(name, &sjis);
    upper.assign(sjis);
    sjis_upper_in_place(&upper);
    const std::size_t own_length = upper.size();
    if (exe) upper.append(".EXE", 4);
    if (clean && valid_dos_name(upper)) {
      store_name(&shown[i], upper);
      only_own_bytes = false;
      if (upper.find('~') != std::string::npos) valid_with_tilde = true;
      continue;
    }
    upper.resize(own_length);
    need_alias.push_back({static_cast<uint32_t>(i), alias_stem(upper, AsciiCase::kKeep, exe)});
  }
  auto is_reserved_entry = [&](std::size_t i) {
    return form[i] == DosForm::kStored && shown[i].bytes[0] != '\0' && !reserved_for.empty() &&
           reserved_for.count(host(sorted[i])) != 0;
  };

  // The names held so far, for what could meet them. Names that are their
  // own bytes never meet each other; a collision needs another form, an
  // alias-like valid name, or aliases kept from earlier or reserved.
  const bool need_index = !only_own_bytes || valid_with_tilde || !reserved_for.empty() ||
                          (aliases != nullptr && !aliases->by_hash.empty());
  std::vector<uint32_t> cells;
  std::vector<DosName> own;
  auto any_name = [&](uint32_t i) -> std::string_view {
    return is_stored_form(form[i]) ? shown[i].view() : own[i].view();
  };
  NameIndex index(&cells, need_index ? count : 0);
  if (need_index) {
    own.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      if (form[i] != DosForm::kStored) own[i] = own_dos_name(host(sorted[i]), form[i]);
    }
    // Reserved aliases first, then the valid names in bytewise order.
    for (std::size_t i = 0; i < count; ++i) {
      if (is_reserved_entry(i)) index.insert(shown[i].view(), static_cast<uint32_t>(i), any_name);
    }
    std::vector<Unnamed> dropped_valid;
    for (std::size_t i = 0; i < count; ++i) {
      const bool valid = form[i] != DosForm::kStored || (shown[i].bytes[0] != '\0' && !is_reserved_entry(i));
      if (!valid) continue;
      // A reserved alias is no other name's, even where its own name is gone.
      const std::string_view own_name = any_name(static_cast<uint32_t>(i));
      if ((reserved_names.empty() || !reserved_names.count(own_name)) &&
          index.insert(own_name, static_cast<uint32_t>(i), any_name))
        continue;
      // Taken by a name before it: an alias instead.
      form[i] = DosForm::kStored;
      shown[i].bytes[0] = '\0';
      dropped_valid.push_back({static_cast<uint32_t>(i), stem_of(i)});
    }
    if (!dropped_valid.empty()) {
      std::vector<Unnamed> merged;
      merged.reserve(need_alias.size() + dropped_valid.size());
      std::merge(need_alias.begin(), need_alias.end(), dropped_valid.begin(), dropped_valid.end(),
                 std::back_inserter(merged),
                 [](const Unnamed& a, const Unnamed& b) { return a.index < b.index; });
      need_alias.swap(merged);
    }
  }
  // Whether a name is held by a valid name, a reserved alias (even where its
  // own name is gone) or an alias kept from earlier.
  auto held = [&](std::string_view name) {
    if (!reserved_names.empty() && reserved_names.count(name)) return true;
    return need_index && index.contains(name, any_name);
  };

  // Aliases given earlier in the run come back first, before any new one could take them.
  if (aliases != nullptr && !aliases->by_hash.empty()) {
    std::vector<Unnamed> still_need;
    for (const Unnamed& u : need_alias) {
      const uint32_t i = u.index;
      const uint32_t number = remembered_number(*aliases, host_name_hash(host(sorted[i])));
      if (number != 0 && number < kFirstWithDigits[kMostDigits + 1]) {
        write_alias(u.stem, number, digits_of(number), &shown[i]);
        if ((reserved_names.empty() || !reserved_names.count(shown[i].view())) &&
            index.insert(shown[i].view(), i, any_name)) {
          form[i] = DosForm::kAlias;
          continue;
        }
        shown[i].bytes[0] = '\0';
      }
      still_need.push_back(u);
    }
    need_alias.swap(still_need);
  }

  AliasNumbers numbers;
  for (const Unnamed& u : need_alias) {
    const uint32_t i = u.index;
    uint32_t given_number = 0;
    for (int digits = 1; digits <= kMostDigits && given_number == 0; ++digits) {
      const std::string_view prefix = sjis_prefix(u.stem.base_view(), 7 - static_cast<std::size_t>(digits));
      uint32_t& next = numbers.next(prefix, u.stem.extension_view(), digits);
      next = std::max(next, kFirstWithDigits[digits]);
      for (; next < kFirstWithDigits[digits + 1]; ++next) {
        write_alias(u.stem, next, digits, &shown[i]);
        if (!held(shown[i].view())) {
          given_number = next++;
          break;
        }
      }
    }
    if (given_number == 0) {
      shown[i].bytes[0] = '\0';  // no alias left for it: left out
    } else {
      form[i] = DosForm::kAlias;
    }
  }
  std::vector<Unnamed>().swap(need_alias);

  // The view: grouped by class, bytewise within each.
  auto left_out = [&](std::size_t i) { return form[i] == DosForm::kStored && shown[i].bytes[0] == '\0'; };
  std::vector<DosClass> classes(count);
  table->class_begin.fill(0);
  std::size_t own_bytes = 0, stored_bytes = 0, directory_count = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (left_out(i)) continue;
    DosClass c;
    if (form[i] == DosForm::kHostUpperExe) {
      c = DosClass::kExe;
    } else if (is_stored_form(form[i])) {
      c = dos_class_of_extension(extension_of(shown[i].view()));
      stored_bytes += std::strlen(shown[i].bytes) + 1 + kRecordHeader + sorted[i].length;
    } else {
      upper.assign(extension_of(host(sorted[i])));
      sjis_upper_in_place(&upper);
      c = dos_class_of_extension(upper);
      own_bytes += sorted[i].length;
    }
    if (sorted[i].is_directory) ++directory_count;
    classes[i] = c;
    ++table->class_begin[static_cast<std::size_t>(c) + 1];
  }
  for (std::size_t c = 1; c <= kDosClasses; ++c) table->class_begin[c] += table->class_begin[c - 1];
  const std::size_t kept = table->class_begin[kDosClasses];
  std::array<uint32_t, kDosClasses> next_of_class;
  std::copy(table->class_begin.begin(), table->class_begin.end() - 1, next_of_class.begin());
  std::vector<uint32_t> at_place(kept);
  table->directories.clear();
  table->directories.reserve(directory_count);
  for (std::size_t i = 0; i < count; ++i) {
    if (left_out(i)) continue;
    const uint32_t place = next_of_class[static_cast<std::size_t>(classes[i])]++;
    at_place[place] = static_cast<uint32_t>(i);
    if (sorted[i].is_directory) table->directories.push_back(place);
  }
  table->host_names.clear();
  table->host_names.reserve(own_bytes + kArenaReadAhead);
  table->stored_names.clear();
  table->stored_names.reserve(stored_bytes + kArenaReadAhead);
  table->entries.clear();
  table->entries.reserve(kept);
  std::string_view last_stored;
  std::size_t block_of_last_stored = SIZE_MAX;
  for (uint32_t i : at_place) {
    NameEntry entry;
    const std::string_view name = host(sorted[i]);
    entry.host_length = static_cast<uint8_t>(sorted[i].length);
    entry.attrib = sorted[i].is_directory ? kDirectory : kFile;
    entry.form = form[i];
    entry.dos_class = classes[i];
    if (has_stored_name(entry)) {
      std::string& out = table->stored_names;
      entry.offset = static_cast<uint32_t>(out.size());
      // The block's first stored name is whole.
      const std::size_t block = table->entries.size() / kStoredBlock;
      std::size_t head = 0, tail = 0;
      if (block == block_of_last_stored) {
        const std::size_t most = std::min(last_stored.size(), name.size());
        while (head < most && last_stored[head] == name[head]) ++head;
        while (tail < most - head &&
               last_stored[last_stored.size() - 1 - tail] == name[name.size() - 1 - tail])
          ++tail;
      }
      last_stored = name;
      block_of_last_stored = block;
      out.append(shown[i].view());
      out.push_back('\0');
      out.push_back(static_cast<char>(head));
      out.push_back(static_cast<char>(tail));
      out.append(name.substr(head, name.size() - head - tail));
    } else {
      entry.offset = static_cast<uint32_t>(table->host_names.size());
      table->host_names.append(name);
    }
    table->entries.push_back(entry);
  }
  table->host_names.append(kArenaReadAhead, '\0');
  table->stored_names.append(kArenaReadAhead, '\0');
  table->stored_names.shrink_to_fit();
  table->by_dos_name.clear();
  table->bytewise.clear();
}

bool build_dir_table(int dir_fd, DirTable* table, const RememberedAliases* aliases,
                     const std::vector<ReservedAlias>* reserved) {
  std::string arena;
  std::vector<HostEntry> raw;
  if (!read_raw_entries(dir_fd, &arena, &raw)) return false;
  name_host_entries(arena, std::move(raw), table, aliases, reserved);
  return true;
}

void remember_aliases(const DirTable& table, RememberedAliases* aliases) {
  std::vector<RememberedAlias> given;
  for_each_host_name(table, [&](std::size_t i, std::string_view host_name) {
    const NameEntry& entry = table.entries[i];
    if (entry.form != DosForm::kAlias) return;
    const uint32_t number = alias_number(table.dos_name(entry).view());
    if (number != 0) given.push_back(remembered(host_name_hash(host_name), number));
  });
  remember(std::move(given), aliases);
}

const std::vector<uint32_t>& bytewise_order(const DirTable& table) {
  if (table.bytewise.size() != table.entries.size()) {
    std::vector<uint32_t> order(table.entries.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    // Every name made once, for the comparisons.
    const HostNames names = all_host_names(table);
    auto by_host = [&](uint32_t a, uint32_t b) { return names.of(a) < names.of(b); };
    // Each class is in bytewise order already: merge them one after the other.
    for (std::size_t c = 1; c < kDosClasses; ++c) {
      std::inplace_merge(order.begin(), order.begin() + table.class_begin[c],
                         order.begin() + table.class_begin[c + 1], by_host);
    }
    table.bytewise.swap(order);
  }
  return table.bytewise;
}

const NameEntry* find_dos_name(const DirTable& table, std::string_view dos_name) {
  if (table.entries.empty()) return nullptr;
  auto name_of = [&table](uint32_t i) { return table.dos_name(table.entries[i]); };
  if (table.by_dos_name.empty()) {
    // First look-up in this view: index every name.
    NameIndex index(&table.by_dos_name, table.entries.size());
    for (uint32_t i = 0; i < table.entries.size(); ++i) index.insert(name_of(i).view(), i, name_of);
  }
  std::string name = sjis_upper(dos_name);
  std::size_t mask = table.by_dos_name.size() - 1;
  for (std::size_t cell = name_hash(name) & mask;; cell = (cell + 1) & mask) {
    uint32_t value = table.by_dos_name[cell];
    if (value == 0) return nullptr;
    if (name == name_of(value - 1).view()) return &table.entries[value - 1];
  }
}

bool is_alias(const DirTable& table, const NameEntry& entry) {
  if (entry.form == DosForm::kAlias) return true;
  if (entry.form != DosForm::kStored) return false;
  std::string own;
  if (!host_name_to_sjis(table.host_name(entry), &own)) return true;
  sjis_upper_in_place(&own);
  return own != table.dos_name(entry).view();
}

const NameEntry* find_host_name(const DirTable& table, std::string_view host_name) {
  // Each class is in bytewise order of its host names.
  for (std::size_t c = 0; c < kDosClasses; ++c) {
    auto first = table.entries.begin() + table.class_begin[c];
    auto last = table.entries.begin() + table.class_begin[c + 1];
    auto it = std::lower_bound(first, last, host_name, [&table](const NameEntry& e, std::string_view name) {
      return table.host_name(e) < name;
    });
    if (it != last && table.host_name(*it) == host_name) return &*it;
  }
  return nullptr;
}

SlotView g_slot_views[kCacheSlots] = {};

namespace {

constexpr std::size_t kTrimAfterEntries = 10000;
// A directory changed this recently may change again within the same tick of
// its file system's clock without its times moving; its view is not trusted
// for the next search.
constexpr long kRacySeconds = 2;

struct Slot {
  std::string host_dir;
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
};

std::array<Slot, kCacheSlots>& slots() {
  static std::array<Slot, kCacheSlots> all;
  return all;
}

uint32_t g_generation = 0;
uint64_t g_use = 0;

void publish(const Slot& slot, std::size_t index) {
  g_slot_views[index] = {slot.table.get(), slot.generation, slot.previous.get(), slot.previous_generation};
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
  const HostNames names_of_a = all_host_names(a), names_of_b = all_host_names(b);
  for (uint32_t i = 0; i < a.entries.size(); ++i) {
    const NameEntry& x = a.entries[i];
    const NameEntry& y = b.entries[i];
    if (x.attrib != y.attrib || names_of_a.of(i) != names_of_b.of(i) ||
        a.dos_name(x).view() != b.dos_name(y).view())
      return false;
  }
  return true;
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
  const std::vector<ReservedAlias> reserved = reserved_aliases_in(host_dir);
  RememberedAliases& remembered = remembered_aliases()[host_dir];
  // The view in the cache holds the aliases it gave; the new one takes them up.
  if (slot != nullptr && slot->table) remember_aliases(*slot->table, &remembered);
  const bool built = build_dir_table(fd, table.get(), &remembered, &reserved);
  close(fd);
  if (!built) return false;
  // Reading a large folder takes several times the memory its view keeps;
  // what it gave back goes back to the system, not only to the heap.
  if (table->entries.size() >= kTrimAfterEntries) malloc_trim(0);
  if (slot == nullptr) {
    slot = &all[0];
    for (Slot& s : all) {
      if (!s.table) {
        slot = &s;
        break;
      }
      if (s.last_used < slot->last_used) slot = &s;
    }
    // A view that leaves the cache leaves its aliases behind.
    if (slot->table) remember_aliases(*slot->table, &remembered_aliases()[slot->host_dir]);
    *slot = Slot{};
    slot->host_dir = host_dir;
  }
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
  publish(*slot, static_cast<std::size_t>(slot - all.data()));
  *out = {slot->table.get(), static_cast<uint32_t>(slot - all.data()), slot->generation};
  return true;
}

void directory_cache_clear() {
  for (std::size_t i = 0; i < kCacheSlots; ++i) {
    slots()[i] = Slot{};
    publish(slots()[i], i);
  }
  remembered_aliases().clear();
}

}  // namespace platform::dos
