// The read-only screen that shows every loader setting of the three image types.
#include "screens/settings_overview.h"

#include <cstdio>

#include "input/key_sensing.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "screens/frames.h"

// Last: from here on the host's own calls do not compile.
#include "platform/no_host_calls.h"

namespace {

constexpr int kPatternTextSize = 44;
constexpr int16_t kLabelColumn = 2;
constexpr int16_t kLabelColour = 7;
constexpr int16_t kValueColour = 6;
constexpr int16_t kBandColour = 9;
constexpr PixelRect kClearedArea{0, 0, 639, 289};
constexpr PixelRect kRemovedArea{0, 0, 639, 288};

enum class Value : int16_t { kPattern, kLoader, kStopSwitch, kOption1, kOption2 };

struct ValueRow {
  Value value;
  const char* label;
  int16_t value_column;
};

struct TypeBlock {
  PixelRect band;
  int16_t first_row;
  ValueRow rows[5];
};

// Index = ImageType - 1; the rows of a block follow each other from first_row.
constexpr TypeBlock kBlocks[kImageTypeCount] = {
    {{0, 0, 639, 84},
     1,
     {{Value::kPattern, "JPG ﾛ-ﾀﾞｰ Motive Pattern:", 28},
      {Value::kLoader, "JPG ﾛｰﾀﾞｰ:", 13},
      {Value::kStopSwitch, "JPG Switch(stop or nonstop):", 31},
      {Value::kOption1, "JPG option1:", 15},
      {Value::kOption2, "JPG option2:", 15}}},
    {{0, 96, 639, 180},
     7,
     {{Value::kPattern, "Q4 ﾛ-ﾀﾞｰ Motive Pattern:", 27},
      {Value::kLoader, "Q4 ﾛｰﾀﾞｰ:", 12},
      {Value::kStopSwitch, "Q4 Switch(stop or nonstop):", 30},
      {Value::kOption1, "Q4 option1:", 14},
      {Value::kOption2, "Q4 option2:", 14}}},
    {{0, 192, 639, 276},
     13,
     {{Value::kPattern, "MAG ﾛ-ﾀﾞｰ Motive Pattern:", 28},
      {Value::kLoader, "MAG ﾛｰﾀﾞｰ:", 13},
      {Value::kStopSwitch, "MAG Switch(stop or nonstop):", 31},
      {Value::kOption1, "MAG option1:", 15},
      {Value::kOption2, "MAG option2:", 15}}},
};

constexpr const char* kPatternFormats[] = {
    "Loader.EXE XXXX%-3s",
    "Loader.EXE [option1] XXXX%-3s",
    "Loader.EXE XXXX%-3s [option1]",
    "Loader.EXE [option1] XXXX%-3s [option2]",
};
constexpr int16_t kPatternCount = 4;

constexpr const char* kExtensions[kImageTypeCount] = {".JPG", ".Q4", ".MAG"};

// The pattern row's text. A pattern the chooser never yields (the file may hold
// any number) shows as that number, so the screen never shows a stale line.
void pattern_row_text(int16_t pattern, ImageType type, char* buffer) {
  buffer[0] = '\0';
  if (pattern >= 1 && pattern <= kPatternCount) {
    format_pattern_text(pattern, type, buffer);
  } else {
    std::snprintf(buffer, kPatternTextSize, "%d", pattern);
  }
}

const char* value_text(Value value, int index, char* pattern_buffer) {
  const LoaderSettings& settings = g_loader_settings;
  switch (value) {
    case Value::kPattern:
      pattern_row_text(settings.pattern[index], static_cast<ImageType>(index + 1), pattern_buffer);
      return pattern_buffer;
    case Value::kLoader:
      return settings.loader[index];
    case Value::kStopSwitch:
      return settings.stop_switch[index];
    case Value::kOption1:
      return settings.option1[index];
    case Value::kOption2:
      return settings.option2[index];
  }
  return "";
}

void draw_band_and_labels(const TypeBlock& block) {
  fill_rect(block.band, kBandColour);
  platform::text_color(kLabelColour);
  for (int16_t i = 0; i < 5; ++i) {
    platform::text_locate(static_cast<int16_t>(block.first_row + i), kLabelColumn);
    platform::text_write(block.rows[i].label);
  }
}

void write_values(const TypeBlock& block, int index) {
  char pattern_buffer[kPatternTextSize];
  for (int16_t i = 0; i < 5; ++i) {
    platform::text_locate(static_cast<int16_t>(block.first_row + i), block.rows[i].value_column);
    platform::text_write(value_text(block.rows[i].value, index, pattern_buffer));
  }
}

}  // namespace

void format_pattern_text(int16_t pattern, ImageType type, char* buffer) {
  if (pattern < 1 || pattern > kPatternCount || type < kImageJpg || type > kImageMag) {
    return;
  }
  std::snprintf(buffer, kPatternTextSize, kPatternFormats[pattern - 1], kExtensions[type - 1]);
}

void show_overview() {
  platform::clear_area(platform::kClearTextWindow);
  fill_rect(kClearedArea, 0);
  for (const TypeBlock& block : kBlocks) {
    draw_band_and_labels(block);
  }
  platform::text_color(kValueColour);
  for (int index = 0; index < kImageTypeCount; ++index) {
    write_values(kBlocks[index], index);
  }
  // The keystroke that opened the screen reached the buffer too; drop it.
  flush_type_ahead();
  platform::dos_read_key();
  fill_rect(kRemovedArea, 0);
}
