// Reading and rewriting the settings file beside the program.
#include "settings/settings_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/dos_files.h"
#include "platform/sjis.h"
#include "platform/text_file.h"

// Last: from here on the host's own calls do not compile.
#include "platform/no_host_calls.h"

namespace {

// A value of the file as long as one line of it can hold.
constexpr int kWholeValueSize = 80;
enum class TextField : int16_t { kLoader, kStopSwitch, kOption1, kOption2 };
constexpr int kTextFieldCount = 4;

// The settings file as this run last read or wrote it. A value longer than
// its field is cut in the record, for showing and running, but the file keeps
// what the user wrote by hand; and another program beside the same file may
// have rewritten it since.
struct SettingsFileMemory {
  bool known;                    // `path` was read or written by this run
  char path[kSettingsPathSize];  // the settings file's DOS path
  LoaderSettings record;         // the record as the file gave it
  // A value that the record holds cut, whole as the file holds it; "" for a
  // value that fit its field.
  char whole[kImageTypeCount][kTextFieldCount][kWholeValueSize];
  bool registered[kImageTypeCount];  // registered since the file was last written
};

// The memory of the settings file that read_settings read at start-up.
SettingsFileMemory g_settings_file;

// The reading buffer: a line of up to 78 characters arrives whole with its line
// end, a longer one in pieces of at most 79, and each piece counts as a line.
constexpr int16_t kLineBufferSize = 80;

enum class KeyKind : int16_t { kPattern, kLoader, kOption1, kOption2 };

struct SettingsKey {
  const char* capitals;
  const char* small;
  KeyKind kind;
  ImageType type;
};

// Tested in this order; no key begins another, so at most one applies.
constexpr SettingsKey kSettingsKeys[] = {
    {"@PTJ", "@ptj", KeyKind::kPattern, kImageJpg}, {"@J", "@j", KeyKind::kLoader, kImageJpg},
    {"@OJ1", "@oj1", KeyKind::kOption1, kImageJpg}, {"@OJ2", "@oj2", KeyKind::kOption2, kImageJpg},
    {"@PTQ", "@ptq", KeyKind::kPattern, kImageQ4},  {"@Q", "@q", KeyKind::kLoader, kImageQ4},
    {"@OQ1", "@oq1", KeyKind::kOption1, kImageQ4},  {"@OQ2", "@oq2", KeyKind::kOption2, kImageQ4},
    {"@PTM", "@ptm", KeyKind::kPattern, kImageMag}, {"@M", "@m", KeyKind::kLoader, kImageMag},
    {"@OM1", "@om1", KeyKind::kOption1, kImageMag}, {"@OM2", "@om2", KeyKind::kOption2, kImageMag},
};

// Per type, in the order JPG, Q4, MAG: the key letter and the four header lines.
struct BlockTexts {
  char key_letter;
  const char* header[4];
};

constexpr BlockTexts kBlockTexts[kImageTypeCount] = {
    {'J',
     {"       ＪＰＥＧ関係の設定", "　　　 ＪＰＥＧロ－ダ－の起動パタ－ン", "       ＪＰＥＧローダー登録",
      "       ＪＰＥＧローダーに付加するオプション"}},
    {'Q',
     {"       Ｑ４関係の設定", "　　　 Ｑ４ロ－ダ－の起動パタ－ン", "       Ｑ４ローダー登録",
      "       Ｑ４ローダーに付加するオプション"}},
    {'M',
     {"       ＭＡＧ関係の設定", "　　　 ＭＡＧロ－ダ－の起動パタ－ン", "       ＭＡＧローダー登録",
      "       ＭＡＧローダーに付加するオプション登録"}},
};

constexpr char kRule[] = "---------------------------------------------------------------";
static_assert(sizeof(kRule) - 1 == 63);

// Written in place of a loader that holds nothing but spaces, so that the line
// keeps its three words. It names no program (no DOS name may hold < or >), so
// the launcher finds it as unstartable as the empty value it stands for.
constexpr char kNoLoaderPlaceholder[] = "<NONE>";
// Written in place of a stop switch that holds nothing but spaces: both mean off.
constexpr char kStopSwitchPlaceholder[] = "OFF";

// Copies `length` bytes of `text` into a field of `field_size` bytes, cut at a
// character boundary when it would not fit, NUL-terminated.
void store_field(char* field, std::size_t field_size, const char* text, std::size_t length) {
  std::size_t kept = platform::sjis_fit_length(std::string_view(text, length), field_size - 1);
  std::memcpy(field, text, kept);
  field[kept] = '\0';
}

bool is_word_separator(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

struct Word {
  const char* start;
  std::size_t length;
};

// Splits `line` into at most `max_words` white-space separated words; returns how many it found.
int split_words(const char* line, Word* words, int max_words) {
  int found = 0;
  const char* p = line;
  while (found < max_words) {
    while (*p != '\0' && is_word_separator(*p)) ++p;
    if (*p == '\0') break;
    const char* start = p;
    while (*p != '\0' && !is_word_separator(*p)) ++p;
    words[found++] = {start, static_cast<std::size_t>(p - start)};
  }
  return found;
}

// A decimal word read as atoi reads it: optional sign, leading digits, 0 when
// there are none. Overflow wraps in 16 bits, as the integer of the field does.
int16_t decimal_value(const Word& word) {
  std::size_t i = 0;
  bool negative = false;
  if (i < word.length && (word.start[i] == '+' || word.start[i] == '-')) {
    negative = word.start[i] == '-';
    ++i;
  }
  uint16_t value = 0;
  for (; i < word.length && word.start[i] >= '0' && word.start[i] <= '9'; ++i) {
    value = static_cast<uint16_t>(value * 10u + static_cast<uint16_t>(word.start[i] - '0'));
  }
  if (negative) value = static_cast<uint16_t>(0u - value);
  return static_cast<int16_t>(value);
}

const SettingsKey* find_key(const char* line) {
  for (const SettingsKey& key : kSettingsKeys) {
    std::size_t length = std::strlen(key.capitals);
    if (std::strncmp(line, key.capitals, length) == 0 || std::strncmp(line, key.small, length) == 0)
      return &key;
  }
  return nullptr;
}

// Keeps a value's whole text beside the record when its field had to cut it.
void remember_whole(SettingsFileMemory* memory, int index, TextField field, const char* text,
                    std::size_t length, std::size_t field_size) {
  if (memory == nullptr) return;
  char* whole = memory->whole[index][static_cast<int>(field)];
  const bool cut = platform::sjis_fit_length(std::string_view(text, length), field_size - 1) < length;
  const std::size_t kept =
      cut ? platform::sjis_fit_length(std::string_view(text, length), kWholeValueSize - 1) : 0;
  std::memcpy(whole, text, kept);
  whole[kept] = '\0';
}

// Applies one key line. Returns false when the line has too few words.
bool apply_key_line(const SettingsKey& key, const char* line, LoaderSettings* settings,
                    SettingsFileMemory* memory) {
  int index = key.type - 1;
  switch (key.kind) {
    case KeyKind::kPattern: {
      Word words[2];
      if (split_words(line, words, 2) < 2) return false;
      settings->pattern[index] = decimal_value(words[1]);
      return true;
    }
    case KeyKind::kLoader: {
      Word words[3];
      if (split_words(line, words, 3) < 3) return false;
      store_field(settings->loader[index], kLoaderSize, words[1].start, words[1].length);
      store_field(settings->stop_switch[index], kStopSwitchSize, words[2].start, words[2].length);
      remember_whole(memory, index, TextField::kLoader, words[1].start, words[1].length, kLoaderSize);
      remember_whole(memory, index, TextField::kStopSwitch, words[2].start, words[2].length, kStopSwitchSize);
      return true;
    }
    case KeyKind::kOption1:
    case KeyKind::kOption2: {
      const char* value = line + std::strlen(key.capitals);
      if (*value == ' ') ++value;
      std::size_t length = std::strcspn(value, "\n");
      char* field = key.kind == KeyKind::kOption1 ? settings->option1[index] : settings->option2[index];
      store_field(field, kOptionSize, value, length);
      remember_whole(memory, index, key.kind == KeyKind::kOption1 ? TextField::kOption1 : TextField::kOption2,
                     value, length, kOptionSize);
      return true;
    }
  }
  return true;
}

// A field's text up to its NUL, and never more than the field holds besides its NUL.
std::size_t field_length(const char* field, std::size_t field_size) {
  std::size_t length = 0;
  while (length + 1 < field_size && field[length] != '\0') ++length;
  return platform::sjis_fit_length(std::string_view(field, length), field_size - 1);
}

bool holds_only_spaces(const char* field, std::size_t field_size) {
  std::size_t length = field_length(field, field_size);
  for (std::size_t i = 0; i < length; ++i) {
    if (field[i] != ' ') return false;
  }
  return true;
}

// Appends a field's text to `line` (of `capacity` bytes), cut at a character boundary.
void append_field(char* line, std::size_t capacity, const char* field, std::size_t field_size) {
  std::size_t used = std::strlen(line);
  std::size_t length = field_length(field, field_size);
  std::size_t kept = platform::sjis_fit_length(std::string_view(field, length), capacity - 1 - used);
  std::memcpy(line + used, field, kept);
  line[used + kept] = '\0';
}

void append_text(char* line, std::size_t capacity, const char* text) {
  append_field(line, capacity, text, std::strlen(text) + 1);
}

// The reader takes a loader and a stop switch as single words and an option up
// to its line end. A record whose texts would read back as something else (or
// as further key lines) is not written at all; a loader or stop switch of
// nothing but spaces is fine, as its placeholder stands in for it.
enum class OnlySpaces : int16_t { kPlaceholder, kText };

struct FieldRule {
  std::size_t offset;
  std::size_t field_size;
  const char* forbidden;
  OnlySpaces only_spaces;  // what a field of nothing but spaces is written as
};

constexpr char kWordBreaks[] = " \t\n\r\v\f";
constexpr FieldRule kFieldRules[] = {
    {offsetof(LoaderSettings, loader), kLoaderSize, kWordBreaks, OnlySpaces::kPlaceholder},
    {offsetof(LoaderSettings, stop_switch), kStopSwitchSize, kWordBreaks, OnlySpaces::kPlaceholder},
    {offsetof(LoaderSettings, option1), kOptionSize, "\n", OnlySpaces::kText},
    {offsetof(LoaderSettings, option2), kOptionSize, "\n", OnlySpaces::kText},
};

bool record_fits_file(const LoaderSettings* settings) {
  const char* base = reinterpret_cast<const char*>(settings);
  for (const FieldRule& rule : kFieldRules) {
    for (int index = 0; index < kImageTypeCount; ++index) {
      const char* field = base + rule.offset + static_cast<std::size_t>(index) * rule.field_size;
      if (rule.only_spaces == OnlySpaces::kPlaceholder && holds_only_spaces(field, rule.field_size)) continue;
      std::size_t length = field_length(field, rule.field_size);
      for (std::size_t i = 0; i < length; ++i) {
        if (std::strchr(rule.forbidden, field[i]) != nullptr) return false;
      }
    }
  }
  return true;
}

constexpr std::size_t kWriteLineSize = 128;

// Per type and text field: the text to write instead of the field's, or "".
using WholeValues = char[kImageTypeCount][kTextFieldCount][kWholeValueSize];

// Appends a field's text, or the whole value that stands for it.
void append_value(char* line, std::size_t capacity, const char* field, std::size_t field_size,
                  const char* whole) {
  if (whole != nullptr && whole[0] != '\0') {
    append_text(line, capacity, whole);
  } else {
    append_field(line, capacity, field, field_size);
  }
}

// Writes one block of 20 lines. Returns non-zero once a write failed.
int16_t write_block(platform::TextFile* file, int index, const LoaderSettings* settings,
                    const WholeValues* whole_values) {
  const auto whole = [&](TextField field) -> const char* {
    return whole_values == nullptr ? nullptr : (*whole_values)[index][static_cast<int>(field)];
  };
  const BlockTexts& texts = kBlockTexts[index];
  const char key[2] = {texts.key_letter, '\0'};
  char pattern_line[kWriteLineSize];
  std::snprintf(pattern_line, sizeof pattern_line, "@PT%c   %d", texts.key_letter, settings->pattern[index]);

  char loader_line[kWriteLineSize] = "@";
  append_text(loader_line, sizeof loader_line, key);
  append_text(loader_line, sizeof loader_line, "   ");
  if (holds_only_spaces(settings->loader[index], kLoaderSize)) {
    append_text(loader_line, sizeof loader_line, kNoLoaderPlaceholder);
  } else {
    append_value(loader_line, sizeof loader_line, settings->loader[index], kLoaderSize,
                 whole(TextField::kLoader));
  }
  append_text(loader_line, sizeof loader_line, "   ");
  if (holds_only_spaces(settings->stop_switch[index], kStopSwitchSize)) {
    append_text(loader_line, sizeof loader_line, kStopSwitchPlaceholder);
  } else {
    append_value(loader_line, sizeof loader_line, settings->stop_switch[index], kStopSwitchSize,
                 whole(TextField::kStopSwitch));
  }

  char option1_line[kWriteLineSize] = "@O";
  append_text(option1_line, sizeof option1_line, key);
  append_text(option1_line, sizeof option1_line, "1 ");
  append_value(option1_line, sizeof option1_line, settings->option1[index], kOptionSize,
               whole(TextField::kOption1));
  char option2_line[kWriteLineSize] = "@O";
  append_text(option2_line, sizeof option2_line, key);
  append_text(option2_line, sizeof option2_line, "2 ");
  append_value(option2_line, sizeof option2_line, settings->option2[index], kOptionSize,
               whole(TextField::kOption2));

  const char* const lines[20] = {
      "",    "",           texts.header[0], kRule,        texts.header[1],
      kRule, pattern_line, kRule,           "",           texts.header[2],
      kRule, loader_line,  kRule,           "",           texts.header[3],
      kRule, option1_line, kRule,           option2_line, kRule,
  };
  int16_t failed = 0;
  for (const char* line : lines) {
    failed |= platform::text_file_write(file, line);
    failed |= platform::text_file_write(file, "\n");
  }
  return failed;
}

// Reads the file at `settings_path` into `settings`, and into `memory` when given.
int16_t read_settings_file(const char* settings_path, LoaderSettings* settings, SettingsFileMemory* memory) {
  platform::TextFile* file = platform::text_file_open_read(settings_path);
  if (file == nullptr) return kSettingsCannotOpen;
  if (memory != nullptr) {
    std::memset(memory, 0, sizeof *memory);
  }
  char line[kLineBufferSize];
  while (platform::text_file_read_line(file, line, kLineBufferSize) == 0) {
    if (line[0] != '@') continue;
    const SettingsKey* key = find_key(line);
    if (key == nullptr) continue;
    if (!apply_key_line(*key, line, settings, memory)) {
      platform::text_file_close(file);
      return kSettingsMalformed;
    }
  }
  platform::text_file_close(file);
  if (memory != nullptr) {
    memory->record = *settings;
    const std::size_t kept =
        platform::sjis_fit_length(std::string_view(settings_path), kSettingsPathSize - 1);
    memory->known = kept == std::strlen(settings_path);
    std::memcpy(memory->path, settings_path, kept);
    memory->path[kept] = '\0';
  }
  return kSettingsRead;
}

int16_t write_file(const char* settings_path, const LoaderSettings* settings, const WholeValues* whole) {
  if (!record_fits_file(settings)) return -3;
  platform::TextFile* file = platform::text_file_create(settings_path);
  if (file == nullptr) return -2;
  for (int index = 0; index < kImageTypeCount; ++index) write_block(file, index, settings, whole);
  platform::text_file_write(file, "\n");
  // A failed write is reported by the close, which then keeps the old file.
  return platform::text_file_close(file) == 0 ? 0 : -1;
}

bool same_type_values(const LoaderSettings& a, const LoaderSettings& b, int index) {
  return a.pattern[index] == b.pattern[index] && std::strcmp(a.loader[index], b.loader[index]) == 0 &&
         std::strcmp(a.stop_switch[index], b.stop_switch[index]) == 0 &&
         std::strcmp(a.option1[index], b.option1[index]) == 0 &&
         std::strcmp(a.option2[index], b.option2[index]) == 0;
}

void copy_type_values(LoaderSettings* to, const LoaderSettings& from, int index) {
  to->pattern[index] = from.pattern[index];
  std::memcpy(to->loader[index], from.loader[index], kLoaderSize);
  std::memcpy(to->stop_switch[index], from.stop_switch[index], kStopSwitchSize);
  std::memcpy(to->option1[index], from.option1[index], kOptionSize);
  std::memcpy(to->option2[index], from.option2[index], kOptionSize);
}

bool changed_by_this_run(const SettingsFileMemory& memory, const LoaderSettings& settings, int index) {
  return memory.registered[index] || !same_type_values(settings, memory.record, index);
}

}  // namespace

int16_t read_settings(char* program_path, LoaderSettings* settings) {
  std::size_t length = std::strlen(program_path);
  if (length >= 3) std::memcpy(program_path + length - 3, "CFG", 3);
  // A write killed half-way by an earlier run leaves its new file behind.
  platform::text_file_remove_leftovers(program_path);
  return read_settings_file(program_path, settings, &g_settings_file);
}

int16_t write_settings(const char* settings_path, const LoaderSettings* settings) {
  return write_file(settings_path, settings, nullptr);
}

int16_t save_registration(const char* settings_path, ImageType registered, LoaderSettings* settings) {
  const int registered_index = registered - 1;
  // The loader's path may name its program by aliases: they stay with their
  // names in later runs, whatever names come beside them. Where they cannot
  // be kept, they hold for this run, as any alias does.
  if (registered_index >= 0 && registered_index < kImageTypeCount)
    platform::reserve_path_aliases(settings->loader[registered_index]);
  SettingsFileMemory& memory = g_settings_file;
  const bool remembered = memory.known && std::strcmp(memory.path, settings_path) == 0;
  if (!remembered) return write_settings(settings_path, settings);
  if (registered_index >= 0 && registered_index < kImageTypeCount) memory.registered[registered_index] = true;

  // Another program that holds the lock for longer than a rewrite takes is
  // not one of ours at work: the user is told, and nothing is saved.
  platform::TextFileLock* lock = nullptr;
  switch (platform::text_file_lock(settings_path, platform::TextFileLockWait::kBounded, &lock)) {
    case platform::TextFileLockResult::kHeld:
      break;
    case platform::TextFileLockResult::kBusy:
      return kSettingsInUse;
    case platform::TextFileLockResult::kUnavailable:
      return kSettingsCannotCreate;
  }
  SettingsFileMemory now;
  LoaderSettings on_disk;
  reset_loader_settings(&on_disk);
  if (read_settings_file(settings_path, &on_disk, &now) == kSettingsRead) {
    for (int index = 0; index < kImageTypeCount; ++index) {
      if (changed_by_this_run(memory, *settings, index)) continue;
      copy_type_values(settings, on_disk, index);
      copy_type_values(&memory.record, on_disk, index);
      std::memcpy(memory.whole[index], now.whole[index], sizeof memory.whole[index]);
    }
  }
  WholeValues whole;
  for (int index = 0; index < kImageTypeCount; ++index) {
    for (int field = 0; field < kTextFieldCount; ++field) {
      const bool keep = !changed_by_this_run(memory, *settings, index);
      std::memcpy(whole[index][field], keep ? memory.whole[index][field] : "", keep ? kWholeValueSize : 1);
    }
  }
  const int16_t result = write_file(settings_path, settings, &whole);
  if (result == 0) {
    memory.record = *settings;
    std::memcpy(memory.whole, whole, sizeof whole);
    for (bool& flag : memory.registered) flag = false;
  }
  platform::text_file_unlock(lock);
  return result;
}
