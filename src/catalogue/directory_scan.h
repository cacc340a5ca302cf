// Reading a directory into the entry list.
#pragma once
#include "catalogue/entry.h"

// What read_directory returns. The browser maps these to its error codes.
enum DirectoryReadResult : int16_t { kDirectoryRead = 0, kDirectoryNoMemory = 4 };

// Fills the list from `search_path` (which it returns unchanged): subdirectories,
// then the files of each pattern, page starts marked. The list must have been
// emptied with free_entries. Returns kDirectoryRead, or kDirectoryNoMemory when
// an entry cannot be allocated.
int16_t read_directory(Entry* head, char* search_path, EntryCount* dir_count, EntryCount* file_count,
                       CatalogueCounts* counts, ListKind kind);
// Stores the subdirectories; returns their number or kScanNoMemory.
EntryCount scan_subdirectories(const char* search_path, Entry* head);
// Stores the files of each pattern after the subdirectories; returns their
// number or kScanNoMemory. Slot 0 of `counts` must hold the subdirectory count.
EntryCount scan_files(Entry* head, CatalogueCounts* counts, ListKind kind, char* search_path);
// Mode kMarkPageStarts marks page starts; kDraw draws the page's names (the
// text window must have been cleared). Visits at most 72 entries from `first`
// and returns the entry after the 72nd, or the list's last entry when it was visited.
Entry* page_pass(Entry* first, PagePassMode mode);
// Given any entry of the list, frees every entry but the head and clears its `next`.
void free_entries(Entry* any);
