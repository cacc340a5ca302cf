#include "catalogue/entry_allocator.h"

#include <cstddef>
#include <cstdint>
#include <new>

// Last: from here on the host's own calls do not compile.
#include "platform/no_host_calls.h"

namespace {

using entry_links::kIndexBits;
using entry_links::kSlotCount;
using entry_pool_detail::fresh_entries;
using entry_pool_detail::FreshEntries;

// Addresses -> slots, open addressing; a key of 0 is an empty place. Only
// ever emptied whole, so no place is ever taken out alone.
struct AddressTable {
  uintptr_t* keys = nullptr;
  uint32_t* slots = nullptr;
  std::size_t capacity = 0;  // a power of two
  std::size_t used = 0;
};

std::size_t first_place(uintptr_t key, std::size_t capacity) {
  const uint64_t mixed = static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ULL;
  return static_cast<std::size_t>(mixed >> 32) & (capacity - 1);
}

const uint32_t* find_slot(const AddressTable& table, uintptr_t key) {
  if (table.capacity == 0) return nullptr;
  for (std::size_t place = first_place(key, table.capacity);; place = (place + 1) & (table.capacity - 1)) {
    if (table.keys[place] == key) return &table.slots[place];
    if (table.keys[place] == 0) return nullptr;
  }
}

void place_key(AddressTable& table, uintptr_t key, uint32_t slot) {
  std::size_t place = first_place(key, table.capacity);
  while (table.keys[place] != 0) place = (place + 1) & (table.capacity - 1);
  table.keys[place] = key;
  table.slots[place] = slot;
  ++table.used;
}

// Room for `more` keys, the table kept at most half full. False when it cannot grow.
bool reserve_keys(AddressTable& table, std::size_t more) {
  if ((table.used + more) * 2 <= table.capacity) return true;
  std::size_t capacity = table.capacity == 0 ? 16 : table.capacity;
  while ((table.used + more) * 2 > capacity) capacity *= 2;
  auto* keys = static_cast<uintptr_t*>(::operator new(capacity * sizeof(uintptr_t), std::nothrow));
  auto* slots = static_cast<uint32_t*>(::operator new(capacity * sizeof(uint32_t), std::nothrow));
  if (keys == nullptr || slots == nullptr) {
    ::operator delete(keys);
    ::operator delete(slots);
    return false;
  }
  AddressTable grown{keys, slots, capacity, 0};
  for (std::size_t place = 0; place < capacity; ++place) keys[place] = 0;
  for (std::size_t place = 0; place < table.capacity; ++place) {
    if (table.keys[place] != 0) place_key(grown, table.keys[place], table.slots[place]);
  }
  ::operator delete(table.keys);
  ::operator delete(table.slots);
  table = grown;
  return true;
}

void empty_table(AddressTable& table) {
  for (std::size_t place = 0; place < table.capacity; ++place) table.keys[place] = 0;
  table.used = 0;
}

// One key for each granule a slab touches: a pointer's granule gives the few
// slabs that may hold it, told apart by their bounds in the slot table.
constexpr int kGranuleBits = 16;

uintptr_t granule_of(uintptr_t address) {
  return address >> kGranuleBits;
}

struct EntryPool {
  AddressTable slabs;      // a granule a slab touches -> the slab's slot
  AddressTable elsewhere;  // an entry's address, for entries not of a slab -> its slot
  // Slabs hold the slots from 0 up, entries from elsewhere the slots from the
  // top down. Entries are handed out from the slab in `current` (-1: none
  // yet); the slabs after it are spares.
  uint32_t slab_count = 0;
  int32_t current = -1;
  uint32_t lowest_elsewhere = static_cast<uint32_t>(kSlotCount);
  Entry* slab_end = nullptr;  // the end of the current slab
  int64_t allocations_left = -1;
};

EntryPool& entry_pool() {
  static EntryPool pool;
  return pool;
}

uint32_t first_number(uint32_t slot) {
  return slot << kIndexBits | 1;
}

uintptr_t slab_begin(uint32_t slot) {
  return reinterpret_cast<uintptr_t>(entry_links::slot_table()[slot]);
}
uintptr_t slab_last_byte(uint32_t slot) {
  return slab_begin(slot) + slab_entries(slot) * sizeof(Entry) - 1;
}

std::size_t granules_of_slab(uint32_t slot) {
  return static_cast<std::size_t>(granule_of(slab_last_byte(slot)) - granule_of(slab_begin(slot)) + 1);
}

// The table must have room for them (reserve_keys).
void place_slab(AddressTable& table, uint32_t slot) {
  for (uintptr_t granule = granule_of(slab_begin(slot)); granule <= granule_of(slab_last_byte(slot));
       ++granule) {
    place_key(table, granule, slot);
  }
}

// The fast way runs to the slab's end, or not at all while allocations are counted.
void set_fast_end(const EntryPool& pool, FreshEntries& fresh) {
  fresh.end = pool.allocations_left >= 0 ? fresh.next : pool.slab_end;
}

void start_slab(EntryPool& pool, FreshEntries& fresh, uint32_t slot) {
  Entry* first = entry_links::slot_table()[slot];
  pool.current = static_cast<int32_t>(slot);
  fresh.next = first;
  fresh.next_number = first_number(slot);
  pool.slab_end = first + slab_entries(slot);
}

// The next slab to hand entries out from: a spare one, else a new one.
bool next_slab(EntryPool& pool, FreshEntries& fresh) {
  const auto slot = static_cast<uint32_t>(pool.current + 1);
  if (slot < pool.slab_count) {
    start_slab(pool, fresh, slot);
    return true;
  }
  if (pool.slab_count == pool.lowest_elsewhere) return false;
  void* memory = ::operator new(slab_entries(slot) * sizeof(Entry), std::nothrow);
  if (memory == nullptr) return false;
  entry_links::slot_table()[slot] = static_cast<Entry*>(memory);
  if (!reserve_keys(pool.slabs, granules_of_slab(slot))) {
    entry_links::slot_table()[slot] = nullptr;
    ::operator delete(memory);
    return false;
  }
  place_slab(pool.slabs, slot);
  ++pool.slab_count;
  start_slab(pool, fresh, slot);
  return true;
}

// The slot of the slab that holds `address`, or nullptr. Reads only the
// allocator's own tables, never the memory at `address`.
const uint32_t* slab_holding(const EntryPool& pool, uintptr_t address) {
  const AddressTable& table = pool.slabs;
  if (table.capacity == 0) return nullptr;
  const uintptr_t granule = granule_of(address);
  for (std::size_t place = first_place(granule, table.capacity); table.keys[place] != 0;
       place = (place + 1) & (table.capacity - 1)) {
    if (table.keys[place] != granule) continue;
    const uint32_t slot = table.slots[place];
    if (slab_begin(slot) <= address && address <= slab_last_byte(slot)) return &table.slots[place];
  }
  return nullptr;
}

}  // namespace

TakenEntry entry_pool_detail::take_entry_slowly() {
  EntryPool& pool = entry_pool();
  FreshEntries& fresh = fresh_entries();
  if (pool.allocations_left == 0) return {nullptr, {}};
  if (fresh.next == pool.slab_end && !next_slab(pool, fresh)) return {nullptr, {}};
  const TakenEntry taken{fresh.next++, EntryLink::numbered(fresh.next_number++)};
  ++fresh.taken;
  if (pool.allocations_left > 0) --pool.allocations_left;
  set_fast_end(pool, fresh);
  return taken;
}

Entry* allocate_entry() {
  Entry* entry = take_entry().entry;
  return entry == nullptr ? nullptr : new (entry) Entry{};
}

void release_entries(int64_t count) {
  FreshEntries& fresh = fresh_entries();
  fresh.given_back += static_cast<uint64_t>(count);
  if (fresh.given_back != fresh.taken) return;
  // Every entry is back: the slabs are kept as spares, so that the next list
  // is written over memory already there rather than over memory the heap
  // must map and the system fault in again, and handed out from the first.
  EntryPool& pool = entry_pool();
  pool.current = -1;
  pool.slab_end = nullptr;
  fresh.next = nullptr;
  set_fast_end(pool, fresh);
}

void release_entry(Entry* entry) {
  if (entry != nullptr) release_entries(1);
}

void release_spare_entry_slabs() {
  EntryPool& pool = entry_pool();
  Entry** slots = entry_links::slot_table();
  const auto kept = static_cast<uint32_t>(pool.current + 1);
  if (kept == pool.slab_count) return;
  for (uint32_t slot = kept; slot < pool.slab_count; ++slot) {
    ::operator delete(static_cast<void*>(slots[slot]));
    slots[slot] = nullptr;
  }
  pool.slab_count = kept;
  // The table only ever shrinks here, so it has room for the slabs kept.
  empty_table(pool.slabs);
  for (uint32_t slot = 0; slot < kept; ++slot) place_slab(pool.slabs, slot);
}

int64_t entries_in_use() {
  const FreshEntries& fresh = fresh_entries();
  return static_cast<int64_t>(fresh.taken - fresh.given_back);
}

bool entry_handed_out(const Entry* entry) {
  const EntryPool& pool = entry_pool();
  const auto address = reinterpret_cast<uintptr_t>(entry);
  const uint32_t* slot = slab_holding(pool, address);
  if (slot == nullptr || static_cast<int32_t>(*slot) > pool.current) return false;
  if ((address - slab_begin(*slot)) % sizeof(Entry) != 0) return false;
  return static_cast<int32_t>(*slot) < pool.current || entry < fresh_entries().next;
}

bool has_spare_entry_slabs() {
  const EntryPool& pool = entry_pool();
  return static_cast<uint32_t>(pool.current + 1) != pool.slab_count;
}

int64_t entry_slabs_held() {
  return entry_pool().slab_count;
}

int64_t entry_slab_bytes() {
  int64_t bytes = 0;
  for (uint32_t slot = 0; slot < entry_pool().slab_count; ++slot) {
    bytes += static_cast<int64_t>(slab_entries(slot) * sizeof(Entry));
  }
  return bytes;
}

void limit_entry_allocations(int64_t allocations_left) {
  EntryPool& pool = entry_pool();
  pool.allocations_left = allocations_left;
  set_fast_end(pool, fresh_entries());
}

uint32_t entry_link_number(Entry* entry) {
  EntryPool& pool = entry_pool();
  const auto address = reinterpret_cast<uintptr_t>(entry);
  if (const uint32_t* slot = slab_holding(pool, address)) {
    const auto index = static_cast<uint32_t>(entry - entry_links::slot_table()[*slot]);
    return uint32_t{*slot} << kIndexBits | (index + 1);
  }
  if (const uint32_t* slot = find_slot(pool.elsewhere, address)) return first_number(*slot);
  // Only a run that held a slab in every slot but this one's could find no
  // slot here; a link to nowhere would be worse than stopping.
  if (pool.lowest_elsewhere == pool.slab_count) __builtin_trap();
  const uint32_t slot = pool.lowest_elsewhere - 1;
  if (!reserve_keys(pool.elsewhere, 1)) __builtin_trap();
  place_key(pool.elsewhere, address, slot);
  pool.lowest_elsewhere = slot;
  entry_links::slot_table()[slot] = entry;
  return first_number(slot);
}
