// The dialog in which the user picks where a loader's options stand on its command line.
#include "screens/pattern_chooser.h"

#include "input/key_sensing.h"
#include "platform/console.h"
#include "platform/display.h"
#include "screens/frames.h"

// Last: from here on the host's own calls do not compile.
#include "platform/no_host_calls.h"

namespace {

constexpr PixelRect kChooserBox{112, 88, 504, 200};
constexpr PixelRect kChooserList{130, 122, 478, 196};

constexpr int16_t kLineCount = 4;
constexpr int16_t kBlankColumn = 14;
constexpr int16_t kFirstBlankRow = 6;
constexpr int16_t kLastBlankRow = 13;
constexpr int16_t kTitleRow = 7;
constexpr int16_t kNameColumn = 18;
constexpr int16_t kTitleColumn = 21;
constexpr int16_t kFirstLineRow = 9;
constexpr int16_t kLineColumn = 20;
constexpr int16_t kTextColourTitle = 6;

constexpr char kBlank[] = "                                                   ";  // 51 spaces
constexpr char kTitle[] = "ﾛｰﾀﾞｰと画像ﾌｧｲﾙの起動方法を選んで下さい";

struct TypeTexts {
  const char* name;
  const char* extension;
};

// Index = ImageType - 1.
constexpr TypeTexts kTypeTexts[] = {
    {"JPG", ".JPG"},
    {" Q4", ".Q4"},
    {"MAG", ".MAG"},
};

// Line n shows LaunchPattern n + 1; each takes the type's extension.
constexpr const char* kPatternLines[kLineCount] = {
    "Loader.EXE XXXX%-3s",
    "Loader.EXE [option1] XXXX%-3s",
    "Loader.EXE XXXX%-3s [option1]",
    "Loader.EXE [option1] XXXX%-3s [option2]",
};

void blank_dialog_rows() {
  for (int16_t row = kFirstBlankRow; row <= kLastBlankRow; ++row) {
    platform::text_locate(row, kBlankColumn);
    platform::text_write(kBlank);
  }
}

void open_dialog(const TypeTexts& texts) {
  fill_rect(kChooserBox, 1);
  draw_frame(kChooserBox, kRaisedLight, kRaisedDark);
  draw_frame(kChooserList, kSunkenLight, kSunkenDark);
  blank_dialog_rows();
  platform::text_color(kTextColourTitle);
  platform::text_locate(kTitleRow, kNameColumn);
  platform::text_write(texts.name);
  platform::text_locate(kTitleRow, kTitleColumn);
  platform::text_write(kTitle);
  move_line_bar(0, 0);
  for (int16_t line = 0; line < kLineCount; ++line) {
    platform::text_locate(static_cast<int16_t>(kFirstLineRow + line), kLineColumn);
    platform::console_printf(kPatternLines[line], texts.extension);
  }
}

// The keys that move the bar, with the step each takes (wrapping over the four lines).
struct BarMove {
  CommandCode code;
  int16_t step;
};
constexpr BarMove kBarMoves[] = {
    {CMD_UP, kLineCount - 1},
    {CMD_DOWN, 1},
};

const BarMove* bar_move_of(CommandCode code) {
  for (const BarMove& move : kBarMoves) {
    if (move.code == code) {
      return &move;
    }
  }
  return nullptr;
}

}  // namespace

int16_t choose_pattern(ImageType type) {
  if (type < kImageJpg || type > kImageMag) {
    return 0;
  }
  open_dialog(kTypeTexts[type - 1]);

  // The bar starts on the first line whatever the type's pattern is now.
  int16_t line = 0;
  int16_t previous = 0;
  for (;;) {
    const CommandCode code = sense_key();
    if (const BarMove* move = bar_move_of(code)) {
      line = static_cast<int16_t>((line + move->step) % kLineCount);
      move_line_bar(previous, line);
      previous = line;
      wait_key_release();
    } else if (code == CMD_RETURN) {
      fill_rect(kChooserBox, 0);
      platform::clear_area(platform::kClearTextWindow);
      return static_cast<int16_t>(line + 1);
    } else if (code == CMD_ESC) {
      fill_rect(kChooserBox, 0);
      blank_dialog_rows();
      return 0;
    }
  }
}
