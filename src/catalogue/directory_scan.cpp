// Reading one directory into the entry list: subdirectories first, then the
// files of each pattern, each group in the order the directory search returns it.
#include "catalogue/directory_scan.h"

#include <algorithm>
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
// Matches asked of the directory search in one call.
constexpr int kMatchesPerCall = 64;
constexpr const char* kLoaderPatterns[] = {"*.COM", "*.EXE"};

// The list the last read_directory made, while it may be freed at once: its
// head, the entries it took (every entry then in use) and the allocator's
// count of changes after it.
struct LastRead {
  Entry* head = nullptr;
  int64_t entries = 0;
  uint64_t pool_changes = 0;
};
LastRead g_last_read;
// The spare slabs were kept through one read that did not need them.
bool g_spares_kept_once = false;

struct ScanResult {
  EntryCount count;
  bool out_of_memory;
};

// Whether the scan marks the page starts as it stores the entries. A directory
// read does, which spares it a walk of the whole list afterwards; the scan
// steps called on their own leave them to page_pass, as they always have.
enum class PageStarts : uint8_t { kLeft, kMarked };

// The page cell of a scan that leaves the page starts alone.
constexpr int16_t kNoPageCell = -1;

// The list's end as the scan grows it.
struct ListTail {
  Entry* last;  // nullptr while the head is free
  EntryLink last_link;
  // The cell the next entry takes on its page, or kNoPageCell. One field for
  // both: the compiler joins a test of two neighbouring fields into one wide
  // read, which then waits, once an entry, for the two narrow stores before it.
  int16_t page_cell;
};

ListTail empty_tail(PageStarts page_starts) {
  return {nullptr, {}, page_starts == PageStarts::kMarked ? int16_t{0} : kNoPageCell};
}

// Stores a match as the list's next entry: in the head while it is free, else
// in a new entry appended. Every field of a new entry is written here, its
// storage not cleared before. False when no entry can be allocated.
bool store_match(ListTail& tail, Entry* head, int16_t is_directory, const char* match_name) {
  Entry* entry = head;
  EntryLink link;
  if (tail.last == nullptr) {
    link = head;
    if (tail.page_cell == 0) head->page_start = 1;
  } else {
    const TakenEntry taken = take_entry();
    if (taken.entry == nullptr) return false;
    entry = taken.entry;
    link = taken.link;
    entry->prev = tail.last_link;
    entry->next = nullptr;
    tail.last->next = link;
    entry->page_start = tail.page_cell == 0 ? 1 : 0;
  }
  entry->is_directory = is_directory;
  entry->mark_number = 0;
  std::memcpy(entry->name, match_name, sizeof entry->name - 1);
  entry->name[sizeof entry->name - 1] = '\0';
  tail.last = entry;
  tail.last_link = link;
  if (tail.page_cell != kNoPageCell)
    tail.page_cell = static_cast<int16_t>(tail.page_cell + 1 == kEntriesPerPage ? 0 : tail.page_cell + 1);
  return true;
}

ScanResult scan_subdirectories_counted(const char* search_path, Entry* head, ListTail& tail,
                                       EntryCount room) {
  ScanResult result = {0, false};
  platform::FindRecord match;
  // Subdirectories only: a folder of many pictures is not walked for its few folders.
  if (platform::find_first(search_path, platform::kAttrDirectory | platform::kAttrDirectoriesOnly, &match) !=
      0)
    return result;
  do {
    if ((match.attrib & platform::kAttrDirectory) == 0) continue;
    if (result.count == room) break;
    if (!store_match(tail, head, 1, match.name)) {
      result.out_of_memory = true;
      return result;
    }
    ++result.count;
  } while (platform::find_next(&match) == 0);
  return result;
}

ScanResult scan_files_counted(Entry* head, CatalogueCounts* counts, ListKind kind, const char* search_path,
                              ListTail& tail, EntryCount room) {
  ScanResult result = {0, false};
  // The directory path is made from a copy, so the caller's search path is never written.
  char directory[kPatternSize];
  if (std::strlen(search_path) + 1 > sizeof directory) return result;
  std::strcpy(directory, search_path);
  strip_wildcard(directory);

  const char* const* patterns = kind == ListKind::kLoaderFiles ? kLoaderPatterns : kImagePatterns;
  int pattern_count = kind == ListKind::kLoaderFiles ? 2 : 3;

  for (int p = 0; p < pattern_count; ++p) {
    EntryCount type_count = 0;
    char pattern[kPatternSize];
    int written = std::snprintf(pattern, sizeof pattern, "%s\\%s", directory, patterns[p]);
    platform::FindRecord match;
    // A pattern that does not fit its buffer finds nothing.
    bool found = written >= 0 && static_cast<std::size_t>(written) < sizeof pattern &&
                 platform::find_first(pattern, 0, &match) == 0;
    if (found && result.count < room) {
      if (!store_match(tail, head, 0, match.name)) {
        result.out_of_memory = true;
        return result;
      }
      ++result.count;
      ++type_count;
    }
    // The further matches many at a time: a folder of many files is not
    // listed with a call for each name.
    platform::FoundName matches[kMatchesPerCall];
    bool more = found;
    while (more && result.count < room) {
      const int limit = static_cast<int>(std::min<EntryCount>(kMatchesPerCall, room - result.count));
      const int given = platform::find_next_names(&match, matches, limit);
      more = given == limit;
      // The tail in a local while the entries are stored: through the
      // reference, any byte stored in an entry could be the tail's, and it
      // would be read back after each one.
      ListTail local = tail;
      for (int i = 0; i < given; ++i) {
        if (!store_match(local, head, 0, matches[i].name)) {
          tail = local;
          result.out_of_memory = true;
          return result;
        }
        ++result.count;
        ++type_count;
      }
      tail = local;
    }
    counts->slot[p + 1] = type_count;
  }
  return result;
}

}  // namespace

EntryCount scan_subdirectories(const char* search_path, Entry* head) {
  ListTail tail = empty_tail(PageStarts::kLeft);
  ScanResult result = scan_subdirectories_counted(search_path, head, tail, kMaxListedEntries);
  return result.out_of_memory ? kScanNoMemory : result.count;
}

EntryCount scan_files(Entry* head, CatalogueCounts* counts, ListKind kind, char* search_path) {
  ListTail tail = empty_tail(PageStarts::kLeft);
  if (counts->slot[0] != 0) {
    // Called on its own, the step finds the list's end itself.
    tail.last = head;
    while (tail.last->next != nullptr) tail.last = tail.last->next;
    tail.last_link = tail.last;
  }
  ScanResult result =
      scan_files_counted(head, counts, kind, search_path, tail, kMaxListedEntries - counts->slot[0]);
  return result.out_of_memory ? kScanNoMemory : result.count;
}

int16_t read_directory(Entry* head, char* search_path, EntryCount* dir_count, EntryCount* file_count,
                       CatalogueCounts* counts, ListKind kind) {
  head->prev = nullptr;
  head->next = nullptr;
  const int64_t in_use_before = entries_in_use();
  // Both steps grow one tail, so the second need not walk to the first's end,
  // and the page starts are marked as the entries are stored.
  ListTail tail = empty_tail(PageStarts::kMarked);
  // The scan steps are asked for their failure apart from their count, so that
  // a directory of exactly 9999 entries is not taken for a failed allocation.
  ScanResult directories = scan_subdirectories_counted(search_path, head, tail, kMaxListedEntries);
  *dir_count = directories.count;
  ScanResult files = {0, false};
  if (!directories.out_of_memory) {
    counts->slot[0] = directories.count;
    files = scan_files_counted(head, counts, kind, search_path, tail, kMaxListedEntries - directories.count);
    *file_count = files.count;
  }
  // What the last list left and this one did not need goes back to the heap
  // at the second read in a row that does not need it: a large folder left
  // for its parent and entered again finds its memory still there.
  if (!has_spare_entry_slabs()) {
    g_spares_kept_once = false;
  } else if (g_spares_kept_once) {
    release_spare_entry_slabs();
    g_spares_kept_once = false;
  } else {
    g_spares_kept_once = true;
  }
  const bool out_of_memory = directories.out_of_memory || files.out_of_memory;
  g_last_read = {};
  if (!out_of_memory && in_use_before == 0) g_last_read = {head, entries_in_use(), entry_pool_changes()};
  return out_of_memory ? kDirectoryNoMemory : kDirectoryRead;
}

void free_entries(Entry* any) {
  if (any == nullptr) return;
  // The list the last read made, when no entry was handed out or given back
  // since and it held every entry in use: all of them go back without a walk
  // (the list's links are the catalogue's alone, and the browser only reads
  // them). Then every entry handed out is one of that list's.
  const LastRead last = g_last_read;
  g_last_read = {};
  if (last.head != nullptr && entry_pool_changes() == last.pool_changes && entries_in_use() == last.entries &&
      (any == last.head || entry_handed_out(any))) {
    release_entries(last.entries);
    last.head->next = nullptr;
    return;
  }
  // The entries are counted, not given back one by one: the allocator takes
  // them back at once, and only their links are read.
  int64_t count = 0;
  Entry* head = any;
  while (head->prev != nullptr) {
    head = head->prev;
    ++count;
  }
  for (Entry* entry = any->next; entry != nullptr; entry = entry->next) ++count;
  release_entries(count);
  head->next = nullptr;
}
