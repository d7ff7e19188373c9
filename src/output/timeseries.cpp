#include "output/timeseries.h"

#include <algorithm>
#include <span>

#include "errors.h"
#include "numbers/numbers.h"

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

// The words the reader looks for are these.
static_assert(kBeginAttributes.substr(6, 10) == timeseries_words::kAttributes);
static_assert(kBeginTimeseries.substr(6, 10) == timeseries_words::kTimeseries);
static_assert(kNames.substr(2, 5) == timeseries_words::kNames);
static_assert(kMethods.substr(2, 7) == timeseries_words::kMethods);
static_assert(kStepwise == timeseries_words::kStepwise);
static_assert(kScaleFactor.substr(2, 4) == timeseries_words::kScaleFactor);

std::string scaleFactorText(const ScaleFactor& sfac) {
  if (const auto* text = std::get_if<std::string>(&sfac)) return *text;
  if (const auto* integer = std::get_if<std::int64_t>(&sfac)) return numberToText(*integer);
  return numberToText(std::get<double>(sfac));
}

char* appendElement(char* out, const auto value) {
  out = std::copy(kElementSeparator.begin(), kElementSeparator.end(), out);
  return writeNumber(out, value);
}

// Writes the closing line of a table whose last row is `lastRow` (its time,
// then its values) and the end of the file at `out`, and returns the end.
char* closeRows(std::span<const double> lastRow, char* out) {
  *out++ = '\n';
  out = appendElement(out, endMarker(lastRow[0]));
  for (const double cell : lastRow.subspan(1)) out = appendElement(out, cell);
  return std::copy(kEndTimeseries.begin(), kEndTimeseries.end(), out);
}

// Writes the rows of `table` as data lines at `out`, each after a line feed
// but the table's very first, and returns the end.
char* formatRows(const Table& table, const std::string& source, char* out) {
  for (std::size_t i = 0; i < rowCount(table); ++i) {
    const std::span<const double> cells = row(table, i);
    if (cells.empty()) {
      throw IndexError("row " + std::to_string(i + 1) + " of a time-series table has no time",
                       Where{source});
    }
    if (i > 0) *out++ = '\n';
    for (const double cell : cells) out = appendElement(out, cell);
  }
  return out;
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

std::size_t columnCount(const Table& table) {
  const std::size_t cells = rowCount(table) == 0 ? 0 : row(table, 0).size();
  return cells == 0 ? 0 : cells - 1;
}

void composeRows(const Table& table, bool startsFile, const std::string& source, Buffer& into) {
  // Room for the longest text of the rows: the buffer reserves it and only
  // what is written is ever touched.
  const std::size_t rows = rowCount(table);
  const std::size_t room =
      table.cells.size() * (kElementSeparator.size() + kMaxNumberText) + rows + 1;
  if (into.capacity() < room) into = allocateBuffer(room);
  char* out = into.data.get();
  if (!startsFile && rows != 0) *out++ = '\n';
  out = formatRows(table, source, out);
  into.size = static_cast<std::size_t>(out - into.data.get());
}

void composeClosing(std::span<const double> lastRow, Buffer& into) {
  const std::size_t room =
      1 + lastRow.size() * (kElementSeparator.size() + kMaxNumberText) + kEndTimeseries.size();
  if (into.capacity() < room) into = allocateBuffer(room);
  into.size = static_cast<std::size_t>(closeRows(lastRow, into.data.get()) - into.data.get());
}

}  // namespace cropzone
