/*
 * Compares the transcript screen, which turns console output into plain lines of text, with a grid
 * that keeps the cells. A Scenario prints through the console; TranscriptOf runs it onto a file
 * and GridRowsOf onto a grid, both starting and finishing the console around it, and the tests
 * compare the resulting rows. Cases() holds the shared scenarios, some of which are also picked by
 * index and checked line by line. The last test writes to a pipe to see when a row comes out.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/screen.h"
#include "report/console.h"
#include "report/presentation.h"
#include "support/run_state.h"
#include "support/screen_grid.h"
#include "support/temp_dir.h"
#include "support/text_lines.h"

namespace {

using Scenario = std::function<void()>;

std::vector<std::string> Lines(const std::string& text) {
  // For text ending in a line feed rfind gives size - 1, so the sides agree. For empty text it
  // gives npos, and npos + 1 wraps to 0, which agrees too. "ab" without a line feed gives 0 or
  // less than its size and fails.
  EXPECT_EQ(text.size(), text.rfind('\n') + 1) << "the transcript ends inside a row";
  return CompleteLines(text);
}

// The transcript of the scenario, written onto a file.
std::string TranscriptOf(int columns, int rows, const Scenario& scenario) {
  ResetRunState();
  TempDir dir;
  std::string path = dir / "console";
  int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  EXPECT_GE(descriptor, 0);
  ConsoleStartupOn(OpenTranscriptScreen(descriptor, columns, rows));
  scenario();
  // Must come before the file is read: a row still being written reaches the descriptor only when
  // the console finishes.
  ConsoleFinish();
  // Detaches the console from the transcript screen before its descriptor is closed.
  ConsoleStartupOn(nullptr);
  close(descriptor);
  return ReadFile(path);
}

// What the grid shows for the same scenario: its rows through the cursor's
// row, blank rows at the end dropped.
std::vector<std::string> GridRowsOf(int columns, int rows, const Scenario& scenario) {
  ResetRunState();
  GridScreen grid(columns, rows);
  ConsoleStartupOn(&grid);
  scenario();
  ConsoleFinish();
  // The grid is a local, so the console has to let go of it before this function returns.
  ConsoleStartupOn(nullptr);
  int cursor_column = 0;
  int cursor_row = 0;
  grid.GetCursor(&cursor_column, &cursor_row);
  std::vector<std::string> shown;
  for (int row = 1; row <= cursor_row; ++row) shown.push_back(grid.RowText(row));
  while (!shown.empty() && shown.back().empty()) shown.pop_back();
  return shown;
}

// The text is passed as a value, so a per cent sign in it is not taken as a conversion.
void Print(const char* text) { ConsolePrint("%s", text); }

// Builds one row out of several writes in different colours. The carriage return puts the result
// over the progress text, and ClearToLineEnd wipes whatever of a longer text would still stand
// behind it.
void ProgressThenResult() {
  SetTextColor(14);
  ConsolePrint("\rProcessed: %d", 5);
  SetTextColor(7);
  ClearToLineEnd();
  SetTextColor(12);
  ConsolePrint("\r%s: ", "Not a .ZIP file");
  SetTextColor(7);
  ConsolePrint("%s", "SUB/B.ZIP");
  ClearToLineEnd();
  Print("\r\n");
}

struct Case {
  const char* what;
  int columns;
  int rows;
  Scenario scenario;
};

// Tests pick entries 2, 4, 5, 7 and 8 by index, so a new scenario belongs at the end; one inserted
// earlier would shift them.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"banner, error line and hint", 80, 25,
       [] {
         ShowBanner();
         ReportError("Unable to find the comment file:", "KESTOVAN.CMT");
         Print("\rType Kestovan /? for a command summary.\r\n");
         ClearToLineEnd();
       }},
      {"banner on a narrow screen wraps its borders", 60, 25, [] { ShowBanner(); }},
      {"progress line overwritten by a result line", 80, 25,
       [] {
         Print("\r\nProcessing new ZIP files. Comment from KESTOVAN.CMT\r\n");
         ProgressThenResult();
         Print("\rNo files branded! ");
       }},
      {"longer progress line cleared by a shorter result", 40, 10,
       [] {
         SetTextColor(14);
         Print("\rProcessed: 10. Scanning: ./DEEP/ER/STILL/");
         SetTextColor(7);
         ClearToLineEnd();
         ProgressThenResult();
       }},
      {"line of exactly the width leaves an empty row", 20, 10,
       [] { Print("\r\n01234567890123456789\r\nnext\r\n"); }},
      {"long line wraps at the last column", 20, 10,
       [] {
         ReportError("File or directory not found:", "a/very/long/name/that/does/not/exist.cmt");
       }},
      {"line feed keeps the column, backspace does not erase", 20, 10,
       [] { Print("ab\ncd\r\nxyz\b\bQ\r\n\b\bk"); }},
      {"control bytes and high bytes show as glyphs", 20, 10,
       [] {
         // The literal is split after \x1b because the b that follows is a hex digit and would be
         // read as part of the escape. The count covers a, 1B, b, tab, c, 01, DB and F0.
         ConsoleWrite(
             "a\x1b"
             "b\tc\x01\xDB\xF0",
             8);
         Print("\r\n");
       }},
      {"scrolling past the bottom row", 30, 5,
       [] {
         for (int line = 1; line <= 12; ++line) ConsolePrint("\rline %d\r\n", line);
         Print("\rlast, unfinished");
       }},
      {"cursor moved back up onto a pending row", 30, 8,
       [] {
         Print("\r\nfirst");
         // "first" fills columns 1 to 5 and "second" starts at column 10 of the same row, so four
         // blank columns must appear between them.
         MoveCursor(10, CursorRow());
         Print("second\r\n");
       }},
      {"output that ends on an empty row", 30, 8, [] { Print("\r\n\r\n"); }},
  };
  return cases;
}

TEST(TranscriptScreen, ReadsAsTheGridRowsForTheSameOutput) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> lines = Lines(TranscriptOf(c.columns, c.rows, c.scenario));
    std::vector<std::string> shown = GridRowsOf(c.columns, c.rows, c.scenario);
    // Rows that scrolled off the grid come first in the transcript; the
    // rest of it is what the grid still shows.
    ASSERT_GE(lines.size(), shown.size());
    std::vector<std::string> tail(lines.end() - static_cast<long>(shown.size()), lines.end());
    EXPECT_EQ(shown, tail);
    for (const std::string& line : lines) {
      // Byte 0x1B in a text is shown as a glyph, so a raw one here would be a terminal sequence or
      // an unconverted byte.
      EXPECT_EQ(std::string::npos, line.find('\x1b')) << line;
      EXPECT_EQ(std::string::npos, line.find('\r')) << line;
      if (!line.empty()) {
        EXPECT_NE(' ', line.back()) << "trailing blank kept: " << line;
      }
    }
  }
}

TEST(TranscriptScreen, ShowsTheFinalTextOfEachRow) {
  std::vector<std::string> lines = Lines(TranscriptOf(80, 25, Cases()[2].scenario));
  // The empty first row comes from the leading line end. "Processed: 5" is gone because the result
  // was written over it, and the blank after "branded!" is dropped.
  std::vector<std::string> expected = {"", "Processing new ZIP files. Comment from KESTOVAN.CMT",
                                       "Not a .ZIP file: SUB/B.ZIP", "No files branded!"};
  EXPECT_EQ(expected, lines);
}

TEST(TranscriptScreen, KeepsEveryRowThatScrolledAway) {
  std::vector<std::string> lines = Lines(TranscriptOf(30, 5, Cases()[8].scenario));
  ASSERT_EQ(13u, lines.size());
  for (int line = 1; line <= 12; ++line) EXPECT_EQ("line " + std::to_string(line), lines[line - 1]);
  EXPECT_EQ("last, unfinished", lines[12]);
}

TEST(TranscriptScreen, WrapsRightAfterTheLastColumn) {
  std::vector<std::string> lines = Lines(TranscriptOf(20, 10, Cases()[4].scenario));
  // The twentieth character moves the cursor to the next row at once, so the line end after it
  // finishes an empty row.
  std::vector<std::string> expected = {"", "01234567890123456789", "", "next"};
  EXPECT_EQ(expected, lines);
  lines = Lines(TranscriptOf(20, 10, Cases()[5].scenario));
  expected = {"", "ERROR: File or direc", "tory not found: a/ve", "ry/long/name/that/do",
              "es/not/exist.cmt"};
  EXPECT_EQ(expected, lines);
}

TEST(TranscriptScreen, BannerBoxInLineCharacters) {
  std::vector<std::string> lines = Lines(TranscriptOf(80, 25, [] { ShowBanner(); }));
  ASSERT_EQ(5u, lines.size());
  EXPECT_EQ("", lines[0]);
  std::string line;
  // The line character takes three bytes in UTF-8, so it is appended as a string. With the two
  // corners the box is 74 columns wide, which is why it wraps on a screen of 60.
  for (int i = 0; i < 72; ++i) line += "─";
  EXPECT_EQ("┌" + line + "┐", lines[1]);
  // rfind with position 0 can match only at the start, so a result of 0 means that the row begins
  // with this text.
  EXPECT_EQ(0u, lines[2].rfind("│ Kestovan v1.11", 0)) << lines[2];
  EXPECT_EQ(0u, lines[3].rfind("│ ", 0)) << lines[3];
  EXPECT_EQ("└" + line + "┘", lines[4]);
}

TEST(TranscriptScreen, ControlBytesOfTextAreGlyphs) {
  std::vector<std::string> lines = Lines(TranscriptOf(20, 10, Cases()[7].scenario));
  ASSERT_EQ(1u, lines.size());
  // The bytes 1B, 09, 01, DB and F0 appear as their code page 437 glyphs; the tab takes one column
  // and does not jump to a stop.
  EXPECT_EQ("a←b○c☺█≡", lines[0]);
}

// On a pipe every finished row is there as soon as the write that
// finished it returns; a row still being written is not.
TEST(TranscriptScreen, WritesEachRowWhenItIsFinished) {
  ResetRunState();
  int ends[2];
  ASSERT_EQ(0, pipe(ends));
  // The write end stays open in this process, so a blocking read of an empty pipe would wait
  // forever instead of giving the empty string expected below.
  fcntl(ends[0], F_SETFL, O_NONBLOCK);
  auto take = [&] { return ReadRest(ends[0]); };
  ConsoleStartupOn(OpenTranscriptScreen(ends[1], 80, 25));
  Print("\rfirst line\r\n");
  EXPECT_EQ("first line\n", take());
  Print("\rProcessed: 5");
  // The row has to be held back because a carriage return can still overwrite it, as the next
  // print does.
  EXPECT_EQ("", take());
  Print("\rsecond line");
  ClearToLineEnd();
  Print("\r\n\r\n");
  EXPECT_EQ("second line\n\n", take());
  Print("\rend");
  ConsoleFinish();
  EXPECT_EQ("end\n", take());
  ConsoleStartupOn(nullptr);
  close(ends[0]);
  close(ends[1]);
}

}  // namespace
