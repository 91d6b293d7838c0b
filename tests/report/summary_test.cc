/*
 * Checks the closing lines of a run, first as text and then as printed. The two formatting
 * functions take plain numbers and a buffer, so arithmetic and plurals are tested without a
 * console. PrintSummary takes only the elapsed time and reads the rest from RunCounters and
 * RunSettings, which a test must fill before the call. It is observed on a simulated grid and,
 * with LogActive set, through the captured standard output.
 */
#include "report/summary.h"

#include <gtest/gtest.h>

#include <string>

#include "report/console.h"
#include "report/log.h"
#include "state/counters.h"
#include "state/settings.h"
#include "support/run_state.h"
#include "support/screen_grid.h"
#include "support/stdout_capture.h"

namespace {

TEST(SummaryLine, AssemblesCountsSizesTimeAndRates) {
  struct Case {
    const char* what;
    int32_t count;
    int64_t kilobytes;
    // Hundredths of a second: 250 is shown as 2.50.
    int elapsed;
    // Zero puts the word "new" before "file" or "files".
    int reprocess;
    const char* line;
  };
  // Rates are amount * 100 / elapsed, and megabytes are kilobytes / 1024, all truncated: 900 kB in
  // 250 gives 360 kb/s, and 7 files give 2 files/s from 2.8. An elapsed time of 0 is treated as 1.
  // The product needs 64 bits: 21474836 * 100 = 2147483600 still fits a signed 32-bit integer, but
  // 42949673 * 100 = 4294967300 exceeds even an unsigned one.
  const Case cases[] = {
      {"one file of 5 kB in 4 hundredths, reprocessing", 1, 5, 4, 1,
       "\r1 file (0 Mb) branded in 0.04 seconds. [25 files/s 125 kb/s]\r\n"},
      {"seven new archives of 900 kB in 2.50 s", 7, 900, 250, 0,
       "\r7 new files (0 Mb) branded in 2.50 seconds. [2 files/s 360 kb/s]\r\n"},
      {"twelve archives in 12.34 s, the rate truncated to 0", 12, 48, 1234, 0,
       "\r12 new files (0 Mb) branded in 12.34 seconds. [0 files/s 3 kb/s]\r\n"},
      {"1023 kB is 0 Mb", 3, 1023, 200, 1,
       "\r3 files (0 Mb) branded in 2.00 seconds. [1 files/s 511 kb/s]\r\n"},
      {"1024 kB is 1 Mb", 3, 1024, 200, 1,
       "\r3 files (1 Mb) branded in 2.00 seconds. [1 files/s 512 kb/s]\r\n"},
      {"elapsed 1, under a hundredth measured", 1, 0, 1, 0,
       "\r1 new file (0 Mb) branded in 0.01 seconds. [100 files/s 0 kb/s]\r\n"},
      {"elapsed 0 never divides by zero", 1, 0, 0, 0,
       "\r1 new file (0 Mb) branded in 0.01 seconds. [100 files/s 0 kb/s]\r\n"},
      {"hundredths below ten keep their zero", 2, 3, 105, 0,
       "\r2 new files (0 Mb) branded in 1.05 seconds. [1 files/s 2 kb/s]\r\n"},
      {"the largest kilobyte product 32 bits hold", 1, 21474836, 1, 0,
       "\r1 new file (20971 Mb) branded in 0.01 seconds. [100 files/s 2147483600 kb/s]\r\n"},
      {"above 20 GB: the product passes 32 bits", 25000, 30000000, 1000, 0,
       "\r25000 new files (29296 Mb) branded in 10.00 seconds. [2500 files/s 3000000 kb/s]\r\n"},
      {"a rate beyond 32 unsigned bits", 2, 42949673, 1, 0,
       "\r2 new files (41943 Mb) branded in 0.01 seconds. [200 files/s 4294967300 kb/s]\r\n"},
      {"a file count whose product passes 32 bits", 30000000, 30000000, 100, 1,
       "\r30000000 files (29296 Mb) branded in 1.00 seconds. [30000000 files/s 30000000 kb/s]\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char line[SummaryLineSize];
    EXPECT_EQ(std::string(c.line),
              FormatSummaryLine(c.count, c.kilobytes, c.elapsed, c.reprocess, line, sizeof line));
  }
}

// Each count chooses its own ending, so one can be singular beside a plural. Zero takes the
// plural.
TEST(SummaryLine, ProblemLineEndingsFollowEachCount) {
  struct Case {
    int32_t problems;
    int32_t others;
    const char* line;
  };
  const Case cases[] = {
      {1, 0, "There were problems in 1 file. (0 other errors)\r\n"},
      {0, 2, "There were problems in 0 files. (2 other errors)\r\n"},
      {2, 1, "There were problems in 2 files. (1 other error)\r\n"},
      {1, 1, "There were problems in 1 file. (1 other error)\r\n"},
      {12, 345, "There were problems in 12 files. (345 other errors)\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    char line[SummaryLineSize];
    EXPECT_EQ(std::string(c.line), FormatProblemLine(c.problems, c.others, line, sizeof line));
  }
}

TEST(SummaryLine, ACutLineStaysInsideItsBuffer) {
  char line[16];
  // A marker just behind the 15 bytes the formatter is told about. It may write 14 characters and
  // the NUL at index 14, so a write one byte too far would destroy the X.
  line[15] = 'X';
  FormatSummaryLine(7, 900, 250, 0, line, 15);
  // The cut simply drops the tail here, line end included.
  EXPECT_EQ(std::string("\r7 new files ("), line);
  EXPECT_EQ('X', line[15]);
}

// PrintSummary on an 80 x 25 grid, with the log copy captured.
class PrintSummaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRunState();
    ConsoleStartupOn(&grid_);
    LogActive = 1;
  }
  void TearDown() override { ResetRunState(); }

  GridScreen grid_{80, 25};
};

TEST_F(PrintSummaryTest, BrandedAndNothingFailedIsOneWhiteLine) {
  RunCounters.BrandedCount = 1;
  RunCounters.BrandedKilobytes = 5;
  RunSettings.Reprocess = 1;
  StdoutCapture capture;
  PrintSummary(4);
  std::string log = capture.Finish();
  EXPECT_EQ("1 file (0 Mb) branded in 0.04 seconds. [25 files/s 125 kb/s]", grid_.Row(1));
  EXPECT_EQ(0x0F, grid_.AttributeAt(1, 1));
  // Column 60 holds the closing bracket, so the first and last characters of the line are both
  // checked for white.
  EXPECT_EQ(0x0F, grid_.AttributeAt(60, 1));
  EXPECT_EQ("", grid_.Row(2));
  int column = 0;
  int row = 0;
  grid_.GetCursor(&column, &row);
  EXPECT_EQ(1, column);
  EXPECT_EQ(2, row);
  EXPECT_EQ(0x07, TextAttribute);
  // The log copy keeps the leading carriage return and has one more at the end than the composed
  // line, hence "\r\r\n".
  EXPECT_EQ("\r1 file (0 Mb) branded in 0.04 seconds. [25 files/s 125 kb/s]\r\r\n", log);
}

// Other errors alone are enough to bring out the second line, even though it then reports problems
// in 0 files.
TEST_F(PrintSummaryTest, BrandedWithTwoOpenFailuresAddsTheProblemLine) {
  RunCounters.BrandedCount = 7;
  RunCounters.BrandedKilobytes = 900;
  RunCounters.OtherErrorCount = 2;
  StdoutCapture capture;
  PrintSummary(250);
  std::string log = capture.Finish();
  EXPECT_EQ("7 new files (0 Mb) branded in 2.50 seconds. [2 files/s 360 kb/s]", grid_.Row(1));
  EXPECT_EQ("There were problems in 0 files. (2 other errors)", grid_.Row(2));
  EXPECT_EQ(0x0F, grid_.AttributeAt(1, 2));
  // Column 48 is the last character of the problem line.
  EXPECT_EQ(0x0F, grid_.AttributeAt(48, 2));
  EXPECT_EQ(0x07, TextAttribute);
  EXPECT_EQ(
      "\r7 new files (0 Mb) branded in 2.50 seconds. [2 files/s 360 kb/s]\r\r\n"
      "There were problems in 0 files. (2 other errors)\r\r\n",
      log);
}

// "No files branded! " fills columns 1 to 18 in the normal attribute without ending the line, and
// the white problem line continues at column 19. Only the problem line reaches the log.
TEST_F(PrintSummaryTest, NothingBrandedShareOneLineWithTheProblems) {
  RunCounters.ProblemCount = 1;
  StdoutCapture capture;
  PrintSummary(1);
  std::string log = capture.Finish();
  EXPECT_EQ("No files branded! There were problems in 1 file. (0 other errors)", grid_.Row(1));
  EXPECT_EQ(0x07, grid_.AttributeAt(1, 1));
  EXPECT_EQ(0x07, grid_.AttributeAt(18, 1));
  EXPECT_EQ(0x0F, grid_.AttributeAt(19, 1));
  EXPECT_EQ("", grid_.Row(2));
  EXPECT_EQ("There were problems in 1 file. (0 other errors)\r\r\n", log);
}

TEST_F(PrintSummaryTest, NothingBrandedNothingFailedEndsWithBlanksAndNoLog) {
  // Something stands on the line already; the blanks write over it.
  ConsolePrint("\r%s", std::string(70, '#').c_str());
  // Capturing starts after the row of # characters is drawn, so the empty log below speaks for
  // PrintSummary alone.
  StdoutCapture capture;
  PrintSummary(1);
  std::string log = capture.Finish();
  // 18 + 37 blanks reach column 55; the rest of the old line stays.
  EXPECT_EQ("No files branded! " + std::string(37, ' ') + std::string(15, '#'), grid_.Row(1));
  int column = 0;
  int row = 0;
  grid_.GetCursor(&column, &row);
  EXPECT_EQ(1, column);
  EXPECT_EQ(2, row);
  EXPECT_EQ(0x07, TextAttribute);
  // The message about no branded files is for the console only.
  EXPECT_EQ("", log);
}

// Row 2 proves that the problem line was still printed on the console, so the empty capture comes
// from LogActive being 0 and not from a silent PrintSummary.
TEST_F(PrintSummaryTest, WithoutTheLogNothingReachesStandardOutput) {
  LogActive = 0;
  RunCounters.BrandedCount = 1;
  RunCounters.ProblemCount = 3;
  StdoutCapture capture;
  PrintSummary(100);
  std::string log = capture.Finish();
  EXPECT_EQ("There were problems in 3 files. (0 other errors)", grid_.Row(2));
  EXPECT_EQ("", log);
}

}  // namespace
