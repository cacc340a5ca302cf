// The headless key contract where queries and DOS reads meet: which read
// releases which key, when a read presses a stroke and when it takes what a
// press already typed, and which screen each snapshot holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/headless_run.h"

namespace {

using tov_test::HeadlessRun;
using tov_test::RunResult;

RunResult run_probe(const std::vector<std::string>& keys, const std::vector<std::string>& steps) {
  HeadlessRun run;
  run.binary = tov_test::test_binary("headless_probe");
  run.keys = keys;
  run.args = steps;
  return tov_test::run_headless(run);
}

struct ProbeCase {
  const char* what;
  std::vector<std::string> keys;
  std::vector<std::string> steps;
  const char* trace;  // what the probe senses and reads
  int exit_status;
  int snapshots;
};

TEST(HeadlessReadsAndQueries, ReadsAndQueriesShareTheStrokes) {
  const ProbeCase cases[] = {
      {"a read on an empty buffer releases the key a query still holds",
       {"HOLD A 5", "B"},
       {"sense:2", "flush", "read", "sense:2"},
       "q -\nq 1d\nr 62\nq 2d\n",
       75,
       3},
      {"a read takes the character a query's press typed, pressing nothing",
       {"A", "B"},
       {"sense:1", "read", "sense:2"},
       "q -\nr 61\nq 1d\nq -\n",
       1,
       3},
      {"the rest of a key's sequence is read before another stroke is pressed",
       {"F1", "C"},
       {"read", "read", "sense:2"},
       "r 1b\nr 53\nq 62\nq -\n",
       1,
       3},
      {"a shifted character of TYPE holds SHIFT with its key",
       {"TYPE aB"},
       {"read", "read", "sense:1"},
       "r 61\nr 42\nq 2d 70\n",
       1,
       3},
  };
  for (const ProbeCase& c : cases) {
    const RunResult r = run_probe(c.keys, c.steps);
    EXPECT_EQ(r.stdout_text, c.trace) << c.what;
    EXPECT_EQ(r.exit_status, c.exit_status) << c.what << "\n" << r.stderr_text;
    EXPECT_EQ(r.snapshot_count, c.snapshots) << c.what;
  }
}

TEST(HeadlessReadsAndQueries, EachSnapshotShowsTheScreenJustBeforeItsStroke) {
  // The screen grows by one character between strokes, so each snapshot
  // tells how far the program had come when it was written.
  const RunResult r = run_probe({"A", "B"}, {"write:1", "sense:2", "write:2", "sense:2", "write:3"});
  EXPECT_EQ(r.stdout_text, "q -\nq 1d\nq -\nq 2d\n");
  EXPECT_EQ(r.exit_status, 1);
  ASSERT_EQ(r.snapshot_count, 3);
  const char* expected[] = {"1  ", "12 ", "123"};
  for (int n = 1; n <= 3; ++n) {
    const tov_test::Snapshot s = tov_test::snapshot(r, n);
    ASSERT_TRUE(s.loaded) << s.error;
    EXPECT_EQ(s.cell_text(1, 1, 3), expected[n - 1]) << "snapshot " << n;
  }
}

TEST(HeadlessReadsAndQueries, ExhaustionOnAReadWritesTheScreenOfThatMoment) {
  const RunResult r = run_probe({"A"}, {"read", "write:X", "read"});
  EXPECT_EQ(r.exit_status, 75);
  EXPECT_EQ(r.stderr_text, "tov: key script exhausted\n");
  ASSERT_EQ(r.snapshot_count, 2);
  EXPECT_EQ(tov_test::snapshot(r, 1).cell_text(1, 1, 1), " ");
  EXPECT_EQ(tov_test::snapshot(r, 2).cell_text(1, 1, 1), "X");
}

}  // namespace
