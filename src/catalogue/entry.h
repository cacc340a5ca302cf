// One directory as the browser pages through it: a hand-made doubly linked
// list whose head lives in the browser's state.
#pragma once
#include <cstddef>
#include <cstdint>

#include "catalogue/page_geometry.h"

struct Entry;

// A link of the list in 4 bytes where a pointer takes 8; it reads and writes
// like the pointer it stands for. Its number names a slot of the entry table
// (a slab of the entry allocator, or one entry that lives elsewhere, such as
// the browser's head) in its high half and an entry of that slot, from 1, in
// its low half; 0 is no entry. A number is found from a pointer in O(1) by the
// allocator (entry_link_number), and a pointer from a number by the table.
namespace entry_links {
inline constexpr int kIndexBits = 16;
inline constexpr uint32_t kIndexMask = (uint32_t{1} << kIndexBits) - 1;
inline constexpr std::size_t kSlotCount = std::size_t{1} << (32 - kIndexBits);

// Slot -> its first entry. Owned by the entry allocator.
inline Entry** slot_table() {
  static Entry* table[kSlotCount];
  return table;
}
}  // namespace entry_links

// The number of a link to `entry` (never nullptr): an entry of a slab by its
// place, any other one by the slot it was given when first linked to.
uint32_t entry_link_number(Entry* entry);

class EntryLink {
 public:
  // Not explicit, and read back by an implicit conversion: a link is set to
  // an entry or to none, compared and followed as the pointer is.
  EntryLink() = default;
  EntryLink(std::nullptr_t) {}
  EntryLink(Entry* entry) : number_(entry == nullptr ? 0 : entry_link_number(entry)) {}

  static EntryLink numbered(uint32_t number) {
    EntryLink link;
    link.number_ = number;
    return link;
  }
  uint32_t number() const { return number_; }

  operator Entry*() const;
  Entry* operator->() const { return *this; }

 private:
  uint32_t number_ = 0;
};
static_assert(sizeof(EntryLink) == 4);

struct Entry {
  int16_t is_directory = 0;  // 1 for subdirectories, "." and ".." included
  int16_t page_start = 0;    // 1 on the first entry of each page of 72
  int16_t mark_number = 0;   // 0 = not marked, else the mark's sequence number
  char name[13] = {};        // DOS 8.3 name, NUL-terminated
  EntryLink prev;
  EntryLink next;
};
static_assert(sizeof(Entry) == 28);

inline EntryLink::operator Entry*() const {
  if (number_ == 0) return nullptr;
  return entry_links::slot_table()[number_ >> entry_links::kIndexBits] +
         ((number_ & entry_links::kIndexMask) - 1);
}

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
