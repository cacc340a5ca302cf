// Where a cell of a page stands on the screen: 72 cells a page, in 4 columns
// of 18 rows; a column is 20 text columns (160 pixels) wide, a row 16 pixels high.
// Cells are numbered down each column, then across.
#pragma once
#include <cstdint>

inline constexpr int16_t kEntriesPerPage = 72;
inline constexpr int16_t kRowsPerColumn = 18;
inline constexpr int16_t kColumnsPerPage = 4;
inline constexpr int16_t kColumnWidth = 20;  // text columns
inline constexpr int16_t kTextColumnPixels = 8;
inline constexpr int16_t kTextRowPixels = 16;
static_assert(kEntriesPerPage == kRowsPerColumn * kColumnsPerPage);

// The cell's row and column on the page, from 0.
constexpr int16_t cell_row_index(int16_t cell) {
  return static_cast<int16_t>(cell % kRowsPerColumn);
}
constexpr int16_t cell_column_index(int16_t cell) {
  return static_cast<int16_t>(cell / kRowsPerColumn);
}

// The text row and column (from 1) where the cell's line starts.
constexpr int16_t cell_text_row(int16_t cell) {
  return static_cast<int16_t>(cell_row_index(cell) + 1);
}
constexpr int16_t cell_text_column(int16_t cell) {
  return static_cast<int16_t>(kColumnWidth * cell_column_index(cell) + 1);
}

// The top-left pixel of the cell's text area.
constexpr int16_t cell_pixel_x(int16_t cell) {
  return static_cast<int16_t>(kColumnWidth * kTextColumnPixels * cell_column_index(cell));
}
constexpr int16_t cell_pixel_y(int16_t cell) {
  return static_cast<int16_t>(kTextRowPixels * cell_row_index(cell));
}
