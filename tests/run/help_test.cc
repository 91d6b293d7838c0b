/*
 * Draws the help on an in-memory screen and compares it cell by cell, text and colour, with what
 * is expected. ShowHelp writes through the global console, so a test first resets the run state,
 * then attaches a grid with ConsoleStartupOn, then draws. Colours are read back as one letter per
 * cell, which lets a whole row be compared as a string. The second part adds ShowLongOptionLines
 * and derives its expectations from the option table itself, so new table rows are checked without
 * a change here.
 */
#include "run/help.h"

#include <gtest/gtest.h>

#include <string>

#include "report/console.h"
#include "run/long_option_table.h"
#include "support/run_state.h"
#include "support/screen_grid.h"

namespace {

// Rows 2 to 18 of the help screen.
const char* const HelpRows[] = {
    "Brands all unmarked ZIP files in a whole directory tree quickly with a comment",
    "read from a file. Branded files are marked by setting the invisible seconds",
    "part of the file time to an \"invalid\" or \"odd\" value. (OS dependent.)",
    "Kestovan [[{StartPath}][{Comment}][/V][/I][[/R]|[[/O]|[/T]]][/B{}][>>{}]]",
    "Note that all arguments must be separated with a space. The order is arbitary.",
    "The arguments can also be put in the environment varable KESTOVAN.",
    "StartPath: All ZIP files in the directory tree starting with {StartPath}",
    "  will be processed. The default is the current directory (.\\).",
    "Comment: The file containing the comment. Default is KESTOVAN.CMT in the",
    "  current directory. (Program directory if the file doesn't exist.)",
    ">>{FileName} (LogFile): Appends action log to the file {FileName}.",
    "/V (Verbose): Displays the processed files too. Default is only errors.",
    "/I (Ignore attrib): Forces read only and system files to be branded too.",
    "/R (Reprocess): All ZIP files, including the marked ones are reprocessed.",
    "/O (Old type time stamp): Mark the files by setting the file time to 00:00:00.",
    "/T (no Time stamp): Prevents the program from altering the file time at all.",
    "/B{bytes} (Block read size): Block size of {bytes} bytes for read operations.",
};

// An attribute byte holds the background in its high half and the text colour in its low half.
// Blue | Yellow is thus 0x10 | 0x0E = 0x1E, yellow on blue.
constexpr unsigned char Blue = 0x10;
constexpr unsigned char Grey = 0x07;
constexpr unsigned char White = 0x0F;
constexpr unsigned char Yellow = 0x0E;
constexpr unsigned char LightCyan = 0x0B;

// The console state is global, so it is reset before and after each test. TearDown runs while
// grid_ still exists.
class HelpScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRunState();
    // Grey on blue under the cursor: the help keeps the blue background.
    ConsoleStartupOn(&grid_);
  }
  void TearDown() override { ResetRunState(); }

  // The attribute of each cell of a row's text, "-" when it is not one of
  // the help's colours on blue.
  std::string Colors(int row) const {
    std::string colours;
    int length = static_cast<int>(grid_.Row(row).size());
    // Columns count from 1, and the row's text sets how many are read. The result has one letter
    // per character, so a comparison checks the row's length too.
    for (int column = 1; column <= length; ++column) {
      unsigned char attribute = grid_.AttributeAt(column, row);
      switch (attribute) {
        case Blue | Grey:
          colours += 'g';
          break;
        case Blue | White:
          colours += 'W';
          break;
        case Blue | Yellow:
          colours += 'Y';
          break;
        case Blue | LightCyan:
          colours += 'C';
          break;
        // An unexpected attribute becomes a visible "-" at its own position, which makes the
        // mismatch easy to place.
        default:
          colours += '-';
      }
    }
    return colours;
  }

  GridScreen grid_{80, 25, Blue | Grey};
};

TEST_F(HelpScreenTest, RowsAndColorsOnAnEightyColumnScreen) {
  ShowHelp();
  // The first row stays blank, which is why HelpRows[0] is looked for in row 2 and the last of the
  // 17 in row 18.
  EXPECT_EQ("", grid_.Row(1));
  for (int i = 0; i < 17; ++i) {
    SCOPED_TRACE(HelpRows[i]);
    EXPECT_EQ(HelpRows[i], grid_.Row(2 + i));
  }
  EXPECT_EQ("", grid_.Row(19));
  int column = 0;
  int row = 0;
  // The cursor must be left at the start of the row after the text, where the next output goes.
  grid_.GetCursor(&column, &row);
  EXPECT_EQ(1, column);
  EXPECT_EQ(19, row);
  EXPECT_EQ(Blue | Grey, TextAttribute);

  // Colour per cell: W white, Y yellow, C light cyan, g light grey.
  auto g = [](int n) { return std::string(n, 'g'); };
  auto y = [](int n) { return std::string(n, 'Y'); };
  struct Spans {
    int row;
    std::string colours;
  };
  // The spans follow the text. In row 5 the first 11 grey cells are "Kestovan [[", and the next 11
  // yellow ones, columns 12 to 22, are "{StartPath}". The lengths of that row add up to its 73
  // characters.
  const Spans spans[] = {
      {2, std::string(78, 'W')},
      {3, std::string(75, 'W')},
      {4, std::string(69, 'W')},
      {5, g(11) + y(11) + g(2) + y(9) + g(2) + y(2) + g(2) + y(2) + g(3) + y(2) + g(4) + y(2) +
              g(3) + y(2) + g(4) + y(4) + g(2) + y(4) + g(2)},
      {6, std::string(23, 'g') + "CCCCC" + std::string(50, 'g')},
      {7, std::string(56, 'g') + "CCCCCCCCC" + "g"},
      {8, "YYYYYYYYYY" + std::string(51, 'g') + "YYYYYYYYYYY"},
      {9, std::string(63, 'g')},
      {10, "YYYYYYYY" + std::string(64, 'g')},
      {11, std::string(67, 'g')},
      {12, std::string(23, 'Y') + std::string(32, 'g') + std::string(10, 'Y') + "g"},
      {13, std::string(13, 'Y') + std::string(58, 'g')},
      {14, std::string(19, 'Y') + std::string(53, 'g')},
      {15, std::string(15, 'Y') + std::string(58, 'g')},
      {16, std::string(25, 'Y') + std::string(53, 'g')},
      {17, std::string(19, 'Y') + std::string(57, 'g')},
      {18, std::string(28, 'Y') + std::string(15, 'g') + "YYYYYYY" + std::string(27, 'g')},
  };
  for (const Spans& s : spans) {
    SCOPED_TRACE("row " + std::to_string(s.row));
    EXPECT_EQ(s.colours, Colors(s.row));
  }
}

TEST_F(HelpScreenTest, EndsInLightGreyWhateverColorWasSet) {
  // Colour 12 is light red. The text colour changes, while the blue background has to survive both
  // this call and the help.
  SetTextColor(12);
  ShowHelp();
  EXPECT_EQ(Blue | Grey, TextAttribute);
  // The first row's text is white even though light red was set before.
  EXPECT_EQ(Blue | White, grid_.AttributeAt(1, 2));
}

}  // namespace

namespace {

// The long-option lines that --help adds below the screen: one row per
// option of the table, in its order, the name and value in yellow and the
// text in light grey, each within 79 columns.
TEST(LongOptionLinesTest, OneRowPerOptionBelowTheScreen) {
  ResetRunState();
  // The help fills the screen down to row 18, so 25 rows would leave just seven for the option
  // lines. With 40 there is more room before the screen would scroll.
  GridScreen grid(80, 40, Blue | Grey);
  ConsoleStartupOn(&grid);
  ShowHelp();
  ShowLongOptionLines();
  // The last help row is still in row 18, so adding the lines has not scrolled the screen.
  EXPECT_EQ(HelpRows[16], grid.Row(18));
  const int first = 19;
  for (int i = 0; i < LongOptionRowCount; ++i) {
    const LongOptionRow& option = LongOptionRows[i];
    SCOPED_TRACE(option.Name);
    // The blank before the value is there only if the row has a value. A name "--x" with the value
    // "N" gives "--x N:", and without a value "--x:".
    std::string head = std::string(option.Name) + (option.Value[0] ? " " : "") + option.Value + ":";
    std::string row = grid.Row(first + i);
    EXPECT_EQ(head + " " + option.Text, row);
    EXPECT_LE(row.size(), 79u);
    for (int column = 1; column <= static_cast<int>(row.size()); ++column) {
      // The colon is the last yellow cell. The blank after it already belongs to the grey text.
      unsigned char expected =
          column <= static_cast<int>(head.size()) ? Blue | Yellow : Blue | Grey;
      EXPECT_EQ(expected, grid.AttributeAt(column, first + i)) << "column " << column;
    }
  }
  EXPECT_EQ("", grid.Row(first + LongOptionRowCount));
  int column = 0;
  int row = 0;
  grid.GetCursor(&column, &row);
  EXPECT_EQ(1, column);
  EXPECT_EQ(first + LongOptionRowCount, row);
  EXPECT_EQ(Blue | Grey, TextAttribute);
  // There is no fixture to do this. The console was given the address of the local grid, so the
  // reset comes while that grid is still alive.
  ResetRunState();
}

}  // namespace
