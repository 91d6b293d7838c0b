/*
 * Checks the three effects of reporting one archive's outcome: the coloured line on the console,
 * the plain copy in the log and the counter that goes up. The console draws on a simulated grid
 * while standard output is captured as the log, so a single call can be judged on both sides.
 * Settings, counters and the text attribute are globals, so every test starts from a reset, and a
 * setting such as Verbose has to be made after it. The later tests cover awkward names: control
 * bytes, percent signs, and paths at or over the buffer size.
 */
#include "report/results.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/limits.h"
#include "report/console.h"
#include "report/log.h"
#include "state/counters.h"
#include "state/settings.h"
#include "support/run_state.h"
#include "support/screen_grid.h"
#include "support/stdout_capture.h"

namespace {

// One outcome with its expected wording, the attribute of that wording on the grid, and the amount
// each counter must rise by.
struct ResultCase {
  BrandResult result;
  const char* text;
  unsigned char colour;
  int problems;  // added to ProblemCount
  int others;    // added to OtherErrorCount
};

// Every outcome but Branded raises exactly one of the two counters. The value 10 matches no named
// result here, and stands for the fallback: it still gets a text and counts as an other error.
const ResultCase ResultCases[] = {
    {Branded, "Branded OK", 0x0A, 0, 0},
    {OpenFailed, "Access denied", 0x0C, 0, 1},
    {NotZipArchive, "Not a .ZIP file", 0x0C, 1, 0},
    {ReadFailed, "Could not read from", 0x0C, 0, 1},
    {EndRecordNotFound, "Comment header not found", 0x0E, 1, 0},
    {WriteFailed, "Could not write to", 0x0C, 0, 1},
    {AreaRefused, "Area comment refused", 0x0C, 0, 1},
    {static_cast<BrandResult>(10), "Unknown result", 0x0C, 0, 1},
};

// ReportResult on an 80 x 25 grid, with the log copy captured.
class ReportResultTest : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }
  void TearDown() override { ResetRunState(); }

  // Also called inside loops, so that a case starts with an empty row 1 and zero counters. The
  // grid is replaced in place, so the address handed to the console stays valid.
  void Fresh() {
    ResetRunState();
    grid_ = GridScreen(80, 25);
    ConsoleStartupOn(&grid_);
    LogActive = 1;
  }
  void Cursor(int* column, int* row) { grid_.GetCursor(column, row); }

  GridScreen grid_{80, 25};
};

TEST_F(ReportResultTest, EachResultHasItsTextColorAndCounter) {
  for (const ResultCase& c : ResultCases) {
    SCOPED_TRACE(c.text);
    Fresh();
    RunSettings.Verbose = 1;
    StdoutCapture capture;
    ReportResult(c.result, "./SUB/A.ZIP");
    std::string log = capture.Finish();

    std::string text = c.text;
    EXPECT_EQ(text + ": SUB/A.ZIP", grid_.Row(1));
    // Columns count from 1, and the text is followed by a colon and a blank. "Branded OK" has 10
    // characters, so the name starts at column 13 and its 9 characters end at column 21. The colon
    // and the blank still carry the result's colour.
    int name_column = static_cast<int>(text.size()) + 3;
    for (int column = 1; column < name_column; ++column) {
      EXPECT_EQ(c.colour, grid_.AttributeAt(column, 1)) << "column " << column;
    }
    for (int column = name_column; column < name_column + 9; ++column) {
      EXPECT_EQ(0x07, grid_.AttributeAt(column, 1)) << "column " << column;
    }
    // The cursor at the start of row 2 shows that the line was ended, and the attribute must be
    // back to 0x07 so that later output is not coloured.
    int column = 0;
    int row = 0;
    Cursor(&column, &row);
    EXPECT_EQ(1, column);
    EXPECT_EQ(2, row);
    EXPECT_EQ(0x07, TextAttribute);
    EXPECT_EQ(c.problems, RunCounters.ProblemCount);
    EXPECT_EQ(c.others, RunCounters.OtherErrorCount);
    EXPECT_EQ(0, RunCounters.BrandedCount);  // the walk counts a branded archive
    // The log separates text and name with a tab where the console has a blank; both drop the
    // leading "./".
    EXPECT_EQ(text + ":\tSUB/A.ZIP\r\n", log);
    EXPECT_EQ(text, ResultText(c.result));
    EXPECT_EQ(c.colour, ResultColor(c.result));
  }
}

// A branded archive leaves screen, cursor and log untouched when Verbose is off. Failures are
// printed and counted in the same way as with it on.
TEST_F(ReportResultTest, WithoutVerboseOnlyFailuresShow) {
  for (const ResultCase& c : ResultCases) {
    SCOPED_TRACE(c.text);
    Fresh();
    StdoutCapture capture;
    ReportResult(c.result, "./SUB/A.ZIP");
    std::string log = capture.Finish();
    bool shown = c.result != Branded;
    EXPECT_EQ(shown ? std::string(c.text) + ": SUB/A.ZIP" : "", grid_.Row(1));
    int column = 0;
    int row = 0;
    Cursor(&column, &row);
    EXPECT_EQ(shown ? 2 : 1, row);
    EXPECT_EQ(0x07, TextAttribute);
    EXPECT_EQ(shown ? std::string(c.text) + ":\tSUB/A.ZIP\r\n" : "", log);
    EXPECT_EQ(c.problems, RunCounters.ProblemCount);
    EXPECT_EQ(c.others, RunCounters.OtherErrorCount);
  }
}

// NotZipArchive twice and EndRecordNotFound once make 3 problems; the open, write and read
// failures make 3 other errors. The two Branded results print nothing, so six rows are filled and
// row 7 stays empty.
TEST_F(ReportResultTest, CountersAddUpOverARun) {
  const BrandResult results[] = {Branded,     NotZipArchive, OpenFailed,    EndRecordNotFound,
                                 WriteFailed, ReadFailed,    NotZipArchive, Branded};
  for (BrandResult result : results) ReportResult(result, "./A.ZIP");
  EXPECT_EQ(3, RunCounters.ProblemCount);
  EXPECT_EQ(3, RunCounters.OtherErrorCount);
  for (int row = 1; row <= 6; ++row) EXPECT_NE("", grid_.Row(row)) << "row " << row;
  EXPECT_EQ("", grid_.Row(7));
}

TEST_F(ReportResultTest, TheLineWritesOverAProgressLine) {
  // The walk's progress line stands without a line end, longer than the
  // result line that follows.
  SetTextColor(14);
  ConsolePrint("\rProcessed: 10. Scanning: ./A/VERY/LONG/DIRECTORY/NAME/BELOW/THE/START/");
  SetTextColor(7);
  ReportResult(NotZipArchive, "./A/X.ZIP");
  // The progress line fills 70 columns and the result only 24, so this exact match fails if any of
  // the other 46 characters are left standing.
  EXPECT_EQ("Not a .ZIP file: A/X.ZIP", grid_.Row(1));
  EXPECT_EQ("", grid_.Row(2));
  int column = 0;
  int row = 0;
  Cursor(&column, &row);
  EXPECT_EQ(1, column);
  EXPECT_EQ(2, row);
}

// RowText gives the row as UTF-8 and Row gives the bytes held in the cells, which is why the same
// name is compared twice: the two bytes C3 A9 become the single cell 0x82.
TEST_F(ReportResultTest, TheConsoleShowsTheNameAsTextTheLogGetsItsBytes) {
  RunSettings.Verbose = 1;
  StdoutCapture capture;
  ReportResult(Branded, "./SUB/Caf\xC3\xA9.ZIP");
  // Sent raw to a terminal, these bytes would clear the screen and ring the bell. The log gets a
  // question mark for each of the two control bytes, while the UTF-8 letter passes unchanged.
  ReportResult(NotZipArchive, "./odd\x1B[2J\x07name.zip");
  std::string log = capture.Finish();
  EXPECT_EQ("Branded OK: SUB/Caf\xC3\xA9.ZIP", grid_.RowText(1));
  EXPECT_EQ("Branded OK: SUB/Caf\x82.ZIP", grid_.Row(1));
  // The escape byte is shown as its glyph; the bell never rings.
  EXPECT_EQ(0u, grid_.RowText(2).find("Not a .ZIP file: odd\u2190[2J"));
  EXPECT_EQ(std::string::npos, grid_.Row(2).find('\x07'));
  EXPECT_EQ(0, grid_.Beeps());
  EXPECT_EQ("", grid_.Row(3));
  EXPECT_EQ(
      "Branded OK:\tSUB/Caf\xC3\xA9.ZIP\r\n"
      "Not a .ZIP file:\todd?[2J?name.zip\r\n",
      log);
}

// The name has to travel as an argument and never as the format itself, or %s and %n would reach
// for arguments that do not exist.
TEST_F(ReportResultTest, APercentInANameIsShownAsWritten) {
  StdoutCapture capture;
  ReportResult(OpenFailed, "./100%s%d%n.zip");
  std::string log = capture.Finish();
  EXPECT_EQ("Access denied: 100%s%d%n.zip", grid_.Row(1));
  EXPECT_EQ("Access denied:\t100%s%d%n.zip\r\n", log);
}

TEST_F(ReportResultTest, TheLongestPathReachesTheLogWhole) {
  // "./" and "/a.zip" take 8 bytes, so the whole path is PathBufferSize - 1 long, which leaves
  // just the byte for the terminating NUL.
  std::string path = "./" + std::string(PathBufferSize - 1 - 8, 'd') + "/a.zip";
  ASSERT_EQ(static_cast<size_t>(PathBufferSize - 1), path.size());
  StdoutCapture capture;
  ReportResult(ReadFailed, path.c_str());
  std::string log = capture.Finish();
  EXPECT_EQ("Could not read from:\t" + path.substr(2) + "\r\n", log);
  EXPECT_EQ(1, RunCounters.OtherErrorCount);
}

// The reason follows the name in parentheses in the log, and the failure is still counted once.
TEST_F(ReportResultTest, AReasonGoesToTheLogOnly) {
  StdoutCapture capture;
  ReportResultBecause(OpenFailed, "./up/a.zip", "this user may not set its time");
  std::string log = capture.Finish();
  EXPECT_EQ("Access denied: up/a.zip", grid_.Row(1));
  EXPECT_EQ("Access denied:\tup/a.zip (this user may not set its time)\r\n", log);
  EXPECT_EQ(1, RunCounters.OtherErrorCount);
}

// A path too long for the buffers shows its directory and as much of the
// name as fits, cut before a character; shown without /V, in light red,
// counted as an other error.
TEST_F(ReportResultTest, APathTooLongShowsWhatFitsCutBeforeACharacter) {
  struct Case {
    const char* what;
    std::string name;
    std::string shown;
  };
  // The prefix leaves room for exactly four bytes of the name.
  std::string prefix = "./" + std::string(PathBufferSize - 1 - 2 - 5, 'd') + "/";
  std::string e_acute = "\xC3\xA9";
  // The prefix is PathBufferSize - 5 bytes long. With "abc" in place, the fourth byte would be
  // only the first half of the accented letter, so the cut moves back to 3; after "ab" both halves
  // fit.
  const Case cases[] = {
      {"plain", "abcdefgh.zip", "abcd"},
      {"a two-byte character across the cut", "abc" + e_acute + "h.zip", "abc"},
      {"a two-byte character just inside", "ab" + e_acute + "h.zip", "ab" + e_acute},
      {"a name that fits", "a.z", "a.z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    // Rows enough for the whole line.
    grid_ = GridScreen(80, 100);
    // Fresh started the console on the 25-row grid, so the startup is repeated for the taller one.
    ConsoleStartupOn(&grid_);
    StdoutCapture capture;
    ReportPathTooLong(prefix.c_str(), c.name.c_str());
    std::string log = capture.Finish();
    EXPECT_EQ("Path too long:\t" + prefix.substr(2) + c.shown + "\r\n", log);
    // Only the start is compared, because the long line wraps over many rows; the log check above
    // covers the full text.
    EXPECT_EQ(0, grid_.Row(1).find("Path too long: ddd"));
    EXPECT_EQ(0x0C, grid_.AttributeAt(1, 1));
    EXPECT_EQ(1, RunCounters.OtherErrorCount);
    EXPECT_EQ(0, RunCounters.ProblemCount);
  }
}

}  // namespace
