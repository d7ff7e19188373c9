// The land water balance: for every stress period and every land unit, how
// much diverted water leaks from the canals, how it is split between
// irrigated ("irr") and semi-irrigated ("semi") land, what infiltrates
// beneath each and how much groundwater each must pump.
//
// This module computes with numbers only. Its inputs arrive as tables of
// doubles and as values converted from text beforehand: each period's season
// flag and each land unit's parameter values, or, for a line that could not
// be converted, the error that conversion raised, which the walk raises when
// it first needs the value (so that the first faulty line reported is the
// first one the walk meets). Each (period, land unit) budget, with every
// intermediate term, goes to a consumer: filling the series tables is one
// consumer, the water-balance report another.
//
// All arithmetic is in doubles, evaluated left to right exactly as the
// formulas are written ((a * b) * c; a - b - c as (a - b) - c), since the
// order changes the rounding. "0.0 + x" is written where a result must never
// be a negative zero, and only there.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "by_id.h"
#include "table.h"

namespace cropzone {

// The model-wide factors: line 0 of seven parameter files, and the three
// steady-state factors (lines 0 to 2 of "ss_factors") of the first period.
struct Scalars {
  double etFactor = 0;
  double leakageProps = 0;
  double runoffFactors = 0;
  double infilPropsIrr = 0;
  double infilPropsSemi = 0;
  double infilMaxFactorsIrr = 0;
  double infilMaxFactorsSemi = 0;
  double ssEtBase = 0;          // takes the place of etFactor in the first period
  double ssDiversionScale = 0;  // scales the diverted water in the first period
  double ssRunoffScale = 0;     // scales the runoff factor in the first period
};

// Every model-wide factor.
inline constexpr std::array kScalarTerms = {
    &Scalars::etFactor,        &Scalars::leakageProps,        &Scalars::runoffFactors,
    &Scalars::infilPropsIrr,   &Scalars::infilPropsSemi,      &Scalars::infilMaxFactorsIrr,
    &Scalars::infilMaxFactorsSemi, &Scalars::ssEtBase,        &Scalars::ssDiversionScale,
    &Scalars::ssRunoffScale,
};
// A factor added to Scalars and left out of kScalarTerms would never be read.
static_assert(sizeof(Scalars) == kScalarTerms.size() * sizeof(double),
              "every field of Scalars needs its row in kScalarTerms");

// The factors that hold for a whole stress period. The first period is the
// model's steady state: it takes its ET base and two scales from the
// "ss_factors" file; every later one the "et_factor" scalar and 1.0.
struct PeriodFactors {
  double etBase;
  double diversionScale;
  double runoffScale;
  std::int64_t seasonFlag;  // multiplies the infiltration bases and pumping
};

// Land unit j's own values: line j+1 of the seven per-land parameter files,
// as written there. The budget multiplies each by its file's model-wide
// scalar (the ET value by the period's ET base).
struct LandParameters {
  double leakageProps;
  double runoffFactors;
  double infilPropsIrr;
  double infilPropsSemi;
  double infilMaxFactorsIrr;
  double infilMaxFactorsSemi;
  double etFactor;
};

// Every term of LandParameters.
inline constexpr std::array kLandParameterTerms = {
    &LandParameters::leakageProps,       &LandParameters::runoffFactors,
    &LandParameters::infilPropsIrr,      &LandParameters::infilPropsSemi,
    &LandParameters::infilMaxFactorsIrr, &LandParameters::infilMaxFactorsSemi,
    &LandParameters::etFactor,
};
static_assert(sizeof(LandParameters) == kLandParameterTerms.size() * sizeof(double),
              "every field of LandParameters needs its row in kLandParameterTerms");

// Land unit j's cells of the period's row in the stress tables, one field for
// each table (kDatasets, src/inputs/run_inputs.h, names the table of each).
struct LandStress {
  double diversion;
  double etIrr;
  double etSemi;
  double pptIrr;
  double pptSemi;
  double soilIrr;
  double soilSemi;
  double muniSupplySemi;
};

// Every term of LandStress: a walk gathers a land unit's cells by them.
inline constexpr std::array kLandStressTerms = {
    &LandStress::diversion, &LandStress::etIrr,    &LandStress::etSemi,   &LandStress::pptIrr,
    &LandStress::pptSemi,   &LandStress::soilIrr,  &LandStress::soilSemi, &LandStress::muniSupplySemi,
};
// A field added to LandStress and left out of kLandStressTerms would be read
// as nothing; kDatasets is tied to this table in turn (run_inputs.h).
static_assert(sizeof(LandStress) == kLandStressTerms.size() * sizeof(double),
              "every field of LandStress needs its row in kLandStressTerms");

// Every quantity of one land unit's budget in one period, in the order they
// are computed. The last five are the values that go into the series tables.
struct LandBudget {
  double leakageFactor, runoffFactor, infilFractionIrr, infilFractionSemi, infilMaxIrr,
      infilMaxSemi, etFactor;
  double divertedWater, etIrr, etSemi;
  double infilBaseIrr, infilBaseSemi, runoffFraction, remainder, runoff, availableWater;
  double demandIrr, supplySemi, demandSemi, supplySurplusSemi, supplyDeficitSemi;
  double weightIrr, weightSemi, shareIrr, shareSemi, balanceIrr, balanceSemi;
  double balanceSurplusIrr, balanceSurplusSemi;
  double infilPotentialIrr, infilCapIrr, infilPotentialSemi, infilCapSemi;
  double leakage, infilIrr, infilSemi, pumpIrr, pumpSemi;
};

// One land unit's budget for one period, from plain numbers.
LandBudget landBudget(const Scalars& scalars, const PeriodFactors& period,
                      const LandParameters& land, const LandStress& stress);

// The factors of stress period `index` (0 is the steady-state period).
PeriodFactors periodFactors(const Scalars& scalars, std::size_t index, std::int64_t seasonFlag);

// ------------------------------------------------------------------ the walk

// A value converted from a line of text before the walk, or the error that
// converting the line raised (a line that is missing or no number): the walk
// raises it where it first needs the value.
template <class T>
struct Converted {
  T value{};
  std::exception_ptr error;
};

// The value `convert` returns, or the error it throws, kept for where the
// value is first needed.
template <class T, class Convert>
Converted<T> keepingError(Convert convert) {
  try {
    return {convert(), nullptr};
  } catch (...) {
    return {T{}, std::current_exception()};
  }
}

// One stress table as the walk reads it.
struct StressInput {
  const Table* table;
  std::string_view source;   // the file it was read from, named in errors
  double LandStress::*term;  // the budget term its cell j gives land unit j
};

// Everything the walk reads; it must outlive the walk.
struct BalanceInputs {
  Scalars scalars;
  // The stress tables, one for each term of kLandStressTerms, "diversion"
  // first: its rows are the stress periods, column 0 their times, and its row
  // lengths less one the land counts. The others are checked for a period's
  // row in this order.
  std::vector<StressInput> stress;
  // Period i's season flag, for every row of "diversion".
  std::span<const Converted<std::int64_t>> seasonFlags;
  // Land unit j's parameter values, for every land unit of "diversion".
  std::span<const Converted<LandParameters>> lands;
  // The stress period (from 0) of the tables' first row: 0 for whole
  // tables, more where they hold a later run of the periods (whose season
  // flags then start at that period's).
  std::size_t firstPeriod = 0;
};

// What a consumer learns of a stress period before its land units.
struct Period {
  std::size_t index;       // from 0, counted from the first period of all
  double time;             // column 0 of the "diversion" row
  std::size_t landCount;   // cells of the "diversion" row after the time
  PeriodFactors factors;
};

// The number of stress periods: the rows of "diversion".
std::size_t periodCount(const BalanceInputs& in);

// A walk over the periods and land units of `BalanceInputs`, used by
// `walkBudgets`. Its state is its own; a consumer sees only what each step
// hands it.
struct WalkState;
struct WalkStateDeleter {
  void operator()(WalkState* state) const noexcept;
};
using Walk = std::unique_ptr<WalkState, WalkStateDeleter>;

// Starts a walk. Throws std::invalid_argument unless `in` has a table for
// every term of kLandStressTerms, a season flag for every period and the
// parameters of every land unit.
Walk startWalk(const BalanceInputs& in);

// Enters period `index`: its season flag (the error of its line, when it has
// one), then its row in every stress table (IndexError for the first table
// without one).
const Period& enterPeriod(WalkState& walk, std::size_t index);

// Land unit j of the period entered last: its parameter values (the error of
// its lines, when they have one) and its cells of the period's rows
// (IndexError naming the first table whose row has no cell for it).
struct LandStep {
  const LandParameters& parameters;
  LandStress stress;
};
LandStep stepLand(const WalkState& walk, std::size_t land);

// Walks the stress periods of "diversion" and, in each, its land units, and
// hands every budget to `consumer`:
//   consumer.beginPeriod(const Period&)
//   consumer.land(const Period&, std::size_t land, const LandParameters&,
//                 const LandStress&, const LandBudget&)
//   consumer.endPeriod(const Period&)
// Within one period the first fault met ends the walk, in this order: the
// season line, a table without the period's row, then for each land unit its
// parameter lines and a row without its cell.
template <class Consumer>
void walkBudgets(const BalanceInputs& in, Consumer& consumer) {
  const Walk walk = startWalk(in);
  const std::size_t periods = periodCount(in);
  for (std::size_t i = 0; i < periods; ++i) {
    const Period& period = enterPeriod(*walk, i);
    consumer.beginPeriod(period);
    for (std::size_t j = 0; j < period.landCount; ++j) {
      const LandStep step = stepLand(*walk, j);
      consumer.land(period, j, step.parameters, step.stress,
                    landBudget(in.scalars, period.factors, step.parameters, step.stress));
    }
    consumer.endPeriod(period);
  }
}

// ------------------------------------------------------- the series tables

// A series a run writes: one period row per stress period (the period's
// time, then one value per land unit), each value the budget term `value`.
// The inputs it is computed from are listed so that a value that is not
// finite can be traced to the input it came from.
struct SeriesDefinition {
  double LandBudget::*value;
  std::span<double LandStress::* const> stress;
  std::span<double LandParameters::* const> parameters;
  std::span<double Scalars::* const> scalars;
};

// Canal leakage is the diversion times the leakage factor; every other
// series takes every input of the budget.
inline constexpr std::array<double LandStress::*, 1> kLeakageStress = {&LandStress::diversion};
inline constexpr std::array<double LandParameters::*, 1> kLeakageParameters = {
    &LandParameters::leakageProps};
inline constexpr std::array<double Scalars::*, 2> kLeakageScalars = {
    &Scalars::leakageProps, &Scalars::ssDiversionScale};

// The series a run computes, in the order of the series tables, each named
// after the budget term it holds.
enum class SeriesId : std::size_t { kLeakage, kInfilIrr, kInfilSemi, kPumpIrr, kPumpSemi, kCount };

// Every series.
inline constexpr ById<SeriesId, SeriesDefinition> kSeries = {{{
    {&LandBudget::leakage, kLeakageStress, kLeakageParameters, kLeakageScalars},
    {&LandBudget::infilIrr, kLandStressTerms, kLandParameterTerms, kScalarTerms},
    {&LandBudget::infilSemi, kLandStressTerms, kLandParameterTerms, kScalarTerms},
    {&LandBudget::pumpIrr, kLandStressTerms, kLandParameterTerms, kScalarTerms},
    {&LandBudget::pumpSemi, kLandStressTerms, kLandParameterTerms, kScalarTerms},
}}};

// The series of budget term `value`.
constexpr SeriesId seriesOf(double LandBudget::*value) {
  for (const SeriesId s : allIds<SeriesId>()) {
    if (kSeries[s].value == value) return s;
  }
  throw std::invalid_argument("no series of this budget term");
}

// Each series holds the budget term it is named after.
static_assert(seriesOf(&LandBudget::leakage) == SeriesId::kLeakage);
static_assert(seriesOf(&LandBudget::infilIrr) == SeriesId::kInfilIrr);
static_assert(seriesOf(&LandBudget::infilSemi) == SeriesId::kInfilSemi);
static_assert(seriesOf(&LandBudget::pumpIrr) == SeriesId::kPumpIrr);
static_assert(seriesOf(&LandBudget::pumpSemi) == SeriesId::kPumpSemi);

using SeriesTables = ById<SeriesId, Table>;

// Walks every budget and fills the series tables, in the order of kSeries.
SeriesTables computeSeriesTables(const BalanceInputs& in);

// computeSeriesTables into `into`, whose tables are emptied first and whose
// memory is reused: for a run that computes a few periods at a time.
void computeSeriesRows(const BalanceInputs& in, SeriesTables& into);

// The consumer of walkBudgets that fills series tables, a row per period
// (its time, then each land unit's value), in the order of kSeries: what
// computeSeriesRows walks with, for a consumer that takes more than the
// series from the same walk and calls it step by step.
struct SeriesFiller {
  SeriesTables& tables;

  void beginPeriod(const Period& period) {
    for (Table& table : tables) table.cells.push_back(period.time);
  }
  void land(const Period&, std::size_t, const LandParameters&, const LandStress&,
            const LandBudget& budget) {
    append(budget, std::make_index_sequence<kIdCount<SeriesId>>());
  }
  void endPeriod(const Period&) {
    for (Table& table : tables) endRow(table);
  }

 private:
  // One value to each table, unrolled over the series.
  template <std::size_t... S>
  void append(const LandBudget& budget, std::index_sequence<S...>) {
    (tables[SeriesId{S}].cells.push_back(budget.*kSeries[SeriesId{S}].value), ...);
  }
};

// Empties the tables of `into` for the series of `in`'s periods, keeping
// their memory, and sizes them once: every series row has exactly the cells
// of its "diversion" row.
void prepareSeriesRows(const BalanceInputs& in, SeriesTables& into);

}  // namespace cropzone
