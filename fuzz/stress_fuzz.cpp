// Fuzzes the conversion of a stress table's text: on success one row per
// line and one cell per comma-separated piece, each the value the number
// rules give its text; on failure the first bad cell in reading order, with
// its line and cell number, and a one-line report.
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"
#include "inputs/stress.h"
#include "numbers/numbers.h"
#include "reference.h"

namespace ref = cropzone::reference;

namespace {

// The first cell that is no number: its text, line and cell number.
struct BadCell {
  std::string text;
  std::size_t line = 0;
  std::size_t column = 0;
};

bool sameDouble(double a, double b) {
  return std::isnan(a) ? std::isnan(b)
                       : std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The table a text must give: its rows, or the first cell that is no number.
struct Expected {
  std::vector<std::vector<double>> rows;
  std::optional<BadCell> bad;
};

Expected expectedTable(std::string_view text) {
  Expected expected;
  const std::vector<std::string> lines = ref::lines(text);
  for (std::size_t l = 0; l < lines.size() && !expected.bad; ++l) {
    std::vector<double>& cells = expected.rows.emplace_back();
    const std::vector<std::string_view> pieces = ref::split(lines[l], ",");
    for (std::size_t c = 0; c < pieces.size(); ++c) {
      double value = 0.0;
      if (!cropzone::parseDouble(pieces[c], value)) {
        expected.bad = BadCell{std::string(pieces[c]), l + 1, c + 1};
        break;
      }
      cells.push_back(value);
    }
  }
  return expected;
}

// Parses `text` and holds the outcome against `expected`, whose rows come
// after `padRows` rows of one zero and are followed by as many.
void checkTable(std::string_view text, const Expected& expected, std::size_t padRows) {
  const std::vector<double> zero{0.0};
  try {
    const cropzone::Table table = cropzone::parseStressText(text, "t.csv");
    ref::check(!expected.bad, "a table with a bad cell was accepted", text);
    const std::size_t rows = expected.rows.size() + 2 * padRows;
    ref::check(cropzone::rowCount(table) == rows, "row count", text);
    ref::check(table.rowStart.back() == table.cells.size(), "row starts", text);
    for (std::size_t r = 0; r < rows; ++r) {
      const bool pad = r < padRows || r >= padRows + expected.rows.size();
      const std::vector<double>& want = pad ? zero : expected.rows[r - padRows];
      const std::span<const double> got = cropzone::row(table, r);
      ref::check(got.size() == want.size(), "cell count", std::to_string(r + 1));
      for (std::size_t c = 0; c < got.size(); ++c) {
        ref::check(sameDouble(got[c], want[c]), "cell value", std::to_string(r + 1));
      }
    }
  } catch (const cropzone::ConversionError& error) {
    ref::check(expected.bad.has_value(), "a good table was refused", error.what());
    const BadCell& bad = *expected.bad;
    const std::size_t line = bad.line + padRows;
    ref::check(error.message == "Invalid double" && error.source == bad.text && !error.position,
               "error message or source", error.what());
    ref::check(error.where.path == "t.csv" && error.where.line == line &&
                   error.where.column == bad.column,
               "error place", error.what());
    const std::string_view report = error.what();
    ref::check(report.starts_with("t.csv:" + std::to_string(line) + ":" +
                                  std::to_string(bad.column) + ": Invalid double: \""),
               "report layout", report);
    // Any byte the terminal would act on is escaped: the report stays one line.
    for (const char c : report) {
      ref::check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "control byte in the report",
                 report);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!text.starts_with('\x01')) {
    checkTable(text, expectedTable(text), 0);
    return 0;
  }
  // A large table is read in two parts, cut at a line end near its middle.
  // Half a megabyte of rows of "0" on each side puts the fuzzed text, with
  // its line ends, at the cut.
  static const std::string pad = [] {
    std::string zeros;
    for (std::size_t i = 0; i < (std::size_t{1} << 18); ++i) zeros += "0\n";
    return zeros;
  }();
  const std::string middle = std::string(text.substr(1)) + "\n";
  checkTable(pad + middle + pad, expectedTable(middle), std::size_t{1} << 18);
  return 0;
}
