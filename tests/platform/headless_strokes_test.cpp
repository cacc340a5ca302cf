// The headless stroke rules as a table: a script, the program's key queries
// (Q) and reads on an empty buffer (R), and the steps each one makes.
#include "platform/frontend/headless_strokes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

// One line of steps per query or read: "snap", "type A", "bits A",
// "release A", "out" (the script is exhausted); "-" when it does nothing.
std::string name_of(const Stroke& stroke) {
  return std::string(stroke.shift == KeyShift::kShifted ? "SHIFT+" : "") + stroke.key->name;
}

std::string described(const std::vector<HeadlessDo>& steps) {
  std::string text;
  for (const HeadlessDo& d : steps) {
    if (!text.empty()) text += ", ";
    switch (d.step) {
      case HeadlessStep::kSnapshot:
        text += "snap";
        break;
      case HeadlessStep::kType:
        text += "type " + name_of(d.stroke);
        break;
      case HeadlessStep::kSetBits:
        text += "bits " + name_of(d.stroke);
        break;
      case HeadlessStep::kRelease:
        text += "release " + name_of(d.stroke);
        break;
      case HeadlessStep::kScriptExhausted:
        text += "out";
        break;
    }
  }
  return text.empty() ? "-" : text;
}

std::vector<Stroke> script_of(const std::string& text) {
  std::vector<Stroke> strokes;
  std::string error;
  EXPECT_TRUE(parse_key_script(text, "test", &strokes, &error)) << error;
  return strokes;
}

// Runs the events ("Q" or "R", one letter each) and returns one line per event.
std::vector<std::string> run(const std::string& script_text, const std::string& events) {
  const std::vector<Stroke> script = script_of(script_text);
  HeadlessStrokeState state;
  std::vector<std::string> lines;
  for (char e : events) {
    if (e == 'Q') {
      lines.push_back(described(headless_query(state, script)));
      continue;
    }
    // A read goes on until a stroke typed a character or the script is out.
    std::string line;
    bool done = false;
    for (int guard = 0; !done && guard < 100; ++guard) {
      const std::string part = described(headless_read_step(state, script, &done));
      line += (line.empty() ? "" : " | ") + part;
    }
    lines.push_back(line);
  }
  return lines;
}

struct Case {
  const char* what;
  const char* script;
  const char* events;
  std::vector<std::string> lines;
};

TEST(HeadlessStrokes, QueriesAndReadsPressEachStrokeOnceByTheRules) {
  const Case cases[] = {
      {"a query presses a stroke that shows from the next query, for one query",
       "A\nB\n",
       "QQQQ",
       {"snap, type A", "bits A", "release A, snap, type B", "bits B"}},
      {"HOLD keeps the key for N queries",
       "HOLD DOWN 3\n",
       "QQQQQ",
       {"snap, type DOWN", "bits DOWN", "-", "-", "release DOWN, out"}},
      {"SHIFT+ types the shifted character", "SHIFT+A\n", "QQ", {"snap, type SHIFT+A", "bits SHIFT+A"}},
      {"a read presses until a key types; a key that types nothing is let go at once",
       "ROLLUP\nHELP\nA\n",
       "R",
       {"snap, bits ROLLUP, release ROLLUP | snap, bits HELP, release HELP | snap, bits A, type A"}},
      {"the key a read took is held for one more query, then let go",
       "A\nB\n",
       "RQQ",
       {"snap, bits A, type A", "-", "release A, snap, type B"}},
      {"a read first lets go of a key still held",
       "A\nB\n",
       "QQR",
       {"snap, type A", "bits A", "release A, snap, bits B, type B"}},
      {"a read right after a query's press: that key was never shown",
       "A\nB\n",
       "QR",
       {"snap, type A", "snap, bits B, type B"}},
      {"a read again before the query lets go of the key it took",
       "A\nB\n",
       "RR",
       {"snap, bits A, type A", "release A, snap, bits B, type B"}},
      {"the script out at a query", "A\n", "QQQ", {"snap, type A", "bits A", "release A, out"}},
      {"the script out during a read", "ROLLUP\n", "R", {"snap, bits ROLLUP, release ROLLUP | out"}},
      {"an empty script", "# nothing\n", "Q", {"out"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.script, c.events), c.lines) << c.what;
  }
}

}  // namespace
}  // namespace platform
