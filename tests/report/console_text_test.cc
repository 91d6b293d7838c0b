/*
 * Pins down how UTF-8 names turn into code page 437 bytes for the console, with '?' for what
 * cannot be shown. Shown converts a whole name in one call and serves the first two tests. The
 * last test drives the piecewise call, whose result is the number of input bytes taken, so the
 * caller adds it to its offset before asking for the next part.
 */
#include "report/console_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Returns a copy, since out is gone once the function ends. size must not exceed the 256 bytes of
// out.
std::string Shown(const std::string& name, int size = 256) {
  char out[256];
  return ConsoleNameText(name.c_str(), out, size);
}

TEST(ConsoleTextTest, NamesBecomeCodePage437Text) {
  struct Case {
    const char* what;
    std::string name;
    std::string shown;
  };
  // Some literals are split because a \x escape takes in every hex digit after it. A sequence cut
  // short gives one '?', as E2 82 before a letter does, while bytes that cannot belong together
  // give one each: ED A0 80 gives three.
  const Case cases[] = {
      {"plain ASCII", "SUB/A.ZIP", "SUB/A.ZIP"},
      {"accented letter", "Caf\xC3\xA9.zip", "Caf\x82.zip"},
      {"letters across the upper half", "\xC3\x84\xC3\xB1\xC3\x9F\xCE\xA9\xC2\xA0",
       "\x8E\xA4\xE1\xEA\xFF"},
      {"box and block characters", "\xE2\x94\x8C\xE2\x96\x88\xE2\x95\xAC", "\xDA\xDB\xCE"},
      {"an escape byte is its glyph", "a\x1B[2Jb", "a\x1B[2Jb"},
      {"other control bytes are their glyphs", "\x01\x09\x0C\x7F", "\x01\x09\x0C\x7F"},
      {"a glyph of a control byte that is no console control", "\xE2\x99\xAB\xE2\x86\x90",
       "\x0E\x1B"},
      {"bell, backspace, line feed, carriage return",
       "a\x07"
       "b\x08"
       "c\x0A"
       "d\x0D"
       "e",
       "a?b?c?d?e"},
      {"glyphs that would come out as bell and backspace", "\xE2\x80\xA2\xE2\x97\x98", "??"},
      {"glyphs that would come out as line feed and carriage return", "\xE2\x97\x99\xE2\x99\xAA",
       "??"},
      {"a character the code page lacks",
       "\xE2\x82\xAC"
       "5.zip",
       "?5.zip"},
      {"a character beyond the basic plane", "x\xF0\x9F\x98\x80y", "x?y"},
      {"Latin-1 byte, not UTF-8", "Caf\xE9.zip", "Caf?.zip"},
      {"a lone continuation byte",
       "a\x80"
       "b",
       "a?b"},
      {"a cut sequence before a letter",
       "a\xE2\x82"
       "b",
       "a?b"},
      {"a cut sequence at the end", "ab\xC3", "ab?"},
      {"an overlong slash",
       "a\xC0\xAF"
       "b",
       "a??b"},
      {"an overlong three-byte form", "\xE0\x80\xAF", "???"},
      {"a surrogate", "\xED\xA0\x80", "???"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "????"},
      {"bytes that are never UTF-8", "\xFE\xFF", "??"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Shown(c.name), c.shown);
  }
}

TEST(ConsoleTextTest, ShortBufferKeepsWholeCharacters) {
  struct Case {
    const char* what;
    int size;
    std::string shown;
  };
  // The name shows as 8 characters, so 9 bytes hold it with its NUL; C3 A9 fills one place in the
  // output.
  const Case cases[] = {
      {"room for all", 9, "Caf\x82.zip"},
      {"cut after the accented letter", 5, "Caf\x82"},
      {"cut before it", 4, "Caf"},
      {"room for the NUL only", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Shown("Caf\xC3\xA9.zip", c.size), c.shown);
  }
}

TEST(ConsoleTextTest, PartsGoOnWhereTheLastStopped) {
  const std::string name = "\xC3\xA9\xC3\xA9\xC3\xA9x";
  char out[3];
  // Three bytes hold two characters and the NUL. Two accented letters take 4 input bytes, and the
  // third with the x brings the total to 7.
  int used = ConsoleNameTextPart(name.c_str(), out, sizeof out);
  EXPECT_EQ(used, 4);
  EXPECT_EQ(std::string(out), "\x82\x82");
  used += ConsoleNameTextPart(name.c_str() + used, out, sizeof out);
  EXPECT_EQ(used, 7);
  EXPECT_EQ(std::string(out), "\x82x");
  EXPECT_EQ(ConsoleNameTextPart(name.c_str() + used, out, sizeof out), 0);
  EXPECT_EQ(std::string(out), "");
}

}  // namespace
