// Directory search by pattern and attribute mask, interleaved searches, and a
// directory that goes away while it is searched.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dos_test_helpers.h"
#include "platform/dos/name_table.h"

namespace {

using dos_test::DosTree;
using dos_test::list;
using dos_test::list_in_batches;
using dos_test::Match;
using dos_test::names;
using Names = std::vector<std::string>;

constexpr uint8_t kDir = 0x10;
constexpr uint8_t kFile = 0x20;
constexpr uint8_t kVolume = 0x08;
constexpr uint8_t kDirOnly = platform::kAttrDirectoriesOnly;

class DosSearch : public DosTree {
 protected:
  void SetUp() override {
    DosTree::SetUp();
    for (const char* name :
         {"pic/SUN.JPG", "pic/moon.jpg", "pic/star.jpeg", "pic/README", "pic/DATA.Q4", "pic/PIC.MAG",
          "pic/LOADER.EXE", "pic/tool.com", "pic/sub/deep.jpg", "pic/ALBUM.OLD/x.jpg"}) {
      tov_test::write_file(path(name), "x");
    }
  }
};

TEST_F(DosSearch, PatternsAndMasks) {
  struct Case {
    const char* pattern;
    uint8_t mask;
    Names expected;
  };
  const Case cases[] = {
      // A pattern without a dot matches only names without an extension.
      {"A:\\PIC\\*", kDir, {".", "..", "README", "SUB"}},
      {"A:\\PIC\\*", 0, {"README"}},
      {"A:\\PIC\\*.*",
       kDir,
       {".", "..", "ALBUM.OLD", "DATA.Q4", "LOADER.EXE", "PIC.MAG", "README", "SUN.JPG", "MOON.JPG",
        "STAR~1.JPE", "SUB", "TOOL.COM"}},
      {"A:\\PIC\\*.*",
       0,
       {"DATA.Q4", "LOADER.EXE", "PIC.MAG", "README", "SUN.JPG", "MOON.JPG", "STAR~1.JPE", "TOOL.COM"}},
      {"A:\\PIC\\*.JPG", 0, {"SUN.JPG", "MOON.JPG"}},
      {"a:\\pic\\*.jpg", 0, {"SUN.JPG", "MOON.JPG"}},
      {"A:/PIC/*.JPG", 0, {"SUN.JPG", "MOON.JPG"}},
      {"A:\\PIC\\*.J?G", 0, {"SUN.JPG", "MOON.JPG"}},
      {"A:\\PIC\\*.JP", 0, {}},
      {"A:\\PIC\\*.JPGX", 0, {"SUN.JPG", "MOON.JPG"}},  // an extension is cut at three characters
      {"A:\\PIC\\S*.*", 0, {"SUN.JPG", "STAR~1.JPE"}},
      {"A:\\PIC\\S*X.*", 0, {"SUN.JPG", "STAR~1.JPE"}},  // '*' stands for the rest of its part
      {"A:\\PIC\\?UN.JPG", 0, {"SUN.JPG"}},
      {"A:\\PIC\\SU?.JPG", 0, {"SUN.JPG"}},
      {"A:\\PIC\\SUN?????.JPG", 0, {"SUN.JPG"}},  // '?' also stands for nothing at the end
      {"A:\\PIC\\??.JPG", 0, {}},
      {"A:\\PIC\\sun.jpg", 0, {"SUN.JPG"}},
      {"A:\\PIC\\*.Q4", 0, {"DATA.Q4"}},
      {"A:\\PIC\\*.MAG", 0, {"PIC.MAG"}},
      {"A:\\PIC\\*.COM", 0, {"TOOL.COM"}},
      {"A:\\PIC\\*.EXE", 0, {"LOADER.EXE"}},
      {"A:\\PIC\\*.OLD", 0, {}},
      {"A:\\PIC\\*.OLD", kDir, {"ALBUM.OLD"}},
      {"A:\\PIC\\SUB\\*", kDir, {".", ".."}},
      {"A:\\PIC\\SUB\\..\\*.JPG", 0, {"SUN.JPG", "MOON.JPG"}},
      {"A:\\*", kDir, {"PIC"}},
      {"A:\\..\\*", kDir, {"PIC"}},  // never above the root
      {"A:\\MISSING\\*", kDir, {}},
      {"A:\\PIC\\SUN.JPG\\*", kDir, {}},
      {"B:\\*", kDir, {}},
      {"A:\\PIC\\", kDir, {}},
      // Subdirectories only, in the order they come among the files.
      {"A:\\PIC\\*.*", kDir | kDirOnly, {".", "..", "ALBUM.OLD", "SUB"}},
      {"A:\\PIC\\*", kDir | kDirOnly, {".", "..", "SUB"}},
      {"A:\\PIC\\*.OLD", kDir | kDirOnly, {"ALBUM.OLD"}},
      {"A:\\PIC\\S*.*", kDir | kDirOnly, {"SUB"}},
      {"A:\\*.*", kDir | kDirOnly, {"PIC"}},
      {"A:\\PIC\\SUB\\*.*", kDir | kDirOnly, {".", ".."}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(names(list(c.pattern, c.mask)), c.expected) << c.pattern << " mask " << int(c.mask);
    // Many matches a call give the same, whichever limit ends the calls.
    for (int limit : {1, 2, 3, 64}) {
      EXPECT_EQ(list_in_batches(c.pattern, c.mask, limit), list(c.pattern, c.mask))
          << c.pattern << " mask " << int(c.mask) << " limit " << limit;
    }
  }
}

TEST_F(DosSearch, AttributesOfMatches) {
  EXPECT_EQ(list("A:\\PIC\\S*.*", kDir),
            (std::vector<Match>{{"SUN.JPG", kFile}, {"STAR~1.JPE", kFile}, {"SUB", kDir}}));
}

TEST_F(DosSearch, RelativePatternsUseTheCurrentDirectory) {
  ASSERT_EQ(chdir(path("pic").c_str()), 0);
  EXPECT_EQ(names(list("*.JPG", 0)), (Names{"SUN.JPG", "MOON.JPG"}));
  EXPECT_EQ(names(list("SUB\\*.JPG", 0)), (Names{"DEEP.JPG"}));
  EXPECT_EQ(names(list("\\*", kDir)), (Names{"PIC"}));
  EXPECT_EQ(names(list("A:*.Q4", 0)), (Names{"DATA.Q4"}));
  EXPECT_EQ(names(list("..\\*", kDir)), (Names{"PIC"}));
}

TEST_F(DosSearch, TheVolumeLabelIsTheDrivesOwn) {
  map({{'A', root_}, {'B', path("pic")}}, {{'A', "PICTURES"}});
  EXPECT_EQ(list("A:\\*", kVolume), (std::vector<Match>{{"PICTURES", kVolume}}));
  EXPECT_EQ(list("A:\\PIC\\*", kVolume), (std::vector<Match>{{"PICTURES", kVolume}}));
  EXPECT_EQ(list("B:\\*", kVolume), (std::vector<Match>{}));
  map({{'A', root_}}, {{'A', "写真集"}});
  EXPECT_EQ(list("A:\\*", kVolume), (std::vector<Match>{{"\x8E\xCA\x90\x5E\x8F\x57", kVolume}}));
}

TEST_F(DosSearch, SearchesInterleave) {
  platform::FindRecord files{}, dirs{}, other{};
  ASSERT_EQ(platform::find_first("A:\\PIC\\*.JPG", 0, &files), 0);
  ASSERT_EQ(platform::find_first("A:\\PIC\\*", kDir, &dirs), 0);
  ASSERT_EQ(platform::find_first("A:\\PIC\\SUB\\*.JPG", 0, &other), 0);
  EXPECT_STREQ(files.name, "SUN.JPG");
  EXPECT_STREQ(dirs.name, ".");
  EXPECT_STREQ(other.name, "DEEP.JPG");
  ASSERT_EQ(platform::find_next(&dirs), 0);
  EXPECT_STREQ(dirs.name, "..");
  ASSERT_EQ(platform::find_next(&files), 0);
  EXPECT_STREQ(files.name, "MOON.JPG");
  EXPECT_NE(platform::find_next(&other), 0);
  ASSERT_EQ(platform::find_next(&dirs), 0);
  EXPECT_STREQ(dirs.name, "README");
  EXPECT_NE(platform::find_next(&files), 0);
  EXPECT_NE(platform::find_next(&files), 0);
}

// The directory is checked once a search, when it begins: a search under way
// goes on over the names it began with, and the next search sees the change.
TEST_F(DosSearch, ADirectoryRemovedMidSearchIsGoneForTheNextSearch) {
  for (int i = 0; i < 50; ++i) tov_test::write_file(path("gone/f" + std::to_string(i) + ".jpg"), "x");
  platform::FindRecord record{};
  ASSERT_EQ(platform::find_first("A:\\GONE\\*.JPG", 0, &record), 0);
  ASSERT_EQ(platform::find_next(&record), 0);
  tov_test::remove_tree(path("gone"));
  int rest = 0;
  while (platform::find_next(&record) == 0) ++rest;
  EXPECT_EQ(rest, 48) << "the search ends where the names it began with end";
  EXPECT_NE(platform::find_next(&record), 0);
  EXPECT_NE(platform::find_first("A:\\GONE\\*.JPG", 0, &record), 0);
}

// Taken many at a time, a search goes on over its view as one taken one at a
// time does, and ends once the view is dropped.
TEST_F(DosSearch, ManyMatchesACallGoOnOverTheViewTheSearchBeganWith) {
  for (int i = 0; i < 150; ++i) tov_test::write_file(path("many/f" + std::to_string(i) + ".jpg"), "x");
  const std::vector<Match> whole = list("A:\\MANY\\*.JPG", 0);
  ASSERT_EQ(whole.size(), 150u);
  platform::FindRecord record{};
  ASSERT_EQ(platform::find_first("A:\\MANY\\*.JPG", 0, &record), 0);
  platform::FoundName found[64];
  ASSERT_EQ(platform::find_next_names(&record, found, 64), 64);
  tov_test::remove_tree(path("many"));
  // The rest of the view, across a call that ends it, then nothing.
  ASSERT_EQ(platform::find_next_names(&record, found, 64), 64);
  EXPECT_STREQ(found[63].name, whole[128].name.c_str());
  ASSERT_EQ(platform::find_next_names(&record, found, 64), 21);
  EXPECT_STREQ(found[20].name, whole[149].name.c_str());
  EXPECT_EQ(platform::find_next_names(&record, found, 64), 0);
  EXPECT_NE(platform::find_next(&record), 0);

  // A view that left the cache ends the search at the next call.
  for (int i = 0; i < 5; ++i) tov_test::write_file(path("gone/f" + std::to_string(i) + ".jpg"), "x");
  ASSERT_EQ(platform::find_first("A:\\GONE\\*.JPG", 0, &record), 0);
  platform::dos::directory_cache_clear();
  EXPECT_EQ(platform::find_next_names(&record, found, 64), 0);
  EXPECT_NE(platform::find_next(&record), 0);
}

TEST_F(DosSearch, ADirectoryReplacedMidSearchIsSeenByTheNextSearch) {
  for (int i = 0; i < 5; ++i) tov_test::write_file(path("swap/f" + std::to_string(i) + ".jpg"), "x");
  platform::FindRecord record{};
  ASSERT_EQ(platform::find_first("A:\\SWAP\\*.JPG", 0, &record), 0);
  tov_test::remove_tree(path("swap"));
  tov_test::write_file(path("swap/other.jpg"), "x");
  EXPECT_EQ(names(list("A:\\SWAP\\*.JPG", 0)), (Names{"OTHER.JPG"}));
  // The search begun before still holds its own names.
  ASSERT_EQ(platform::find_next(&record), 0);
  EXPECT_STREQ(record.name, "F1.JPG");
}

// Permissions do not bind root, so the search runs as an ordinary user in a
// child process that owns the directory and takes its own read right away.
TEST_F(DosSearch, ADirectoryMadeUnreadableMidSearchCannotBeSearchedAgain) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the tree to another user";
  const uid_t nobody = 65534;
  for (int i = 0; i < 5; ++i) tov_test::write_file(path("locked/f" + std::to_string(i) + ".jpg"), "x");
  for (std::string p = root_; p.size() > 1; p = p.substr(0, p.rfind('/'))) chmod(p.c_str(), 0755);
  ASSERT_EQ(chown(path("locked").c_str(), nobody, nobody), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (setgid(nobody) != 0 || setuid(nobody) != 0) _exit(2);
    platform::FindRecord record{};
    if (platform::find_first("A:\\LOCKED\\*.JPG", 0, &record) != 0) _exit(3);
    if (chmod(path("locked").c_str(), 0) != 0) _exit(4);
    if (platform::find_first("A:\\LOCKED\\*.JPG", 0, &record) == 0) _exit(6);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  chmod(path("locked").c_str(), 0755);
}

}  // namespace
