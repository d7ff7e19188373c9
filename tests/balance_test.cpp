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

#include "errors.h"
#include "inputs/run_inputs.h"
#include "test_scenarios.h"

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
// Run inputs built in memory from file texts.

const std::string kTag = "S1";
using testing::paramFile;
using testing::ScenarioFiles;
using testing::tableFile;

std::string& param(ScenarioFiles& files, const std::string& key) {
  return files.at(paramFile(key));
}
std::string& table(ScenarioFiles& files, const std::string& dataset) {
  return files.at(tableFile(dataset, kTag));
}
std::string& season(ScenarioFiles& files) { return files.at(testing::seasonFile(kTag)); }

SeriesTables compute(const ScenarioFiles& files) {
  const Scenario scenario = testing::scenarioOf(files, kTag);
  return computeSeriesTables(balanceInputs(scenario));
}

std::vector<std::vector<double>> rowsOf(const Table& table) {
  std::vector<std::vector<double>> rows;
  for (std::size_t i = 0; i < rowCount(table); ++i) {
    const auto r = row(table, i);
    rows.emplace_back(r.begin(), r.end());
  }
  return rows;
}

void expectRows(const Table& table, const std::vector<std::vector<double>>& expected) {
  const auto rows = rowsOf(table);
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
  const SeriesTables t = compute(testing::workedExample(kTag));
  expectRows(t[SeriesId::kLeakage], {{0.0, 0.5}, {31.0, 0.5}});
  expectRows(t[SeriesId::kInfilIrr], {{0.0, 1.25}, {31.0, 2.0}});
  expectRows(t[SeriesId::kInfilSemi], {{0.0, 0.25}, {31.0, 0.5}});
  expectRows(t[SeriesId::kPumpIrr], {{0.0, 0.0}, {31.0, -1.25}});
  expectRows(t[SeriesId::kPumpSemi], {{0.0, 0.0}, {31.0, 0.0}});
}

// The steady-state period is the first row, whatever its time; the
// "et_factor" scalar then has no effect, and it does in every later period.
TEST(ComputeSeriesTables, SteadyStateIsTheFirstRowNotTimeZero) {
  ScenarioFiles files = testing::workedExample(kTag);
  param(files, "et_factor") = "2.0\n1.0\n";
  table(files, "diversion") = "31.0,10.0\n0.0,5.0\n";
  const SeriesTables t = compute(files);
  // Period 0 as in the example. Period 1 with etFactor 2: ET 8 and 4, bases
  // 4 and 1, both balances negative, so infiltration is the base (caps 5, 1).
  expectRows(t[SeriesId::kInfilIrr], {{31.0, 1.25}, {0.0, 4.0}});
  expectRows(t[SeriesId::kInfilSemi], {{31.0, 0.25}, {0.0, 1.0}});
  expectRows(t[SeriesId::kLeakage], {{31.0, 0.5}, {0.0, 0.5}});
}

TEST(ComputeSeriesTables, NoStressPeriodGivesEmptyTables) {
  ScenarioFiles files = testing::workedExample(kTag);
  table(files, "diversion") = "";
  season(files) = "";
  for (const Table& t : compute(files)) {
    EXPECT_EQ(rowCount(t), 0u);
    EXPECT_TRUE(t.cells.empty());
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

// Land unit 1 is the worked example's own unit in periods 1 and 4, so its
// values there are the hand-computed ones; the leakage of every unit is a
// product of exact binary fractions worked by hand. Period 2 is out of
// season, period 3 has no land unit.
TEST(ComputeSeriesTables, LandCountsVaryByPeriodAndExtrasAreIgnored) {
  ScenarioFiles files = testing::workedExample(kTag);
  // Leakage factors 0.1, 0.25 and 0.375; extra lines, one no number, past
  // the largest land count of three.
  param(files, "leakage_props") = "0.5\n0.2\n0.5\n0.75\n0.1\nnot a number\n";
  param(files, "runoff_factors") = "1.0\n0.3\n-0.25\n-0.5\nx\n";
  param(files, "infil_props-irr") = "1.0\n0.5\n0.25\n0.75\n\n";
  param(files, "infil_props-semi") = "1.0\n0.25\n0.5\n0.125\n";
  param(files, "infil_max_factors-irr") = "1.0\n1.25\n2.0\n1.0\n";
  param(files, "infil_max_factors-semi") = "1.0\n1.0\n1.5\n3.0\n";
  param(files, "et_factor") = "1.0\n1.0\n0.5\n2.0\n";
  season(files) = "1\n0\n-1\n1\nnot a flag\n";
  // Three land units, then one, then the time alone, then two.
  table(files, "diversion") = "5.0,10.0,16.0,4.0\n31.0,5.0\n59.0\n90.0,5.0,12.0\n";
  // Longer rows, and more rows, than "diversion" has; land unit 1's cells
  // are the worked example's.
  table(files, "et-irr") = "0,4.0,3.0,6.0,99\n0,4.0,1.0\n0\n0,4.0,5.0,1.0\n0,9\n";
  table(files, "et-semi") = "0,2.0,1.0,3.0,99\n0,2.0,1.0\n0,1\n0,2.0,2.5,7\n";
  table(files, "ppt-irr") = "0,0.5,1.5,0.25,99\n0,0.5\n0\n0,0.5,0.5\n";
  table(files, "ppt-semi") = "0,0.5,0.25,1.0\n0,0.5,1\n0\n0,0.5,0.5\n";
  table(files, "soil-irr") = "0,0.5,0.5,0.0\n0,0.5\n0\n0,0.5,0.25\n";
  table(files, "soil-semi") = "0,0.25,1.0,0.5\n0,0.25\n0\n0,0.25,0.0\n";
  table(files, "muni_supply-semi") = "0,1.0,0.0,2.0\n0,1.0\n0\n0,1.0,1.5,8\n";
  const SeriesTables t = compute(files);

  // Steady state: diversion halved, so 0.1 x 5, 0.25 x 8, 0.375 x 2. Later
  // periods: 0.1 x 5, then 0.1 x 5 and 0.25 x 12.
  expectRows(t[SeriesId::kLeakage], {{5.0, 0.5, 2.0, 0.75}, {31.0, 0.5}, {59.0}, {90.0, 0.5, 3.0}});
  // Land unit 1 as in the worked example; out of season (period 2) nothing
  // infiltrates and nothing is pumped.
  const struct {
    SeriesId series;
    double steadyState, later;
  } unitOne[] = {
      {SeriesId::kInfilIrr, 1.25, 2.0},
      {SeriesId::kInfilSemi, 0.25, 0.5},
      {SeriesId::kPumpIrr, 0.0, -1.25},
      {SeriesId::kPumpSemi, 0.0, 0.0},
  };
  for (const auto& u : unitOne) {
    SCOPED_TRACE(indexOf(u.series));
    const auto rows = rowsOf(t[u.series]);
    ASSERT_EQ(rows.size(), 4u);
    ASSERT_EQ(rows[0].size(), 4u);
    EXPECT_TRUE(sameDouble(rows[0][1], u.steadyState));
    EXPECT_EQ(rows[1], (std::vector<double>{31.0, 0.0}));
    EXPECT_TRUE(sameDouble(rows[1][1], 0.0));
    EXPECT_EQ(rows[2], (std::vector<double>{59.0}));
    ASSERT_EQ(rows[3].size(), 3u);
    EXPECT_EQ(rows[3][0], 90.0);
    EXPECT_TRUE(sameDouble(rows[3][1], u.later));
  }
}

// ---------------------------------------------------------------------------
// Faults within one stress period, in the order they are met: the season
// line, a table without the period's row, the parameter lines of the land
// unit (seven files in a fixed order), a row without the land unit's cell.
// The base has one land unit in period 0 and two in period 1, so that every
// fault below is met in period 1.

const char* const kLandFileKeys[] = {
    "leakage_props",          "runoff_factors", "infil_props-irr", "infil_props-semi",
    "infil_max_factors-irr", "infil_max_factors-semi", "et_factor",
};

ScenarioFiles twoLandUnits() {
  ScenarioFiles files = testing::workedExample(kTag);
  param(files, "leakage_props") = "0.5\n0.2\n0.25\n";
  param(files, "runoff_factors") = "1.0\n0.3\n0.3\n";
  param(files, "infil_props-irr") = "1.0\n0.5\n0.5\n";
  param(files, "infil_props-semi") = "1.0\n0.25\n0.25\n";
  param(files, "infil_max_factors-irr") = "1.0\n1.25\n1.25\n";
  param(files, "infil_max_factors-semi") = "1.0\n1.0\n1.0\n";
  param(files, "et_factor") = "1.0\n1.0\n1.0\n";
  table(files, "diversion") = "0.0,10.0\n31.0,5.0,6.0\n";
  table(files, "et-irr") = "0,4.0\n31,4.0,4.0\n";
  table(files, "et-semi") = "0,2.0\n31,2.0,2.0\n";
  table(files, "ppt-irr") = "0,0.5\n31,0.5,0.5\n";
  table(files, "ppt-semi") = "0,0.5\n31,0.5,0.5\n";
  table(files, "soil-irr") = "0,0.5\n31,0.5,0.5\n";
  table(files, "soil-semi") = "0,0.25\n31,0.25,0.25\n";
  table(files, "muni_supply-semi") = "0,1.0\n31,1.0,1.0\n";
  return files;
}

// Every fault after the season line, all at once: period 1 misses its row in
// "et-semi" and "muni_supply-semi", land unit 1's line is no number in every
// parameter file, and "soil-irr" lacks its cell.
ScenarioFiles allLaterFaults() {
  ScenarioFiles files = twoLandUnits();
  table(files, "et-semi") = "0,2.0\n";
  table(files, "muni_supply-semi") = "0,1.0\n";
  for (const char* key : kLandFileKeys) {
    std::string& text = param(files, key);
    text.erase(text.rfind('\n', text.size() - 2) + 1);  // drop line 3
    text += "x\n";
  }
  table(files, "soil-irr") = "0,0.5\n31,0.5\n";
  return files;
}

template <typename E>
E thrownBy(const ScenarioFiles& files) {
  const Scenario scenario = testing::scenarioOf(files, kTag);
  try {
    computeSeriesTables(balanceInputs(scenario));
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

TEST(ComputeSeriesTablesFaults, TwoLandUnitsIsValid) {
  const SeriesTables t = compute(twoLandUnits());
  // Land unit 2 leaks 0.5 x 0.25 of its 6.0.
  expectRows(t[SeriesId::kLeakage], {{0.0, 0.5}, {31.0, 0.5, 0.75}});
}

TEST(ComputeSeriesTablesFaults, MissingSeasonLineComesFirst) {
  ScenarioFiles files = allLaterFaults();
  season(files) = "1\n";
  const IndexError e = thrownBy<IndexError>(files);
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
    ScenarioFiles files = allLaterFaults();
    season(files) = std::string("1\n") + c.line + "\n";
    const ConversionError e = thrownBy<ConversionError>(files);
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
  ScenarioFiles files = testing::workedExample(kTag);
  table(files, "diversion") = "0.0,10.0\n31.0\n";
  table(files, "soil-semi") = "0.0,0.25\n";
  const IndexError e = thrownBy<IndexError>(files);
  EXPECT_EQ(e.message, "has 1 row(s); row 2 (stress period 2) is missing");
  expectWhere(e.where, "input-cropzones-soil-semi-S1.csv", 0);

  files = testing::workedExample(kTag);
  table(files, "diversion") = "0.0,10.0\n31.0\n";
  season(files) = "1\nyes\n";
  EXPECT_EQ(thrownBy<ConversionError>(files).source, "yes");
}

// The seven per-land files are taken in a fixed order; with every file from
// position k on faulty, file k is the one reported. Each fault is met in
// period 1, the first that has land unit 1, and before the missing cell.
TEST(ComputeSeriesTablesFaults, ParameterLinesInFileOrderBeforeMissingCell) {
  const ScenarioFiles good = testing::workedExample(kTag);
  for (std::size_t k = 0; k < std::size(kLandFileKeys); ++k) {
    const std::string path = paramFile(kLandFileKeys[k]);
    SCOPED_TRACE(path);
    // Line 3 (land unit 1) not a number in file k and every file after it.
    ScenarioFiles bad = twoLandUnits();
    table(bad, "soil-irr") = "0,0.5\n31,0.5\n";
    for (std::size_t m = k; m < std::size(kLandFileKeys); ++m) {
      param(bad, kLandFileKeys[m]) = good.at(paramFile(kLandFileKeys[m])) + "x\n";
    }
    const ConversionError conversion = thrownBy<ConversionError>(bad);
    EXPECT_EQ(conversion.message, "Invalid double");
    EXPECT_EQ(conversion.source, "x");
    expectWhere(conversion.where, path, 3);
    EXPECT_STREQ(conversion.what(), (path + ":3: Invalid double: \"x\"").c_str());

    // Line 3 missing in file k and every file after it.
    ScenarioFiles missing = twoLandUnits();
    table(missing, "soil-irr") = "0,0.5\n31,0.5\n";
    for (std::size_t m = k; m < std::size(kLandFileKeys); ++m) {
      param(missing, kLandFileKeys[m]) = good.at(paramFile(kLandFileKeys[m]));
    }
    const IndexError index = thrownBy<IndexError>(missing);
    EXPECT_EQ(index.message, "has 2 line(s); line 3 (land unit 2) is missing");
    expectWhere(index.where, path, 0);
  }
}

TEST(ComputeSeriesTablesFaults, MissingCellComesLastAndNamesTheFirstTable) {
  ScenarioFiles files = twoLandUnits();
  table(files, "soil-irr") = "0,0.5\n31,0.5\n";
  table(files, "muni_supply-semi") = "0,1.0\n31,1.0\n";
  const IndexError e = thrownBy<IndexError>(files);
  EXPECT_EQ(e.message, "row has no column 3 (land unit 2)");
  expectWhere(e.where, "input-cropzones-soil-irr-S1.csv", 2);
  EXPECT_STREQ(e.what(), "input-cropzones-soil-irr-S1.csv:2: row has no column 3 (land unit 2)");
}

// A parameter line is converted only for a land unit some period has: a bad
// line beyond the largest land count is never met, and a bad line of a unit
// that only a later period has fails there, not before.
TEST(ComputeSeriesTables, ParameterLineOnlyConvertedWhenItsLandUnitIsMet) {
  ScenarioFiles beyond = testing::workedExample(kTag);
  param(beyond, "runoff_factors") = "1.0\n0.3\nx\n";
  param(beyond, "et_factor") = "1.0\n1.0\n\n";
  EXPECT_NO_THROW(compute(beyond));

  ScenarioFiles later = twoLandUnits();
  table(later, "diversion") = "0.0,10.0\n31.0,5.0\n62.0,5.0,6.0\n";
  season(later) = "1\n1\n1\n";
  for (const char* dataset :
       {"et-irr", "et-semi", "ppt-irr", "ppt-semi", "soil-irr", "soil-semi", "muni_supply-semi"}) {
    table(later, dataset) += "62,1,1\n";
  }
  param(later, "et_factor") = "1.0\n1.0\nbad\n";
  const ConversionError e = thrownBy<ConversionError>(later);
  EXPECT_EQ(e.source, "bad");
  expectWhere(e.where, "input-cropzones-et_factor.dat", 3);
}

}  // namespace
}  // namespace cropzone
