#include "inputs/stress.h"

#include "errors.h"
#include "inputs/files.h"
#include "numbers/numbers.h"

namespace cropzone {
namespace {

bool endsCell(char c) { return c == ',' || c == '\n' || c == '\r'; }

// An upper bound on the cells and rows of a text, so that the table is sized
// once: every cell ends at a comma, a line end or the end of the text.
struct Counts {
  std::size_t cells = 1;
  std::size_t rows = 1;
};
Counts countSeparators(std::string_view text) {
  std::size_t commas = 0, lineEnds = 0;
  for (const char c : text) {
    commas += c == ',';
    lineEnds += (c == '\n') | (c == '\r');
  }
  return {commas + lineEnds + 1, lineEnds + 1};
}

}  // namespace

std::string stressFileName(std::string_view dataset, std::string_view tag) {
  std::string name = "input-cropzones-";
  name += dataset;
  name += '-';
  name += tag;
  name += ".csv";
  return name;
}

Table parseStressText(std::string_view text, const std::string& path) {
  const Counts counts = countSeparators(text);
  Table table;
  table.cells.reserve(counts.cells);
  table.rowStart.reserve(counts.rows + 1);
  const char* const begin = text.data();
  const char* const last = begin + text.size();
  const char* p = begin;
  std::size_t line = 1;
  while (p != last) {
    std::size_t column = 1;
    for (;;) {  // one cell per turn; the line ends at a line end or the text's end
      double value;
      // Most cells are a bare number right up to the comma: read it in place.
      // Anything else (white space, a word, an empty cell) takes the full
      // rules on the cell's whole text.
      const char* end = parseDecimalPrefix(p, last, value);
      if (end == nullptr || (end != last && !endsCell(*end))) {
        end = p;
        while (end != last && !endsCell(*end)) ++end;
        const std::string_view cell(p, static_cast<std::size_t>(end - p));
        if (!parseDouble(cell, value)) {
          throw ConversionError("Invalid double", cell, std::nullopt, Where{path, line, column});
        }
      }
      table.cells.push_back(value);
      p = end;
      if (p == last) break;
      const char separator = *p++;
      if (separator == ',') {
        ++column;
        continue;  // a comma at the very end still opens an (empty) cell
      }
      if (separator == '\r' && p != last && *p == '\n') ++p;
      break;
    }
    endRow(table);
    ++line;
  }
  return table;
}

StressTable readStress(std::string_view dataset, std::string_view tag) {
  StressTable stress{stressFileName(dataset, tag), {}};
  const Buffer bytes = loadFile(stress.path);
  stress.table = parseStressText(decodeUtf8(bytes.view(), stress.path), stress.path);
  return stress;
}

}  // namespace cropzone
