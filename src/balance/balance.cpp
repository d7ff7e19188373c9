/*
 * Works out, land unit by land unit, how a period's diverted water splits into leakage, runoff,
 * infiltration and pumping. A walk drives it: startWalk matches tables to budget terms and checks
 * counts, enterPeriod fixes one row of each stress table, and stepLand picks one land unit's
 * column from those rows. The calls must come in that order, since stepLand reads the rows that
 * enterPeriod left in the shared WalkState. landBudget keeps no state, so its result depends on
 * its arguments alone. The series functions at the end run the same walk with a SeriesFiller as
 * the consumer.
 */
#include "balance/balance.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "errors.h"

namespace cropzone {

// The index counts from the first period of the whole run, not from the first row of the tables at
// hand. enterPeriod therefore adds firstPeriod before calling; with the bare row index, each later
// batch of periods would begin with the steady-state factors.
PeriodFactors periodFactors(const Scalars& s, std::size_t index, std::int64_t seasonFlag) {
  if (index == 0) return {s.ssEtBase, s.ssDiversionScale, s.ssRunoffScale, seasonFlag};
  return {s.etFactor, 1.0, 1.0, seasonFlag};
}

LandBudget landBudget(const Scalars& s, const PeriodFactors& period, const LandParameters& land,
                      const LandStress& cell) {
  LandBudget b;
  const double season = static_cast<double>(period.seasonFlag);

  // Per-land factors: the model-wide scalar times the land unit's own value.
  b.leakageFactor = s.leakageProps * land.leakageProps;
  const double runoffProduct = s.runoffFactors * land.runoffFactors;
  // The runoff factor is limited to at most zero (a not-a-number stays).
  b.runoffFactor = runoffProduct > 0 ? 0.0 : runoffProduct;
  b.infilFractionIrr = s.infilPropsIrr * land.infilPropsIrr;
  b.infilFractionSemi = s.infilPropsSemi * land.infilPropsSemi;
  b.infilMaxIrr = s.infilMaxFactorsIrr * land.infilMaxFactorsIrr;
  b.infilMaxSemi = s.infilMaxFactorsSemi * land.infilMaxFactorsSemi;
  b.etFactor = period.etBase * land.etFactor;

  // Stress values.
  b.divertedWater = cell.diversion * period.diversionScale;
  b.etIrr = cell.etIrr * b.etFactor;
  b.etSemi = cell.etSemi * b.etFactor;

  // Leakage, infiltration bases and runoff. Leakage is the plain product and
  // may be a negative zero.
  b.leakage = b.leakageFactor * b.divertedWater;
  // With a season flag of 0 both bases are 0, and so are the caps derived from them below, so
  // finite inputs give no infiltration out of season.
  b.infilBaseIrr = b.infilFractionIrr * b.etIrr * season;
  b.infilBaseSemi = b.infilFractionSemi * b.etSemi * season;
  const double runoffRatio = period.runoffScale * b.runoffFactor;
  b.runoffFraction = runoffRatio > 1 ? 1.0 : runoffRatio;
  b.remainder = b.divertedWater - b.leakage - b.infilBaseIrr - b.infilBaseSemi - b.etSemi - b.etIrr;
  const double runoffAmount = b.runoffFraction * b.remainder;
  // The runoff factor is at most zero, so with a positive scale runoff arises only from a negative
  // remainder: a fraction of -0.2 and a remainder of -50 give 10, while a remainder of 100 gives
  // -20 and so 0.0. The isnan test is needed because a not-a-number fails the comparison and would
  // otherwise turn into 0.0 and hide a bad input.
  b.runoff = runoffAmount > 0 || std::isnan(runoffAmount) ? runoffAmount : 0.0;
  b.availableWater = b.divertedWater - b.leakage - b.runoff;

  // Demands, and the split of the available water in proportion to them
  // (each weight at least 1).
  b.demandIrr = b.etIrr + b.infilBaseIrr - cell.pptIrr - cell.soilIrr;
  b.supplySemi = cell.pptSemi + cell.soilSemi + cell.muniSupplySemi;
  b.demandSemi = b.etSemi + b.infilBaseSemi;
  // At most one of surplus and deficit is above zero. A not-a-number fails the comparison and
  // lands in the deficit, from where it carries on into the weights.
  if (b.supplySemi > b.demandSemi) {
    b.supplySurplusSemi = 0.0 + (b.supplySemi - b.demandSemi);
    b.supplyDeficitSemi = 0.0;
  } else {
    b.supplySurplusSemi = 0.0;
    b.supplyDeficitSemi = 0.0 + (b.demandSemi - b.supplySemi);
  }
  // The floor of 1 keeps the divisor below at 2 or more, so the split never divides by zero. For a
  // demand of 30, no deficit and 62 of available water, the weights are 30 and 1 and the shares 60
  // and 2.
  b.weightIrr = b.demandIrr < 1 ? 1.0 : b.demandIrr;
  b.weightSemi = b.supplyDeficitSemi < 1 ? 1.0 : b.supplyDeficitSemi;
  b.shareIrr = (b.availableWater * b.weightIrr) / (b.weightIrr + b.weightSemi);
  // Taken as the rest rather than from its own weight, so that the two shares add up to the
  // available water apart from rounding.
  b.shareSemi = b.availableWater - b.shareIrr;
  b.balanceIrr = b.shareIrr + cell.pptIrr + cell.soilIrr - b.etIrr - b.infilBaseIrr;
  b.balanceSemi = b.shareSemi + cell.pptSemi + cell.soilSemi + cell.muniSupplySemi - b.etSemi -
                  b.infilBaseSemi;

  // Pumping covers a deficit in season; a surplus is available to infiltrate.
  if (b.balanceIrr >= 0) {
    b.balanceSurplusIrr = 0.0 + b.balanceIrr;
    b.pumpIrr = 0.0;
  } else {
    b.balanceSurplusIrr = 0.0;
    // Pumping is zero or negative: a balance of -12 gives -12 in season. Out of season -12 * 0 is
    // a negative zero, which the added 0.0 turns into a plain zero.
    b.pumpIrr = 0.0 + (b.balanceIrr * season);
  }
  if (b.balanceSemi >= 0) {
    b.balanceSurplusSemi = 0.0 + b.balanceSemi;
    b.pumpSemi = 0.0;
  } else {
    b.balanceSurplusSemi = 0.0;
    b.pumpSemi = 0.0 + (b.balanceSemi * season);
  }

  // Infiltration, capped at a multiple of its base.
  b.infilPotentialIrr = b.infilBaseIrr + b.balanceSurplusIrr;
  b.infilCapIrr = b.infilMaxIrr * b.infilBaseIrr;
  // For a base of 10 and a maximum factor of 1.5 the cap is 15: a surplus of 8 makes the potential
  // 18 and is cut to 15, a surplus of 2 gives 12.
  b.infilIrr = b.infilPotentialIrr >= b.infilCapIrr ? 0.0 + b.infilCapIrr : 0.0 + b.infilPotentialIrr;
  b.infilPotentialSemi = b.infilBaseSemi + b.balanceSurplusSemi + b.supplySurplusSemi;
  b.infilCapSemi = b.infilMaxSemi * b.infilBaseSemi;
  b.infilSemi =
      b.infilPotentialSemi >= b.infilCapSemi ? 0.0 + b.infilCapSemi : 0.0 + b.infilPotentialSemi;
  return b;
}

std::size_t periodCount(const BalanceInputs& in) { return rowCount(*in.stress.front().table); }

// The spans and pointers here look into the caller's tables and own nothing, so those tables must
// not change or go away during a walk. Everything from `period` down is replaced by each
// enterPeriod.
struct WalkState {
  const BalanceInputs* inputs;
  // For each term of kLandStressTerms, the index in inputs->stress of the
  // table that gives it.
  std::array<std::size_t, kLandStressTerms.size()> tableOfTerm{};
  Period period{};
  std::vector<std::span<const double>> rows;  // the period's row of each stress table
  // The period's row for each term of kLandStressTerms, to gather a land
  // unit's cells without a search.
  std::array<const double*, kLandStressTerms.size()> termRows{};
  std::size_t cellsInEveryRow = 0;  // cells that all of those rows have
};

// Defined here because WalkState is complete only in this file; the header's template holds a Walk
// without knowing its fields.
void WalkStateDeleter::operator()(WalkState* state) const noexcept { delete state; }

Walk startWalk(const BalanceInputs& in) {
  Walk walk(new WalkState{&in, {}, {}, {}, {}, 0});
  for (std::size_t t = 0; t < kLandStressTerms.size(); ++t) {
    const auto given = std::find_if(in.stress.begin(), in.stress.end(), [t](const StressInput& s) {
      return s.term == kLandStressTerms[t];
    });
    // Passing this loop also proves that `stress` is not empty, which the front() below relies on.
    if (given == in.stress.end()) throw std::invalid_argument("no stress table gives a term");
    walk->tableOfTerm[t] = static_cast<std::size_t>(given - in.stress.begin());
  }
  const Table& diversion = *in.stress.front().table;
  std::size_t lands = 0;
  for (std::size_t i = 0; i < rowCount(diversion); ++i) {
    // The inner max keeps an empty row from wrapping the unsigned subtraction: 9 cells give 8 land
    // units, 0 cells give 0.
    lands = std::max(lands, std::max<std::size_t>(row(diversion, i).size(), 1) - 1);
  }
  // Only the counts are checked here. A kept conversion error stays untouched until the walk
  // reaches its value.
  if (in.seasonFlags.size() < rowCount(diversion) || in.lands.size() < lands) {
    throw std::invalid_argument("a season flag or a land unit's parameters are not given");
  }
  walk->rows.resize(in.stress.size());
  return walk;
}

const Period& enterPeriod(WalkState& walk, std::size_t index) {
  const BalanceInputs& in = *walk.inputs;
  const Converted<std::int64_t>& seasonFlag = in.seasonFlags[index];
  if (seasonFlag.error) std::rethrow_exception(seasonFlag.error);
  walk.cellsInEveryRow = row(*in.stress.front().table, index).size();
  for (std::size_t k = 0; k < in.stress.size(); ++k) {
    const StressInput& stress = in.stress[k];
    const std::size_t rows = rowCount(*stress.table);
    if (index >= rows) {
      const std::size_t period = in.firstPeriod + index;
      // Numbers are given for the whole run: with firstPeriod 12, a table of 3 rows and index 3,
      // the error speaks of 15 rows and stress period 16.
      throw missingItem(Where{std::string(stress.source)}, Missing::kRow, in.firstPeriod + rows,
                        period + 1, "stress period " + std::to_string(period + 1));
    }
    walk.rows[k] = row(*stress.table, index);
    walk.cellsInEveryRow = std::min(walk.cellsInEveryRow, walk.rows[k].size());
  }
  for (std::size_t t = 0; t < kLandStressTerms.size(); ++t) {
    walk.termRows[t] = walk.rows[walk.tableOfTerm[t]].data();
  }
  const std::span<const double> periodRow = walk.rows.front();
  const std::size_t period = in.firstPeriod + index;
  // The "diversion" row must hold at least its time, as both periodRow[0] and the land count
  // depend on it.
  walk.period = Period{period, periodRow[0], periodRow.size() - 1,
                       periodFactors(in.scalars, period, seasonFlag.value)};
  return walk.period;
}

namespace {

// A land unit's cells, one from each term's row: unrolled, since the terms
// are known when the program is compiled.
template <std::size_t... T>
LandStress gatherCells(const WalkState& walk, std::size_t column, std::index_sequence<T...>) {
  LandStress cells{};
  ((cells.*kLandStressTerms[T] = walk.termRows[T][column]), ...);
  return cells;
}

}  // namespace

LandStep stepLand(const WalkState& walk, std::size_t land) {
  const Converted<LandParameters>& parameters = walk.inputs->lands[land];
  if (parameters.error) std::rethrow_exception(parameters.error);
  const std::size_t column = land + 1;
  const std::vector<StressInput>& stress = walk.inputs->stress;
  // One comparison with the shortest row stands in for a check of each table. When it fails, some
  // row is too short, so the loop always finds a table to name and throws.
  if (column >= walk.cellsInEveryRow) {
    for (std::size_t k = 0; k < stress.size(); ++k) {
      if (column >= walk.rows[k].size()) {
        throw missingItem(Where{std::string(stress[k].source), walk.period.index + 1},
                          Missing::kColumn, walk.rows[k].size(), column + 1,
                          "land unit " + std::to_string(land + 1));
      }
    }
  }
  return {parameters.value,
          gatherCells(walk, column, std::make_index_sequence<kLandStressTerms.size()>())};
}

void prepareSeriesRows(const BalanceInputs& in, SeriesTables& into) {
  const Table& periods = *in.stress.front().table;
  for (Table& table : into) {
    table.cells.clear();
    // A single 0 is the state of a table without rows, and the vectors keep their capacity, so a
    // later batch of the same shape needs no new memory.
    table.rowStart.assign(1, 0);
    table.cells.reserve(periods.cells.size());
    table.rowStart.reserve(periods.rowStart.size());
  }
}

// When the walk throws, `into` is left with what was filled up to that point, so its contents are
// of use only after a normal return.
void computeSeriesRows(const BalanceInputs& in, SeriesTables& into) {
  prepareSeriesRows(in, into);
  SeriesFiller filler{into};
  walkBudgets(in, filler);
}

SeriesTables computeSeriesTables(const BalanceInputs& in) {
  SeriesTables tables;
  computeSeriesRows(in, tables);
  return tables;
}

}  // namespace cropzone
