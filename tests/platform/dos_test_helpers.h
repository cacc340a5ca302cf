// Shared by the DOS tests: a temporary host tree mapped as drives, the
// working directory put back, and listings through find_first / find_next.
#pragma once
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/dos/drive_map.h"
#include "platform/dos/name_table.h"
#include "platform/dos_files.h"
#include "support/headless_run.h"

namespace dos_test {

struct Match {
  std::string name;
  uint8_t attrib;
  bool operator==(const Match& other) const { return name == other.name && attrib == other.attrib; }
};

inline std::ostream& operator<<(std::ostream& out, const Match& m) {
  return out << m.name << "/" << std::hex << int(m.attrib) << std::dec;
}

inline std::vector<Match> list(const std::string& pattern, uint8_t mask) {
  std::vector<Match> out;
  platform::FindRecord record{};
  for (int16_t r = platform::find_first(pattern.c_str(), mask, &record); r == 0;
       r = platform::find_next(&record)) {
    out.push_back({record.name, record.attrib});
    if (out.size() > 1000000) break;
  }
  return out;
}

// The same search, its matches after the first taken `limit` at a time.
inline std::vector<Match> list_in_batches(const std::string& pattern, uint8_t mask, int limit) {
  std::vector<Match> out;
  platform::FindRecord record{};
  if (platform::find_first(pattern.c_str(), mask, &record) != 0) return out;
  out.push_back({record.name, record.attrib});
  std::vector<platform::FoundName> found(static_cast<std::size_t>(limit));
  for (int given = limit; given == limit && out.size() <= 1000000;) {
    given = platform::find_next_names(&record, found.data(), limit);
    for (int i = 0; i < given; ++i) out.push_back({found[i].name, found[i].attrib});
  }
  return out;
}

inline std::vector<std::string> names(const std::vector<Match>& matches) {
  std::vector<std::string> out;
  for (const Match& m : matches) out.push_back(m.name);
  return out;
}

// A fresh tree mapped as drive A:, the default drives and working directory
// restored afterwards.
class DosTree : public ::testing::Test {
 protected:
  void SetUp() override {
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    saved_cwd_ = cwd;
    char real[PATH_MAX];
    ASSERT_NE(realpath(tree_.path.c_str(), real), nullptr);
    root_ = real;
    map({{'A', root_}});
  }
  void TearDown() override {
    EXPECT_EQ(chdir(saved_cwd_.c_str()), 0);
    std::string error;
    EXPECT_TRUE(platform::drives_configure({}, {}, &error)) << error;
    platform::dos::directory_cache_clear();
  }
  void map(const std::vector<platform::DriveSpec>& drives,
           const std::vector<std::pair<char, std::string>>& labels = {}) {
    std::string error;
    ASSERT_TRUE(platform::drives_configure(drives, labels, &error)) << error;
  }
  std::string path(const std::string& relative) const { return root_ + "/" + relative; }

  tov_test::TempDir tree_;
  std::string root_;
  std::string saved_cwd_;
};

}  // namespace dos_test
