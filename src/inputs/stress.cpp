#include "inputs/stress.h"

#include <algorithm>
#include <new>
#include <vector>

#include "errors.h"
#include "inputs/files.h"
#include "numbers/numbers.h"
#include "platform/platform.h"
#include "split_work.h"

namespace cropzone {
namespace {

bool endsCell(char c) { return c == ',' || c == '\n' || c == '\r'; }

// A stretch of whole lines of a table's text, and where its cells and rows
// go in the table.
struct Part {
  std::string_view text;
  std::size_t cells = 0;      // exact: every line has one cell more than commas
  std::size_t rows = 0;
  std::size_t firstCell = 0;  // index in the table of the part's first cell
  std::size_t firstRow = 0;
  std::size_t firstLine = 1;  // the line of the part's first row in its file
};

// Counts the cells and rows of a part exactly, so that the table is sized
// once and each part can fill its own share of it.
void count(Part& part) {
  const std::string_view t = part.text;
  const platform::Separators n = platform::countSeparators(t);
  const std::size_t terminators = n.lineFeeds + n.carriageReturns - n.crLfPairs;
  const bool openLastLine = !t.empty() && t.back() != '\n' && t.back() != '\r';
  part.rows = terminators + openLastLine;
  part.cells = n.commas + part.rows;
}

// Splits a text into parts of whole lines: at most two, cut just after the
// line end nearest past the middle.
std::vector<Part> splitParts(std::string_view text, std::size_t twoPartSize) {
  if (text.size() < twoPartSize) return {Part{text}};
  std::size_t cut = text.size() / 2;
  while (cut < text.size() && text[cut] != '\n' && text[cut] != '\r') ++cut;
  if (cut + 1 >= text.size()) return {Part{text}};
  cut += (text[cut] == '\r' && text[cut + 1] == '\n') ? 2 : 1;
  return {Part{text.substr(0, cut)}, Part{text.substr(cut)}};
}

// Runs `work` on every part, two parts on the two cores.
template <class Work>
void forEachPart(std::vector<Part>& parts, Work work) {
  if (parts.size() == 1) {
    work(parts[0]);
    return;
  }
  runBothHalves([&] { work(parts[0]); }, [&] { work(parts[1]); });
}

// The error of a cell that is no number: "Invalid double" with the cell's
// text, and the hint that the cell's line shows (stressCellHint). Off the
// hot path: the line is found again only here.
[[gnu::cold]] ConversionError cellError(std::string_view partText, std::string_view cell,
                                        const Where& where) {
  const char* const first = partText.data();
  const char* const last = first + partText.size();
  const char* begin = cell.data();
  while (begin != first && begin[-1] != '\n' && begin[-1] != '\r') --begin;
  const char* end = cell.data() + cell.size();
  while (end != last && *end != '\n' && *end != '\r') ++end;
  const std::string_view line(begin, static_cast<std::size_t>(end - begin));
  return ConversionError("Invalid double", cell, std::nullopt, where,
                         stressCellHint(line, cell, where));
}

// Converts the cells of one part into the table's cells and row starts.
void parsePart(const Part& part, Table& table, const std::string& path) {
  const char* const last = part.text.data() + part.text.size();
  const char* p = part.text.data();
  double* cell = table.cells.data() + part.firstCell;
  std::size_t* rowStart = table.rowStart.data() + part.firstRow;
  std::size_t line = part.firstLine;
  while (p != last) {
    *rowStart++ = static_cast<std::size_t>(cell - table.cells.data());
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
        const std::string_view text(p, static_cast<std::size_t>(end - p));
        if (!parseDouble(text, value)) throw cellError(part.text, text, Where{path, line, column});
      }
      *cell++ = value;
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
    ++line;
  }
}

}  // namespace

std::string stressCellHint(std::string_view line, std::string_view cell, const Where& where) {
  if (!trimWhiteSpace(cell).empty()) return conversionHint("Invalid double", cell, where);
  if (trimWhiteSpace(line).empty()) {
    return "an empty line? every line is a stress period: remove empty lines, also at the end "
           "of the file";
  }
  bool onlyCommas = true;
  for (std::size_t start = 0; onlyCommas && start <= line.size();) {
    const std::size_t comma = std::min(line.find(',', start), line.size());
    onlyCommas = trimWhiteSpace(line.substr(start, comma - start)).empty();
    start = comma + 1;
  }
  if (onlyCommas) {
    return "a row of empty cells? every line is a stress period: remove rows of commas, which a "
           "spreadsheet writes for an empty row";
  }
  // The cell's place in its line: the last cell ends the line.
  const std::size_t cellEnd = static_cast<std::size_t>(cell.data() - line.data()) + cell.size();
  if (cellEnd == line.size()) {
    return "a \",\" at the end of the row? it opens one more, empty cell: remove it";
  }
  return "an empty cell? every cell holds a number: write 0 where nothing flows";
}

Table parseStressText(std::string_view text, const std::string& path, std::size_t twoPartSize,
                      std::size_t firstLine) {
  std::vector<Part> parts = splitParts(text, twoPartSize);
  forEachPart(parts, count);
  std::size_t cells = 0, rows = 0;
  for (Part& part : parts) {
    part.firstCell = cells;
    part.firstRow = rows;
    part.firstLine = rows + firstLine;
    cells += part.cells;
    rows += part.rows;
  }
  Table table;
  table.cells.resize(cells);
  table.rowStart.resize(rows + 1);
  table.rowStart[rows] = cells;
  forEachPart(parts, [&](const Part& part) { parsePart(part, table, path); });
  return table;
}

void requireRectangular(const Table& table, const std::string& path) {
  const std::size_t rows = rowCount(table);
  if (rows == 0) return;
  const std::size_t first = row(table, 0).size();
  for (std::size_t i = 1; i < rows; ++i) {
    const std::size_t cells = row(table, i).size();
    if (cells == first) continue;
    std::string message = "row has " + std::to_string(cells) + " cell(s); row 1 has " +
                          std::to_string(first);
    if (cells == first + 1) {
      message += " (a \",\" inside a number, such as a thousands separator?)";
    } else if (cells + 1 == first) {
      message += " (a \",\" inside a number of row 1, such as a thousands separator?)";
    }
    throw RuleError(std::move(message), Where{path, i + 1});
  }
}

StressTable readStress(const std::string& path, Buffer* scratch) {
  StressTable stress{path, {}};
  Buffer bytes = loadFile(stress.path, scratch != nullptr ? std::move(*scratch) : Buffer{});
  try {
    stress.table = parseStressText(decodeUtf8(bytes.view(), stress.path), stress.path);
  } catch (const std::bad_alloc&) {
    throw outOfMemoryError(stress.path);  // eight bytes a cell: four times a short cell's text
  }
  if (scratch != nullptr) *scratch = std::move(bytes);
  requireRectangular(stress.table, stress.path);
  return stress;
}

}  // namespace cropzone
