// One directory as the browser pages through it: a hand-made doubly linked
// list whose head lives in the browser's state.
#pragma once
#include <cstdint>

#include "catalogue/page_geometry.h"

// Packed to the links' 4-byte alignment: the 19 bytes of fields need no
// padding of 8 before the links, which a list of a million entries would pay.
#pragma pack(push, 4)
struct Entry {
  int16_t is_directory = 0;  // 1 for subdirectories, "." and ".." included
  int16_t page_start = 0;    // 1 on the first entry of each page of 72
  int16_t mark_number = 0;   // 0 = not marked, else the mark's sequence number
  char name[13] = {};        // DOS 8.3 name, NUL-terminated
  Entry* prev = nullptr;
  Entry* next = nullptr;
};
#pragma pack(pop)
static_assert(sizeof(Entry) == 36);

// Marks are numbered 1, 2, 3, ... in marking order, up to this number.
inline constexpr int16_t kLastMarkNumber = 32767;

// Working tables of the marks, one for the run, held in the browser's state
// rather than in statics of the functions that use them: the numbers in use while the
// marks are renumbered, and each number's entry while the marked files run.
struct MarkTables {
  int16_t renumbered[kLastMarkNumber + 1];  // old number -> new number
  Entry* by_number[kLastMarkNumber + 1];    // number -> the entry that bears it
};

// Counts and positions of entries in a list. Wider than the other 16-bit
// numbers, since a list is bounded only by memory.
using EntryCount = int32_t;

// Slot 0 subdirectories; slots 1..3 the JPG, Q4, MAG files (or COM, EXE, and
// slot 3 left alone while a loader is chosen).
struct CatalogueCounts {
  EntryCount slot[4] = {};
};

// The one value by which a step of the system reports that it failed: a scan
// step when an entry cannot be allocated, a single launch when its loader failed.
inline constexpr int16_t kStepFailed = 9999;
inline constexpr int16_t kScanNoMemory = kStepFailed;

enum class ListKind : int16_t { kImageFiles = 0, kLoaderFiles = 1 };
enum class PagePassMode : int16_t { kDraw = 0, kMarkPageStarts = 1 };
