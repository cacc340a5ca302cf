// The window's viewer ends on a fresh key press only: not on the auto-repeat
// of a key still held from the launch, nor on any press while such a key is
// still down.
#include "viewer/fresh_presses.h"

#include <gtest/gtest.h>

#include <vector>

namespace viewer {
namespace {

constexpr int kReturn = 36, kSpace = 65;  // X key codes

KeysDown down(const std::vector<int>& keys) {
  KeysDown out{};
  for (int key : keys) out[size_t(key)] = true;
  return out;
}

enum StepKind { kArrival, kPress, kRelease };

struct Step {
  StepKind kind;
  bool repeat;
  std::vector<int> down_now;
  bool ends;  // for a press: what is_fresh_press must say (a release names its key first in down_now)
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

TEST(FreshPresses, OnlyAFreshPressEndsTheViewer) {
  const std::vector<Case> cases = {
      {"a press", {{kArrival, false, {}, false}, {kPress, false, {kSpace}, true}}},
      {"RETURN held from the launch: its repeats, the first unmarked, then released and pressed",
       {{kArrival, false, {kReturn}, false},
        {kPress, false, {kReturn}, false},
        {kPress, true, {kReturn}, false},
        {kRelease, false, {kReturn}, false},
        {kPress, false, {kReturn}, true}}},
      {"another key while RETURN is still held, and once it is released",
       {{kArrival, false, {kReturn}, false},
        {kPress, false, {kSpace}, false},
        {kRelease, false, {kReturn}, false},
        {kPress, false, {kSpace}, true}}},
      {"held when the focus comes back",
       {{kArrival, false, {}, false}, {kArrival, false, {kSpace}, false}, {kPress, false, {kSpace}, false}}},
      {"another key released while RETURN stays down",
       {{kArrival, false, {kReturn, kSpace}, false},
        {kRelease, false, {kSpace}, false},
        {kPress, false, {kSpace}, false}}},
      {"held on opening, released while another window had the keyboard",
       {{kArrival, false, {kReturn}, false}, {kArrival, false, {}, false}, {kPress, false, {kReturn}, true}}},
      {"a repeat never counts", {{kPress, true, {kSpace}, false}}},
  };
  for (const Case& c : cases) {
    HeldKeys keys;
    int index = 0;
    for (const Step& step : c.steps) {
      const KeysDown now = down(step.down_now);
      if (step.kind == kArrival) keyboard_arrived(&keys, now);
      if (step.kind == kRelease) key_released(&keys, step.down_now.front());
      if (step.kind == kPress) {
        EXPECT_EQ(is_fresh_press(keys, step.repeat), step.ends) << c.name << ", step " << index;
      }
      ++index;
    }
  }
  // Where the window system cannot say what is down, only repeats are told apart.
  const HeldKeys unknown;
  EXPECT_TRUE(is_fresh_press(unknown, false));
  EXPECT_FALSE(is_fresh_press(unknown, true));
}

}  // namespace
}  // namespace viewer
