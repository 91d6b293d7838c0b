// The terminal rendering as a real terminal emulator (tmux) shows it,
// compared cell for cell with the in-memory grid for the same output.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "platform/screen.h"
#include "report/console.h"
#include "report/presentation.h"
#include "run/driver.h"
#include "support/archive.h"
#include "support/run_program.h"
#include "support/run_state.h"
#include "support/screen_grid.h"
#include "support/temp_dir.h"
#include "support/text_lines.h"
#include "support/tmux.h"

namespace {

// One cell as the emulator shows it: the glyph and its SGR colours
// (-1 the default, else 30-37/90-97 and 40-47).
struct Cell {
  // One whole UTF-8 character, which may take several bytes, so an index into a row of cells
  // counts characters and not bytes.
  std::string glyph;
  int foreground = -1;
  int background = -1;
  bool blink = false;
};

// Splits the capture into lines and each line into cells, giving every cell the colours in force
// when its character is met. Escape sequences take up no cell. Those ending in a letter other than
// "m" are skipped.
std::vector<std::vector<Cell>> ParseColoredCapture(const std::string& text) {
  std::vector<std::vector<Cell>> rows;
  // Declared outside the line loop, so colours set on one line still hold on the next until a code
  // changes them.
  Cell pen;
  for (const std::string& line : CompleteLines(text)) {
    std::vector<Cell> cells;
    for (size_t i = 0; i < line.size();) {
      if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
        // The first letter after "ESC [" ends the sequence; the digits and semicolons between are
        // its parameters.
        size_t end =
            line.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", i + 2);
        // A sequence with no final letter drops the rest of its line; the cells read so far are
        // kept.
        if (end == std::string::npos) break;
        if (line[end] == 'm') {
          std::vector<int> codes;
          std::string params = line.substr(i + 2, end - i - 2);
          size_t at = 0;
          // The body runs at least once, so the short form "ESC [m" yields one empty piece and
          // counts as code 0, a reset. "0;36" gives 0 and then 36.
          do {
            size_t next = params.find(';', at);
            std::string piece =
                params.substr(at, next == std::string::npos ? std::string::npos : next - at);
            codes.push_back(piece.empty() ? 0 : std::stoi(piece));
            at = next == std::string::npos ? next : next + 1;
          } while (at != std::string::npos);
          // The codes apply from left to right: in "0;5;36" the reset comes first and blink and
          // cyan survive it. Codes not named here, such as 1 for bold, leave the pen as it is.
          for (int code : codes) {
            if (code == 0) pen = Cell{};
            if ((code >= 30 && code <= 37) || (code >= 90 && code <= 97)) pen.foreground = code;
            if (code == 39) pen.foreground = -1;
            if (code >= 40 && code <= 47) pen.background = code;
            if (code == 49) pen.background = -1;
            if (code == 5) pen.blink = true;
            if (code == 25) pen.blink = false;
          }
        }
        i = end + 1;
        continue;
      }
      // The lead byte tells how many bytes the character has. "┌" begins with 0xE2, so three bytes
      // go into one cell.
      size_t length = 1;
      unsigned char lead = static_cast<unsigned char>(line[i]);
      if (lead >= 0xF0)
        length = 4;
      else if (lead >= 0xE0)
        length = 3;
      else if (lead >= 0xC0)
        length = 2;
      Cell cell = pen;
      cell.glyph = line.substr(i, length);
      cells.push_back(cell);
      i += length;
    }
    rows.push_back(cells);
  }
  return rows;
}

// The terminal colours a cell of the grid must show.
constexpr int TerminalColor[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Decodes an attribute byte: bit 7 is blink, bits 4 to 6 the background, the low four bits the
// foreground. 0x9E gives blink, background 1 as 40 + 4 = 44, and foreground 14 as 90 + 3 = 93.
Cell ExpectedColors(unsigned char attribute, bool colours) {
  Cell cell;
  cell.blink = (attribute & 0x80) != 0;
  // Without colours both grounds stay at -1, but blink is still expected.
  if (!colours) return cell;
  int foreground = attribute & 0x0F;
  int background = (attribute >> 4) & 0x07;
  // Colour 7 on 0 is expected as the terminal's default, -1 for both. The same 7 on another
  // background must come as an explicit 37.
  if (foreground != 7 || background != 0) {
    cell.foreground = (foreground >= 8 ? 90 : 30) + TerminalColor[foreground & 7];
  }
  if (background != 0) cell.background = 40 + TerminalColor[background];
  return cell;
}

// The run's elapsed time and rates differ from run to run.
std::string WithoutTimes(const std::string& row) {
  // Static, so the pattern is compiled once for all rows.
  static const std::regex times(
      "branded in [0-9]+\\.[0-9]{2} seconds\\. \\[[0-9]+ files/s [0-9]+ kb/s\\]");
  return std::regex_replace(row, times, "branded in (time)");
}

// The emulator's screen, read plain and with colours, against the grid.
void ExpectScreenMatchesGrid(const GridScreen& grid, const std::string& plain,
                             const std::string& coloured, bool colours) {
  std::vector<std::string> shown = CompleteLines(plain);
  // A fatal check, because the loop below indexes the shown rows by grid row.
  ASSERT_EQ(static_cast<size_t>(grid.Rows()), shown.size()) << plain;
  // Grid rows count from 1, so the vector has one extra entry and index 0 stays unused.
  std::vector<bool> row_timed(static_cast<size_t>(grid.Rows()) + 1, false);
  for (int row = 1; row <= grid.Rows(); ++row) {
    std::string expected = grid.RowText(row);
    // A row that the replacement changes holds a time. Its digits may differ in number between the
    // two runs and shift the later columns, so the colour pass leaves it out.
    row_timed[static_cast<size_t>(row)] = WithoutTimes(expected) != expected;
    EXPECT_EQ(WithoutTimes(expected), WithoutTimes(shown[static_cast<size_t>(row - 1)]))
        << "row " << row;
  }
  std::vector<std::vector<Cell>> cells = ParseColoredCapture(coloured);
  ASSERT_EQ(static_cast<size_t>(grid.Rows()), cells.size());
  int mismatches = 0;
  for (int row = 1; row <= grid.Rows(); ++row) {
    if (row_timed[static_cast<size_t>(row)]) continue;
    const std::vector<Cell>& line = cells[static_cast<size_t>(row - 1)];
    // Compares only the columns that both sides have, since a captured line may end before the
    // grid's last column.
    for (int column = 1; column <= static_cast<int>(line.size()) && column <= grid.Columns();
         ++column) {
      const Cell& got = line[static_cast<size_t>(column - 1)];
      Cell want = ExpectedColors(grid.AttributeAt(column, row), colours);
      char byte = grid.CharAt(column, row);
      // A blank cell shows no foreground and no blink, so only its background has to agree.
      bool blank = byte == ' ' || byte == '\0';
      bool same = got.background == want.background &&
                  (blank || (got.foreground == want.foreground && got.blink == want.blink));
      // Counts every mismatch but describes just the first five, so that one wrong colour over a
      // whole screen doesn't flood the log. The final check on the count reports the total.
      if (!same && ++mismatches <= 5) {
        ADD_FAILURE() << "colours of row " << row << " column " << column << " ('" << got.glyph
                      << "'): shown " << got.foreground << "/" << got.background << ", grid wants "
                      << want.foreground << "/" << want.background;
      }
    }
  }
  EXPECT_EQ(0, mismatches);
}

// The codes 39 and 49, which return to the default, don't count as colours. The closing "[;m]"
// keeps a cursor move such as "ESC [5;40H" from matching on its 40.
bool HasColorEscape(const std::string& coloured) {
  static const std::regex colour("\x1b\\[[0-9;]*(3[0-8]|9[0-7]|4[0-8]|10[0-7])[;m]");
  return std::regex_search(coloured, colour);
}

// ---- The renderer on its own, replayed in the emulator ----

using Scenario = std::function<void()>;

// Goes through "%s" so that a percent sign in the text is printed and not taken as a format.
void Print(const char* text) { ConsolePrint("%s", text); }

struct ReplayCase {
  const char* what;
  int columns;
  int rows;
  // Runs twice, once on the terminal renderer and once on the grid, so it must print the same both
  // times.
  Scenario scenario;
};

const std::vector<ReplayCase>& ReplayCases() {
  static const std::vector<ReplayCase> cases = {
      {"banner, error line and hint", 80, 12,
       [] {
         ShowBanner();
         ReportError("Unable to find the comment file:", "KESTOVAN.CMT");
         Print("\rType Kestovan /? for a command summary.\r\n");
         ClearToLineEnd();
       }},
      {"banner exactly as wide as the screen", 74, 10,
       [] {
         ShowBanner();
         Print("\r\nnext line\r\n");
       }},
      {"lines of exactly the width, down to the bottom right cell", 20, 4,
       [] {
         // Six full lines on four rows: each fills the last column, so wrapping and scrolling are
         // both exercised, and the changing colour shows which line ended up where.
         for (int line = 0; line < 6; ++line) {
           SetTextColor(9 + line);
           Print("\r01234567890123456789");
         }
         SetTextColor(7);
         Print("tail");
       }},
      {"line feed keeps the column, backspace does not erase", 30, 6,
       [] { Print("ab\ncd\r\nxyz\b\bQ\r\n\b\bk\n\n\n\n\nlow"); }},
      {"scrolling fills the new row in the current colours", 30, 5,
       [] {
         for (int line = 1; line <= 8; ++line) {
           SetTextColor(line);
           ConsolePrint("\rline %d\r\n", line);
         }
         // Eight lines have already scrolled the five rows, so the line feed after this text
         // scrolls once more while the blinking attribute is current.
         SetTextColor(0x9E);
         Print("blinking yellow\r\n");
         SetTextColor(7);
       }},
      {"progress overwritten by a shorter result line", 40, 6,
       [] {
         SetTextColor(14);
         Print("\r\nProcessed: 10. Scanning: DEEP/ER/STILL/");
         SetTextColor(7);
         ClearToLineEnd();
         SetTextColor(12);
         Print("\rNot a .ZIP file: ");
         SetTextColor(7);
         Print("B.ZIP");
         ClearToLineEnd();
         Print("\r\n");
       }},
      {"cursor moves, clears and control bytes of text", 30, 6,
       [] {
         Print("\r\nfirst line of text");
         // Column 7 follows "first ", so the clear keeps those six characters and removes the rest
         // of the line.
         MoveCursor(7, CursorRow());
         ClearToLineEnd();
         Print("a\x1b[31mb\tc");
         // Written with an explicit length, because the bytes include a NUL that would end a C
         // string.
         ConsoleWrite("\x01\x7f\0\x1b", 4);
         MoveCursor(30, 1);
         Print("Z");
         // Column 0 lies outside the columns, which count from 1; both screens have to treat such
         // a move alike.
         MoveCursor(0, 1);
         MoveCursor(5, 4);
         Print("\a!");
       }},
  };
  return cases;
}

// Each scenario is rendered to a file and then to a grid. The file is replayed with cat in a tmux
// pane of the same size, and the pane is compared with the grid.
TEST(TerminalScreen, ReplayedInAnEmulatorMatchesTheGridCellForCell) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  for (bool colours : {true, false}) {
    for (const ReplayCase& c : ReplayCases()) {
      SCOPED_TRACE(std::string(c.what) + (colours ? "" : ", no colours"));
      TempDir dir;
      std::string output = dir / "terminal";
      int descriptor = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(descriptor, 0);
      // Both runs start from a reset state, so nothing left by the first can change what the
      // second prints.
      ResetRunState();
      ConsoleStartupOn(TEST_OpenTerminalScreenOn(descriptor, c.columns, c.rows, 1, 1, colours));
      c.scenario();
      ConsoleFinish();
      // The console is taken off this screen before the descriptor beneath it is closed.
      ConsoleStartupOn(nullptr);
      close(descriptor);

      ResetRunState();
      GridScreen grid(c.columns, c.rows);
      ConsoleStartupOn(&grid);
      c.scenario();
      ConsoleFinish();
      ConsoleStartupOn(nullptr);

      std::string bytes = ReadFile(output);
      // Only the bell and the renderer's own moves are control bytes; no
      // byte of a cell reaches the terminal as one.
      std::string stripped = std::regex_replace(bytes, std::regex("\x1b\\[[0-9;]*[A-Za-z]"), "");
      for (char byte : stripped) {
        // Through unsigned char, since a byte of a UTF-8 character may be negative as a plain char
        // and would then pass for a control byte.
        unsigned char code = static_cast<unsigned char>(byte);
        if (code < 0x20 || code == 0x7F) {
          EXPECT_TRUE(code == '\a' || code == '\n') << "control byte " << static_cast<int>(code);
        }
      }
      if (!colours) {
        EXPECT_FALSE(HasColorEscape(bytes));
      }

      TmuxPane pane(c.columns, c.rows, "cat " + ShellQuote(output));
      ASSERT_TRUE(pane.finished());
      ExpectScreenMatchesGrid(grid, pane.Capture(false), pane.Capture(true), colours);
    }
  }
}

// ---- The program itself in the emulator ----

struct ProgramCase {
  const char* what;
  std::vector<std::string> args;
  // Puts the case's files into the given directory. It is called once for each of the two runs, so
  // it must produce the same files each time.
  std::function<void(const std::string& dir)> fill;
};

void NoFiles(const std::string&) {}

void FiveArchivesAndOneBad(const std::string& dir) {
  WriteFile(dir + "/KESTOVAN.CMT", "Stamped by the test.\r\n");
  for (int i = 1; i <= 5; ++i) {
    WriteFile(dir + "/A" + std::to_string(i) + ".ZIP", BuildZip({{"f.txt", "data"}}, ""));
  }
  MakeDirectory(dir + "/SUB");
  // Has the .ZIP ending but no archive content, so the run has a shorter result line to write over
  // its progress line.
  WriteFile(dir + "/SUB/BAD.ZIP", "this is not an archive");
}

// Fourteen rounds bring the 7 characters to 147, and the file name makes 160, more than the widest
// screen used here, 120 columns.
std::string LongMissingName() {
  std::string name = "no/such";
  while (name.size() < 140) name += "/directory";
  return name + "/KESTOVAN.CMT";
}

const std::vector<ProgramCase>& ProgramCases() {
  static const std::vector<ProgramCase> cases = {
      {"no comment file", {}, NoFiles},
      {"missing name longer than a row", {LongMissingName()}, NoFiles},
      {"escape byte in a name", {"no\x1bsuch.cmt"}, NoFiles},
      {"progress overwritten by a result line", {}, FiveArchivesAndOneBad},
  };
  return cases;
}

// Runs the program in-process onto the grid, in the directory.
void RunOnGrid(GridScreen* grid, const std::string& dir, const std::vector<std::string>& args) {
  // The screen, the working directory and standard output belong to the whole process, so each is
  // switched for the run and put back after it.
  ResetRunState();
  UseScreen(grid);
  char here[PATH_MAX];
  ASSERT_NE(nullptr, getcwd(here, sizeof here));
  ASSERT_EQ(0, chdir(dir.c_str()));
  // Standard output a device: no action log among the test's output.
  fflush(stdout);
  // The flush before this sends text already buffered to the real output; the one after the run
  // sends the program's own to the null device before descriptor 1 is restored.
  int saved_output = dup(1);
  int null_output = open("/dev/null", O_WRONLY);
  dup2(null_output, 1);
  close(null_output);
  // A named string, because argv keeps a pointer into it until the run ends.
  std::string program = KestovanBinary();
  std::vector<const char*> argv = {program.c_str()};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  // An empty environment, to match the "env -i" of the terminal run.
  const char* envp[] = {nullptr};
  RunKestovan(static_cast<int>(args.size()) + 1, argv.data(), envp);
  fflush(stdout);
  dup2(saved_output, 1);
  close(saved_output);
  ASSERT_EQ(0, chdir(here));
  UseScreen(nullptr);
  ResetRunState();
}

// The shell in the pane expands TERM, the only variable passed on besides NO_COLOR. Names are
// quoted, so an escape byte or a space reaches the program unchanged.
std::string ProgramScript(const std::string& dir, const std::vector<std::string>& args,
                          bool colours) {
  std::string command = "cd " + ShellQuote(dir) + " && env -i TERM=\"$TERM\" ";
  if (!colours) command += "NO_COLOR=1 ";
  command += ShellQuote(KestovanBinary());
  for (const std::string& arg : args) command += " " + ShellQuote(arg);
  return command;
}

struct Size {
  int columns;
  int rows;
};

TEST(TerminalScreen, ProgramShowsInTheTerminalWhatTheGridShows) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  // 74 columns is exactly the banner's width, and the low screens make the output scroll.
  for (Size size : {Size{80, 25}, Size{74, 9}, Size{120, 6}}) {
    for (const ProgramCase& c : ProgramCases()) {
      SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(size.columns) + "x" +
                   std::to_string(size.rows));
      // Each run has its own freshly filled directory, so changes the first makes to its files
      // can't alter what the second shows.
      TempDir in_process;
      TempDir in_terminal;
      c.fill(in_process.path());
      c.fill(in_terminal.path());
      GridScreen grid(size.columns, size.rows);
      RunOnGrid(&grid, in_process.path(), c.args);
      TmuxPane pane(size.columns, size.rows, ProgramScript(in_terminal.path(), c.args, true));
      ASSERT_TRUE(pane.finished());
      ExpectScreenMatchesGrid(grid, pane.Capture(false), pane.Capture(true), true);
    }
  }
}

TEST(TerminalScreen, ErrorAndBannerColorsInTheTerminal) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  TmuxPane pane(80, 25, ProgramScript(dir.path(), {}, true));
  ASSERT_TRUE(pane.finished());
  std::vector<std::string> rows = CompleteLines(pane.Capture(false));
  std::vector<std::vector<Cell>> cells = ParseColoredCapture(pane.Capture(true));
  // Guards the fixed row indexes below, the highest of which is 6.
  ASSERT_GE(rows.size(), 8u);
  ASSERT_GE(cells.size(), 8u);
  // Banner box in cyan, its text in white; the error in light red, then
  // its detail in white; the hint in the default colours.
  EXPECT_EQ(0u, rows[1].rfind("┌─", 0)) << rows[1];
  ASSERT_FALSE(cells[1].empty());
  EXPECT_EQ(36, cells[1][0].foreground);
  ASSERT_GE(cells[2].size(), 3u);
  EXPECT_EQ(36, cells[2][0].foreground);
  // Cell 0 is the border and cell 1 the gap, so the text starts at cell 2. The border's three
  // bytes make one cell.
  EXPECT_EQ("K", cells[2][2].glyph);
  EXPECT_EQ(97, cells[2][2].foreground);
  EXPECT_EQ("ERROR: Unable to find the comment file: KESTOVAN.CMT", rows[5]);
  ASSERT_GE(cells[5].size(), 41u);
  EXPECT_EQ(91, cells[5][0].foreground);
  // "ERROR: " takes 7 cells and the message 32, so its colon is cell 38; after a space the file
  // name starts at cell 40.
  EXPECT_EQ(91, cells[5][38].foreground);
  EXPECT_EQ("K", cells[5][40].glyph);
  EXPECT_EQ(97, cells[5][40].foreground);
  EXPECT_EQ("Type Kestovan /? for a command summary.", rows[6]);
  ASSERT_FALSE(cells[6].empty());
  EXPECT_EQ(-1, cells[6][0].foreground);
}

TEST(TerminalScreen, EscapeByteInANameShowsAsItsGlyph) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  TmuxPane pane(80, 25, ProgramScript(dir.path(), {"no\x1b[31mred.cmt"}, true));
  ASSERT_TRUE(pane.finished());
  std::string shown = pane.Capture(false);
  EXPECT_NE(std::string::npos, shown.find("ERROR: File or directory not found: no←[31mred.cmt"))
      << shown;
  // A raw escape byte would have turned the text red with code 31. The error's own light red is
  // 91, so it doesn't trip this search.
  EXPECT_EQ(std::string::npos, pane.Capture(true).find("\x1b[31m"));
}

TEST(TerminalScreen, NoColorShowsTheSameTextWithoutColors) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  for (const ProgramCase& c : ProgramCases()) {
    SCOPED_TRACE(c.what);
    TempDir in_process;
    TempDir in_terminal;
    c.fill(in_process.path());
    c.fill(in_terminal.path());
    GridScreen grid(80, 25);
    RunOnGrid(&grid, in_process.path(), c.args);
    TmuxPane pane(80, 25, ProgramScript(in_terminal.path(), c.args, false));
    ASSERT_TRUE(pane.finished());
    std::string coloured = pane.Capture(true);
    // Searches the whole capture, so it also covers the cells that the comparison skips, such as
    // those of a timed row.
    EXPECT_FALSE(HasColorEscape(coloured)) << coloured;
    ExpectScreenMatchesGrid(grid, pane.Capture(false), coloured, false);
  }
}

// The program begins where the terminal's cursor stands, as the terminal
// reports it: below a prompt in mid-screen, and on the bottom row of a
// full screen, where its output scrolls the earlier lines away.
TEST(TerminalScreen, ProgramStartsAtTheCursorTheTerminalReports) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  struct Start {
    const char* what;
    int earlier_lines;
  };
  for (Start start : {Start{"mid-screen", 2}, Start{"bottom row", 30}}) {
    SCOPED_TRACE(start.what);
    constexpr int Columns = 80;
    constexpr int Rows = 10;
    // Leaves one row for the prompt. With 30 earlier lines, 9 remain on rows 1 to 9 and the prompt
    // stands on row 10.
    int shown_lines = start.earlier_lines < Rows ? start.earlier_lines : Rows - 1;
    // The cursor starts in column 3, just after the two characters of the prompt.
    GridScreen grid(Columns, Rows, 0x07, 3, shown_lines + 1);
    for (int row = 1; row <= shown_lines; ++row) {
      // Numbers the lines as they stand after scrolling: with 30 lines, row 1 shows 30 - 9 + 1 =
      // 22 and row 9 shows 30.
      std::string text = "line " + std::to_string(start.earlier_lines - shown_lines + row);
      grid.WriteRun(1, row, text.data(), static_cast<int>(text.size()), 0x07);
    }
    grid.WriteRun(1, shown_lines + 1, "$ ", 2, 0x07);
    TempDir in_process;
    TempDir in_terminal;
    RunOnGrid(&grid, in_process.path(), {});
    // Draws in the pane what the grid was given by hand. The prompt has no line feed, so the
    // program finds the cursor right behind it.
    std::string script = "i=1; while [ $i -le " + std::to_string(start.earlier_lines) +
                         " ]; do echo line $i; i=$((i+1)); done; printf '$ '\n" +
                         ProgramScript(in_terminal.path(), {}, true);
    TmuxPane pane(Columns, Rows, script);
    ASSERT_TRUE(pane.finished());
    ExpectScreenMatchesGrid(grid, pane.Capture(false), pane.Capture(true), true);
  }
}

// A key typed before the program asks the terminal for its cursor still
// stops the walk, and the answer still places the output.
TEST(TerminalScreen, KeyTypedAheadSurvivesTheCursorQuestion) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  // Gives the walk several archives to go through, so there is something for the key to stop.
  FiveArchivesAndOneBad(dir.path());
  // The terminal echoes the key on row 1 while the shell still has it;
  // the banner begins on the row below. send-keys returns before tmux has
  // written the key to the terminal, so the script waits for its echo:
  // started earlier, the program could turn echo off before the key came.
  TmuxPane pane(
      80, 25,
      "tmux send-keys -t \"$TMUX_PANE\" x\n"
      "until tmux capture-pane -p -t \"$TMUX_PANE\" | head -n 1 | grep -qx x; do :; done\n" +
          ProgramScript(dir.path(), {}, true));
  ASSERT_TRUE(pane.finished());
  std::vector<std::string> rows = CompleteLines(pane.Capture(false));
  ASSERT_EQ(25u, rows.size());
  EXPECT_EQ("x", rows[0]);
  // Searching backwards from position 0 can match only at the start, so this tests the row's
  // beginning.
  EXPECT_EQ(0u, rows[1].rfind("┌─", 0)) << rows[1];
  bool aborted = false;
  // The message must fill a row by itself, but may stand on any row, since how far the walk got
  // isn't fixed.
  for (const std::string& row : rows) aborted = aborted || row == "Processing was aborted by user!";
  EXPECT_TRUE(aborted) << pane.Capture(false);
}

}  // namespace
