// The key-script parser over any text: it accepts or names the line it stops
// at, every stroke it gives names a key, and what it accepts, written back as a
// script of one stroke a line, parses to the same strokes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/frontend/key_script.h"
#include "platform/machine/key_table.h"

namespace {

void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::abort();
}

std::string stroke_line(const platform::Stroke& stroke) {
  std::string name = stroke.shift == platform::KeyShift::kShifted ? "SHIFT+" : "";
  name += stroke.key->name;
  if (stroke.hold_queries == 1) return name;
  return "HOLD " + name + " " + std::to_string(stroke.hold_queries);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<platform::Stroke> strokes;
  std::string error;
  const bool parsed = platform::parse_key_script(text, "script", &strokes, &error);
  std::size_t lines = 1;
  for (char c : text) lines += c == '\n';
  if (!parsed) {
    if (error.rfind("script line ", 0) != 0) fail("an error that names no line", error);
    const long line = std::strtol(error.c_str() + 12, nullptr, 10);
    if (line < 1 || static_cast<std::size_t>(line) > lines)
      fail("an error naming a line past the text", error);
    return 0;
  }
  int previous_line = 0;
  for (const platform::Stroke& stroke : strokes) {
    if (stroke.key == nullptr) fail("a stroke without a key", text);
    if (platform::key_by_name(stroke.key->name) != stroke.key)
      fail("a key that its name does not find", stroke.key->name);
    if (stroke.hold_queries < 1 || stroke.hold_queries > 1000000)
      fail("a hold count out of range", std::to_string(stroke.hold_queries));
    if (stroke.line < previous_line || stroke.line < 1 || static_cast<std::size_t>(stroke.line) > lines)
      fail("a stroke line out of order", std::to_string(stroke.line));
    previous_line = stroke.line;
  }
  std::string again;
  for (const platform::Stroke& stroke : strokes) again += stroke_line(stroke) + "\n";
  std::vector<platform::Stroke> reparsed;
  if (!platform::parse_key_script(again, "again", &reparsed, &error))
    fail("the written-back script fails", error);
  if (reparsed.size() != strokes.size()) fail("the written-back script gives another count", again);
  for (std::size_t i = 0; i < strokes.size(); ++i) {
    if (reparsed[i].key != strokes[i].key || reparsed[i].shift != strokes[i].shift ||
        reparsed[i].hold_queries != strokes[i].hold_queries || reparsed[i].line != static_cast<int>(i) + 1)
      fail("the written-back script gives other strokes", again);
  }
  return 0;
}
