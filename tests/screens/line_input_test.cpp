// The option line input, driven in-process through a scripted keyboard that
// follows the headless front end's rules: a DOS read with an empty buffer
// releases any held key and presses the next stroke; a key whose character a
// read took stays held for exactly one more key query.
#include "screens/line_input.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "platform/display.h"
#include "settings/loader_settings.h"
#include "support/machine_view.h"
#include "support/test_frontend.h"

namespace {

struct Stroke {
  const tov_test::NamedKey* key;
  tov_test::KeyShift shift;
};

struct ScriptedKeyboard {
  std::deque<Stroke> strokes;
  const tov_test::NamedKey* held = nullptr;
  tov_test::KeyShift held_shift = tov_test::KeyShift::kNone;
  int queries_left = 0;
  bool exhausted = false;
  // Where the cursor stood each time the program waited for a key.
  std::vector<int> cursor_columns;
};

ScriptedKeyboard& keyboard() {
  static ScriptedKeyboard k;
  return k;
}

void release_held() {
  ScriptedKeyboard& k = keyboard();
  if (k.held != nullptr) tov_test::release_key(*k.held, k.held_shift);
  k.held = nullptr;
}

void scripted_begin_query() {
  ScriptedKeyboard& k = keyboard();
  if (k.held == nullptr) return;
  if (k.queries_left == 0) {
    release_held();
  } else {
    --k.queries_left;
  }
}

void scripted_wait_for_character() {
  ScriptedKeyboard& k = keyboard();
  release_held();
  k.cursor_columns.push_back(tov_test::cursor_column());
  while (!k.strokes.empty()) {
    const Stroke stroke = k.strokes.front();
    k.strokes.pop_front();
    if (tov_test::press_key(*stroke.key, stroke.shift) == 0) {
      tov_test::release_key(*stroke.key, stroke.shift);
      continue;
    }
    k.held = stroke.key;
    k.held_shift = stroke.shift;
    k.queries_left = 1;
    return;
  }
  // Out of strokes: an ESC typed without any key held ends the field.
  k.exhausted = true;
  tov_test::type_character(0x1B);
}

void no_shutdown(int) {
  std::abort();
}

void install_scripted_frontend() {
  tov_test::TestFrontend& frontend = tov_test::install_test_frontend();
  frontend.on_query = scripted_begin_query;
  frontend.on_wait_for_character = scripted_wait_for_character;
  frontend.on_shutdown = no_shutdown;
}

// "UP", "SHIFT+HOMECLR", or "TYPE text" (one stroke per character).
std::deque<Stroke> strokes_of(const std::vector<std::string>& script) {
  std::deque<Stroke> strokes;
  for (const std::string& line : script) {
    if (line.rfind("TYPE ", 0) == 0) {
      for (char c : line.substr(5)) {
        tov_test::KeyShift shift{};
        const tov_test::NamedKey* key = tov_test::key_typing(c, &shift);
        EXPECT_NE(key, nullptr) << c;
        if (key != nullptr) strokes.push_back({key, shift});
      }
      continue;
    }
    const bool shifted = line.rfind("SHIFT+", 0) == 0;
    const std::string name = shifted ? line.substr(6) : line;
    const tov_test::NamedKey* key = tov_test::key_named(name.c_str());
    EXPECT_NE(key, nullptr) << name;
    if (key != nullptr)
      strokes.push_back({key, shifted ? tov_test::KeyShift::kShifted : tov_test::KeyShift::kNone});
  }
  return strokes;
}

std::string field_cells(int row, int column) {
  std::string text;
  for (int c = column; c < column + 30; ++c) {
    text += tov_test::cell_text(row, c);
  }
  return text;
}

std::string padded(const std::string& text) {
  return text + std::string(30 - text.size(), ' ');
}

constexpr char kUnchanged[] = "OLD";
const std::string k35 = "abcdefghijklmnopqrstuvwxyz012345678";  // 35 characters
const std::string k30 = k35.substr(0, 30);

struct LineCase {
  const char* name;
  std::vector<std::string> script;
  int16_t which;
  std::string stored_option1;  // what option1 of JPG holds afterwards
  std::string stored_option2;
  std::string field;  // the field's 30 cells when the last key is read
  int cursor_column;  // the cursor when the last key is read
  uint64_t bells;
};

void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.name;
}

class EditOptionLine : public testing::TestWithParam<LineCase> {};

TEST_P(EditOptionLine, StoresWhatTheKeysTyped) {
  const LineCase& c = GetParam();
  tov_test::machine_reset();
  install_scripted_frontend();
  platform::display_mode(platform::kModeGraphics);
  platform::text_window(1, 1, 18, 80);
  keyboard() = ScriptedKeyboard{};
  keyboard().strokes = strokes_of(c.script);
  reset_loader_settings(&g_loader_settings);
  std::strcpy(g_loader_settings.option1[0], kUnchanged);
  std::strcpy(g_loader_settings.option2[0], kUnchanged);
  // The screen around the field, to show that no refused key disturbed it.
  platform::text_locate(8, 18);
  platform::text_write("above");
  const uint64_t bells_before = tov_test::bell_count();

  edit_option_line(9, 18, c.which, 1);

  EXPECT_FALSE(keyboard().exhausted) << "the field wanted more keys than the script held";
  EXPECT_EQ(g_loader_settings.option1[0], c.stored_option1);
  EXPECT_EQ(g_loader_settings.option2[0], c.stored_option2);
  EXPECT_STREQ(g_loader_settings.option1[1], " ") << "another type's option was touched";
  EXPECT_EQ(tov_test::bell_count() - bells_before, c.bells);
  EXPECT_EQ(field_cells(9, 18), padded(c.field));
  ASSERT_FALSE(keyboard().cursor_columns.empty());
  EXPECT_EQ(keyboard().cursor_columns.back(), c.cursor_column);
  EXPECT_EQ(field_cells(8, 18), padded("above"));
  EXPECT_FALSE(tov_test::cursor_shown());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, EditOptionLine,
    testing::Values(
        LineCase{"ReturnAtOnceStoresNothingTyped", {"RETURN"}, 1, "", kUnchanged, "", 18, 0},
        LineCase{"EscAtOnceKeepsTheOption", {"ESC"}, 1, kUnchanged, kUnchanged, "", 18, 0},
        LineCase{
            "EscAfterTypingKeepsTheOption", {"TYPE -a /b", "ESC"}, 1, kUnchanged, kUnchanged, "-a /b", 23, 0},
        LineCase{"TypedTextIsStored", {"TYPE -Q90 /s", "RETURN"}, 1, "-Q90 /s", kUnchanged, "-Q90 /s", 25, 0},
        LineCase{"SecondOptionIsStored", {"TYPE -y", "RETURN"}, 2, kUnchanged, "-y", "-y", 20, 0},
        LineCase{"BackSpaceOnEmptyOnlyRings", {"BS", "RETURN"}, 1, "", kUnchanged, "", 18, 1},
        LineCase{"BackSpaceRemovesTheLastCharacter",
                 {"TYPE abc", "BS", "RETURN"},
                 1,
                 "ab",
                 kUnchanged,
                 "ab",
                 20,
                 0},
        LineCase{"CursorLeftActsAsBackSpace",
                 {"TYPE abc", "LEFT", "LEFT", "RETURN"},
                 1,
                 "a",
                 kUnchanged,
                 "a",
                 19,
                 0},
        LineCase{"ThirtyFiveKeepFirst29AndTheLast",
                 {"TYPE " + k35, "RETURN"},
                 1,
                 k35.substr(0, 29) + k35.back(),
                 kUnchanged,
                 k35.substr(0, 29) + k35.back(),
                 47,
                 6},
        LineCase{"ThirtyAndABackSpace",
                 {"TYPE " + k30, "BS", "RETURN"},
                 1,
                 k30.substr(0, 29),
                 kUnchanged,
                 k30.substr(0, 29),
                 47,
                 1},
        LineCase{"UpDownTabAreRefused",
                 {"TYPE ab", "UP", "DOWN", "TAB", "RETURN"},
                 1,
                 "ab",
                 kUnchanged,
                 "ab",
                 20,
                 3},
        LineCase{"CursorRightAndHomeClrAreRefused",
                 {"TYPE ab", "RIGHT", "HOMECLR", "SHIFT+HOMECLR", "TYPE c", "RETURN"},
                 1,
                 "abc",
                 kUnchanged,
                 "abc",
                 21,
                 3},
        LineCase{"RefusedKeyOnAFullFieldKeepsTheCursorOnItsLastCell",
                 {"TYPE " + k30, "UP", "RIGHT", "TYPE Z", "RETURN"},
                 1,
                 k30.substr(0, 29) + "Z",
                 kUnchanged,
                 k30.substr(0, 29) + "Z",
                 47,
                 4},
        LineCase{"FunctionKeyEndsLikeEsc", {"TYPE ab", "F1"}, 1, kUnchanged, kUnchanged, "ab", 20, 0},
        LineCase{"OtherWhichStoresNothing", {"TYPE ab", "RETURN"}, 3, kUnchanged, kUnchanged, "ab", 20, 0}),
    [](const testing::TestParamInfo<LineCase>& case_info) { return std::string(case_info.param.name); });

}  // namespace
