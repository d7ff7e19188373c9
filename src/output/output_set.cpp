#include "output/output_set.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <tuple>
#include <utility>

#include "errors.h"
#include "numbers/numbers.h"

namespace cropzone {
namespace {

// MODFLOW 6 reads the SFAC word as at most this many characters and cuts a
// longer one without a word.
constexpr std::size_t kModflowWordLength = 40;

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string outputName(const OutputDefinition& definition, std::string_view tag) {
  std::string name(definition.prefix);
  name += tag;
  name += definition.suffix;
  return name;
}

std::string leakageScaleText(std::string_view line, double fraction) {
  std::string_view word = line;
  while (!word.empty() && isSpaceOrTab(word.front())) word.remove_prefix(1);
  while (!word.empty() && isSpaceOrTab(word.back())) word.remove_suffix(1);
  double value;
  const bool readsAsWritten = !word.empty() && word.size() <= kModflowWordLength &&
                              trimWhiteSpace(word).size() == word.size() && parseDouble(word, value);
  return readsAsWritten ? std::string(line) : numberToText(fraction);
}

void requireStressPeriod(std::size_t periods, const std::string& periodsSource) {
  if (periods == 0) {
    throw IndexError("has no rows: there is no stress period to write", Where{periodsSource});
  }
}

LeakageFraction convertLeakageFraction(std::optional<std::string> line, std::string source) {
  LeakageFraction leakage{std::move(line), std::move(source), {}};
  try {
    if (!leakage.line) {
      throw missingItem(Where{leakage.source}, Missing::kLine, 0, 1, "the leakage fraction");
    }
    leakage.value.value = textToDouble(*leakage.line, Where{leakage.source, 1});
  } catch (...) {
    leakage.value.error = std::current_exception();
  }
  return leakage;
}

double leakageFractionValue(const LeakageFraction& leakage) {
  if (leakage.value.error) std::rethrow_exception(leakage.value.error);
  return leakage.value.value;
}

std::vector<OutputFile> outputFiles(std::string_view tag, const LeakageFraction& leakage) {
  const double fraction = leakageFractionValue(leakage);
  std::vector<OutputFile> files;
  for (const OutputDefinition& output : kOutputs) {
    ScaleFactor sfac = std::int64_t{1};
    double value = 1.0;
    if (output.scale == Scale::kLeakageFraction) {
      sfac = leakageScaleText(*leakage.line, fraction);
      value = fraction;
    }
    if (output.scale == Scale::kOneMinusLeakageFraction) {
      value = 1.0 - fraction;
      sfac = value;
    }
    files.push_back(
        {outputName(output, tag), output.series, output.seriesName, std::move(sfac), value});
  }
  return files;
}

namespace {

// Whether every cell is finite: the quick pass over a whole table before
// looking row by row for where a value is not.
bool allFinite(const Cells& cells) {
  return std::all_of(cells.begin(), cells.end(), [](double cell) { return std::isfinite(cell); });
}

}  // namespace

bool writtenBefore(const NonFiniteValue& a, const NonFiniteValue& b) {
  // A scale factor (no period) comes before its file's rows.
  const auto order = [](const NonFiniteValue& v) {
    return std::tuple(v.file, v.period.has_value(), v.period.value_or(0), v.land);
  };
  return order(a) < order(b);
}

std::optional<NonFiniteValue> firstNonFiniteValue(const SeriesTables& tables,
                                                  const std::vector<OutputFile>& files,
                                                  std::size_t firstPeriod) {
  // MODFLOW 6 reads NaN and the infinities, then stops with a floating-point
  // exception in the middle of the simulation. The times are checked where
  // they are read; the closing row repeats the last row.
  // A table that two files write is looked at once, for the first of them.
  ById<SeriesId, bool> looked{};
  for (std::size_t f = 0; f < files.size(); ++f) {
    const double sfac = files[f].sfacValue;
    if (!std::isfinite(sfac)) return NonFiniteValue{f, std::nullopt, 0, sfac};
    if (std::exchange(looked[files[f].series], true)) continue;
    const Table& table = tables[files[f].series];
    if (allFinite(table.cells)) continue;
    for (std::size_t i = 0; i < rowCount(table); ++i) {
      const std::span<const double> cells = row(table, i);
      for (std::size_t k = 1; k < cells.size(); ++k) {
        if (!std::isfinite(cells[k])) {
          return NonFiniteValue{f, firstPeriod + i, k - 1, cells[k], cells[0]};
        }
      }
    }
  }
  return std::nullopt;
}

RuleError nonFiniteValueError(const NonFiniteValue& bad, const std::vector<OutputFile>& files,
                              const std::string& origin) {
  const OutputFile& file = files[bad.file];
  std::string message;
  if (bad.period) {
    message = "period " + std::to_string(*bad.period + 1) + " (time " + numberToText(bad.time) +
              "), column " + std::string(file.seriesName) +
              columnNumberText(static_cast<std::int64_t>(bad.land + 1));
  } else {
    message = "scale factor (SFAC)";
  }
  message += ": the value is " + numberToText(bad.value) + ", which MODFLOW 6 cannot read";
  if (!origin.empty()) message += " (" + origin + ")";
  return RuleError(std::move(message), Where{file.name});
}

std::vector<std::vector<std::size_t>> groupsByTable(const std::vector<OutputFile>& files) {
  std::vector<std::vector<std::size_t>> groups;
  ById<SeriesId, bool> grouped{};
  for (const OutputFile& first : files) {
    if (std::exchange(grouped[first.series], true)) continue;
    std::vector<std::size_t>& group = groups.emplace_back();
    for (std::size_t f = 0; f < files.size(); ++f) {
      if (files[f].series == first.series) group.push_back(f);
    }
  }
  return groups;
}

}  // namespace cropzone
