// The small CSV tables a case is made from (the measured data, the bounds):
// a row per line, cells split at "," and trimmed of white space, an
// optional header of the columns' names, blank lines and lines that begin
// with "#" skipped, as the cells table of cropzone-mf6 is read.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"

namespace cropzone::pest {

struct TextRow {
  std::size_t line = 0;                 // from 1
  std::vector<std::string_view> cells;  // into the text read
};

struct TextTable {
  std::vector<TextRow> rows;
};

// The rows of `text` (the file `path`), whose columns are `columns`, the
// first `required` of them in every row. A first row whose first cell is the
// first column's name (in any case) is the header, and is left out. Throws
// RuleError at the line of a row with fewer or more cells, FileError for
// bytes that are not UTF-8.
TextTable readTextTable(std::string_view text, const std::string& path,
                        std::initializer_list<std::string_view> columns, std::size_t required);

// The number of a cell (the program's number rules), which must be finite:
// ConversionError at `where` for a text that is no number, RuleError for an
// infinity or NaN, which `what` names.
double tableNumber(std::string_view cell, std::string_view what, const Where& where);

}  // namespace cropzone::pest
