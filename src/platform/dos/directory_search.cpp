// find_first / find_next over the cached 8.3 views of host directories.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/drive_map.h"
#include "platform/dos/host_names.h"
#include "platform/dos/name_table.h"
#include "platform/dos/path_resolution.h"
#include "platform/dos_files.h"

namespace platform {
namespace {

constexpr int16_t kPathNotFound = 3;
constexpr int16_t kNoMoreFiles = 18;
constexpr uint32_t kEnded = 0xFFFFFFFFu;
constexpr uint32_t kNoSlot = 0xFFFFFFFFu;
// Positions 0 and 1 are "." and ".."; a drive's root starts past them.
constexpr uint32_t kFirstTableEntry = 2;
constexpr std::size_t kPatternBase = 8;
constexpr std::size_t kPatternExtension = 3;

// The bytes of one part of a pattern, at most `limit` and never cutting a
// double-byte character; whatever follows an asterisk is dropped, as the
// asterisk already stands for the rest of the part.
std::string pattern_part(std::string_view text, std::size_t limit) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = sjis_char_length(text, i);
    if (out.size() + length > limit) break;
    out.append(text.substr(i, length));
    if (length == 1 && text[i] == '*') break;
    i += length;
  }
  return dos::sjis_upper(out);
}

void store_pattern(std::string_view last, FindRecord* record) {
  std::memset(record->pattern, 0, sizeof record->pattern);
  std::size_t dot = last.find('.');  // 0x2E is never a trail byte
  std::string base = pattern_part(last.substr(0, dot), kPatternBase);
  std::string extension =
      dot == std::string_view::npos ? std::string() : pattern_part(last.substr(dot + 1), kPatternExtension);
  std::memcpy(record->pattern, base.data(), base.size());
  std::memcpy(record->pattern + kPatternBase, extension.data(), extension.size());
}

// One part of a name against one part of a pattern: '?' takes one character
// (or nothing at the end of the name), '*' the rest.
bool part_matches(std::string_view pattern, std::string_view name) {
  std::size_t j = 0;
  for (std::size_t i = 0; i < pattern.size();) {
    if (pattern[i] == '*') return true;
    if (pattern[i] == '?') {
      if (j < name.size()) j += sjis_char_length(name, j);
      ++i;
      continue;
    }
    std::size_t length = sjis_char_length(pattern, i);
    if (name.substr(j, length) != pattern.substr(i, length)) return false;
    i += length;
    j += length;
  }
  return j == name.size();
}

bool name_matches(const FindRecord& record, const char* name) {
  std::string_view full(name);
  std::string_view base = full, extension;
  if (full != "." && full != "..") {
    std::size_t dot = full.find('.');
    if (dot != std::string_view::npos) {
      base = full.substr(0, dot);
      extension = full.substr(dot + 1);
    }
  }
  std::string_view pattern_base(record.pattern, strnlen(record.pattern, kPatternBase));
  std::string_view pattern_extension(record.pattern + kPatternBase,
                                     strnlen(record.pattern + kPatternBase, kPatternExtension));
  return part_matches(pattern_base, base) && part_matches(pattern_extension, extension);
}

void store_match(FindRecord* record, const char* name, uint8_t attrib) {
  std::memset(record->name, 0, sizeof record->name);
  std::memcpy(record->name, name, strnlen(name, sizeof record->name - 1));
  record->attrib = attrib;
  record->size = 0;
}

int16_t end_search(FindRecord* record) {
  record->position = kEnded;
  return kNoMoreFiles;
}

// The names of a table a search walks: those of one class (the class of the
// pattern's extension), every name (an extension with a wildcard), or the
// subdirectories alone.
constexpr uint8_t kWalkEveryClass = dos::kDosClasses;
constexpr uint8_t kWalkDirectories = dos::kDosClasses + 1;

bool is_wildcard_only(std::string_view part) {
  return part == "*";
}

void choose_walk(FindRecord* record) {
  const std::string_view base(record->pattern, strnlen(record->pattern, kPatternBase));
  const std::string_view extension(record->pattern + kPatternBase,
                                   strnlen(record->pattern + kPatternBase, kPatternExtension));
  const bool extension_wild = extension.find_first_of("*?") != std::string_view::npos;
  const dos::DosClass extension_class = dos::dos_class_of_extension(extension);
  if ((record->mask & kAttrDirectoriesOnly) && (record->mask & kAttrDirectory)) {
    record->walk = kWalkDirectories;
  } else {
    record->walk = extension_wild ? kWalkEveryClass : static_cast<uint8_t>(extension_class);
  }
  // One class but kOther holds one extension only; there the pattern's base
  // alone decides, and a lone '*' takes every name.
  const bool extension_takes_all =
      is_wildcard_only(extension) ||
      (!extension_wild && record->walk == static_cast<uint8_t>(extension_class) &&
       extension_class != dos::DosClass::kOther);
  record->takes_all = is_wildcard_only(base) && extension_takes_all ? 1 : 0;
}

// The names of its table a search walks, found once a step.
struct Walk {
  const dos::DirTable* table;
  const uint32_t* order;  // indices into the table's entries; nullptr: first, first + 1, ...
  uint32_t first, count;
  bool with_directories;
};

// False when the view the search began on is gone.
bool begin_walk(const FindRecord& record, Walk* walk) {
  walk->table = dos::table_in_slot(record.search_slot, record.generation);
  if (walk->table == nullptr) return false;
  walk->with_directories = (record.mask & kAttrDirectory) != 0;
  // A search for one extension walks only the names of that extension, in
  // the same bytewise order as all of them; any other walks every name.
  walk->order = nullptr;
  walk->first = 0;
  if (record.walk == kWalkEveryClass) {
    const std::vector<uint32_t>& all = dos::bytewise_order(*walk->table);
    walk->order = all.data();
    walk->count = static_cast<uint32_t>(all.size());
  } else if (record.walk == kWalkDirectories) {
    walk->order = walk->table->directories.data();
    walk->count = static_cast<uint32_t>(walk->table->directories.size());
  } else {
    walk->first = walk->table->class_begin[record.walk];
    walk->count = walk->table->class_begin[record.walk + 1] - walk->first;
  }
  return true;
}

// The next match at or after place `at` of the walk, into `name` and
// `attrib`, with `at` moved past it; false at the walk's end. Inlined: it is
// the step of every name listed.
[[gnu::always_inline]] inline bool next_in_walk(const Walk& walk, const FindRecord& record, uint32_t& at,
                                                char (&name)[13], uint8_t& attrib) {
  while (at < walk.count) {
    const dos::NameEntry& entry =
        walk.table->entries[walk.order != nullptr ? walk.order[at] : walk.first + at];
    ++at;
    if ((entry.attrib & kAttrDirectory) && !walk.with_directories) continue;
    walk.table->write_dos_name(entry, name);
    if (record.takes_all == 0 && !name_matches(record, name)) continue;
    attrib = entry.attrib;
    return true;
  }
  return false;
}

int16_t advance(FindRecord* record) {
  if (record->position == kEnded || record->search_slot == kNoSlot) return kNoMoreFiles;
  Walk walk;
  if (!begin_walk(*record, &walk)) return end_search(record);
  while (record->position < kFirstTableEntry) {
    const uint32_t position = record->position;
    record->position = position + 1;
    if (!walk.with_directories) continue;
    const char* dots = position == 0 ? "." : "..";
    if (!name_matches(*record, dots)) continue;
    store_match(record, dots, kAttrDirectory);
    return 0;
  }
  uint32_t at = record->position - kFirstTableEntry;
  if (!next_in_walk(walk, *record, at, record->name, record->attrib)) return end_search(record);
  record->position = at + kFirstTableEntry;
  record->size = 0;
  return 0;
}

}  // namespace

int16_t find_first(const char* pattern, uint8_t mask, FindRecord* record) {
  if (record == nullptr) return kPathNotFound;
  record->search_slot = kNoSlot;
  record->generation = 0;
  record->position = kEnded;
  record->mask = mask;
  record->walk = 0;
  record->takes_all = 0;
  record->attrib = 0;
  record->size = 0;
  record->name[0] = '\0';
  std::memset(record->pattern, 0, sizeof record->pattern);
  if (pattern == nullptr) return kPathNotFound;
  std::string_view directory, last;
  dos::split_last_component(pattern, &directory, &last);
  dos::ResolvedPath resolved;
  if (!dos::resolve_dos_path(directory, &resolved)) return kPathNotFound;

  if (mask & kAttrVolume) {
    // The label belongs to the drive, whatever directory the pattern names.
    std::string label = drive_label(resolved.drive);
    if (label.empty()) return kNoMoreFiles;
    store_match(record, label.c_str(), kAttrVolume);
    return 0;
  }
  if (last.empty()) return kNoMoreFiles;
  dos::TableRef ref;
  if (!dos::directory_table(resolved.host_path, &ref)) return kPathNotFound;
  store_pattern(last, record);
  choose_walk(record);
  record->search_slot = ref.slot;
  record->generation = ref.generation;
  record->position = resolved.depth == 0 ? kFirstTableEntry : 0;
  return advance(record);
}

int find_next_names(FindRecord* record, FoundName* found, int limit) {
  int given = 0;
  // "." and ".." come as find_next gives them.
  while (given < limit && record != nullptr && record->position < kFirstTableEntry) {
    if (find_next(record) != 0) return given;
    std::memcpy(found[given].name, record->name, sizeof found[given].name);
    found[given].attrib = record->attrib;
    ++given;
  }
  if (given == limit || record == nullptr || record->position == kEnded || record->search_slot == kNoSlot)
    return given;
  Walk walk;
  if (!begin_walk(*record, &walk)) {
    end_search(record);
    return given;
  }
  uint32_t at = record->position - kFirstTableEntry;
  if (walk.order == nullptr && record->takes_all != 0 && !walk.with_directories) {
    // The files of one extension, every one a match: a folder's pictures.
    const dos::NameEntry* const class_start = walk.table->entries.data() + walk.first;
    const dos::NameEntry* entry = class_start + std::min(at, walk.count);
    const dos::NameEntry* const class_end = class_start + walk.count;
    for (; given < limit && entry != class_end; ++entry) {
      if (entry->attrib & kAttrDirectory) continue;
      walk.table->write_dos_name(*entry, found[given].name);
      found[given].attrib = entry->attrib;
      ++given;
    }
    at = static_cast<uint32_t>(entry - class_start);
  } else {
    while (given < limit && next_in_walk(walk, *record, at, found[given].name, found[given].attrib)) ++given;
  }
  if (given < limit) {
    end_search(record);
  } else {
    record->position = at + kFirstTableEntry;
  }
  return given;
}

int16_t find_next(FindRecord* record) {
  // The directory was checked when the search began (one stat); a search
  // goes on over the view it began with, whatever changes meanwhile.
  if (record == nullptr || record->position == kEnded || record->search_slot == kNoSlot) return kNoMoreFiles;
  return advance(record);
}

}  // namespace platform
