// A time-series file's whole text from a whole table, for the tests and the
// fuzz targets: cropzone-ts composes its files a few stress periods at a
// time (composeRows, then composeClosing after the last period) and never
// holds one whole; these check what that composition gives for a table.
#pragma once

#include <string>
#include <string_view>

#include "buffer.h"
#include "errors.h"
#include "output/timeseries.h"
#include "table.h"

namespace cropzone::testing_text {

// The data lines of `table`, the closing line and "END timeseries", as the
// program composes a file whose rows are all of `table`, from its first.
// Throws IndexError at `source` when the table has no rows (the program
// never composes such a file: a run without a stress period fails first) or
// a row has no time.
inline std::string dataLinesOf(const Table& table, const std::string& source) {
  const std::size_t rows = rowCount(table);
  if (rows == 0) throw IndexError("a time-series table needs at least one row", Where{source});
  Buffer lines, closing;
  composeRows(table, true, source, lines);
  composeClosing(row(table, rows - 1), closing);
  std::string text(lines.view());
  text += closing.view();
  return text;
}

// The whole text of a file: `attributes` (composeAttributes), then the data
// lines of `table`.
inline std::string wholeFileText(std::string_view attributes, const Table& table,
                                 const std::string& source) {
  return std::string(attributes) + dataLinesOf(table, source);
}

}  // namespace cropzone::testing_text
