// The default settings file: all twelve keys, the bundled viewer for every
// type, written only where no settings file is.
#include "app/default_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "settings/settings_file.h"
#include "support/headless_run.h"
#include "support/machine_view.h"

namespace {

constexpr char kViewer[] = "A:\\BIN\\TOVVIEW.EXE";

// Gives a test its own drive A with a BIN directory. The check in the constructor is an EXPECT
// because gtest's ASSERT macros return from the function, which a constructor does not allow.
struct Drive {
  tov_test::TempDir root;
  Drive() {
    tov_test::make_dirs(root.path + "/BIN");
    std::string error;
    EXPECT_TRUE(tov_test::configure_drives({{'A', root.path}}, {}, &error)) << error;
  }
  std::string cfg() const { return root.path + "/BIN/TOV.CFG"; }
};

TEST(DefaultSettings, FillsEveryTypeWithTheViewer) {
  LoaderSettings settings;
  // The reset comes first so that the fields start from a known content; the refusal test below
  // relies on its single blank.
  reset_loader_settings(&settings);
  ASSERT_TRUE(fill_default_settings(&settings, kViewer));
  for (int type = 0; type < kImageTypeCount; ++type) {
    EXPECT_EQ(settings.pattern[type], 1);
    EXPECT_STREQ(settings.loader[type], kViewer);
    EXPECT_STREQ(settings.stop_switch[type], "OFF");
    EXPECT_STREQ(settings.option1[type], " ");
    EXPECT_STREQ(settings.option2[type], " ");
  }
}

TEST(DefaultSettings, RefusesAPathLongerThanTheLoaderField) {
  LoaderSettings settings;
  reset_loader_settings(&settings);
  // The field size includes the terminating zero. Taking off that byte, the 3 characters of "A:\"
  // and the 4 of ".EXE" leaves the number of D's for the longest path that fits.
  const std::string fits = "A:\\" + std::string(kLoaderSize - 1 - 3 - 4, 'D') + ".EXE";  // 59 characters
  const std::string too_long = "A:\\" + std::string(kLoaderSize - 3 - 4, 'D') + ".EXE";  // 60
  EXPECT_TRUE(fill_default_settings(&settings, fits.c_str()));
  reset_loader_settings(&settings);
  EXPECT_FALSE(fill_default_settings(&settings, too_long.c_str()));
  EXPECT_STREQ(settings.loader[0], " ");  // untouched
  Drive drive;
  // The refusal has to come before the file is created, or a useless settings file would stay
  // behind and count as the user's own from then on.
  EXPECT_EQ(write_default_settings("A:\\BIN\\TOV.EXE", too_long.c_str()), kDefaultSettingsPathTooLong);
  EXPECT_FALSE(tov_test::file_exists(drive.cfg()));
}

TEST(DefaultSettings, WritesSixtyOneLinesThatReadBack) {
  Drive drive;
  ASSERT_EQ(write_default_settings("A:\\BIN\\TOV.EXE", kViewer), kDefaultSettingsWritten);
  const std::string text = tov_test::read_file(drive.cfg());
  size_t lines = 0;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++lines;
  EXPECT_EQ(lines, 61u);
  // The text ends with an empty line, which is one of the 61.
  EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");
  for (const char* key :
       {"@PTJ   1\r\n", "@J   A:\\BIN\\TOVVIEW.EXE   OFF\r\n", "@OJ1  \r\n", "@OJ2  \r\n", "@PTQ   1\r\n",
        "@Q   A:\\BIN\\TOVVIEW.EXE   OFF\r\n", "@OQ1  \r\n", "@OQ2  \r\n", "@PTM   1\r\n",
        "@M   A:\\BIN\\TOVVIEW.EXE   OFF\r\n", "@OM1  \r\n", "@OM2  \r\n"}) {
    EXPECT_NE(text.find(key), std::string::npos) << key;
  }
  char program[64] = "A:\\BIN\\TOV.EXE";
  LoaderSettings read_back;
  reset_loader_settings(&read_back);
  // A wrong value is planted in one loader field, so a reader that skipped that line would be
  // caught by the comparison.
  std::strcpy(read_back.loader[1], "x");
  ASSERT_EQ(read_settings(program, &read_back), kSettingsRead);
  LoaderSettings expected;
  reset_loader_settings(&expected);
  fill_default_settings(&expected, kViewer);
  // This compares raw bytes, including those behind the end of each string. Both structures
  // therefore start from the same reset.
  EXPECT_EQ(0, std::memcmp(&read_back, &expected, sizeof expected));
}

TEST(DefaultSettings, NeverReplacesASettingsFileThatIsThere) {
  Drive drive;
  const std::string mine = "@PTJ   3\r\n# my own settings\r\n";
  tov_test::write_file(drive.cfg(), mine);
  // An existing file is kept even if it sets only one key, and the missing keys are not added to
  // it.
  EXPECT_EQ(write_default_settings("A:\\BIN\\TOV.EXE", kViewer), kDefaultSettingsKept);
  EXPECT_EQ(tov_test::read_file(drive.cfg()), mine);
}

}  // namespace
