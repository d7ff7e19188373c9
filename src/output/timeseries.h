// The MODFLOW 6 time-series file: an attributes block naming each column,
// its interpolation method and one scale factor for the whole file, then a
// timeseries block with one line per table row. LF line ends, no byte-order
// mark, nothing after "END timeseries".
//
//   BEGIN attributes
//     NAMES  pump_irr01 pump_irr02
//     METHODS stepwise stepwise
//     SFAC 1
//   END attributes
//
//   BEGIN timeseries
//     0.0  1.5  0.25
//     99999999  2.0  0.0
//   END timeseries
#pragma once

#include <cstdint>
#include <future>
#include <string>
#include <string_view>
#include <variant>

#include "balance/balance.h"
#include "buffer.h"

namespace cropzone {

// The time of every closing row: under the stepwise method it keeps the last
// period's values in force to the end of any simulation.
inline constexpr std::int64_t kEndMarker = 99999999;

// One scale factor for the whole file: an integer or a double, written as
// numbers are written, or a text, written unchanged.
using ScaleFactor = std::variant<std::int64_t, double, std::string>;

// The file's text up to and including the "BEGIN timeseries" line, for a
// table of `columns` value columns named `seriesName` + 01, 02, ...
std::string composeAttributes(std::size_t columns, std::string_view seriesName,
                              const ScaleFactor& sfac);

// The data lines of a table and the closing "END timeseries", in one or two
// pieces to be written one after the other (`later` is empty for a small
// table). Files that write the same table share this text.
struct TimeseriesText {
  Buffer earlier;
  Buffer later;
};

// The data lines of `series`: each row one line, every element after two
// spaces. A large table is composed in two halves on two threads. The
// buffers of `reuse` are written into when they have room, so that one pair
// can serve table after table. Throws IndexError when the table has no rows
// or a row has no time.
TimeseriesText composeTimeseriesText(const SeriesTable& series, TimeseriesText reuse = {});

// The same text in one piece.
Buffer composeTimeseries(const SeriesTable& series);

// The whole text of the file for `series`. The column count is that of its
// first row (IndexError when it has none); later rows are written whole.
std::string composeTS(const SeriesTable& series, std::string_view seriesName,
                      const ScaleFactor& sfac = std::int64_t{1});

// Creates `path` (or empties it) and writes `pieces` one after another, as
// one file. Throws FileError naming the path and the OS error.
// A failure names `reportAs` when given (the final name of a file written
// under a temporary one), else `path`.
void writeWholeFile(const std::string& path, std::initializer_list<std::string_view> pieces,
                    const std::string& reportAs = {});

// Composes the file for `series` now and writes it to `path` in the
// background. A composing failure (IndexError) is thrown by this call itself,
// before the file is opened, so that it cannot be lost with a dropped handle;
// the handle's get() reports the write, throwing its FileError. The table is
// not referred to after this returns.
std::future<void> writeTS(const SeriesTable& series, std::string path, std::string_view seriesName,
                          const ScaleFactor& sfac = std::int64_t{1});

}  // namespace cropzone
