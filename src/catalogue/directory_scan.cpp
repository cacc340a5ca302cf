// Reading one directory into the entry list: subdirectories first, then the
// files of each pattern, each group in the order the directory search returns it.
#include "catalogue/directory_scan.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "catalogue/entry_allocator.h"
#include "catalogue/path_forms.h"
#include "platform/dos_files.h"

// Last: from here on the host's own calls do not compile.
#include "platform/no_host_calls.h"

namespace {

constexpr std::size_t kPatternSize = 256;
// A list is bounded only by memory; the counts stop here so that they never wrap.
constexpr EntryCount kMaxListedEntries = INT32_MAX;

constexpr const char* kImagePatterns[] = {"*.JPG", "*.Q4", "*.MAG"};
constexpr const char* kLoaderPatterns[] = {"*.COM", "*.EXE"};

struct ScanResult {
  EntryCount count;
  bool out_of_memory;
};

void fill_entry(Entry* entry, int16_t is_directory, const platform::FindRecord& match) {
  entry->is_directory = is_directory;
  entry->mark_number = 0;
  std::memcpy(entry->name, match.name, sizeof entry->name - 1);
  entry->name[sizeof entry->name - 1] = '\0';
}

// Appends a new entry after `last`. Returns it, or nullptr when none can be allocated.
Entry* append_entry(Entry* last) {
  Entry* entry = allocate_entry();
  if (entry == nullptr) return nullptr;
  entry->prev = last;
  entry->next = nullptr;
  last->next = entry;
  return entry;
}

ScanResult scan_subdirectories_counted(const char* search_path, Entry* head, EntryCount room) {
  ScanResult result = {0, false};
  platform::FindRecord match;
  // Subdirectories only: a folder of many pictures is not walked for its few folders.
  if (platform::find_first(search_path, platform::kAttrDirectory | platform::kAttrDirectoriesOnly, &match) !=
      0)
    return result;
  Entry* last = head;
  do {
    if ((match.attrib & platform::kAttrDirectory) == 0) continue;
    if (result.count == room) break;
    Entry* entry = head;
    if (result.count > 0) {
      entry = append_entry(last);
      if (entry == nullptr) {
        result.out_of_memory = true;
        return result;
      }
    }
    fill_entry(entry, 1, match);
    last = entry;
    ++result.count;
  } while (platform::find_next(&match) == 0);
  return result;
}

ScanResult scan_files_counted(Entry* head, CatalogueCounts* counts, ListKind kind, const char* search_path,
                              EntryCount room) {
  ScanResult result = {0, false};
  // The directory path is made from a copy, so the caller's search path is never written.
  char directory[kPatternSize];
  if (std::strlen(search_path) + 1 > sizeof directory) return result;
  std::strcpy(directory, search_path);
  strip_wildcard(directory);

  const char* const* patterns = kind == ListKind::kLoaderFiles ? kLoaderPatterns : kImagePatterns;
  int pattern_count = kind == ListKind::kLoaderFiles ? 2 : 3;
  bool head_free = counts->slot[0] == 0;
  Entry* last = head;
  while (last->next != nullptr) last = last->next;

  for (int p = 0; p < pattern_count; ++p) {
    EntryCount type_count = 0;
    char pattern[kPatternSize];
    int written = std::snprintf(pattern, sizeof pattern, "%s\\%s", directory, patterns[p]);
    platform::FindRecord match;
    // A pattern that does not fit its buffer finds nothing.
    bool found = written >= 0 && static_cast<std::size_t>(written) < sizeof pattern &&
                 platform::find_first(pattern, 0, &match) == 0;
    while (found && result.count < room) {
      Entry* entry = head;
      if (!head_free) {
        entry = append_entry(last);
        if (entry == nullptr) {
          result.out_of_memory = true;
          return result;
        }
      }
      head_free = false;
      fill_entry(entry, 0, match);
      last = entry;
      ++result.count;
      ++type_count;
      found = platform::find_next(&match) == 0;
    }
    counts->slot[p + 1] = type_count;
  }
  return result;
}

}  // namespace

EntryCount scan_subdirectories(const char* search_path, Entry* head) {
  ScanResult result = scan_subdirectories_counted(search_path, head, kMaxListedEntries);
  return result.out_of_memory ? kScanNoMemory : result.count;
}

EntryCount scan_files(Entry* head, CatalogueCounts* counts, ListKind kind, char* search_path) {
  ScanResult result =
      scan_files_counted(head, counts, kind, search_path, kMaxListedEntries - counts->slot[0]);
  return result.out_of_memory ? kScanNoMemory : result.count;
}

int16_t read_directory(Entry* head, char* search_path, EntryCount* dir_count, EntryCount* file_count,
                       CatalogueCounts* counts, ListKind kind) {
  head->prev = nullptr;
  head->next = nullptr;
  // The scan steps are asked for their failure apart from their count, so that
  // a directory of exactly 9999 entries is not taken for a failed allocation.
  ScanResult directories = scan_subdirectories_counted(search_path, head, kMaxListedEntries);
  *dir_count = directories.count;
  if (directories.out_of_memory) return kDirectoryNoMemory;
  counts->slot[0] = directories.count;
  ScanResult files =
      scan_files_counted(head, counts, kind, search_path, kMaxListedEntries - directories.count);
  *file_count = files.count;
  if (files.out_of_memory) return kDirectoryNoMemory;

  const EntryCount total = directories.count + files.count;
  Entry* page = head;
  for (EntryCount marked = 0; marked < total; marked += kEntriesPerPage) {
    page = page_pass(page, PagePassMode::kMarkPageStarts);
  }
  return kDirectoryRead;
}

void free_entries(Entry* any) {
  if (any == nullptr) return;
  Entry* entry = any;
  while (entry->next != nullptr) entry = entry->next;
  while (entry->prev != nullptr) {
    Entry* previous = entry->prev;
    release_entry(entry);
    entry = previous;
  }
  entry->next = nullptr;
}
