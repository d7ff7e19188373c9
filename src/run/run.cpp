#include "run/run.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <utility>

#include "errors.h"
#include "numbers/numbers.h"

namespace cropzone {
namespace {

// The value `convert` returns, or the error it throws, kept for later.
template <class T, class Convert>
Converted<T> keepingError(Convert convert) {
  try {
    return {convert(), nullptr};
  } catch (...) {
    return {T{}, std::current_exception()};
  }
}

// The land units of "diversion": the cells of its longest row after the time.
std::size_t landCount(const Table& diversion) {
  std::size_t lands = 0;
  for (std::size_t i = 0; i < rowCount(diversion); ++i) {
    lands = std::max(lands, std::max<std::size_t>(row(diversion, i).size(), 1) - 1);
  }
  return lands;
}

}  // namespace

Scenario scenarioFrom(RunInputs inputs) {
  Scenario scenario;
  const Table& diversion = inputs.stress[0].table;
  const LineList& season = inputs.season;
  scenario.seasonFlags.reserve(rowCount(diversion));
  for (std::size_t i = 0; i < rowCount(diversion); ++i) {
    scenario.seasonFlags.push_back(keepingError<std::int64_t>([&] {
      const std::string_view line = requireLine(season, i, "stress period " + std::to_string(i + 1));
      return textToInteger(line, Where{season.path, i + 1});
    }));
  }
  const std::size_t lands = landCount(diversion);
  scenario.lands.reserve(lands);
  for (std::size_t j = 0; j < lands; ++j) {
    scenario.lands.push_back(keepingError<LandParameters>([&] {
      const std::string purpose = "land unit " + std::to_string(j + 1);
      LandParameters values{};
      for (const LandLine& line : kLandLines) {
        values.*line.value = doubleLine(inputs.parameters[line.file], j + 1, purpose);
      }
      return values;
    }));
  }
  const LineList& fraction = inputs.parameters[kLeakageDistribution];
  scenario.leakage = leakageFraction(
      fraction.lines.empty() ? std::nullopt : std::optional<std::string>(fraction.lines[0]),
      fraction.path);
  scenario.inputs = std::move(inputs);
  return scenario;
}

Scenario loadScenario(const std::string& tag) { return scenarioFrom(readRunInputs(tag)); }

BalanceInputs balanceInputs(const Scenario& scenario) {
  const RunInputs& in = scenario.inputs;
  BalanceInputs balance;
  balance.scalars = in.scalars;
  for (std::size_t k = 0; k < kDatasets.size(); ++k) {
    balance.stress.push_back({&in.stress[k].table, in.stress[k].path, kDatasets[k].term});
  }
  balance.seasonFlags = scenario.seasonFlags;
  balance.lands = scenario.lands;
  return balance;
}

std::string nonFiniteOrigin(const Scenario& scenario, std::size_t series, std::size_t period,
                            std::size_t land) {
  const RunInputs& in = scenario.inputs;
  const SeriesDefinition& definition = kSeries[series];
  const auto uses = [](const auto& terms, auto term) {
    return std::find(terms.begin(), terms.end(), term) != terms.end();
  };
  const auto from = [](const std::string& path, std::size_t line, std::size_t column,
                       double value) {
    std::string place = displayName(path) + ":" + std::to_string(line);
    if (column != 0) place += ":" + std::to_string(column);
    return "from " + place + ", which is " + numberToText(value);
  };
  for (std::size_t k = 0; k < kDatasets.size(); ++k) {
    if (!uses(definition.stress, kDatasets[k].term)) continue;
    const double cell = row(in.stress[k].table, period)[land + 1];
    if (!std::isfinite(cell)) return from(in.stress[k].path, period + 1, land + 2, cell);
  }
  for (const LandLine& line : kLandLines) {
    if (!uses(definition.parameters, line.value)) continue;
    const double value = scenario.lands[land].value.*line.value;
    if (!std::isfinite(value)) return from(in.parameters[line.file].path, land + 2, 0, value);
  }
  for (const ScalarLine& line : kScalarLines) {
    // The first period takes the three steady-state factors in place of the
    // "et_factor" scalar; the later ones do not use them.
    const bool used = line.file == kSsFactors ? period == 0
                                              : !(line.file == kEtFactor && period == 0);
    if (!used || !uses(definition.scalars, line.value)) continue;
    const double value = in.scalars.*line.value;
    if (!std::isfinite(value)) return from(in.parameters[line.file].path, line.line + 1, 0, value);
  }
  return "every input of land unit " + std::to_string(land + 1) +
         " is finite: its budget overflows the range of numbers";
}

void writeTimeSeries(Scenario& scenario) {
  RunInputs& in = scenario.inputs;
  SeriesTables series = computeSeriesTables(balanceInputs(scenario));
  const std::vector<OutputFile> files =
      planOutputSet(series, in.tag, scenario.leakage, in.stress[0].path);
  if (const std::optional<NonFiniteValue> bad = firstNonFiniteValue(series, files)) {
    const std::string origin =
        bad->period ? nonFiniteOrigin(scenario, files[bad->file].series, *bad->period, bad->land)
                    : "from " + displayName(scenario.leakage.source) + ":1";
    throw nonFiniteValueError(*bad, series, files, origin);
  }
  // The stress tables are no longer needed: give their memory back before
  // the output files are composed.
  in.stress = {};
  writeOutputSet(series, files);
}

}  // namespace cropzone
