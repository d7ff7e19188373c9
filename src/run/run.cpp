/*
 * Converts the inputs of a whole scenario once, presents them to the balance, and traces a result
 * that is not finite back to the input it came from. The "diversion" table, the first stress
 * input, sets the number of periods and land units for the rest. The balance's view points at
 * tables the scenario owns, and the search for an origin reads that same view.
 */
#include "run/run.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "errors.h"
#include "numbers/numbers.h"

namespace cropzone {
namespace {

// The land units of "diversion": the cells of its longest row after the time.
std::size_t landCount(const Table& diversion) {
  std::size_t lands = 0;
  for (std::size_t i = 0; i < rowCount(diversion); ++i) {
    // The first cell is the time, so a row of 5 cells has 4 land units; the inner max keeps an
    // empty row from wrapping below zero.
    lands = std::max(lands, std::max<std::size_t>(row(diversion, i).size(), 1) - 1);
  }
  return lands;
}

}  // namespace

LeakageFraction leakageFraction(const ParameterFiles& files) {
  const LineList& fraction = files[kLeakageDistribution];
  // A file without lines is passed on as no text, which keeps it apart from an empty first line.
  return convertLeakageFraction(
      fraction.lines.empty() ? std::nullopt : std::optional<std::string>(fraction.lines[0]),
      fraction.path);
}

Scenario scenarioFrom(RunInputs inputs) {
  Scenario scenario;
  const Table& diversion = inputs.stress[0].table;
  scenario.seasonFlags.reserve(rowCount(diversion));
  for (std::size_t i = 0; i < rowCount(diversion); ++i) {
    scenario.seasonFlags.push_back(seasonFlag(inputs.season, i));
  }
  scenario.lands = landParameters(inputs.parameters, landCount(diversion), inputs.stress[0].path);
  scenario.leakage = leakageFraction(inputs.parameters);
  // Moved last, because `diversion` refers into `inputs` and the steps above still read it.
  scenario.inputs = std::move(inputs);
  return scenario;
}

BalanceInputs balanceInputs(const Scenario& scenario) {
  const RunInputs& in = scenario.inputs;
  BalanceInputs balance;
  balance.scalars = in.scalars;
  for (std::size_t k = 0; k < kDatasets.size(); ++k) {
    // Table k takes its term from entry k of kDatasets, so both must keep the same order.
    balance.stress.push_back({&in.stress[k].table, in.stress[k].path, kDatasets[k].term});
  }
  balance.seasonFlags = scenario.seasonFlags;
  balance.lands = scenario.lands;
  return balance;
}

std::string nonFiniteOrigin(const BalanceInputs& in, const ParameterFiles& files,
                            SeriesId series, std::size_t row, std::size_t land) {
  const SeriesDefinition& definition = kSeries[series];
  const std::size_t period = in.firstPeriod + row;
  const auto uses = [](const auto& terms, auto term) {
    return std::find(terms.begin(), terms.end(), term) != terms.end();
  };
  const auto from = [](std::string_view path, std::size_t line, std::size_t column, double value) {
    std::string place = displayName(path) + ":" + std::to_string(line);
    if (column != 0) place += ":" + std::to_string(column);
    return "from " + place + ", which is " + numberToText(value);
  };
  for (const StressInput& stress : in.stress) {
    if (!uses(definition.stress, stress.term)) continue;
    // Cell 0 is the time, so land unit 0 is in cell 1, reported as column 2 because columns count
    // from 1.
    const double cell = cropzone::row(*stress.table, row)[land + 1];
    if (!std::isfinite(cell)) return from(stress.source, period + 1, land + 2, cell);
  }
  for (const LandLine& line : kLandLines) {
    if (!uses(definition.parameters, line.value)) continue;
    const double value = in.lands[land].value.*line.value;
    if (!std::isfinite(value)) return from(files[line.file].path, land + 2, 0, value);
  }
  for (const ScalarLine& line : kScalarLines) {
    // The first period takes the three steady-state factors in place of the
    // "et_factor" scalar; the later ones do not use them.
    const bool used = line.file == kSsFactors ? period == 0
                                              : !(line.file == kEtFactor && period == 0);
    if (!used || !uses(definition.scalars, line.value)) continue;
    const double value = in.scalars.*line.value;
    if (!std::isfinite(value)) return from(files[line.file].path, line.line + 1, 0, value);
  }
  // Reached only when no input the series uses was at fault, so the value arose in the arithmetic
  // itself.
  return "every input of land unit " + std::to_string(land + 1) +
         " is finite: its budget overflows the range of numbers";
}

}  // namespace cropzone
