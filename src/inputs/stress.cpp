#include "inputs/stress.h"

#include <algorithm>
#include <cstring>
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

// What a part's cells go into: every cell into a table, or only each row's
// first (its time) and the count of its cells, the other cells checked to
// be numbers and not kept.
enum class Keep { kEveryCell, kTimes };

// Converts the cells of one part into `into`: a Table (its cells and row
// starts) or RowTimes.
template <Keep kKeep, class Into>
void parsePart(const Part& part, Into& into, const std::string& path) {
  constexpr bool kEveryCell = kKeep == Keep::kEveryCell;
  const char* const last = part.text.data() + part.text.size();
  const char* p = part.text.data();
  [[maybe_unused]] double* cell = nullptr;
  [[maybe_unused]] std::size_t* rowStart = nullptr;
  if constexpr (kEveryCell) {
    cell = into.cells.data() + part.firstCell;
    rowStart = into.rowStart.data() + part.firstRow;
  }
  std::size_t line = part.firstLine;
  while (p != last) {
    if constexpr (kEveryCell) *rowStart++ = static_cast<std::size_t>(cell - into.cells.data());
    std::size_t column = 1;
    for (;;) {  // one cell per turn; the line ends at a line end or the text's end
      double value = 0;
      // Most cells are a bare number right up to the comma: read it in place
      // (or, where its value is not kept, only find its end). Anything else
      // (white space, a word, an empty cell) takes the full rules on the
      // cell's whole text.
      const bool kept = kEveryCell || column == 1;
      const char* end = kept ? parseDecimalPrefix(p, last, value) : skipDecimalPrefix(p, last);
      if (end == nullptr || (end != last && !endsCell(*end))) {
        end = p;
        while (end != last && !endsCell(*end)) ++end;
        const std::string_view text(p, static_cast<std::size_t>(end - p));
        if (!parseDouble(text, value)) throw cellError(part.text, text, Where{path, line, column});
      }
      if constexpr (kEveryCell) {
        *cell++ = value;
      } else if (column == 1) {
        into.times.push_back(value);
      }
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
    if constexpr (!kEveryCell) into.cells.push_back(column);
    ++line;
  }
}

// The error of a row whose cell count differs from row 1's.
[[gnu::cold]] RuleError raggedRow(std::size_t cells, std::size_t first, const Where& where) {
  std::string message = "row has " + std::to_string(cells) + " cell(s); row 1 has " +
                        std::to_string(first);
  if (cells == first + 1) {
    message += " (a \",\" inside a number, such as a thousands separator?)";
  } else if (cells + 1 == first) {
    message += " (a \",\" inside a number of row 1, such as a thousands separator?)";
  }
  return RuleError(std::move(message), where);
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

namespace {

// Converts `text` into `into`, reusing its memory: in two parts on the two
// cores from `twoPartSize` bytes on.
void parseParts(std::string_view text, const std::string& path, std::size_t twoPartSize,
                std::size_t firstLine, Table& into) {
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
  into.cells.resize(cells);
  into.rowStart.resize(rows + 1);
  into.rowStart[rows] = cells;
  forEachPart(parts, [&](const Part& part) { parsePart<Keep::kEveryCell>(part, into, path); });
}

}  // namespace

Table parseStressText(std::string_view text, const std::string& path, std::size_t twoPartSize,
                      std::size_t firstLine) {
  Table table;
  parseParts(text, path, twoPartSize, firstLine, table);
  return table;
}

void parseStressRows(std::string_view text, const std::string& path, std::size_t firstLine,
                     Table& into, std::size_t twoPartSize) {
  try {
    parseParts(text, path, twoPartSize, firstLine, into);
  } catch (const std::bad_alloc&) {
    throw outOfMemoryError(path);
  }
}

void parseStressTimes(std::string_view text, const std::string& path, std::size_t firstLine,
                      RowTimes& into, std::size_t twoPartSize) {
  std::vector<Part> parts = splitParts(text, twoPartSize);
  RowTimes later;  // the second part's, after the first's
  try {
    if (parts.size() == 2) count(parts[0]);
    parts[0].firstLine = firstLine;
    if (parts.size() == 2) parts[1].firstLine = firstLine + parts[0].rows;
    into.times.clear();
    into.cells.clear();
    forEachPart(parts, [&](const Part& part) {
      parsePart<Keep::kTimes>(part, &part == &parts[0] ? into : later, path);
    });
    into.times.insert(into.times.end(), later.times.begin(), later.times.end());
    into.cells.insert(into.cells.end(), later.cells.begin(), later.cells.end());
  } catch (const std::bad_alloc&) {
    throw outOfMemoryError(path);
  }
}

void requireRectangular(const Table& table, const std::string& path) {
  if (rowCount(table) == 0) return;
  requireRectangular(table, path, row(table, 0).size(), 1);
}

void requireRectangular(const Table& rows, const std::string& path, std::size_t firstRowCells,
                        std::size_t firstLine) {
  for (std::size_t i = 0; i < rowCount(rows); ++i) {
    const std::size_t cells = row(rows, i).size();
    if (cells != firstRowCells) throw raggedRow(cells, firstRowCells, Where{path, firstLine + i});
  }
}

void requireRectangular(std::span<const std::size_t> rowCells, const std::string& path,
                        std::size_t firstRowCells, std::size_t firstLine) {
  for (std::size_t i = 0; i < rowCells.size(); ++i) {
    if (rowCells[i] != firstRowCells) {
      throw raggedRow(rowCells[i], firstRowCells, Where{path, firstLine + i});
    }
  }
}

StressTable readStress(const std::string& path, Buffer* scratch) {
  StressTable stress{path, {}};
  Buffer bytes = loadFile(stress.path, scratch != nullptr ? std::move(*scratch) : Buffer{});
  try {
    stress.table =
        parseStressText(decodeUtf8(bytes.view(), stress.path, TextLayout::kCells), stress.path);
  } catch (const std::bad_alloc&) {
    throw outOfMemoryError(stress.path);  // eight bytes a cell: four times a short cell's text
  }
  if (scratch != nullptr) *scratch = std::move(bytes);
  requireRectangular(stress.table, stress.path);
  return stress;
}

StressStream openStressStream(const std::string& path, const platform::FileSystem& fileSystem) {
  StressStream stream{path, &fileSystem, {}, {}, 0, 0, false};
  stream.file = fileSystem.openInput(stream.path, false);
  return stream;
}

namespace {

// Reads more of the stream's file at `into`'s end, asking for about `wanted`
// bytes; marks the end of the file when it is met.
void readMore(StressStream& stream, Buffer& into, std::size_t wanted) {
  if (into.capacity() - into.size < wanted) growBuffer(into, std::max(into.size + wanted, into.capacity() * 2));
  const std::size_t n =
      stream.fileSystem->read(stream.file, into.data.get() + into.size,
                              std::min(wanted, into.capacity() - into.size), stream.path);
  if (n == 0) stream.ended = true;
  into.size += n;
}

}  // namespace

std::string_view readStressRows(StressStream& stream, std::size_t rows, Buffer& into) {
  const bool atStart = stream.rowsGiven == 0 && stream.bytesGiven == 0;
  // A first read large enough for a row of any usual table; later ones ask
  // for the rows still wanted at the average length so far, and a little,
  // but at most 16 MiB at a time.
  constexpr std::size_t kFirstRead = std::size_t{1} << 20;
  constexpr std::size_t kMostRead = std::size_t{1} << 24;
  const std::size_t average =
      stream.rowsGiven == 0 ? 0 : (stream.bytesGiven + stream.rowsGiven - 1) / stream.rowsGiven;
  std::size_t start = 0;  // where the rows start: after a byte-order mark at the very start
  try {
    if (into.capacity() < stream.ahead.size + 1) into = allocateBuffer(stream.ahead.size + kFirstRead);
    into.size = stream.ahead.size;
    if (stream.ahead.size != 0) std::memcpy(into.data.get(), stream.ahead.data.get(), stream.ahead.size);
    stream.ahead.size = 0;
    // A byte-order mark at the very start of the file is no part of row 1.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (atStart) {
      while (into.size < kByteOrderMark.size() && !stream.ended) readMore(stream, into, kFirstRead);
      if (into.view().starts_with(kByteOrderMark)) start = kByteOrderMark.size();
    }
    std::size_t found = 0;        // rows cut
    std::size_t cut = start;      // just after the last row cut
    std::size_t checked = start;  // from `cut` up to here, no line end
    while (found < rows) {
      // The next line end: a line feed, or a carriage return before it. The
      // byte after a carriage return tells CR LF from a lone CR, so that a
      // row is cut where splitting the whole file would end its line.
      const char* const data = into.data.get();
      const auto* feed = static_cast<const char*>(std::memchr(data + checked, '\n', into.size - checked));
      const std::size_t feedAt = feed != nullptr ? static_cast<std::size_t>(feed - data) : into.size;
      const void* ret = std::memchr(data + checked, '\r', feedAt - checked);
      if (ret != nullptr) {
        const std::size_t returnAt = static_cast<std::size_t>(static_cast<const char*>(ret) - data);
        if (returnAt + 1 < into.size || stream.ended) {
          cut = returnAt + 1;
          if (cut < into.size && data[cut] == '\n') ++cut;
          checked = cut;
          ++found;
          continue;
        }
        checked = returnAt;  // the last byte read: the next one decides
      } else if (feed != nullptr) {
        cut = feedAt + 1;
        checked = cut;
        ++found;
        continue;
      } else {
        checked = into.size;
        if (stream.ended) {
          if (cut < into.size) {  // the last line, without a line end
            cut = into.size;
            ++found;
          }
          break;
        }
      }
      // The rows' length so far is a guess at the next ones': a table whose
      // first row is far longer than the others must not have memory for
      // thousands of such rows asked for at once.
      const std::size_t guess = average == 0 ? kFirstRead : (rows - found) * average + average / 8 + 4096;
      readMore(stream, into, std::min(guess, kMostRead));
    }
    // What was read past the rows waits for the next call; when nothing was,
    // one more read tells whether the file has ended.
    const std::size_t past = into.size - cut;
    constexpr std::size_t kAhead = std::size_t{1} << 16;
    if (stream.ahead.capacity() < std::max(past + 1, kAhead)) {
      stream.ahead = allocateBuffer(std::max(past + 1, kAhead));
    }
    std::memcpy(stream.ahead.data.get(), into.data.get() + cut, past);
    stream.ahead.size = past;
    into.size = cut;
    if (past == 0 && !stream.ended) readMore(stream, stream.ahead, stream.ahead.capacity());
    stream.rowsGiven += found;
    stream.bytesGiven += cut;
  } catch (const std::bad_alloc&) {
    throw outOfMemoryError(stream.path);
  }
  return into.view().substr(start);
}

namespace {

bool allDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The first cell of a grouped number: 1 to 3 digits, no leading 0, a "-"
// before them allowed.
bool leadsGroups(std::string_view cell) {
  if (!cell.empty() && cell.front() == '-') cell.remove_prefix(1);
  return cell.size() >= 1 && cell.size() <= 3 && allDigits(cell) && cell.front() != '0';
}

// A cell that goes on a grouped number: three digits, a decimal part after.
bool continuesGroups(std::string_view cell, bool leadingZero) {
  const std::size_t point = cell.find('.');
  const std::string_view whole = cell.substr(0, point);
  if (whole.size() != 3 || !allDigits(whole) || (leadingZero && whole.front() != '0')) return false;
  return point == std::string_view::npos || point + 1 == cell.size() || allDigits(cell.substr(point + 1));
}

}  // namespace

std::optional<SplitNumber> splitNumberIn(std::string_view row, bool leadingZero) {
  std::string_view before;
  std::size_t start = 0;
  for (std::size_t cell = 1; start <= row.size(); ++cell) {
    const std::size_t comma = std::min(row.find(',', start), row.size());
    const std::string_view text = trimWhiteSpace(row.substr(start, comma - start));
    if (cell > 1 && leadsGroups(before) && continuesGroups(text, leadingZero)) {
      return SplitNumber{cell - 1, std::string(before) + "," + std::string(text)};
    }
    before = text;
    start = comma + 1;
  }
  return std::nullopt;
}

std::optional<std::string> firstRowText(const std::string& path) {
  // A few kilobytes at a time, until the row's end: a row is short, and the
  // table's reading buffer is not wanted for it.
  constexpr std::size_t kPiece = 8192;
  try {
    platform::FileHandle file = platform::openForReading(path);
    std::string row;
    char piece[kPiece];
    while (row.find_first_of("\r\n") == std::string::npos) {
      const std::size_t n = platform::readSome(file, piece, kPiece, path);
      if (n == 0) break;
      row.append(piece, n);
    }
    if (row.starts_with("\xEF\xBB\xBF")) row.erase(0, 3);
    return std::string(nextLine(row, 0).line);
  } catch (const FileError&) {
    return std::nullopt;
  }
}

std::string thousandsSeparatorHint(const std::string& diversionPath) {
  const std::optional<std::string> row = firstRowText(diversionPath);
  if (!row) return "";
  const std::optional<SplitNumber> split = splitNumberIn(*row, false);
  if (!split) return "";
  return "a thousands separator at " + displayName(diversionPath) + ":1:" +
         std::to_string(split->cell) + "? " + quoted(split->number) +
         " reads as two cells, each a land unit, so that diversion has land units the "
         "parameter files lack: write numbers without separators";
}

std::optional<std::size_t> countStressRows(const std::string& path) {
  constexpr std::size_t kBytesAtATime = std::size_t{1} << 22;
  try {
    StressStream stream = openStressStream(path);
    Buffer rows;
    while (!exhausted(stream)) {
      const std::size_t average =
          stream.rowsGiven == 0 ? kBytesAtATime : stream.bytesGiven / stream.rowsGiven + 1;
      readStressRows(stream, std::max<std::size_t>(1, kBytesAtATime / average), rows);
    }
    return stream.rowsGiven;
  } catch (const FileError&) {
    return std::nullopt;
  }
}

}  // namespace cropzone
