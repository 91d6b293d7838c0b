#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <new>

#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/write_all.h"

namespace {

constexpr int DefaultColumns = 80;
constexpr int DefaultRows = 25;
// Room for one console write; a longer one goes out in several writes.
constexpr int OutputBufferSize = 16384;
// The longest piece appended at once: a cursor move and a colour change
// together stay well below this.
constexpr int LongestPiece = 64;
// How long the terminal gets to answer where its cursor is.
constexpr int CursorAnswerMilliseconds = 200;
constexpr int CursorAnswerBufferSize = 64;

long MillisecondsNow() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Finds "ESC [ row ; column R" in the bytes. On success gives the
// position and the answer's first index and length.
bool FindCursorAnswer(const char* bytes, int count, int* column, int* row, int* start,
                      int* length) {
  for (int i = 0; i + 1 < count; ++i) {
    if (bytes[i] != '\x1b' || bytes[i + 1] != '[') continue;
    int values[2] = {0, 0};
    int value_index = 0;
    bool digits = false;
    for (int j = i + 2; j < count; ++j) {
      char c = bytes[j];
      if (c >= '0' && c <= '9') {
        if (values[value_index] < 100000)
          values[value_index] = values[value_index] * 10 + (c - '0');
        digits = true;
      } else if (c == ';' && value_index == 0 && digits) {
        value_index = 1;
        digits = false;
      } else if (c == 'R' && value_index == 1 && digits) {
        *row = values[0];
        *column = values[1];
        *start = i;
        *length = j + 1 - i;
        return true;
      } else {
        break;
      }
    }
  }
  return false;
}

// Asks the keyboard's terminal where its cursor is. Every other byte that
// arrives meanwhile is handed back to the keyboard, so a key typed ahead
// still counts.
bool AskCursor(int* column, int* row) {
  int terminal = KeyboardTerminal();
  if (terminal < 0 || tcgetpgrp(terminal) != getpgrp()) return false;
  // The answer has to come from the terminal that shows the console:
  // standard error must be the controlling terminal itself.
  if (tcgetsid(2) != getsid(0)) return false;
  WriteAllBytes(terminal, "\x1b[6n", 4);
  char bytes[CursorAnswerBufferSize];
  int count = 0;
  bool found = false;
  int start = 0;
  int length = 0;
  long deadline = MillisecondsNow() + CursorAnswerMilliseconds;
  while (!found && count < CursorAnswerBufferSize) {
    long left = deadline - MillisecondsNow();
    if (left <= 0) break;
    struct pollfd wait_for = {terminal, POLLIN, 0};
    int ready = poll(&wait_for, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    ssize_t got =
        read(terminal, bytes + count, static_cast<size_t>(CursorAnswerBufferSize - count));
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (got <= 0) break;
    count += static_cast<int>(got);
    found = FindCursorAnswer(bytes, count, column, row, &start, &length);
  }
  if (!found) {
    KeyboardPushBack(bytes, count);
    return false;
  }
  KeyboardPushBack(bytes, start);
  KeyboardPushBack(bytes + start + length, count - start - length);
  return true;
}

// The terminal colour number of a text-mode palette colour (0-7): the
// palette counts blue 1 and red 4, the terminal red 1 and blue 4.
constexpr int TerminalColor[8] = {0, 4, 2, 6, 1, 5, 3, 7};

class TerminalScreen : public Screen {
 public:
  TerminalScreen(int descriptor, int columns, int rows, int cursor_column, int cursor_row,
                 bool cursor_known, bool colors)
      : descriptor_(descriptor),
        columns_(columns),
        rows_(rows),
        colors_(colors),
        cursor_column_(cursor_column),
        cursor_row_(cursor_row) {
    if (cursor_known) {
      terminal_column_ = cursor_column;
      terminal_row_ = cursor_row;
    }
  }

  void GetSize(int* columns, int* rows) override {
    *columns = columns_;
    *rows = rows_;
  }

  // The cell under a terminal's cursor cannot be read back.
  int StartAttribute() override { return -1; }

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
    MoveTo(column, row);
    SetColor(attribute);
    for (int i = 0; i < count; ++i) AppendGlyph(static_cast<unsigned char>(bytes[i]));
    Advance(count);
  }

  void FillRun(int column, int row, char byte, int count, unsigned char attribute) override {
    if (!Clip(column, row, &count)) return;
    MoveTo(column, row);
    SetColor(attribute);
    bool blank = byte == ' ' || byte == '\0';
    if (blank && column + count - 1 == columns_) {
      // Erasing fills with the current background and leaves the cursor.
      Append("\x1b[K", 3);
      return;
    }
    for (int i = 0; i < count; ++i) AppendGlyph(static_cast<unsigned char>(byte));
    Advance(count);
  }

  void ScrollUp(unsigned char fill_attribute) override {
    // A line feed on the bottom row scrolls the terminal and keeps the
    // lost row in its history; the new row is then erased in the fill
    // colour. Whether the terminal adds a carriage return is its
    // setting, so the column is not known afterwards.
    MoveTo(1, rows_);
    SetColor(fill_attribute);
    Append("\n\x1b[2K", 5);
    terminal_column_ = 0;
    terminal_row_ = rows_;
  }

  void Beep() override { Append("\a", 1); }

  void Flush() override {
    MoveTo(cursor_column_, cursor_row_);
    WriteOut();
  }

  void Finish() override {
    if (attribute_shown_ != PlainAttribute) {
      Append("\x1b[0m", 4);
      attribute_shown_ = PlainAttribute;
    }
    Flush();
  }

 private:
  // What the terminal shows with SGR 0: the default colours.
  static constexpr int PlainAttribute = 0x07;

  bool Clip(int column, int row, int* count) const {
    if (column < 1 || column > columns_ || row < 1 || row > rows_ || *count <= 0) return false;
    if (*count > columns_ - column + 1) *count = columns_ - column + 1;
    return true;
  }

  // Writing into the last column leaves a terminal in its pending-wrap
  // state, where the next glyph would go to the next row: the position is
  // then unknown and the next output moves explicitly.
  void Advance(int count) {
    terminal_column_ += count;
    if (terminal_column_ > columns_) terminal_column_ = 0;
  }

  void MoveTo(int column, int row) {
    if (column == terminal_column_ && row == terminal_row_) return;
    char piece[LongestPiece];
    int length = snprintf(piece, sizeof piece, "\x1b[%d;%dH", row, column);
    Append(piece, length);
    terminal_column_ = column;
    terminal_row_ = row;
  }

  // Colour 7 on background 0 is the terminal's default; without colours
  // only blink is shown.
  void SetColor(unsigned char attribute) {
    int wanted = colors_ ? attribute : (attribute & 0x80) | PlainAttribute;
    if (wanted == attribute_shown_) return;
    char piece[LongestPiece];
    int length = snprintf(piece, sizeof piece, "\x1b[0");
    int foreground = wanted & 0x0F;
    int background = (wanted >> 4) & 0x07;
    if (foreground != 7 || background != 0) {
      int base = foreground >= 8 ? 90 : 30;
      length += snprintf(piece + length, sizeof piece - static_cast<size_t>(length), ";%d",
                         base + TerminalColor[foreground & 0x07]);
    }
    if (background != 0) {
      length += snprintf(piece + length, sizeof piece - static_cast<size_t>(length), ";%d",
                         40 + TerminalColor[background]);
    }
    if ((wanted & 0x80) != 0) {
      length += snprintf(piece + length, sizeof piece - static_cast<size_t>(length), ";5");
    }
    piece[length++] = 'm';
    Append(piece, length);
    attribute_shown_ = wanted;
  }

  void AppendGlyph(unsigned char byte) {
    const char* glyph = Cp437Glyph(byte);
    Append(glyph, static_cast<int>(strlen(glyph)));
  }

  void Append(const char* bytes, int count) {
    if (used_ + count > OutputBufferSize) WriteOut();
    memcpy(buffer_ + used_, bytes, static_cast<size_t>(count));
    used_ += count;
  }

  void WriteOut() {
    if (used_ > 0) WriteAllBytes(descriptor_, buffer_, used_);
    used_ = 0;
  }

  int descriptor_;
  int columns_;
  int rows_;
  bool colors_;
  int cursor_column_;
  int cursor_row_;
  // Where the terminal's own cursor stands; 0 when not known.
  int terminal_column_ = 0;
  int terminal_row_ = 0;
  // The attribute the terminal's colours show; -1 when not known.
  int attribute_shown_ = -1;
  char buffer_[OutputBufferSize];
  int used_ = 0;
};

// The process's one screen of this kind (the console draws on one screen),
// made anew in its place by each open and never freed, so that no way out
// finds it gone.
alignas(TerminalScreen) unsigned char screen_storage[sizeof(TerminalScreen)];
TerminalScreen* open_screen = nullptr;

Screen* PlaceScreen(int descriptor, int columns, int rows, int cursor_column, int cursor_row,
                    bool cursor_known, bool colors) {
  if (open_screen != nullptr) open_screen->~TerminalScreen();
  open_screen = new (screen_storage)
      TerminalScreen(descriptor, columns, rows, cursor_column, cursor_row, cursor_known, colors);
  return open_screen;
}

}  // namespace

Screen* OpenTerminalScreen() {
  const char* term = getenv("TERM");
  if (!isatty(2) || (term != nullptr && strcmp(term, "dumb") == 0)) return nullptr;
  int columns = DefaultColumns;
  int rows = DefaultRows;
  struct winsize size;
  if (ioctl(2, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    columns = size.ws_col;
    rows = size.ws_row;
  }
  int cursor_column = 1;
  int cursor_row = rows;
  bool cursor_known = AskCursor(&cursor_column, &cursor_row);
  if (!cursor_known || cursor_column < 1 || cursor_column > columns || cursor_row < 1 ||
      cursor_row > rows) {
    cursor_known = false;
    cursor_column = 1;
    cursor_row = rows;
  }
  const char* no_color = getenv("NO_COLOR");
  bool colors = no_color == nullptr || no_color[0] == '\0';
  return PlaceScreen(2, columns, rows, cursor_column, cursor_row, cursor_known, colors);
}

Screen* TEST_OpenTerminalScreenOn(int descriptor, int columns, int rows, int cursor_column,
                                  int cursor_row, bool colors) {
  return PlaceScreen(descriptor, columns, rows, cursor_column, cursor_row, true, colors);
}

Screen* OpenConsoleScreen(int columns, int rows) {
  Screen* terminal = OpenTerminalScreen();
  if (terminal != nullptr) return terminal;
  return OpenTranscriptScreen(STDERR_FILENO, columns, rows);
}
