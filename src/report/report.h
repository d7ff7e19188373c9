// The water-balance report of a scenario: every budget term summed over the
// land units of each stress period and totalled over the run for each land
// unit, a land unit x period map of the pumping, and the checks of the inputs
// that a modeller wants before a long model run. It is gathered by a second
// consumer of the same walk that fills the series tables, so that its figures
// are the run's own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "balance/balance.h"
#include "errors.h"
#include "inputs/run_inputs.h"
#include "run/run.h"
#include "report/dates.h"
#include "report/ensemble.h"
#include "report/map.h"
#include "report/observed.h"
#include "mf6/tdis.h"

namespace cropzone::report {

// The model's TDIS file (--tdis), as MODFLOW 6's module reads it.
using mf6::TimeDiscretisation;

// ------------------------------------------------------------- the terms

// The terms a land budget does not hold as such. The canal and area parts of
// the leakage are the leakage times the leakage fraction and times one minus
// it, as the two leakage files' scale factors make them in the model. The
// water above the cap is what would have infiltrated but for the cap (its
// potential less its infiltration): it neither infiltrates nor is pumped, and
// no output file shows it.
constexpr double leakageAlongCanals(const LandBudget& b, double leakageFraction) {
  return b.leakage * leakageFraction;
}
constexpr double leakageOverLand(const LandBudget& b, double leakageFraction) {
  return b.leakage * (1.0 - leakageFraction);
}
constexpr double aboveCapIrr(const LandBudget& b, double) {
  return b.infilPotentialIrr - b.infilIrr;
}
constexpr double aboveCapSemi(const LandBudget& b, double) {
  return b.infilPotentialSemi - b.infilSemi;
}

// A budget term the report sums: its CSV column, what a reader of the page
// is told, and where its value comes from in each land unit's budget. Exactly
// one of `budget`, `stress` and `derived` is set.
struct TermDefinition {
  std::string_view column;  // the CSV column's name
  std::string_view label;   // the page's name for it, in tables and legends
  double LandBudget::*budget = nullptr;  // a quantity of the budget, or
  double LandStress::*stress = nullptr;  // a cell of the stress tables, or
  double (*derived)(const LandBudget&, double leakageFraction) = nullptr;  // computed from them
  std::string_view colour = {};  // where a chart draws it; empty: no chart does
  // -1 for a withdrawal: negative in the CSVs, as in the time-series files
  // (water taken from the aquifer), and drawn by the charts as positive.
  double drawnSign = 1;
  bool inSummary = false;  // a row of the summary's volumes over the run
};

// A report term, named in code by its CSV column: termOf("runoff").
enum class TermId : std::size_t {};

// Every term, in the order of the CSV columns. A new term is a row here; the
// sums, the CSV columns and the summary follow, and a chart draws it once a
// row of kCharts (report/charts.h) names it.
inline constexpr auto kTerms = byId<TermId, TermDefinition>({
    {.column = "diverted", .label = "diverted water", .budget = &LandBudget::divertedWater,
     .inSummary = true},
    {.column = "leakage", .label = "canal leakage", .budget = &LandBudget::leakage,
     .inSummary = true},
    {.column = "leakage_canal", .label = "leakage placed along the canals",
     .derived = leakageAlongCanals, .colour = "#1f4e9c", .inSummary = true},
    {.column = "leakage_area", .label = "leakage spread over the land",
     .derived = leakageOverLand, .colour = "#7fa7dd", .inSummary = true},
    {.column = "runoff", .label = "runoff", .budget = &LandBudget::runoff, .colour = "#8c564b",
     .inSummary = true},
    {.column = "available", .label = "water available to the land",
     .budget = &LandBudget::availableWater},
    {.column = "share_irr", .label = "irrigated share", .budget = &LandBudget::shareIrr,
     .colour = "#2e8b3a", .inSummary = true},
    {.column = "share_semi", .label = "semi-irrigated share", .budget = &LandBudget::shareSemi,
     .colour = "#a6d98f", .inSummary = true},
    {.column = "et_irr", .label = "ET, irrigated", .budget = &LandBudget::etIrr},
    {.column = "et_semi", .label = "ET, semi-irrigated", .budget = &LandBudget::etSemi},
    {.column = "ppt_irr", .label = "precipitation, irrigated", .stress = &LandStress::pptIrr},
    {.column = "ppt_semi", .label = "precipitation, semi-irrigated",
     .stress = &LandStress::pptSemi},
    {.column = "soil_irr", .label = "soil moisture, irrigated", .stress = &LandStress::soilIrr},
    {.column = "soil_semi", .label = "soil moisture, semi-irrigated",
     .stress = &LandStress::soilSemi},
    {.column = "muni_supply_semi", .label = "municipal supply, semi-irrigated",
     .stress = &LandStress::muniSupplySemi},
    {.column = "infil_base_irr", .label = "infiltration base, irrigated",
     .budget = &LandBudget::infilBaseIrr},
    {.column = "infil_base_semi", .label = "infiltration base, semi-irrigated",
     .budget = &LandBudget::infilBaseSemi},
    {.column = "infil_irr", .label = "infiltration, irrigated", .budget = &LandBudget::infilIrr,
     .colour = "#1f77b4", .inSummary = true},
    {.column = "infil_semi", .label = "infiltration, semi-irrigated",
     .budget = &LandBudget::infilSemi, .colour = "#17becf", .inSummary = true},
    {.column = "pump_irr", .label = "pumping, irrigated", .budget = &LandBudget::pumpIrr,
     .colour = "#d62728", .drawnSign = -1, .inSummary = true},
    {.column = "pump_semi", .label = "pumping, semi-irrigated", .budget = &LandBudget::pumpSemi,
     .colour = "#ff7f0e", .drawnSign = -1, .inSummary = true},
    {.column = "above_cap_irr", .label = "water above the infiltration cap, irrigated",
     .derived = aboveCapIrr, .colour = "#9467bd", .inSummary = true},
    {.column = "above_cap_semi", .label = "water above the infiltration cap, semi-irrigated",
     .derived = aboveCapSemi, .colour = "#c5b0d5", .inSummary = true},
});

inline constexpr std::size_t kTermCount = kTerms.size();

// A table with one `T` for each term.
template <class T>
using ByTerm = ById<TermId, T, kTermCount>;

// Every term in order.
inline constexpr std::array<TermId, kTermCount> kTermIds = allIds<TermId, kTermCount>();

// The term of CSV column `column`; in a constant expression, a name that is
// no column does not compile.
constexpr TermId termOf(std::string_view column) {
  for (const TermId k : kTermIds) {
    if (kTerms[k].column == column) return k;
  }
  throw std::invalid_argument("no report term of this column");
}

// Whether no term names both a budget quantity and a cell, and no two share
// a column. (That a term with neither has its function is checked by the
// tests: a function's address is no constant where the compiler keeps
// null-pointer checks, as under the sanitizers.)
constexpr bool termsAreWellFormed() {
  for (const TermId k : kTermIds) {
    const TermDefinition& t = kTerms[k];
    if (t.budget != nullptr && t.stress != nullptr) return false;
    if (termOf(t.column) != k) return false;
  }
  return true;
}
static_assert(termsAreWellFormed());

// The terms the code names: the closure of the balance and the pumping map.
inline constexpr TermId kDiverted = termOf("diverted");
inline constexpr TermId kLeakage = termOf("leakage");
inline constexpr TermId kRunoff = termOf("runoff");
inline constexpr TermId kShareIrr = termOf("share_irr");
inline constexpr TermId kShareSemi = termOf("share_semi");
inline constexpr TermId kPumpIrr = termOf("pump_irr");
inline constexpr TermId kPumpSemi = termOf("pump_semi");

using Terms = ByTerm<double>;

// One land unit's terms in one period, from its budget and its cells.
Terms landTerms(const LandStress& stress, const LandBudget& budget, double leakageFraction);

// ------------------------------------------------------------ the checks

// The checks of the report, in the order of the page. Their names are the
// namespace's own (kFractions), yet a check indexes only the checks' tables.
enum class CheckId : std::size_t {
  kFractions,
  kCapFactors,
  kSeasonFlags,
  kNegativeStress,
  kNotFinite,
  kPositiveRunoff,
  kFirstTime,
  kTableTimes,
  kTableWidths,
  kSplitNumbers,
  kTdisPeriodCount,
  kTdisStarts,
  kUnused,
  kObservedRun,
  kObservedConvergence,
  kObservedPackages,
  kObservedPeriods,
  kObservedBoundaries,
  kObservedDry,
  kObservedStaleSeries,
  kObservedFlows,
  kObservedReduced,
  kCount
};
using enum CheckId;

// A finding is something to fix or confirm; a note tells of data the run
// leaves unused, which is often deliberate.
enum class Severity { kFinding, kNote };

struct CheckDefinition {
  std::string_view anchor;  // the id of its row in the page
  std::string_view title;
  Severity severity;
  bool needsTdis;  // runs only when a TDIS file is given
  bool needsObserved = false;  // runs only with the model's observations (--observed)
};

inline constexpr ById<CheckId, CheckDefinition> kChecks = {{{
    {"fractions", "Fractions outside [0, 1]", Severity::kFinding, false},
    {"cap-factors", "Infiltration cap factors below 1", Severity::kFinding, false},
    {"season-flags", "Season flags other than 0 and 1", Severity::kFinding, false},
    {"negative-stress", "Negative diversion, ET, precipitation, soil moisture or municipal supply",
     Severity::kFinding, false},
    {"not-finite", "Values that are not finite (NaN, Infinity)", Severity::kFinding, false},
    {"positive-runoff", "Positive runoff products (they count as 0)", Severity::kFinding, false},
    {"first-time", "First period time other than 0", Severity::kFinding, false},
    {"table-times", "Period times that differ from those of diversion", Severity::kFinding,
     false},
    {"table-widths", "Land-unit columns that differ from those of diversion in every row",
     Severity::kFinding, false},
    {"split-numbers", "Numbers of diversion split in two cells at a thousands separator",
     Severity::kFinding, false},
    {"tdis-periods", "Number of periods against the TDIS file", Severity::kFinding, true},
    {"tdis-starts", "Period start times against the TDIS file", Severity::kFinding, true},
    {"unused", "Rows, columns or lines the run does not use", Severity::kNote, false},
    {"observed-run", "Model runs that did not finish, and observations cut short or stale",
     Severity::kFinding, false, true},
    {"observed-convergence", "Time steps the model did not solve (failed to converge)",
     Severity::kFinding, false, true},
    {"observed-packages", "Packages whose observations the model did not write",
     Severity::kFinding, false, true},
    {"observed-periods", "Model time steps against the stress periods", Severity::kFinding,
     false, true},
    {"observed-boundaries", "Land units the model lacks or has over", Severity::kFinding, false,
     true},
    {"observed-dry", "Wells whose cells went dry, where they take no water", Severity::kFinding,
     false, true},
    {"observed-stale-series", "Time-series files older than the inputs they came from",
     Severity::kFinding, false, true},
    {"observed-flows", "Flows the model applied against the balance", Severity::kFinding, false,
     true},
    {"observed-reduced", "Pumping the model reduced where wells ran dry (AUTO_FLOW_REDUCE)",
     Severity::kNote, false, true},
}}};

// The places shown for each check; the rest are counted.
inline constexpr std::size_t kShownPlaces = 10;

// One place a check found something: the file, line and cell, and what is
// there.
struct Place {
  Where where;
  std::string detail;
};

struct CheckResult {
  bool ran = false;
  std::size_t count = 0;
  std::vector<Place> first;  // at most kShownPlaces, in the order found
};

using CheckResults = ById<CheckId, CheckResult>;

// How many findings (not notes) the checks of the model's observations made.
std::size_t observedFindingCount(const CheckResults& checks);

// Counts one more place for `result`, keeping it while fewer than
// kShownPlaces are kept. `makePlace` is called only then: a check that fires
// on millions of cells builds ten texts.
template <class MakePlace>
void addPlace(CheckResult& result, MakePlace&& makePlace) {
  ++result.count;
  if (result.first.size() < kShownPlaces) result.first.push_back(makePlace());
}

// The places found by the checks of one severity.
std::size_t countOf(const CheckResults& results, Severity severity);

// Where the stress periods start under the TDIS file, compared with row i's
// time of "diversion": the two TDIS checks. `times` are the tables' period
// times, `source` the file they come from.
void checkAgainstTdis(const std::vector<double>& times, const std::string& source,
                      const TimeDiscretisation& tdis, CheckResults& results);

using mf6::sameTime;

// ------------------------------------------------------------ the report

// Where the length of the last period comes from: the others are the
// differences of the period times (kGiven does not occur here).
using mf6::LastLength;

struct PeriodSums {
  std::size_t index;  // from 0
  double time;
  double length;
  std::int64_t seasonFlag;
  std::size_t landCount;
  Terms sums;  // each term summed over the period's land units
};

// Mean pumping (irrigated plus semi-irrigated, as a withdrawal: positive
// when water is pumped) over blocks of periods and land units.
struct PumpingMap {
  std::size_t periodBins = 0, landBins = 0;
  std::size_t periods = 0, lands = 0;   // what the bins cover
  std::vector<double> sum;              // [periodBin * landBins + landBin]
  std::vector<std::uint32_t> count;     // cells that fell in the bin
};

// The most bins a side of the pumping map has.
inline constexpr std::size_t kMaxMapBins = 200;

struct ReportData {
  std::string tag;
  std::string periodsSource;  // the "diversion" table's file
  double leakageFraction = 0;
  std::string leakageFractionText;  // line 1 of its file, as written
  std::size_t landUnits = 0;        // the most land units of any period
  std::size_t fewestLandUnits = 0;  // the fewest of any period
  std::vector<PeriodSums> periods;
  LastLength lastLength = LastLength::kPrevious;
  std::vector<Terms> landVolumes;  // each term x period length, summed over the run
  PumpingMap pumping;
  CheckResults checks;
  std::optional<TimeDiscretisation> tdis;
  // The rows of the observation table (composeObservationsCsv), one per
  // period and land unit in the walk's order; none unless asked for.
  std::optional<std::string> observationRows;
  std::optional<ObservedData> observed;  // with --observed
  std::optional<Calendar> calendar;      // with a start date: dates beside the times
  // With --map-period: that period (from 0) and each land unit's terms in
  // it, for the map.
  std::optional<std::size_t> mapPeriod;
  std::vector<Terms> mapPeriodTerms;
  std::optional<ModelMap> map;  // with --model
  std::optional<EnsembleData> ensemble;  // with --pest: the page's Ensemble section
};

// What the page adds to the balance when asked: dates (a start date and the
// model's time unit), with --model the map and its period, and with --pest
// the PEST++ case's results.
struct ReportExtras {
  std::optional<Calendar> calendar;
  std::optional<std::size_t> mapPeriod;  // from 0
  std::optional<MapRequest> map;
  std::optional<EnsembleData> ensemble;  // with --pest (readEnsemble)
};

// Gathers the report of the scenario whose other inputs `in` holds
// (readParameterInputs) through the walk of its stress tables a few periods
// at a time (streamScenario, `cellsPerRun` cells of each table a run): only
// a few runs' rows are held, whatever the scenario's size. Throws what the
// run would throw, in its order: every failure of reading the tables and of
// the walk (season lines, missing rows or cells, per-land lines), an empty
// "diversion" table (IndexError, as the output stage reports it) and a
// leakage fraction that is missing or no number. With `observed`, the
// directory of the model's observation CSVs, compares them with the balance
// (beginObserved, comparePeriod and endObserved: what they throw comes after
// every failure of the scenario). With `observations`, it also keeps every
// term of every land unit and period (ReportData::observationRows).
// With `extras`, the calendar and the map's period (the map itself is read
// by writeReport).
ReportData streamReport(const RunInputs& in, std::optional<TimeDiscretisation> tdis,
                        const std::optional<std::string>& observed = std::nullopt,
                        bool observations = false, std::size_t cellsPerRun = kCellsPerRun,
                        const ReportExtras* extras = nullptr);

// The same report of a scenario held whole (its tables read and converted),
// gathered by the same steps as one run of every period; the observation
// CSVs are read `csvCellsPerRun` cells at a time.
ReportData collectReport(const Scenario& scenario, std::optional<TimeDiscretisation> tdis,
                         const std::optional<std::string>& observed = std::nullopt,
                         bool observations = false,
                         std::size_t csvCellsPerRun = mf6::kObservationCellsPerRun,
                         const ReportExtras* extras = nullptr);

// ------------------------------------------------------------ the files

// "report-TAG.html", "balance-TAG-periods.csv", "balance-TAG-lands.csv".
std::string htmlName(std::string_view tag);
std::string periodsCsvName(std::string_view tag);
std::string landsCsvName(std::string_view tag);
// "balance-TAG-observations.csv".
std::string observationsCsvName(std::string_view tag);

// One row per period: period (from 1), time, with a calendar its date,
// season flag, then every term summed over the land units; numbers in the
// program's round-trip form.
std::string composePeriodsCsv(const ReportData& data);

// One row per land unit (from 1): every term as a volume over the run; the
// last column's name says where the last period's length came from.
std::string composeLandsCsv(const ReportData& data);

// The observation table for calibration tools, in long form: a header, then
// one row per period and land unit (period from 1, time, with a calendar
// its date, land unit from 1, then every term of kTerms as a rate), numbers
// in the program's round-trip
// form, so that the same inputs give the same bytes on every platform.
// Summed over a period's land units in the order of the rows, each term is
// the periods table's value to the last bit. Empty without observationRows.
std::string composeObservationsCsv(const ReportData& data);

// The whole page: summary, checks, charts, closure. Self-contained (inline
// style and SVG, no script) and the same bytes for the same inputs.
std::string composeHtml(const ReportData& data);

// What writeReport wrote: the page's name, and the places the checks found
// (the page's own, for the terminal's lines).
struct Written {
  std::string page;
  std::size_t findings = 0;
  std::size_t notes = 0;
  CheckResults checks;
};

// Reads the inputs of scenario `tag` from the working directory, gathers
// its report (streamReport) and writes the page and the two tables into the
// working directory, with `observations` the observation table too, all or
// nothing (the file-set writer). With `extras`, dates, the map of the model
// of extras.map (readModelMap, once the walk has counted the land units) and
// the ensemble of extras.ensemble. Throws what readParameterInputs and
// streamReport throw, what readModelMap throws, a RuleError for a map period
// past the periods, or the first file that cannot be written.
Written writeReport(const std::string& tag, std::optional<TimeDiscretisation> tdis,
                    const std::optional<std::string>& observed = std::nullopt,
                    bool observations = false, ReportExtras extras = {});

}  // namespace cropzone::report
