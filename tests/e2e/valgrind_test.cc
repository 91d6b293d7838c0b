// One whole run of the program under Valgrind's memcheck: no invalid
// access, no use of an undefined value, no leak.

#include <gtest/gtest.h>

#include <string>

#include "support/archive.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

// A sanitizer build carries its own memory checks and does not run under
// Valgrind, so there the test is not built at all (rather than skipped).
#if defined(__SANITIZE_ADDRESS__)
#define UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_SANITIZER 1
#endif
#endif

#ifndef UNDER_SANITIZER
TEST(ValgrindTest, AWholeRunIsCleanUnderMemcheck) {
  std::string valgrind = ShellOutput("command -v valgrind 2>/dev/null");
  if (!valgrind.empty() && valgrind.back() == '\n') valgrind.pop_back();
  if (valgrind.empty()) GTEST_SKIP() << "valgrind is not installed";

  TempDir dir;
  MakeDirectory(dir / "tree/sub/deeper");
  WriteFile(dir / "tree/KESTOVAN.CMT", "Checked under memcheck\r\n");
  WriteFile(dir / "tree/a.zip", BuildZip({{"a.txt", "one"}}, std::string(300, 'o')));
  WriteFile(dir / "tree/sub/b.zip", BuildZip({{"b.txt", "two"}}, ""));
  WriteFile(dir / "tree/sub/deeper/c.zip", BuildZip64({{"c.txt", "three"}}, "z"));
  WriteFile(dir / "tree/sub/not a zip.zip", "plain text");
  WriteFile(dir / "tree/sub/read-only.zip", BuildZip({{"r.txt", "four"}}, "ro"));
  RunShell("chmod a-w " + ShellQuote(dir / "tree/sub/read-only.zip"));

  ProgramRun run = RunProgram({valgrind, "-q", "--error-exitcode=99", "--leak-check=full",
                               "--errors-for-leak-kinds=definite,indirect,possible",
                               "--log-file=" + dir / "memcheck.log", KestovanBinary(), "-V"},
                              dir / "tree");
  EXPECT_EQ(0, run.exit_code) << ReadFile(dir / "memcheck.log");
  EXPECT_EQ("", ReadFile(dir / "memcheck.log"));
  EXPECT_NE(std::string::npos, run.err.find("3 new files")) << run.err;
  EXPECT_NE(std::string::npos, run.err.find("There were problems in 1 file. (1 other error)"))
      << run.err;
  EXPECT_EQ("Checked under memcheck\r\n", PythonZipComment(dir / "tree/sub/deeper/c.zip"));
}

#endif  // UNDER_SANITIZER

}  // namespace
