// The settings file: the reader's rules, the writer's 61 lines, and replacing the file safely.
#include "settings/settings_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/headless_run.h"
#include "support/machine_view.h"

namespace {

// Tells a table entry which member of the record it means. Only kPattern is a number, so code that
// applies an entry tests for it first and treats the other four as text.
enum class Field { kPattern, kLoader, kOption1, kOption2, kStopSwitch };

// One field of the record as a test expects it.
struct FieldValue {
  Field field;
  ImageType type;
  std::string text;  // for the text fields
  int16_t pattern;   // for kPattern
};

// The text stays empty because code that sees kPattern reads only the number.
FieldValue pattern_of(ImageType type, int16_t value) {
  return {Field::kPattern, type, "", value};
}
// The pattern of 0 is a filler: for a text field only `text` is read, so it never means a pattern
// of zero.
FieldValue text_of(Field field, ImageType type, const std::string& text) {
  return {field, type, text, 0};
}

// Returns a pointer into the caller's record, so writing through it changes that record. A pattern
// has no text and gives nullptr, so callers must branch on kPattern before they copy through the
// result.
char* text_field(LoaderSettings* s, Field field, ImageType type) {
  // Image types count from 1, the record's arrays from 0.
  int i = type - 1;
  switch (field) {
    case Field::kLoader:
      return s->loader[i];
    case Field::kOption1:
      return s->option1[i];
    case Field::kOption2:
      return s->option2[i];
    case Field::kStopSwitch:
      return s->stop_switch[i];
    case Field::kPattern:
      break;
  }
  return nullptr;
}

// Starts from the initial values and lays the entries over them in order, so a field that is not
// listed keeps its initial value and the last of two entries for one field wins.
LoaderSettings initial_settings_with(std::initializer_list<FieldValue> values) {
  LoaderSettings s;
  reset_loader_settings(&s);
  for (const FieldValue& v : values) {
    if (v.field == Field::kPattern) {
      s.pattern[v.type - 1] = v.pattern;
    } else {
      char* field = text_field(&s, v.field, v.type);
      // Nothing checks the length here, so a text in a table must fit its field with its NUL. The
      // longest ones used are 59 characters for a loader, 31 for an option and 3 for a stop
      // switch.
      std::strcpy(field, v.text.c_str());
    }
  }
  return s;
}

// Every field, readable in a failure message.
std::string describe(const LoaderSettings& s) {
  // The brackets make spaces visible: the initial text is one space, and [ ] can be told from the
  // empty [].
  std::string out;
  for (int i = 0; i < kImageTypeCount; ++i) {
    out += "type " + std::to_string(i + 1) + ": pattern=" + std::to_string(s.pattern[i]) + " loader=[" +
           s.loader[i] + "] switch=[" + s.stop_switch[i] + "] option1=[" + s.option1[i] + "] option2=[" +
           s.option2[i] + "]\n";
  }
  return out;
}

// Texts are compared up to their NUL, so bytes left behind it do not count as a difference. Each
// text of both records must therefore be terminated.
bool same_settings(const LoaderSettings& a, const LoaderSettings& b) {
  for (int i = 0; i < kImageTypeCount; ++i) {
    if (a.pattern[i] != b.pattern[i] || std::strcmp(a.loader[i], b.loader[i]) != 0 ||
        std::strcmp(a.stop_switch[i], b.stop_switch[i]) != 0 ||
        std::strcmp(a.option1[i], b.option1[i]) != 0 || std::strcmp(a.option2[i], b.option2[i]) != 0) {
      return false;
    }
  }
  return true;
}

// Drive A: over a fresh temporary directory, holding BIN\ for the program and its settings file.
class SettingsFileTest : public ::testing::Test {
 protected:
  // Creates the directory but no TOV.CFG, so each test starts without a settings file; the test
  // for a missing file depends on that.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(tov_test::configure_drives({{'A', root_.path}}, {}, &error)) << error;
    tov_test::make_dirs(bin_dir());
  }
  std::string bin_dir() const { return root_.path + "/BIN"; }
  std::string settings_host_path() const { return bin_dir() + "/TOV.CFG"; }

  // Reads the settings as a program started as A:\BIN\TOV.EXE would.
  int16_t read_as_program(LoaderSettings* settings) {
    char program_path[120] = "A:\\BIN\\TOV.EXE";
    int16_t result = read_settings(program_path, settings);
    EXPECT_STREQ(program_path, "A:\\BIN\\TOV.CFG");
    return result;
  }

  tov_test::TempDir root_;
};

// The count must not be negative, since the cast would turn it into a huge length.
std::string repeat(char c, int n) {
  return std::string(static_cast<std::size_t>(n), c);
}

// One row of the reader's table. An empty `expected` is a real check: it demands that the record
// still holds its initial values.
struct ReadCase {
  const char* what;
  std::string content;  // the file's bytes, CR LF line ends
  int16_t result;
  std::vector<FieldValue> expected;  // fields that differ from the initial values
};

TEST_F(SettingsFileTest, ReaderRulesTable) {
  // Result 2 marks a pattern key without a separate value, or a loader line without both loader
  // and switch. Unknown keys are skipped with result 0. 65539 is 65536 + 3, so 16 bits keep 3. For
  // the pieces of 79: after 78 filler characters the @ is character 79 and still belongs to the
  // first piece, while after 79 it opens the second. "@OJ1 " and 74 letters also make 79, so "@PTQ
  // 2" is read as a line of its own.
  const ReadCase cases[] = {
      {"empty file", "", 0, {}},
      {"comments only", "\r\n       comment\r\n----\r\n J   A:\\X.EXE   ON\r\n", 0, {}},
      {"small key", "@ptj 3\r\n", 0, {pattern_of(kImageJpg, 3)}},
      {"capital key", "@PTQ   4\r\n", 0, {pattern_of(kImageQ4, 4)}},
      {"mixed case key skipped", "@Ptj 3\r\n@pTJ 3\r\n@PtJ 3\r\n@Oj1 x\r\n", 0, {}},
      {"pattern without value", "@PTJ\r\n", 2, {}},
      {"pattern without value, spaces after it", "@PTM     \r\n", 2, {}},
      {"pattern without digits", "@PTJ   abc\r\n", 0, {pattern_of(kImageJpg, 0)}},
      {"negative pattern", "@PTJ   -2\r\n", 0, {pattern_of(kImageJpg, -2)}},
      {"pattern digits then letters", "@PTM +7x\r\n", 0, {pattern_of(kImageMag, 7)}},
      {"pattern out of range kept", "@PTQ 5\r\n", 0, {pattern_of(kImageQ4, 5)}},
      {"pattern after a tab", "@PTJ\t6\r\n", 0, {pattern_of(kImageJpg, 6)}},
      {"pattern too big wraps in 16 bits", "@PTJ 65539\r\n", 0, {pattern_of(kImageJpg, 3)}},
      {"pattern key glued to its value", "@PTJ3\r\n", 2, {}},
      {"later key wins", "@PTQ 2\r\n@PTQ 3\r\n", 0, {pattern_of(kImageQ4, 3)}},
      {"loader without switch", "@J A:\\X.EXE\r\n", 2, {}},
      {"loader line of spaces only", "@Q      \r\n", 2, {}},
      {"loader, switch and an extra word",
       "@J   A:\\X.EXE   ON   extra\r\n",
       0,
       {text_of(Field::kLoader, kImageJpg, "A:\\X.EXE"), text_of(Field::kStopSwitch, kImageJpg, "ON")}},
      {"loader key continued by letters",
       "@JUNK A B\r\n",
       0,
       {text_of(Field::kLoader, kImageJpg, "A"), text_of(Field::kStopSwitch, kImageJpg, "B")}},
      {"small loader key",
       "@m\ta:\\m.com\ton\r\n",
       0,
       {text_of(Field::kLoader, kImageMag, "a:\\m.com"), text_of(Field::kStopSwitch, kImageMag, "on")}},
      {"loader longer than its field",
       "@Q " + repeat('L', 70) + " ON\r\n",
       0,
       {text_of(Field::kLoader, kImageQ4, repeat('L', 59)), text_of(Field::kStopSwitch, kImageQ4, "ON")}},
      {"stop switch longer than its field",
       "@Q X OFFX\r\n",
       0,
       {text_of(Field::kLoader, kImageQ4, "X"), text_of(Field::kStopSwitch, kImageQ4, "OFF")}},
      {"option after one space", "@OJ1 -a -b\r\n", 0, {text_of(Field::kOption1, kImageJpg, "-a -b")}},
      {"option after two spaces", "@OJ1  -a\r\n", 0, {text_of(Field::kOption1, kImageJpg, " -a")}},
      {"option key alone", "@OJ1\r\n", 0, {text_of(Field::kOption1, kImageJpg, "")}},
      {"option key alone at the end of the file", "@OM2", 0, {text_of(Field::kOption2, kImageMag, "")}},
      {"option glued to its key", "@OJ1-a\r\n", 0, {text_of(Field::kOption1, kImageJpg, "-a")}},
      {"option keeps trailing spaces and tabs",
       "@OQ2 x \t \r\n",
       0,
       {text_of(Field::kOption2, kImageQ4, "x \t ")}},
      {"option of one space", "@OQ1  \r\n", 0, {text_of(Field::kOption1, kImageQ4, " ")}},
      {"small option key", "@om1 -q\r\n", 0, {text_of(Field::kOption1, kImageMag, "-q")}},
      {"option longer than its field",
       "@OJ2 " + repeat('o', 40) + "\r\n",
       0,
       {text_of(Field::kOption2, kImageJpg, repeat('o', 31))}},
      {"unknown keys skipped", "@OJ3 x\r\n@PT 3\r\n@X y z\r\n@\r\n", 0, {}},
      {"no line end at the end of the file", "@PTM 4", 0, {pattern_of(kImageMag, 4)}},
      {"a malformed line stops reading, earlier keys kept",
       "@PTJ 3\r\n@J A:\\X.EXE\r\n@PTM 4\r\n",
       2,
       {pattern_of(kImageJpg, 3)}},
      // A line of 79 characters and more arrives in pieces of 79, each read as a line.
      {"a key at character 80 starts a piece", repeat('x', 79) + "@PTM 9\r\n", 0, {pattern_of(kImageMag, 9)}},
      {"a key at character 79 is inside the first piece", repeat('x', 78) + "@PTM 9\r\n", 0, {}},
      {"an option line cut into pieces",
       "@OJ1 " + repeat('a', 74) + "@PTQ 2\r\n",
       0,
       {text_of(Field::kOption1, kImageJpg, repeat('a', 31)), pattern_of(kImageQ4, 2)}},
  };
  for (const ReadCase& c : cases) {
    tov_test::write_file(settings_host_path(), c.content);
    LoaderSettings read;
    // Both records start from the same initial values, so a field that the reader changes without
    // being asked to shows up as a difference.
    reset_loader_settings(&read);
    int16_t result = read_as_program(&read);
    LoaderSettings expected;
    reset_loader_settings(&expected);
    for (const FieldValue& v : c.expected) {
      if (v.field == Field::kPattern) {
        expected.pattern[v.type - 1] = v.pattern;
      } else {
        std::strcpy(text_field(&expected, v.field, v.type), v.text.c_str());
      }
    }
    // EXPECT rather than ASSERT, so one bad row does not hide the results of the rows after it.
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_TRUE(same_settings(read, expected)) << c.what << "\nread:\n"
                                               << describe(read) << "expected:\n"
                                               << describe(expected);
  }
}

// A value longer than its field is cut before a double-byte character that would not fit whole.
TEST_F(SettingsFileTest, LongValuesAreNeverCutInsideADoubleByteCharacter) {
  // The trail byte has the same value as an ASCII backslash, so code that looks at single bytes
  // could take half of this character for a path separator.
  const std::string wide = "\x95\x5C";  // trail byte 5Ch
  struct Case {
    std::string line;
    Field field;
    std::string expected;
  };
  // Each limit is tried from both sides. A loader keeps 59 bytes: 58 letters leave one byte free,
  // so the two-byte character is dropped whole, while after 57 it fits exactly and only the B is
  // lost. The switch keeps 3 bytes and an option 31, tried in the same way. The last row is far
  // below the limit and must come through uncut.
  const Case cases[] = {
      {"@J " + repeat('A', 58) + wide + " ON", Field::kLoader, repeat('A', 58)},
      {"@J " + repeat('A', 57) + wide + "B ON", Field::kLoader, repeat('A', 57) + wide},
      {"@J X O" + wide + "N", Field::kStopSwitch, "O" + wide},
      {"@J X OF" + wide, Field::kStopSwitch, "OF"},
      {"@OJ1 " + repeat('a', 30) + wide + "b", Field::kOption1, repeat('a', 30)},
      {"@OJ1 " + repeat('a', 29) + wide + "b", Field::kOption1, repeat('a', 29) + wide},
      {"@OJ1 " + wide + wide, Field::kOption1, wide + wide},
  };
  for (const Case& c : cases) {
    tov_test::write_file(settings_host_path(), c.line + "\r\n");
    LoaderSettings read;
    reset_loader_settings(&read);
    // Cutting a long value is not an error, so the result stays 0.
    EXPECT_EQ(read_as_program(&read), 0) << c.line;
    // Every row uses a key of the first image type, so the type is fixed here.
    EXPECT_EQ(std::string(text_field(&read, c.field, kImageJpg)), c.expected) << c.line;
  }
}

TEST_F(SettingsFileTest, MissingFileGivesOneAndChangesNothing) {
  LoaderSettings read;
  reset_loader_settings(&read);
  // Copied before the read, to show afterwards that a failed open left the record alone.
  LoaderSettings initial = read;
  EXPECT_EQ(read_as_program(&read), kSettingsCannotOpen);
  EXPECT_TRUE(same_settings(read, initial));
}

TEST_F(SettingsFileTest, InitialValuesArePatternOneAndTheEmptyValue) {
  LoaderSettings s;
  // Fills the record with bytes that are neither an initial value nor a NUL, so a field that the
  // reset forgets is noticed: a pattern would hold 7A7Ah, which is 31354, instead of 1.
  std::memset(&s, 'z', sizeof s);
  reset_loader_settings(&s);
  for (int i = 0; i < kImageTypeCount; ++i) {
    EXPECT_EQ(s.pattern[i], 1);
    // The empty value is one space, not a string of length zero; the reader can produce both, and
    // they compare as different.
    EXPECT_STREQ(s.loader[i], " ");
    EXPECT_STREQ(s.option1[i], " ");
    EXPECT_STREQ(s.option2[i], " ");
    EXPECT_STREQ(s.stop_switch[i], " ");
  }
  // Holds only while nothing run earlier in the same process has changed the global record. The
  // tests here pass records of their own.
  EXPECT_TRUE(same_settings(s, g_loader_settings)) << "the global record starts at the initial values";
}

// Reads the example by its host path, outside drive A:, so a test must copy it to the drive before
// the reader can find it.
std::string example_file() {
  return tov_test::read_file(std::string(TOV_TEST_DIR) + "/example-TOV.CFG");
}

TEST_F(SettingsFileTest, ExampleFileReadsIntoItsRecordAndWritesBackByteForByte) {
  const std::string example = example_file();
  // An empty settings file reads without error, so a missing example would otherwise show up only
  // later, as a puzzling difference between records.
  ASSERT_FALSE(example.empty());
  tov_test::write_file(settings_host_path(), example);
  LoaderSettings read;
  reset_loader_settings(&read);
  ASSERT_EQ(read_as_program(&read), 0);
  // Fields not listed, such as the second type's pattern and both its options, must come out at
  // their initial values.
  LoaderSettings expected = initial_settings_with({
      pattern_of(kImageJpg, 2),
      text_of(Field::kLoader, kImageJpg, "A:\\VIEW\\JLOAD.EXE"),
      text_of(Field::kStopSwitch, kImageJpg, "OFF"),
      text_of(Field::kOption1, kImageJpg, "/S"),
      text_of(Field::kLoader, kImageQ4, "A:\\VIEW\\QLOAD.EXE"),
      text_of(Field::kStopSwitch, kImageQ4, "ON"),
      pattern_of(kImageMag, 4),
      text_of(Field::kLoader, kImageMag, "A:\\VIEW\\MLOAD.EXE"),
      text_of(Field::kStopSwitch, kImageMag, "ON"),
      text_of(Field::kOption1, kImageMag, "-x"),
      text_of(Field::kOption2, kImageMag, "-y"),
  });
  EXPECT_TRUE(same_settings(read, expected)) << describe(read);

  // Without this, a writer that did nothing would leave the copied example in place and the
  // comparison below would pass.
  tov_test::remove_tree(settings_host_path());
  ASSERT_EQ(write_settings("A:\\BIN\\TOV.CFG", &read), 0);
  const std::string written = tov_test::read_file(settings_host_path());
  // Keeps the bytes for a comparison by hand, since differences in spaces or line ends are hard to
  // see in a failure message. They go beside the example because the drive's directory belongs to
  // this one test.
  if (written != example) {
    tov_test::write_file(std::string(TOV_TEST_DIR) + "/example-TOV.CFG-actual", written);
  }
  EXPECT_EQ(written, example) << "mismatch written to example-TOV.CFG-actual";
}

// Splits a file's bytes at CR LF; the text after the last CR LF becomes the last element.
std::vector<std::string> crlf_lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The search resumes behind each CR LF, so two in a row give an empty element, and a lone CR or
  // LF stays inside its line. "a\r\nb\r\n" gives "a", "b" and "", always one element more than
  // there are line ends.
  for (std::size_t at; (at = bytes.find("\r\n", start)) != std::string::npos; start = at + 2) {
    lines.push_back(bytes.substr(start, at - start));
  }
  lines.push_back(bytes.substr(start));
  return lines;
}

// One row of the writer's table: a record to write, one line to check literally, and what reading
// the file back should give.
struct WriteCase {
  const char* what;
  std::vector<FieldValue> fields;
  // Only text fields may be listed: the loop that applies them hands each one to text_field
  // without testing for kPattern, which has no text to point to.
  std::vector<FieldValue> read_back;  // how the file reads, where it differs from `fields`
  int line_number;                    // a line to look at (1-based)
  std::string line;                   // what it holds
};

// Whatever the record holds, the writer makes 61 lines that the reader accepts.
TEST_F(SettingsFileTest, EveryWrittenFileReadsBack) {
  // The reader refuses a loader line that lacks either word, so blank texts are written as <NONE>
  // and OFF and do not read back as they were. Rows about other fields fill in all loaders and
  // switches to keep these placeholders away. Options need none: the reader takes everything after
  // one space, so "  -a  b " stands behind "@OJ2 " with its own spaces intact. Patterns outside
  // 1..4 are neither corrected nor refused.
  const WriteCase cases[] = {
      {"initial record: placeholder loader and switch",
       {},
       {text_of(Field::kLoader, kImageJpg, "<NONE>"), text_of(Field::kStopSwitch, kImageJpg, "OFF"),
        text_of(Field::kLoader, kImageQ4, "<NONE>"), text_of(Field::kStopSwitch, kImageQ4, "OFF"),
        text_of(Field::kLoader, kImageMag, "<NONE>"), text_of(Field::kStopSwitch, kImageMag, "OFF")},
       12,
       "@J   <NONE>   OFF"},
      {"empty loader and switch texts",
       {text_of(Field::kLoader, kImageQ4, ""), text_of(Field::kStopSwitch, kImageQ4, "   "),
        text_of(Field::kLoader, kImageJpg, "A:\\J.EXE"), text_of(Field::kStopSwitch, kImageJpg, "ON"),
        text_of(Field::kLoader, kImageMag, "A:\\M.EXE"), text_of(Field::kStopSwitch, kImageMag, "on")},
       {text_of(Field::kLoader, kImageQ4, "<NONE>"), text_of(Field::kStopSwitch, kImageQ4, "OFF")},
       32,
       "@Q   <NONE>   OFF"},
      {"a loader without a switch",
       {text_of(Field::kLoader, kImageMag, "A:\\M.EXE"), text_of(Field::kStopSwitch, kImageMag, " "),
        text_of(Field::kLoader, kImageJpg, "A:\\J.EXE"), text_of(Field::kStopSwitch, kImageJpg, "ON"),
        text_of(Field::kLoader, kImageQ4, "A:\\Q.EXE"), text_of(Field::kStopSwitch, kImageQ4, "OFF")},
       {text_of(Field::kStopSwitch, kImageMag, "OFF")},
       52,
       "@M   A:\\M.EXE   OFF"},
      {"options kept exactly, empty ones too",
       {text_of(Field::kLoader, kImageJpg, "A:\\J.EXE"), text_of(Field::kStopSwitch, kImageJpg, "ON"),
        text_of(Field::kLoader, kImageQ4, "A:\\Q.EXE"), text_of(Field::kStopSwitch, kImageQ4, "OFF"),
        text_of(Field::kLoader, kImageMag, "A:\\M.EXE"), text_of(Field::kStopSwitch, kImageMag, "ON"),
        text_of(Field::kOption1, kImageJpg, ""), text_of(Field::kOption2, kImageJpg, "  -a  b "),
        text_of(Field::kOption1, kImageMag, "\x95\x5C")},
       {},
       19,
       "@OJ2   -a  b "},
      {"patterns outside 1..4",
       {pattern_of(kImageJpg, -3), pattern_of(kImageQ4, 0), pattern_of(kImageMag, 32767),
        text_of(Field::kLoader, kImageJpg, "A:\\J.EXE"), text_of(Field::kStopSwitch, kImageJpg, "ON"),
        text_of(Field::kLoader, kImageQ4, "A:\\Q.EXE"), text_of(Field::kStopSwitch, kImageQ4, "OFF"),
        text_of(Field::kLoader, kImageMag, "A:\\M.EXE"), text_of(Field::kStopSwitch, kImageMag, "ON")},
       {},
       7,
       "@PTJ   -3"},
  };
  for (const WriteCase& c : cases) {
    LoaderSettings record;
    reset_loader_settings(&record);
    for (const FieldValue& v : c.fields) {
      if (v.field == Field::kPattern) {
        record.pattern[v.type - 1] = v.pattern;
      } else {
        std::strcpy(text_field(&record, v.field, v.type), v.text.c_str());
      }
    }
    // From the second row on, this replaces the file left by the row before.
    ASSERT_EQ(write_settings("A:\\BIN\\TOV.CFG", &record), 0) << c.what;
    const std::vector<std::string> lines = crlf_lines(tov_test::read_file(settings_host_path()));
    // Must be an ASSERT, because the fixed indexes below would run past the end of a shorter list.
    ASSERT_EQ(lines.size(), 62u) << c.what << ": 61 lines, then nothing after the last CR LF";
    // The 61st line is itself empty; the element after it is the nothing that follows the last CR
    // LF.
    EXPECT_EQ(lines[60], "") << c.what;
    EXPECT_EQ(lines[61], "") << c.what;
    EXPECT_EQ(lines[static_cast<std::size_t>(c.line_number - 1)], c.line) << c.what;

    // Starts from the record that was written, so all fields outside `read_back` must survive the
    // round trip unchanged.
    LoaderSettings expected = record;
    for (const FieldValue& v : c.read_back)
      std::strcpy(text_field(&expected, v.field, v.type), v.text.c_str());
    LoaderSettings read;
    reset_loader_settings(&read);
    EXPECT_EQ(read_as_program(&read), 0) << c.what;
    EXPECT_TRUE(same_settings(read, expected)) << c.what << "\nread:\n"
                                               << describe(read) << "expected:\n"
                                               << describe(expected);
  }
}

TEST_F(SettingsFileTest, FieldsWithoutTheirNulAreWrittenNoLongerThanTheFieldHolds) {
  LoaderSettings record;
  reset_loader_settings(&record);
  // Fills the whole array and leaves no NUL, so a writer that looked for one would run on into the
  // memory behind the field. Such a record must not be given to describe or same_settings, which
  // need terminated texts.
  std::memset(record.loader[0], 'L', kLoaderSize);
  std::memset(record.stop_switch[0], 'S', kStopSwitchSize);
  std::memset(record.option1[0], 'o', kOptionSize);
  ASSERT_EQ(write_settings("A:\\BIN\\TOV.CFG", &record), 0);
  const std::vector<std::string> lines = crlf_lines(tov_test::read_file(settings_host_path()));
  ASSERT_EQ(lines.size(), 62u);
  EXPECT_EQ(lines[11], "@J   " + repeat('L', 59) + "   SSS");
  EXPECT_EQ(lines[16], "@OJ1 " + repeat('o', 31));
}

TEST_F(SettingsFileTest, FileThatCannotBeCreatedGivesMinusTwo) {
  LoaderSettings record;
  reset_loader_settings(&record);
  // The fixture creates only BIN, so the directory in this path does not exist.
  int16_t result = write_settings("A:\\NOWHERE\\TOV.CFG", &record);
  EXPECT_EQ(result, -2);
  EXPECT_NE(result, 1) << "1 would read as a cancelled registration";
}

// A write that fails part-way (the file size limit of the process) reports -1
// and leaves the old file whole.
TEST_F(SettingsFileTest, WriteThatFailsPartWayKeepsTheOldFile) {
  const std::string old_content = example_file();
  tov_test::write_file(settings_host_path(), old_content);
  LoaderSettings record;
  reset_loader_settings(&record);
  // The example holds pattern 2 for this type, so the 3 shows whether any of the new record got
  // through.
  record.pattern[0] = 3;

  // The limit and the ignored signal belong to a process, so a child takes them on and the test
  // program keeps its own. An unprivileged process could not raise the hard limit again.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default this signal ends the process at the limit. When it is ignored, the write call
    // fails instead and the writer has an error to report.
    signal(SIGXFSZ, SIG_IGN);
    // 100 bytes cannot hold the file: the CR LF pairs of 61 lines alone take 122.
    struct rlimit limit = {100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    int16_t result = write_settings("A:\\BIN\\TOV.CFG", &record);
    // _exit leaves at once, without running the rest of the test or the fixture's clean-up a
    // second time in the child. Failures recorded there would not reach the parent, so the outcome
    // travels as the exit status.
    _exit(result == -1 ? 0 : (result == 0 ? 10 : 20));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The exit status means something only after a normal exit; a child killed by a signal fails
  // here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: reported success, 20: another failure value";
  EXPECT_EQ(tov_test::read_file(settings_host_path()), old_content);

  std::vector<std::string> left;
  // Lists the whole directory, so a leftover under any name is found without knowing what the
  // writer calls its unfinished file.
  for (const auto& item : std::filesystem::directory_iterator(bin_dir()))
    left.push_back(item.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"TOV.CFG"}) << "the unfinished new file is removed";
  LoaderSettings read;
  reset_loader_settings(&read);
  EXPECT_EQ(read_as_program(&read), 0);
  EXPECT_EQ(read.pattern[0], 2) << "the old file's pattern";
}

TEST_F(SettingsFileTest, ReplacingAnExistingFileKeepsOnlyTheNewOne) {
  // The old file holds 4, the new record 3 and the initial value is 1, so the pattern read at the
  // end tells which of them it came from.
  tov_test::write_file(settings_host_path(), "@PTJ 4\r\n");
  LoaderSettings record;
  reset_loader_settings(&record);
  record.pattern[0] = 3;
  ASSERT_EQ(write_settings("A:\\BIN\\TOV.CFG", &record), 0);
  LoaderSettings read;
  reset_loader_settings(&read);
  EXPECT_EQ(read_as_program(&read), 0);
  EXPECT_EQ(read.pattern[0], 3);
}

}  // namespace
