// The land water balance: one land unit's budget from plain numbers, and the
// walk over stress periods and land units that fills the five series tables
// from run inputs built in memory.
#include "balance/balance.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "memory_inputs.h"
#include "errors.h"
#include "inputs/run_inputs.h"

namespace cropzone {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The same double bit for bit (so +0.0 and -0.0 differ); any NaN matches any
// NaN, since the payload a NaN carries through arithmetic is the hardware's.
::testing::AssertionResult sameDouble(double actual, double expected) {
  const bool same = std::isnan(expected) ? std::isnan(actual)
                                         : std::bit_cast<std::uint64_t>(actual) ==
                                               std::bit_cast<std::uint64_t>(expected);
  if (same) return ::testing::AssertionSuccess();
  char text[96];
  std::snprintf(text, sizeof text, "is %.17g (%a), expected %.17g (%a)", actual, actual, expected,
                expected);
  return ::testing::AssertionFailure() << text;
}

// One named quantity of a land budget and the value it must have.
struct Expected {
  const char* name;
  double LandBudget::*field;
  double value;
};

void expectBudget(const LandBudget& budget, const std::vector<Expected>& expected) {
  for (const Expected& e : expected) {
    EXPECT_TRUE(sameDouble(budget.*(e.field), e.value)) << e.name;
  }
}

// ---------------------------------------------------------------------------
// Run inputs built in memory.

using testing::lineList;

StressTable stressTable(std::string_view dataset, std::string_view text) {
  const std::string path = stressFileName(dataset, "S1");
  return {path, parseStressText(text, path)};
}

// The text of every input file of a scenario. The defaults are the worked
// example: one land unit, two stress periods, season flag 1 in both.
struct InputTexts {
  std::string leakageProps = "0.5\n0.2\n";
  std::string runoffFactors = "1.0\n0.3\n";
  std::string infilPropsIrr = "1.0\n0.5\n";
  std::string infilPropsSemi = "1.0\n0.25\n";
  std::string infilMaxFactorsIrr = "1.0\n1.25\n";
  std::string infilMaxFactorsSemi = "1.0\n1.0\n";
  std::string etFactor = "1.0\n1.0\n";
  std::string ssFactors = "0.5\n0.5\n1.0\n";
  std::string leakageDistribution = "0.25\n";
  std::string season = "1\n1\n";
  std::string diversion = "0.0,10.0\n31.0,5.0\n";
  std::string etIrr = "0.0,4.0\n31.0,4.0\n";
  std::string etSemi = "0.0,2.0\n31.0,2.0\n";
  std::string pptIrr = "0.0,0.5\n31.0,0.5\n";
  std::string pptSemi = "0.0,0.5\n31.0,0.5\n";
  std::string soilIrr = "0.0,0.5\n31.0,0.5\n";
  std::string soilSemi = "0.0,0.25\n31.0,0.25\n";
  std::string muniSupplySemi = "0.0,1.0\n31.0,1.0\n";
};

RunInputs runInputs(const InputTexts& t) {
  RunInputs in;
  in.tag = "S1";
  ParameterFiles& p = in.parameters;
  p.infilPropsIrr = lineList(parameterFileName("infil_props-irr"), t.infilPropsIrr);
  p.infilPropsSemi = lineList(parameterFileName("infil_props-semi"), t.infilPropsSemi);
  p.infilMaxFactorsIrr = lineList(parameterFileName("infil_max_factors-irr"), t.infilMaxFactorsIrr);
  p.infilMaxFactorsSemi =
      lineList(parameterFileName("infil_max_factors-semi"), t.infilMaxFactorsSemi);
  p.leakageProps = lineList(parameterFileName("leakage_props"), t.leakageProps);
  p.runoffFactors = lineList(parameterFileName("runoff_factors"), t.runoffFactors);
  p.leakageDistribution =
      lineList(parameterFileName("leakage_distribution"), t.leakageDistribution);
  p.etFactor = lineList(parameterFileName("et_factor"), t.etFactor);
  p.ssFactors = lineList(parameterFileName("ss_factors"), t.ssFactors);
  in.scalars = convertScalars(p);
  in.season = lineList(seasonFileName("S1"), t.season);
  StressTables& s = in.stress;
  s.diversion = stressTable("diversion", t.diversion);
  s.etIrr = stressTable("et-irr", t.etIrr);
  s.etSemi = stressTable("et-semi", t.etSemi);
  s.pptIrr = stressTable("ppt-irr", t.pptIrr);
  s.pptSemi = stressTable("ppt-semi", t.pptSemi);
  s.soilIrr = stressTable("soil-irr", t.soilIrr);
  s.soilSemi = stressTable("soil-semi", t.soilSemi);
  s.muniSupplySemi = stressTable("muni_supply-semi", t.muniSupplySemi);
  return in;
}

std::vector<std::vector<double>> rowsOf(const SeriesTable& series) {
  std::vector<std::vector<double>> rows;
  for (std::size_t i = 0; i < rowCount(series.table); ++i) {
    const auto r = row(series.table, i);
    rows.emplace_back(r.begin(), r.end());
  }
  return rows;
}

void expectRows(const SeriesTable& series, const std::vector<std::vector<double>>& expected) {
  EXPECT_FALSE(series.closed);
  const auto rows = rowsOf(series);
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), expected[i].size()) << "row " << i;
    for (std::size_t k = 0; k < rows[i].size(); ++k) {
      EXPECT_TRUE(sameDouble(rows[i][k], expected[i][k])) << "row " << i << ", cell " << k;
    }
  }
}

// ---------------------------------------------------------------------------
// The worked example: one land unit, two stress periods, season flag 1.

Scalars exampleScalars() {
  Scalars s;
  s.etFactor = 1.0;
  s.leakageProps = 0.5;
  s.runoffFactors = 1.0;
  s.infilPropsIrr = 1.0;
  s.infilPropsSemi = 1.0;
  s.infilMaxFactorsIrr = 1.0;
  s.infilMaxFactorsSemi = 1.0;
  s.ssEtBase = 0.5;
  s.ssDiversionScale = 0.5;
  s.ssRunoffScale = 1.0;
  return s;
}

constexpr LandParameters kExampleLand{0.2, 0.3, 0.5, 0.25, 1.25, 1.0, 1.0};

constexpr LandStress exampleStress(double diversion) {
  return {diversion, 4.0, 2.0, 0.5, 0.5, 0.5, 0.25, 1.0};
}

TEST(LandBudget, WorkedExampleFirstPeriodUsesSteadyStateFactors) {
  const Scalars s = exampleScalars();
  const LandBudget b = landBudget(s, periodFactors(s, 0, 1), kExampleLand, exampleStress(10.0));
  expectBudget(b, {
                      {"leakageFactor", &LandBudget::leakageFactor, 0.1},
                      {"runoffFactor", &LandBudget::runoffFactor, 0.0},
                      {"infilFractionIrr", &LandBudget::infilFractionIrr, 0.5},
                      {"infilFractionSemi", &LandBudget::infilFractionSemi, 0.25},
                      {"infilMaxIrr", &LandBudget::infilMaxIrr, 1.25},
                      {"infilMaxSemi", &LandBudget::infilMaxSemi, 1.0},
                      {"etFactor", &LandBudget::etFactor, 0.5},
                      {"divertedWater", &LandBudget::divertedWater, 5.0},
                      {"etIrr", &LandBudget::etIrr, 2.0},
                      {"etSemi", &LandBudget::etSemi, 1.0},
                      {"infilBaseIrr", &LandBudget::infilBaseIrr, 1.0},
                      {"infilBaseSemi", &LandBudget::infilBaseSemi, 0.25},
                      {"runoffFraction", &LandBudget::runoffFraction, 0.0},
                      {"remainder", &LandBudget::remainder, 0.25},
                      {"runoff", &LandBudget::runoff, 0.0},
                      {"availableWater", &LandBudget::availableWater, 4.5},
                      {"demandIrr", &LandBudget::demandIrr, 2.0},
                      {"supplySemi", &LandBudget::supplySemi, 1.75},
                      {"demandSemi", &LandBudget::demandSemi, 1.25},
                      {"supplySurplusSemi", &LandBudget::supplySurplusSemi, 0.5},
                      {"supplyDeficitSemi", &LandBudget::supplyDeficitSemi, 0.0},
                      {"weightIrr", &LandBudget::weightIrr, 2.0},
                      {"weightSemi", &LandBudget::weightSemi, 1.0},
                      {"shareIrr", &LandBudget::shareIrr, 3.0},
                      {"shareSemi", &LandBudget::shareSemi, 1.5},
                      {"balanceIrr", &LandBudget::balanceIrr, 1.0},
                      {"balanceSemi", &LandBudget::balanceSemi, 2.0},
                      {"balanceSurplusIrr", &LandBudget::balanceSurplusIrr, 1.0},
                      {"balanceSurplusSemi", &LandBudget::balanceSurplusSemi, 2.0},
                      {"infilPotentialIrr", &LandBudget::infilPotentialIrr, 2.0},
                      {"infilCapIrr", &LandBudget::infilCapIrr, 1.25},
                      {"infilPotentialSemi", &LandBudget::infilPotentialSemi, 2.75},
                      {"infilCapSemi", &LandBudget::infilCapSemi, 0.25},
                      {"leakage", &LandBudget::leakage, 0.5},
                      {"infilIrr (capped)", &LandBudget::infilIrr, 1.25},
                      {"infilSemi (capped)", &LandBudget::infilSemi, 0.25},
                      {"pumpIrr", &LandBudget::pumpIrr, 0.0},
                      {"pumpSemi", &LandBudget::pumpSemi, 0.0},
                  });
}

TEST(LandBudget, WorkedExampleLaterPeriod) {
  const Scalars s = exampleScalars();
  const LandBudget b = landBudget(s, periodFactors(s, 1, 1), kExampleLand, exampleStress(5.0));
  expectBudget(b, {
                      {"etFactor", &LandBudget::etFactor, 1.0},
                      {"divertedWater", &LandBudget::divertedWater, 5.0},
                      {"etIrr", &LandBudget::etIrr, 4.0},
                      {"etSemi", &LandBudget::etSemi, 2.0},
                      {"infilBaseIrr", &LandBudget::infilBaseIrr, 2.0},
                      {"infilBaseSemi", &LandBudget::infilBaseSemi, 0.5},
                      {"runoffFraction", &LandBudget::runoffFraction, 0.0},
                      {"remainder", &LandBudget::remainder, -4.0},
                      // 0 x -4 is -0.0: not above zero, so runoff is +0.0.
                      {"runoff", &LandBudget::runoff, 0.0},
                      {"availableWater", &LandBudget::availableWater, 4.5},
                      {"demandIrr", &LandBudget::demandIrr, 5.0},
                      {"supplySemi", &LandBudget::supplySemi, 1.75},
                      {"demandSemi", &LandBudget::demandSemi, 2.5},
                      {"supplySurplusSemi", &LandBudget::supplySurplusSemi, 0.0},
                      {"supplyDeficitSemi", &LandBudget::supplyDeficitSemi, 0.75},
                      {"weightIrr", &LandBudget::weightIrr, 5.0},
                      {"weightSemi (deficit 0.75)", &LandBudget::weightSemi, 1.0},
                      {"shareIrr", &LandBudget::shareIrr, 3.75},
                      {"shareSemi", &LandBudget::shareSemi, 0.75},
                      {"balanceIrr", &LandBudget::balanceIrr, -1.25},
                      {"balanceSemi", &LandBudget::balanceSemi, 0.0},
                      {"balanceSurplusIrr", &LandBudget::balanceSurplusIrr, 0.0},
                      {"balanceSurplusSemi (tie at 0)", &LandBudget::balanceSurplusSemi, 0.0},
                      {"infilPotentialIrr", &LandBudget::infilPotentialIrr, 2.0},
                      {"infilCapIrr", &LandBudget::infilCapIrr, 2.5},
                      {"infilPotentialSemi", &LandBudget::infilPotentialSemi, 0.5},
                      {"infilCapSemi", &LandBudget::infilCapSemi, 0.5},
                      {"leakage", &LandBudget::leakage, 0.5},
                      {"infilIrr (below the cap)", &LandBudget::infilIrr, 2.0},
                      {"infilSemi (equal to the cap)", &LandBudget::infilSemi, 0.5},
                      {"pumpIrr", &LandBudget::pumpIrr, -1.25},
                      {"pumpSemi (tie at 0)", &LandBudget::pumpSemi, 0.0},
                  });
}

TEST(PeriodFactors, SteadyStateByIndexOnly) {
  Scalars s;
  s.etFactor = 3.0;
  s.ssEtBase = 0.25;
  s.ssDiversionScale = 0.5;
  s.ssRunoffScale = 2.0;
  const PeriodFactors first = periodFactors(s, 0, -7);
  EXPECT_EQ(first.etBase, 0.25);
  EXPECT_EQ(first.diversionScale, 0.5);
  EXPECT_EQ(first.runoffScale, 2.0);
  EXPECT_EQ(first.seasonFlag, -7);
  for (const std::size_t index : {std::size_t{1}, std::size_t{2}, std::size_t{1000}}) {
    SCOPED_TRACE(index);
    const PeriodFactors later = periodFactors(s, index, 0);
    EXPECT_EQ(later.etBase, 3.0);
    EXPECT_EQ(later.diversionScale, 1.0);
    EXPECT_EQ(later.runoffScale, 1.0);
    EXPECT_EQ(later.seasonFlag, 0);
  }
}

TEST(ComputeSeriesTables, WorkedExample) {
  const SeriesTables t = computeSeriesTables(runInputs(InputTexts{}));
  expectRows(t.leakageRates, {{0.0, 0.5}, {31.0, 0.5}});
  expectRows(t.infiltrationIrr, {{0.0, 1.25}, {31.0, 2.0}});
  expectRows(t.infiltrationSemi, {{0.0, 0.25}, {31.0, 0.5}});
  expectRows(t.pumpingIrr, {{0.0, 0.0}, {31.0, -1.25}});
  expectRows(t.pumpingSemi, {{0.0, 0.0}, {31.0, 0.0}});
}

// The steady-state period is the first row, whatever its time; the
// "et_factor" scalar then has no effect, and it does in every later period.
TEST(ComputeSeriesTables, SteadyStateIsTheFirstRowNotTimeZero) {
  InputTexts texts;
  texts.etFactor = "2.0\n1.0\n";
  texts.diversion = "31.0,10.0\n0.0,5.0\n";
  const SeriesTables t = computeSeriesTables(runInputs(texts));
  // Period 0 as in the example. Period 1 with etFactor 2: ET 8 and 4, bases
  // 4 and 1, both balances negative, so infiltration is the base (caps 5, 1).
  expectRows(t.infiltrationIrr, {{31.0, 1.25}, {0.0, 4.0}});
  expectRows(t.infiltrationSemi, {{31.0, 0.25}, {0.0, 1.0}});
  expectRows(t.leakageRates, {{31.0, 0.5}, {0.0, 0.5}});
}

TEST(ComputeSeriesTables, NoStressPeriodGivesEmptyTables) {
  InputTexts texts;
  texts.diversion = "";
  texts.season = "";
  const SeriesTables t = computeSeriesTables(runInputs(texts));
  for (const SeriesTable* s :
       {&t.leakageRates, &t.infiltrationIrr, &t.infiltrationSemi, &t.pumpingIrr, &t.pumpingSemi}) {
    EXPECT_EQ(rowCount(s->table), 0u);
    EXPECT_TRUE(s->table.cells.empty());
  }
}

// ---------------------------------------------------------------------------
// Clamps, ties, signed zeros and not-a-number, one land unit at a time. Each
// case starts from the worked example's later period and changes a few inputs.

struct LandInputs {
  Scalars scalars = exampleScalars();
  PeriodFactors period{1.0, 1.0, 1.0, 1};
  LandParameters land = kExampleLand;
  LandStress stress = exampleStress(5.0);
};

struct ClampCase {
  const char* name;
  void (*change)(LandInputs&);
  std::vector<Expected> expected;
};

const ClampCase kClampCases[] = {
    {"runoff product of -0.0 is kept, not made +0.0",
     [](LandInputs& in) { in.land.runoffFactors = -0.0; },
     {{"runoffFactor", &LandBudget::runoffFactor, -0.0},
      {"runoffFraction", &LandBudget::runoffFraction, -0.0},
      {"runoff", &LandBudget::runoff, 0.0}}},
    {"negative runoff product yields runoff from a negative remainder",
     [](LandInputs& in) { in.land.runoffFactors = -0.5; },
     {{"runoffFactor", &LandBudget::runoffFactor, -0.5},
      {"runoffFraction", &LandBudget::runoffFraction, -0.5},
      {"remainder", &LandBudget::remainder, -4.0},
      {"runoff", &LandBudget::runoff, 2.0},
      {"availableWater", &LandBudget::availableWater, 2.5}}},
    {"runoff product not a number is kept and flows through",
     [](LandInputs& in) { in.land.runoffFactors = kNaN; },
     {{"runoffFactor", &LandBudget::runoffFactor, kNaN},
      {"runoffFraction", &LandBudget::runoffFraction, kNaN},
      {"runoff", &LandBudget::runoff, kNaN},
      {"availableWater", &LandBudget::availableWater, kNaN},
      {"shareIrr", &LandBudget::shareIrr, kNaN},
      {"balanceIrr", &LandBudget::balanceIrr, kNaN},
      {"balanceSurplusIrr", &LandBudget::balanceSurplusIrr, 0.0},
      {"pumpIrr", &LandBudget::pumpIrr, kNaN},
      {"balanceSurplusSemi", &LandBudget::balanceSurplusSemi, 0.0},
      {"pumpSemi", &LandBudget::pumpSemi, kNaN},
      {"infilIrr", &LandBudget::infilIrr, 2.0},
      {"infilSemi", &LandBudget::infilSemi, 0.5}}},
    {"runoff fraction of exactly 1 is kept",
     [](LandInputs& in) {
       in.period.runoffScale = -2.0;
       in.land.runoffFactors = -0.5;
     },
     {{"runoffFraction", &LandBudget::runoffFraction, 1.0},
      {"runoff", &LandBudget::runoff, 0.0},
      {"availableWater", &LandBudget::availableWater, 4.5}}},
    {"runoff fraction above 1 is limited to 1",
     [](LandInputs& in) {
       in.period.runoffScale = -4.0;
       in.land.runoffFactors = -0.5;
     },
     {{"runoffFactor", &LandBudget::runoffFactor, -0.5},
      {"runoffFraction", &LandBudget::runoffFraction, 1.0}}},
    {"runoff fraction not a number is kept, and so is the runoff",
     [](LandInputs& in) { in.period.runoffScale = kNaN; },
     {{"runoffFactor", &LandBudget::runoffFactor, 0.0},
      {"runoffFraction", &LandBudget::runoffFraction, kNaN},
      {"runoff", &LandBudget::runoff, kNaN},
      {"availableWater", &LandBudget::availableWater, kNaN}}},
    {"supply equal to demand (+0.0 against -0.0) gives a +0.0 deficit",
     [](LandInputs& in) {
       in.stress.etSemi = -0.0;
       in.stress.pptSemi = 0.0;
       in.stress.soilSemi = 0.0;
       in.stress.muniSupplySemi = 0.0;
     },
     {{"supplySemi", &LandBudget::supplySemi, 0.0},
      {"demandSemi", &LandBudget::demandSemi, -0.0},
      {"supplySurplusSemi", &LandBudget::supplySurplusSemi, 0.0},
      {"supplyDeficitSemi", &LandBudget::supplyDeficitSemi, 0.0},
      {"weightSemi", &LandBudget::weightSemi, 1.0},
      // A cap of -0.0 (1.0 x -0.0) gives +0.0 infiltration.
      {"infilCapSemi", &LandBudget::infilCapSemi, -0.0},
      {"infilSemi", &LandBudget::infilSemi, 0.0}}},
    {"supply not a number takes the deficit branch",
     [](LandInputs& in) { in.stress.muniSupplySemi = kNaN; },
     {{"supplySurplusSemi", &LandBudget::supplySurplusSemi, 0.0},
      {"supplyDeficitSemi", &LandBudget::supplyDeficitSemi, kNaN},
      {"weightSemi", &LandBudget::weightSemi, kNaN},
      {"shareIrr", &LandBudget::shareIrr, kNaN},
      {"pumpSemi", &LandBudget::pumpSemi, kNaN},
      {"infilSemi", &LandBudget::infilSemi, 0.5}}},
    {"demand of exactly 1 keeps its weight",
     [](LandInputs& in) {
       in.stress.pptIrr = 3.0;
       in.stress.soilIrr = 2.0;
     },
     {{"demandIrr", &LandBudget::demandIrr, 1.0},
      {"weightIrr", &LandBudget::weightIrr, 1.0},
      {"shareIrr", &LandBudget::shareIrr, 2.25},
      {"shareSemi", &LandBudget::shareSemi, 2.25}}},
    {"demand of 0.5 weighs 1",
     [](LandInputs& in) {
       in.stress.pptIrr = 3.5;
       in.stress.soilIrr = 2.0;
     },
     {{"demandIrr", &LandBudget::demandIrr, 0.5},
      {"weightIrr", &LandBudget::weightIrr, 1.0},
      {"shareIrr", &LandBudget::shareIrr, 2.25},
      {"balanceIrr", &LandBudget::balanceIrr, 1.75},
      {"infilPotentialIrr", &LandBudget::infilPotentialIrr, 3.75},
      {"infilIrr", &LandBudget::infilIrr, 2.5}}},
    {"demand not a number is its own weight",
     [](LandInputs& in) { in.stress.pptIrr = kNaN; },
     {{"demandIrr", &LandBudget::demandIrr, kNaN},
      {"weightIrr", &LandBudget::weightIrr, kNaN},
      {"shareIrr", &LandBudget::shareIrr, kNaN},
      {"shareSemi", &LandBudget::shareSemi, kNaN},
      {"balanceSurplusIrr", &LandBudget::balanceSurplusIrr, 0.0},
      {"pumpIrr", &LandBudget::pumpIrr, kNaN},
      {"infilIrr", &LandBudget::infilIrr, 2.0}}},
    {"balance of -0.0 is a surplus of +0.0 and no pumping",
     [](LandInputs& in) {
       // Leakage -1 x -0.0 is +0.0, so the available water, the irrigated
       // share and the balance stay -0.0.
       in.scalars = Scalars{1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
       in.land = {-1.0, 0.0, 1.0, 1.0, 1.0, 1.0, 1.0};
       in.stress = {-0.0, 0.0, 0.0, -0.0, -0.0, -0.0, -0.0, -0.0};
     },
     {{"availableWater", &LandBudget::availableWater, -0.0},
      {"shareIrr", &LandBudget::shareIrr, -0.0},
      {"balanceIrr", &LandBudget::balanceIrr, -0.0},
      {"balanceSurplusIrr", &LandBudget::balanceSurplusIrr, 0.0},
      {"pumpIrr", &LandBudget::pumpIrr, 0.0},
      {"infilIrr", &LandBudget::infilIrr, 0.0}}},
    {"season flag 0 with negative balances pumps +0.0, never -0.0",
     [](LandInputs& in) {
       in.period.seasonFlag = 0;
       in.stress.diversion = 0.0;
     },
     {{"leakage", &LandBudget::leakage, 0.0},
      {"infilBaseIrr", &LandBudget::infilBaseIrr, 0.0},
      {"infilBaseSemi", &LandBudget::infilBaseSemi, 0.0},
      {"balanceIrr", &LandBudget::balanceIrr, -3.0},
      {"balanceSemi", &LandBudget::balanceSemi, -0.25},
      {"pumpIrr", &LandBudget::pumpIrr, 0.0},
      {"pumpSemi", &LandBudget::pumpSemi, 0.0},
      {"infilIrr", &LandBudget::infilIrr, 0.0},
      {"infilSemi", &LandBudget::infilSemi, 0.0}}},
    {"season flag 0 and a cap of -0.0 infiltrate +0.0",
     [](LandInputs& in) {
       in.period.seasonFlag = 0;
       in.stress.diversion = 0.0;
       in.land.infilMaxFactorsIrr = -1.0;
     },
     {{"infilPotentialIrr", &LandBudget::infilPotentialIrr, 0.0},
      {"infilCapIrr", &LandBudget::infilCapIrr, -0.0},
      {"infilIrr", &LandBudget::infilIrr, 0.0}}},
    {"negative season flag turns the bases and the pumping round",
     [](LandInputs& in) {
       in.period.seasonFlag = -1;
       in.stress.diversion = 0.0;
     },
     {{"infilBaseIrr", &LandBudget::infilBaseIrr, -2.0},
      {"infilBaseSemi", &LandBudget::infilBaseSemi, -0.5},
      {"remainder", &LandBudget::remainder, -3.5},
      {"demandIrr", &LandBudget::demandIrr, 1.0},
      {"supplySurplusSemi", &LandBudget::supplySurplusSemi, 0.25},
      {"balanceIrr", &LandBudget::balanceIrr, -1.0},
      {"pumpIrr", &LandBudget::pumpIrr, 1.0},
      {"balanceSemi", &LandBudget::balanceSemi, 0.25},
      {"pumpSemi", &LandBudget::pumpSemi, 0.0},
      {"infilCapIrr", &LandBudget::infilCapIrr, -2.5},
      {"infilIrr (potential -2 above cap -2.5)", &LandBudget::infilIrr, -2.5},
      {"infilSemi (potential 0 above cap -0.5)", &LandBudget::infilSemi, -0.5}}},
    {"cap not a number leaves infiltration uncapped",
     [](LandInputs& in) { in.land.infilMaxFactorsIrr = kNaN; },
     {{"infilCapIrr", &LandBudget::infilCapIrr, kNaN}, {"infilIrr", &LandBudget::infilIrr, 2.0}}},
    {"chains of sums and differences are taken left to right",
     [](LandInputs& in) {
       // Each step 1.0 - 2^-54 is a tie that rounds back to 1.0; grouped
       // otherwise, 1.0 - 3 x 2^-54 would round below 1.0.
       const double tiny = 0x1p-54;
       in.scalars = Scalars{1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
       in.land = {tiny, 0.0, 1.0, 0.0, 1.0, 1.0, 1.0};
       in.stress = {1.0, tiny, 0.0, 1.0, 0.0, tiny, 0.0, 0.0};
     },
     {{"leakage", &LandBudget::leakage, 0x1p-54},
      {"infilBaseIrr", &LandBudget::infilBaseIrr, 0x1p-54},
      {"remainder", &LandBudget::remainder, 1.0},
      {"availableWater", &LandBudget::availableWater, 1.0},
      // (2^-53 - 1.0) - 2^-54 is a tie that rounds to -1.0.
      {"demandIrr", &LandBudget::demandIrr, -1.0}}},
    {"leakage of -0.0 is kept",
     [](LandInputs& in) { in.land.leakageProps = -0.0; },
     {{"leakageFactor", &LandBudget::leakageFactor, -0.0},
      {"leakage", &LandBudget::leakage, -0.0},
      {"availableWater", &LandBudget::availableWater, 5.0}}},
};

TEST(LandBudget, ClampsTiesSignedZerosNaNAndOrder) {
  for (const ClampCase& c : kClampCases) {
    SCOPED_TRACE(c.name);
    LandInputs in;
    c.change(in);
    expectBudget(landBudget(in.scalars, in.period, in.land, in.stress), c.expected);
  }
}

// ---------------------------------------------------------------------------
// Land counts that differ between periods.

TEST(ComputeSeriesTables, LandCountsVaryByPeriodAndExtrasAreIgnored) {
  InputTexts texts;
  // Land units with different values on every line, extra lines (one of
  // them no number) beyond the largest land count of three.
  texts.leakageProps = "0.5\n0.2\n0.4\n0.8\n0.1\nnot a number\n";
  texts.runoffFactors = "1.0\n0.3\n-0.25\n-0.5\nx\n";
  texts.infilPropsIrr = "1.0\n0.5\n0.25\n0.75\n\n";
  texts.infilPropsSemi = "1.0\n0.25\n0.5\n0.125\n";
  texts.infilMaxFactorsIrr = "1.0\n1.25\n2.0\n1.0\n";
  texts.infilMaxFactorsSemi = "1.0\n1.0\n1.5\n3.0\n";
  texts.etFactor = "1.0\n1.0\n0.5\n2.0\n";
  texts.season = "1\n0\n-1\n1\nnot a flag\n";
  // Three land units, then one, then the time alone, then two.
  texts.diversion = "5.0,10.0,20.0,8.0\n31.0,5.0\n59.0\n90.0,7.0,3.0\n";
  // Longer rows, and more rows, than "diversion" has.
  texts.etIrr = "0,4.0,3.0,6.0,99\n0,4.0,1.0\n0\n0,2.0,5.0,1.0\n0,9\n";
  texts.etSemi = "0,2.0,1.0,3.0,99\n0,2.0,1.0\n0,1\n0,1.0,2.5,7\n";
  texts.pptIrr = "0,0.5,1.5,0.25,99\n0,0.5\n0\n0,0.75,0.5\n";
  texts.pptSemi = "0,0.5,0.25,1.0\n0,0.5,1\n0\n0,0.25,0.5\n";
  texts.soilIrr = "0,0.5,0.5,0.0\n0,0.5\n0\n0,0.5,0.25\n";
  texts.soilSemi = "0,0.25,1.0,0.5\n0,0.25\n0\n0,0.125,0.0\n";
  texts.muniSupplySemi = "0,1.0,0.0,2.0\n0,1.0\n0\n0,0.0,1.5,8\n";
  const RunInputs in = runInputs(texts);
  const SeriesTables t = computeSeriesTables(in);

  // Every value is the land budget of its own unit's parameter line and its
  // own column, in its own period.
  const auto landOf = [&](std::size_t j) {
    const ParameterFiles& p = in.parameters;
    const auto value = [&](const LineList& f) { return std::stod(std::string(f.lines[j + 1])); };
    return LandParameters{
        value(p.leakageProps),   value(p.runoffFactors),      value(p.infilPropsIrr),
        value(p.infilPropsSemi), value(p.infilMaxFactorsIrr), value(p.infilMaxFactorsSemi),
        value(p.etFactor)};
  };
  const auto cell = [](const StressTable& s, std::size_t i, std::size_t j) {
    return row(s.table, i)[j + 1];
  };
  const std::int64_t flags[] = {1, 0, -1, 1};
  const double times[] = {5.0, 31.0, 59.0, 90.0};
  const std::size_t landCounts[] = {3, 1, 0, 2};
  std::vector<std::vector<double>> leakage, infilIrr, infilSemi, pumpIrr, pumpSemi;
  for (std::size_t i = 0; i < 4; ++i) {
    for (auto* rows : {&leakage, &infilIrr, &infilSemi, &pumpIrr, &pumpSemi}) {
      rows->push_back({times[i]});
    }
    for (std::size_t j = 0; j < landCounts[i]; ++j) {
      const StressTables& s = in.stress;
      const LandStress stress{cell(s.diversion, i, j), cell(s.etIrr, i, j),
                              cell(s.etSemi, i, j),    cell(s.pptIrr, i, j),
                              cell(s.pptSemi, i, j),   cell(s.soilIrr, i, j),
                              cell(s.soilSemi, i, j),  cell(s.muniSupplySemi, i, j)};
      const LandBudget b =
          landBudget(in.scalars, periodFactors(in.scalars, i, flags[i]), landOf(j), stress);
      leakage.back().push_back(b.leakage);
      infilIrr.back().push_back(b.infilIrr);
      infilSemi.back().push_back(b.infilSemi);
      pumpIrr.back().push_back(b.pumpIrr);
      pumpSemi.back().push_back(b.pumpSemi);
    }
  }
  expectRows(t.leakageRates, leakage);
  expectRows(t.infiltrationIrr, infilIrr);
  expectRows(t.infiltrationSemi, infilSemi);
  expectRows(t.pumpingIrr, pumpIrr);
  expectRows(t.pumpingSemi, pumpSemi);

  // Spot values worked by hand: land unit 1 of period 0 leaks 0.5 x 0.4 x
  // 20 x 0.5 (steady-state diversion scale).
  EXPECT_TRUE(sameDouble(row(t.leakageRates.table, 0)[2], 2.0));
  EXPECT_TRUE(sameDouble(row(t.leakageRates.table, 1)[1], 0.5));
}

// ---------------------------------------------------------------------------
// Faults within one stress period, in the order they are met: the season
// line, a table without the period's row, the parameter lines of the land
// unit (seven files in a fixed order), a row without the land unit's cell.
// The base has one land unit in period 0 and two in period 1, so that every
// fault below is met in period 1.

InputTexts twoLandUnits() {
  InputTexts t;
  t.leakageProps = "0.5\n0.2\n0.4\n";
  t.runoffFactors = "1.0\n0.3\n0.3\n";
  t.infilPropsIrr = "1.0\n0.5\n0.5\n";
  t.infilPropsSemi = "1.0\n0.25\n0.25\n";
  t.infilMaxFactorsIrr = "1.0\n1.25\n1.25\n";
  t.infilMaxFactorsSemi = "1.0\n1.0\n1.0\n";
  t.etFactor = "1.0\n1.0\n1.0\n";
  t.season = "1\n1\n";
  t.diversion = "0.0,10.0\n31.0,5.0,6.0\n";
  t.etIrr = "0,4.0\n31,4.0,4.0\n";
  t.etSemi = "0,2.0\n31,2.0,2.0\n";
  t.pptIrr = "0,0.5\n31,0.5,0.5\n";
  t.pptSemi = "0,0.5\n31,0.5,0.5\n";
  t.soilIrr = "0,0.5\n31,0.5,0.5\n";
  t.soilSemi = "0,0.25\n31,0.25,0.25\n";
  t.muniSupplySemi = "0,1.0\n31,1.0,1.0\n";
  return t;
}

// Every fault after the season line, all at once: period 1 misses its row in
// "et-semi" and "muni_supply-semi", land unit 1's line is no number in every
// parameter file, and "soil-irr" lacks its cell.
InputTexts allLaterFaults() {
  InputTexts t = twoLandUnits();
  t.etSemi = "0,2.0\n";
  t.muniSupplySemi = "0,1.0\n";
  for (std::string* file : {&t.leakageProps, &t.runoffFactors, &t.infilPropsIrr, &t.infilPropsSemi,
                            &t.infilMaxFactorsIrr, &t.infilMaxFactorsSemi, &t.etFactor}) {
    file->erase(file->rfind('\n', file->size() - 2) + 1);  // drop line 3
    *file += "x\n";
  }
  t.soilIrr = "0,0.5\n31,0.5\n";
  return t;
}

template <typename E>
E thrownBy(const InputTexts& texts) {
  const RunInputs in = runInputs(texts);
  try {
    computeSeriesTables(in);
  } catch (const E& e) {
    return e;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "threw another error: " << e.what();
    throw;
  }
  ADD_FAILURE() << "did not throw";
  throw std::logic_error("no error");
}

void expectWhere(const Where& where, const std::string& path, std::size_t line) {
  EXPECT_EQ(where.path, path);
  EXPECT_EQ(where.line, line);
  EXPECT_EQ(where.column, 0u);
}

TEST(ComputeSeriesTablesFaults, MissingSeasonLineComesFirst) {
  InputTexts t = allLaterFaults();
  t.season = "1\n";
  const IndexError e = thrownBy<IndexError>(t);
  EXPECT_EQ(e.message, "has 1 line(s); line 2 (stress period 2) is missing");
  expectWhere(e.where, "input-cropzones-irr_season-S1.dat", 0);
  EXPECT_STREQ(e.what(),
               "input-cropzones-irr_season-S1.dat: has 1 line(s); line 2 (stress period 2) is "
               "missing");
}

TEST(ComputeSeriesTablesFaults, SeasonLineNotAnIntegerComesFirst) {
  const struct {
    const char* line;
    const char* message;
  } cases[] = {
      {"1.0", "Invalid radix-10 number"},
      {"x", "Invalid radix-10 number"},
      {"", "Invalid number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    InputTexts t = allLaterFaults();
    t.season = std::string("1\n") + c.line + "\n";
    const ConversionError e = thrownBy<ConversionError>(t);
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.source, c.line);
    expectWhere(e.where, "input-cropzones-irr_season-S1.dat", 2);
  }
}

TEST(ComputeSeriesTablesFaults, MissingTableRowBeforeParameterLines) {
  const IndexError e = thrownBy<IndexError>(allLaterFaults());
  // "et-semi" comes before "muni_supply-semi" in the order the tables are taken.
  EXPECT_EQ(e.message, "has 1 row(s); row 2 (stress period 2) is missing");
  expectWhere(e.where, "input-cropzones-et-semi-S1.csv", 0);
}

// A period with no land unit still takes its season line and table rows.
TEST(ComputeSeriesTablesFaults, TimeOnlyPeriodStillNeedsItsRows) {
  InputTexts t;
  t.diversion = "0.0,10.0\n31.0\n";
  t.soilSemi = "0.0,0.25\n";
  const IndexError e = thrownBy<IndexError>(t);
  EXPECT_EQ(e.message, "has 1 row(s); row 2 (stress period 2) is missing");
  expectWhere(e.where, "input-cropzones-soil-semi-S1.csv", 0);

  t = InputTexts{};
  t.diversion = "0.0,10.0\n31.0\n";
  t.season = "1\nyes\n";
  EXPECT_EQ(thrownBy<ConversionError>(t).source, "yes");
}

// The seven per-land files are taken in a fixed order; with every file from
// position k on faulty, file k is the one reported. Each fault is met in
// period 1, the first that has land unit 1, and before the missing cell.
TEST(ComputeSeriesTablesFaults, ParameterLinesInFileOrderBeforeMissingCell) {
  struct File {
    const char* key;
    std::string InputTexts::*text;
    const char* good;
  };
  const File files[] = {
      {"leakage_props", &InputTexts::leakageProps, "0.5\n0.2\n"},
      {"runoff_factors", &InputTexts::runoffFactors, "1.0\n0.3\n"},
      {"infil_props-irr", &InputTexts::infilPropsIrr, "1.0\n0.5\n"},
      {"infil_props-semi", &InputTexts::infilPropsSemi, "1.0\n0.25\n"},
      {"infil_max_factors-irr", &InputTexts::infilMaxFactorsIrr, "1.0\n1.25\n"},
      {"infil_max_factors-semi", &InputTexts::infilMaxFactorsSemi, "1.0\n1.0\n"},
      {"et_factor", &InputTexts::etFactor, "1.0\n1.0\n"},
  };
  for (std::size_t k = 0; k < std::size(files); ++k) {
    const std::string path = parameterFileName(files[k].key);
    SCOPED_TRACE(path);
    // Line 3 (land unit 1) not a number in file k and every file after it.
    InputTexts bad = twoLandUnits();
    bad.soilIrr = "0,0.5\n31,0.5\n";
    for (std::size_t m = k; m < std::size(files); ++m) {
      bad.*(files[m].text) = std::string(files[m].good) + "n/a\n";
    }
    const ConversionError conversion = thrownBy<ConversionError>(bad);
    EXPECT_EQ(conversion.message, "Invalid double");
    EXPECT_EQ(conversion.source, "n/a");
    expectWhere(conversion.where, path, 3);
    EXPECT_STREQ(conversion.what(), (path + ":3: Invalid double: \"n/a\"").c_str());

    // Line 3 missing in file k and every file after it.
    InputTexts missing = twoLandUnits();
    missing.soilIrr = "0,0.5\n31,0.5\n";
    for (std::size_t m = k; m < std::size(files); ++m) missing.*(files[m].text) = files[m].good;
    const IndexError index = thrownBy<IndexError>(missing);
    EXPECT_EQ(index.message, "has 2 line(s); line 3 (land unit 2) is missing");
    expectWhere(index.where, path, 0);
  }
}

TEST(ComputeSeriesTablesFaults, MissingCellComesLastAndNamesTheFirstTable) {
  InputTexts t = twoLandUnits();
  t.soilIrr = "0,0.5\n31,0.5\n";
  t.muniSupplySemi = "0,1.0\n31,1.0\n";
  const IndexError e = thrownBy<IndexError>(t);
  EXPECT_EQ(e.message, "row has no column 3 (land unit 2)");
  expectWhere(e.where, "input-cropzones-soil-irr-S1.csv", 2);
  EXPECT_STREQ(e.what(), "input-cropzones-soil-irr-S1.csv:2: row has no column 3 (land unit 2)");
}

// A parameter line is converted only for a land unit some period has: a bad
// line beyond the largest land count is never met, and a bad line of a unit
// that only a later period has fails there, not before.
TEST(ComputeSeriesTables, ParameterLineOnlyConvertedWhenItsLandUnitIsMet) {
  InputTexts beyond;
  beyond.runoffFactors = "1.0\n0.3\nx\n";
  beyond.etFactor = "1.0\n1.0\n\n";
  EXPECT_NO_THROW(computeSeriesTables(runInputs(beyond)));

  InputTexts later = twoLandUnits();
  later.diversion = "0.0,10.0\n31.0,5.0\n62.0,5.0,6.0\n";
  later.season = "1\n1\n1\n";
  for (std::string* table : {&later.etIrr, &later.etSemi, &later.pptIrr, &later.pptSemi,
                             &later.soilIrr, &later.soilSemi, &later.muniSupplySemi}) {
    *table += "62,1,1\n";
  }
  later.etFactor = "1.0\n1.0\nbad\n";
  const ConversionError e = thrownBy<ConversionError>(later);
  EXPECT_EQ(e.source, "bad");
  expectWhere(e.where, "input-cropzones-et_factor.dat", 3);
}

}  // namespace
}  // namespace cropzone
