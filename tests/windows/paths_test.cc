// The Windows path syntax: the separator, the start directory, directory
// prefixes, display names and the switch rule.
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

namespace {

TEST(WindowsPaths, DisplayNameIsThePathAfterItsFirstSeparator) {
  struct Case {
    const char* path;
    const char* shown;
  };
  const Case cases[] = {
      {".\\SUB\\A.ZIP", "SUB\\A.ZIP"},
      {".\\A.ZIP", "A.ZIP"},
      {"C:\\ZIPS\\SUB\\A.ZIP", "ZIPS\\SUB\\A.ZIP"},
      {"\\\\server\\share\\a.zip", "\\server\\share\\a.zip"},
      {"zips\\a.zip", "a.zip"},
      {"zips/sub\\a.zip", "sub\\a.zip"},
      {"A.ZIP", "A.ZIP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_STREQ(c.shown, DisplayName(c.path));
  }
  EXPECT_STREQ(".\\", DefaultStartPath);
  EXPECT_EQ('\\', PathSeparator);
}

TEST(WindowsPaths, ADirectoryGetsOneBackslashUnlessItEndsInASeparator) {
  struct Case {
    const char* directory;
    const char* prefix;
  };
  const Case cases[] = {
      {"zips", "zips\\"},         {"zips\\", "zips\\"}, {"zips/", "zips/"},
      {"C:\\ZIPS", "C:\\ZIPS\\"}, {"D:", "D:\\"},       {"\\\\srv\\share", "\\\\srv\\share\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    char out[64];
    ASSERT_EQ(static_cast<int>(strlen(c.prefix)),
              MakeDirectoryPrefix(c.directory, out, sizeof out));
    EXPECT_STREQ(c.prefix, out);
  }
  char small[5];
  EXPECT_EQ(-1, MakeDirectoryPrefix("zips", small, sizeof small));
  EXPECT_EQ(4, MakeDirectoryPrefix("zip", small, sizeof small));
}

TEST(WindowsPaths, EveryTokenBeginningWithSlashOrDashIsASwitch) {
  for (const char* token : {"/V", "-V", "/B4096", "/?", "-h", "--help", "/data", "/"}) {
    SCOPED_TRACE(token);
    EXPECT_EQ(SwitchToken, KindOfToken(token));
  }
  for (const char* token : {"zips", "C:\\ZIPS", "\\\\srv\\share", ".\\-V", "bbs.cmt"}) {
    SCOPED_TRACE(token);
    EXPECT_EQ(PathToken, KindOfToken(token));
  }
}

TEST(WindowsPaths, TheLastSeparatorEndsTheProgramsDirectory) {
  const char* program = "C:\\Program Files\\Kestovan\\kestovan.exe";
  EXPECT_STREQ("\\kestovan.exe", LastSeparator(program));
  EXPECT_STREQ("/b.exe", LastSeparator("a\\x/b.exe"));
  // Here a colon does count, so a drive-relative name still splits before :k.exe. With no
  // separator at all the result is null, which a caller must test before use.
  EXPECT_STREQ(":k.exe", LastSeparator("C:k.exe"));
  EXPECT_EQ(nullptr, LastSeparator("kestovan.exe"));
}

}  // namespace
