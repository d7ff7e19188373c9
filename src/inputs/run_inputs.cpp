#include "inputs/run_inputs.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "end_marker.h"
#include "errors.h"
#include "first_failure.h"
#include "numbers/numbers.h"

namespace cropzone {

std::string_view requireLine(const LineList& file, std::size_t index, std::string_view purpose) {
  if (index >= file.lines.size()) {
    throw missingItem(Where{file.path}, Missing::kLine, file.lines.size(), index + 1, purpose);
  }
  return file.lines[index];
}

double doubleLine(const LineList& file, std::size_t index, std::string_view purpose) {
  return textToDouble(requireLine(file, index, purpose), Where{file.path, index + 1});
}

Scalars convertScalars(const ParameterFiles& files) {
  Scalars scalars;
  for (const ScalarLine& line : kScalarLines) {
    scalars.*line.value = doubleLine(files[line.file], line.line, line.purpose);
  }
  return scalars;
}

void requirePeriods(const StressTable& diversion) {
  requirePeriodRows(diversion.table, diversion.path, 1, std::nullopt);
}

namespace {

// The rule of requirePeriods for `rows` rows whose times `timeOf(i)` gives.
template <class TimeOf>
void requireTimes(std::size_t rows, TimeOf timeOf, std::size_t firstRowCells,
                  const std::string& path, std::size_t firstLine, std::optional<double> before) {
  if (rows == 0) return;
  if (firstLine == 1 && firstRowCells < 2) {
    throw RuleError(
        "no land-unit column: every row needs the period time and one value per land unit",
        Where{path, 1});
  }
  // Row i's time is the start of stress period i. MODFLOW 6 steps through
  // the rows in order and does not check them: times that do not increase
  // make it apply the wrong row's values without a word.
  for (std::size_t i = 0; i < rows; ++i) {
    const double time = timeOf(i);
    const Where where{path, firstLine + i, 1};
    if (!std::isfinite(time)) {
      throw RuleError("period time " + numberToText(time) +
                          " must be a finite number, greater than the previous one and below " +
                          numberToText(kLargestEndMarker),
                      where);
    }
    if (before && !(time > *before)) {
      throw RuleError("period time " + numberToText(time) + " must be greater than the previous one (" +
                          numberToText(*before) + ")",
                      where);
    }
    // The closing row's time lies above the last period's: at most the
    // largest marker.
    if (!(time < static_cast<double>(kLargestEndMarker))) {
      throw RuleError("period time " + numberToText(time) + " must be below " +
                          numberToText(kLargestEndMarker) +
                          ", the latest time from which a closing row can hold the last values",
                      where);
    }
    before = time;
  }
}

}  // namespace

void requirePeriodRows(const Table& rows, const std::string& path, std::size_t firstLine,
                       std::optional<double> before) {
  requireTimes(
      rowCount(rows), [&](std::size_t i) { return row(rows, i)[0]; },
      rowCount(rows) == 0 ? 0 : row(rows, 0).size(), path, firstLine, before);
}

void requirePeriodTimes(std::span<const double> times, std::size_t firstRowCells,
                        const std::string& path, std::size_t firstLine, std::optional<double> before) {
  requireTimes(
      times.size(), [&](std::size_t i) { return times[i]; }, firstRowCells, path, firstLine,
      before);
}

PeriodTimes readPeriodTimes(const std::string& path) {
  // The steps that follow reading the whole table, in the order they meet
  // failures; a failure to read comes before all of them and ends the walk.
  enum Step : std::size_t { kDecode, kConvert, kRectangular, kPeriods };
  FirstFailure failed;

  PeriodTimes periods;
  StressStream stream = openStressStream(path);
  Buffer text;
  RowTimes rows;
  // Row 1 first, alone: its length sets the rows of the later runs, about
  // kRunBytes of text each.
  constexpr std::size_t kRunBytes = std::size_t{1} << 20;
  std::size_t rowsPerRun = 1;
  std::optional<double> before;
  while (!exhausted(stream)) {
    const std::size_t firstLine = stream.rowsGiven + 1;
    const std::string_view run = readStressRows(stream, rowsPerRun, text);
    if (firstLine == 1) {
      rowsPerRun = std::max<std::size_t>(1, kRunBytes / std::max<std::size_t>(run.size(), 1));
    }
    // A check: the text is used as it is (a byte-order mark at a later
    // run's start is a cell's white space, as in the whole file).
    failed.take(kDecode, [&] { decodeUtf8(run, path, TextLayout::kCells, firstLine); });
    failed.take(kConvert, [&] {
      parseStressTimes(run, path, firstLine, rows);
      if (firstLine == 1 && !rows.cells.empty()) periods.firstRowCells = rows.cells[0];
    });
    failed.take(kRectangular,
         [&] { requireRectangular(rows.cells, path, periods.firstRowCells, firstLine); });
    failed.take(kPeriods, [&] {
      requirePeriodTimes(rows.times, periods.firstRowCells, path, firstLine, before);
      if (!rows.times.empty()) before = rows.times.back();
      periods.times.insert(periods.times.end(), rows.times.begin(), rows.times.end());
    });
  }
  failed.rethrow();
  return periods;
}

Converted<std::int64_t> seasonFlag(const LineList& season, std::size_t period) {
  return keepingError<std::int64_t>([&] {
    const std::string_view line = requireLine(season, period, "stress period " + std::to_string(period + 1));
    return textToInteger(line, Where{season.path, period + 1});
  });
}

std::vector<Converted<LandParameters>> landParameters(const ParameterFiles& files,
                                                      std::size_t lands,
                                                      const std::string& diversionPath) {
  std::vector<Converted<LandParameters>> values(lands);
  for (std::size_t j = 0; j < lands; ++j) {
    values[j] = keepingError<LandParameters>([&] {
      const std::string purpose = "land unit " + std::to_string(j + 1);
      LandParameters land{};
      for (const LandLine& line : kLandLines) {
        land.*line.value = doubleLine(files[line.file], j + 1, purpose);
      }
      return land;
    });
    if (values[j].error) {
      // A land unit the files lack may be none: diversion's first row, read
      // again, may hold a number split in two at a thousands separator.
      try {
        std::rethrow_exception(values[j].error);
      } catch (const IndexError& error) {
        const std::string hint = diversionPath.empty() ? "" : thousandsSeparatorHint(diversionPath);
        if (!hint.empty()) {
          values[j].error =
              std::make_exception_ptr(IndexError(error.message + " (" + hint + ")", error.where));
        }
      } catch (...) {
      }
      std::fill(values.begin() + static_cast<std::ptrdiff_t>(j) + 1, values.end(), values[j]);
      break;
    }
  }
  return values;
}

RunInputs readParameterInputs(const std::string& tag, const platform::FileSystem& fileSystem) {
  RunInputs in;
  in.tag = tag;
  for (std::size_t k = 0; k < kParameterFileCount; ++k) {
    in.parameters[k] = readLines(parameterFileName(kParameterKeys[k]), k == 0, fileSystem);
  }
  in.scalars = convertScalars(in.parameters);
  in.season = readLines(seasonFileName(tag), true, fileSystem);
  return in;
}

}  // namespace cropzone
