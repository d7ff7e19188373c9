// Stress tables: one CSV file per dataset and scenario, one row per stress
// period (column 0 the period's time, column j+1 land unit j), no header,
// no quoting, every cell a number.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "buffer.h"
#include "errors.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "table.h"

namespace cropzone {

struct StressTable {
  std::string path;  // the file it was read from, for error reports
  Table table;
};

// Converts a stress table's text (already decoded) into rows of doubles:
// lines split as in every input file, cells at every ",", each cell read with
// the number rules. An empty line is one empty cell and so no number. The
// first cell that is no number, in reading order, throws ConversionError
// "Invalid double" with the cell's text and its line and cell number (from 1)
// in `path`.
//
// From `twoPartSize` bytes on the text is read in two parts, each on a core
// of its own, with the same table and the same first error as one part
// (bench/README.md, "Thresholds", measures where that starts to pay).
// `firstLine` is the line of the text's first row in its file, for errors
// (2 for a table whose text starts after a header row).
inline constexpr std::size_t kTwoPartSize = std::size_t{1} << 20;
Table parseStressText(std::string_view text, const std::string& path,
                      std::size_t twoPartSize = kTwoPartSize, std::size_t firstLine = 1);

// The hint that follows "Invalid double" for a stress-table cell `cell` (a
// view into `line`, its line without the line end) at `where`: for an empty
// cell, the shape of its line (an empty line, a row of commas, a "," at the
// end of the row, an empty cell between two others); else conversionHint's.
std::string stressCellHint(std::string_view line, std::string_view cell, const Where& where);

// A number a row shows split at a thousands separator: "2,000" read as the
// cells "2" and "000", each a land unit of its own. `cell` is the first of
// the two (from 1), `number` the two as written.
struct SplitNumber {
  std::size_t cell = 0;
  std::string number;
};

// The first pair of cells of `row` (a line of a stress table, without its
// line end) that reads as one number split at a ",": a whole number of one
// to three digits (no leading 0, a "-" allowed), then exactly three digits
// (a decimal part allowed). With `leadingZero`, only a pair whose second
// cell begins with 0 ("2,000", "1,050.5"), which no number is written as
// alone; without, any ("1,200", which may also be two values).
std::optional<SplitNumber> splitNumberIn(std::string_view row, bool leadingZero);

// Row 1 of the stress table at `path`, read again (without its line end),
// for a check or a hint that needs its text; none when the file cannot be
// read.
std::optional<std::string> firstRowText(const std::string& path);

// The hint for an error of a land unit that the per-land parameter files
// lack, when the first row of the "diversion" table at `diversionPath`
// reads as a number split at a thousands separator (splitNumberIn, any
// pair): that makes land units that are not there. "" when it does not, or
// the file cannot be read.
std::string thousandsSeparatorHint(const std::string& diversionPath);

// Throws RuleError at the first row whose cell count differs from row 1's
// ("row has 5 cell(s); row 1 has 4"), with a hint when one cell more or less
// looks like a "," inside a number. MODFLOW 6 refuses a row shorter than its
// column names and ignores the end of a longer one, and a thousands separator
// shifts every later cell of its row by one land unit.
void requireRectangular(const Table& table, const std::string& path);

// The same rule for a run of the table's rows, `rows`, the first of which is
// line `firstLine` of the file `path`, where row 1 has `firstRowCells`
// cells: run after run, from the top, it throws what requireRectangular
// throws for the whole table.
void requireRectangular(const Table& rows, const std::string& path, std::size_t firstRowCells,
                        std::size_t firstLine);

// The same rule for a run of rows of which only the cells of each are known.
void requireRectangular(std::span<const std::size_t> rowCells, const std::string& path,
                        std::size_t firstRowCells, std::size_t firstLine);

// Reads the stress table at `path` (stressFileName of a dataset and a tag):
// loads the file, checks it is UTF-8, converts every cell and then checks
// that every row has the cells of row 1. The file's text is released before
// this returns; with `scratch`, the file is read into that buffer, which is
// left holding the memory for the next read. Memory that runs out for the
// text or the table is reported as outOfMemoryError, naming the file.
StressTable readStress(const std::string& path, Buffer* scratch = nullptr);

// ------------------------------------------------- a table a few rows at a time

// A stress table being read a few rows at a time, by a run that never holds
// a whole table: the open file and the bytes read past the rows given out.
struct StressStream {
  std::string path;
  const platform::FileSystem* fileSystem = nullptr;  // what the file is read through
  platform::FileHandle file;
  Buffer ahead;                // bytes read past the rows given out so far
  std::size_t rowsGiven = 0;   // rows given out so far
  std::size_t bytesGiven = 0;  // their bytes, line ends included
  bool ended = false;          // the end of the file has been read
};

// Opens the stress table at `path`, to be read through `fileSystem`; FileError
// "Cannot open file" as loadFile.
StressStream openStressStream(const std::string& path,
                              const platform::FileSystem& fileSystem = platform::systemFileSystem());

// Whether every row of `stream` has been given out.
inline bool exhausted(const StressStream& stream) { return stream.ended && stream.ahead.size == 0; }

// The bytes of the stream's next rows: at most `rows` lines, each cut after
// its line end (LF, CR LF or a lone CR, as every input's lines end; the last
// may lack one at the end of the file), none after the end. Read into
// `into`, whose memory is reused; a byte-order mark at the very start of the
// file is skipped. The bytes are not checked to be UTF-8 here: the caller
// checks them (isValidUtf8) where the check costs least. FileError "Cannot
// read file" when a read fails (or memory runs out).
std::string_view readStressRows(StressStream& stream, std::size_t rows, Buffer& into);

// Converts a text of whole rows into `into` as parseStressText does,
// reusing the memory `into` holds: in one part on this thread, or from
// `twoPartSize` bytes on in two parts on both cores (for a reader that has
// no other thread at work beside it). `firstLine` is the line (from 1) of
// the text's first row in its file, for the error's place. Memory that runs
// out is reported as outOfMemoryError, naming the file.
inline constexpr std::size_t kOnePart = SIZE_MAX;
void parseStressRows(std::string_view text, const std::string& path, std::size_t firstLine,
                     Table& into, std::size_t twoPartSize = kOnePart);

// The rows of the stress table at `path`, cut as readStressRows cuts them,
// read a few MiB at a time and not converted; none when the file cannot be
// opened or read (whoever reads it next reports why). For a reader that
// must know how many periods there are before it takes the first.
std::optional<std::size_t> countStressRows(const std::string& path);

// A run of a table's rows of which only the times are kept: column 0 of
// each row, and the cells of each row.
struct RowTimes {
  std::vector<double> times;
  std::vector<std::size_t> cells;
};

// Converts a text of whole rows as parseStressRows does, with the same
// first error, but keeps only each row's time and number of cells: the other
// cells are checked to be numbers without their values being worked out.
// For a reader that needs a table's periods and not its values; from
// `twoPartSize` bytes on in two parts, as parseStressRows.
void parseStressTimes(std::string_view text, const std::string& path, std::size_t firstLine,
                      RowTimes& into, std::size_t twoPartSize = kOnePart);

}  // namespace cropzone
