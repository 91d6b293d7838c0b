#include "report/console.h"

#include <stdarg.h>
#include <stdio.h>

unsigned char TextAttribute = 0x07;

namespace {

// Size assumed when there is no screen at all.
constexpr int DefaultColumns = 80;
constexpr int DefaultRows = 25;

// The console: one per process, as the screen it draws on is; the showing
// thread alone writes it.
Screen* current_screen = nullptr;
Screen* given_screen = nullptr;
int screen_columns = DefaultColumns;
int screen_rows = DefaultRows;
int hold_depth = 0;

void FlushUnlessHeld(Screen* screen) {
  if (hold_depth == 0) screen->Flush();
}

int Clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

}  // namespace

void ConsoleStartupOn(Screen* screen) {
  current_screen = screen;
  // Defaults go in first, so a null screen or one that reports no usable size still leaves 80 x 25
  // for the clamps.
  screen_columns = DefaultColumns;
  screen_rows = DefaultRows;
  TextAttribute = 0x07;
  if (screen == nullptr) return;
  int columns = 0;
  int rows = 0;
  screen->GetSize(&columns, &rows);
  if (columns > 0 && rows > 0) {
    screen_columns = columns;
    screen_rows = rows;
  }
  int attribute = screen->StartAttribute();
  if (attribute >= 0) TextAttribute = static_cast<unsigned char>(attribute & 0x7F);
}

void ConsoleStartup() {
  Screen* screen = given_screen;
  if (screen == nullptr) screen = OpenConsoleScreen(DefaultColumns, DefaultRows);
  ConsoleStartupOn(screen);
}

void UseScreen(Screen* screen) { given_screen = screen; }

void ConsoleFinish() {
  // Holds still open are forgotten here, so the next start-up begins with flushing enabled.
  hold_depth = 0;
  if (current_screen == nullptr) return;
  current_screen->Flush();
  current_screen->Finish();
  current_screen = nullptr;
}

void ConsoleWrite(const char* bytes, int count) {
  Screen* screen = current_screen;
  if (screen == nullptr || bytes == nullptr || count <= 0) return;
  int column = 0;
  int row = 0;
  screen->GetCursor(&column, &row);
  // A reported position outside the screen, such as column 0, would otherwise start a run off the
  // grid.
  column = Clamp(column, 1, screen_columns);
  row = Clamp(row, 1, screen_rows);

  // The pending run of shown bytes: where it starts on the screen and in
  // bytes. It always lies within one row.
  int run_start = 0;
  int run_count = 0;
  int run_column = 0;
  int run_row = 0;
  // Does nothing without a pending run, so control bytes can call it unconditionally. It has to
  // run before column or row changes for another reason than a shown byte, because a run assumes
  // adjacent cells.
  auto write_run = [&] {
    if (run_count == 0) return;
    screen->WriteRun(run_column, run_row, bytes + run_start, run_count, TextAttribute);
    run_count = 0;
  };

  for (int i = 0; i < count; ++i) {
    switch (static_cast<unsigned char>(bytes[i])) {
      case BellByte:
        write_run();
        screen->Beep();
        break;
      case BackspaceByte:
        write_run();
        if (column > 1) --column;
        break;
      case LineFeedByte:
        write_run();
        ++row;
        break;
      case CarriageReturnByte:
        write_run();
        column = 1;
        break;
      default:
        if (run_count == 0) {
          run_start = i;
          run_column = column;
          run_row = row;
        }
        ++run_count;
        ++column;
        break;
    }
    // With 80 columns, a byte shown in column 80 makes column 81; the run is written and output
    // continues at column 1 of the next row.
    if (column > screen_columns) {
      write_run();
      column = 1;
      ++row;
    }
    // No run is pending here, since both ways of raising row write it first; scrolling therefore
    // cannot separate a run from its row. On 25 rows, row 26 becomes 25 again.
    if (row > screen_rows) {
      screen->ScrollUp(TextAttribute);
      row = screen_rows;
    }
  }
  write_run();
  screen->SetCursor(column, row);
  FlushUnlessHeld(screen);
}

void ConsolePrint(const char* format, ...) {
  char line[ConsolePrintBufferSize];
  va_list args;
  va_start(args, format);
  int length = vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (length < 0) return;
  // vsnprintf returns the length the whole text would need, which may exceed what the buffer
  // holds.
  ConsoleWrite(line, length < ConsolePrintBufferSize ? length : ConsolePrintBufferSize - 1);
}

void SetTextColor(int color) {
  TextAttribute = static_cast<unsigned char>((TextAttribute & 0x70) | (color & 0x8F));
}

void ClearToLineEnd() {
  Screen* screen = current_screen;
  if (screen == nullptr) return;
  int column = 0;
  int row = 0;
  screen->GetCursor(&column, &row);
  column = Clamp(column, 1, screen_columns);
  row = Clamp(row, 1, screen_rows);
  // The count includes the cursor's own cell: column 80 of 80 blanks one cell.
  screen->FillRun(column, row, ' ', screen_columns - column + 1, TextAttribute);
  FlushUnlessHeld(screen);
}

void ConsoleHold() { ++hold_depth; }

void ConsoleRelease() {
  // A release without a hold leaves the depth at 0 and still flushes.
  if (hold_depth > 0) --hold_depth;
  if (hold_depth == 0 && current_screen != nullptr) current_screen->Flush();
}

void MoveCursor(int column, int row) {
  Screen* screen = current_screen;
  if (screen == nullptr) return;
  if (column < 1 || column > screen_columns || row < 1 || row > screen_rows) return;
  screen->SetCursor(column, row);
  screen->Flush();
}

int CursorRow() {
  if (current_screen == nullptr) return 1;
  int column = 0;
  int row = 0;
  current_screen->GetCursor(&column, &row);
  return Clamp(row, 1, screen_rows);
}
