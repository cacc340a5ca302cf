// Search paths and directory paths, Shift-JIS names included.
#include "catalogue/path_forms.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Double-byte characters whose trail byte is 5Ch, the code of the backslash.
#define HYO "\x95\x5C"  // 表
#define SO "\x83\x5C"   // ソ
#define NO "\x94\x5C"   // 能

struct AppendCase {
  const char* path;
  std::size_t capacity;
  bool fits;
  const char* result;
};

TEST(PathFormsTest, AppendWildcard) {
  const AppendCase cases[] = {
      {"A:\\", 120, true, "A:\\*"},
      {"A:\\PIC", 120, true, "A:\\PIC\\*"},
      {"A:", 120, true, "A:\\*"},
      {"A:\\" HYO, 120, true, "A:\\" HYO "\\*"},
      {"A:\\" SO NO "\\", 120, true, "A:\\" SO NO "\\*"},
      {"A:\\PIC", 9, true, "A:\\PIC\\*"},  // exactly fits with its NUL
      {"A:\\PIC", 8, false, "A:\\PIC"},    // one byte short: refused
      {"A:\\", 5, true, "A:\\*"},
      {"A:\\", 4, false, "A:\\"},
  };
  for (const AppendCase& c : cases) {
    char buffer[128];
    std::memset(buffer, '#', sizeof buffer);
    std::strcpy(buffer, c.path);
    EXPECT_EQ(append_wildcard(buffer, c.capacity), c.fits) << c.path;
    EXPECT_STREQ(buffer, c.result) << c.path;
    EXPECT_EQ(buffer[c.capacity], '#') << "nothing written past the capacity";
  }
}

TEST(PathFormsTest, StripWildcard) {
  const char* const cases[][2] = {
      {"A:\\*", "A:"},
      {"A:\\PIC\\*", "A:\\PIC"},
      {"A:\\PIC", "A:\\PIC"},
      {"A:\\PIC\\", "A:\\PIC"},
      {"A:\\PIC*", "A:\\PIC"},
      {"A:\\" HYO "\\*", "A:\\" HYO},
      {"A:\\" HYO, "A:\\" HYO},  // the trail byte is not a backslash
      {"", ""},
  };
  for (const auto& c : cases) {
    char buffer[64];
    std::strcpy(buffer, c[0]);
    strip_wildcard(buffer);
    EXPECT_STREQ(buffer, c[1]) << c[0];
  }
}

struct EnterCase {
  const char* path;
  const char* name;
  std::size_t capacity;
  bool fits;
  const char* result;
};

TEST(PathFormsTest, EnterSubdirectory) {
  const EnterCase cases[] = {
      {"A:\\PIC\\*", "SUB", 120, true, "A:\\PIC\\SUB\\*"},
      {"A:\\*", "PIC", 120, true, "A:\\PIC\\*"},
      {"A:\\*", HYO, 120, true, "A:\\" HYO "\\*"},
      {"A:\\PIC\\*", "SUB", 13, true, "A:\\PIC\\SUB\\*"},  // exactly fits
      {"A:\\PIC\\*", "SUB", 12, false, "A:\\PIC\\*"},
      {"A:\\PIC\\*", "SUBDIR.EXT", 10, false, "A:\\PIC\\*"},
  };
  for (const EnterCase& c : cases) {
    char buffer[128];
    std::memset(buffer, '#', sizeof buffer);
    std::strcpy(buffer, c.path);
    EXPECT_EQ(enter_subdirectory(c.name, buffer, c.capacity), c.fits) << c.path << " " << c.name;
    EXPECT_STREQ(buffer, c.result) << c.path << " " << c.name;
    EXPECT_EQ(buffer[c.capacity], '#') << "nothing written past the capacity";
  }
}

struct LeaveCase {
  const char* path;
  std::size_t left_capacity;
  const char* result;
  const char* left;
};

TEST(PathFormsTest, LeaveToParentFindsTheLastRealBackslash) {
  const LeaveCase cases[] = {
      {"A:\\PIC\\1997\\*", 50, "A:\\PIC\\*", "1997"},
      {"A:\\PIC\\*", 50, "A:\\*", "PIC"},
      {"A:\\" HYO "\\SUB\\*", 50, "A:\\" HYO "\\*", "SUB"},
      {"A:\\PIC\\" HYO "\\*", 50, "A:\\PIC\\*", HYO},
      {"A:\\DIR\\" SO NO "\\*", 50, "A:\\DIR\\*", SO NO},
      {"A:\\" SO "\\" NO "X\\*", 50, "A:\\" SO "\\*", NO "X"},
      {"A:\\PIC\\LONGNAME\\*", 5, "A:\\PIC\\*", "LONG"},
      {"A:\\PIC\\X" HYO "\\*", 3, "A:\\PIC\\*", "X"},  // never half a character
  };
  for (const LeaveCase& c : cases) {
    char buffer[64];
    std::strcpy(buffer, c.path);
    char left[64];
    std::memset(left, '#', sizeof left);
    leave_to_parent(buffer, left, c.left_capacity);
    EXPECT_STREQ(buffer, c.result) << c.path;
    EXPECT_STREQ(left, c.left) << c.path;
    EXPECT_EQ(left[c.left_capacity], '#') << "nothing written past the name's capacity";
  }
}

}  // namespace
