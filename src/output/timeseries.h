// The MODFLOW 6 time-series file: an attributes block naming each column,
// its interpolation method and one scale factor for the whole file, then a
// timeseries block with one line per table row and a closing line that keeps
// the last row's values in force. LF line ends, no byte-order mark, nothing
// after "END timeseries".
//
//   BEGIN attributes
//     NAMES  pump_irr01 pump_irr02
//     METHODS stepwise stepwise
//     SFAC 1
//   END attributes
//
//   BEGIN timeseries
//     0.0  1.5  0.25
//     31.0  2.0  0.0
//     99999999  2.0  0.0
//   END timeseries
//
// A file is composed in two parts: the attributes block, and the data lines,
// which two files of the same table share, composed a few stress periods at
// a time. The model side reads the files
// back (readTimeSeries, in timeseries_read.cpp, which cropzone-ts does not
// link) through the same words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "buffer.h"
#include "end_marker.h"
#include "table.h"

namespace cropzone {

// The format's words, which the writer writes and the reader looks for.
namespace timeseries_words {
inline constexpr std::string_view kAttributes = "attributes";
inline constexpr std::string_view kTimeseries = "timeseries";
inline constexpr std::string_view kNames = "NAMES";
inline constexpr std::string_view kMethods = "METHODS";
inline constexpr std::string_view kStepwise = "stepwise";
inline constexpr std::string_view kScaleFactor = "SFAC";
}  // namespace timeseries_words

// One scale factor for the whole file: an integer or a double, written as
// numbers are written, or a text, written unchanged.
using ScaleFactor = std::variant<std::int64_t, double, std::string>;

// The file's text up to and including the "BEGIN timeseries" line, for a
// table of `columns` value columns named `seriesName` + 01, 02, ...
std::string composeAttributes(std::size_t columns, std::string_view seriesName,
                              const ScaleFactor& sfac);

// The number of value columns of `table`: its first row's cells after the
// time. Later rows are written whole whatever their length.
std::size_t columnCount(const Table& table);

// A file's data lines are composed a few stress periods at a time, as the
// run computes them: its rows (composeRows), then after the last period the
// closing line (composeClosing).

// The data lines of `table`'s rows for a file composed a few rows at a time:
// each row one line, every element after two spaces, after a line feed
// unless `startsFile` (the table's first row is the file's first), with no
// closing line. Written into `into`, whose memory is reused. Throws
// IndexError at `source` when a row has no time.
void composeRows(const Table& table, bool startsFile, const std::string& source, Buffer& into);

// The end of a file whose last data row is `lastRow` (its time, then its
// values): the closing line with the end marker (after the row's time) and
// the row's values, and "END timeseries". Written into `into`,
// whose memory is reused.
void composeClosing(std::span<const double> lastRow, Buffer& into);

// ---------------------------------------------------------------- reading

// The attributes of a file read back.
struct TimeSeriesAttributes {
  std::vector<std::string> names;  // NAMES
  std::size_t namesLine = 0;       // from 1
  double sfac = 1;                 // SFAC as a number
};

// A data line read back: its line (from 1), its time, and the text of its
// values after the time.
struct TimeSeriesRow {
  std::size_t line = 0;
  double time = 0;
  std::string_view values;
};

// Reads the time-series file at `path` a block of bytes at a time (the
// files of a run are as large as its output: holding one whole costs more
// in fresh pages than reading it): `onAttributes` once its attributes are
// read, then `onRow` for each data line, the closing one included, until it
// returns false or the timeseries block ends. Throws FileError when the
// file cannot be read (with `missingNote` ending the report when it cannot
// be opened), RuleError at FILE:LINE when it has no NAMES line before its
// timeseries block, ConversionError for an SFAC or a time that is no number.
void readTimeSeries(const std::string& path, std::string_view missingNote,
                    const std::function<void(const TimeSeriesAttributes&)>& onAttributes,
                    const std::function<bool(const TimeSeriesRow&)>& onRow);

// The next value's text of a row's values from `pos`, which is moved past
// it; empty at the end.
std::string_view nextTimeSeriesValue(std::string_view values, std::size_t& pos);

}  // namespace cropzone
