/*
 * Checks two path helpers against tables of cases: DisplayName, which returns the text behind a
 * path's first slash or the whole path if it has none, and MakeDirectoryPrefix, which writes a
 * directory with its trailing separator into the caller's buffer and returns the length, or -1.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DisplayName, IsThePathAfterItsFirstSlash) {
  struct Case {
    const char* path;
    const char* shown;
  };
  const Case cases[] = {
      {"./SUB/A.ZIP", "SUB/A.ZIP"},
      {"./A.ZIP", "A.ZIP"},
      {"./DEEP/ER/X.ZIP", "DEEP/ER/X.ZIP"},
      {"/srv/zips/a.zip", "srv/zips/a.zip"},
      {"zips/sub/a.zip", "sub/a.zip"},
      {"../up/a.zip", "up/a.zip"},
      {"A.ZIP", "A.ZIP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_STREQ(c.shown, DisplayName(c.path));
  }
}

// A directory prefix ends in exactly one separator, or is refused whole
// when it would not fit.
TEST(DirectoryPrefix, EndsInOneSeparator) {
  struct Case {
    const char* what;
    const char* directory;
    // Capacity in bytes, terminating NUL included: "zips/" needs 6, so 6 succeeds and 5 is
    // refused.
    int size;
    const char* prefix;  // nullptr: refused
  };
  const Case cases[] = {
      {"separator added", "zips", 16, "zips/"},
      {"separator kept", "zips/", 16, "zips/"},
      {"the root", "/", 16, "/"},
      {"exactly fits", "zips", 6, "zips/"},
      {"no room for the separator", "zips", 5, nullptr},
      {"no room for the NUL", "zips/", 5, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Filled beforehand so that a refusal can be seen to leave the buffer as it was.
    char out[16] = "untouched";
    int length = MakeDirectoryPrefix(c.directory, out, c.size);
    if (c.prefix == nullptr) {
      EXPECT_EQ(-1, length);
      EXPECT_STREQ("untouched", out);
    } else {
      EXPECT_EQ(static_cast<int>(std::string(c.prefix).size()), length);
      EXPECT_STREQ(c.prefix, out);
    }
  }
}

}  // namespace
