// The entries of the list after its head, from slabs of the catalogue's own:
// one call an entry, no heap header on each, and the whole list given back
// at once when it is emptied.
#pragma once
#include <cstdint>

#include "catalogue/entry.h"

// A fresh entry (every field cleared), or nullptr when none can be had.
Entry* allocate_entry();
// Gives an entry back. Once every entry is back, the slabs go to the heap.
void release_entry(Entry* entry);

// Entries handed out and not given back.
int64_t entries_in_use();
// Makes allocate_entry fail once `allocations_left` more have succeeded; a
// negative number: never (tests of the scan's failure).
void limit_entry_allocations(int64_t allocations_left);
