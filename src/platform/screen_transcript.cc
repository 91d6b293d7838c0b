#include <string.h>

#include <new>

#include "platform/cp437.h"
#include "platform/screen.h"
#include "platform/write_all.h"

namespace {

// The largest screen a transcript keeps; a larger size is cut to it.
constexpr int MostColumns = 512;
constexpr int MostRows = 256;
// Room for one console write; a longer one goes out in several writes.
constexpr int OutputBufferSize = 16384;
// One row as UTF-8: at most three bytes a cell and the line feed.
constexpr int LongestRow = MostColumns * 3 + 1;

// A cell grid whose rows are written out once the cursor has left them
// downwards (by a line feed, a wrap or a scroll). A row once written is
// never written again, whatever later lands in it.
class TranscriptScreen : public Screen {
 public:
  TranscriptScreen(int descriptor, int columns, int rows)
      : descriptor_(descriptor),
        columns_(columns < 1             ? 1
                 : columns > MostColumns ? MostColumns
                                         : columns),
        rows_(rows < 1          ? 1
              : rows > MostRows ? MostRows
                                : rows) {
    memset(cells_, ' ', sizeof cells_);
  }

  void GetSize(int* columns, int* rows) override {
    *columns = columns_;
    *rows = rows_;
  }

  int StartAttribute() override { return -1; }

  void GetCursor(int* column, int* row) override {
    *column = cursor_column_;
    *row = cursor_row_;
  }

  void SetCursor(int column, int row) override {
    if (column < 1 || column > columns_ || row < 1 || row > rows_) return;
    // Every row above the new one is finished once the cursor has gone
    // below it.
    while (next_row_ < row) WriteRow(next_row_++);
    cursor_column_ = column;
    cursor_row_ = row;
  }

  void WriteRun(int column, int row, const char* bytes, int count, unsigned char) override {
    if (!Clip(column, row, &count)) return;
    memcpy(&cells_[row - 1][column - 1], bytes, static_cast<size_t>(count));
  }

  void FillRun(int column, int row, char byte, int count, unsigned char) override {
    if (!Clip(column, row, &count)) return;
    memset(&cells_[row - 1][column - 1], byte, static_cast<size_t>(count));
  }

  // The console scrolls only when its cursor goes below the bottom row,
  // so every row on the screen is finished.
  void ScrollUp(unsigned char) override {
    while (next_row_ <= rows_) WriteRow(next_row_++);
    memmove(cells_[0], cells_[1], static_cast<size_t>(rows_ - 1) * MostColumns);
    memset(cells_[rows_ - 1], ' ', MostColumns);
    next_row_ = rows_;
  }

  void Beep() override {}

  void Flush() override { WriteOut(); }

  // The rows still pending, through the cursor's row, go out up to the
  // last one that holds something.
  void Finish() override {
    int last = next_row_ - 1;
    for (int row = next_row_; row <= cursor_row_; ++row) {
      if (RowLength(row) > 0) last = row;
    }
    while (next_row_ <= last) WriteRow(next_row_++);
    WriteOut();
  }

 private:
  bool Clip(int column, int row, int* count) const {
    if (column < 1 || column > columns_ || row < 1 || row > rows_ || *count <= 0) return false;
    if (*count > columns_ - column + 1) *count = columns_ - column + 1;
    return true;
  }

  static bool Blank(char byte) { return byte == ' ' || byte == '\0'; }

  // The row's cells up to its last one that is not blank.
  int RowLength(int row) const {
    int length = columns_;
    while (length > 0 && Blank(cells_[row - 1][length - 1])) --length;
    return length;
  }

  void WriteRow(int row) {
    if (used_ + LongestRow > OutputBufferSize) WriteOut();
    int length = RowLength(row);
    for (int column = 1; column <= length; ++column) {
      char byte = cells_[row - 1][column - 1];
      const char* glyph = Blank(byte) ? " " : Cp437Glyph(static_cast<unsigned char>(byte));
      size_t glyph_length = strlen(glyph);
      memcpy(buffer_ + used_, glyph, glyph_length);
      used_ += static_cast<int>(glyph_length);
    }
    buffer_[used_++] = '\n';
  }

  void WriteOut() {
    if (used_ > 0) WriteAllBytes(descriptor_, buffer_, used_);
    used_ = 0;
  }

  int descriptor_;
  int columns_;
  int rows_;
  int cursor_column_ = 1;
  int cursor_row_ = 1;
  // The first row not written out yet.
  int next_row_ = 1;
  char cells_[MostRows][MostColumns];
  char buffer_[OutputBufferSize];
  int used_ = 0;
};

// The process's one screen of this kind (the console draws on one screen),
// made anew in its place by each open and never freed, so that no way out
// finds it gone.
alignas(TranscriptScreen) unsigned char screen_storage[sizeof(TranscriptScreen)];
TranscriptScreen* open_screen = nullptr;

}  // namespace

Screen* OpenTranscriptScreen(int descriptor, int columns, int rows) {
  if (open_screen != nullptr) open_screen->~TranscriptScreen();
  open_screen = new (screen_storage) TranscriptScreen(descriptor, columns, rows);
  return open_screen;
}
