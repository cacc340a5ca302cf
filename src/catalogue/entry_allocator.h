// The entries of the list after its head, from slabs of the catalogue's own:
// one call an entry, no heap header on each, and the whole list given back
// at once when it is emptied.
//
// Every slab is kSlabBytes long and aligned to its length, so that an entry's
// slab is its address with the low bits cleared; the slabs' addresses are kept
// in a hash table, so that a pointer is known to be a slab's before anything
// of the slab is read. An entry that is not a slab's (the browser's head, a
// test's) gets a slot of the link table of its own the first time a link is
// set to it, and keeps it for the run.
#pragma once
#include <cstddef>
#include <cstdint>

#include "catalogue/entry.h"

inline constexpr std::size_t kSlabBytes = std::size_t{1} << 20;
inline constexpr uint32_t kSlabEntries = static_cast<uint32_t>(kSlabBytes / sizeof(Entry));
static_assert(kSlabEntries <= entry_links::kIndexMask, "an entry's index in its slab fits a link's low half");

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

// Entries handed out and not given back.
int64_t entries_in_use();
// Bytes of the slabs held now, spares included.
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
  Entry* next;           // the next entry of the newest slab never handed out
  Entry* end;            // where the fast way stops: the slab's end, or `next` while allocations are limited
  uint32_t next_number;  // the link number of `next`
  int64_t in_use;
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
  ++fresh.in_use;
  return {fresh.next++, EntryLink::numbered(fresh.next_number++)};
}
