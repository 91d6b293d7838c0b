#include "report/console.h"

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <type_traits>

unsigned char TextAttribute = 0x07;

namespace {

// Size assumed when there is no screen at all.
constexpr int DefaultColumns = 80;
constexpr int DefaultRows = 25;

// The transcript's descriptor (standard error) when it is no terminal.
constexpr int ConsoleDescriptor = 2;

Screen* current_screen = nullptr;
Screen* given_screen = nullptr;
int screen_columns = DefaultColumns;
int screen_rows = DefaultRows;

int Clamp(int value, int low, int high) {
  return value < low ? low : value > high ? high : value;
}

// Collects formatted text in the print buffer and writes it whenever the
// buffer is full, so text of any length reaches the screen whole.
struct PieceWriter {
  char* buffer;
  int size;
  int used = 0;

  void Write() {
    ConsoleWrite(buffer, used);
    used = 0;
  }
  void Put(const char* bytes, size_t count) {
    while (count > 0) {
      if (used == size) Write();
      size_t room = static_cast<size_t>(size - used);
      size_t part = count < room ? count : room;
      memcpy(buffer + used, bytes, part);
      used += static_cast<int>(part);
      bytes += part;
      count -= part;
    }
  }
  void PutRepeated(char byte, size_t count) {
    while (count-- > 0) Put(&byte, 1);
  }
  // One conversion other than %s; its text is at most the whole buffer.
  template <typename T>
  void PutFormatted(const char* format_piece, T value) {
    int room = size - used;
    int length = snprintf(buffer + used, static_cast<size_t>(room), format_piece, value);
    if (length < 0) return;
    if (length >= room && used > 0) {
      Write();
      room = size;
      length = snprintf(buffer, static_cast<size_t>(room), format_piece, value);
      if (length < 0) return;
    }
    used += length < room ? length : room - 1;
  }
};

bool IsFlag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0' || c == '\''; }

// printf for text that does not fit the print buffer: the format is taken
// apart conversion by conversion; %s values are copied over in pieces of
// any length, every other conversion is formatted on its own.
void PrintInPieces(char* buffer, int size, const char* format, va_list args) {
  PieceWriter out{buffer, size};
  const char* p = format;
  while (*p != '\0') {
    if (*p != '%') {
      const char* end = strchr(p, '%');
      size_t count = end == nullptr ? strlen(p) : static_cast<size_t>(end - p);
      out.Put(p, count);
      p += count;
      continue;
    }
    const char* start = p++;
    if (*p == '%') {
      out.Put("%", 1);
      ++p;
      continue;
    }
    // The conversion is rebuilt with '*' replaced by its value.
    char format_piece[64];
    int format_length = 0;
    format_piece[format_length++] = '%';
    bool left = false;
    while (IsFlag(*p)) {
      if (*p == '-') left = true;
      if (format_length < 8) format_piece[format_length++] = *p;
      ++p;
    }
    long width = -1;
    if (*p == '*') {
      width = va_arg(args, int);
      if (width < 0) {
        left = true;
        width = -width;
        if (format_length < 9) format_piece[format_length++] = '-';
      }
      ++p;
    } else if (*p >= '0' && *p <= '9') {
      width = strtol(p, const_cast<char**>(&p), 10);
    }
    long precision = -1;
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        precision = va_arg(args, int);
        ++p;
      } else {
        precision = strtol(p, const_cast<char**>(&p), 10);
      }
    }
    if (width >= 0) format_length += snprintf(format_piece + format_length, 24, "%ld", width);
    if (precision >= 0) format_length += snprintf(format_piece + format_length, 24, ".%ld", precision);
    const char* length_start = p;
    while (*p == 'h' || *p == 'l' || *p == 'j' || *p == 'z' || *p == 't' || *p == 'L' ||
           *p == 'q') {
      ++p;
    }
    size_t length_count = static_cast<size_t>(p - length_start);
    if (length_count > 2) length_count = 2;
    memcpy(format_piece + format_length, length_start, length_count);
    format_length += static_cast<int>(length_count);
    char conversion = *p;
    if (conversion == '\0') {
      out.Put(start, strlen(start));
      break;
    }
    ++p;
    format_piece[format_length++] = conversion;
    format_piece[format_length] = '\0';

    auto length_is = [&](const char* modifier) {
      return length_count == strlen(modifier) && memcmp(length_start, modifier, length_count) == 0;
    };
    using SignedSize = std::make_signed_t<size_t>;
    switch (conversion) {
      case 's': {
        if (length_is("l")) {
          out.PutFormatted(format_piece, va_arg(args, const wchar_t*));
          break;
        }
        const char* text = va_arg(args, const char*);
        if (text == nullptr) text = "(null)";
        size_t count = precision >= 0 ? strnlen(text, static_cast<size_t>(precision)) : strlen(text);
        size_t pad = width > 0 && static_cast<size_t>(width) > count ? width - count : 0;
        if (!left) out.PutRepeated(' ', pad);
        out.Put(text, count);
        if (left) out.PutRepeated(' ', pad);
        break;
      }
      case 'c':
        if (length_is("l")) {
          out.PutFormatted(format_piece, va_arg(args, wint_t));
        } else {
          out.PutFormatted(format_piece, va_arg(args, int));
        }
        break;
      case 'd':
      case 'i':
        if (length_is("l")) {
          out.PutFormatted(format_piece, va_arg(args, long));
        } else if (length_is("ll") || length_is("q")) {
          out.PutFormatted(format_piece, va_arg(args, long long));
        } else if (length_is("j")) {
          out.PutFormatted(format_piece, va_arg(args, intmax_t));
        } else if (length_is("z")) {
          out.PutFormatted(format_piece, va_arg(args, SignedSize));
        } else if (length_is("t")) {
          out.PutFormatted(format_piece, va_arg(args, ptrdiff_t));
        } else {
          out.PutFormatted(format_piece, va_arg(args, int));
        }
        break;
      case 'u':
      case 'o':
      case 'x':
      case 'X':
        if (length_is("l")) {
          out.PutFormatted(format_piece, va_arg(args, unsigned long));
        } else if (length_is("ll") || length_is("q")) {
          out.PutFormatted(format_piece, va_arg(args, unsigned long long));
        } else if (length_is("j")) {
          out.PutFormatted(format_piece, va_arg(args, uintmax_t));
        } else if (length_is("z")) {
          out.PutFormatted(format_piece, va_arg(args, size_t));
        } else if (length_is("t")) {
          out.PutFormatted(format_piece, va_arg(args, ptrdiff_t));
        } else {
          out.PutFormatted(format_piece, va_arg(args, unsigned int));
        }
        break;
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        if (length_is("L")) {
          out.PutFormatted(format_piece, va_arg(args, long double));
        } else {
          out.PutFormatted(format_piece, va_arg(args, double));
        }
        break;
      case 'p':
        out.PutFormatted(format_piece, va_arg(args, void*));
        break;
      case 'n':
        // Nothing is stored through a %n; its pointer is taken and dropped.
        (void)va_arg(args, void*);
        break;
      default:
        // Not a conversion: shown as written, like the text around it.
        out.Put(start, static_cast<size_t>(p - start));
        break;
    }
  }
  out.Write();
}

}  // namespace

void ConsoleStartupOn(Screen* screen) {
  current_screen = screen;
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
  if (screen == nullptr) screen = OpenTerminalScreen();
  if (screen == nullptr) {
    screen = OpenTranscriptScreen(ConsoleDescriptor, DefaultColumns, DefaultRows);
  }
  ConsoleStartupOn(screen);
}

void UseScreen(Screen* screen) { given_screen = screen; }

void ConsoleFinish() {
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
  column = Clamp(column, 1, screen_columns);
  row = Clamp(row, 1, screen_rows);

  // The pending run of shown bytes: where it starts on the screen and in
  // bytes. It always lies within one row.
  int run_start = 0;
  int run_count = 0;
  int run_column = 0;
  int run_row = 0;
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
    if (column > screen_columns) {
      write_run();
      column = 1;
      ++row;
    }
    if (row > screen_rows) {
      screen->ScrollUp(TextAttribute);
      row = screen_rows;
    }
  }
  write_run();
  screen->SetCursor(column, row);
  screen->Flush();
}

void ConsolePrint(const char* format, ...) {
  char buffer[ConsolePrintBufferSize];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int length = vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (length >= 0 && length < static_cast<int>(sizeof buffer)) {
    ConsoleWrite(buffer, length);
  } else if (length >= 0) {
    PrintInPieces(buffer, static_cast<int>(sizeof buffer), format, again);
  }
  va_end(again);
}

void SetTextColor(int colour) {
  TextAttribute = static_cast<unsigned char>((TextAttribute & 0x70) | (colour & 0x8F));
}

void ClearToLineEnd() {
  Screen* screen = current_screen;
  if (screen == nullptr) return;
  int column = 0;
  int row = 0;
  screen->GetCursor(&column, &row);
  column = Clamp(column, 1, screen_columns);
  row = Clamp(row, 1, screen_rows);
  screen->FillRun(column, row, ' ', screen_columns - column + 1, TextAttribute);
  screen->Flush();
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
