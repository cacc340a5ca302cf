// The entries of the list after its head, from slabs of the catalogue's own:
// one call an entry, no heap header on each, and the whole list given back
// at once when it is emptied.
//
// Slabs are plain blocks of the heap, which places them in the room other
// blocks left. A pointer's slab is found through the 64 KiB granules of the
// address space: the allocator keeps a hash of the granules each slab
// touches, so that a pointer is known for a slab's from the allocator's own
// tables before anything at it is read. An entry that is not a slab's (the
// browser's head, a test's) gets a slot of the link table of its own the
// first time a link is set to it, and keeps it for the run.
#pragma once
#include <cstddef>
#include <cstdint>

#include "catalogue/entry.h"

// Entries the slab in slot `slot` holds: 256 in the first, each next one
// twice the one before, up to 32768 (917,504 bytes), so that a list of any
// length takes few and a small one little.
constexpr uint32_t slab_entries(uint32_t slot) {
  return slot < 7 ? uint32_t{256} << slot : uint32_t{32768};
}
static_assert(slab_entries(7) < entry_links::kIndexMask,
              "an entry's index in its slab, from 1, fits a link's low half");
// Entries the first `slabs` slabs hold together.
constexpr uint64_t entries_in_first_slabs(uint32_t slabs) {
  uint64_t entries = 0;
  for (uint32_t slot = 0; slot < slabs; ++slot) entries += slab_entries(slot);
  return entries;
}

// A fresh entry (every field cleared), or nullptr when none can be had.
Entry* allocate_entry();
// Gives an entry back. Its memory is used again once every entry is back:
// the slabs are then kept as spares and handed out again from the first.
void release_entry(Entry* entry);
// Gives back `count` entries at once, as release_entry on each of them does.
void release_entries(int64_t count);
// The spare slabs, those after the one entries are handed out from, go to the
// heap: called once a list is made, so that a small list after a large one
// does not keep the large one's memory.
void release_spare_entry_slabs();
// Whether there are spare slabs for release_spare_entry_slabs to give back.
bool has_spare_entry_slabs();
// Whether `entry` is one the allocator handed out since every entry was last
// back (it reads only the allocator's own tables, never the memory at `entry`).
bool entry_handed_out(const Entry* entry);

// Entries handed out and not given back.
int64_t entries_in_use();
// Slabs held now, spares included, and their bytes.
int64_t entry_slabs_held();
int64_t entry_slab_bytes();
// Makes allocate_entry fail once `allocations_left` more have succeeded; a
// negative number: never (tests of the scan's failure).
void limit_entry_allocations(int64_t allocations_left);

// An entry's storage and the link to it.
struct TakenEntry {
  Entry* entry;  // nullptr when none can be had
  EntryLink link;
};

namespace entry_pool_detail {
struct FreshEntries {
  Entry* next;           // the next entry of the current slab not handed out since it was started
  Entry* end;            // where the fast way stops: the slab's end, or `next` while allocations are limited
  uint32_t next_number;  // the link number of `next`
  // Entries handed out, and given back, ever: what is in use and how often it
  // changed both follow from them, so that handing one out counts once.
  uint64_t taken;
  uint64_t given_back;
};
inline FreshEntries& fresh_entries() {
  static FreshEntries fresh{};
  return fresh;
}
TakenEntry take_entry_slowly();
}  // namespace entry_pool_detail

// Storage for one entry with its fields left unwritten, for a caller that
// writes every one of them; with the link to it, so that linking it needs no
// look-up.
inline TakenEntry take_entry() {
  entry_pool_detail::FreshEntries& fresh = entry_pool_detail::fresh_entries();
  if (fresh.next == fresh.end) return entry_pool_detail::take_entry_slowly();
  ++fresh.taken;
  return {fresh.next++, EntryLink::numbered(fresh.next_number++)};
}

// Grows on every entry handed out or given back: the same number later
// means that the same entries are in use.
inline uint64_t entry_pool_changes() {
  const entry_pool_detail::FreshEntries& fresh = entry_pool_detail::fresh_entries();
  return fresh.taken + fresh.given_back;
}
