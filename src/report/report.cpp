#include "report/report.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

#include "inputs/stress.h"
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

// A date column's cell: "," and the date of model time `time` (empty
// when it has none).
void appendDate(std::string& out, const Calendar& calendar, double time) {
  out += ',';
  out += dateText(calendar, time, DateForm::kCsv);
}

// One row of the observation table: period, time, with a calendar the date,
// land unit, the terms.
void appendObservation(std::string& out, const Period& period, std::size_t land,
                       const Terms& terms, const Calendar* calendar) {
  out += std::to_string(period.index + 1);
  appendNumber(out, period.time);
  if (calendar != nullptr) appendDate(out, *calendar, period.time);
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

// What one thread makes of a run of periods beside the other, for the
// delivering turn to take in the order of the runs: each land unit's terms
// (kept until its period's length is known), each period's sums, the places
// the checks found (in the walk's order, so that merged run after run they
// are those of one walk) and, when asked for, the observation rows and the
// series the model's observations are compared with.
struct RunShare {
  std::vector<Terms> terms;  // by period of the run, then land unit
  std::vector<PeriodSums> periods;
  CheckResults checks;
  std::string observationRows;
  SeriesTables series;
};

// What every run's computing reads and no run changes.
struct RunContext {
  const RunInputs& inputs;
  const std::array<std::string, kDatasets.size()>& paths;  // of the stress tables
  double leakageFraction;  // 0 when it has none: the run then fails after the walk
  bool observationRows;    // whether the observation table's rows are made
  bool series;             // whether the series are computed (for --observed)
  const Calendar* calendar;  // dates in the observation table's rows, when set
};

// Computes a run of periods into its share: the consumer of the budget walk
// over the run's rows. The sums of a period are those of its land units in
// order, as in one walk of the whole scenario.
struct RunCollector {
  const RunContext& context;
  RunShare& share;
  std::size_t landsChecked;  // land units whose parameters were checked in earlier runs
  SeriesFiller* series;      // fills the series too, when set
  Terms sums{};              // of the period being walked

  void beginPeriod(const Period& period) {
    if (series) series->beginPeriod(period);
    sums = {};
    const std::int64_t flag = period.factors.seasonFlag;
    if (flag != 0 && flag != 1) {
      addPlace(share.checks[kSeasonFlags], [&] {
        return Place{Where{context.inputs.season.path, period.index + 1},
                     "flag " + numberToText(flag) + " (" + periodText(period.index) + ")"};
      });
    }
  }

  void land(const Period& period, std::size_t j, const LandParameters& parameters,
            const LandStress& stress, const LandBudget& budget) {
    if (series) series->land(period, j, parameters, stress, budget);
    const Terms terms = landTerms(stress, budget, context.leakageFraction);
    if (context.observationRows) {
      appendObservation(share.observationRows, period, j, terms, context.calendar);
    }
    share.terms.push_back(terms);
    for (const TermId k : kTermIds) sums[k] += terms[k];

    for (std::size_t k = 0; k < kDatasets.size(); ++k) {
      const double value = stress.*kDatasets[k].term;
      if (value < 0) {
        addPlace(share.checks[kNegativeStress], [&] {
          return Place{cellPlace(context.paths[k], period.index, j + 1),
                       numberToText(value) + " (" + landText(j) + ", " +
                           periodText(period.index) + ")"};
        });
      } else if (!std::isfinite(value)) {
        addPlace(share.checks[kNotFinite], [&] {
          return Place{cellPlace(context.paths[k], period.index, j + 1),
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

  // The period's length is set once the next period's time is known.
  void endPeriod(const Period& period) {
    if (series) series->endPeriod(period);
    share.periods.push_back({period.index, period.time, 0.0, period.factors.seasonFlag,
                             period.landCount, sums});
  }

  // The checks of a land unit's parameter lines, made the first time the
  // walk meets the unit (they are the same in every period).
  void checkLand(std::size_t j, const LandParameters& values, const LandBudget& budget) {
    const Scalars& scalars = context.inputs.scalars;
    const auto lineOf = [&](ParameterFileId file) {
      return Where{context.inputs.parameters[file].path, j + 2};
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
        addPlace(share.checks[kFractions],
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
        addPlace(share.checks[kCapFactors],
                 [&] { return Place{lineOf(f.file), product(f.scalar, f.value, f.result)}; });
      }
    }
    // The runoff factor is the product limited to at most 0: a positive
    // product gives no runoff at all, which is rarely what was meant.
    const double runoffProduct = scalars.runoffFactors * values.runoffFactors;
    if (runoffProduct > 0) {
      addPlace(share.checks[kPositiveRunoff], [&] {
        return Place{lineOf(kRunoffFactors),
                     product(scalars.runoffFactors, values.runoffFactors, runoffProduct)};
      });
    }
    for (const LandLine& line : kLandLines) {
      const double value = values.*line.value;
      if (!std::isfinite(value)) {
        addPlace(share.checks[kNotFinite], [&] {
          return Place{lineOf(line.file), numberToText(value) + " (" + landText(j) + ")"};
        });
      }
    }
  }
};

// How one of the other seven tables agrees with "diversion", gathered row
// by row as the periods pass: its rows' times and widths against
// diversion's, over the rows of the periods (rows past them are left to the
// note of unused rows).
struct TableAgreement {
  std::size_t rows = 0;           // rows compared
  std::size_t differing = 0;      // of them, rows whose time differs
  std::size_t first = 0;          // the first such row (from 0)
  double firstTime = 0;           // and its time
  bool wider = true;              // every row compared has more cells than diversion's
  std::size_t firstRowCells = 0;  // cells of its row 1
  // Rows with more cells than diversion's: how many, and the first few
  // (row, its cells, diversion's cells).
  std::size_t widerRows = 0;
  std::vector<std::array<std::size_t, 3>> firstWiderRows;
};

// Compares row `i` of a table, `cells`, with diversion's, `diversionCells`.
void compareRow(TableAgreement& table, std::size_t i, std::span<const double> cells,
                std::span<const double> diversionCells) {
  if (i == 0) table.firstRowCells = cells.size();
  ++table.rows;
  if (!sameTime(cells[0], diversionCells[0]) && table.differing++ == 0) {
    table.first = i;
    table.firstTime = cells[0];
  }
  if (cells.size() <= diversionCells.size()) {
    table.wider = false;
    return;
  }
  if (table.widerRows++ < kShownPlaces) {
    table.firstWiderRows.push_back({i, cells.size(), diversionCells.size()});
  }
}

// Notes of what the run leaves unused: rows past the last period (`rows` of
// each table), cells past a period's land units, lines past those the run
// reads.
void checkUnused(const RunInputs& in, const std::array<std::string, kDatasets.size()>& paths,
                 const std::array<std::size_t, kDatasets.size()>& rows,
                 const std::array<TableAgreement, kDatasets.size()>& tables,
                 const std::array<bool, kDatasets.size()>& widerInEveryRow, std::size_t periods,
                 std::size_t landUnits, CheckResults& results) {
  CheckResult& unused = results[kUnused];
  for (std::size_t k = 0; k < kDatasets.size(); ++k) {
    if (rows[k] > periods) {
      addPlace(unused, [&] {
        return Place{Where{paths[k], periods + 1},
                     std::to_string(rows[k]) + " rows; the run uses " + std::to_string(periods)};
      });
    }
    // "diversion" sets the land units of each period; a table wider in
    // every row is one finding of its own, not a note per row.
    if (k == 0 || widerInEveryRow[k]) continue;
    for (std::size_t r = 0; r < tables[k].widerRows; ++r) {
      addPlace(unused, [&] {
        const auto [i, cells, used] = tables[k].firstWiderRows[r];
        return Place{cellPlace(paths[k], i, used),
                     std::to_string(cells) + " cells; the run uses " + std::to_string(used) +
                         " (" + periodText(i) + ")"};
      });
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

// What a table's first differing time `time`, in row `i`, most likely
// means: the time of diversion's next row is a row missing above it, that of
// its row before is a row too many.
std::string shiftCause(double time, const std::vector<double>& times, std::size_t i) {
  if (i + 1 < times.size() && sameTime(time, times[i + 1])) {
    return ": it is diversion's time of row " + std::to_string(i + 2) +
           ", so a row above it is missing and every later row is a period early";
  }
  if (i > 0 && sameTime(time, times[i - 1])) {
    return ": it is diversion's time of row " + std::to_string(i) +
           ", so a row above it is one too many and every later row is a period late";
  }
  return "";
}

// The checks of the other seven stress tables against "diversion", whose
// rows are the stress periods and whose row lengths are the land units: a
// table whose column 0 differs from diversion's time at the same row (one
// place per table: its first such row, both times, how many rows differ),
// and a table with more cells than diversion in every row (a "," inside its
// numbers), or diversion with fewer land units than every other table (one
// place, in diversion). Neither changes the run, which takes its times and
// land units from diversion alone; both made a table silently say something
// else. Returns whether each table (by place in kDatasets) was found wider
// in every row, so that its extra cells are not noted row by row as well.
std::array<bool, kDatasets.size()> checkTablesAgainstDiversion(
    const std::array<TableAgreement, kDatasets.size()>& tables, const std::vector<double>& times,
    const std::array<std::string, kDatasets.size()>& paths, CheckResults& results) {
  std::array<bool, kDatasets.size()> wide{};
  std::size_t wideTables = 0;
  for (std::size_t k = 1; k < tables.size(); ++k) {
    const TableAgreement& table = tables[k];
    if (table.differing > 0) {
      addPlace(results[kTableTimes], [&] {
        return Place{cellPlace(paths[k], table.first, 0),
                     "time " + numberToText(table.firstTime) + " where diversion has " +
                         numberToText(times[table.first]) + " (row " +
                         std::to_string(table.first + 1) + ")" +
                         shiftCause(table.firstTime, times, table.first) + "; " +
                         std::to_string(table.differing) + " of " + std::to_string(table.rows) +
                         " rows differ"};
      });
    }
    wide[k] = table.rows > 0 && table.wider;
    wideTables += wide[k] ? 1 : 0;
  }
  if (wideTables == 0) return wide;
  const std::size_t used = tables[0].firstRowCells;
  if (wideTables == tables.size() - 1) {
    // Every other table has more: diversion is the one short of a column.
    std::size_t fewest = SIZE_MAX, most = 0;
    for (std::size_t k = 1; k < tables.size(); ++k) {
      fewest = std::min(fewest, tables[k].firstRowCells);
      most = std::max(most, tables[k].firstRowCells);
    }
    const std::string others = fewest == most ? std::to_string(most)
                                              : std::to_string(fewest) + " to " +
                                                    std::to_string(most);
    addPlace(results[kTableWidths], [&] {
      return Place{Where{paths[0], 1},
                   std::to_string(used) + " cells in row 1 (" + std::to_string(used - 1) +
                       " land units), and every other table has more in every row (" + others +
                       " in row 1): a land-unit column missing from diversion? The run writes "
                       "only diversion's land units, and a model that names one more stops"};
    });
    return wide;
  }
  for (std::size_t k = 1; k < tables.size(); ++k) {
    if (!wide[k]) continue;
    const std::size_t cells = tables[k].firstRowCells;
    addPlace(results[kTableWidths], [&] {
      return Place{cellPlace(paths[k], 0, used),
                   std::to_string(cells) + " cells in row 1 where diversion has " +
                       std::to_string(used) +
                       ", and more than diversion in every row: a \",\" inside its numbers, "
                       "such as a thousands separator (1,050.0), splits every row alike and "
                       "moves each value to another land unit"};
    });
  }
  return wide;
}

// A number of diversion's row 1 split in two cells at a thousands separator
// ("2,000" read as 2 and 000): the row has a land unit more than it means,
// and every later value belongs to the next one, in every row that is
// written alike. Only a second cell that begins with 0, as no number is
// written alone, is taken for one (1,200 may well be two values); the
// first row is read again from the file, which the walk holds no text of.
void checkSplitNumbers(const std::string& diversionPath, CheckResults& results) {
  const std::optional<std::string> row = firstRowText(diversionPath);
  if (!row) return;
  const std::optional<SplitNumber> split = splitNumberIn(*row, true);
  if (!split) return;
  addPlace(results[kSplitNumbers], [&] {
    return Place{Where{diversionPath, 1, split->cell},
                 quoted(split->number) + " reads as two cells, each a land unit: a thousands "
                 "separator? it gives the row a land unit more, and moves every later value to "
                 "the next land unit: write numbers without separators"};
  });
}

// ------------------------------------------------------- the consumer

// The report as a consumer of the walk over the stress periods: each run's
// terms, sums and checks computed beside the other thread (compute), then
// taken in the order of the periods (deliver): the period sums, the land
// volumes, the pumping map, the tables' agreement with "diversion" and the
// comparison with the model's observations. What needs every period (the
// last period's length, the checks of the whole tables) is made once the
// walk is done (finish).
struct ReportRun {
  ReportRun(const RunInputs& inputs, std::array<std::string, kDatasets.size()> tablePaths,
            std::size_t periods, std::optional<TimeDiscretisation> tdisFile,
            const std::optional<std::string>& observedDirectory, bool observations,
            std::size_t observedCellsPerRun, const ReportExtras* extras)
      : in(inputs), paths(std::move(tablePaths)), leakage(leakageFraction(inputs.parameters)),
        context{inputs, paths, leakage.value.error ? 0.0 : leakage.value.value, observations,
                observedDirectory.has_value(),
                extras != nullptr && extras->calendar ? &*extras->calendar : nullptr},
        periodCount(periods), tdis(std::move(tdisFile)), observed(observedDirectory),
        csvCellsPerRun(observedCellsPerRun) {
    data.tag = in.tag;
    if (extras != nullptr) {
      data.calendar = extras->calendar;
      data.mapPeriod = extras->mapPeriod;
    }
    data.periodsSource = paths[0];
    for (CheckResult& result : data.checks) result.ran = true;
    data.checks[kTdisPeriodCount].ran = false;
    data.checks[kTdisStarts].ran = false;
    for (const CheckId k : allIds<CheckId>()) {
      if (kChecks[k].needsObserved) data.checks[k].ran = false;
    }
    checkScalars(in, data.checks);
    if (observations) data.observationRows.emplace();
  }

  void compute(const PeriodRun& run) {
    RunShare& share = shares[run.slot];
    share.terms.clear();
    share.periods.clear();
    share.checks = {};
    share.observationRows.clear();
    // A run after the first meets the land units of the first, whose
    // parameters the first checked: every row of a walked table has the
    // cells of its row 1.
    const std::size_t landsChecked =
        run.index == 0 ? 0 : row(*run.balance.stress[0].table, 0).size() - 1;
    SeriesFiller filler{share.series};
    RunCollector collector{context, share, landsChecked, nullptr};
    if (context.series) {
      prepareSeriesRows(run.balance, share.series);
      collector.series = &filler;
    }
    walkBudgets(run.balance, collector);
  }

  void deliver(const PeriodRun& run) {
    RunShare& share = shares[run.slot];
    for (const CheckId k : allIds<CheckId>()) {
      CheckResult& to = data.checks[k];
      to.count += share.checks[k].count;
      for (Place& place : share.checks[k].first) {
        if (to.first.size() < kShownPlaces) to.first.push_back(std::move(place));
      }
    }
    if (data.observationRows) *data.observationRows += share.observationRows;
    const Table& diversion = *run.balance.stress[0].table;
    if (run.index == 0) start(diversion, run.periods);
    std::size_t landStart = 0;  // of the period's terms in the share
    for (std::size_t i = 0; i < run.periods; ++i) {
      PeriodSums& sums = share.periods[i];
      const std::size_t period = sums.index;
      const std::span<const double> cells = row(diversion, i);
      if (period >= periodCount) throw changedWhileRead(paths[0]);
      data.landUnits = std::max(data.landUnits, cells.size() - 1);
      data.fewestLandUnits = std::min(data.fewestLandUnits, cells.size() - 1);
      for (std::size_t k = 1; k < kDatasets.size(); ++k) {
        const Table& table = *run.balance.stress[k].table;
        if (i < rowCount(table)) compareRow(agreement[k], period, row(table, i), cells);
      }
      if (period == 0) agreement[0].firstRowCells = cells.size();

      const std::span<const Terms> terms(share.terms.data() + landStart, sums.landCount);
      landStart += sums.landCount;
      addToMap(period, terms);
      if (data.mapPeriod == period) data.mapPeriodTerms.assign(terms.begin(), terms.end());
      // A period's length is the next one's time less its own: the last of
      // the run waits for the next run.
      addPending(sums.time);
      if (i + 1 < run.periods) {
        addVolumes(terms, row(diversion, i + 1)[0] - sums.time);
      } else {
        pending.assign(terms.begin(), terms.end());
        pendingTime = sums.time;
      }
      if (comparison) {
        ById<SeriesId, std::span<const double>> rows;
        for (const SeriesId s : allIds<SeriesId>()) rows[s] = row(share.series[s], i);
        comparePeriod(*comparison, data, period, sums.time, rows);
      }
      data.periods.push_back(sums);
    }
  }

  // What needs every period: throws what the run throws after its walk, and
  // makes the checks of the whole tables and of the TDIS file.
  ReportData finish(const StreamedScenario& walked) {
    if (walked.periods != periodCount && walked.periods != 0) throw changedWhileRead(paths[0]);
    // The output stage's own checks, as the run makes them.
    requireStressPeriod(walked.periods, data.periodsSource);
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

    // The last period's length, by the one rule of the TDIS module.
    std::vector<double> times;
    times.reserve(data.periods.size());
    for (const PeriodSums& period : data.periods) times.push_back(period.time);
    mf6::PeriodLengths lengths = mf6::periodLengths(times, std::nullopt, tdis ? &*tdis : nullptr);
    data.lastLength = lengths.last;
    addVolumes(pending, lengths.lengths.back());
    pending = {};
    for (PeriodSums& period : data.periods) period.length = lengths.lengths[period.index];

    if (times[0] != 0) {
      addPlace(data.checks[kFirstTime], [&] {
        return Place{cellPlace(data.periodsSource, 0, 0),
                     "time " + numberToText(times[0]) + "; the model's first period starts at 0"};
      });
    }
    const std::array<bool, kDatasets.size()> wide =
        checkTablesAgainstDiversion(agreement, times, paths, data.checks);
    checkUnused(in, paths, walked.rows, agreement, wide, walked.periods, data.landUnits,
                data.checks);
    checkSplitNumbers(paths[0], data.checks);
    if (tdis) checkAgainstTdis(times, data.periodsSource, *tdis, data.checks);
    data.tdis = std::move(tdis);
    if (comparison) endObserved(*comparison, data);
    return std::move(data);
  }

  const RunInputs& in;
  const std::array<std::string, kDatasets.size()> paths;  // of the stress tables
  const LeakageFraction leakage;
  const RunContext context;
  const std::size_t periodCount;  // rows of "diversion", counted before the walk
  std::optional<TimeDiscretisation> tdis;
  const std::optional<std::string>& observed;
  const std::size_t csvCellsPerRun;  // of the observation CSVs, read a run of rows at a time
  ReportData data;
  std::optional<ObservedComparison> comparison;
  std::vector<std::size_t> landBin;  // the pumping map's bin of each land unit
  std::vector<Terms> pending;        // the terms of the last period delivered, by land unit
  double pendingTime = 0;            // and its time
  std::array<TableAgreement, kDatasets.size()> agreement;
  std::array<RunShare, 2> shares;

 private:
  // Sets up what the first run fixes: the pumping map's bins and the
  // comparison with the model's observations.
  void start(const Table& diversion, std::size_t periods) {
    // A streamed run's tables have the land units of their row 1 in every
    // row; a whole scenario comes as one run.
    std::size_t lands = 0;
    for (std::size_t i = 0; i < periods; ++i) lands = std::max(lands, row(diversion, i).size() - 1);
    data.fewestLandUnits = SIZE_MAX;
    PumpingMap& map = data.pumping;
    map.periods = std::max<std::size_t>(periodCount, 1);
    map.lands = std::max<std::size_t>(lands, 1);
    map.periodBins = std::min(map.periods, kMaxMapBins);
    map.landBins = std::min(map.lands, kMaxMapBins);
    map.sum.assign(map.periodBins * map.landBins, 0.0);
    map.count.assign(map.periodBins * map.landBins, 0);
    for (std::size_t j = 0; j < map.lands; ++j) landBin.push_back(j * map.landBins / map.lands);
    data.landVolumes.reserve(lands);
    // Without a leakage fraction the run fails once the walk is done, and
    // nothing is compared.
    if (observed && !leakage.value.error) {
      comparison = beginObserved(in.tag, leakage, *observed, lands, paths[0], data, csvCellsPerRun);
    }
  }

  void addToMap(std::size_t period, std::span<const Terms> terms) {
    PumpingMap& map = data.pumping;
    const std::size_t mapRow = period * map.periodBins / map.periods * map.landBins;
    for (std::size_t j = 0; j < terms.size(); ++j) {
      const std::size_t bin = mapRow + landBin[j];
      map.sum[bin] -= terms[j][kPumpIrr] + terms[j][kPumpSemi];
      ++map.count[bin];
    }
  }

  void addVolumes(std::span<const Terms> terms, double length) {
    if (data.landVolumes.size() < terms.size()) data.landVolumes.resize(terms.size(), Terms{});
    for (std::size_t j = 0; j < terms.size(); ++j) {
      Terms& volumes = data.landVolumes[j];
      for (const TermId k : kTermIds) volumes[k] += terms[j][k] * length;
    }
  }

  // The period before the one at `time`, now that its length is known.
  void addPending(double time) {
    if (pending.empty()) return;
    addVolumes(pending, time - pendingTime);
    pending.clear();
  }

  static FileError changedWhileRead(const std::string& path) {
    return FileError("Cannot read file: it changed while it was read (its rows were counted, "
                     "then read again); run again once nothing writes it",
                     path);
  }
};

}  // namespace

ReportData collectReport(const Scenario& scenario, std::optional<TimeDiscretisation> tdis,
                         const std::optional<std::string>& observed, bool observations,
                         std::size_t csvCellsPerRun, const ReportExtras* extras) {
  const RunInputs& in = scenario.inputs;
  std::array<std::string, kDatasets.size()> paths;
  std::array<std::size_t, kDatasets.size()> rows{};
  for (std::size_t k = 0; k < kDatasets.size(); ++k) {
    paths[k] = in.stress[k].path;
    rows[k] = rowCount(in.stress[k].table);
  }
  const std::size_t periods = rows[0];
  ReportRun report(in, paths, periods, std::move(tdis), observed, observations, csvCellsPerRun,
                   extras);
  // The whole scenario as one run of periods.
  if (periods > 0) {
    const BalanceInputs balance = balanceInputs(scenario);
    const PeriodRun run{0, 0, balance, periods, true};
    report.compute(run);
    report.deliver(run);
  }
  return report.finish({periods, periods == 0 ? 0 : row(in.stress[0].table, 0).size() - 1, rows});
}

ReportData streamReport(const RunInputs& in, std::optional<TimeDiscretisation> tdis,
                        const std::optional<std::string>& observed, bool observations,
                        std::size_t cellsPerRun, const ReportExtras* extras) {
  std::array<std::string, kDatasets.size()> paths;
  for (std::size_t k = 0; k < kDatasets.size(); ++k) {
    paths[k] = stressFileName(kDatasets[k].name, in.tag);
  }
  // The pumping map bins the periods, so their count is needed before the
  // first is taken: diversion's rows are counted first (a read of one table
  // without converting it). A table that cannot be read has no count: the
  // walk then reports why.
  const std::size_t periods = countStressRows(paths[0]).value_or(0);
  ReportRun report(in, paths, periods, std::move(tdis), observed, observations,
                   mf6::kObservationCellsPerRun, extras);
  const PeriodConsumer consumer{[&](const PeriodRun& run) { report.compute(run); },
                                [&](const PeriodRun& run) { report.deliver(run); }};
  return report.finish(streamScenario(in, consumer, cellsPerRun));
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
  std::string out = data.calendar ? "period,time,date,season_flag" : "period,time,season_flag";
  for (const TermDefinition& term : kTerms) {
    out += ',';
    out += term.column;
  }
  out += '\n';
  for (const PeriodSums& period : data.periods) {
    out += std::to_string(period.index + 1);
    appendNumber(out, period.time);
    if (data.calendar) appendDate(out, *data.calendar, period.time);
    out += ',';
    out += numberToText(period.seasonFlag);
    for (const double sum : period.sums) appendNumber(out, sum);
    out += '\n';
  }
  return out;
}

std::string composeObservationsCsv(const ReportData& data) {
  if (!data.observationRows) return {};
  std::string out = data.calendar ? "period,time,date,land_unit" : "period,time,land_unit";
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

Written writeReport(const std::string& tag, std::optional<TimeDiscretisation> tdis,
                    const std::optional<std::string>& observed, bool observations,
                    ReportExtras extras) {
  const RunInputs in = readParameterInputs(tag);
  ReportData data = streamReport(in, std::move(tdis), observed, observations, kCellsPerRun, &extras);
  if (data.mapPeriod && *data.mapPeriod >= data.periods.size()) {
    throw RuleError("--map-period names period " + std::to_string(*data.mapPeriod + 1) +
                        ", but the stress table has periods 1 to " +
                        std::to_string(data.periods.size()),
                    Where{data.periodsSource});
  }
  if (extras.map) {
    data.map = readModelMap(std::move(*extras.map), data.landUnits, data.periodsSource);
  }
  data.ensemble = std::move(extras.ensemble);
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
