#include "inputs/run_inputs.h"

#include <cmath>

#include "errors.h"
#include "numbers/numbers.h"
#include "output/timeseries.h"

namespace cropzone {
namespace {

// Line `index` (from 0) of a line file, which must have it for `purpose`.
std::string_view requireLine(const LineList& file, std::size_t index, std::string_view purpose) {
  if (index >= file.lines.size()) {
    throw missingItem(Where{file.path}, Missing::kLine, file.lines.size(), index + 1, purpose);
  }
  return file.lines[index];
}

// Line `index` of a parameter file as a double.
double doubleLine(const LineList& file, std::size_t index, std::string_view purpose) {
  return textToDouble(requireLine(file, index, purpose), Where{file.path, index + 1});
}

}  // namespace

Scalars convertScalars(const ParameterFiles& files) {
  Scalars scalars;
  for (const ScalarLine& line : kScalarLines) {
    scalars.*line.value = doubleLine(files[line.file], line.line, line.purpose);
  }
  return scalars;
}

void requirePeriods(const StressTable& diversion) {
  const Table& table = diversion.table;
  if (rowCount(table) == 0) return;
  if (row(table, 0).size() < 2) {
    throw RuleError(
        "no land-unit column: every row needs the period time and one value per land unit",
        Where{diversion.path, 1});
  }
  // Row i's time is the start of stress period i. MODFLOW 6 steps through
  // the rows in order and does not check them: times that do not increase
  // make it apply the wrong row's values without a word.
  for (std::size_t i = 0; i < rowCount(table); ++i) {
    const double time = row(table, i)[0];
    const Where where{diversion.path, i + 1, 1};
    if (!std::isfinite(time)) {
      throw RuleError("period time " + numberToText(time) +
                          " must be a finite number, greater than the previous one and below " +
                          numberToText(kEndMarker),
                      where);
    }
    if (i > 0 && !(time > row(table, i - 1)[0])) {
      throw RuleError("period time " + numberToText(time) + " must be greater than the previous one (" +
                          numberToText(row(table, i - 1)[0]) + ")",
                      where);
    }
    if (!(time < static_cast<double>(kEndMarker))) {
      throw RuleError("period time " + numberToText(time) + " must be below " + numberToText(kEndMarker) +
                          ", the time from which the last values hold",
                      where);
    }
  }
}

RunInputs readRunInputs(const std::string& tag) {
  RunInputs in;
  in.tag = tag;
  for (std::size_t k = 0; k < kParameterFileCount; ++k) {
    in.parameters[k] = readLines(parameterFileName(kParameterKeys[k]), k == 0);
  }
  in.scalars = convertScalars(in.parameters);
  in.season = readLines(seasonFileName(tag), true);
  Buffer scratch;  // one read buffer serves the eight tables in turn
  for (std::size_t k = 0; k < kDatasets.size(); ++k) {
    in.stress[k] = readStress(stressFileName(kDatasets[k].name, tag), &scratch);
    if (k == 0) requirePeriods(in.stress[0]);
  }
  return in;
}

std::string nonFiniteOrigin(const RunInputs& in, SeriesId series, std::size_t period,
                            std::size_t land) {
  // Leakage is the diversion times its factor; every other series takes
  // every input of the budget.
  const bool leakage = series == kLeakageRates;
  const auto from = [](const std::string& path, std::size_t line, std::size_t column,
                       double value) {
    std::string place = displayName(path) + ":" + std::to_string(line);
    if (column != 0) place += ":" + std::to_string(column);
    return "from " + place + ", which is " + numberToText(value);
  };
  for (std::size_t k = 0; k < kDatasets.size(); ++k) {
    if (leakage && kDatasets[k].term != &LandStress::diversion) continue;
    const double cell = row(in.stress[k].table, period)[land + 1];
    if (!std::isfinite(cell)) return from(in.stress[k].path, period + 1, land + 2, cell);
  }
  for (const LandLine& line : kLandLines) {
    if (leakage && line.file != kLeakageProps) continue;
    const LineList& file = in.parameters[line.file];
    double value = 0.0;
    parseDouble(file.lines[land + 1], value);  // converted without fault by the balance
    if (!std::isfinite(value)) return from(file.path, land + 2, 0, value);
  }
  for (const ScalarLine& line : kScalarLines) {
    // The first period takes the three steady-state factors in place of the
    // "et_factor" scalar; the later ones do not use them.
    const bool used = line.file == kSsFactors ? period == 0
                                              : !(line.file == kEtFactor && period == 0);
    const bool leakageTerm =
        line.value == &Scalars::leakageProps || line.value == &Scalars::ssDiversionScale;
    if (!used || (leakage && !leakageTerm)) continue;
    const double value = in.scalars.*line.value;
    if (!std::isfinite(value)) return from(in.parameters[line.file].path, line.line + 1, 0, value);
  }
  return "every input of land unit " + std::to_string(land + 1) +
         " is finite: its budget overflows the range of numbers";
}

BalanceInputs balanceInputs(const RunInputs& in) {
  BalanceInputs balance;
  balance.scalars = in.scalars;
  for (std::size_t k = 0; k < kDatasets.size(); ++k) {
    balance.stress.push_back({&in.stress[k].table, in.stress[k].path, kDatasets[k].term});
  }
  balance.seasonFlag = [&season = in.season](std::size_t period) {
    const std::string_view line =
        requireLine(season, period, "stress period " + std::to_string(period + 1));
    return textToInteger(line, Where{season.path, period + 1});
  };
  balance.landParameters = [&files = in.parameters](std::size_t land) {
    const std::string purpose = "land unit " + std::to_string(land + 1);
    LandParameters values{};
    for (const LandLine& line : kLandLines) {
      values.*line.value = doubleLine(files[line.file], land + 1, purpose);
    }
    return values;
  };
  return balance;
}

}  // namespace cropzone
