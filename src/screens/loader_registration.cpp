// Registering a chosen program as the loader of one image type: the pause
// question, the option fields, the loader path and the rewritten settings file.
#include "screens/loader_registration.h"

#include <cstdio>
#include <cstring>

#include "catalogue/path_forms.h"
#include "input/key_sensing.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/dos_process.h"
#include "platform/keyboard.h"
#include "screens/frames.h"
#include "screens/line_input.h"
#include "settings/settings_file.h"

// Last: from here on the host's own calls do not compile.
#include "platform/no_host_calls.h"

namespace {

constexpr char kBlank[] = "                                                   ";  // 51 spaces
static_assert(sizeof kBlank - 1 == 51);
constexpr char kHintBlank[] =
    "                                                                       ";  // 71
static_assert(sizeof kHintBlank - 1 == 71);
constexpr char kPromptBlank[] =
    "                                                                      ";  // 70
static_assert(sizeof kPromptBlank - 1 == 70);

constexpr char kPauseQuestion[] = "%s画面を１画面で一時停止させますか？(Y/N)";
constexpr char kPauseHint[] = "ロ－ダ－に一時停止機能が無いものは［Ｙ］ 一時停止機能があるものは［Ｎ］";
constexpr char kOption1Prompt[] = "以下に[option1]を打ち込んで下さい（30文字以内）";
constexpr char kOption2Prompt[] = "以下に[option2]を打ち込んで下さい（30文字以内）";
constexpr char kLoaderPrompt[] = "%sのロ－ダ－を選んで下さい";
// Shown instead of registering a program whose path would not fit the loader field.
constexpr char kPathTooLong[] = "ﾛｰﾀﾞｰのﾊﾟｽが長すぎて登録出来ません 何かｷｰを押して下さい";
// Shown when the settings file could not be rewritten: the old file is kept,
// and the user must know that the registration will not outlive the run.
constexpr char kCannotSave[] = "TOV.CFG に書き込めませんでした 何かｷｰを押して下さい";
// The same, when another program kept the file locked the whole time.
constexpr char kFileInUse[] = "TOV.CFG が使用中で書き込めませんでした 何かｷｰを押して下さい";

// Index = ImageType - 1.
constexpr const char* kFullWidthNames[kImageTypeCount] = {"ＪＰＥＧ", "  Ｑ４", "ＭＡＧ"};
constexpr const char* kExampleNames[kImageTypeCount] = {"JPG", "Q4", "MAG"};

constexpr char kExamplePattern2[] =
    "     (Loader.EXE [option1] XXXXX.%-3s)   の[option1]を記入して下さい              ";
constexpr char kExamplePattern3[] =
    "     (Loader.EXE XXXXX.%-3s [option1])   の[option1]を記入して下さい              ";
constexpr char kExamplePattern4Option1[] =
    " (Loader.EXE [option1] XXXX.%-3s [option2]) の[option1]を記入して下さい              ";
constexpr char kExamplePattern4Option2[] =
    " (Loader.EXE [option1] XXXX.%-3s [option2]) の[option2]を記入して下さい              ";

constexpr PixelRect kPauseBox{112, 88, 504, 120};
constexpr PixelRect kLoaderChoiceFrame{0, 0, 639, 290};
constexpr PixelRect kPromptBox{24, 299, 616, 360};
constexpr PixelRect kPromptBand{29, 318, 611, 341};

struct OptionPanel {
  PixelRect box;
  PixelRect well;
  int16_t first_row;  // of the five rows blank_panel_rows clears
  int16_t prompt_row;
  int16_t field_row;
  const char* prompt;
};

// Index = which - 1.
constexpr OptionPanel kOptionPanels[] = {
    {{112, 88, 504, 152}, {130, 122, 478, 148}, 6, 7, 9, kOption1Prompt},
    {{112, 168, 504, 232}, {130, 202, 478, 228}, 11, 12, 14, kOption2Prompt},
};

// What a pattern asks for: how many option fields, their example lines, and
// which options it leaves unused.
enum class UnusedOptions : int16_t { kBoth = 0, kSecond = 1, kNone = 2 };

struct PatternSteps {
  int16_t fields;
  const char* examples[2];
  UnusedOptions unused;
};

// Index = LaunchPattern - 1.
constexpr PatternSteps kPatternSteps[] = {
    {0, {nullptr, nullptr}, UnusedOptions::kBoth},
    {1, {kExamplePattern2, nullptr}, UnusedOptions::kSecond},
    {1, {kExamplePattern3, nullptr}, UnusedOptions::kSecond},
    {2, {kExamplePattern4Option1, kExamplePattern4Option2}, UnusedOptions::kNone},
};

constexpr int16_t kQuestionRow = 7;
constexpr int16_t kQuestionColumn = 16;
constexpr int16_t kPromptTextColumn = 16;
constexpr int16_t kHintRow = 21;
constexpr int16_t kHintColumn = 5;
constexpr int16_t kPromptRow = 21;
constexpr int16_t kPromptColumn = 20;
constexpr int16_t kBlankColumn = 14;
constexpr int16_t kClosingBlankColumn = 15;
constexpr int16_t kFieldColumn = 18;
constexpr int16_t kDialogTextColour = 6;
constexpr int16_t kEscape = 0x1B;

int16_t ask_stop_switch(ImageType type);
void draw_option_panel(int16_t which, int16_t colour);
void close_option_panels();
void blank_panel_rows(int16_t which);

bool valid_type(ImageType type) {
  return type >= kImageJpg && type <= kImageMag;
}

// Writes below the page area go through a window widened to row 22.
void widen_window() {
  platform::text_window(1, 1, 22, 80);
}
void narrow_window() {
  platform::text_window(1, 1, 18, 80);
}

void write_at(int16_t row, int16_t column, const char* text) {
  platform::text_locate(row, column);
  platform::text_write(text);
}

// The directory of loader_dir joined with name, into `path` (kLoaderSize
// bytes). False, path untouched, when it would not fit.
bool join_loader_path(const char* loader_dir, const char* name, char* path) {
  char directory[256];
  const std::size_t dir_length = std::strlen(loader_dir);
  if (dir_length >= sizeof directory) {
    return false;
  }
  std::memcpy(directory, loader_dir, dir_length + 1);
  strip_wildcard(directory);
  char joined[sizeof directory + 16];
  const int length = std::snprintf(joined, sizeof joined, "%s\\%s", directory, name);
  if (length < 0 || length >= kLoaderSize) {
    return false;
  }
  std::memcpy(path, joined, static_cast<std::size_t>(length) + 1);
  return true;
}

// The user is told, in the prompt band, that the program cannot be registered.
// A message on the hint row, with the bell, until a key.
void report_and_wait(const char* message) {
  widen_window();
  platform::text_color(kDialogTextColour);
  write_at(kHintRow, kHintColumn, kPromptBlank);
  write_at(kHintRow, kHintColumn, message);
  narrow_window();
  platform::console_write("\a");
  flush_type_ahead();
  platform::dos_read_key();
  widen_window();
  write_at(kHintRow, kHintColumn, kPromptBlank);
  narrow_window();
}

void ask_option(const PatternSteps& steps, int16_t which, ImageType type) {
  const OptionPanel& panel = kOptionPanels[which - 1];
  draw_option_panel(which, 1);
  blank_panel_rows(which);
  widen_window();
  write_at(panel.prompt_row, kPromptTextColumn, panel.prompt);
  platform::text_locate(kHintRow, kHintColumn);
  platform::console_printf(steps.examples[which - 1], kExampleNames[type - 1]);
  narrow_window();
  edit_option_line(panel.field_row, kFieldColumn, which, type);
}

}  // namespace

int16_t register_loader(LaunchPattern pattern, ImageType type, const char* settings_path, char* loader_dir,
                        const char* name) {
  if (pattern < 1 || pattern > 4) {
    return pattern;
  }
  if (!valid_type(type)) {
    return 1;
  }
  // Checked before anything is asked, so that nothing is changed for a program
  // that cannot become the loader.
  char loader_path[kLoaderSize];
  if (!join_loader_path(loader_dir, name, loader_path)) {
    report_and_wait(kPathTooLong);
    return kLoaderPathTooLong;
  }
  const PatternSteps& steps = kPatternSteps[pattern - 1];
  if (ask_stop_switch(type) == 0) {
    return 1;
  }
  for (int16_t which = 1; which <= steps.fields; ++which) {
    ask_option(steps, which, type);
  }
  close_option_panels();
  if (steps.fields == 2) {
    draw_option_panel(2, 0);
  }
  // The host asked the program to end while the dialogs were open: its ESC
  // presses answered them, not the user, so nothing of this is saved.
  if (platform::program_end_requested()) {
    return 1;
  }
  set_loader_path(type, loader_dir, name);
  if (steps.unused != UnusedOptions::kNone) {
    reset_unused_options(type, static_cast<int16_t>(steps.unused));
  }
  const int16_t result = save_registration(settings_path, type, &g_loader_settings);
  if (result != 0) {
    report_and_wait(result == kSettingsInUse ? kFileInUse : kCannotSave);
  }
  return result;
}

namespace {

int16_t ask_stop_switch(ImageType type) {
  if (!valid_type(type)) {
    return 0;
  }
  fill_rect(kPauseBox, 1);
  draw_frame(kPauseBox, kRaisedLight, kRaisedDark);
  for (int16_t row = 6; row <= 8; ++row) {
    write_at(row, kBlankColumn, kBlank);
  }
  platform::text_color(kDialogTextColour);
  platform::text_locate(kQuestionRow, kQuestionColumn);
  platform::console_printf(kPauseQuestion, kFullWidthNames[type - 1]);
  widen_window();
  write_at(kHintRow, kHintColumn, kPauseHint);
  narrow_window();
  flush_type_ahead();

  struct Answer {
    int16_t character;
    const char* stop_switch;
  };
  static constexpr Answer kAnswers[] = {{'Y', "ON"}, {'y', "ON"}, {'N', "OFF"}, {'n', "OFF"}};
  for (;;) {
    const int16_t character = platform::dos_read_key();
    const Answer* answer = nullptr;
    for (const Answer& candidate : kAnswers) {
      if (candidate.character == character) {
        answer = &candidate;
      }
    }
    if (answer == nullptr && character != kEscape) {
      continue;
    }
    widen_window();
    write_at(kHintRow, kHintColumn, kHintBlank);
    narrow_window();
    if (answer != nullptr) {
      std::strcpy(g_loader_settings.stop_switch[type - 1], answer->stop_switch);
      return 1;
    }
    fill_rect(kPauseBox, 0);
    platform::clear_area(platform::kClearTextWindow);
    show_loader_prompt(0, 0, 0);
    return 0;
  }
}

}  // namespace

void show_loader_prompt(int16_t show, ImageType type, int16_t colour) {
  platform::draw_color(colour);
  platform::draw_rect(platform::kRectOutline, kLoaderChoiceFrame.x1, kLoaderChoiceFrame.y1,
                      kLoaderChoiceFrame.x2, kLoaderChoiceFrame.y2);
  if (show != 1 || !valid_type(type)) {
    return;
  }
  fill_rect(kPromptBox, 1);
  draw_frame(kPromptBox, kRaisedLight, kRaisedDark);
  fill_rect(kPromptBand, 9);
  draw_frame(kPromptBand, kBandLight, kBandDark);
  widen_window();
  // The fourth write falls on row 22 again: the window ends there.
  for (int16_t row = 20; row <= 23; ++row) {
    write_at(row, kHintColumn, kPromptBlank);
  }
  platform::text_color(kDialogTextColour);
  platform::text_locate(kPromptRow, kPromptColumn);
  platform::console_printf(kLoaderPrompt, kFullWidthNames[type - 1]);
  narrow_window();
}

namespace {

void draw_option_panel(int16_t which, int16_t colour) {
  if (which < 1 || which > 2) {
    return;
  }
  const OptionPanel& panel = kOptionPanels[which - 1];
  fill_rect(panel.box, colour);
  if (colour == 0) {
    return;
  }
  draw_frame(panel.box, kRaisedLight, kRaisedDark);
  draw_frame(panel.well, kSunkenLight, kSunkenDark);
}

void close_option_panels() {
  draw_option_panel(1, 0);
  platform::clear_area(platform::kClearTextWindow);
  show_loader_prompt(0, 0, 0);
  widen_window();
  write_at(kHintRow, kClosingBlankColumn, kBlank);
  narrow_window();
}

void blank_panel_rows(int16_t which) {
  if (which < 1 || which > 2) {
    return;
  }
  const int16_t first = kOptionPanels[which - 1].first_row;
  for (int16_t row = first; row < first + 5; ++row) {
    write_at(row, kBlankColumn, kBlank);
  }
}

}  // namespace

int16_t set_loader_path(ImageType type, char* loader_dir, const char* name) {
  char path[kLoaderSize];
  if (!valid_type(type) || !join_loader_path(loader_dir, name, path)) {
    return 1;
  }
  strip_wildcard(loader_dir);
  std::strcpy(g_loader_settings.loader[type - 1], path);
  return 0;
}

void reset_unused_options(ImageType type, int16_t how) {
  if (!valid_type(type)) {
    return;
  }
  std::strcpy(g_loader_settings.option2[type - 1], kEmptyValue);
  if (how == 0) {
    std::strcpy(g_loader_settings.option1[type - 1], kEmptyValue);
  }
}
