// The browser's error messages, byte for byte; the trailing blanks belong to them.
#include "app/error_messages.h"

#include "app/browser_state.h"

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

}  // namespace

const char* error_message(int16_t code) {
  for (const ErrorText& entry : kErrorTexts) {
    if (entry.code == code) return entry.text;
  }
  return "";
}
