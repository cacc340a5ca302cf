// run_loader in this process, against real loader scripts: the command line it
// builds, its results, and what a hundred runs leave behind.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>

#include "launch/launcher.h"
#include "launch/loader_options.h"
#include "settings/loader_settings.h"
#include "support/headless_run.h"
#include "support/machine_view.h"
#include "support/test_frontend.h"

namespace {

// Runs run_loader and show_loader_options inside the test process against small shell scripts,
// then checks the arguments passed, the result, the stop flag, the key waits and the descriptors
// and children left behind. The fixture maps drive A: to a temporary directory, and loader() puts
// a script there that records its arguments before it runs the body chosen by the test. The test
// front end answers a wait for a key at once and counts it, so an unwanted wait shows as a wrong
// number instead of a hang. The counters and g_loader_settings are globals that outlive a fixture,
// so SetUp must reset them before each test.
int open_descriptor_count() {
  DIR* dir = opendir("/proc/self/fd");
  // Without /proc the result is -1, which the caller rejects before it compares two counts;
  // otherwise -1 would equal -1 and the check would pass.
  if (dir == nullptr) return -1;
  int count = 0;
  while (dirent* entry = readdir(dir)) {
    // Skips "." and "..", which are not descriptors.
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count - 1;  // the descriptor of this listing
}

// True when this process has no child at all, reaped or not.
bool no_children_left() {
  errno = 0;
  // A living child makes waitpid return 0 and an unreaped one makes it return its pid, so both
  // give false. An unreaped child is collected by this very call, so a second call could answer
  // differently.
  return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

// A front end that types one key whenever the program waits for one, and counts the waits.
int g_key_waits = 0;
// The count goes up before the key is typed, and the typed key is what lets the wait end.
void type_a_key() {
  ++g_key_waits;
  tov_test::type_character('x');
}
// Keys typed while a loader runs, when a test asks for them.
// The loader waits for the file `g_typed_marker` so that the keys surely come while it runs.
bool g_type_while_running = false;
int g_keys_typed_while_running = 0;
std::string g_typed_marker;
void type_while_running(int) {
  if (g_type_while_running && g_keys_typed_while_running < 3) {
    ++g_keys_typed_while_running;
    tov_test::type_character('k');
    // The marker is written only after the third key, so a script waiting for it cannot end with
    // fewer than three keys typed.
    if (g_keys_typed_while_running == 3) tov_test::write_file(g_typed_marker, "typed");
  }
}
void install_key_typing_frontend() {
  tov_test::TestFrontend& frontend = tov_test::install_test_frontend();
  frontend.on_wait_for_character = type_a_key;
  frontend.on_child_running = type_while_running;
}

class RunLoader : public ::testing::Test {
 protected:
  // Order matters for the front end, which must be in place before a loader runs. The globals come
  // first so that no count from an earlier test is carried over.
  void SetUp() override {
    g_key_waits = 0;
    g_keys_typed_while_running = 0;
    g_type_while_running = false;
    install_key_typing_frontend();
    std::string error;
    ASSERT_TRUE(tov_test::configure_drives({{'A', dir.path}}, {}, &error)) << error;
    reset_loader_settings(&g_loader_settings);
    tov_test::write_file(dir.path + "/PIC/SUN.JPG", "picture");
  }
  // Unmaps the drive while dir still exists, since the fixture's members are destroyed after
  // TearDown.
  void TearDown() override {
    tov_test::uninstall_test_frontend();
    std::string error;
    tov_test::configure_drives({}, {}, &error);
  }
  // Each argument is written in square brackets and each run ends with a line feed, so the record
  // shows where arguments begin and end. The body comes last, so its exit status or signal is that
  // of the whole script. The file is named jload while the setting says JLOAD.EXE, so these tests
  // also rely on the lookup from one to the other.
  void loader(const std::string& body) {
    tov_test::write_executable(dir.path + "/jload",
                               "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done >> '" + record() +
                                   "'\necho >> '" + record() + "'\n" + body + "\n");
    std::strcpy(g_loader_settings.loader[0], "A:\\JLOAD.EXE");
  }
  std::string record() const { return dir.path + "/record.txt"; }
  tov_test::TempDir dir;
};

// The picture is given as a drive path and must reach the script as a host path, between the two
// options and as one argument.
TEST_F(RunLoader, PatternFourPassesOptionOneTheFileAndOptionTwo) {
  loader("exit 0");
  g_loader_settings.pattern[0] = 4;
  std::strcpy(g_loader_settings.option1[0], "-a");
  std::strcpy(g_loader_settings.option2[0], "-b");
  int16_t stop_flag = 0;
  EXPECT_EQ(run_loader(kImageJpg, &stop_flag, "A:\\PIC\\SUN.JPG"), 0);
  EXPECT_EQ(tov_test::read_file(record()), "[-a][" + dir.path + "/PIC/SUN.JPG][-b]\n");
}

// Only zero or nonzero is fixed here, not the exact value that a failing exit or a signal gives.
struct ResultCase {
  const char* body;
  bool nonzero;
};

void PrintTo(const ResultCase& c, std::ostream* os) {
  *os << c.body;
}

class RunLoaderResult : public RunLoader, public ::testing::WithParamInterface<ResultCase> {};

// With the flag at 0 no body leads to a wait. With the flag at 1, "exit 0" gives one wait and
// keeps the flag at 1, while "exit 1" gives no wait and drops the flag to 0.
TEST_P(RunLoaderResult, WaitsForAKeyOnlyAfterANormalEndWithTheFlagUp) {
  loader(GetParam().body);
  int16_t stop_flag = 0;
  EXPECT_EQ(run_loader(kImageJpg, &stop_flag, "A:\\PIC\\SUN.JPG") != 0, GetParam().nonzero);
  EXPECT_EQ(g_key_waits, 0);
  stop_flag = 1;
  const int16_t result = run_loader(kImageJpg, &stop_flag, "A:\\PIC\\SUN.JPG");
  EXPECT_EQ(result != 0, GetParam().nonzero) << result;
  EXPECT_EQ(g_key_waits, GetParam().nonzero ? 0 : 1);
  EXPECT_EQ(stop_flag, GetParam().nonzero ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Bodies, RunLoaderResult,
                         ::testing::Values(ResultCase{"exit 0", false}, ResultCase{"exit 1", true},
                                           ResultCase{"exit 255", true}, ResultCase{"kill -9 $$", true},
                                           ResultCase{"kill -TERM $$", true}),
                         [](const ::testing::TestParamInfo<ResultCase>& case_info) {
                           // Test names may hold only letters, digits and underscores and must be
                           // unique, so the index leads: "exit 1" at index 1 becomes C1_exit_1.
                           std::string name = "C" + std::to_string(case_info.index) + "_";
                           for (const char* c = case_info.param.body; *c != '\0'; ++c)
                             name += std::isalnum(*c) ? *c : '_';
                           return name;
                         });

// The flag is raised again before the second call, because the first failure has already dropped
// it.
TEST_F(RunLoader, AMissingOrBlankLoaderCannotBeStarted) {
  int16_t stop_flag = 1;
  std::strcpy(g_loader_settings.loader[0], "A:\\NONE.EXE");
  EXPECT_EQ(run_loader(kImageJpg, &stop_flag, "A:\\PIC\\SUN.JPG"), -1);
  EXPECT_EQ(stop_flag, 0);
  stop_flag = 1;
  std::strcpy(g_loader_settings.loader[0], kEmptyValue);
  EXPECT_EQ(run_loader(kImageJpg, &stop_flag, "A:\\PIC\\SUN.JPG"), -1);
  EXPECT_EQ(stop_flag, 0);
}

TEST_F(RunLoader, AHundredRunsLeaveNoDescriptorAndNoChild) {
  loader("exit 0");
  int16_t stop_flag = 0;
  // One run comes before the baseline, so that anything opened once and kept for later runs is not
  // counted as a leak.
  ASSERT_EQ(run_loader(kImageJpg, &stop_flag, "A:\\PIC\\SUN.JPG"), 0);
  const int descriptors = open_descriptor_count();
  ASSERT_GT(descriptors, 0);
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(run_loader(kImageJpg, &stop_flag, "A:\\PIC\\SUN.JPG"), 0) << i;
  }
  EXPECT_EQ(open_descriptor_count(), descriptors);
  EXPECT_TRUE(no_children_left());
  // The failing ways out leave nothing behind either.
  loader("kill -9 $$");
  for (int i = 0; i < 20; ++i) run_loader(kImageJpg, &stop_flag, "A:\\PIC\\SUN.JPG");
  std::strcpy(g_loader_settings.loader[0], "A:\\PIC\\SUN.JPG");  // not a program
  for (int i = 0; i < 20; ++i) EXPECT_EQ(run_loader(kImageJpg, &stop_flag, "A:\\PIC\\SUN.JPG"), -1);
  EXPECT_EQ(open_descriptor_count(), descriptors);
  EXPECT_TRUE(no_children_left());
}

// Settings that a hand-edited file can hold but that name no command line: the
// loader must not run, the result is -1 (cannot be started) and no key is awaited.
struct NothingToRunCase {
  ImageType type;
  LaunchPattern pattern;
};

void PrintTo(const NothingToRunCase& c, std::ostream* os) {
  *os << "type " << c.type << ", pattern " << c.pattern;
}

class RunLoaderRunsNothing : public RunLoader, public ::testing::WithParamInterface<NothingToRunCase> {};

TEST_P(RunLoaderRunsNothing, ReportsCannotStartAndDropsTheStopFlag) {
  const std::string marker = dir.path + "/ran";
  const std::string loader = dir.path + "/loader";
  tov_test::write_executable(loader, "#!/bin/sh\ntouch '" + marker + "'\n");
  for (int i = 0; i < kImageTypeCount; ++i) {
    // Every slot gets a loader that could start, so a bad type that reached some other slot would
    // leave the marker file.
    g_loader_settings.pattern[i] = GetParam().pattern;
    std::strcpy(g_loader_settings.loader[i], "A:\\LOADER.EXE");
    std::strcpy(g_loader_settings.stop_switch[i], "ON");
  }
  int16_t stop_flag = 1;
  EXPECT_EQ(run_loader(GetParam().type, &stop_flag, "A:\\X.JPG"), -1);
  EXPECT_EQ(stop_flag, 0);
  EXPECT_FALSE(tov_test::file_exists(marker));
  EXPECT_EQ(g_key_waits, 0);
}

INSTANTIATE_TEST_SUITE_P(Settings, RunLoaderRunsNothing,
                         ::testing::Values(NothingToRunCase{0, 1}, NothingToRunCase{4, 1},
                                           NothingToRunCase{-1, 2}, NothingToRunCase{kImageJpg, 0},
                                           NothingToRunCase{kImageQ4, 5}, NothingToRunCase{kImageMag, -3}),
                         [](const ::testing::TestParamInfo<NothingToRunCase>& case_info) {
                           // Adding 10 keeps minus signs out of the test name: type -1 with
                           // pattern 2 becomes Type9Pattern12.
                           return "Type" + std::to_string(case_info.param.type + 10) + "Pattern" +
                                  std::to_string(case_info.param.pattern + 10);
                         });

// Keys typed while the loader shows its usage do not end the wait after it.
TEST_F(RunLoader, UsageDisplayWaitsForAKeyTypedAfterTheLoader) {
  // The marker path must be set before loader() is called, because it is copied into the script
  // text.
  g_typed_marker = dir.path + "/typed";
  loader("while [ ! -e '" + g_typed_marker + "' ]; do :; done; exit 0");
  g_type_while_running = true;
  show_loader_options(kImageJpg);
  EXPECT_EQ(g_keys_typed_while_running, 3);
  // Had one of the three early keys ended the wait, the front end would never have been asked and
  // this count would be 0.
  EXPECT_EQ(g_key_waits, 1);
  EXPECT_EQ(tov_test::read_file(record()), "\n");  // no arguments at all
  // Nothing stays queued: the three early keys are gone and the awaited one has been used.
  EXPECT_EQ(tov_test::type_ahead_count(), 0);
}

}  // namespace
