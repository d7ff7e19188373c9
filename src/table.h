// A table of doubles held flat: every row's cells one after another in one
// vector, and where each row starts. Stress tables and series tables both
// take this form; rows may differ in length. Tables of millions of cells thus
// cost one allocation each and eight bytes a cell.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "buffer.h"

namespace cropzone {

// Cells of a table: large ones on huge pages, and not zeroed on resize.
using Cells = std::vector<double, TableAllocator<double>>;

struct Table {
  Cells cells;
  // rowStart[i] is the index in `cells` of row i's first cell; one more entry
  // than there are rows, the last being cells.size().
  std::vector<std::size_t> rowStart{0};
};

inline std::size_t rowCount(const Table& table) { return table.rowStart.size() - 1; }

inline std::span<const double> row(const Table& table, std::size_t i) {
  return {table.cells.data() + table.rowStart[i], table.rowStart[i + 1] - table.rowStart[i]};
}

// Ends the row made of the cells appended since the last row ended.
inline void endRow(Table& table) { table.rowStart.push_back(table.cells.size()); }

}  // namespace cropzone
