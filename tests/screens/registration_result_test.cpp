// Registration's result as its caller sees it, and the option field's
// discarding of keys typed ahead, in-process over a keyboard that hands the
// program exactly the characters a test gives it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/display.h"
#include "screens/line_input.h"
#include "screens/loader_registration.h"
#include "settings/loader_settings.h"
#include "support/headless_run.h"
#include "support/machine_view.h"
#include "support/test_frontend.h"

namespace {

// One wait of the program for a typed character: the key pressed (its
// character reaches the buffer, its bit the matrix) and further characters
// that arrive in the buffer together with it, as keys typed faster than the
// program takes them do.
struct Delivery {
  const char* key;  // key_by_name, or nullptr for characters only
  std::string along;
};

struct TypingKeyboard {
  std::deque<Delivery> deliveries;
  const tov_test::NamedKey* held = nullptr;
  int queries_left = 0;
  bool exhausted = false;
};

TypingKeyboard& typing() {
  static TypingKeyboard k;
  return k;
}

void release_held() {
  TypingKeyboard& k = typing();
  if (k.held != nullptr) tov_test::release_key(*k.held, tov_test::KeyShift::kNone);
  k.held = nullptr;
}

// A key whose character was read stays held for one more query, so that the
// reader can sense which key delivered it.
void typing_begin_query() {
  TypingKeyboard& k = typing();
  if (k.held == nullptr) return;
  if (k.queries_left == 0) {
    release_held();
  } else {
    --k.queries_left;
  }
}

void typing_wait_for_character() {
  TypingKeyboard& k = typing();
  release_held();
  if (k.deliveries.empty()) {
    // Out of keys: ESC ends a field or cancels the pause question.
    k.exhausted = true;
    tov_test::type_character(0x1B);
    return;
  }
  const Delivery d = k.deliveries.front();
  k.deliveries.pop_front();
  if (d.key != nullptr) {
    const tov_test::NamedKey* key = tov_test::key_named(d.key);
    EXPECT_NE(key, nullptr) << d.key;
    if (key != nullptr) {
      tov_test::press_key(*key, tov_test::KeyShift::kNone);
      k.held = key;
      k.queries_left = 1;
    }
  }
  for (char c : d.along) tov_test::type_character(static_cast<uint8_t>(c));
}

void no_shutdown(int) {
  std::abort();
}

void install_typing_frontend() {
  tov_test::TestFrontend& frontend = tov_test::install_test_frontend();
  frontend.on_query = typing_begin_query;
  frontend.on_wait_for_character = typing_wait_for_character;
  frontend.on_shutdown = no_shutdown;
}

void start_machine(std::deque<Delivery> deliveries) {
  tov_test::machine_reset();
  install_typing_frontend();
  platform::display_mode(platform::kModeGraphics);
  platform::text_window(1, 1, 18, 80);
  typing() = TypingKeyboard{};
  typing().deliveries = std::move(deliveries);
}

struct TypeAheadCase {
  const char* name;
  std::string before_call;  // already in the buffer when the field opens
  std::deque<Delivery> deliveries;
  std::string stored;
};

// The field empties the buffer before every character it reads, so only the
// key that delivered a character counts; what was typed ahead of it is lost.
TEST(OptionFieldTypeAhead, KeysTypedAheadOfTheFieldAreLost) {
  const TypeAheadCase cases[] = {
      {"typed before the field opened", "xy", {{"A", ""}, {"RETURN", ""}}, "a"},
      {"arriving with the character read", "", {{"A", "bc"}, {"D", "e"}, {"RETURN", ""}}, "ad"},
      {"arriving with the back space", "", {{"A", ""}, {"B", ""}, {"BS", "zz"}, {"RETURN", ""}}, "a"},
  };
  for (const TypeAheadCase& c : cases) {
    start_machine(c.deliveries);
    reset_loader_settings(&g_loader_settings);
    std::strcpy(g_loader_settings.option1[kImageQ4 - 1], "OLD");
    for (char ch : c.before_call) tov_test::type_character(static_cast<uint8_t>(ch));

    edit_option_line(9, 18, 1, kImageQ4);

    EXPECT_FALSE(typing().exhausted) << c.name << ": the field wanted more keys";
    EXPECT_STREQ(g_loader_settings.option1[kImageQ4 - 1], c.stored.c_str()) << c.name;
  }
}

// The pause question is answered with the characters given; the result is 1
// only for a cancel, and otherwise whatever writing the file gave.
struct ResultCase {
  const char* name;
  std::string answers;
  const char* settings_path;
  int16_t result;
  bool written;
  const char* stop_switch;  // of JPG afterwards
};

TEST(RegisterLoaderResult, IsOneForACancelAndTheWritersResultOtherwise) {
  tov_test::TempDir root;
  std::string error;
  ASSERT_TRUE(tov_test::configure_drives({{'A', root.path}}, {}, &error)) << error;
  const ResultCase cases[] = {
      {"ESC at once", "\x1b", "A:\\TOV.CFG", 1, false, "OFF"},
      {"other keys, then ESC", "x1\r \x1b", "A:\\TOV.CFG", 1, false, "OFF"},
      {"Y written", "Y", "A:\\TOV.CFG", 0, true, "ON"},
      {"n written", "qn", "A:\\TOV.CFG", 0, true, "OFF"},
      // A failed write is shown until a key.
      {"file that cannot be created", "y ", "A:\\NOWHERE\\TOV.CFG", -2, false, "ON"},
  };
  const std::string host_file = root.path + "/TOV.CFG";
  for (const ResultCase& c : cases) {
    tov_test::remove_tree(host_file);
    std::deque<Delivery> deliveries;
    for (char ch : c.answers) deliveries.push_back({nullptr, std::string(1, ch)});
    start_machine(deliveries);
    reset_loader_settings(&g_loader_settings);
    std::strcpy(g_loader_settings.stop_switch[0], "OFF");
    std::strcpy(g_loader_settings.option1[0], "-o");
    char loader_dir[] = "A:\\TOOLS\\*";

    const int16_t result = register_loader(1, kImageJpg, c.settings_path, loader_dir, "JV.EXE");

    EXPECT_FALSE(typing().exhausted) << c.name;
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(tov_test::file_exists(host_file), c.written) << c.name;
    EXPECT_STREQ(g_loader_settings.stop_switch[0], c.stop_switch) << c.name;
    if (c.result == 1) {
      EXPECT_STREQ(g_loader_settings.loader[0], " ") << c.name << ": a cancel changes no loader";
      EXPECT_STREQ(g_loader_settings.option1[0], "-o") << c.name;
      EXPECT_STREQ(loader_dir, "A:\\TOOLS\\*") << c.name;
    } else {
      EXPECT_STREQ(g_loader_settings.loader[0], "A:\\TOOLS\\JV.EXE") << c.name;
      EXPECT_STREQ(g_loader_settings.option1[0], " ") << c.name << ": pattern 1 uses no option";
      EXPECT_STREQ(g_loader_settings.option2[0], " ") << c.name;
    }
    if (c.written) {
      const std::string file = tov_test::read_file(host_file);
      EXPECT_NE(file.find("\r\n@J   A:\\TOOLS\\JV.EXE   " + std::string(c.stop_switch) + "\r\n"),
                std::string::npos)
          << c.name;
    }
  }
}

}  // namespace
