// DOS directory search and the current directory, over host directories seen
// through the drive mapping as 8.3 names in Shift-JIS.
#pragma once
#include <cstdint>

namespace platform {

inline constexpr uint8_t kAttrVolume = 0x08;
inline constexpr uint8_t kAttrDirectory = 0x10;
inline constexpr uint8_t kAttrArchive = 0x20;
// This host's own addition to the mask, beside kAttrDirectory: the search
// returns subdirectories only, in the order it would return them among the
// files, so that listing a folder's subfolders does not walk its files.
inline constexpr uint8_t kAttrDirectoriesOnly = 0x80;

// The disk transfer area of one search. The system reads only `attrib` and
// `name`; the rest belongs to the search and must be left alone between calls.
struct FindRecord {
  uint32_t search_slot;  // which cached directory table the search walks
  uint32_t generation;   // identity of that table when the search began
  uint32_t position;     // next index in the table
  uint8_t mask;          // attribute mask given to find_first
  char pattern[12];      // 8 + 3 pattern bytes, upper case, with '?' and '*' as given
  uint8_t walk;          // which names of the table the search walks, decided by find_first
  uint8_t takes_all;     // 1 when every name walked matches the pattern
  uint8_t attrib;        // attribute byte of the match
  uint32_t size;         // file size in bytes, at most 0xFFFFFFFF (left 0 on this host: nothing reads it)
  char name[13];         // 8.3 name, NUL-terminated
};

// Starts a search for `pattern` (a DOS path whose last part may hold * and ?)
// with an attribute mask (10h subdirectories and files, 0 normal files, 08h
// the volume label). Returns 0 with the first match in `record`, non-zero when
// there is none or the directory cannot be read.
int16_t find_first(const char* pattern, uint8_t mask, FindRecord* record);
// Stores the next match of the search in `record`. Returns 0, or non-zero at
// the end of the search or when the directory can no longer be read.
int16_t find_next(FindRecord* record);
// One match as a search gives it: the two fields of a FindRecord the system reads.
struct FoundName {
  char name[13];  // 8.3 name, NUL-terminated
  uint8_t attrib;
};
// This host's own addition to the search: the next matches of a search begun
// with find_first, up to `limit` of them at once, into `found`, in the order
// that as many find_next calls would give them. Returns how many; fewer than
// `limit` when the search ended. A folder of many files is listed without a
// call for each name. The record goes on to the next call of either; its own
// name and attribute are not to be read after this one.
int find_next_names(FindRecord* record, FoundName* found, int limit);
// Keeps the aliases that a DOS path holds (A:\TOOLS\VIEWER~1\VIEW.EXE) for
// their host names in every later run, so that the path goes on naming the
// same file whatever names come beside it. Returns 0, or non-zero when they
// could be kept for this run only.
int16_t reserve_path_aliases(const char* dos_path);
// Writes "X:\DIR\SUB" (a root as "X:\") for the host working directory into
// `buffer`, NUL-terminated. Returns 0, or non-zero (buffer left empty) when it
// lies outside every drive or its path is longer than `limit` characters.
int16_t get_current_directory(char* buffer, int16_t limit);

}  // namespace platform
