#include "report/report.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

#include "numbers/numbers.h"
#include "output/file_set.h"
#include "output/output_set.h"

namespace cropzone::report {
namespace {

void appendNumber(std::string& out, double value) {
  char text[kMaxNumberText];
  out += ',';
  out.append(text, writeNumber(text, value));
}

// One row of the observation table: period, time, land unit, the terms.
void appendObservation(std::string& out, const Period& period, std::size_t land,
                       const Terms& terms) {
  out += std::to_string(period.index + 1);
  appendNumber(out, period.time);
  out += ',';
  out += std::to_string(land + 1);
  for (const double value : terms) appendNumber(out, value);
  out += '\n';
}

std::string periodText(std::size_t index) { return "stress period " + std::to_string(index + 1); }
std::string landText(std::size_t land) { return "land unit " + std::to_string(land + 1); }

// The place of a cell of a stress table: row i is line i+1 (every line is a
// row), column c is cell c+1.
Where cellPlace(const std::string& path, std::size_t row, std::size_t column) {
  return Where{path, row + 1, column + 1};
}

// Gathers the report in one pass of the budget walk: the period sums, the
// land volumes, the pumping map and the checks that look at the values the
// run uses (so that only those are looked at, and each once).
struct Collector {
  ReportData& data;
  const RunInputs& inputs;
  double leakageFraction;
  std::vector<std::size_t> landBin;  // the pumping map's bin of each land unit
  std::size_t landsChecked = 0;      // land units whose parameters were checked
  std::vector<double> lengths;       // of every period
  Terms sums{};                      // of the period being walked
  double length = 0;                 // of the period being walked
  std::size_t mapRow = 0;            // the pumping map's first bin of that period
  std::string* observations = nullptr;  // the observation rows, when kept

  void beginPeriod(const Period& period) {
    sums = {};
    length = lengths[period.index];
    mapRow = period.index * data.pumping.periodBins / data.pumping.periods * data.pumping.landBins;
    const std::int64_t flag = period.factors.seasonFlag;
    if (flag != 0 && flag != 1) {
      addPlace(data.checks[kSeasonFlags], [&] {
        return Place{Where{inputs.season.path, period.index + 1},
                     "flag " + numberToText(flag) + " (" + periodText(period.index) + ")"};
      });
    }
  }

  void land(const Period& period, std::size_t j, const LandParameters& parameters,
            const LandStress& stress, const LandBudget& budget) {
    const Terms terms = landTerms(stress, budget, leakageFraction);
    if (observations) appendObservation(*observations, period, j, terms);
    if (j == data.landVolumes.size()) data.landVolumes.push_back(Terms{});
    Terms& volumes = data.landVolumes[j];
    for (const TermId k : kTermIds) {
      sums[k] += terms[k];
      volumes[k] += terms[k] * length;
    }
    const std::size_t bin = mapRow + landBin[j];
    data.pumping.sum[bin] -= terms[kPumpIrr] + terms[kPumpSemi];
    ++data.pumping.count[bin];

    for (std::size_t k = 0; k < kDatasets.size(); ++k) {
      const double value = stress.*kDatasets[k].term;
      if (value < 0) {
        addPlace(data.checks[kNegativeStress], [&] {
          return Place{cellPlace(inputs.stress[k].path, period.index, j + 1),
                       numberToText(value) + " (" + landText(j) + ", " +
                           periodText(period.index) + ")"};
        });
      } else if (!std::isfinite(value)) {
        addPlace(data.checks[kNotFinite], [&] {
          return Place{cellPlace(inputs.stress[k].path, period.index, j + 1),
                       numberToText(value) + " (" + landText(j) + ", " +
                           periodText(period.index) + ")"};
        });
      }
    }
    if (j == landsChecked) {
      checkLand(j, parameters, budget);
      ++landsChecked;
    }
  }

  void endPeriod(const Period& period) {
    data.periods.push_back({period.index, period.time, length,
                            period.factors.seasonFlag, period.landCount, sums});
  }

  // The checks of a land unit's parameter lines, made the first time the
  // walk meets the unit (they are the same in every period).
  void checkLand(std::size_t j, const LandParameters& values, const LandBudget& budget) {
    const Scalars& scalars = inputs.scalars;
    const auto lineOf = [&](ParameterFileId file) {
      return Where{inputs.parameters[file].path, j + 2};
    };
    const auto product = [&](double scalar, double value, double result) {
      // The factors as read; their product with the digits they carry.
      return landText(j) + ": " + numberToText(scalar) + " x " + numberToText(value) + " = " +
             roundedText(result);
    };
    struct Fraction {
      ParameterFileId file;
      double scalar, value, result;
    };
    for (const Fraction& f : {
             Fraction{kLeakageProps, scalars.leakageProps, values.leakageProps,
                      budget.leakageFactor},
             Fraction{kInfilPropsIrr, scalars.infilPropsIrr, values.infilPropsIrr,
                      budget.infilFractionIrr},
             Fraction{kInfilPropsSemi, scalars.infilPropsSemi, values.infilPropsSemi,
                      budget.infilFractionSemi},
         }) {
      if (f.result < 0 || f.result > 1) {
        addPlace(data.checks[kFractions],
                 [&] { return Place{lineOf(f.file), product(f.scalar, f.value, f.result)}; });
      }
    }
    for (const Fraction& f : {
             Fraction{kInfilMaxFactorsIrr, scalars.infilMaxFactorsIrr, values.infilMaxFactorsIrr,
                      budget.infilMaxIrr},
             Fraction{kInfilMaxFactorsSemi, scalars.infilMaxFactorsSemi,
                      values.infilMaxFactorsSemi, budget.infilMaxSemi},
         }) {
      if (f.result < 1) {
        addPlace(data.checks[kCapFactors],
                 [&] { return Place{lineOf(f.file), product(f.scalar, f.value, f.result)}; });
      }
    }
    // The runoff factor is the product limited to at most 0: a positive
    // product gives no runoff at all, which is rarely what was meant.
    const double runoffProduct = scalars.runoffFactors * values.runoffFactors;
    if (runoffProduct > 0) {
      addPlace(data.checks[kPositiveRunoff], [&] {
        return Place{lineOf(kRunoffFactors),
                     product(scalars.runoffFactors, values.runoffFactors, runoffProduct)};
      });
    }
    for (const LandLine& line : kLandLines) {
      const double value = values.*line.value;
      if (!std::isfinite(value)) {
        addPlace(data.checks[kNotFinite], [&] {
          return Place{lineOf(line.file), numberToText(value) + " (" + landText(j) + ")"};
        });
      }
    }
  }
};

// The length of every period by the one rule of the TDIS module, and
// where the last came from.
std::vector<double> lengthsOf(const std::vector<double>& times,
                              const std::optional<TimeDiscretisation>& tdis, LastLength& last) {
  mf6::PeriodLengths lengths = mf6::periodLengths(times, std::nullopt, tdis ? &*tdis : nullptr);
  last = lengths.last;
  return std::move(lengths.lengths);
}

// Notes of what the run leaves unused: rows past the last period, cells past
// a period's land units, lines past those the run reads.
void checkUnused(const RunInputs& in, std::size_t periods, std::size_t landUnits,
                 const std::array<bool, kDatasets.size()>& widerInEveryRow,
                 CheckResults& results) {
  CheckResult& unused = results[kUnused];
  const Table& diversion = in.stress[0].table;
  for (std::size_t k = 0; k < in.stress.size(); ++k) {
    const StressTable& table = in.stress[k];
    const std::size_t rows = rowCount(table.table);
    if (rows > periods) {
      addPlace(unused, [&] {
        return Place{Where{table.path, periods + 1},
                     std::to_string(rows) + " rows; the run uses " + std::to_string(periods)};
      });
    }
    // "diversion" sets the land units of each period; a table wider in
    // every row is one finding of its own, not a note per row.
    if (k == 0 || widerInEveryRow[k]) continue;
    for (std::size_t i = 0; i < std::min(rows, periods); ++i) {
      const std::size_t used = row(diversion, i).size();
      const std::size_t cells = row(table.table, i).size();
      if (cells > used) {
        addPlace(unused, [&] {
          return Place{cellPlace(table.path, i, used),
                       std::to_string(cells) + " cells; the run uses " + std::to_string(used) +
                           " (" + periodText(i) + ")"};
        });
      }
    }
  }
  const auto extraLines = [&](const LineList& file, std::size_t used) {
    if (file.lines.size() <= used) return;
    addPlace(unused, [&] {
      return Place{Where{file.path, used + 1}, std::to_string(file.lines.size()) +
                                                   " lines; the run uses " + std::to_string(used)};
    });
  };
  extraLines(in.season, periods);
  for (std::size_t k = 0; k < kParameterFileCount; ++k) {
    std::size_t used = landUnits + 1;
    if (k == kLeakageDistribution) used = 1;
    if (k == kSsFactors) used = 3;
    extraLines(in.parameters[k], used);
  }
}

// The model-wide scalars that are not finite.
void checkScalars(const RunInputs& in, CheckResults& results) {
  for (const ScalarLine& line : kScalarLines) {
    const double value = in.scalars.*line.value;
    if (std::isfinite(value)) continue;
    addPlace(results[kNotFinite], [&] {
      return Place{Where{in.parameters[line.file].path, line.line + 1},
                   numberToText(value) + " (" + std::string(line.purpose) + ")"};
    });
  }
}

}  // namespace

namespace {

// Term K of one land unit, taken as its row of kTerms says. The row is known
// when the program is compiled, so this is a plain load or a few operations:
// no call through a pointer for each term of each budget.
template <std::size_t K>
double termValue(const LandStress& stress, const LandBudget& budget, double leakageFraction) {
  constexpr TermDefinition term = kTerms[TermId{K}];
  if constexpr (term.budget != nullptr) {
    return budget.*term.budget;
  } else if constexpr (term.stress != nullptr) {
    return stress.*term.stress;
  } else {
    return term.derived(budget, leakageFraction);
  }
}

template <std::size_t... K>
Terms termValues(const LandStress& stress, const LandBudget& budget, double leakageFraction,
                 std::index_sequence<K...>) {
  return Terms{termValue<K>(stress, budget, leakageFraction)...};
}

}  // namespace

Terms landTerms(const LandStress& stress, const LandBudget& budget, double leakageFraction) {
  return termValues(stress, budget, leakageFraction, std::make_index_sequence<kTermCount>());
}

std::size_t countOf(const CheckResults& results, Severity severity) {
  std::size_t count = 0;
  for (const CheckId k : allIds<CheckId>()) {
    if (kChecks[k].severity == severity) count += results[k].count;
  }
  return count;
}

void checkAgainstTdis(const std::vector<double>& times, const std::string& source,
                      const TimeDiscretisation& tdis, CheckResults& results) {
  results[kTdisPeriodCount].ran = true;
  results[kTdisStarts].ran = true;
  const std::size_t modelPeriods = tdis.lengths.size();
  if (modelPeriods != times.size()) {
    addPlace(results[kTdisPeriodCount], [&] {
      return Place{Where{tdis.path},
                   std::to_string(modelPeriods) + " stress periods; the tables have " +
                       std::to_string(times.size())};
    });
  }
  const mf6::StartsComparison starts = mf6::compareStarts(times, tdis);
  if (starts.differing.empty()) return;
  CheckResult& result = results[kTdisStarts];
  // One cause of every difference is one finding, with its fixes.
  if (starts.steadyState) {
    addPlace(result, [&] { return Place{Where{tdis.periodsFile(), tdis.lines[0]},
                                        mf6::steadyStateCause(times, tdis)}; });
    return;
  }
  if (starts.unitRatio != 0) {
    addPlace(result, [&] {
      return Place{Where{source, 2, 1}, mf6::timeUnitCause(starts.unitRatio, tdis)};
    });
    return;
  }
  for (const std::size_t i : starts.differing) {
    addPlace(result, [&] {
      return Place{Where{source, i + 1, 1}, "time " + numberToText(times[i]) + "; the model starts " +
                                                periodText(i) + " at " + numberToText(starts.starts[i])};
    });
  }
}

namespace {

// The time in column 0 of row `i` of `table`.
double timeOf(const Table& table, std::size_t i) { return row(table, i)[0]; }

// What a table's first differing time most likely means: the time of
// diversion's next row is a row missing above it, that of its row before is
// a row too many.
std::string shiftCause(const Table& table, const Table& diversion, std::size_t i,
                       std::size_t periods) {
  const double time = timeOf(table, i);
  if (i + 1 < periods && sameTime(time, timeOf(diversion, i + 1))) {
    return ": it is diversion's time of row " + std::to_string(i + 2) +
           ", so a row above it is missing and every later row is a period early";
  }
  if (i > 0 && sameTime(time, timeOf(diversion, i - 1))) {
    return ": it is diversion's time of row " + std::to_string(i) +
           ", so a row above it is one too many and every later row is a period late";
  }
  return "";
}

}  // namespace

std::array<bool, kDatasets.size()> checkTablesAgainstDiversion(
    const std::array<StressTable, kDatasets.size()>& stress, std::size_t periods,
    CheckResults& results) {
  std::array<bool, kDatasets.size()> wide{};
  const Table& diversion = stress[0].table;
  periods = std::min(periods, rowCount(diversion));
  std::size_t wideTables = 0;
  for (std::size_t k = 1; k < stress.size(); ++k) {
    const Table& table = stress[k].table;
    const std::size_t rows = std::min(rowCount(table), periods);
    std::size_t differing = 0, first = 0;
    bool wider = rows > 0;
    for (std::size_t i = 0; i < rows; ++i) {
      if (!sameTime(timeOf(table, i), timeOf(diversion, i)) && differing++ == 0) first = i;
      wider = wider && row(table, i).size() > row(diversion, i).size();
    }
    if (differing > 0) {
      addPlace(results[kTableTimes], [&] {
        return Place{cellPlace(stress[k].path, first, 0),
                     "time " + numberToText(timeOf(table, first)) + " where diversion has " +
                         numberToText(timeOf(diversion, first)) + " (row " +
                         std::to_string(first + 1) + ")" +
                         shiftCause(table, diversion, first, periods) + "; " +
                         std::to_string(differing) + " of " + std::to_string(rows) +
                         " rows differ"};
      });
    }
    wide[k] = wider;
    wideTables += wider ? 1 : 0;
  }
  if (wideTables == 0) return wide;
  const std::size_t used = row(diversion, 0).size();
  if (wideTables == stress.size() - 1) {
    // Every other table has more: diversion is the one short of a column.
    std::size_t fewest = SIZE_MAX, most = 0;
    for (std::size_t k = 1; k < stress.size(); ++k) {
      fewest = std::min(fewest, row(stress[k].table, 0).size());
      most = std::max(most, row(stress[k].table, 0).size());
    }
    const std::string others = fewest == most ? std::to_string(most)
                                              : std::to_string(fewest) + " to " +
                                                    std::to_string(most);
    addPlace(results[kTableWidths], [&] {
      return Place{Where{stress[0].path, 1},
                   std::to_string(used) + " cells in row 1 (" + std::to_string(used - 1) +
                       " land units), and every other table has more in every row (" + others +
                       " in row 1): a land-unit column missing from diversion? The run writes "
                       "only diversion's land units, and a model that names one more stops"};
    });
    return wide;
  }
  for (std::size_t k = 1; k < stress.size(); ++k) {
    if (!wide[k]) continue;
    const std::size_t cells = row(stress[k].table, 0).size();
    addPlace(results[kTableWidths], [&] {
      return Place{cellPlace(stress[k].path, 0, used),
                   std::to_string(cells) + " cells in row 1 where diversion has " +
                       std::to_string(used) +
                       ", and more than diversion in every row: a \",\" inside its numbers, "
                       "such as a thousands separator (1,050.0), splits every row alike and "
                       "moves each value to another land unit"};
    });
  }
  return wide;
}

ReportData collectReport(const Scenario& scenario, std::optional<TimeDiscretisation> tdis,
                         const std::optional<std::string>& observed, bool observations) {
  const RunInputs& in = scenario.inputs;
  ReportData data;
  data.tag = in.tag;
  data.periodsSource = in.stress[0].path;
  const Table& diversion = in.stress[0].table;
  const std::size_t periods = rowCount(diversion);

  // The leakage fraction's failures are reported where the run reports
  // them: after the balance.
  const LeakageFraction& leakage = scenario.leakage;

  std::vector<double> times;
  data.fewestLandUnits = periods == 0 ? 0 : SIZE_MAX;
  for (std::size_t i = 0; i < periods; ++i) {
    const std::span<const double> cells = row(diversion, i);
    times.push_back(cells[0]);
    data.landUnits = std::max(data.landUnits, cells.size() - 1);
    data.fewestLandUnits = std::min(data.fewestLandUnits, cells.size() - 1);
  }

  for (CheckResult& result : data.checks) result.ran = true;
  data.checks[kTdisPeriodCount].ran = false;
  data.checks[kTdisStarts].ran = false;
  for (const CheckId k : allIds<CheckId>()) {
    if (kChecks[k].needsObserved) data.checks[k].ran = false;
  }
  checkScalars(in, data.checks);

  PumpingMap& map = data.pumping;
  map.periods = std::max<std::size_t>(periods, 1);
  map.lands = std::max<std::size_t>(data.landUnits, 1);
  map.periodBins = std::min(map.periods, kMaxMapBins);
  map.landBins = std::min(map.lands, kMaxMapBins);
  map.sum.assign(map.periodBins * map.landBins, 0.0);
  map.count.assign(map.periodBins * map.landBins, 0);

  Collector collector{data, in, leakage.value.error ? 0.0 : leakage.value.value, {}, 0,
                      lengthsOf(times, tdis, data.lastLength), {}, 0, 0};
  for (std::size_t j = 0; j < map.lands; ++j) {
    collector.landBin.push_back(j * map.landBins / map.lands);
  }
  if (observations) {
    data.observationRows.emplace();
    collector.observations = &*data.observationRows;
  }
  data.periods.reserve(periods);
  data.landVolumes.reserve(data.landUnits);
  walkBudgets(balanceInputs(scenario), collector);

  // The output stage's own checks, as the run makes them.
  requireStressPeriod(periods, data.periodsSource);
  const double fraction = leakageFractionValue(leakage);
  data.leakageFraction = fraction;
  data.leakageFractionText = *leakage.line;
  if (!std::isfinite(fraction)) {
    addPlace(data.checks[kNotFinite], [&] {
      return Place{Where{leakage.source, 1}, numberToText(fraction) + " (the leakage fraction)"};
    });
  } else if (fraction < 0 || fraction > 1) {
    addPlace(data.checks[kFractions], [&] {
      return Place{Where{leakage.source, 1}, "the leakage fraction " + numberToText(fraction)};
    });
  }

  if (times[0] != 0) {
    addPlace(data.checks[kFirstTime], [&] {
      return Place{cellPlace(data.periodsSource, 0, 0),
                   "time " + numberToText(times[0]) + "; the model's first period starts at 0"};
    });
  }
  const std::array<bool, kDatasets.size()> wide =
      checkTablesAgainstDiversion(in.stress, periods, data.checks);
  checkUnused(in, periods, data.landUnits, wide, data.checks);
  if (tdis) checkAgainstTdis(times, data.periodsSource, *tdis, data.checks);
  data.tdis = std::move(tdis);
  if (observed) compareObserved(scenario, *observed, data);
  return data;
}

// ------------------------------------------------------------ the files

std::string htmlName(std::string_view tag) { return "report-" + std::string(tag) + ".html"; }
std::string periodsCsvName(std::string_view tag) {
  return "balance-" + std::string(tag) + "-periods.csv";
}
std::string landsCsvName(std::string_view tag) {
  return "balance-" + std::string(tag) + "-lands.csv";
}

std::string observationsCsvName(std::string_view tag) {
  return "balance-" + std::string(tag) + "-observations.csv";
}

std::string composePeriodsCsv(const ReportData& data) {
  std::string out = "period,time,season_flag";
  for (const TermDefinition& term : kTerms) {
    out += ',';
    out += term.column;
  }
  out += '\n';
  for (const PeriodSums& period : data.periods) {
    out += std::to_string(period.index + 1);
    appendNumber(out, period.time);
    out += ',';
    out += numberToText(period.seasonFlag);
    for (const double sum : period.sums) appendNumber(out, sum);
    out += '\n';
  }
  return out;
}

std::string composeObservationsCsv(const ReportData& data) {
  if (!data.observationRows) return {};
  std::string out = "period,time,land_unit";
  for (const TermDefinition& term : kTerms) {
    out += ',';
    out += term.column;
  }
  out += '\n';
  return out + *data.observationRows;
}

std::string composeLandsCsv(const ReportData& data) {
  std::string out = "land_unit";
  for (const TermDefinition& term : kTerms) {
    out += ',';
    out += term.column;
  }
  switch (data.lastLength) {
    case LastLength::kTdis: out += ",last_period_length (from the TDIS file)\n"; break;
    case LastLength::kGiven: out += ",last_period_length (as given)\n"; break;
    case LastLength::kPrevious: out += ",last_period_length (that of the period before it)\n"; break;
    case LastLength::kAssumed: out += ",last_period_length (assumed: one period and no TDIS file)\n"; break;
  }
  const double lastLength = data.periods.empty() ? 0 : data.periods.back().length;
  for (std::size_t j = 0; j < data.landVolumes.size(); ++j) {
    out += std::to_string(j + 1);
    for (const double volume : data.landVolumes[j]) appendNumber(out, volume);
    appendNumber(out, lastLength);
    out += '\n';
  }
  return out;
}

Written writeReport(Scenario& scenario, std::optional<TimeDiscretisation> tdis,
                    const std::optional<std::string>& observed, bool observations) {
  const ReportData data = collectReport(scenario, std::move(tdis), observed, observations);
  // The stress tables are no longer needed: give their memory back.
  scenario.inputs.stress = {};
  const auto group = [&data](std::string name, std::string (*compose)(const ReportData&)) {
    return FileGroup{{std::move(name)},
                     [&data, compose](GroupText& text) { text.heads.push_back(compose(data)); }};
  };
  Written written{htmlName(data.tag), countOf(data.checks, Severity::kFinding),
                  countOf(data.checks, Severity::kNote), data.checks};
  std::vector<FileGroup> files = {group(written.page, composeHtml),
                                   group(periodsCsvName(data.tag), composePeriodsCsv),
                                   group(landsCsvName(data.tag), composeLandsCsv)};
  if (observations) files.push_back(group(observationsCsvName(data.tag), composeObservationsCsv));
  writeFileSet(files);
  return written;
}

std::size_t observedFindingCount(const CheckResults& checks) {
  std::size_t found = 0;
  for (const CheckId k : allIds<CheckId>()) {
    if (kChecks[k].needsObserved && kChecks[k].severity == Severity::kFinding) found += checks[k].count;
  }
  return found;
}

}  // namespace cropzone::report
