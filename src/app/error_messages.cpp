// The browser's error messages, byte for byte; the trailing blanks belong to them.
#include "app/error_messages.h"

#include <cstddef>

#include "app/browser_state.h"
#include "catalogue/directory_scan.h"
#include "settings/settings_file.h"

// Last: from here on the host's own calls do not compile.
#include "platform/no_host_calls.h"

namespace {

struct ErrorText {
  int16_t code;
  const char* text;
};

constexpr ErrorText kErrorTexts[] = {
    {kErrorNoSettingsFile, "ファイルが TOV.CFG 見つかりません"},
    {kErrorMalformedSettings, "TOV.CFG の書き方が不適切です     "},
    {kErrorEmptyDirectory, "ファイル＆ディレクトリがありません"},
    {kErrorNoMemory, "ﾒﾓﾘ確保が出来ませんでした         "},
    {kErrorCurrentDirectory, "カレントディレクトリを取得出来ません"},
};

struct ResultError {
  int16_t result;  // another room's result
  int16_t code;    // the browser's error code for it
};

constexpr ResultError kSettingsErrors[] = {
    {kSettingsCannotOpen, kErrorNoSettingsFile},
    {kSettingsMalformed, kErrorMalformedSettings},
};
constexpr ResultError kDirectoryErrors[] = {
    {kDirectoryNoMemory, kErrorNoMemory},
};

// A result the table does not know gets `otherwise`.
template <std::size_t N>
int16_t error_of(const ResultError (&table)[N], int16_t result, int16_t otherwise) {
  for (const ResultError& entry : table) {
    if (entry.result == result) return entry.code;
  }
  return otherwise;
}

}  // namespace

const char* error_message(int16_t code) {
  for (const ErrorText& entry : kErrorTexts) {
    if (entry.code == code) return entry.text;
  }
  return "";
}

int16_t settings_error(int16_t settings_result) {
  return error_of(kSettingsErrors, settings_result, kErrorNoSettingsFile);
}

int16_t directory_error(int16_t read_result) {
  return error_of(kDirectoryErrors, read_result, kErrorNoMemory);
}
