// Host text on its way to a terminal: nothing in it acts as a control sequence.
#include "terminal/safe_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks terminal::printable_text in two ways. A table pairs input bytes with the exact text
// expected, and a sweep over all 256 byte values asks only that no control byte comes out. The
// table holds std::string so that a row can carry a NUL, given with its length.
struct Case {
  const char* what;
  std::string bytes;
  std::string shown;
};

// Each refused byte becomes a backslash, an x and two lowercase hex digits, so C2 9B turns into
// eight characters. A backslash already in the input is not doubled.
TEST(PrintableText, EscapesEveryControlAndStrayByteAndKeepsTheRest) {
  const Case cases[] = {
      {"plain ASCII", "A:\\PIC\\SUN.JPG", "A:\\PIC\\SUN.JPG"},
      {"Japanese UTF-8", "\xE7\x94\xBB\xE5\x83\x8F.jpg", "\xE7\x94\xBB\xE5\x83\x8F.jpg"},
      {"a title sequence", "t\x1b]2;PWNED\x07.jpg", "t\\x1b]2;PWNED\\x07.jpg"},
      {"a string terminator", "a\x1b\\b", "a\\x1b\\b"},
      {"tab, CR and LF", "a\tb\rc\n", "a\\x09b\\x0dc\\x0a"},
      {"DEL", "x\x7fy", "x\\x7fy"},
      {"a C1 control in UTF-8 (CSI)",
       "x\xC2\x9B"
       "2J",
       "x\\xc2\\x9b2J"},
      {"a bare C1 byte",
       "x\x9b"
       "2J",
       "x\\x9b2J"},
      {"a stray continuation byte", "\x80", "\\x80"},
      {"Latin-1 bytes", "caf\xe9", "caf\\xe9"},
      {"a sequence cut at the end", "ab\xE7\x94", "ab\\xe7\\x94"},
      {"an overlong slash", "\xC0\xAF", "\\xc0\\xaf"},
      {"a surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"the highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"a NUL inside", std::string("a\0b", 3), "a\\x00b"},
      {"nothing", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(terminal::printable_text(c.bytes), c.shown) << c.what;
}

TEST(PrintableText, WhatComesOutHoldsNoByteBelowSpaceNorDel) {
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
  // Read as unsigned: where char is signed, a kept byte such as 0xE7 would be negative and fail
  // the comparison with 0x20.
  for (unsigned char c : terminal::printable_text(every_byte)) {
    EXPECT_GE(c, 0x20);
    EXPECT_NE(c, 0x7F);
  }
}

}  // namespace
