// With FAIL_SKIPPED_TESTS set in the environment (CI sets it), a test that
// skips itself fails instead: a check whose tool is missing must not let
// the suite pass without having run it. Without the variable a skip stays
// a skip, for a developer's machine that lacks a tool.

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

namespace {

// A failure cannot be added from inside a result report (the reporter
// holds its lock), so a skip ends the test program at once with status 1,
// before the skip is ever summed up as one: under CTest, one process per
// test, that test fails.
class SkipsFail : public testing::EmptyTestEventListener {
  void OnTestPartResult(const testing::TestPartResult& result) override {
    if (!result.skipped()) return;
    printf("%s:%d: Failure\nskipped, and FAIL_SKIPPED_TESTS is set: %s\n",
           result.file_name() ? result.file_name() : "?", result.line_number(), result.message());
    fflush(stdout);
    fflush(stderr);
    _Exit(1);
  }
};

bool Install() {
  const char* value = getenv("FAIL_SKIPPED_TESTS");
  if (value == nullptr || *value == '\0' || *value == '0') return false;
  testing::UnitTest::GetInstance()->listeners().Append(new SkipsFail);
  return true;
}

// Installed before main, so gtest_main's own start-up needs no change.
[[maybe_unused]] const bool Installed = Install();

}  // namespace
