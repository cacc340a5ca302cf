// The type, file argument and stop flag found from a name.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <ostream>
#include <string>

#include "launch/launcher.h"
#include "settings/loader_settings.h"

namespace {

// A test name from any text: letters and digits kept, everything else "_".
std::string test_name(const std::string& text, std::size_t index) {
  std::string name = "C" + std::to_string(index) + "_";
  for (char ch : text) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
}

struct ClassifyCase {
  const char* name;
  const char* directory_path;
  ImageType expected_type;
  const char* expected_argument;
};

void PrintTo(const ClassifyCase& c, std::ostream* os) {
  *os << c.name << " in " << c.directory_path;
}

class ClassifyFile : public ::testing::TestWithParam<ClassifyCase> {
 protected:
  void SetUp() override { reset_loader_settings(&g_loader_settings); }
};

TEST_P(ClassifyFile, SetsTypeAndJoinsDirectoryAndName) {
  const ClassifyCase& c = GetParam();
  int16_t stop_flag = 0;
  ImageType type = 0;
  char file_argument[kFileArgumentSize] = "untouched";
  classify_file(&stop_flag, &type, c.name, c.directory_path, file_argument);
  EXPECT_EQ(type, c.expected_type);
  EXPECT_STREQ(file_argument, c.expected_argument);
  EXPECT_EQ(stop_flag, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ClassifyFile,
    ::testing::Values(ClassifyCase{"SUN.JPG", "A:\\PIC", kImageJpg, "A:\\PIC\\SUN.JPG"},
                      ClassifyCase{"sun.jpg", "A:\\PIC", kImageJpg, "A:\\PIC\\sun.jpg"},
                      ClassifyCase{"SUN.JPG", "A:", kImageJpg, "A:\\SUN.JPG"},
                      ClassifyCase{"MOON.Q4", "B:\\X\\Y", kImageQ4, "B:\\X\\Y\\MOON.Q4"},
                      ClassifyCase{"moon.q4", "A:", kImageQ4, "A:\\moon.q4"},
                      ClassifyCase{"STAR.MAG", "A:", kImageMag, "A:\\STAR.MAG"},
                      ClassifyCase{"star.mag", "A:", kImageMag, "A:\\star.mag"},
                      // A later type's extension overrides an earlier one.
                      ClassifyCase{"A.JPG.MAG", "A:", kImageMag, "A:\\A.JPG.MAG"},
                      // Mixed case is not recognised: type and argument keep their values.
                      ClassifyCase{"SUN.Jpg", "A:", 0, "untouched"},
                      ClassifyCase{"README.TXT", "A:", 0, "untouched"}),
    [](const ::testing::TestParamInfo<ClassifyCase>& case_info) {
      return test_name(std::string(case_info.param.name) + "_in_" + case_info.param.directory_path,
                       case_info.index);
    });

struct ClassifyStopCase {
  const char* stop_switch;
  int16_t expected_flag;
};

void PrintTo(const ClassifyStopCase& c, std::ostream* os) {
  *os << '"' << c.stop_switch << '"';
}

class ClassifyStopSwitch : public ::testing::TestWithParam<ClassifyStopCase> {};

TEST_P(ClassifyStopSwitch, RaisesTheFlagOnlyForOnInOneCase) {
  reset_loader_settings(&g_loader_settings);
  std::strcpy(g_loader_settings.stop_switch[kImageQ4 - 1], GetParam().stop_switch);
  int16_t stop_flag = 0;
  ImageType type = 0;
  char file_argument[kFileArgumentSize] = {};
  classify_file(&stop_flag, &type, "X.Q4", "A:", file_argument);
  EXPECT_EQ(stop_flag, GetParam().expected_flag);
}

INSTANTIATE_TEST_SUITE_P(Switches, ClassifyStopSwitch,
                         ::testing::Values(ClassifyStopCase{"ON", 1}, ClassifyStopCase{"on", 1},
                                           ClassifyStopCase{"On", 0}, ClassifyStopCase{"OFF", 0},
                                           ClassifyStopCase{" ", 0}, ClassifyStopCase{"ONX", 0}),
                         [](const ::testing::TestParamInfo<ClassifyStopCase>& case_info) {
                           return test_name(case_info.param.stop_switch, case_info.index);
                         });

TEST(ClassifyFileStop, NeverClearsARaisedFlagAndLeavesItForAnUnknownName) {
  reset_loader_settings(&g_loader_settings);
  std::strcpy(g_loader_settings.stop_switch[kImageJpg - 1], "OFF");
  int16_t stop_flag = 1;
  ImageType type = 0;
  char file_argument[kFileArgumentSize] = {};
  classify_file(&stop_flag, &type, "X.JPG", "A:", file_argument);
  EXPECT_EQ(stop_flag, 1);
  classify_file(&stop_flag, &type, "X.TXT", "A:", file_argument);
  EXPECT_EQ(stop_flag, 1);
  EXPECT_EQ(type, kImageJpg);
}

TEST(ClassifyFileArgument, AJoinedPathLongerThanTheBufferIsCutNotOverrun) {
  reset_loader_settings(&g_loader_settings);
  std::string directory = "A:" + std::string(200, 'D');
  char buffer[kFileArgumentSize + 8];
  std::memset(buffer, '#', sizeof buffer);
  ImageType type = 0;
  int16_t stop_flag = 0;
  classify_file(&stop_flag, &type, "X.JPG", directory.c_str(), buffer);
  EXPECT_EQ(std::strlen(buffer), static_cast<std::size_t>(kFileArgumentSize - 1));
  for (std::size_t i = kFileArgumentSize; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], '#');
}

}  // namespace
