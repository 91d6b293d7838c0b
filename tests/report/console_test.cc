/*
 * Checks how the console turns bytes into cells, cursor moves, scrolling and beeps. Tests attach a
 * small grid of known size, write through the console, and read cells, attributes and cursor back
 * from the grid. Two subclasses of the grid stand in where needed, one counting the calls made on
 * it and one refusing to give its start-up attribute. The attached screen and TextAttribute are
 * global and outlast a test body, so the fixture resets the run state before and after each test.
 */
#include "report/console.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

#include "support/run_state.h"
#include "support/screen_grid.h"

namespace {

// A grid that also counts the calls the console makes on it.
class CountingScreen : public GridScreen {
 public:
  using GridScreen::GridScreen;
  // One WriteRun call: its starting cell and its byte count. The bytes and the attribute are
  // passed on to the grid but not recorded.
  struct Run {
    int column, row, count;
    bool operator==(const Run&) const = default;
  };
  void GetCursor(int* column, int* row) override {
    // CursorOf reaches this override as well, so calling it on a CountingScreen adds to the count;
    // check cursor_reads before asking for the cursor.
    ++cursor_reads;
    GridScreen::GetCursor(column, row);
  }
  void SetCursor(int column, int row) override {
    ++cursor_sets;
    GridScreen::SetCursor(column, row);
  }
  void WriteRun(int column, int row, const char* bytes, int count,
                unsigned char attribute) override {
    runs.push_back({column, row, count});
    GridScreen::WriteRun(column, row, bytes, count, attribute);
  }
  // Flush and Finish are only counted, not passed on to the grid.
  void Flush() override { ++flushes; }
  void Finish() override { ++finishes; }

  std::vector<Run> runs;
  int cursor_reads = 0;
  int cursor_sets = 0;
  int flushes = 0;
  int finishes = 0;
};

// A screen whose start-up cell cannot be read.
class UnreadableScreen : public GridScreen {
 public:
  using GridScreen::GridScreen;
  // A negative value cannot be an attribute byte, which is what lets it mark the cell as
  // unreadable.
  int StartAttribute() override { return -1; }
};

void Write(const std::string& bytes) { ConsoleWrite(bytes.data(), static_cast<int>(bytes.size())); }

struct Cursor {
  int column, row;
  bool operator==(const Cursor&) const = default;
};

Cursor CursorOf(GridScreen& grid) {
  Cursor c{};
  grid.GetCursor(&c.column, &c.row);
  return c;
}

// Lets GoogleTest print a cursor as (column,row) when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Cursor& c) {
  return os << "(" << c.column << "," << c.row << ")";
}

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetRunState(); }
  void TearDown() override { ResetRunState(); }
};

// Every write rule on a 5 x 3 screen.
TEST_F(ConsoleTest, WriteRules) {
  struct Case {
    const char* what;
    Cursor start;
    std::string bytes;
    std::vector<std::string> rows;
    Cursor end;
    int beeps;
  };
  // The cursor wraps as soon as the last column is filled. From {1,3}, "abcde" fills the bottom
  // row and scrolls at once, so the text ends in row 2 with the cursor back at {1,3}. In the same
  // way, after "abcde" from {1,1} the cursor is at {1,2}; the backspace finds itself in column 1
  // and does nothing, and X lands there.
  const Case cases[] = {
      {"a line of exactly C characters then CR LF leaves an empty row",
       {1, 1},
       "abcde\r\nX",
       {"abcde", "", "X"},
       {2, 3},
       0},
      {"a line feed alone keeps the column", {1, 1}, "ab\ncd", {"ab", "  cd", ""}, {5, 2}, 0},
      {"a carriage return goes to column 1", {1, 1}, "abc\rX", {"Xbc", "", ""}, {2, 1}, 0},
      {"a line feed on the bottom row scrolls and keeps the column",
       {1, 1},
       "aaaaabbbbbcc\nd",
       {"bbbbb", "cc", "  d"},
       {4, 3},
       0},
      {"the last cell of the bottom row scrolls at once",
       {1, 3},
       "abcde",
       {"", "abcde", ""},
       {1, 3},
       0},
      {"a backspace in column 1 does nothing", {1, 2}, "\bx", {"", "x", ""}, {2, 2}, 0},
      {"a backspace steps back without erasing", {1, 1}, "abc\b\bX", {"aXc", "", ""}, {3, 1}, 0},
      {"a backspace never goes back to the previous row",
       {1, 1},
       "abcde\bX",
       {"abcde", "X", ""},
       {2, 2},
       0},
      {"a tab is a glyph of one column", {1, 1}, "a\tb", {"a\tb", "", ""}, {4, 1}, 0},
      {"other control bytes are glyphs",
       {1, 1},
       "\x1b\x01\x7f\x0c",
       {"\x1b\x01\x7f\x0c", "", ""},
       {5, 1},
       0},
      {"bytes from 0xF0 up are glyphs",
       {1, 1},
       "\xf0\xf4\xf8\xff",
       {"\xf0\xf4\xf8\xff", "", ""},
       {5, 1},
       0},
      {"a bell beeps and shows nothing", {1, 1}, "a\ab\a", {"ab", "", ""}, {3, 1}, 2},
      {"a write starts at the cursor", {3, 2}, "xyz", {"", "  xyz", ""}, {1, 3}, 0},
      {"an empty write changes nothing", {2, 2}, "", {"", "", ""}, {2, 2}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GridScreen grid(5, 3, 0x07, c.start.column, c.start.row);
    ConsoleStartupOn(&grid);
    Write(c.bytes);
    for (int row = 1; row <= 3; ++row) {
      // Screen rows count from 1 and the vector from 0. Row leaves off trailing blanks, so a blank
      // row compares equal to an empty string.
      EXPECT_EQ(grid.Row(row), c.rows[row - 1]) << "row " << row;
    }
    EXPECT_EQ(CursorOf(grid), c.end);
    EXPECT_EQ(grid.Beeps(), c.beeps);
  }
}

TEST_F(ConsoleTest, AWriteLaterTakesUpAMovedCursor) {
  GridScreen grid(5, 3);
  ConsoleStartupOn(&grid);
  Write("ab");
  // Moves the cursor on the screen without telling the console. The next write has to read it from
  // the screen again; a remembered position would put the c in row 1.
  grid.SetCursor(4, 3);
  Write("c");
  EXPECT_EQ(grid.Row(3), "   c");
}

TEST_F(ConsoleTest, ScrolledInRowIsBlankInTheCurrentAttribute) {
  // Attribute 0x17 is background 1 with foreground 7. Colour 14 makes it 0x1E for the letters and
  // colour 12 makes it 0x1C before the line feed scrolls. The b row is then row 1 in 0x1E, "cc" is
  // in row 2 with untouched 0x17 cells behind it, and the new bottom row is blank in 0x1C.
  GridScreen grid(5, 3, 0x17);
  ConsoleStartupOn(&grid);
  SetTextColor(14);
  Write("aaaaabbbbbcc");
  SetTextColor(12);
  Write("\n");
  for (int column = 1; column <= 5; ++column) {
    EXPECT_EQ(grid.AttributeAt(column, 1), 0x1E) << column;
    EXPECT_EQ(grid.CharAt(column, 3), ' ');
    EXPECT_EQ(grid.AttributeAt(column, 3), 0x1C) << column;
  }
  EXPECT_EQ(grid.AttributeAt(1, 2), 0x1E);
  EXPECT_EQ(grid.AttributeAt(3, 2), 0x17);
}

TEST_F(ConsoleTest, GlyphBytesPrintedAsText) {
  GridScreen grid(20, 2);
  ConsoleStartupOn(&grid);
  std::string high;
  // The counter is an int because an unsigned char could never exceed 0xFF and the loop would not
  // end.
  for (int b = 0xF0; b <= 0xFF; ++b) high += static_cast<char>(b);
  ConsolePrint("%s", high.c_str());
  EXPECT_EQ(grid.Row(1), high);
  EXPECT_EQ(grid.RowText(1), "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0");
}

// A bare per cent sign in a printed value is shown, not taken as a format.
TEST_F(ConsoleTest, PrintFormatsValues) {
  GridScreen grid(40, 2);
  ConsoleStartupOn(&grid);
  ConsolePrint("%s|%c|%d|%s", "100%d", 'x', -42, "");
  EXPECT_EQ(grid.Row(1), "100%d|x|-42|");
}

// Runs write on a grid large enough for all of expected and checks that
// the cells hold exactly expected, the cursor right behind it.
void ExpectShownWhole(const std::string& expected, const std::function<void()>& write) {
  const int columns = 100;
  const int length = static_cast<int>(expected.size());
  // The spare row keeps the final wrap from scrolling. A text of 200 characters fills two rows and
  // leaves the cursor on row 3 of 4.
  const int rows = length / columns + 2;
  GridScreen grid(columns, rows);
  ConsoleStartupOn(&grid);
  write();
  std::string shown;
  for (int row = 1; row <= rows; ++row) {
    // Cells are read one by one because Row drops trailing blanks, which would shift the position
    // of what follows in the joined text.
    for (int column = 1; column <= columns; ++column) shown += grid.CharAt(column, row);
  }
  EXPECT_EQ(shown.substr(0, expected.size()), expected);
  EXPECT_EQ(shown.find_first_not_of(' ', expected.size()), std::string::npos);
  Cursor end = CursorOf(grid);
  // Turns the cursor back into an offset: after 57 characters it stands at (58,1), giving 0 * 100
  // + 58 - 1 = 57.
  EXPECT_EQ((end.row - 1) * columns + end.column - 1, length);
}

// A long text (the comment) goes to the screen whole through ConsoleWrite;
// ConsolePrint formats one line of ConsolePrintBufferSize bytes, cutting
// what lies beyond it.
TEST_F(ConsoleTest, LongTextsAreWrittenWholeAndAPrintedLineIsCutToItsBuffer) {
  std::string long_text;
  for (int i = 0; long_text.size() < 2 * ConsolePrintBufferSize; ++i) {
    // The running alphabet makes a lost or repeated piece show up as a mismatch, which a text of
    // one repeated letter would not.
    long_text += static_cast<char>('a' + i % 26);
  }
  {
    SCOPED_TRACE("long text written");
    ExpectShownWhole(long_text,
                     [&] { ConsoleWrite(long_text.data(), static_cast<int>(long_text.size())); });
  }
  {
    SCOPED_TRACE("long text printed");
    // One byte of the buffer goes to the terminating zero, so one character less than its size is
    // shown.
    ExpectShownWhole(long_text.substr(0, ConsolePrintBufferSize - 1),
                     [&] { ConsolePrint("%s", long_text.c_str()); });
  }
  {
    SCOPED_TRACE("conversions in a line that fits");
    std::string expected = "<42|text|x| 3.14|ab  |     7|8    |%|1234567890123|abc|beef|-7|99>";
    ExpectShownWhole(expected, [&] {
      // "%*d" takes its width from the arguments: 6 and 7 give five blanks and a 7. In "%-*d" the
      // width -5 means left-aligned in 5 columns, so 8 is followed by four blanks.
      ConsolePrint("<%d|%s|%c|%5.2f|%-4s|%*d|%-*d|%%|%lld|%.3s|%x|%ld|%zu>", 42, "text", 'x',
                   3.14159, "ab", 6, 7, -5, 8, 1234567890123LL, "abcdef", 0xbeefu, -7L,
                   static_cast<size_t>(99));
    });
  }
}

// Consecutive shown bytes go to the screen in one call; the cursor is read
// once and set once, and the screen is flushed once, per write.
TEST_F(ConsoleTest, OneScreenCallPerRun) {
  using Run = CountingScreen::Run;
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<Run> runs;
  };
  // Seventeen letters on 5 x 3 make runs of 5, 5, 5 and 2. Filling row 3 scrolls, so the last run
  // starts on row 3 again. A bell splits a run although it moves nothing, and a backspace after
  // "ab" puts the next run at column 2.
  const Case cases[] = {
      {"one line", "hello", {{1, 1, 5}}},
      {"a line end between two runs", "ab\r\ncd", {{1, 1, 2}, {1, 2, 2}}},
      {"a wrap ends the run", "abcdefghijkl", {{1, 1, 5}, {1, 2, 5}, {1, 3, 2}}},
      {"a wrap on the bottom row",
       "abcdefghijklmnopq",
       {{1, 1, 5}, {1, 2, 5}, {1, 3, 5}, {1, 3, 2}}},
      {"a bell between two runs", "a\ab", {{1, 1, 1}, {2, 1, 1}}},
      {"a backspace between two runs", "ab\bc", {{1, 1, 2}, {2, 1, 1}}},
      {"control bytes only", "\r\n\a\b", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CountingScreen screen(5, 3);
    ConsoleStartupOn(&screen);
    Write(c.bytes);
    EXPECT_EQ(screen.runs, c.runs);
    // The counters start at construction, so these totals also show that ConsoleStartupOn neither
    // reads nor sets the cursor and does not flush. The case with control bytes only has no run
    // and still makes each of the three calls once.
    EXPECT_EQ(screen.cursor_reads, 1);
    EXPECT_EQ(screen.cursor_sets, 1);
    EXPECT_EQ(screen.flushes, 1);
  }
}

TEST_F(ConsoleTest, MoveCursorOutsideTheScreenIsIgnored) {
  struct Case {
    const char* what;
    Cursor target;
    Cursor end;
  };
  // A target outside the screen leaves the cursor at its start, {3,2}; it is not pulled to the
  // nearest edge, so {6,2} does not become {5,2}.
  const Case cases[] = {
      {"column 0", {0, 2}, {3, 2}},        {"beyond the last column", {6, 2}, {3, 2}},
      {"row 0", {2, 0}, {3, 2}},           {"below the last row", {2, 4}, {3, 2}},
      {"negative", {-1, -1}, {3, 2}},      {"bottom-right corner", {5, 3}, {5, 3}},
      {"top-left corner", {1, 1}, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GridScreen grid(5, 3, 0x07, 3, 2);
    ConsoleStartupOn(&grid);
    MoveCursor(c.target.column, c.target.row);
    EXPECT_EQ(CursorOf(grid), c.end);
    EXPECT_EQ(CursorRow(), c.end.row);
  }
}

TEST_F(ConsoleTest, SetTextColorKeepsTheBackground) {
  struct Case {
    const char* what;
    int colour;
    unsigned char attribute;
  };
  // Only the low four bits and bit 7 of the colour count; the background bits stay those of
  // TextAttribute. From 0x17, colour 0x7C gives 0x1C, and 140, which is 0x8C, gives 0x9C.
  const Case cases[] = {
      {"light red", 12, 0x1C},
      {"background bits of the colour are ignored", 0x7C, 0x1C},
      {"128 and up sets blink", 128 + 12, 0x9C},
      {"255", 255, 0x9F},
      {"black", 0, 0x10},
      {"light grey", 7, 0x17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextAttribute = 0x17;
    SetTextColor(c.colour);
    EXPECT_EQ(TextAttribute, c.attribute);
  }
  // Blink set by one colour is dropped by the next.
  TextAttribute = 0x17;
  // The first call gives 0x9C and the second 0x1A: bit 7 is taken anew from each colour, not added
  // to what was there.
  SetTextColor(0x8C);
  SetTextColor(10);
  EXPECT_EQ(TextAttribute, 0x1A);
}

TEST_F(ConsoleTest, StartupTakesSizeAndAttributeFromTheScreen) {
  struct Case {
    const char* what;
    int start_attribute;  // -1: the cell cannot be read
    unsigned char attribute;
  };
  const Case cases[] = {
      {"white on blue", 0x1F, 0x1F},
      {"blink is dropped", 0x9E, 0x1E},
      {"unreadable cell", -1, 0x07},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UnreadableScreen unreadable(7, 2);
    // For -1 the mask merely yields a valid byte; that case uses the unreadable screen instead.
    GridScreen readable(7, 2, static_cast<unsigned char>(c.start_attribute & 0xFF));
    GridScreen& grid = c.start_attribute < 0 ? static_cast<GridScreen&>(unreadable) : readable;
    // A value none of the cases expects, so the check passes only if the start-up really replaces
    // it. Blink is bit 7, which is why 0x9E comes out as 0x1E.
    TextAttribute = 0x4E;
    ConsoleStartupOn(&grid);
    EXPECT_EQ(TextAttribute, c.attribute);
    // Nine letters break after the seventh only if the console took the width of 7 from the
    // screen.
    Write("abcdefghi");
    EXPECT_EQ(grid.Row(1), "abcdefg");
    EXPECT_EQ(grid.Row(2), "hi");
    EXPECT_EQ(grid.AttributeAt(1, 1), c.attribute);
  }
}

TEST_F(ConsoleTest, StartupTakesTheGivenScreen) {
  GridScreen grid(10, 3, 0x1F);
  // The screen has to be given before ConsoleStartup, which takes no argument and starts on the
  // one set here.
  UseScreen(&grid);
  ConsoleStartup();
  EXPECT_EQ(TextAttribute, 0x1F);
  ConsolePrint("x%d", 1);
  EXPECT_EQ(grid.Row(1), "x1");
}

TEST_F(ConsoleTest, WithoutAScreenWritesAreDropped) {
  ConsoleStartupOn(nullptr);
  EXPECT_EQ(TextAttribute, 0x07);
  ConsolePrint("dropped\r\n");
  ClearToLineEnd();
  MoveCursor(2, 2);
  // With no screen to ask, the row reads as 1 even after the move to row 2.
  EXPECT_EQ(CursorRow(), 1);
  ConsoleFinish();
}

TEST_F(ConsoleTest, FinishFlushesOnceAndDropsLaterWrites) {
  CountingScreen screen(5, 3);
  ConsoleStartupOn(&screen);
  Write("ab");
  ConsoleFinish();
  EXPECT_EQ(screen.finishes, 1);
  // One flush belongs to the write and one to ConsoleFinish.
  EXPECT_EQ(screen.flushes, 2);
  Write("cd");
  // A second finish must not reach the screen, so the count checked below stays at 1.
  ConsoleFinish();
  EXPECT_EQ(screen.Row(1), "ab");
  EXPECT_EQ(screen.finishes, 1);
}

TEST_F(ConsoleTest, ClearToLineEndBlanksFromTheCursorInTheCurrentAttribute) {
  GridScreen grid(6, 2, 0x17);
  ConsoleStartupOn(&grid);
  Write("abcdef");
  Write("ghi");
  // "abcdef" fills row 1 and wraps, so "ghi" stands in row 2. The move goes back to the c, which
  // is cleared along with the cells to its right.
  MoveCursor(3, 1);
  SetTextColor(12);
  ClearToLineEnd();
  EXPECT_EQ(grid.Row(1), "ab");
  EXPECT_EQ(grid.Row(2), "ghi");
  EXPECT_EQ(grid.AttributeAt(2, 1), 0x17);
  for (int column = 3; column <= 6; ++column) EXPECT_EQ(grid.AttributeAt(column, 1), 0x1C);
  // Clearing leaves the cursor where it was, so the next write starts at the first cleared cell.
  EXPECT_EQ(CursorOf(grid), (Cursor{3, 1}));
}

}  // namespace
