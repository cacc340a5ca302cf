// The one text entry of the system: an option string of up to 30 characters.
#include "screens/line_input.h"

#include <cstring>

#include "input/key_sensing.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "settings/loader_settings.h"

// Last: from here on the host's own calls do not compile.
#include "platform/no_host_calls.h"

namespace {

constexpr int16_t kFieldLength = 30;
constexpr int kFieldBufferSize = 32;
constexpr int16_t kEscape = 0x1B;
constexpr int16_t kFirstPrintable = 0x20;
constexpr int16_t kDelete = 0x7F;

struct Field {
  int16_t row;
  int16_t column;
  int16_t count;
  char text[kFieldBufferSize];
};

enum class Step : int16_t { kGoOn, kFinish };

void bell() {
  platform::console_write("\a");
}

// The column the cursor rests on: after the text, or on the 30th cell once it is full.
int16_t resting_column(const Field& field) {
  const int16_t offset = field.count < kFieldLength ? field.count : static_cast<int16_t>(kFieldLength - 1);
  return static_cast<int16_t>(field.column + offset);
}

// A key the field does not take: whatever its echo did (moved the cursor,
// showed a glyph) is undone, so the cell and the cursor show the field again.
Step refuse(Field& field, int16_t) {
  platform::text_cursor(0);
  const int16_t column = resting_column(field);
  const int16_t offset = static_cast<int16_t>(column - field.column);
  const char cell[2] = {offset < field.count ? field.text[offset] : ' ', '\0'};
  platform::text_locate(field.row, column);
  platform::text_write(cell);
  platform::text_locate(field.row, column);
  bell();
  platform::text_cursor(1);
  return Step::kGoOn;
}

Step back_space(Field& field, int16_t) {
  if (field.count == 0) {
    platform::text_locate(field.row, field.column);
    bell();
    return Step::kGoOn;
  }
  --field.count;
  platform::text_cursor(0);
  platform::text_locate(field.row, static_cast<int16_t>(field.column + field.count));
  platform::text_write(" ");
  platform::text_locate(field.row, static_cast<int16_t>(field.column + field.count));
  platform::text_cursor(1);
  return Step::kGoOn;
}

Step store_character(Field& field, int16_t character) {
  if (field.count < kFieldLength - 1) {
    field.text[field.count++] = static_cast<char>(character);
    return Step::kGoOn;
  }
  // The 30th column: every further character replaces the last one there.
  field.text[kFieldLength - 1] = static_cast<char>(character);
  field.count = kFieldLength;
  bell();
  platform::text_locate(field.row, static_cast<int16_t>(field.column + kFieldLength - 1));
  return Step::kGoOn;
}

Step finish(Field&, int16_t) {
  return Step::kFinish;
}

using KeyRule = Step (*)(Field& field, int16_t character);

struct SensedRule {
  CommandCode code;
  KeyRule rule;
};

// The keys told apart by sensing, in the order their rules apply.
constexpr SensedRule kSensedRules[] = {
    {CMD_UP, refuse},     {CMD_DOWN, refuse},     {CMD_TAB, refuse},
    {CMD_BS, back_space}, {CMD_LEFT, back_space}, {CMD_RETURN, finish},
};

void store_option(const Field& field, int16_t which, int16_t type) {
  if (type < kImageJpg || type > kImageMag || which < 1 || which > 2) {
    return;
  }
  char* option = which == 1 ? g_loader_settings.option1[type - 1] : g_loader_settings.option2[type - 1];
  std::memcpy(option, field.text, static_cast<std::size_t>(field.count));
  option[field.count] = '\0';
}

}  // namespace

void edit_option_line(int16_t row, int16_t column, int16_t which, int16_t type) {
  Field field{row, column, 0, {}};
  platform::text_cursor(1);
  platform::text_locate(row, column);
  for (;;) {
    flush_type_ahead();
    const int16_t character = platform::dos_read_key_echo();
    const CommandCode code = sense_key();
    KeyRule rule = nullptr;
    bool returned = false;
    for (const SensedRule& sensed : kSensedRules) {
      if (sensed.code == code) {
        rule = sensed.rule;
        returned = code == CMD_RETURN;
        break;
      }
    }
    if (rule == nullptr) {
      if (character == kEscape) {
        break;
      }
      // A control character with no rule of its own (cursor right, HOME CLR)
      // would otherwise land in the option and in the settings file.
      const bool control = character < kFirstPrintable || character == kDelete;
      rule = control ? refuse : store_character;
    }
    if (rule(field, character) == Step::kFinish) {
      if (returned) {
        store_option(field, which, type);
      }
      break;
    }
  }
  platform::text_cursor(0);
}
