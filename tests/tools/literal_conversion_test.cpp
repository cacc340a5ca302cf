// The build tool that gives the core's narrow literals their Shift-JIS bytes.
#include "literal_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using sjis_literals::convert_source;
using sjis_literals::cp932_encoder;

struct Case {
  const char* name;
  const char* source;
  const char* expected;
};

// "あ" is 82 A0 in Shift-JIS, "ｱ" is B1, "Ｔ" 82 73.
const Case kCases[] = {
    {"narrow string", "const char* s = \"あ\";", "const char* s = \"\\202\\240\";"},
    {"ascii stays as written", "f(\"abc\\n\", 'x');", "f(\"abc\\n\", 'x');"},
    {"escapes around the text kept", "\"\\x1bあ\\n\"", "\"\\x1b\\202\\240\\n\""},
    {"escaped quote inside", "\"a\\\"あ\"", "\"a\\\"\\202\\240\""},
    {"digit after the text is no part of an escape", "\"あ1\"", "\"\\202\\2401\""},
    {"half-width character literal", "char c = 'ｱ';", "char c = '\\261';"},
    {"mixed widths", "\"ＴＯＶ Ver0.93\"", "\"\\202\\163\\202\\156\\202\\165 Ver0.93\""},
    {"u8 is host text", "u8\"あ\" u8'a'", "u8\"あ\" u8'a'"},
    {"wide and unicode literals untouched", "u\"あ\" U\"あ\" L\"あ\" L'ｱ'", "u\"あ\" U\"あ\" L\"あ\" L'ｱ'"},
    {"comments untouched", "// \"あ\"\n/* 'ｱ\" */ x", "// \"あ\"\n/* 'ｱ\" */ x"},
    {"digit separators are no literals", "int n = 1'000 + 'ｱ';", "int n = 1'000 + '\\261';"},
    {"exponent signs inside numbers", "double d = 1e+5; \"あ\"", "double d = 1e+5; \"\\202\\240\""},
    {"include lines untouched", "#include \"あ.h\"\n\"あ\"", "#include \"あ.h\"\n\"\\202\\240\""},
    {"narrow raw literal becomes ordinary", "R\"(あ\"\\)\"", "\"\\202\\240\\\"\\\\\""},
    {"raw literal keeps its line ends after it", "x = R\"x(あ\nb)x\"; y", "x = \"\\202\\240\\012b\"\n; y"},
    {"prefixed raw literal untouched", "u8R\"(あ)\" LR\"(あ)\"", "u8R\"(あ)\" LR\"(あ)\""},
    {"identifier ending like a prefix", "FOOR \"あ\"", "FOOR \"\\202\\240\""},
    {"literal after a macro name", "#define K \"ｱ\"", "#define K \"\\261\""},
};

TEST(LiteralConversion, RewritesNarrowLiteralsAndNothingElse) {
  for (const Case& c : kCases) {
    const sjis_literals::Conversion result = convert_source(c.source, cp932_encoder());
    ASSERT_TRUE(result.ok) << c.name << ": " << result.error;
    EXPECT_EQ(result.text, c.expected) << c.name;
    EXPECT_EQ(std::count(result.text.begin(), result.text.end(), '\n'),
              std::count(c.source, c.source + std::char_traits<char>::length(c.source), '\n'))
        << c.name << ": the lines must stay where they are";
  }
}

TEST(LiteralConversion, RefusesWhatItCannotConvert) {
  const struct {
    const char* name;
    const char* source;
    int line;
  } kFaults[] = {
      {"no Shift-JIS form", "\n\"😀\"", 2},
      {"literal not closed on its line", "a\n\"あ\nb\"", 2},
      {"comment not closed", "x /* \"あ\"", 1},
      {"raw literal not closed", "R\"(あ", 1},
  };
  for (const auto& fault : kFaults) {
    const sjis_literals::Conversion result = convert_source(fault.source, cp932_encoder());
    EXPECT_FALSE(result.ok) << fault.name;
    EXPECT_EQ(result.error_line, fault.line) << fault.name;
  }
}

TEST(LiteralConversion, FindsHeadersThatWouldNeedConverting) {
  EXPECT_TRUE(sjis_literals::has_non_ascii_narrow_literal("constexpr char k[] = \"あ\";"));
  EXPECT_TRUE(sjis_literals::has_non_ascii_narrow_literal("char c = 'ｱ';"));
  EXPECT_FALSE(sjis_literals::has_non_ascii_narrow_literal("// あ\nconstexpr auto k = u8\"あ\";"));
  EXPECT_FALSE(sjis_literals::has_non_ascii_narrow_literal("constexpr char k[] = \"abc\";"));
}

}  // namespace
