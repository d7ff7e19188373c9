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
// which two files of the same table share. The model side reads the files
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
#include "table.h"

namespace cropzone {

// The time of the closing row, the end marker: the smallest whole number of
// nines, eight or more, above the last period's time. Under the stepwise
// method it keeps the last period's values in force from that period on,
// and MODFLOW 6 stops where a time step ends past the last time of a series,
// so the marker must lie beyond the last period: 99999999 for every table
// whose times stay below it (a model in days, or in seconds for about three
// years), 9999999999 for a model in seconds of thirty years.
inline constexpr std::int64_t kEndMarker = 99999999;
// The largest marker, eighteen nines (the most a 64-bit integer holds): the
// period times must stay below it.
inline constexpr std::int64_t kLargestEndMarker = 999999999999999999;

// The end marker after a last period at `lastTime`: the smallest of
// 99999999, 999999999, ... whose value as a double (as MODFLOW 6 reads it)
// is above `lastTime`; kLargestEndMarker when none is (a time at or past it,
// or NaN).
constexpr std::int64_t endMarker(double lastTime) {
  std::int64_t marker = kEndMarker;
  while (!(static_cast<double>(marker) > lastTime) && marker < kLargestEndMarker) {
    marker = marker * 10 + 9;
  }
  return marker;
}
static_assert(endMarker(0.0) == kEndMarker && endMarker(99999998.5) == kEndMarker);
static_assert(endMarker(99999999.0) == 999999999 && endMarker(1577880000.0) == 9999999999);
// 10^16 - 1 reads as 10^16: not above a last time of 10^16.
static_assert(endMarker(1e16) == 99999999999999999);
static_assert(endMarker(1e18) == kLargestEndMarker);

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

// The data lines of a table, the closing line and "END timeseries", in one or
// two pieces written one after the other (`later` is empty for a small table).
struct DataLines {
  Buffer earlier;
  Buffer later;
};

// The data lines of `table`: each row one line, every element after two
// spaces, then the closing line (the end marker after the last row's time,
// and its values).
// A large table is composed in two halves on two threads. The buffers of
// `reuse` are written into when they have room, so that one pair can serve
// table after table. Throws IndexError at `source` (the file being composed)
// when the table has no rows or a row has no time. The table is not changed.
//
// From `twoHalvesCells` cells on, the two halves are composed on two cores
// (bench/README.md, "Thresholds", measures where that starts to pay).
inline constexpr std::size_t kTwoHalvesCells = std::size_t{1} << 16;
DataLines composeDataLines(const Table& table, const std::string& source, DataLines reuse = {},
                           std::size_t twoHalvesCells = kTwoHalvesCells);

// The data lines of `table`'s rows for a file composed a few rows at a time,
// as composeDataLines writes them: each row one line, after a line feed
// unless `startsFile` (the table's first row is the file's first), with no
// closing line. Written into `into`, whose memory is reused. Throws
// IndexError at `source` when a row has no time.
void composeRows(const Table& table, bool startsFile, const std::string& source, Buffer& into);

// The end of a file whose last data row is `lastRow` (its time, then its
// values), as composeDataLines writes it: the closing line with the end
// marker and the row's values, and "END timeseries". Written into `into`,
// whose memory is reused.
void composeClosing(std::span<const double> lastRow, Buffer& into);

// The whole text of a file as one string: the attributes block and the data
// lines, joined (the file set writes the pieces without joining them).
std::string wholeText(std::string_view attributes, const DataLines& data);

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
