/*
 * Keeps the screen as two parallel row-major vectors, one of bytes and one of attributes, with
 * columns and rows counted from 1. Writes end in PutCell and share its bounds check; CharAt and
 * AttributeAt make the same check and answer zero outside the grid. Writing and scrolling leave
 * the cursor where it is, and SetCursor stores a position unchecked.
 */
#include "support/screen_grid.h"

#include "platform/cp437.h"

GridScreen::GridScreen(int columns, int rows, unsigned char start_attribute, int cursor_column,
                       int cursor_row)
    : columns_(columns),
      rows_(rows),
      start_attribute_(start_attribute),
      cursor_column_(cursor_column),
      cursor_row_(cursor_row),
      chars_(static_cast<size_t>(columns) * rows, ' '),
      attributes_(static_cast<size_t>(columns) * rows, start_attribute) {}

void GridScreen::GetSize(int* columns, int* rows) {
  *columns = columns_;
  *rows = rows_;
}

int GridScreen::StartAttribute() { return start_attribute_; }

void GridScreen::GetCursor(int* column, int* row) {
  *column = cursor_column_;
  *row = cursor_row_;
}

void GridScreen::SetCursor(int column, int row) {
  cursor_column_ = column;
  cursor_row_ = row;
}

void GridScreen::PutCell(int column, int row, char byte, unsigned char attribute) {
  if (column < 1 || column > columns_ || row < 1 || row > rows_) return;
  // On an 80-column grid, column 3 of row 2 is cell 1 * 80 + 2 = 82.
  size_t at = static_cast<size_t>(row - 1) * columns_ + (column - 1);
  chars_[at] = byte;
  attributes_[at] = attribute;
}

void GridScreen::WriteRun(int column, int row, const char* bytes, int count,
                          unsigned char attribute) {
  // A run is clipped, not wrapped: four bytes from column 79 of 80 leave two on this row and none
  // on the next.
  for (int i = 0; i < count; ++i) PutCell(column + i, row, bytes[i], attribute);
}

void GridScreen::FillRun(int column, int row, char byte, int count, unsigned char attribute) {
  for (int i = 0; i < count; ++i) PutCell(column + i, row, byte, attribute);
}

void GridScreen::ScrollUp(unsigned char fill_attribute) {
  size_t row_cells = static_cast<size_t>(columns_);
  // Going upwards reads each cell before it is overwritten. With 80 by 25 cells the last one
  // filled here is 1919, which takes its content from 1999.
  for (size_t at = 0; at + row_cells < chars_.size(); ++at) {
    chars_[at] = chars_[at + row_cells];
    attributes_[at] = attributes_[at + row_cells];
  }
  for (int c = 1; c <= columns_; ++c) PutCell(c, rows_, ' ', fill_attribute);
}

void GridScreen::Beep() { ++beeps_; }

char GridScreen::CharAt(int column, int row) const {
  if (column < 1 || column > columns_ || row < 1 || row > rows_) return '\0';
  return chars_[static_cast<size_t>(row - 1) * columns_ + (column - 1)];
}

unsigned char GridScreen::AttributeAt(int column, int row) const {
  if (column < 1 || column > columns_ || row < 1 || row > rows_) return 0;
  return attributes_[static_cast<size_t>(row - 1) * columns_ + (column - 1)];
}

std::string GridScreen::Row(int row) const {
  std::string text;
  if (row < 1 || row > rows_) return text;
  for (int c = 1; c <= columns_; ++c) text += CharAt(c, row);
  size_t end = text.find_last_not_of(' ');
  // For "ab" and two blanks, end is 1 and the cut starts at 2; a row of blanks has no end and is
  // emptied.
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

std::string GridScreen::RowText(int row) const {
  std::string text;
  // Taken as unsigned char so that bytes from 0x80 up do not turn negative where plain char is
  // signed.
  for (unsigned char byte : Row(row)) text += Cp437Glyph(byte);
  return text;
}
