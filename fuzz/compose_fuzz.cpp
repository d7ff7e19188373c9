// Fuzzes composing a time-series file from small arbitrary tables: the text
// must parse back into the same column names, scale factor, rows and value
// bits. Also the leakage scale text, which must always mean the fraction.
#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"
#include "numbers/numbers.h"
#include "output/output_set.h"
#include "output/timeseries.h"
#include "reference.h"
#include "whole_text.h"

namespace ref = cropzone::reference;

namespace {

bool sameDouble(double a, double b) {
  return std::isnan(a) ? std::isnan(b)
                       : std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// A double from the data: mostly a raw bit pattern, sometimes a value that
// random bits rarely hit.
double takeDouble(FuzzedDataProvider& in) {
  static constexpr double kSpecial[] = {0.0,
                                        -0.0,
                                        1.0,
                                        0.1,
                                        1e22,
                                        5e-324,
                                        2.2250738585072014e-308,
                                        1.7976931348623157e308,
                                        INFINITY,
                                        -INFINITY,
                                        NAN,
                                        99999999.0,
                                        1577880000.0};  // past the least marker
  if (in.ConsumeBool())
    return kSpecial[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kSpecial) - 1)];
  return std::bit_cast<double>(in.ConsumeIntegral<std::uint64_t>());
}

// The text without CR and LF: a scale-factor text comes from one line.
std::string oneLine(std::string text) {
  std::erase_if(text, [](char c) { return c == '\n' || c == '\r'; });
  return text;
}

// Padding rows around the fuzzed ones: a time of 7 and many values of 1.5.
constexpr std::size_t kPadRows = 8, kPadLength = 4100;  // 2 x 8 x 4100 cells > 2^16

// The data line a padding row must give.
std::string padLine() {
  std::string line = "  7.0";
  for (std::size_t k = 1; k < kPadLength; ++k) line += "  1.5";
  return line;
}

// Holds the elements of a data line against `cells`; the closing line has
// the end marker as its time.
void checkElements(std::string_view line, std::span<const double> cells, bool closing) {
  ref::check(line.starts_with("  "), "data line start", line);
  const std::vector<std::string_view> elements = ref::split(line.substr(2), "  ");
  ref::check(elements.size() == cells.size(), "element count", line);
  for (std::size_t k = 0; k < cells.size(); ++k) {
    if (k == 0 && closing) {
      ref::check(elements[0] == ref::endMarkerText(cells[0]), "end marker", line);
      continue;
    }
    double back = 0.0;
    ref::check(cropzone::parseDouble(elements[k], back) && sameDouble(back, cells[k]), "value",
               line);
    // Independently of our reader: the C library reads finite values the same.
    if (std::isfinite(cells[k])) {
      ref::check(sameDouble(ref::decimalValue(elements[k]), cells[k]), "value by strtod", line);
    }
  }
}

// Parses `text` back and holds it against what was composed. The first and
// last `padRows` rows are padding, compared as whole lines.
void checkParsesBack(const std::string& text, const cropzone::Table& table,
                     const std::string& name, const cropzone::ScaleFactor& sfac,
                     std::size_t padRows) {
  const std::size_t rows = cropzone::rowCount(table);
  const std::size_t columns = cropzone::row(table, 0).size() - 1;
  ref::check(!text.ends_with('\n'), "text ends with a line feed", text);
  const std::vector<std::string_view> lines = ref::split(text, "\n");
  ref::check(lines.size() == 8 + rows + 1, "line count", text);
  ref::check(lines[0] == "BEGIN attributes" && lines[4] == "END attributes" && lines[5].empty() &&
                 lines[6] == "BEGIN timeseries" && lines.back() == "END timeseries",
             "block lines", text);

  ref::check(lines[1].starts_with("  NAMES  "), "NAMES line", lines[1]);
  const std::string_view names = lines[1].substr(9);
  ref::check(columns == 0 ? names.empty() : ref::split(names, " ").size() == columns, "name count",
             lines[1]);
  if (columns > 0) {
    const std::vector<std::string_view> each = ref::split(names, " ");
    for (std::size_t i = 0; i < columns; ++i) {
      const std::string_view got = each[i];
      std::string number = std::to_string(i + 1);
      if (number.size() < 2) number.insert(0, "0");
      ref::check(got == name + number, "column name", got);
    }
  }
  std::string methods = "  METHODS ";
  for (std::size_t i = 0; i < columns; ++i) methods += i == 0 ? "stepwise" : " stepwise";
  ref::check(lines[2] == methods, "METHODS line", lines[2]);

  ref::check(lines[3].starts_with("  SFAC "), "SFAC line", lines[3]);
  const std::string_view factor = lines[3].substr(7);
  if (const auto* integer = std::get_if<std::int64_t>(&sfac)) {
    ref::check(cropzone::textToInteger(factor) == *integer, "integer scale factor", factor);
  } else if (const auto* real = std::get_if<double>(&sfac)) {
    double back = 0.0;
    ref::check(cropzone::parseDouble(factor, back) && sameDouble(back, *real),
               "double scale factor", factor);
  } else {
    ref::check(factor == std::get<std::string>(sfac), "text scale factor", factor);
  }

  for (std::size_t r = 0; r < rows; ++r) {
    const std::string_view line = lines[7 + r];
    if (r < padRows || r >= rows - padRows) {
      ref::check(line == padLine(), "padding line", line);
      continue;
    }
    checkElements(line, cropzone::row(table, r), false);
  }
  // The closing line repeats the last row after the end marker.
  checkElements(lines[7 + rows], cropzone::row(table, rows - 1), true);
}

// The SFAC text written for a leakage line must mean the line's fraction to
// MODFLOW 6: one word of at most 40 characters, only spaces and tabs around.
void checkLeakageScaleText(const std::string& line) {
  double fraction = 0.0;
  if (!cropzone::parseDouble(line, fraction)) return;
  const std::string written = cropzone::leakageScaleText(line, fraction);
  std::string_view word = written;
  while (!word.empty() && (word.front() == ' ' || word.front() == '\t')) word.remove_prefix(1);
  while (!word.empty() && (word.back() == ' ' || word.back() == '\t')) word.remove_suffix(1);
  ref::check(!word.empty() && word.size() <= 40, "scale word length", written);
  ref::check(ref::strip(word) == word, "white space around the scale word", written);
  double back = 0.0;
  ref::check(cropzone::parseDouble(word, back) && sameDouble(back, fraction), "scale word value",
             written);
  ref::check(written == line || written == cropzone::numberToText(fraction), "scale text source",
             written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // 0 to 2: a table with an integer, a double or a text scale factor;
  // 3: a leakage line; 4: a large table, padded, with the fuzzed rows in
  // its middle.
  const int kind = in.ConsumeIntegralInRange(0, 4);
  if (kind == 3) {
    checkLeakageScaleText(in.ConsumeRemainingBytesAsString());
    return 0;
  }

  std::string name;
  const std::size_t nameLength = in.ConsumeIntegralInRange<std::size_t>(0, 14);
  for (std::size_t i = 0; i < nameLength; ++i) {
    name += "abcdefghijklmnopqrstuvwxyz_"[in.ConsumeIntegralInRange(0, 26)];
  }
  cropzone::ScaleFactor sfac = std::int64_t{1};
  if (kind == 0) sfac = in.ConsumeIntegral<std::int64_t>();
  if (kind == 1) sfac = takeDouble(in);
  if (kind == 2) sfac = oneLine(in.ConsumeRandomLengthString(60));

  cropzone::Table table;
  auto pad = [&] {
    for (std::size_t r = 0; r < kPadRows; ++r) {
      table.cells.push_back(7.0);
      table.cells.insert(table.cells.end(), kPadLength - 1, 1.5);
      cropzone::endRow(table);
    }
  };
  if (kind == 4) pad();
  const std::size_t fuzzedRows = in.ConsumeIntegralInRange<std::size_t>(0, 6);
  std::optional<std::size_t> emptyRow;  // the first row without a time, from 1
  for (std::size_t r = 0; r < fuzzedRows; ++r) {
    // The first row sets the column count, later rows may be longer or
    // shorter; now and then a row lacks even its time.
    const bool first = cropzone::rowCount(table) == 0;
    const std::size_t length = in.ConsumeIntegralInRange<std::size_t>(0, first ? 120 : 8);
    for (std::size_t k = 0; k < length; ++k) table.cells.push_back(takeDouble(in));
    cropzone::endRow(table);
    if (length == 0 && !emptyRow) emptyRow = cropzone::rowCount(table);
  }
  if (kind == 4) pad();
  const std::size_t rows = cropzone::rowCount(table);

  const auto compose = [&] {
    return cropzone::testing_text::wholeFileText(
        cropzone::composeAttributes(cropzone::columnCount(table), name, sfac), table, "out.ts");
  };
  if (rows == 0 || emptyRow) {
    try {
      (void)compose();
      ref::fail("a table without rows or with a row without time was composed");
    } catch (const cropzone::IndexError& error) {
      if (emptyRow) {
        ref::check(error.message == "row " + std::to_string(*emptyRow) +
                                        " of a time-series table has no time",
                   "the first row without time", error.what());
      }
    }
    return 0;
  }
  checkParsesBack(compose(), table, name, sfac, kind == 4 ? kPadRows : 0);
  return 0;
}
