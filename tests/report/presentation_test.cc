/*
 * Checks what the banner, error lines and colour-coded text leave on the screen, and what an error
 * line adds to the log. Each screen test builds a GridScreen, makes it the console's screen with
 * ConsoleStartupOn, prints, and reads back characters, attributes and cursor. Expected rows hold
 * code page 437 bytes. An attribute has the text colour in its low four bits and the background
 * above them; printing changes the colour and keeps the background, so light grey is 0x07 on a
 * black screen and 0x17 on a blue one.
 */
#include "report/presentation.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "report/console.h"
#include "report/log.h"
#include "support/run_state.h"
#include "support/screen_grid.h"
#include "support/stdout_capture.h"

namespace {

// Single-line frame pieces as code page 437 bytes. Row gives cells in this form, while RowText
// gives them as UTF-8.
constexpr char TopLeft = '\xDA', TopRight = '\xBF', BottomLeft = '\xC0', BottomRight = '\xD9';
constexpr char Horizontal = '\xC4', Vertical = '\xB3';

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// The attributes of a row's cells, from column first through last.
std::vector<int> Attributes(const GridScreen& grid, int row, int first, int last) {
  std::vector<int> out;
  for (int column = first; column <= last; ++column) out.push_back(grid.AttributeAt(column, row));
  return out;
}

class PresentationTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetRunState(); }
  void TearDown() override { ResetRunState(); }
};

TEST_F(PresentationTest, NoticeFitsTheBox) {
  EXPECT_GT(strlen(StartupNotice), 0u);
  // The box is 72 columns wide inside, and a blank precedes the text, which leaves 71.
  EXPECT_LE(strlen(StartupNotice), 71u);
}

TEST_F(PresentationTest, BannerOnEightyColumns) {
  GridScreen grid(80, 25, 0x07, 1, 1);
  ConsoleStartupOn(&grid);
  ShowBanner();

  const std::string name = "Kestovan v1.11";
  const std::string notice = StartupNotice;
  EXPECT_EQ(grid.Row(1), "");
  EXPECT_EQ(grid.Row(2), TopLeft + std::string(72, Horizontal) + TopRight);
  EXPECT_EQ(grid.Row(3), Vertical + (" " + name + std::string(71 - name.size(), ' ')) + Vertical);
  EXPECT_EQ(grid.Row(4),
            Vertical + (" " + notice + std::string(71 - notice.size(), ' ')) + Vertical);
  EXPECT_EQ(grid.Row(5), BottomLeft + std::string(72, Horizontal) + BottomRight);
  EXPECT_EQ(grid.Row(6), "");
  EXPECT_EQ(grid.RowText(2), "┌" + Repeat("─", 72) + "┐");
  EXPECT_EQ(grid.RowText(5), "└" + Repeat("─", 72) + "┘");

  for (int row : {2, 5}) EXPECT_EQ(Attributes(grid, row, 1, 74), std::vector<int>(74, 3)) << row;
  const std::pair<int, int> texts[] = {{3, static_cast<int>(name.size())},
                                       {4, static_cast<int>(notice.size())}};
  // The text starts in column 3 in white, 15. The frame, the blank before the text and the padding
  // after it have colour 3; from column 3 + length through 74 that makes 72 - length cells.
  for (auto [row, length] : texts) {
    SCOPED_TRACE(row);
    EXPECT_EQ(Attributes(grid, row, 1, 2), std::vector<int>(2, 3));
    EXPECT_EQ(Attributes(grid, row, 3, 2 + length), std::vector<int>(length, 15));
    EXPECT_EQ(Attributes(grid, row, 3 + length, 74), std::vector<int>(72 - length, 3));
  }
  int column = 0, row = 0;
  grid.GetCursor(&column, &row);
  // The cursor stays just behind the lower right corner; the banner does not end its last line.
  EXPECT_EQ(column, 75);
  EXPECT_EQ(row, 5);
  EXPECT_EQ(TextAttribute, 0x07);
}

// On a screen narrower than the box every line wraps; the texts go to
// column 3 of the row the cursor ends on, as on any screen.
TEST_F(PresentationTest, BannerOnSixtyColumns) {
  GridScreen grid(60, 25, 0x1F, 1, 1);
  ConsoleStartupOn(&grid);
  ShowBanner();

  const std::string notice = StartupNotice;
  // The notice must be longer than the 58 columns from column 3 to 60, or it would not wrap and
  // the rows below would not match.
  ASSERT_GT(notice.size(), 58u);
  // A box line of 74 characters splits into 60 and 14, which puts the right border in column 14 of
  // the next row. Both texts start in column 3 of that second row and cover the border: the name
  // reaches column 16, and the notice runs on into row 8.
  const std::string rows[] = {
      "",
      TopLeft + std::string(59, Horizontal),
      std::string(13, Horizontal) + TopRight,
      Vertical + std::string(58, ' ') + " ",
      std::string(2, ' ') + "Kestovan v1.11",
      Vertical + std::string(59, ' '),
      "  " + notice.substr(0, 58),
      notice.substr(58),
      BottomLeft + std::string(59, Horizontal),
      std::string(13, Horizontal) + BottomRight,
      "",
  };
  for (int row = 1; row <= 11; ++row) {
    std::string expected = rows[row - 1];
    size_t end = expected.find_last_not_of(' ');
    // Row leaves out trailing blanks, so the expected text loses them too. A row of blanks gives
    // npos and becomes empty.
    expected.erase(end == std::string::npos ? 0 : end + 1);
    EXPECT_EQ(grid.Row(row), expected) << "row " << row;
  }
  EXPECT_EQ(grid.AttributeAt(1, 5), 0x13);
  EXPECT_EQ(grid.AttributeAt(3, 5), 0x1F);
  EXPECT_EQ(grid.AttributeAt(16, 5), 0x1F);
  EXPECT_EQ(grid.AttributeAt(17, 5), 0x1F) << "an untouched cell keeps the screen's attribute";
  EXPECT_EQ(grid.AttributeAt(14, 3), 0x13);
  EXPECT_EQ(grid.AttributeAt(14, 7), 0x1F) << "the notice overwrote the wrapped border";
  int column = 0, row = 0;
  grid.GetCursor(&column, &row);
  EXPECT_EQ(column, 15);
  EXPECT_EQ(row, 10);
  EXPECT_EQ(TextAttribute, 0x17);
}

TEST_F(PresentationTest, ErrorLineOnWhiteOnBlue) {
  GridScreen grid(80, 25, 0x1F, 5, 1);
  ConsoleStartupOn(&grid);
  // Moves the cursor off the start of the line, so the error line has to begin on a row of its
  // own.
  ConsolePrint("x");
  EXPECT_EQ(ReportError("Does not understand the switch:", "-Q"), 1);

  const std::string first = "ERROR: Does not understand the switch: ";
  const int first_length = static_cast<int>(first.size());
  EXPECT_EQ(grid.Row(1), "    x");
  EXPECT_EQ(grid.Row(2), first + "-Q");
  // The prefix, the message and the blank after it are light red, 0x1C; the detail is white, 0x1F.
  EXPECT_EQ(Attributes(grid, 2, 1, first_length), std::vector<int>(first_length, 0x1C));
  EXPECT_EQ(Attributes(grid, 2, first_length + 1, first_length + 2), std::vector<int>(2, 0x1F));
  EXPECT_EQ(TextAttribute, 0x17);
  EXPECT_EQ(CursorRow(), 3);
  int column = 0, row = 0;
  grid.GetCursor(&column, &row);
  EXPECT_EQ(column, 1);
}

TEST_F(PresentationTest, ErrorLineWithAnEmptyDetailKeepsItsSpace) {
  GridScreen grid(80, 25);
  ConsoleStartupOn(&grid);
  ReportError("Bufstep out of range.", "");
  EXPECT_EQ(grid.Row(2), "ERROR: Bufstep out of range.");
  // The text is 28 characters long, so column 29 is the blank before the missing detail. Row
  // cannot show it, but its light red attribute differs from the untouched 0x07.
  EXPECT_EQ(grid.CharAt(29, 2), ' ');
  EXPECT_EQ(grid.AttributeAt(29, 2), 0x0C);
  EXPECT_EQ(CursorRow(), 3);
}

// Names reach the screen as code page 437 text and the log with their own
// bytes, but control bytes as '?'.
TEST_F(PresentationTest, ErrorLineShowsNamesAndCopiesThemToTheLog) {
  const std::string message = "Unable to find the comment file:";
  const std::string detail = "Caf\xC3\xA9\x1B[2J\x07.cmt";
  for (int log_active : {1, 0}) {
    SCOPED_TRACE(log_active ? "log active" : "log inactive");
    // SetUp runs once per test, not once per pass of this loop.
    ResetRunState();
    GridScreen grid(80, 25);
    ConsoleStartupOn(&grid);
    LogActive = log_active;
    StdoutCapture capture;
    int result = ReportError(message.c_str(), detail.c_str());
    std::string log = capture.Finish();

    EXPECT_EQ(result, 1);
    // On screen the escape byte is an ordinary glyph and just the bell becomes '?'. In the log
    // both become '?', while the accented letter keeps its two UTF-8 bytes.
    EXPECT_EQ(grid.Row(2), "ERROR: " + message + " Caf\x82\x1B[2J?.cmt");
    EXPECT_EQ(grid.Beeps(), 0);
    if (log_active) {
      EXPECT_EQ(log, "\r\nERROR: " + message + " Caf\xC3\xA9?[2J?.cmt\r\r\n");
    } else {
      EXPECT_EQ(log, "");
    }
  }
}

// A detail longer than any buffer of the console, with multi-byte
// characters throughout, is shown whole.
TEST_F(PresentationTest, LongErrorDetailIsNotCut) {
  const std::string detail = Repeat("ab\xC3\xA9", 3 * PathBufferSize / 2);
  const std::string expected = "ERROR: m " + Repeat("ab\x82", 3 * PathBufferSize / 2);
  const int columns = 200;
  // The error starts in row 2 and takes at most size / 200 + 1 rows. With the line end after it
  // there is still a row to spare, so the screen does not scroll and the text stays where the loop
  // reads it.
  const int rows = static_cast<int>(expected.size()) / columns + 4;
  GridScreen grid(columns, rows);
  ConsoleStartupOn(&grid);
  ReportError("m", detail.c_str());
  std::string shown;
  for (int row = 2; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) shown += grid.CharAt(column, row);
  }
  EXPECT_EQ(shown.substr(0, expected.size()), expected);
  EXPECT_EQ(shown.find_first_not_of(' ', expected.size()), std::string::npos);
}

TEST_F(PresentationTest, ColorCodedText) {
  GridScreen grid(40, 3, 0x17);
  ConsoleStartupOn(&grid);
  // A byte from F0 up sets the text colour to FF minus its value: F0 gives 15, F1 gives 14, F4
  // gives 11, F8 gives 7 and FF gives 0. The literal is split because the C after \xF4 would be
  // read as a hex digit. The last F0 colours nothing, and light grey is back after the call.
  PrintColorCoded(
      "\xF0Hi \xF1Yel\xF4"
      "Cy\xF8n\r\n\xFFk\xF0");
  EXPECT_EQ(grid.Row(1), "Hi YelCyn");
  EXPECT_EQ(grid.Row(2), "k");
  const std::vector<int> expected = {0x1F, 0x1F, 0x1F, 0x1E, 0x1E, 0x1E, 0x1B, 0x1B, 0x17};
  EXPECT_EQ(Attributes(grid, 1, 1, 9), expected);
  EXPECT_EQ(grid.AttributeAt(1, 2), 0x10);
  EXPECT_EQ(TextAttribute, 0x17);
}

TEST_F(PresentationTest, EmptyColorCodedTextOnlySetsLightGrey) {
  GridScreen grid(10, 3, 0x1F, 4, 2);
  ConsoleStartupOn(&grid);
  // Starts from a colour other than light grey, so the change can be put down to the call with the
  // empty text.
  SetTextColor(14);
  PrintColorCoded("");
  EXPECT_EQ(TextAttribute, 0x17);
  for (int row = 1; row <= 3; ++row) EXPECT_EQ(grid.Row(row), "");
  int column = 0, row = 0;
  grid.GetCursor(&column, &row);
  EXPECT_EQ(column, 4);
  EXPECT_EQ(row, 2);
}

}  // namespace
