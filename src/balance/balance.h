// The land water balance: for every stress period and every land unit, how
// much diverted water leaks from the canals, how it is split between
// irrigated ("irr") and semi-irrigated ("semi") land, what infiltrates
// beneath each and how much groundwater each must pump.
//
// All arithmetic is in doubles, evaluated left to right exactly as the
// formulas are written ((a * b) * c; a - b - c as (a - b) - c), since the
// order changes the rounding. "0.0 + x" is written where a result must never
// be a negative zero, and only there.
#pragma once

#include <cstdint>

#include "inputs/run_inputs.h"
#include "table.h"

namespace cropzone {

// A series table: one period row per stress period (the period's time, then
// one value per land unit), and after the output stage has closed it, one
// closing row whose time is the integer end marker.
struct SeriesTable {
  Table table;
  bool closed = false;  // the last row is the closing row
};

struct SeriesTables {
  SeriesTable leakageRates;
  SeriesTable infiltrationIrr;
  SeriesTable infiltrationSemi;
  SeriesTable pumpingIrr;
  SeriesTable pumpingSemi;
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

// Line j+1 of the seven per-land parameter files, converted: land unit j's
// own values, each multiplied by the file's model-wide scalar.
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

// Walks the stress periods of the "diversion" table and, in each, its land
// units, and fills the five series tables. Within one period the first fault
// met ends it, in this order: the season line (missing: IndexError; not an
// integer: ConversionError), a table without the period's row (IndexError),
// then for each land unit a missing or non-number line j+1 of the seven
// per-land files (leakage_props, runoff_factors, infil_props-irr,
// infil_props-semi, infil_max_factors-irr, infil_max_factors-semi,
// et_factor), then a table row without the land unit's cell.
SeriesTables computeSeriesTables(const RunInputs& inputs);

}  // namespace cropzone
