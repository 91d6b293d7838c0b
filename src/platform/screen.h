#pragma once

// The cell screen the console draws on: the terminal, the transcript, or
// the in-memory grid of the tests. Columns and rows count from 1 at the
// top left.
struct Screen {
  virtual ~Screen() = default;
  virtual void GetSize(int* columns, int* rows) = 0;
  // The attribute of the cell under the cursor at start-up, or -1 when it
  // cannot be read.
  virtual int StartAttribute() = 0;
  virtual void GetCursor(int* column, int* row) = 0;
  virtual void SetCursor(int column, int row) = 0;
  // Puts count bytes into the cells from (column, row) on, one attribute,
  // without moving the cursor. The run never passes the row's end.
  virtual void WriteRun(int column, int row, const char* bytes, int count,
                        unsigned char attribute) = 0;
  // Fills count cells from (column, row) on with byte.
  virtual void FillRun(int column, int row, char byte, int count, unsigned char attribute) = 0;
  // Moves every row up by one; the new bottom row is blank in the
  // attribute.
  virtual void ScrollUp(unsigned char fill_attribute) = 0;
  virtual void Beep() = 0;
  // Writes out what is pending; called at the end of every console write.
  virtual void Flush() = 0;
  // Leaves the device as the program found it (colours, pending rows).
  virtual void Finish() = 0;
};

// Standard error as a terminal, or nullptr when it is not one (or TERM is
// "dumb"). The size is the terminal's at start-up, 80 x 25 when unknown.
Screen* OpenTerminalScreen();
// The console stream (standard error): the terminal on it, else the
// transcript on it at the given size. Never nullptr.
Screen* OpenConsoleScreen(int columns, int rows);
// The terminal rendering onto any descriptor, of the given size, with the
// terminal's cursor at the given cell. A test hook, for tests that replay
// the output in a terminal emulator.
Screen* TEST_OpenTerminalScreenOn(int descriptor, int columns, int rows, int cursor_column,
                                  int cursor_row, bool colors);
// A plain-text transcript on the descriptor: each row as it is finished,
// UTF-8, trailing blanks dropped.
Screen* OpenTranscriptScreen(int descriptor, int columns, int rows);
