// The entry allocator's slabs and the 4-byte links that name their entries
// and entries that live elsewhere (the browser's head, a test's).
#include "catalogue/entry_allocator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "catalogue/directory_scan.h"

namespace {

class EntryAllocatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    limit_entry_allocations(-1);
    ASSERT_EQ(entries_in_use(), 0);
    release_spare_entry_slabs();
  }
  void TearDown() override {
    free_entries(&head_);
    limit_entry_allocations(-1);
    EXPECT_EQ(entries_in_use(), 0);
    release_spare_entry_slabs();
  }

  // A list of `count` entries after the head, from allocate_entry, linked
  // through the links' assignment from pointers, as a caller outside the
  // catalogue links them. Returns every entry, the head first.
  std::vector<Entry*> make_list(int count) {
    std::vector<Entry*> entries{&head_};
    head_.prev = nullptr;
    for (int i = 0; i < count; ++i) {
      Entry* entry = allocate_entry();
      if (entry == nullptr) {
        ADD_FAILURE() << "allocation " << i << " failed";
        break;
      }
      std::snprintf(entry->name, sizeof entry->name, "E%07d", i);
      entry->prev = entries.back();
      entries.back()->next = entry;
      entries.push_back(entry);
    }
    return entries;
  }

  // The list from the head, forward and back, is `entries`.
  static void expect_linked(const std::vector<Entry*>& entries) {
    std::size_t at = 0;
    Entry* last = nullptr;
    for (Entry* e = entries.front(); e != nullptr; e = e->next, ++at) {
      ASSERT_LT(at, entries.size());
      ASSERT_EQ(e, entries[at]) << "forward, at " << at;
      last = e;
    }
    ASSERT_EQ(at, entries.size());
    for (Entry* e = last; e != nullptr; e = e->prev) {
      --at;
      ASSERT_EQ(e, entries[at]) << "back, at " << at;
    }
    EXPECT_EQ(at, 0U);
  }

  Entry head_;
};

TEST_F(EntryAllocatorTest, LinksReadBackAsThePointersTheyWereSetTo) {
  static Entry head_in_static_storage;
  Entry head_on_the_stack;
  std::vector<Entry> entries_in_a_vector(3);
  const std::size_t first = slab_entries(0);
  const std::vector<Entry*> slab_list = make_list(static_cast<int>(first) + 2);
  ASSERT_EQ(entry_slabs_held(), 2);
  struct Case {
    const char* what;
    Entry* entry;
  };
  const Case cases[] = {
      {"a head in static storage", &head_in_static_storage},
      {"a head on the stack", &head_on_the_stack},
      {"the fixture's head", &head_},
      {"an entry in a vector", &entries_in_a_vector[1]},
      {"the first entry of the first slab", slab_list[1]},
      {"the last entry of the first slab", slab_list[first]},
      {"the first entry of the second slab", slab_list[first + 1]},
      {"the second entry of the second slab", slab_list[first + 2]},
  };
  for (const Case& c : cases) {
    EntryLink link = c.entry;
    EXPECT_EQ(static_cast<Entry*>(link), c.entry) << c.what;
    EXPECT_NE(link.number(), 0U) << c.what;
    EXPECT_EQ(EntryLink(c.entry).number(), link.number()) << c.what << ": one number for one entry";
    link->mark_number = 7;
    EXPECT_EQ(c.entry->mark_number, 7) << c.what << ": written through the link";
    c.entry->mark_number = 0;
    link = nullptr;
    EXPECT_EQ(link, nullptr) << c.what;
    EXPECT_EQ(link.number(), 0U);
  }
  for (const Case& a : cases) {
    for (const Case& b : cases) {
      if (a.entry == b.entry) continue;
      EXPECT_NE(EntryLink(a.entry).number(), EntryLink(b.entry).number()) << a.what << " / " << b.what;
    }
  }
  EXPECT_EQ(static_cast<Entry*>(EntryLink()), nullptr);
}

// The links the fast way hands out with an entry name it as a link set from
// its pointer does, the slow way's (while allocations are counted) too.
TEST_F(EntryAllocatorTest, TakenLinksAgreeWithLinksSetFromPointers) {
  std::vector<TakenEntry> taken;
  for (uint32_t i = 0; i < slab_entries(0) + 3; ++i) taken.push_back(take_entry());
  limit_entry_allocations(2);
  taken.push_back(take_entry());
  taken.push_back(take_entry());
  EXPECT_EQ(take_entry().entry, nullptr) << "the third counted allocation fails";
  limit_entry_allocations(-1);
  taken.push_back(take_entry());
  for (std::size_t i = 0; i < taken.size(); ++i) {
    ASSERT_NE(taken[i].entry, nullptr) << i;
    ASSERT_EQ(static_cast<Entry*>(taken[i].link), taken[i].entry) << i;
    ASSERT_EQ(EntryLink(taken[i].entry).number(), taken[i].link.number()) << i;
  }
  EXPECT_EQ(entries_in_use(), static_cast<int64_t>(taken.size()));
  release_entries(static_cast<int64_t>(taken.size()));
}

// Ten slabs: the seven that grow and three of the largest size.
TEST_F(EntryAllocatorTest, AListOverTenSlabsIsLinkedBothWaysAndGivenBackWhole) {
  const int count = static_cast<int>(entries_in_first_slabs(9)) + 10;
  const std::size_t second = slab_entries(0) + 1;  // the second slab's first entry
  const std::vector<Entry*> entries = make_list(count);
  expect_linked(entries);
  EXPECT_EQ(entries_in_use(), count);
  EXPECT_EQ(entry_slabs_held(), 10);
  EXPECT_EQ(entry_slab_bytes(), static_cast<int64_t>(entries_in_first_slabs(10) * sizeof(Entry)));
  free_entries(entries[second + 5]);  // from an entry of the second slab
  EXPECT_EQ(entries_in_use(), 0);
  EXPECT_EQ(head_.next, nullptr);
  EXPECT_EQ(head_.prev, nullptr);
  EXPECT_EQ(entry_slabs_held(), 10) << "kept as spares";

  // Made again, the list is written over the same slabs, and links to them read back.
  const std::vector<Entry*> again = make_list(count);
  EXPECT_EQ(again[1], entries[1]);
  EXPECT_EQ(again[second], entries[second]);
  EXPECT_EQ(again.back(), entries.back());
  expect_linked(again);
  EXPECT_EQ(entry_slabs_held(), 10);
}

TEST_F(EntryAllocatorTest, SparesGoToTheHeapOnceAShorterListIsMade) {
  free_entries(&head_);
  make_list(static_cast<int>(entries_in_first_slabs(3)));
  EXPECT_EQ(entry_slabs_held(), 3);
  free_entries(&head_);
  const std::vector<Entry*> short_list = make_list(10);
  std::vector<uint32_t> numbers;
  for (Entry* e : short_list) numbers.push_back(EntryLink(e).number());
  release_spare_entry_slabs();
  EXPECT_EQ(entry_slabs_held(), 1);
  // The slab kept is still known for a slab's: links to its entries read back.
  expect_linked(short_list);
  for (std::size_t i = 0; i < short_list.size(); ++i) {
    EXPECT_EQ(EntryLink(short_list[i]).number(), numbers[i]) << i;
  }
  // Past it, a new slab is taken from the heap and linked like the first.
  free_entries(&head_);
  expect_linked(make_list(static_cast<int>(slab_entries(0)) + 1));
  EXPECT_EQ(entry_slabs_held(), 2);
  free_entries(&head_);
  release_spare_entry_slabs();
  EXPECT_EQ(entry_slabs_held(), 0);
  EXPECT_EQ(entry_slab_bytes(), 0);
}

TEST_F(EntryAllocatorTest, AllocationFailsWhenCountedAndAfterwardsGoesOn) {
  make_list(5);  // names written where the entries below will be
  free_entries(&head_);
  limit_entry_allocations(3);
  std::vector<Entry*> entries;
  for (int i = 0; i < 5; ++i) entries.push_back(allocate_entry());
  EXPECT_NE(entries[2], nullptr);
  EXPECT_EQ(entries[3], nullptr);
  EXPECT_EQ(entries[4], nullptr);
  EXPECT_EQ(entries_in_use(), 3);
  limit_entry_allocations(-1);
  Entry* later = allocate_entry();
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(later, entries[2] + 1) << "the same slab goes on";
  // A fresh entry is cleared, though a freed list wrote there.
  EXPECT_EQ(later->name[0], '\0');
  EXPECT_EQ(later->next, nullptr);
  EXPECT_EQ(later->mark_number, 0);
  // Given back one by one; nullptr is no entry.
  release_entry(nullptr);
  EXPECT_EQ(entries_in_use(), 4);
  for (Entry* e : {entries[0], entries[1], entries[2], later}) release_entry(e);
  EXPECT_EQ(entries_in_use(), 0);
  EXPECT_EQ(allocate_entry(), entries[0]) << "once every entry is back, the first slab is used again";
  release_entry(entries[0]);
}

}  // namespace
