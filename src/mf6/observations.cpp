/*
 * Reads the CSV files a model writes: observations in two passes, reduced pumping in one.
 * readObservationCsv checks the whole file but keeps only the header, each row's time and its cell
 * count, so memory does not grow with the number of columns times rows. openObservationRows then
 * opens the file again, and observationRow hands out the values run by run, holding each row
 * against what the first pass kept. The ObservationCsv must therefore stay as it was read until
 * the last row is taken. readReducedFlowCsv loads its file whole.
 */
#include "mf6/observations.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>
#include <optional>

#include "errors.h"
#include "first_failure.h"
#include "inputs/files.h"
#include "inputs/stress.h"
#include "mf6/text.h"
#include "numbers/numbers.h"

namespace cropzone::mf6 {
namespace {

// Gives views into `line`, which must outlive them. Empty cells are kept: "a,,b" gives three
// cells, "a," two, and an empty line one empty cell, so the result is never empty.
std::vector<std::string_view> splitCsv(std::string_view line) {
  std::vector<std::string_view> cells;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = line.find(',', start);
    cells.push_back(line.substr(start, comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return cells;
}

constexpr std::string_view kReducedFlowHeader =
    "time,period,step,boundnumber,cellnumber,rate-requested,rate-actual,wel-reduction";

}  // namespace

ObservationCsv readObservationCsv(const std::string& path, std::size_t cellsPerRun) {
  // The steps that follow loading the whole file, in the order they meet
  // failures: a byte that is not UTF-8 anywhere comes before a cell that is
  // no number anywhere. A failure to read comes before both and ends the walk.
  enum Step : std::size_t { kDecode, kConvert };
  FirstFailure failed;

  ObservationCsv csv;
  csv.path = path;
  StressStream stream = openStressStream(path);
  Buffer text;
  RowTimes rows;
  std::size_t rowsPerRun = 1;  // the header alone first
  try {
    while (!exhausted(stream)) {
      const std::size_t firstLine = stream.rowsGiven + 1;
      const std::string_view run = readStressRows(stream, rowsPerRun, text);
      // Decoding goes on for later runs even after a cell has failed to convert, since a bad byte
      // further down is the failure to report.
      failed.take(kDecode, [&] { decodeUtf8(run, path, TextLayout::kLines, firstLine); });
      if (firstLine == 1) {
        if (run.empty()) break;  // an empty file (or a byte-order mark alone)
        for (const std::string_view name : splitCsv(nextLine(run, 0).line)) csv.header.emplace_back(name);
        // The limit is in cells, so wide files get fewer rows at a time: 4096 cells and 8 columns
        // make 512 rows, and a header wider than the limit still gets one.
        rowsPerRun = std::max<std::size_t>(1, cellsPerRun / csv.header.size());
        continue;
      }
      failed.take(kConvert, [&] { parseStressTimes(run, path, firstLine, rows, kTwoPartSize); });
      // After a failure the walk only looks for one that ranks earlier; no more rows are kept.
      if (failed) continue;
      csv.times.insert(csv.times.end(), rows.times.begin(), rows.times.end());
      csv.cells.insert(csv.cells.end(), rows.cells.begin(), rows.cells.end());
    }
  } catch (const std::bad_alloc&) {
    throw outOfMemoryError(path);
  }
  failed.rethrow();
  return csv;
}

namespace {

// The CSV was read once to check it and is read again for its values: a
// model still writing it, or a person editing it, has changed it between
// the two.
FileError changedWhileRead(const std::string& path, std::size_t line) {
  return FileError(
      "Cannot read file: it changed while it was read (its rows are read twice, to check them "
      "and then to compare their values): compare again once nothing writes to it",
      path, 0, {}, {}, line);
}

}  // namespace

ObservationRows openObservationRows(const ObservationCsv& csv, std::size_t cellsPerRun) {
  ObservationRows rows{openStressStream(csv.path),
                       std::max<std::size_t>(1, cellsPerRun / std::max<std::size_t>(1, csv.header.size())),
                       {},
                       {},
                       0};
  // Taking exactly one row leaves the stream at the first data row, where observationRow starts.
  const std::string_view header = readStressRows(rows.stream, 1, rows.text);
  const std::vector<std::string_view> names = splitCsv(nextLine(header, 0).line);
  if (!std::equal(names.begin(), names.end(), csv.header.begin(), csv.header.end())) {
    throw changedWhileRead(csv.path, 1);
  }
  return rows;
}

// Moves forward only: `k` must be below csv.times.size() and not before the run now held, or `k -
// rows.first` would wrap. With 512 rows a run, asking first for row 600 loads rows 0-511, then the
// run from 512, and returns its row 88. The span points into the held run, so it lasts until
// another is loaded.
std::span<const double> observationRow(ObservationRows& rows, const ObservationCsv& csv,
                                       std::size_t k) {
  while (k >= rows.first + rowCount(rows.run)) {
    rows.first += rowCount(rows.run);
    const std::size_t firstLine = rows.first + 2;
    // The last run is cut to the rows the first pass counted: of 600 rows, 88 remain after 512.
    // Anything beyond them shows up as an unfinished stream below.
    const std::size_t wanted = std::min(rows.rowsPerRun, csv.times.size() - rows.first);
    const std::string_view text = readStressRows(rows.stream, wanted, rows.text);
    try {
      parseStressRows(text, csv.path, firstLine, rows.run, kTwoPartSize);
    } catch (const ConversionError& e) {
      // These cells converted in the first pass, so a failure now means that the file has changed.
      throw changedWhileRead(csv.path, e.where.line);
    }
    // The row count is tested first, because a shortened file may have no row `i` to look at.
    for (std::size_t i = 0; i < wanted; ++i) {
      // A row gone, or of other cells or another time (bit for bit: a time
      // that is NaN is one too).
      if (i == rowCount(rows.run) || row(rows.run, i).size() != csv.cells[rows.first + i] ||
          std::bit_cast<std::uint64_t>(row(rows.run, i)[0]) !=
              std::bit_cast<std::uint64_t>(csv.times[rows.first + i])) {
        throw changedWhileRead(csv.path, firstLine + i);
      }
    }
    // Rows added since.
    if (rows.first + wanted == csv.times.size() && !exhausted(rows.stream)) {
      throw changedWhileRead(csv.path, firstLine + wanted);
    }
  }
  return row(rows.run, k - rows.first);
}

std::vector<ReducedFlow> readReducedFlowCsv(const std::string& path) {
  // The lines and cells below are views, so this buffer has to live until the rows are built.
  const Buffer bytes = loadFile(path);
  const std::vector<std::string_view> lines = splitLines(decodeUtf8(bytes.view(), path));
  if (lines.empty() || trimWhiteSpace(lines[0]) != kReducedFlowHeader) {
    throw RuleError("is no CSV of reduced pumping: its first line is not \"" +
                        std::string(kReducedFlowHeader) + "\", as MODFLOW 6 writes it",
                    Where{path, 1});
  }
  std::vector<ReducedFlow> rows;
  for (std::size_t k = 1; k < lines.size(); ++k) {
    // Skipped lines still count in `k`, so the line numbers stay those of the file.
    if (lines[k].empty()) continue;
    const std::vector<std::string_view> cells = splitCsv(lines[k]);
    const Where where{path, k + 1};
    // Must come before the conversions, which index `cells` without a check of their own.
    if (cells.size() != 8) {
      throw RuleError("the row has " + std::to_string(cells.size()) +
                          " cells where the header names 8",
                      where);
    }
    ReducedFlow row;
    row.line = k + 1;
    // `c` counts from 0 and the message from 1: a bad requested rate, real(5), is reported as cell
    // 6. Infinities and NaN are refused along with text that is no number.
    const auto real = [&](std::size_t c) {
      const std::optional<double> value = readReal(trimWhiteSpace(cells[c]));
      if (!value || !std::isfinite(*value)) {
        throw RuleError("cell " + std::to_string(c + 1) + " " + quoted(cells[c]) +
                            " is no finite number",
                        where);
      }
      return *value;
    };
    const auto integer = [&](std::size_t c) {
      const std::optional<std::int64_t> value = readInteger(trimWhiteSpace(cells[c]));
      if (!value || *value < 1) {
        throw RuleError("cell " + std::to_string(c + 1) + " " + quoted(cells[c]) +
                            " is no whole number from 1",
                        where);
      }
      return *value;
    };
    // The cells at 4 and 7, cellnumber and wel-reduction, are not read, so nothing in them can
    // make a row fail.
    row.time = real(0);
    row.period = integer(1);
    row.step = integer(2);
    row.bound = integer(3);
    row.requested = real(5);
    row.actual = real(6);
    rows.push_back(row);
  }
  return rows;
}

}  // namespace cropzone::mf6
