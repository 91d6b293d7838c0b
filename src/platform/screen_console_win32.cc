#include <string.h>

#include <new>

#include "platform/cp437.h"
#include "platform/screen.h"
#include "platform/windows_host.h"

namespace {

constexpr int LongestRun = 512;

// The UTF-16 code unit of a code page 437 byte's glyph (every glyph of
// the code page lies in the Basic Multilingual Plane).
wchar_t GlyphUnit(unsigned char byte) {
  const char* glyph = Cp437Glyph(byte);
  wchar_t unit[2] = {L' ', L'\0'};
  if (!WideFromUtf8(glyph, -1, unit, 2)) return L'?';
  return unit[0] == L'\0' ? L' ' : unit[0];
}

// The console screen buffer: the cells of its visible window are the
// screen, addressed directly with their attributes. The attribute byte is
// the console's own.
class ConsoleScreen : public Screen {
 public:
  ConsoleScreen(HANDLE console, const CONSOLE_SCREEN_BUFFER_INFO& information)
      : console_(console),
        left_(information.srWindow.Left),
        top_(information.srWindow.Top),
        columns_(information.srWindow.Right - information.srWindow.Left + 1),
        rows_(information.srWindow.Bottom - information.srWindow.Top + 1),
        buffer_width_(information.dwSize.X) {
    if (columns_ < 1) columns_ = 1;
    if (rows_ < 1) rows_ = 1;
    cursor_column_ = information.dwCursorPosition.X - left_ + 1;
    cursor_row_ = information.dwCursorPosition.Y - top_ + 1;
    if (cursor_column_ < 1 || cursor_column_ > columns_) cursor_column_ = 1;
    if (cursor_row_ < 1 || cursor_row_ > rows_) cursor_row_ = rows_;
    WORD attribute = 0;
    DWORD read = 0;
    if (ReadConsoleOutputAttribute(console_, &attribute, 1, At(cursor_column_, cursor_row_),
                                   &read) &&
        read == 1) {
      start_attribute_ = attribute & 0xFF;
    } else {
      start_attribute_ = information.wAttributes & 0xFF;
    }
  }

  void GetSize(int* columns, int* rows) override {
    *columns = columns_;
    *rows = rows_;
  }

  int StartAttribute() override { return start_attribute_; }

  void GetCursor(int* column, int* row) override {
    *column = cursor_column_;
    *row = cursor_row_;
  }

  void SetCursor(int column, int row) override {
    if (column < 1 || column > columns_ || row < 1 || row > rows_) return;
    cursor_column_ = column;
    cursor_row_ = row;
  }

  void WriteRun(int column, int row, const char* bytes, int count,
                unsigned char attribute) override {
    if (!Clip(column, row, &count)) return;
    wchar_t units[LongestRun];
    while (count > 0) {
      int piece = count > LongestRun ? LongestRun : count;
      for (int i = 0; i < piece; ++i) units[i] = GlyphUnit(static_cast<unsigned char>(bytes[i]));
      DWORD done = 0;
      WriteConsoleOutputCharacterW(console_, units, static_cast<DWORD>(piece), At(column, row),
                                   &done);
      FillConsoleOutputAttribute(console_, attribute, static_cast<DWORD>(piece), At(column, row),
                                 &done);
      bytes += piece;
      column += piece;
      count -= piece;
    }
  }

  void FillRun(int column, int row, char byte, int count, unsigned char attribute) override {
    if (!Clip(column, row, &count)) return;
    DWORD done = 0;
    FillConsoleOutputCharacterW(console_, GlyphUnit(static_cast<unsigned char>(byte)),
                                static_cast<DWORD>(count), At(column, row), &done);
    FillConsoleOutputAttribute(console_, attribute, static_cast<DWORD>(count), At(column, row),
                               &done);
  }

  // The buffer from its top down to the window's bottom row moves up by
  // one, so the rows above the window keep the history as a console's
  // own scrolling does.
  void ScrollUp(unsigned char fill_attribute) override {
    SMALL_RECT moved = {0, 1, static_cast<SHORT>(buffer_width_ - 1),
                        static_cast<SHORT>(top_ + rows_ - 1)};
    COORD to = {0, 0};
    CHAR_INFO fill;
    fill.Char.UnicodeChar = L' ';
    fill.Attributes = fill_attribute;
    ScrollConsoleScreenBufferW(console_, &moved, nullptr, to, &fill);
  }

  void Beep() override {
    DWORD done = 0;
    WriteConsoleW(console_, L"\a", 1, &done, nullptr);
  }

  void Flush() override { SetConsoleCursorPosition(console_, At(cursor_column_, cursor_row_)); }

  void Finish() override { Flush(); }

 private:
  COORD At(int column, int row) const {
    COORD cell;
    cell.X = static_cast<SHORT>(left_ + column - 1);
    cell.Y = static_cast<SHORT>(top_ + row - 1);
    return cell;
  }

  bool Clip(int column, int row, int* count) const {
    if (column < 1 || column > columns_ || row < 1 || row > rows_ || *count <= 0) return false;
    if (*count > columns_ - column + 1) *count = columns_ - column + 1;
    return true;
  }

  HANDLE console_;
  int left_;
  int top_;
  int columns_;
  int rows_;
  int buffer_width_;
  int cursor_column_ = 1;
  int cursor_row_ = 1;
  int start_attribute_ = 0x07;
};

// The process's one screen of this kind (the console draws on one screen),
// made anew in its place by each open and never freed, so that no way out
// finds it gone.
alignas(ConsoleScreen) unsigned char screen_storage[sizeof(ConsoleScreen)];
ConsoleScreen* open_screen = nullptr;

}  // namespace

// Standard error as a console screen buffer, or nullptr when it is a file,
// a pipe or the null device (the transcript then takes over).
Screen* OpenTerminalScreen() {
  HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
  if (console == nullptr || console == INVALID_HANDLE_VALUE) return nullptr;
  CONSOLE_SCREEN_BUFFER_INFO information;
  if (!GetConsoleScreenBufferInfo(console, &information)) return nullptr;
  if (open_screen != nullptr) open_screen->~ConsoleScreen();
  open_screen = new (screen_storage) ConsoleScreen(console, information);
  return open_screen;
}

// Terminal rendering of escape sequences onto a descriptor exists only
// where the console is a terminal; a console screen buffer has no such
// stream.
Screen* TEST_OpenTerminalScreenOn(int, int, int, int, int, bool) { return nullptr; }

// The console screen buffer when standard error is a console, else the
// transcript on standard error's handle.
Screen* OpenConsoleScreen(int columns, int rows) {
  Screen* console = OpenTerminalScreen();
  if (console != nullptr) return console;
  return OpenTranscriptScreen(2, columns, rows);
}
