// The 8.3 view of real host directories, seen through find_first / find_next.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "dos_test_helpers.h"
#include "platform/dos/name_table.h"

namespace {

using dos_test::DosTree;
using dos_test::list;
using dos_test::Match;
using dos_test::names;

constexpr uint8_t kDir = 0x10;
constexpr uint8_t kFile = 0x20;

class DosNames : public DosTree {};

TEST_F(DosNames, NamesThatFitAreUpperCasedAndOthersGetAliases) {
  struct Case {
    const char* host;
    const char* dos;
  };
  const Case cases[] = {
      {"sun.jpg", "SUN.JPG"},
      {"Readme", "README"},
      {"longfilename.jpeg", "LONGFI~1.JPE"},
      {"two words.jpg", "TWOWOR~1.JPG"},
      {"a.b.c", "AB~1.C"},
      {"plus+sign.q4", "PLUS_S~1.Q4"},
      {"trailing.", "TRAILI~1"},
      {"12345678.mag", "12345678.MAG"},
      {"123456789.mag", "123456~1.MAG"},
  };
  for (const Case& c : cases) tov_test::write_file(path(c.host), "x");
  std::vector<std::string> shown = names(list("A:\\*.*", kDir));
  for (const Case& c : cases) {
    EXPECT_NE(std::find(shown.begin(), shown.end(), c.dos), shown.end())
        << c.host << " should show as " << c.dos;
  }
  EXPECT_EQ(shown.size(), std::size(cases));
}

TEST_F(DosNames, DirectoryOrderIsBytewiseAndCaseCollisionsGetAliasesInThatOrder) {
  for (const char* name : {"b", "Z", "a", "_", "B"}) tov_test::write_file(path(name), "x");
  // Bytewise: "B" < "Z" < "_" < "a" < "b"; "b" meets "B", which came first.
  EXPECT_EQ(names(list("A:\\*", 0)), (std::vector<std::string>{"B", "Z", "_", "A", "B~1"}));
}

TEST_F(DosNames, ThreeNamesDifferingInCase) {
  for (const char* name : {"photo.jpg", "Photo.jpg", "PHOTO.JPG"}) tov_test::write_file(path(name), "x");
  EXPECT_EQ(names(list("A:\\*.JPG", 0)),
            (std::vector<std::string>{"PHOTO.JPG", "PHOTO~1.JPG", "PHOTO~2.JPG"}));
}

TEST_F(DosNames, AnAliasSkipsANumberThatAValidNameAlreadyHolds) {
  // The valid names claim theirs before any alias is given, although the
  // long names sort first ('L' < '~').
  tov_test::write_file(path("LONGFI~1.JPG"), "x");
  tov_test::write_file(path("LONGFI~2.JPG"), "x");
  tov_test::write_file(path("LONGFILE-A.JPG"), "x");
  tov_test::write_file(path("LONGFILE-B.JPG"), "x");
  EXPECT_EQ(names(list("A:\\*.JPG", 0)),
            (std::vector<std::string>{"LONGFI~3.JPG", "LONGFI~4.JPG", "LONGFI~1.JPG", "LONGFI~2.JPG"}));
}

TEST_F(DosNames, JapaneseNamesAreShownInShiftJis) {
  tov_test::write_file(path("写真.jpg"), "x");                // 8E CA 90 5E
  tov_test::write_file(path("表.jpg"), "x");                  // 95 5C: a trail byte that is the backslash
  tov_test::write_file(path("ツ.txt"), "x");                  // 83 63: a trail byte that is a small letter
  tov_test::write_file(path("日本語のファイル名.jpg"), "x");  // 18 bytes: an alias of whole characters
  tov_test::write_file(path("a日本語ファイル.jpg"), "x");     // the sixth byte would split 語
  std::vector<std::string> shown = names(list("A:\\*.*", 0));
  std::sort(shown.begin(), shown.end());
  std::vector<std::string> expected = {
      "\x8E\xCA\x90\x5E.JPG",    "\x95\x5C.JPG", "\x83\x63.TXT", "\x93\xFA\x96\x7B\x8C\xEA~1.JPG",
      "A\x93\xFA\x96\x7B~1.JPG",
  };
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(shown, expected);
  // In patterns too a double-byte character is one character.
  EXPECT_EQ(names(list("A:\\\x95\x5C.*", 0)), (std::vector<std::string>{"\x95\x5C.JPG"}));
  EXPECT_EQ(names(list("A:\\?.JPG", 0)), (std::vector<std::string>{"\x95\x5C.JPG"}));
  EXPECT_EQ(names(list("A:\\??.JPG", 0)), (std::vector<std::string>{"\x8E\xCA\x90\x5E.JPG", "\x95\x5C.JPG"}));
  EXPECT_EQ(names(list("A:\\\x83\x63.txt", 0)), (std::vector<std::string>{"\x83\x63.TXT"}));
}

TEST_F(DosNames, AShiftJisPathWithABackslashTrailByteIsFollowed) {
  tov_test::write_file(path("表/sun.jpg"), "x");
  EXPECT_EQ(names(list("A:\\\x95\x5C\\*.JPG", 0)), (std::vector<std::string>{"SUN.JPG"}));
  std::string host;
  ASSERT_TRUE(platform::dos_path_to_host("A:\\\x95\x5C\\SUN.JPG", &host));
  EXPECT_EQ(host, path("表/sun.jpg"));
}

TEST_F(DosNames, DotNamesAreNeverShown) {
  tov_test::write_file(path(".hidden"), "x");
  tov_test::write_file(path(".profile.jpg"), "x");
  tov_test::make_dirs(path(".config"));
  tov_test::write_file(path("seen.jpg"), "x");
  EXPECT_EQ(names(list("A:\\*.*", kDir)), (std::vector<std::string>{"SEEN.JPG"}));
  EXPECT_EQ(names(list("A:\\*", kDir)), (std::vector<std::string>{}));
}

TEST_F(DosNames, ExecutablesWithoutExtensionAreShownAsExe) {
  tov_test::write_executable(path("viewer"), "#!/bin/sh\n");
  tov_test::write_executable(path("averylongprogram"), "#!/bin/sh\n");
  tov_test::write_executable(path("tool.sh"), "#!/bin/sh\n");
  tov_test::write_file(path("notes"), "x");
  tov_test::write_file(path("prog.com"), "x");
  tov_test::make_dirs(path("bin"));
  EXPECT_EQ(list("A:\\*.*", kDir), (std::vector<Match>{{"AVERYL~1.EXE", kFile},
                                                       {"BIN", kDir},
                                                       {"NOTES", kFile},
                                                       {"PROG.COM", kFile},
                                                       {"TOOL.SH", kFile},
                                                       {"VIEWER.EXE", kFile}}));
  EXPECT_EQ(names(list("A:\\*.EXE", 0)), (std::vector<std::string>{"AVERYL~1.EXE", "VIEWER.EXE"}));
}

TEST_F(DosNames, AnExecutableMeetingItsExeTwinGetsAnAlias) {
  tov_test::write_executable(path("run"), "#!/bin/sh\n");
  tov_test::write_file(path("RUN.EXE"), "x");
  EXPECT_EQ(names(list("A:\\*.EXE", 0)), (std::vector<std::string>{"RUN.EXE", "RUN~1.EXE"}));
  std::string host;
  ASSERT_TRUE(platform::dos_path_to_host("A:\\RUN~1.EXE", &host));
  EXPECT_EQ(host, path("run"));
}

TEST_F(DosNames, ASubdirectoryListsDotAndDotDotFirstAndARootDoesNot) {
  tov_test::write_file(path("pic/a.jpg"), "x");
  tov_test::make_dirs(path("pic/inner"));
  tov_test::write_file(path("top.jpg"), "x");
  EXPECT_EQ(list("A:\\PIC\\*.*", kDir),
            (std::vector<Match>{{".", kDir}, {"..", kDir}, {"A.JPG", kFile}, {"INNER", kDir}}));
  EXPECT_EQ(list("A:\\*.*", kDir), (std::vector<Match>{{"PIC", kDir}, {"TOP.JPG", kFile}}));
  // The same host directory as the root of another drive lists no "." and "..".
  map({{'A', root_}, {'B', path("pic")}});
  EXPECT_EQ(list("B:\\*.*", kDir), (std::vector<Match>{{"A.JPG", kFile}, {"INNER", kDir}}));
  EXPECT_EQ(names(list("A:\\PIC\\*", kDir)), (std::vector<std::string>{".", "..", "INNER"}));
}

TEST_F(DosNames, TheSameDirectoryAlwaysGetsTheSameAliases) {
  const std::vector<std::string> host_names = {"longfilename one.jpg", "longfilename two.jpg",
                                               "LongFileName.jpg", "longfilename.jpg",
                                               "LONGFILENAME three.jpg"};
  tov_test::make_dirs(path("first"));
  tov_test::make_dirs(path("second"));
  for (const std::string& n : host_names) tov_test::write_file(path("first/" + n), "x");
  for (auto it = host_names.rbegin(); it != host_names.rend(); ++it)
    tov_test::write_file(path("second/" + *it), "x");
  std::vector<Match> first = list("A:\\FIRST\\*.JPG", 0);
  ASSERT_EQ(first.size(), host_names.size());
  EXPECT_EQ(list("A:\\FIRST\\*.JPG", 0), first);
  platform::dos::directory_cache_clear();
  EXPECT_EQ(list("A:\\FIRST\\*.JPG", 0), first);
  // Made in the opposite order, the same names give the same aliases.
  EXPECT_EQ(list("A:\\SECOND\\*.JPG", 0), first);
}

// A DOS path taken earlier in the run (the settings file's, a loader's) must go
// on naming the same host file when a name that sorts before it comes or goes.
TEST_F(DosNames, AnAliasStaysWithItsNameForTheRunWhileNamesComeAndGoBesideIt) {
  tov_test::make_dirs(path("my-programs/tov"));
  ASSERT_EQ(names(list("A:\\*.*", kDir)), (std::vector<std::string>{"MY-PRO~1"}));
  std::string host;
  ASSERT_TRUE(platform::dos_path_to_host("A:\\MY-PRO~1\\TOV", &host));
  EXPECT_EQ(host, path("my-programs/tov"));

  // "my-pro-archive" sorts first and would take ~1 in a fresh view.
  tov_test::make_dirs(path("my-pro-archive"));
  EXPECT_EQ(names(list("A:\\*.*", kDir)), (std::vector<std::string>{"MY-PRO~2", "MY-PRO~1"}));
  ASSERT_TRUE(platform::dos_path_to_host("A:\\MY-PRO~1\\TOV", &host));
  EXPECT_EQ(host, path("my-programs/tov"));
  // Gone and back, the names keep what they had.
  ASSERT_EQ(rmdir(path("my-pro-archive").c_str()), 0);
  EXPECT_EQ(names(list("A:\\*.*", kDir)), (std::vector<std::string>{"MY-PRO~1"}));
  tov_test::make_dirs(path("my-pro-archive"));
  EXPECT_EQ(names(list("A:\\*.*", kDir)), (std::vector<std::string>{"MY-PRO~2", "MY-PRO~1"}));

  // A valid 8.3 name still claims its own name before a remembered alias.
  tov_test::make_dirs(path("MY-PRO~1"));
  EXPECT_EQ(names(list("A:\\*.*", kDir)), (std::vector<std::string>{"MY-PRO~1", "MY-PRO~2", "MY-PRO~3"}));
}

// The cache holds a few dozen views; a view that leaves it (for the folders
// visited since, or because its folder changed) leaves its aliases behind.
TEST_F(DosNames, AnAliasStaysWithItsNameAfterItsViewLeftTheCache) {
  tov_test::make_dirs(path("my-programs/tov"));
  // Aliases of two digits, and a '~' of the name's own.
  for (int i = 0; i < 12; ++i) tov_test::make_dirs(path("my~pro ject " + std::to_string(i)));
  const std::vector<std::string> given = names(list("A:\\*.*", kDir));
  ASSERT_EQ(given.front(), "MY-PRO~1");
  ASSERT_NE(std::find(given.begin(), given.end(), "MY~PR~12"), given.end());
  // Other folders' views push the root's out of the cache.
  for (int i = 0; i < 40; ++i) {
    const std::string folder = path("my-programs/tov/f" + std::to_string(i));
    tov_test::make_dirs(folder);
    platform::dos::TableRef ref;
    ASSERT_TRUE(platform::dos::directory_table(folder, &ref));
  }
  // New names that sort first would take ~1 in a fresh view.
  tov_test::make_dirs(path("my-pro-archive"));
  tov_test::make_dirs(path("my~pro !"));
  const std::vector<std::string> after = names(list("A:\\*.*", kDir));
  const std::vector<std::string> expected = {"MY-PRO~2", "MY-PRO~1", "MY~PR~13"};
  ASSERT_EQ(after.size(), given.size() + 2);
  EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + 2),
            std::vector<std::string>(expected.begin(), expected.begin() + 2));
  EXPECT_EQ(after[2], expected[2]);
  std::vector<std::string> kept(after.begin() + 3, after.end());
  kept.insert(kept.begin(), after[1]);
  EXPECT_EQ(kept, given);
}

// A camera folder of thousands of long names: every alias handed out stays
// with its host name, however far down the folder it stands, when a new name
// that sorts before it takes an alias.
TEST_F(DosNames, EveryAliasOfALargeFolderStaysWithItsNameWhenANameComesBeforeIt) {
  constexpr int kPictures = 5000;
  tov_test::make_dirs(path("camera"));
  char name[64];
  for (int i = 0; i < kPictures; ++i) {
    std::snprintf(name, sizeof name, "camera/IMG long name %05d.jpg", i);
    tov_test::write_file(path(name), "x");
  }
  const std::vector<Match> before = list("A:\\CAMERA\\*.JPG", 0);
  ASSERT_EQ(before.size(), static_cast<std::size_t>(kPictures));
  std::vector<std::pair<std::string, std::string>> alias_to_host;
  for (int i : {0, 4095, 4096, 4462, 4463, kPictures - 1}) {
    std::string host;
    ASSERT_TRUE(platform::dos_path_to_host(
        ("A:\\CAMERA\\" + before[static_cast<std::size_t>(i)].name).c_str(), &host));
    alias_to_host.emplace_back(before[static_cast<std::size_t>(i)].name, host);
  }
  // Made by a loader: it sorts before every other name of the folder.
  tov_test::write_file(path("camera/IMG long name 0.jpg"), "x");
  const std::vector<Match> after = list("A:\\CAMERA\\*.JPG", 0);
  ASSERT_EQ(after.size(), static_cast<std::size_t>(kPictures + 1));
  for (const auto& [alias, host] : alias_to_host) {
    std::string now;
    ASSERT_TRUE(platform::dos_path_to_host(("A:\\CAMERA\\" + alias).c_str(), &now)) << alias;
    EXPECT_EQ(now, host) << alias;
  }
  // The listing keeps its order: the new name first, then the old aliases as they were.
  EXPECT_EQ(std::vector<Match>(after.begin() + 1, after.end()), before);
}

// A directory large enough to be sorted by its names' first bytes and then
// by whole names still comes out in bytewise order: short names, names that
// share their first eight bytes, names that differ in any byte.
TEST(DosNameTable, ALargeDirectoryIsInBytewiseOrder) {
  std::string arena;
  std::vector<platform::dos::HostEntry> entries;
  std::vector<std::string> expected;
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  const std::string alphabet = "aAbB09_-~xyz";
  for (int i = 0; i < 5000; ++i) {
    std::string name;
    const int length = 1 + static_cast<int>(next() >> 16) % 14;
    for (int c = 0; c < length; ++c) name.push_back(alphabet[(next() >> 16) % alphabet.size()]);
    if (i % 3 == 0) name = "shared-prefix-" + name;
    // Shared over several eight-byte steps, and names that begin others.
    if (i % 5 == 0) name = "a prefix that many long names share, " + name;
    if (i % 7 == 0) name = "a prefix that many long names share, " + name.substr(0, name.size() / 2);
    if (std::find(expected.begin(), expected.end(), name) != expected.end()) continue;
    expected.push_back(name);
    entries.push_back(
        {static_cast<uint32_t>(arena.size()), static_cast<uint32_t>(name.size()), false, false});
    arena += name;
  }
  platform::dos::DirTable table;
  platform::dos::name_host_entries(arena, entries, &table);
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> listed;
  for (const platform::dos::NameEntry& e : table.entries) listed.emplace_back(table.host_name(e));
  EXPECT_EQ(listed, expected);
  // Stored names are kept as what they share with the one before: made again
  // one by one, in a walk, and looked up, each is whole.
  std::vector<std::string> walked;
  platform::dos::for_each_host_name(table,
                                    [&](std::size_t, std::string_view name) { walked.emplace_back(name); });
  EXPECT_EQ(walked, expected);
  for (const std::string& name : expected) {
    const platform::dos::NameEntry* found = platform::dos::find_host_name(table, name);
    ASSERT_NE(found, nullptr) << name;
    EXPECT_EQ(table.host_name(*found), name);
  }
}

// An 8.3 name is made a word at a time from its view: every length up to
// twelve bytes, in each form, and the last names of both arenas, come out
// whole with nothing after them.
TEST(DosNameTable, EveryFormAndLengthOfAnEightThreeName) {
  struct Case {
    const char* host;
    const char* dos;
  };
  const Case cases[] = {
      {"A", "A"},
      {"b", "B"},
      {"ABCDEFG", "ABCDEFG"},
      {"abcdefgh", "ABCDEFGH"},
      {"ABCDEFGH.J", "ABCDEFGH.J"},
      {"abcdefgh.jp", "ABCDEFGH.JP"},
      {"ABCDEFGH.JPG", "ABCDEFGH.JPG"},
      {"zyx_{}~`.q4", "ZYX_{}~`.Q4"},                            // bytes beside the letters stay
      {"\x8E\xCA\x90\x5E.jpg", "\x8E\xCA\x90\x5E.JPG"},          // a Shift-JIS name of its own
      {"\xE5\x86\x99\xE7\x9C\x9F.mag", "\x8E\xCA\x90\x5E.MAG"},  // UTF-8, stored in Shift-JIS
      {"a long name of a picture.jpg", "ALONGN~1.JPG"},          // an alias of twelve bytes
      {"long name two.jpg", "LONGNA~1.JPG"},
      {"x y.jpg", "XY~1.JPG"},
      // The views keep names by extension, MAG the last of those stored and
      // other extensions the last of all.
      {"\xE5\x86\x99\xE7\x9C\x9F\xE5\x86\x99\xE7\x9C\x9F.mag",  // the arena's last stored name
       "\x8E\xCA\x90\x5E\x8E\xCA\x90\x5E.MAG"},
      {"zzzzzzzz.txt", "ZZZZZZZZ.TXT"},  // the arena's last own name
  };
  std::string arena;
  std::vector<platform::dos::HostEntry> entries;
  for (const Case& c : cases) {
    const std::string host = c.host;
    entries.push_back(
        {static_cast<uint32_t>(arena.size()), static_cast<uint32_t>(host.size()), false, false});
    arena += host;
  }
  platform::dos::DirTable table;
  platform::dos::name_host_entries(arena, entries, &table);
  ASSERT_EQ(table.entries.size(), std::size(cases));
  for (const Case& c : cases) {
    const platform::dos::NameEntry* entry = platform::dos::find_host_name(table, c.host);
    ASSERT_NE(entry, nullptr) << c.host;
    char written[13];
    std::memset(written, '#', sizeof written);
    table.write_dos_name(*entry, written);
    EXPECT_EQ(std::string(written, sizeof written),
              std::string(c.dos) + std::string(sizeof written - std::strlen(c.dos), '\0'))
        << c.host;
  }
}

TEST_F(DosNames, ANameThatIsNotUtf8GetsAnAlias) {
  tov_test::write_file(path("\xFF\xFEpic.jpg"), "x");
  tov_test::write_file(path("ok.jpg"), "x");
  std::vector<std::string> shown = names(list("A:\\*.JPG", 0));
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], "OK.JPG");
  EXPECT_EQ(shown[1], "__PIC~1.JPG");
  std::string host;
  ASSERT_TRUE(platform::dos_path_to_host("A:\\__PIC~1.JPG", &host));
  EXPECT_EQ(host, path("\xFF\xFEpic.jpg"));
}

// Archives made on the PC-98 unpack with Shift-JIS names: a name that is no
// UTF-8 but valid Shift-JIS is its own bytes, under the 8.3 rule like any
// other, and its DOS name leads back to the host's bytes. A name that is
// valid UTF-8 is UTF-8, even where its bytes would be Shift-JIS too.
TEST_F(DosNames, ShiftJisHostNamesAreTheirOwnBytes) {
  struct Case {
    const char* host;
    const char* dos;
  };
  const Case cases[] = {
      {"\x8E\xCA\x90\x5E.JPG", "\x8E\xCA\x90\x5E.JPG"},         // 写真.JPG
      {"\x8E\xCA\x90\x5E.jpg", "\x8E\xCA\x90\x5E~1.JPG"},       // the same name in other case
      {"\x95\x5C.jpg", "\x95\x5C.JPG"},                         // 表: a backslash trail byte
      {"\xB1\xB2.mag", "\xB1\xB2.MAG"},                         // ｱｲ: half-width katakana
      {"\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x8E\xCA\x90\x5E.jpg",  // 日本語の写真: 12 bytes
       "\x93\xFA\x96\x7B\x8C\xEA~1.JPG"},
      {"\xC3\xA9.jpg", "_~1.JPG"},  // é in UTF-8 (ﾃｩ in Shift-JIS): UTF-8, and no Shift-JIS form
  };
  for (const Case& c : cases) tov_test::write_file(path(c.host), "x");
  mkdir(path("\x8B\x9E\x93\x73").c_str(), 0755);  // 京都
  tov_test::write_file(path("\x8B\x9E\x93\x73/sun.jpg"), "x");
  std::vector<std::string> shown = names(list("A:\\*.*", kDir));
  for (const Case& c : cases) {
    EXPECT_NE(std::find(shown.begin(), shown.end(), c.dos), shown.end())
        << c.host << " should show as " << c.dos;
  }
  EXPECT_NE(std::find(shown.begin(), shown.end(), "\x8B\x9E\x93\x73"), shown.end());
  for (const Case& c : cases) {
    std::string host;
    ASSERT_TRUE(platform::dos_path_to_host((std::string("A:\\") + c.dos).c_str(), &host)) << c.dos;
    EXPECT_EQ(host, path(c.host));
  }
  EXPECT_EQ(names(list("A:\\\x8B\x9E\x93\x73\\*.JPG", 0)), (std::vector<std::string>{"SUN.JPG"}));
}

TEST_F(DosNames, ANameOf255BytesGetsAnAlias) {
  std::string name(251, 'x');
  name += ".jpg";
  ASSERT_EQ(name.size(), 255u);
  tov_test::write_file(path(name), "x");
  EXPECT_EQ(names(list("A:\\*.JPG", 0)), (std::vector<std::string>{"XXXXXX~1.JPG"}));
}

TEST_F(DosNames, LinksAreFollowedAndWhatCannotBeExaminedIsLeftOut) {
  tov_test::make_dirs(path("target"));
  tov_test::write_file(path("file.jpg"), "x");
  ASSERT_EQ(symlink(path("target").c_str(), path("linkdir").c_str()), 0);
  ASSERT_EQ(symlink(path("file.jpg").c_str(), path("link.jpg").c_str()), 0);
  ASSERT_EQ(symlink(path("nowhere").c_str(), path("dangling.jpg").c_str()), 0);
  ASSERT_EQ(symlink("loop.jpg", path("loop.jpg").c_str()), 0);
  ASSERT_EQ(mkfifo(path("pipe.jpg").c_str(), 0644), 0);
  EXPECT_EQ(
      list("A:\\*.*", kDir),
      (std::vector<Match>{{"FILE.JPG", kFile}, {"LINK.JPG", kFile}, {"LINKDIR", kDir}, {"TARGET", kDir}}));
}

TEST_F(DosNames, ANewFileShowsOnTheNextSearch) {
  tov_test::write_file(path("one.jpg"), "x");
  EXPECT_EQ(names(list("A:\\*.JPG", 0)), (std::vector<std::string>{"ONE.JPG"}));
  tov_test::write_file(path("two.jpg"), "x");
  EXPECT_EQ(names(list("A:\\*.JPG", 0)), (std::vector<std::string>{"ONE.JPG", "TWO.JPG"}));
  ASSERT_EQ(unlink(path("one.jpg").c_str()), 0);
  EXPECT_EQ(names(list("A:\\*.JPG", 0)), (std::vector<std::string>{"TWO.JPG"}));
}

}  // namespace
