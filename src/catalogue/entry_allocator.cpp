#include "catalogue/entry_allocator.h"

#include <cstddef>
#include <new>

// Last: from here on the host's own calls do not compile.
#include "platform/no_host_calls.h"

namespace {

constexpr std::size_t kFirstSlabEntries = 256;
constexpr std::size_t kLargestSlabEntries = 32768;  // 1.25 MB

struct Slab {
  Slab* older;
  std::size_t capacity;
  std::size_t used;
  Entry* entries() { return reinterpret_cast<Entry*>(this + 1); }
};
static_assert(sizeof(Slab) % alignof(Entry) == 0);

struct EntryPool {
  Slab* newest = nullptr;
  Entry* given_back = nullptr;  // entries given back, linked through `next`
  int64_t in_use = 0;
  int64_t allocations_left = -1;
};

EntryPool& entry_pool() {
  static EntryPool pool;
  return pool;
}

Slab* new_slab(std::size_t capacity) {
  void* memory = ::operator new(sizeof(Slab) + capacity * sizeof(Entry), std::nothrow);
  if (memory == nullptr) return nullptr;
  return new (memory) Slab{nullptr, capacity, 0};
}

void free_slabs(EntryPool& pool) {
  for (Slab* slab = pool.newest; slab != nullptr;) {
    Slab* older = slab->older;
    ::operator delete(static_cast<void*>(slab));
    slab = older;
  }
  pool.newest = nullptr;
  pool.given_back = nullptr;
}

}  // namespace

Entry* allocate_entry() {
  EntryPool& pool = entry_pool();
  if (pool.allocations_left == 0) return nullptr;
  void* place = nullptr;
  if (pool.given_back != nullptr) {
    place = pool.given_back;
    pool.given_back = pool.given_back->next;
  } else {
    Slab* slab = pool.newest;
    if (slab == nullptr || slab->used == slab->capacity) {
      // Each slab twice the one before, so that a list of any length takes few.
      const std::size_t capacity =
          slab == nullptr
              ? kFirstSlabEntries
              : (slab->capacity * 2 < kLargestSlabEntries ? slab->capacity * 2 : kLargestSlabEntries);
      Slab* fresh = new_slab(capacity);
      if (fresh == nullptr) return nullptr;
      fresh->older = slab;
      pool.newest = slab = fresh;
    }
    place = slab->entries() + slab->used++;
  }
  if (pool.allocations_left > 0) --pool.allocations_left;
  ++pool.in_use;
  return new (place) Entry{};
}

void release_entry(Entry* entry) {
  if (entry == nullptr) return;
  EntryPool& pool = entry_pool();
  entry->next = pool.given_back;
  pool.given_back = entry;
  if (--pool.in_use == 0) free_slabs(pool);
}

int64_t entries_in_use() {
  return entry_pool().in_use;
}

void limit_entry_allocations(int64_t allocations_left) {
  entry_pool().allocations_left = allocations_left;
}
