// Parsing the headless key script.
#include "platform/frontend/key_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

// One stroke written back as text: "NAME", "SHIFT+NAME", with "*N" for a hold.
std::string describe(const std::vector<Stroke>& strokes) {
  std::string out;
  for (const Stroke& s : strokes) {
    if (!out.empty()) out += ' ';
    if (s.shift == KeyShift::kShifted) out += "SHIFT+";
    // The key pointer is followed unchecked, so each stroke passed in must name a key.
    out += s.key->name;
    // A hold of one query is left out, so "HOLD SHIFT+F2 1" reads back as plain "SHIFT+F2".
    if (s.hold_queries != 1) out += "*" + std::to_string(s.hold_queries);
  }
  return out;
}

// A script that must parse, and its strokes in the form that describe() writes.
struct ScriptCase {
  const char* text;
  const char* strokes;
};

TEST(KeyScript, ParsesEveryKindOfLine) {
  // The rows also pin the layout and the white space rules. In "-=\_" the equals sign is
  // SHIFT+MINUS, the backslash is YEN and the underscore has a key of its own. Blank lines,
  // indented comments, a CR before the line end and a last line without a newline are all
  // accepted.
  const ScriptCase cases[] = {
      {"ESC\nRETURN\nSPACE\nBS\nTAB\n", "ESC RETURN SPACE BS TAB"},
      {"UP\nDOWN\nLEFT\nRIGHT\nROLLUP\nROLLDOWN\nHOMECLR\nHELP\nINS\nDEL\n",
       "UP DOWN LEFT RIGHT ROLLUP ROLLDOWN HOMECLR HELP INS DEL"},
      {"F1\nF10\nA\nZ\n0\n9\n", "F1 F10 A Z 0 9"},
      {"SHIFT+A\nSHIFT+HOMECLR\n", "SHIFT+A SHIFT+HOMECLR"},
      {"HOLD RETURN 3\nHOLD SHIFT+F2 1\n", "RETURN*3 SHIFT+F2"},
      {"TYPE aB1!\n", "A SHIFT+B 1 SHIFT+1"},
      {"TYPE a b\n", "A SPACE B"},
      {"TYPE -=\\_\n", "MINUS SHIFT+MINUS YEN UNDERSCORE"},
      {"\n# a comment\n   \n  # indented comment\nQ\n", "Q"},
      {"  DOWN  \r\nUP\r\n", "DOWN UP"},
      {"A", "A"},
      {"", ""},
  };
  for (const ScriptCase& c : cases) {
    std::vector<Stroke> strokes;
    std::string error;
    // A failed parse ends the test here, as its strokes would mean nothing; a wrong stroke list
    // below lets the other rows run.
    ASSERT_TRUE(parse_key_script(c.text, "keys", &strokes, &error)) << c.text << ": " << error;
    EXPECT_EQ(describe(strokes), c.strokes) << testing::PrintToString(c.text);
  }
}

TEST(KeyScript, StrokesKnowTheirLine) {
  std::vector<Stroke> strokes;
  std::string error;
  ASSERT_TRUE(parse_key_script("# x\nA\n\nTYPE bc\n", "keys", &strokes, &error));
  ASSERT_EQ(strokes.size(), 3u);
  EXPECT_EQ(strokes[0].line, 2);
  EXPECT_EQ(strokes[1].line, 4);
  EXPECT_EQ(strokes[2].line, 4);
}

struct BadCase {
  const char* text;
  const char* message;
};

TEST(KeyScript, ALineThatNamesNoKeyIsRefusedWithItsLineNumber) {
  // Names are case-sensitive, and HOLD without a count is refused as an unknown name, not as a bad
  // count. In the TYPE row with a two-byte character, the quoted line keeps the valid UTF-8 as it
  // is, while the single byte that no key types is escaped. The literal with \x9b is split because
  // the B after it would otherwise be read as a further hex digit.
  const BadCase cases[] = {
      {"A\nFOO\n", "keys.txt line 2: \"FOO\" names no key"},
      {"esc\n", "keys.txt line 1: \"esc\" names no key"},
      {"A\n\n# c\nSHIFT+\n", "keys.txt line 4: \"SHIFT+\" names no key"},
      {"A B\n", "keys.txt line 1: \"A B\" names no key"},
      {"HOLD A\n", "keys.txt line 1: \"HOLD A\" names no key"},
      {"HOLD XX 2\n", "keys.txt line 1: \"HOLD XX 2\" names no key"},
      {"HOLD A 0\n",
       "keys.txt line 1: \"HOLD A 0\": the count of queries must be a whole number from 1 to 1000000"},
      {"HOLD A 2x\n",
       "keys.txt line 1: \"HOLD A 2x\": the count of queries must be a whole number from 1 to 1000000"},
      {"TYPE\n", "keys.txt line 1: \"TYPE\" names no key"},
      {"B\nTYPE a\xc3\xa9\n", "keys.txt line 2: TYPE \"a\xc3\xa9\": no key types \"\\xc3\""},
      // The bad line is shown with its control bytes and broken UTF-8 escaped,
      // so that the message cannot act on the terminal it is read on.
      {"A\n\x1b]2;PWNED\x07\n", "keys.txt line 2: \"\\x1b]2;PWNED\\x07\" names no key"},
      {"A\x09\x9b"
       "B\n",
       "keys.txt line 1: \"A\\x09\\x9bB\" names no key"},
      {"TYPE a\x07\n", "keys.txt line 1: TYPE \"a\\x07\": no key types \"\\x07\""},
  };
  for (const BadCase& c : cases) {
    std::vector<Stroke> strokes;
    std::string error;
    EXPECT_FALSE(parse_key_script(c.text, "keys.txt", &strokes, &error)) << c.text;
    EXPECT_EQ(error, c.message);
  }
}

TEST(KeyScript, TheScriptsNameIsShownEscaped) {
  std::vector<Stroke> strokes;
  std::string error;
  EXPECT_FALSE(parse_key_script("FOO\n", "k\x1b[2J.txt", &strokes, &error));
  // Only the ESC byte is escaped; the printable rest of the sequence stays readable.
  EXPECT_EQ(error, "k\\x1b[2J.txt line 1: \"FOO\" names no key");
  EXPECT_FALSE(load_key_script("/nonexistent/k\x1b]0;x\x07.txt", &strokes, &error));
  // The full wording of a load error is not pinned here, only that no raw ESC gets through and
  // that the escaped name appears.
  EXPECT_EQ(error.find('\x1b'), std::string::npos) << error;
  EXPECT_NE(error.find("k\\x1b]0;x\\x07.txt"), std::string::npos) << error;
}

TEST(KeyScript, AMissingFileIsReported) {
  std::vector<Stroke> strokes;
  std::string error;
  EXPECT_FALSE(load_key_script("/nonexistent/keys.txt", &strokes, &error));
  EXPECT_NE(error.find("/nonexistent/keys.txt"), std::string::npos) << error;
}

}  // namespace
}  // namespace platform
