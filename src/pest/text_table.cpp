/*
 * Splits a small CSV text into rows of trimmed cells and turns single cells into finite numbers.
 * readTextTable decodes the text, skips blank and comment lines, drops a header and checks the
 * cell count; a caller then passes cells to tableNumber. The cells are views and own nothing, so
 * the text must outlive the table.
 */
#include "pest/text_table.h"

#include <cmath>

#include "inputs/files.h"
#include "numbers/numbers.h"

namespace cropzone::pest {

namespace {

// Writes the row's form for the error message, optional columns in brackets: name, time, value,
// weight with 3 required gives "name,time,value[,weight]".
std::string joined(std::initializer_list<std::string_view> columns, std::size_t required) {
  std::string text;
  std::size_t k = 0;
  for (const std::string_view column : columns) {
    if (k == required) text += "[";
    text += (k == 0 ? "" : ",");
    text += column;
    ++k;
  }
  if (required < columns.size()) text += "]";
  return text;
}

// Folds A to Z only, independent of the locale; other bytes must match exactly.
bool sameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[k]) != lower(b[k])) return false;
  }
  return true;
}

}  // namespace

TextTable readTextTable(std::string_view text, const std::string& path,
                        std::initializer_list<std::string_view> columns, std::size_t required) {
  const std::string_view decoded = decodeUtf8(text, path);
  TextTable table;
  bool first = true;
  const std::vector<std::string_view> lines = splitLines(decoded);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string_view line = trimWhiteSpace(lines[k]);
    if (line.empty() || line.front() == '#') continue;
    TextRow row;
    // Counted over all lines, skipped ones included, so that an error points at the line an editor
    // shows.
    row.line = k + 1;
    std::size_t start = 0;
    while (true) {
      const std::size_t comma = line.find(',', start);
      row.cells.push_back(trimWhiteSpace(line.substr(start, comma - start)));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    // Only the first row that is not skipped can be a header, and it is dropped before its cells
    // are counted.
    const bool header = first && sameWord(row.cells[0], *columns.begin());
    first = false;
    if (header) continue;
    if (row.cells.size() < required || row.cells.size() > columns.size()) {
      throw RuleError("has " + std::to_string(row.cells.size()) + " cell(s): a row is " +
                          joined(columns, required),
                      Where{path, row.line});
    }
    table.rows.push_back(std::move(row));
  }
  return table;
}

double tableNumber(std::string_view cell, std::string_view what, const Where& where) {
  // The number rules of every input, without the hints of a stress table.
  double value = 0;
  // An infinity or NaN that parses is refused by the next test, with a message of its own.
  if (!parseDouble(cell, value)) throw ConversionError("Invalid double", cell, {}, where);
  if (!std::isfinite(value)) {
    throw RuleError("the " + std::string(what) + " " + numberToText(value) +
                        " is not finite: give a number",
                    where);
  }
  return value;
}

}  // namespace cropzone::pest
