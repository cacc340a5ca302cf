// What a host terminal says of its colours, and the nearest of 256 colours
// for a terminal that has no more.
#include "terminal/colour_depth.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/headless_run.h"

namespace terminal {
namespace {

TEST(ColourDepth, TwentyFourBitsOnlyWhereTheTerminalSaysSo) {
  struct Case {
    const char* colorterm;
    bool rgb, tc;
    ColourDepth depth;
  };
  const Case cases[] = {
      {"truecolor", false, false, ColourDepth::kDirect24Bit},
      {"24bit", false, false, ColourDepth::kDirect24Bit},
      {"", true, false, ColourDepth::kDirect24Bit},
      {"", false, true, ColourDepth::kDirect24Bit},
      {"", false, false, ColourDepth::kIndexed256},
      {"yes", false, false, ColourDepth::kIndexed256},
      {"256color", false, false, ColourDepth::kIndexed256},
      {"TrueColor", false, false, ColourDepth::kIndexed256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.colorterm) + (c.rgb ? " RGB" : "") + (c.tc ? " Tc" : ""));
    EXPECT_EQ(colour_depth_for({c.colorterm, c.rgb, c.tc}), c.depth);
  }
}

// Sets (or, for nullptr, unsets) an environment variable for the life of the object.
struct ScopedVariable {
  std::string name;
  bool had = false;
  std::string old;
  ScopedVariable(const char* variable, const char* value) : name(variable) {
    const char* before = std::getenv(variable);
    had = before != nullptr;
    if (had) old = before;
    set(value);
  }
  void set(const char* value) const {
    if (value != nullptr) {
      setenv(name.c_str(), value, 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  ~ScopedVariable() { set(had ? old.c_str() : nullptr); }
};

TEST(ColourDepth, TheHostTerminalIsAskedThroughItsEnvironmentAndTerminfo) {
  // Terminfo entries of the test's own, one with each flag.
  tov_test::TempDir dir;
  const std::string source = dir.path + "/entries.src";
  tov_test::write_file(source,
                       "tovtest-rgb|with RGB,\n\tRGB, use=xterm-256color,\n"
                       "tovtest-tc|with Tc,\n\tTc, use=xterm-256color,\n");
  ASSERT_EQ(std::system(("tic -x -o " + dir.path + " " + source + " 2>/dev/null").c_str()), 0);
  const ScopedVariable terminfo("TERMINFO", dir.path.c_str());
  const ScopedVariable term("TERM", nullptr);
  const ScopedVariable colorterm("COLORTERM", nullptr);
  struct Case {
    const char* term;
    const char* colorterm;  // nullptr: unset
    ColourDepth depth;
  };
  const Case cases[] = {
      {"xterm-256color", nullptr, ColourDepth::kIndexed256},
      {"xterm-256color", "truecolor", ColourDepth::kDirect24Bit},
      {"screen", nullptr, ColourDepth::kIndexed256},
      {"screen", "24bit", ColourDepth::kDirect24Bit},
      {"tovtest-rgb", nullptr, ColourDepth::kDirect24Bit},
      {"tovtest-tc", nullptr, ColourDepth::kDirect24Bit},
      {"no-such-terminal", nullptr, ColourDepth::kIndexed256},
      {nullptr, nullptr, ColourDepth::kIndexed256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term != nullptr ? c.term : "no TERM");
    term.set(c.term);
    colorterm.set(c.colorterm);
    EXPECT_EQ(host_terminal_colour_depth(), c.depth);
  }
}

TEST(ColourDepth, NearestOfTheCubeAndTheGreys) {
  struct Case {
    uint32_t rgb;
    int index;
  };
  const Case cases[] = {
      {0x000000, 16},   // black
      {0xFFFFFF, 231},  // white
      {0x0000FF, 21},   // blue
      {0x00FFFF, 51},   // cyan
      {0xFFFF00, 226},  // yellow
      {0x000088, 18},   // dark blue: level 135 of the cube
      {0x008888, 30},   // dark cyan
      {0x888888, 102},  // grey 136 is the cube's 135, nearer than the ramp's 138
      {0xCCCCCC, 252},  // light grey 204: the ramp's 208, nearer than the cube's 215
      {0x080808, 232},  // the darkest grey of the ramp
      {0xEEEEEE, 255},  // the lightest
      {0x5F87AF, 67},   // exactly a cube colour
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rgb);
    EXPECT_EQ(nearest_indexed_colour(c.rgb), c.index);
  }
}

}  // namespace
}  // namespace terminal
