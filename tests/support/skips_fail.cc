// With FAIL_SKIPPED_TESTS set in the environment (CI sets it), a test that
// skips itself fails instead: a check whose tool is missing must not let
// the suite pass without having run it. Without the variable a skip stays
// a skip, for a developer's machine that lacks a tool.

#include <stdlib.h>

#include <gtest/gtest.h>

namespace {

class SkipsFail : public testing::EmptyTestEventListener {
  void OnTestPartResult(const testing::TestPartResult& result) override {
    if (!result.skipped()) return;
    ADD_FAILURE_AT(result.file_name() ? result.file_name() : "?", result.line_number())
        << "skipped, and FAIL_SKIPPED_TESTS is set: " << result.message();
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
