// Aliases the settings file names, kept for their host names across runs: a
// later run (here: the views and what the run remembered forgotten, the store
// read afresh) gives each its own name first and no other name.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "dos_test_helpers.h"
#include "platform/contract/frontend.h"
#include "platform/dos/alias_store.h"
#include "platform/dos_process.h"
#include "support/test_frontend.h"

namespace {

using dos_test::DosTree;

class DosAliasStore : public DosTree {
 protected:
  void SetUp() override {
    DosTree::SetUp();
    tov_test::install_test_frontend();
    const char* old = getenv("XDG_STATE_HOME");
    had_state_home_ = old != nullptr;
    if (had_state_home_) saved_state_home_ = old;
    setenv("XDG_STATE_HOME", state_.path.c_str(), 1);
    platform::dos::alias_store_forget();
  }
  void TearDown() override {
    if (had_state_home_) {
      setenv("XDG_STATE_HOME", saved_state_home_.c_str(), 1);
    } else {
      unsetenv("XDG_STATE_HOME");
    }
    platform::dos::alias_store_forget();
    platform::set_active_frontend(nullptr);
    DosTree::TearDown();
  }
  // A program that leaves a mark of its own when it runs.
  void program(const std::string& relative, const std::string& mark) {
    tov_test::write_executable(path(relative), "#!/bin/sh\necho ran > '" + path(mark) + "'\n");
  }
  // What a later start of the program sees.
  static void next_run() {
    platform::dos::directory_cache_clear();
    platform::dos::alias_store_forget();
  }
  int16_t run(const std::string& dos_path) {
    const char* argv[] = {dos_path.c_str(), nullptr};
    return platform::run_program(dos_path.c_str(), argv);
  }
  std::string host_of(const std::string& dos_path) {
    std::string host;
    if (!platform::dos_path_to_host(dos_path.c_str(), &host)) return "";
    return host;
  }

  tov_test::TempDir state_;
  bool had_state_home_ = false;
  std::string saved_state_home_;
};

TEST_F(DosAliasStore, ARegisteredFolderAliasKeepsItsProgramWhenASiblingSortsFirst) {
  program("tools/viewer one/VIEW", "one-ran");
  ASSERT_EQ(host_of("A:\\TOOLS\\VIEWER~1\\VIEW.EXE"), path("tools/viewer one/VIEW"));
  ASSERT_EQ(platform::reserve_path_aliases("A:\\TOOLS\\VIEWER~1\\VIEW.EXE"), 0);

  next_run();
  program("tools/viewer aaa/VIEW", "aaa-ran");  // sorts first: a fresh numbering gives it ~1
  EXPECT_EQ(host_of("A:\\TOOLS\\VIEWER~1\\VIEW.EXE"), path("tools/viewer one/VIEW"));
  EXPECT_EQ(host_of("A:\\TOOLS\\VIEWER~2\\VIEW.EXE"), path("tools/viewer aaa/VIEW"));
  EXPECT_EQ(run("A:\\TOOLS\\VIEWER~1\\VIEW.EXE"), 0);
  EXPECT_TRUE(tov_test::file_exists(path("one-ran")));
  EXPECT_FALSE(tov_test::file_exists(path("aaa-ran")));
}

TEST_F(DosAliasStore, ARegisteredProgramAliasKeepsItsProgramWhenAnotherIsInstalled) {
  program("bin/myviewer-gtk", "gtk-ran");
  ASSERT_EQ(host_of("A:\\BIN\\MYVIEW~1.EXE"), path("bin/myviewer-gtk"));
  ASSERT_EQ(platform::reserve_path_aliases("A:\\BIN\\MYVIEW~1.EXE"), 0);

  next_run();
  program("bin/myviewer-cli", "cli-ran");
  EXPECT_EQ(run("A:\\BIN\\MYVIEW~1.EXE"), 0);
  EXPECT_TRUE(tov_test::file_exists(path("gtk-ran")));
  EXPECT_FALSE(tov_test::file_exists(path("cli-ran")));
  EXPECT_EQ(names(dos_test::list("A:\\BIN\\*.EXE", 0)),
            (std::vector<std::string>{"MYVIEW~2.EXE", "MYVIEW~1.EXE"}));

  // Its name gone, the alias names nothing: the launch fails and no other program runs.
  ASSERT_EQ(unlink(path("bin/myviewer-gtk").c_str()), 0);
  next_run();
  EXPECT_EQ(run("A:\\BIN\\MYVIEW~1.EXE"), -1);
  EXPECT_FALSE(tov_test::file_exists(path("cli-ran")));
  EXPECT_EQ(names(dos_test::list("A:\\BIN\\*.EXE", 0)), (std::vector<std::string>{"MYVIEW~2.EXE"}));
  // Nor does a valid name spelled like it take it.
  program("bin/MYVIEW~1", "look-alike-ran");
  next_run();
  EXPECT_EQ(run("A:\\BIN\\MYVIEW~1.EXE"), -1);
  EXPECT_FALSE(tov_test::file_exists(path("look-alike-ran")));
}

TEST_F(DosAliasStore, TheStoreIsPrivateBoundedAndSurvivesItsOwnDamage) {
  tov_test::make_dirs(path("pics"));
  for (int i = 0; i < 3; ++i) tov_test::make_dirs(path("pics/long folder " + std::to_string(i)));
  ASSERT_EQ(platform::reserve_path_aliases("A:\\PICS\\LONGFO~3"), 0);
  struct stat st;
  ASSERT_EQ(stat((state_.path + "/tov").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Only the user's own folder is used: one that others may write is not trusted.
  ASSERT_EQ(chmod((state_.path + "/tov").c_str(), 0777), 0);
  next_run();
  EXPECT_EQ(platform::dos::reserved_aliases_in(path("pics")).size(), 0u);
  ASSERT_EQ(chmod((state_.path + "/tov").c_str(), 0700), 0);
  next_run();
  ASSERT_EQ(platform::dos::reserved_aliases_in(path("pics")).size(), 1u);
  EXPECT_EQ(platform::dos::reserved_aliases_in(path("pics"))[0].host_name, "long folder 2");

  // At most so many: the oldest go first.
  for (std::size_t i = 0; i < platform::dos::kMaxReservedAliases + 5; ++i)
    ASSERT_TRUE(platform::dos::reserve_alias(path("other"), "name " + std::to_string(i),
                                             "NAME~" + std::to_string(i)));
  next_run();
  EXPECT_EQ(platform::dos::reserved_aliases_in(path("pics")).size(), 0u);
  const auto kept = platform::dos::reserved_aliases_in(path("other"));
  ASSERT_EQ(kept.size(), platform::dos::kMaxReservedAliases);
  EXPECT_EQ(kept.back().host_name, "name " + std::to_string(platform::dos::kMaxReservedAliases + 4));

  // A store cut short or written over by hand costs its bad lines only.
  tov_test::write_file(state_.path + "/tov/aliases", "tov reserved aliases 1\n" + path("pics") +
                                                         " long%20folder%201 LONGFO~1\nbroken line\n" +
                                                         path("pics") + " cut");
  next_run();
  ASSERT_EQ(platform::dos::reserved_aliases_in(path("pics")).size(), 1u);
  EXPECT_EQ(platform::dos::reserved_aliases_in(path("pics"))[0].host_name, "long folder 1");
  EXPECT_EQ(host_of("A:\\PICS\\LONGFO~1"), path("pics/long folder 1"));
  EXPECT_EQ(host_of("A:\\PICS\\LONGFO~2"), path("pics/long folder 0"));
}

}  // namespace
