#include "output/timeseries.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "errors.h"
#include "numbers/numbers.h"
#include "two_cores.h"

namespace cropzone {
namespace {

// The format's words, each written in exactly one place.
constexpr std::string_view kBeginAttributes = "BEGIN attributes\n";
constexpr std::string_view kNames = "  NAMES  ";
constexpr std::string_view kMethods = "  METHODS ";
constexpr std::string_view kStepwise = "stepwise";
constexpr std::string_view kScaleFactor = "  SFAC ";
constexpr std::string_view kEndAttributes = "\nEND attributes\n\n";
constexpr std::string_view kBeginTimeseries = "BEGIN timeseries\n";
constexpr std::string_view kEndTimeseries = "\nEND timeseries";
constexpr std::string_view kElementSeparator = "  ";  // before every element of a data line

std::string scaleFactorText(const ScaleFactor& sfac) {
  if (const auto* text = std::get_if<std::string>(&sfac)) return *text;
  if (const auto* integer = std::get_if<std::int64_t>(&sfac)) return numberToText(*integer);
  return numberToText(std::get<double>(sfac));
}

char* appendElement(char* out, const auto value) {
  out = std::copy(kElementSeparator.begin(), kElementSeparator.end(), out);
  return writeNumber(out, value);
}

// Writes rows [first, last) of `series` as data lines at `out`, each after a
// line feed but the table's very first, and returns the end.
char* formatRows(const SeriesTable& series, std::size_t first, std::size_t last, char* out) {
  const Table& table = series.table;
  const std::size_t rows = rowCount(table);
  for (std::size_t i = first; i < last; ++i) {
    const std::span<const double> cells = row(table, i);
    if (cells.empty()) {
      throw IndexError("row " + std::to_string(i + 1) + " of a time-series table has no time");
    }
    if (i > 0) *out++ = '\n';
    const bool closing = series.closed && i + 1 == rows;
    out = closing ? appendElement(out, kEndMarker) : appendElement(out, cells[0]);
    for (std::size_t k = 1; k < cells.size(); ++k) out = appendElement(out, cells[k]);
  }
  return out;
}

// Room for the longest text of rows [first, last): the buffer reserves it and
// only what is written is ever touched.
std::size_t roomForRows(const Table& table, std::size_t first, std::size_t last) {
  const std::size_t elements = table.rowStart[last] - table.rowStart[first];
  return elements * (kElementSeparator.size() + kMaxNumberText) + (last - first);
}

// Past this many cells a table's text is composed in two halves, on two cores.
constexpr std::size_t kTwoHalvesCells = std::size_t{1} << 16;

// Formats rows [first, last) into `into`, reusing its memory when it has room.
void formatInto(const SeriesTable& series, std::size_t first, std::size_t last, bool end,
                Buffer& into) {
  const std::size_t room = roomForRows(series.table, first, last) + kEndTimeseries.size();
  if (into.capacity() < room) into = allocateBuffer(room);
  char* out = formatRows(series, first, last, into.data.get());
  if (end) out = std::copy(kEndTimeseries.begin(), kEndTimeseries.end(), out);
  into.size = static_cast<std::size_t>(out - into.data.get());
}

}  // namespace

std::string composeAttributes(std::size_t columns, std::string_view seriesName,
                              const ScaleFactor& sfac) {
  std::string text;
  text.reserve(96 + columns * (seriesName.size() + kStepwise.size() + 8));
  text += kBeginAttributes;
  text += kNames;
  for (std::size_t i = 1; i <= columns; ++i) {
    if (i > 1) text += ' ';
    text += seriesName;
    text += columnNumberText(static_cast<std::int64_t>(i));
  }
  text += '\n';
  text += kMethods;
  for (std::size_t i = 1; i <= columns; ++i) {
    if (i > 1) text += ' ';
    text += kStepwise;
  }
  text += '\n';
  text += kScaleFactor;
  text += scaleFactorText(sfac);
  text += kEndAttributes;
  text += kBeginTimeseries;
  return text;
}

TimeseriesText composeTimeseriesText(const SeriesTable& series, TimeseriesText reuse) {
  const Table& table = series.table;
  const std::size_t rows = rowCount(table);
  if (rows == 0) throw IndexError("a time-series table needs at least one row");
  TimeseriesText text = std::move(reuse);
  text.later.size = 0;
  if (table.cells.size() < kTwoHalvesCells || rows < 2) {
    formatInto(series, 0, rows, true, text.earlier);
    return text;
  }
  const std::size_t half = rows / 2;
  runBothHalves([&] { formatInto(series, 0, half, false, text.earlier); },
                [&] { formatInto(series, half, rows, true, text.later); });
  return text;
}

Buffer composeTimeseries(const SeriesTable& series) {
  TimeseriesText text = composeTimeseriesText(series);
  if (text.later.size == 0) return std::move(text.earlier);
  Buffer joined = allocateBuffer(text.earlier.size + text.later.size);
  char* out = std::copy(text.earlier.data.get(), text.earlier.data.get() + text.earlier.size,
                        joined.data.get());
  out = std::copy(text.later.data.get(), text.later.data.get() + text.later.size, out);
  joined.size = static_cast<std::size_t>(out - joined.data.get());
  return joined;
}

std::string composeTS(const SeriesTable& series, std::string_view seriesName,
                      const ScaleFactor& sfac) {
  const Buffer body = composeTimeseries(series);
  std::string text = composeAttributes(row(series.table, 0).size() - 1, seriesName, sfac);
  text += body.view();
  return text;
}

void writeWholeFile(const std::string& path, std::initializer_list<std::string_view> pieces,
                    const std::string& reportAs) {
  const std::string& name = reportAs.empty() ? path : reportAs;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throwSystemError("Cannot write file", name);
  std::vector<iovec> parts;
  for (const std::string_view piece : pieces) {
    if (!piece.empty()) parts.push_back({const_cast<char*>(piece.data()), piece.size()});
  }
  std::size_t next = 0;
  while (next < parts.size()) {
    const int count = static_cast<int>(std::min<std::size_t>(parts.size() - next, IOV_MAX));
    const ssize_t n = writev(fd, parts.data() + next, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      close(fd);
      throw FileError("Cannot write file", name, error);
    }
    // Move past what was written; a short write continues where it stopped.
    auto done = static_cast<std::size_t>(n);
    while (next < parts.size() && done >= parts[next].iov_len) done -= parts[next++].iov_len;
    if (next < parts.size()) {
      parts[next].iov_base = static_cast<char*>(parts[next].iov_base) + done;
      parts[next].iov_len -= done;
    }
  }
  if (close(fd) != 0) throwSystemError("Cannot write file", name);
}

std::future<void> writeTS(const SeriesTable& series, std::string path, std::string_view seriesName,
                          const ScaleFactor& sfac) {
  std::string text = composeTS(series, seriesName, sfac);
  return std::async(std::launch::async, [text = std::move(text), path = std::move(path)] {
    writeWholeFile(path, {text});
  });
}

}  // namespace cropzone
