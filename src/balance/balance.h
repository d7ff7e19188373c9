// The land water balance: for every stress period and every land unit, how
// much diverted water leaks from the canals, how it is split between
// irrigated ("irr") and semi-irrigated ("semi") land, what infiltrates
// beneath each and how much groundwater each must pump.
//
// This module computes with numbers only. Its inputs arrive as tables of
// doubles and as two callbacks that hand over a period's season flag and a
// land unit's parameter values when the walk first needs them (the inputs
// module converts them from text at that moment, so that the first faulty
// line is the first one the walk meets). Each (period, land unit) budget,
// with every intermediate term, goes to a consumer: filling the five series
// tables is one consumer, the water-balance report another.
//
// All arithmetic is in doubles, evaluated left to right exactly as the
// formulas are written ((a * b) * c; a - b - c as (a - b) - c), since the
// order changes the rounding. "0.0 + x" is written where a result must never
// be a negative zero, and only there.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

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

// Land unit j's cells of the period's row in the eight stress tables.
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
inline constexpr std::array<double LandStress::*, 8> kLandStressTerms = {
    &LandStress::diversion, &LandStress::etIrr,    &LandStress::etSemi,   &LandStress::pptIrr,
    &LandStress::pptSemi,   &LandStress::soilIrr,  &LandStress::soilSemi, &LandStress::muniSupplySemi,
};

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

// One stress table as the walk reads it.
struct StressInput {
  const Table* table;
  std::string_view source;   // the file it was read from, named in errors
  double LandStress::*term;  // the budget term its cell j gives land unit j
};

// Everything the walk reads. The callbacks may throw; each is called once
// per period or land unit, when the walk first needs the value.
struct BalanceInputs {
  Scalars scalars;
  // The stress tables, one for each term of kLandStressTerms, "diversion"
  // first: its rows are the stress periods, column 0 their times, and its row
  // lengths less one the land counts. The others are checked for a period's
  // row in this order.
  std::vector<StressInput> stress;
  std::function<std::int64_t(std::size_t period)> seasonFlag;
  std::function<LandParameters(std::size_t land)> landParameters;
};

// What a consumer learns of a stress period before its land units.
struct Period {
  std::size_t index;       // from 0
  double time;             // column 0 of the "diversion" row
  std::size_t landCount;   // cells of the "diversion" row after the time
  PeriodFactors factors;
};

// A walk over the periods and land units; its state between the steps of
// `walkBudgets`.
struct BudgetWalk {
  // Throws std::invalid_argument unless `in` has a table for every term.
  explicit BudgetWalk(const BalanceInputs& in);
  const BalanceInputs* inputs;
  // For each term of kLandStressTerms, the index in inputs->stress of the
  // table that gives it.
  std::array<std::size_t, kLandStressTerms.size()> tableOfTerm{};
  Period period{};
  std::vector<std::span<const double>> rows;  // the period's row of each stress table
  // The period's row for each term of kLandStressTerms, to gather a land
  // unit's cells without a search.
  std::array<const double*, kLandStressTerms.size()> termRows{};
  std::size_t cellsInEveryRow = 0;    // cells that all of those rows have
  std::vector<LandParameters> lands;  // land units' values, converted on first use
};

// The number of stress periods: the rows of "diversion".
std::size_t periodCount(const BalanceInputs& in);

// Enters period `index`: its season flag (IndexError when the season file
// has no line for it, ConversionError when it is no integer), then its row in
// every stress table (IndexError for the first table without one).
void enterPeriod(BudgetWalk& walk, std::size_t index);

// Land unit j's parameter values, converted when j is first met.
const LandParameters& landParametersOf(BudgetWalk& walk, std::size_t land);

// Land unit j's cells of the period's rows; IndexError naming the first
// table whose row has no cell for it.
LandStress landStressOf(const BudgetWalk& walk, std::size_t land);

// Walks the stress periods of "diversion" and, in each, its land units, and
// hands every budget to `consumer`:
//   consumer.beginPeriod(const Period&)
//   consumer.land(const Period&, std::size_t land, const LandStress&, const LandBudget&)
//   consumer.endPeriod(const Period&)
// Within one period the first fault met ends the walk, in this order: the
// season line, a table without the period's row, then for each land unit its
// parameter lines (the first time the unit is met) and a row without its cell.
template <class Consumer>
void walkBudgets(const BalanceInputs& in, Consumer& consumer) {
  BudgetWalk walk(in);
  const std::size_t periods = periodCount(in);
  for (std::size_t i = 0; i < periods; ++i) {
    enterPeriod(walk, i);
    consumer.beginPeriod(walk.period);
    for (std::size_t j = 0; j < walk.period.landCount; ++j) {
      const LandParameters& land = landParametersOf(walk, j);
      const LandStress stress = landStressOf(walk, j);
      consumer.land(walk.period, j, stress,
                    landBudget(in.scalars, walk.period.factors, land, stress));
    }
    consumer.endPeriod(walk.period);
  }
}

// ------------------------------------------------------- the series tables

// The five series a run writes: one period row per stress period (the
// period's time, then one value per land unit), each value a budget term.
enum SeriesId : std::size_t {
  kLeakageRates,
  kInfiltrationIrr,
  kInfiltrationSemi,
  kPumpingIrr,
  kPumpingSemi,
  kSeriesCount
};

struct SeriesDefinition {
  SeriesId id;
  double LandBudget::*value;
};

inline constexpr std::array<SeriesDefinition, kSeriesCount> kSeries = {{
    {kLeakageRates, &LandBudget::leakage},
    {kInfiltrationIrr, &LandBudget::infilIrr},
    {kInfiltrationSemi, &LandBudget::infilSemi},
    {kPumpingIrr, &LandBudget::pumpIrr},
    {kPumpingSemi, &LandBudget::pumpSemi},
}};

using SeriesTables = std::array<Table, kSeriesCount>;

// Walks every budget and fills the five series tables, indexed by SeriesId.
SeriesTables computeSeriesTables(const BalanceInputs& in);

}  // namespace cropzone
