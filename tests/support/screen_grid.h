#pragma once

#include <string>
#include <vector>

#include "platform/screen.h"

// An in-memory cell screen that tests read back cell by cell. Every cell
// starts blank in the start attribute. Its own calls never go through the
// virtual ones, so a test double that counts them sees only the console's.
class GridScreen : public Screen {
 public:
  GridScreen(int columns, int rows, unsigned char start_attribute = 0x07, int cursor_column = 1,
             int cursor_row = 1);

  void GetSize(int* columns, int* rows) override;
  int StartAttribute() override;
  void GetCursor(int* column, int* row) override;
  void SetCursor(int column, int row) override;
  void WriteRun(int column, int row, const char* bytes, int count,
                unsigned char attribute) override;
  void FillRun(int column, int row, char byte, int count, unsigned char attribute) override;
  void ScrollUp(unsigned char fill_attribute) override;
  void Beep() override;
  void Flush() override {}
  void Finish() override {}

  char CharAt(int column, int row) const;
  unsigned char AttributeAt(int column, int row) const;
  // The row's bytes, trailing blanks dropped.
  std::string Row(int row) const;
  // The row as UTF-8 glyphs, trailing blanks dropped.
  std::string RowText(int row) const;
  int Beeps() const { return beeps_; }
  int Columns() const { return columns_; }
  int Rows() const { return rows_; }

 private:
  // Cells outside the grid are passed by.
  void PutCell(int column, int row, char byte, unsigned char attribute);

  int columns_;
  int rows_;
  int start_attribute_;
  int cursor_column_;
  int cursor_row_;
  int beeps_ = 0;
  std::vector<char> chars_;
  std::vector<unsigned char> attributes_;
};
