// What a terminal's bytes, arriving at given times, do to the keyboard: a
// table of arrivals and the key events and requests they make.
#include "platform/frontend/terminal_strokes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

// Plays timed byte arrivals into the terminal stroke machine and checks the key events and
// requests that come out. The table tests hand each row to run(), which starts from a fresh state,
// passes time between arrivals by stepping at the machine's own deadlines, and gathers everything
// in one TerminalStrokes. described() turns the events into text, so a whole sequence is compared
// as one string. Arrivals must be listed in time order, since run() neither sorts nor checks them.
// The last test steps the machine by hand, because it needs to see the deadline between steps.
struct Arrival {
  int64_t at_ms;
  std::string bytes;
};

// The events as "+NAME" (press), "*NAME" (repeat), "-NAME" (release),
// "^C" (a request to end), "^Z" (a request to suspend).
std::string described(const TerminalStrokes& strokes) {
  std::string text;
  for (const KeyEvent& e : strokes.events) {
    if (!text.empty()) text += ' ';
    text += e.transition == KeyTransition::kPress ? '+' : e.transition == KeyTransition::kRepeat ? '*' : '-';
    const KeyInfo* key = key_by_code(e.code);
    // A code with no key entry shows as "?", so it fails the comparison instead of dereferencing
    // null.
    text += key != nullptr ? key->name : "?";
  }
  return text;
}

// Steps the machine as a front end does: at every deadline that passes
// before the next arrival, then at the arrival; at the end, through every
// deadline left.
TerminalStrokes run(KeyReports reports, const std::vector<Arrival>& arrivals) {
  TerminalStrokeState state;
  state.reports = reports;
  TerminalStrokes out;
  auto step_deadlines_until = [&](int64_t until_ms) {
    // A deadline that stays put would loop forever. After 100 steps the failure is recorded, but
    // it is not fatal, so run() still carries on.
    for (int guard = 0; guard < 100; ++guard) {
      const int64_t deadline = terminal_strokes_deadline(state);
      // A deadline equal to until_ms is stepped first, before the arrival of that same
      // millisecond. The sequence cut at 0 and 10 ms therefore gives DOWN only while the ESC
      // deadline lies beyond 10.
      if (deadline > until_ms) return;
      // Empty bytes mean that only time has passed.
      terminal_strokes_step(state, "", deadline, &out);
    }
    ADD_FAILURE() << "the deadline never moves on";
  };
  for (const Arrival& a : arrivals) {
    step_deadlines_until(a.at_ms);
    terminal_strokes_step(state, a.bytes, a.at_ms, &out);
  }
  // An idle machine answers kNoDeadline, which must be greater than the limit for the loop to
  // return. With kNoDeadline itself as the limit, an idle machine would be stepped until the guard
  // fails.
  step_deadlines_until(kNoDeadline - 1);
  return out;
}

// The first arrival is at 0: every(300, 8, kDown) ends at 2100 ms.
std::vector<Arrival> every(int64_t interval_ms, int count, const std::string& bytes) {
  std::vector<Arrival> arrivals;
  for (int i = 0; i < count; ++i) arrivals.push_back({i * interval_ms, bytes});
  return arrivals;
}

// Joined by single spaces as described() does it, so the two strings can be compared directly.
std::string times(int count, const std::string& text) {
  std::string all;
  for (int i = 0; i < count; ++i) all += (i > 0 ? " " : "") + text;
  return all;
}

const std::string kDown = "\x1b[B";

struct Case {
  const char* what;
  KeyReports reports;
  std::vector<Arrival> arrivals;
  std::string events;
};

TEST(TerminalStrokes, EveryArrivalIsOneStrokeWhereTheTerminalReportsNoReleases) {
  const KeyReports legacy = KeyReports::kPressesOnly;
  // In the kitty rows the number after the colon is the event type: 2 a repeat, 3 a release, and a
  // press when absent. The modifier field is one more than its bits, so 2 means Shift. In the
  // legacy rows a held key looks just like taps, hence four full strokes and no "*DOWN".
  const Case cases[] = {
      {"one tap", legacy, {{0, kDown}}, "+DOWN -DOWN"},
      {"8 taps 0.3 s apart", legacy, every(300, 8, kDown), times(8, "+DOWN -DOWN")},
      {"8 taps 0.45 s apart", legacy, every(450, 8, kDown), times(8, "+DOWN -DOWN")},
      {"8 quick taps 0.08 s apart", legacy, every(80, 8, kDown), times(8, "+DOWN -DOWN")},
      {"8 slow taps 1 s apart", legacy, every(1000, 8, kDown), times(8, "+DOWN -DOWN")},
      {"a key held: the terminal's delay, then its repeats",
       legacy,
       {{0, kDown}, {500, kDown}, {533, kDown}, {566, kDown}},
       times(4, "+DOWN -DOWN")},
      {"two keys in one read", legacy, {{0, kDown + "\x1b[C"}}, "+DOWN -DOWN +RIGHT -RIGHT"},
      {"a shifted letter", legacy, {{0, "A"}}, "+SHIFT +A -A -SHIFT"},
      {"a letter, then the same letter", legacy, {{0, "a"}, {300, "a"}}, "+A -A +A -A"},
      {"a lone ESC, once nothing follows", legacy, {{0, "\x1b"}}, "+ESC -ESC"},
      {"a sequence cut in two reads", legacy, {{0, "\x1b"}, {10, "[B"}}, "+DOWN -DOWN"},
      {"kitty: press, repeat, release as reported",
       KeyReports::kPressesAndReleases,
       {{0, kDown}, {500, "\x1b[1;1:2B"}, {600, "\x1b[1;1:3B"}},
       "+DOWN *DOWN -DOWN"},
      {"kitty: a shifted key reports SHIFT itself",
       KeyReports::kPressesAndReleases,
       {{0, "\x1b[57441u"}, {50, "\x1b[97;2u"}, {90, "\x1b[97;2:3u"}, {120, "\x1b[57441;2:3u"}},
       "+SHIFT +A -A -SHIFT"},
      {"kitty: a plain byte still acts once", KeyReports::kPressesAndReleases, {{0, "x"}}, "+X -X"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(described(run(c.reports, c.arrivals)), c.events) << c.what;
  }
}

TEST(TerminalStrokes, CtrlCAndCtrlZAreRequestsAndTheTerminalsAnswersAreNoKeys) {
  struct Request {
    const char* what;
    KeyReports reports;
    std::string bytes;
    // A count, not a flag: two Ctrl-C bytes in one read must give 2.
    int interrupts;
    bool suspend, protocol_reply, attributes_reply;
  };
  const Request cases[] = {
      {"Ctrl-C", KeyReports::kPressesOnly, "\x03", 1, false, false, false},
      {"Ctrl-C twice", KeyReports::kPressesOnly, "\x03\x03", 2, false, false, false},
      {"Ctrl-C in kitty: its release asks nothing", KeyReports::kPressesAndReleases, "\x1b[99;5u\x1b[99;5:3u",
       1, false, false, false},
      {"Ctrl-Z", KeyReports::kPressesOnly, "\x1a", 0, true, false, false},
      {"the protocol's answer", KeyReports::kPressesOnly, "\x1b[?11u", 0, false, true, false},
      {"the device attributes", KeyReports::kPressesOnly, "\x1b[?62;22c", 0, false, false, true},
  };
  for (const Request& c : cases) {
    SCOPED_TRACE(c.what);
    const TerminalStrokes out = run(c.reports, {{0, c.bytes}});
    // Neither a request nor an answer may leave key events behind, not even for part of its bytes.
    EXPECT_EQ(described(out), "");
    EXPECT_EQ(out.interrupts, c.interrupts);
    EXPECT_EQ(out.suspend, c.suspend);
    EXPECT_EQ(out.protocol_reply, c.protocol_reply);
    EXPECT_EQ(out.attributes_reply, c.attributes_reply);
  }
}

TEST(TerminalStrokes, OnlyAnUnfinishedSequenceSetsADeadline) {
  TerminalStrokeState state;
  TerminalStrokes out;
  EXPECT_EQ(terminal_strokes_deadline(state), kNoDeadline);
  terminal_strokes_step(state, kDown, 1000, &out);
  EXPECT_EQ(terminal_strokes_deadline(state), kNoDeadline) << "a whole stroke waits for nothing";
  terminal_strokes_step(state, "\x1b", 2000, &out);
  // The wait runs from the arrival of the ESC at 2000, not from the earlier stroke.
  EXPECT_EQ(terminal_strokes_deadline(state), 2000 + kEscapeWaitMs);
  // Reaching the deadline exactly is enough to turn the pending ESC into a key.
  terminal_strokes_step(state, "", 2000 + kEscapeWaitMs, &out);
  EXPECT_EQ(terminal_strokes_deadline(state), kNoDeadline);
  EXPECT_EQ(described(out), "+DOWN -DOWN +ESC -ESC");
}

}  // namespace
}  // namespace platform
