#include "balance/balance.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "errors.h"
#include "numbers/numbers.h"

namespace cropzone {
namespace {

// The seven tables that hold a land unit's demand and supply terms, in the
// order the budget reads them ("diversion" sets the periods and land counts).
std::array<const StressTable*, 7> termTables(const StressTables& s) {
  return {&s.etIrr, &s.etSemi, &s.pptIrr, &s.pptSemi, &s.soilIrr, &s.soilSemi, &s.muniSupplySemi};
}

// The seven per-land parameter files in the order their lines are converted.
std::array<const LineList*, 7> landFiles(const ParameterFiles& p) {
  return {&p.leakageProps,       &p.runoffFactors,       &p.infilPropsIrr, &p.infilPropsSemi,
          &p.infilMaxFactorsIrr, &p.infilMaxFactorsSemi, &p.etFactor};
}

// Converts line `land + 1` of the seven per-land files, in order.
LandParameters convertLandParameters(const ParameterFiles& files, std::size_t land) {
  std::array<double, 7> values{};
  const auto list = landFiles(files);
  for (std::size_t k = 0; k < list.size(); ++k) {
    const LineList& file = *list[k];
    const std::size_t index = land + 1;
    if (index >= file.lines.size()) {
      throw missingItem(file.path, "line", file.lines.size(), index + 1,
                        "land unit " + std::to_string(land + 1));
    }
    values[k] = textToDouble(file.lines[index], Where{file.path, index + 1});
  }
  return {values[0], values[1], values[2], values[3], values[4], values[5], values[6]};
}

}  // namespace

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
  b.infilBaseIrr = b.infilFractionIrr * b.etIrr * season;
  b.infilBaseSemi = b.infilFractionSemi * b.etSemi * season;
  const double runoffRatio = period.runoffScale * b.runoffFactor;
  b.runoffFraction = runoffRatio > 1 ? 1.0 : runoffRatio;
  b.remainder = b.divertedWater - b.leakage - b.infilBaseIrr - b.infilBaseSemi - b.etSemi - b.etIrr;
  const double runoffAmount = b.runoffFraction * b.remainder;
  b.runoff = runoffAmount > 0 || std::isnan(runoffAmount) ? runoffAmount : 0.0;
  b.availableWater = b.divertedWater - b.leakage - b.runoff;

  // Demands, and the split of the available water in proportion to them
  // (each weight at least 1).
  b.demandIrr = b.etIrr + b.infilBaseIrr - cell.pptIrr - cell.soilIrr;
  b.supplySemi = cell.pptSemi + cell.soilSemi + cell.muniSupplySemi;
  b.demandSemi = b.etSemi + b.infilBaseSemi;
  if (b.supplySemi > b.demandSemi) {
    b.supplySurplusSemi = 0.0 + (b.supplySemi - b.demandSemi);
    b.supplyDeficitSemi = 0.0;
  } else {
    b.supplySurplusSemi = 0.0;
    b.supplyDeficitSemi = 0.0 + (b.demandSemi - b.supplySemi);
  }
  b.weightIrr = b.demandIrr < 1 ? 1.0 : b.demandIrr;
  b.weightSemi = b.supplyDeficitSemi < 1 ? 1.0 : b.supplyDeficitSemi;
  b.shareIrr = (b.availableWater * b.weightIrr) / (b.weightIrr + b.weightSemi);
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
  b.infilIrr = b.infilPotentialIrr >= b.infilCapIrr ? 0.0 + b.infilCapIrr : 0.0 + b.infilPotentialIrr;
  b.infilPotentialSemi = b.infilBaseSemi + b.balanceSurplusSemi + b.supplySurplusSemi;
  b.infilCapSemi = b.infilMaxSemi * b.infilBaseSemi;
  b.infilSemi =
      b.infilPotentialSemi >= b.infilCapSemi ? 0.0 + b.infilCapSemi : 0.0 + b.infilPotentialSemi;
  return b;
}

SeriesTables computeSeriesTables(const RunInputs& in) {
  const Table& diversion = in.stress.diversion.table;
  const auto terms = termTables(in.stress);
  const std::size_t periods = rowCount(diversion);

  // Every series row has exactly the cells of its "diversion" row; room is
  // made at once for the closing row too, a copy of the last, so that the
  // tables never move.
  const std::size_t closingCells = periods > 0 ? row(diversion, periods - 1).size() : 0;
  SeriesTables out;
  for (SeriesTable* t : {&out.leakageRates, &out.infiltrationIrr, &out.infiltrationSemi,
                         &out.pumpingIrr, &out.pumpingSemi}) {
    t->table.cells.reserve(diversion.cells.size() + closingCells);
    t->table.rowStart.reserve(diversion.rowStart.size() + 1);
  }

  // A land unit's parameter lines are the same text in every period, and
  // converting a text is a pure function: each unit's seven lines are
  // converted once, when the first period that has the unit reaches it, and
  // reused after. The results and the first failure are those of converting
  // them anew each period.
  std::vector<LandParameters> landParameters;

  for (std::size_t i = 0; i < periods; ++i) {
    const Where seasonWhere{in.season.path, i + 1};
    if (i >= in.season.lines.size()) {
      throw missingItem(in.season.path, "line", in.season.lines.size(), i + 1,
                        "stress period " + std::to_string(i + 1));
    }
    const std::int64_t seasonFlag = textToInteger(in.season.lines[i], seasonWhere);

    const std::span<const double> diversionRow = row(diversion, i);
    std::array<std::span<const double>, 7> termRows;
    std::size_t shortest = diversionRow.size();  // cells every term row has
    for (std::size_t k = 0; k < terms.size(); ++k) {
      const Table& t = terms[k]->table;
      if (i >= rowCount(t)) {
        throw missingItem(terms[k]->path, "row", rowCount(t), i + 1,
                          "stress period " + std::to_string(i + 1));
      }
      termRows[k] = row(t, i);
      shortest = std::min(shortest, termRows[k].size());
    }

    const PeriodFactors period = periodFactors(in.scalars, i, seasonFlag);
    const double time = diversionRow[0];
    for (SeriesTable* t : {&out.leakageRates, &out.infiltrationIrr, &out.infiltrationSemi,
                           &out.pumpingIrr, &out.pumpingSemi}) {
      t->table.cells.push_back(time);
    }

    const std::size_t landCount = diversionRow.size() - 1;
    for (std::size_t j = 0; j < landCount; ++j) {
      if (j == landParameters.size()) {
        landParameters.push_back(convertLandParameters(in.parameters, j));
      }
      const std::size_t column = j + 1;
      if (column >= shortest) {
        for (std::size_t k = 0; k < terms.size(); ++k) {
          if (column >= termRows[k].size()) {
            throw IndexError("row has no column " + std::to_string(column + 1) + " (land unit " +
                                 std::to_string(j + 1) + ")",
                             Where{terms[k]->path, i + 1});
          }
        }
      }
      const LandStress cell{diversionRow[column], termRows[0][column], termRows[1][column],
                            termRows[2][column],  termRows[3][column], termRows[4][column],
                            termRows[5][column],  termRows[6][column]};
      const LandBudget b = landBudget(in.scalars, period, landParameters[j], cell);
      out.leakageRates.table.cells.push_back(b.leakage);
      out.infiltrationIrr.table.cells.push_back(b.infilIrr);
      out.infiltrationSemi.table.cells.push_back(b.infilSemi);
      out.pumpingIrr.table.cells.push_back(b.pumpIrr);
      out.pumpingSemi.table.cells.push_back(b.pumpSemi);
    }
    for (SeriesTable* t : {&out.leakageRates, &out.infiltrationIrr, &out.infiltrationSemi,
                           &out.pumpingIrr, &out.pumpingSemi}) {
      endRow(t->table);
    }
  }
  return out;
}

}  // namespace cropzone
