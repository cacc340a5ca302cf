// Reading real host directories, mapped as a drive, into the entry list.
#include "catalogue/directory_scan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/entry_allocator.h"
#include "catalogue/path_forms.h"
#include "support/headless_run.h"
#include "support/machine_view.h"

namespace {

class DirectoryScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(tov_test::configure_drives({{'A', root_.path}}, {}, &error)) << error;
    limit_entry_allocations(-1);
    // The slabs a test before left as spares (kept through a read) are not this one's.
    release_spare_entry_slabs();
  }
  void TearDown() override {
    free_entries(&head_);
    limit_entry_allocations(-1);
    EXPECT_EQ(entries_in_use(), 0) << "every entry after the head is freed";
  }
  void file(const std::string& relative) { tov_test::write_file(root_.path + "/" + relative, "x"); }
  void dir(const std::string& relative) { tov_test::make_dirs(root_.path + "/" + relative); }

  // Reads `search_path`; returns the names in list order, checking the links on the way.
  std::vector<std::string> read(const char* search_path, ListKind kind = ListKind::kImageFiles,
                                int16_t expected_result = 0) {
    char path[120];
    std::snprintf(path, sizeof path, "%s", search_path);
    int16_t result = read_directory(&head_, path, &dir_count_, &file_count_, &counts_, kind);
    EXPECT_EQ(result, expected_result);
    EXPECT_STREQ(path, search_path) << "the search path comes back unchanged";
    return names();
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    EXPECT_EQ(head_.prev, nullptr);
    for (Entry* e = &head_; e != nullptr; e = e->next) {
      if (e->next != nullptr) {
        EXPECT_EQ(e->next->prev, e);
      }
      out.push_back(e->name);
    }
    return out;
  }
  std::vector<int> flags(int16_t Entry::*field) {
    std::vector<int> out;
    for (Entry* e = &head_; e != nullptr; e = e->next) out.push_back(e->*field);
    return out;
  }
  std::vector<int> counts() { return {counts_.slot[0], counts_.slot[1], counts_.slot[2], counts_.slot[3]}; }

  tov_test::TempDir root_;
  Entry head_;
  EntryCount dir_count_ = -1, file_count_ = -1;
  CatalogueCounts counts_;
};

using Names = std::vector<std::string>;
using Ints = std::vector<int>;

TEST_F(DirectoryScanTest, SubdirectoriesFirstThenJpgQ4Mag) {
  dir("PIC/SUB2");
  dir("PIC/SUB1");
  dir("PIC/SUB.DIR");  // a lone asterisk finds only names without an extension
  file("PIC/B.JPG");
  file("PIC/A.JPG");
  file("PIC/Y.MAG");
  file("PIC/X.Q4");
  file("PIC/READ.TXT");
  file("PIC/TOOL.COM");
  file("PIC/NOEXT");
  EXPECT_EQ(read("A:\\PIC\\*"), (Names{".", "..", "SUB1", "SUB2", "A.JPG", "B.JPG", "X.Q4", "Y.MAG"}));
  EXPECT_EQ(flags(&Entry::is_directory), (Ints{1, 1, 1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(flags(&Entry::mark_number), (Ints{0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(flags(&Entry::page_start), (Ints{1, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(counts(), (Ints{4, 2, 1, 1}));
  EXPECT_EQ(dir_count_, 4);
  EXPECT_EQ(file_count_, 4);
}

TEST_F(DirectoryScanTest, HeadIsReusedAndOverwritten) {
  file("A.JPG");
  file("B.JPG");
  head_.is_directory = 1;
  head_.mark_number = 5;
  head_.page_start = 0;
  std::strcpy(head_.name, "OLDNAME.XYZ");
  Entry* head_before = &head_;
  EXPECT_EQ(read("A:\\*"), (Names{"A.JPG", "B.JPG"}));
  EXPECT_EQ(head_before, &head_);
  EXPECT_EQ(head_.is_directory, 0);
  EXPECT_EQ(head_.mark_number, 0);
  EXPECT_EQ(head_.page_start, 1);
}

TEST_F(DirectoryScanTest, RootWhoseFirstMatchIsAFile) {
  file("AAA.JPG");
  dir("BBB");
  file("BB.MAG");
  dir("CCC");
  EXPECT_EQ(read("A:\\*"), (Names{"BBB", "CCC", "AAA.JPG", "BB.MAG"}));
  EXPECT_EQ(head_.is_directory, 1);
  EXPECT_EQ(counts(), (Ints{2, 1, 0, 1}));
  EXPECT_EQ(dir_count_ + file_count_, 4);
}

TEST_F(DirectoryScanTest, RootWithFilesOnlyStartsWithTheFirstPatternThatMatches) {
  file("Z.MAG");
  file("Y.Q4");
  file("X.Q4");
  EXPECT_EQ(read("A:\\*"), (Names{"X.Q4", "Y.Q4", "Z.MAG"}));
  EXPECT_EQ(counts(), (Ints{0, 0, 2, 1}));
  EXPECT_EQ(flags(&Entry::is_directory), (Ints{0, 0, 0}));
}

TEST_F(DirectoryScanTest, EmptyDirectoryLeavesTheHeadAlone) {
  file("NOTE.TXT");
  read("A:\\*");
  EXPECT_EQ(dir_count_, 0);
  EXPECT_EQ(file_count_, 0);
  EXPECT_EQ(counts(), (Ints{0, 0, 0, 0}));
  EXPECT_EQ(head_.next, nullptr);
}

TEST_F(DirectoryScanTest, LoaderFilesComThenExeAndSlotThreeKept) {
  dir("BIN/TOOLS");
  file("BIN/B.EXE");
  file("BIN/A.EXE");
  file("BIN/C.COM");
  file("BIN/PIC.JPG");
  counts_.slot[3] = 77;
  EXPECT_EQ(read("A:\\BIN\\*", ListKind::kLoaderFiles),
            (Names{".", "..", "TOOLS", "C.COM", "A.EXE", "B.EXE"}));
  EXPECT_EQ(counts(), (Ints{3, 1, 2, 77}));
  EXPECT_EQ(file_count_, 3);
}

TEST_F(DirectoryScanTest, PageStartsEveryTwoSeventyTwoEntries) {
  struct Case {
    int files;
    std::vector<int> starts;  // 1-based positions with page_start 1
  };
  const Case cases[] = {{1, {1}}, {72, {1}}, {73, {1, 73}}, {144, {1, 73}}, {145, {1, 73, 145}}};
  for (const Case& c : cases) {
    tov_test::TempDir tree;
    std::string error;
    ASSERT_TRUE(tov_test::configure_drives({{'A', tree.path}}, {}, &error)) << error;
    for (int i = 0; i < c.files; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/F%04d.JPG", i % 10000);
      tov_test::write_file(tree.path + name, "x");
    }
    free_entries(&head_);
    read("A:\\*");
    std::vector<int> starts;
    int position = 1;
    for (Entry* e = &head_; e != nullptr; e = e->next, ++position) {
      if (e->page_start == 1) starts.push_back(position);
      EXPECT_TRUE(e->page_start == 0 || e->page_start == 1);
    }
    EXPECT_EQ(position - 1, c.files);
    EXPECT_EQ(starts, c.starts) << c.files << " entries";
  }
}

TEST_F(DirectoryScanTest, ScanStepsOnTheirOwn) {
  dir("PIC/SUB");
  file("PIC/A.JPG");
  file("PIC/B.Q4");
  EXPECT_EQ(scan_subdirectories("A:\\PIC\\*", &head_), 3);
  counts_.slot[0] = 3;
  char path[120] = "A:\\PIC\\*";
  EXPECT_EQ(scan_files(&head_, &counts_, ListKind::kImageFiles, path), 2);
  EXPECT_STREQ(path, "A:\\PIC\\*");
  EXPECT_EQ(names(), (Names{".", "..", "SUB", "A.JPG", "B.Q4"}));
  EXPECT_EQ(counts(), (Ints{3, 1, 1, 0}));
}

TEST_F(DirectoryScanTest, FailedAllocationReportsAndKeepsWhatWasLinked) {
  dir("PIC/SUB");
  for (const char* name : {"A.JPG", "B.JPG", "C.Q4", "D.MAG"}) file(std::string("PIC/") + name);
  struct Case {
    int allowed;  // successful allocations before the failure
    Names linked;
  };
  // The head takes "."; every further entry is one allocation.
  const Case cases[] = {
      {0, {"."}},
      {1, {".", ".."}},
      {2, {".", "..", "SUB"}},
      {3, {".", "..", "SUB", "A.JPG"}},
      {5, {".", "..", "SUB", "A.JPG", "B.JPG", "C.Q4"}},
  };
  for (const Case& c : cases) {
    free_entries(&head_);
    limit_entry_allocations(c.allowed);
    read("A:\\PIC\\*", ListKind::kImageFiles, 4);
    limit_entry_allocations(-1);
    EXPECT_EQ(names(), c.linked) << c.allowed;
    EXPECT_EQ(entries_in_use(), static_cast<int64_t>(c.linked.size()) - 1);
    free_entries(&head_);
    EXPECT_EQ(entries_in_use(), 0);
    EXPECT_EQ(head_.next, nullptr);
  }
  // The steps themselves report 9999.
  free_entries(&head_);
  head_.next = nullptr;
  limit_entry_allocations(1);
  EXPECT_EQ(scan_subdirectories("A:\\PIC\\*", &head_), kScanNoMemory);
  limit_entry_allocations(-1);
  free_entries(&head_);
  EXPECT_EQ(scan_subdirectories("A:\\PIC\\*", &head_), 3);
  counts_.slot[0] = 3;
  char path[120] = "A:\\PIC\\*";
  limit_entry_allocations(2);
  EXPECT_EQ(scan_files(&head_, &counts_, ListKind::kImageFiles, path), kScanNoMemory);
  limit_entry_allocations(-1);
}

// Matches come from the search many at a time; a failure inside a later
// call's matches still stops at once and keeps every entry linked before it.
TEST_F(DirectoryScanTest, AFailureAmongManyMatchesKeepsEveryEntryBeforeIt) {
  for (int i = 0; i < 200; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "MANY/F%03d.JPG", i);
    file(name);
  }
  const Names whole = read("A:\\MANY\\*");
  ASSERT_EQ(whole.size(), 202u);
  for (int allowed : {64, 65, 66, 130, 200}) {
    free_entries(&head_);
    limit_entry_allocations(allowed);
    read("A:\\MANY\\*", ListKind::kImageFiles, 4);
    limit_entry_allocations(-1);
    EXPECT_EQ(names(), Names(whole.begin(), whole.begin() + allowed + 1)) << allowed;
    EXPECT_EQ(entries_in_use(), allowed);
  }
  free_entries(&head_);
  EXPECT_EQ(entries_in_use(), 0);
}

TEST_F(DirectoryScanTest, FreeEntriesFromAnyEntryKeepsTheHead) {
  for (const char* name : {"A.JPG", "B.JPG", "C.JPG", "D.JPG"}) file(name);
  read("A:\\*");
  ASSERT_EQ(entries_in_use(), 3);
  head_.mark_number = 2;
  Entry* middle = head_.next->next;
  free_entries(middle);
  EXPECT_EQ(entries_in_use(), 0);
  EXPECT_EQ(head_.next, nullptr);
  EXPECT_STREQ(head_.name, "A.JPG");
  EXPECT_EQ(head_.mark_number, 2);
  EXPECT_EQ(head_.page_start, 1);
}

// The list a read made is given back at once only while it holds every entry
// in use; entries taken after the read, or before it, stay taken.
TEST_F(DirectoryScanTest, FreeingAReadListLeavesEntriesTakenBesideIt) {
  for (const char* name : {"A.JPG", "B.JPG", "C.JPG", "D.JPG"}) file(name);
  struct Case {
    const char* what;
    bool before_read;
  } cases[] = {{"taken after the read", false}, {"taken before the read", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Entry* other = nullptr;
    if (c.before_read) other = allocate_entry();
    read("A:\\*");
    if (!c.before_read) other = allocate_entry();
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(entries_in_use(), 4);
    free_entries(&head_);
    EXPECT_EQ(entries_in_use(), 1);
    EXPECT_EQ(head_.next, nullptr);
    release_entry(other);
    EXPECT_EQ(entries_in_use(), 0);
  }
  // One entry taken out of the list and given back after the read: the rest
  // go back by the links.
  read("A:\\*");
  Entry* last = head_.next->next->next;
  last->prev->next = nullptr;
  release_entry(last);
  ASSERT_EQ(entries_in_use(), 2);
  free_entries(&head_);
  EXPECT_EQ(entries_in_use(), 0);
  // Another list's head (here a list of the head alone) frees that list, not the one read.
  read("A:\\*");
  Entry other_head;
  free_entries(&other_head);
  EXPECT_EQ(entries_in_use(), 3);
  free_entries(head_.next->next);
  EXPECT_EQ(entries_in_use(), 0);
  EXPECT_EQ(head_.next, nullptr);
  // Read alone, the list goes back whole, and a second free finds nothing more.
  read("A:\\*");
  free_entries(&head_);
  EXPECT_EQ(entries_in_use(), 0);
  free_entries(&head_);
  EXPECT_EQ(entries_in_use(), 0);
}

// A directory past what 16 bits count is listed whole, and every count agrees with the list.
TEST_F(DirectoryScanTest, DirectoryPastSixteenBitCountsIsListedWhole) {
  dir("BIG/SUB");
  for (int i = 0; i < 32768; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "BIG/F%05d.JPG", i % 100000);
    file(name);
  }
  file("BIG/LAST.MAG");
  read("A:\\BIG\\*");
  EXPECT_EQ(dir_count_, 3);
  EXPECT_EQ(file_count_, 32769);
  EXPECT_EQ(counts(), (Ints{3, 32768, 0, 1}));
  int listed = 0, page_starts = 0;
  for (Entry* e = &head_; e != nullptr; e = e->next) {
    ++listed;
    page_starts += e->page_start;
  }
  EXPECT_EQ(listed, 32772);
  EXPECT_EQ(page_starts, (32772 + 71) / 72);
}

// Entries past the first slab are linked to it both ways and marked like the
// rest; the list is read again over the slabs the last one left, and a small
// directory read after it gives the spare slabs back.
TEST_F(DirectoryScanTest, AListLongerThanASlabIsReadFreedAndReadAgain) {
  const int files = static_cast<int>(entries_in_first_slabs(2)) + 100;
  dir("BIG/SUB");
  for (int i = 0; i < files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "BIG/F%06d.JPG", i % 1000000);
    file(name);
  }
  file("SMALL.JPG");
  const auto total = static_cast<std::size_t>(files) + 3;
  for (int round = 0; round < 2; ++round) {
    free_entries(&head_);
    const Names listed = read("A:\\BIG\\*");
    ASSERT_EQ(listed.size(), total) << "round " << round;
    char name[16];
    std::snprintf(name, sizeof name, "F%06d.JPG", files - 1);
    EXPECT_EQ(listed.back(), name);
    EXPECT_EQ(file_count_, files);
    std::size_t position = 0, back = 0;
    Entry* last = nullptr;
    for (Entry* e = &head_; e != nullptr; e = e->next, ++position) {
      ASSERT_EQ(e->page_start, position % kEntriesPerPage == 0 ? 1 : 0) << "at " << position;
      EXPECT_EQ(e->mark_number, 0);
      last = e;
    }
    for (Entry* e = last; e != nullptr; e = e->prev) ++back;
    EXPECT_EQ(back, total);
    EXPECT_EQ(entry_slabs_held(), 3);

    free_entries(&head_);
    EXPECT_EQ(read("A:\\*"), (Names{"BIG", "SMALL.JPG"}));
    EXPECT_EQ(entry_slabs_held(), 3) << "kept through one read, for the folder entered again";
    free_entries(&head_);
    EXPECT_EQ(read("A:\\*"), (Names{"BIG", "SMALL.JPG"}));
    EXPECT_EQ(entry_slabs_held(), 1) << "the spare slabs went to the heap at the second";
  }
}

// A count of exactly 9999 is a count, not the scan's no-memory value.
TEST_F(DirectoryScanTest, NineThousandNineHundredNinetyNineEntriesAreRead) {
  for (int i = 0; i < 9999; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "F%04d.Q4", i % 10000);
    file(name);
  }
  read("A:\\*");
  EXPECT_EQ(file_count_, 9999);
  EXPECT_EQ(counts(), (Ints{0, 0, 9999, 0}));
}

TEST_F(DirectoryScanTest, LeavingASubdirectoryComesBackToItsName) {
  dir("PIC/1997");
  dir("PIC/2001");
  file("PIC/2001/SUN.JPG");
  char path[120] = "A:\\PIC\\*";
  ASSERT_TRUE(enter_subdirectory("2001", path, sizeof path));
  free_entries(&head_);
  ASSERT_EQ(read_directory(&head_, path, &dir_count_, &file_count_, &counts_, ListKind::kImageFiles), 0);
  EXPECT_EQ(names(), (Names{".", "..", "SUN.JPG"}));
  char left[50];
  leave_to_parent(path, left, sizeof left);
  free_entries(&head_);
  ASSERT_EQ(read_directory(&head_, path, &dir_count_, &file_count_, &counts_, ListKind::kImageFiles), 0);
  EXPECT_STREQ(path, "A:\\PIC\\*");
  Entry* found = &head_;
  while (found != nullptr && std::strcmp(found->name, left) != 0) found = found->next;
  ASSERT_NE(found, nullptr) << left;
  EXPECT_EQ(found->is_directory, 1);
}

}  // namespace
