// The model side's pieces on strings: the cells table's grids, the
// multipliers of wells and recharge, the TDIS plan, MODFLOW 6's name limit.
// Running the written files through MODFLOW 6 is mf6_test's; the errors a
// user meets are model_cli_test's table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "errors.h"
#include "model/model.h"

namespace cropzone::model {
namespace {

using ::testing::ElementsAre;

// Each table is reached by its own kind of index only: a target cannot pick a
// series, a package a target, a series a file, nor a bare number any of them.
template <class Table, class Index>
constexpr bool indexes = requires(const Table& table, Index index) { table[index]; };
static_assert(indexes<SeriesTables, SeriesId> && !indexes<SeriesTables, mf6::TargetId> &&
              !indexes<SeriesTables, std::size_t>);
static_assert(indexes<decltype(kOutputs), OutputId> && !indexes<decltype(kOutputs), mf6::TargetId> &&
              !indexes<decltype(kOutputs), SeriesId>);
static_assert(indexes<decltype(mf6::kTargets), mf6::TargetId> && !indexes<decltype(mf6::kTargets), mf6::PackageId> &&
              !indexes<decltype(mf6::kTargets), OutputId> && !indexes<decltype(mf6::kTargets), int>);
static_assert(indexes<decltype(mf6::kPackages), mf6::PackageId> &&
              !indexes<decltype(mf6::kPackages), mf6::TargetId>);
// The one way from a target to its file, and from a file to its series.
static_assert(mf6::outputOf(mf6::TargetId::kLeakageArea) == OutputId::kCanalLeakageB);
static_assert(seriesOf(mf6::outputOf(mf6::TargetId::kExRunoffSemi)) == SeriesId::kInfilSemi);

CellsTable cellsOf(const std::string& text, std::size_t lands = 3) {
  return parseCells(text, "cells.csv", lands, "diversion.csv");
}

std::vector<double> multipliers(const ModelPlan& plan, std::size_t land, mf6::TargetId target) {
  std::vector<double> out;
  for (const std::size_t b : plan.of(land, target).boundaries) out.push_back(plan.boundaries[b].multiplier);
  return out;
}

ModelPlan planOf(const CellsTable& cells, std::size_t lands, bool recharge) {
  return planModel(cells, {}, lands, recharge, nullptr);
}

TEST(CellsTable, TheHeaderNamesTheGridInAnyOrder) {
  EXPECT_EQ(cellsOf("land_unit,target,layer,row,column\n").grid, mf6::GridKind::kDis);
  const CellsTable disv = cellsOf("# a comment\n\ntarget,cell,layer,land_unit\n"
                                  "pumping-irr,17,2,3\n");
  EXPECT_EQ(disv.grid, mf6::GridKind::kDisv);
  ASSERT_EQ(disv.rows.size(), 1u);
  EXPECT_EQ(disv.rows[0].line, 4u);
  EXPECT_EQ(disv.rows[0].land, 3u);
  EXPECT_EQ(disv.rows[0].cell[0], 2);
  EXPECT_EQ(disv.rows[0].cell[1], 17);
  const CellsTable disu = cellsOf("land_unit,target,node,share\r\n1,leakage-canal, 400 ,1\r\n");
  EXPECT_EQ(disu.grid, mf6::GridKind::kDisu);
  EXPECT_EQ(disu.rows[0].cell[0], 400);
  EXPECT_EQ(disu.rows[0].share, 1.0);
}

TEST(Plan, WellsTakeSharesOrAnEvenSplit) {
  const CellsTable cells = cellsOf(
      "land_unit,target,node,share,area\n"
      "1,pumping-irr,1,0.25,\n1,pumping-irr,2,0.75,\n"
      "2,pumping-irr,3,,\n2,pumping-irr,4,,\n2,pumping-irr,5,,\n"
      "3,pumping-irr,,,\n");
  const ModelPlan plan = planOf(cells, 3, false);
  EXPECT_THAT(multipliers(plan, 1, mf6::TargetId::kPumpingIrr), ElementsAre(0.25, 0.75));
  EXPECT_THAT(multipliers(plan, 2, mf6::TargetId::kPumpingIrr), ElementsAre(1.0 / 3, 1.0 / 3, 1.0 / 3));
  EXPECT_TRUE(plan.of(3, mf6::TargetId::kPumpingIrr).boundaries.empty());
  EXPECT_EQ(plan.of(3, mf6::TargetId::kPumpingIrr).leftOutLine, 7u);
  // The optional ex-runoff package is neither needed nor written: no row
  // names its targets.
  EXPECT_TRUE(plan.written[mf6::PackageId::kPumping]);
  EXPECT_FALSE(plan.needed[mf6::PackageId::kExRunoff]);
  EXPECT_FALSE(plan.written[mf6::PackageId::kLand]);
}

// A rate per area that MODFLOW 6 multiplies by the cell's area: the
// cell's share over its area, or one rate over all the cells' area.
TEST(Plan, RechargeDividesByTheArea) {
  const CellsTable cells = cellsOf(
      "land_unit,target,node,share,area\n"
      "1,infiltration-irr,1,0.25,100\n1,infiltration-irr,2,0.75,300\n"
      "2,infiltration-irr,3,,100\n2,infiltration-irr,4,,400\n"
      "1,pumping-irr,5,,\n");
  const ModelPlan plan = planOf(cells, 3, true);
  EXPECT_EQ(plan.kinds[mf6::PackageId::kLand], mf6::PackageKind::kRecharge);
  EXPECT_EQ(plan.kinds[mf6::PackageId::kPumping], mf6::PackageKind::kWell);
  EXPECT_THAT(multipliers(plan, 1, mf6::TargetId::kInfiltrationIrr),
              ElementsAre(0.25 / 100, 0.75 / 300));
  EXPECT_THAT(multipliers(plan, 2, mf6::TargetId::kInfiltrationIrr), ElementsAre(1.0 / 500, 1.0 / 500));
  EXPECT_THAT(multipliers(plan, 1, mf6::TargetId::kPumpingIrr), ElementsAre(1.0));
}

// Shares add up to 1 to 1e-9: a tenth-based split that rounds is fine, a
// share more than that off is not.
TEST(Plan, SharesAddUpToOneWithinABillionth) {
  EXPECT_NO_THROW(planOf(cellsOf("land_unit,target,node,share\n1,pumping-irr,1,0.1\n"
                                    "1,pumping-irr,2,0.2\n1,pumping-irr,3,0.7000000009\n"),
                            3, false));
  EXPECT_THROW(planOf(cellsOf("land_unit,target,node,share\n1,pumping-irr,1,0.1\n"
                                 "1,pumping-irr,2,0.2\n1,pumping-irr,3,0.700000002\n"),
                         3, false),
               RuleError);
}

// The header's cell names the grid: against a model of another grid, the
// error is at the header, naming both.
TEST(CellsAgainstTheModel, AGridOfAnotherKindIsNamedAtTheHeader) {
  mf6::FlowModel model;
  model.grid.kind = mf6::GridKind::kDisv;
  model.grid.path = "flow.disv";
  model.grid.layers = 1;
  model.grid.columns = 10;
  try {
    requireCellsInModel(cellsOf("# cells\nland_unit,target,layer,row,column\n1,pumping-irr,1,1,1\n"),
                        model);
    FAIL() << "no error";
  } catch (const RuleError& error) {
    EXPECT_EQ(std::string(error.what()),
              "cells.csv:2: the header names a cell of a DIS grid (layer,row,column), but the "
              "model's grid is DISV (flow.disv): name the cells as its grid does, layer,cell");
  }
}

TEST(Names, LongerThanModflowReadsAreRefused) {
  EXPECT_NO_THROW(requireModelName(std::string(40, 'a'), "boundary name", Where{"c.csv", 2}));
  try {
    requireModelName(std::string(41, 'a'), "boundary name", Where{"c.csv", 2, 1});
    FAIL() << "no error";
  } catch (const RuleError& error) {
    EXPECT_EQ(std::string(error.what()), "c.csv:2:1: the boundary name \"" + std::string(41, 'a') +
                                             "\" is 41 characters long; MODFLOW 6 reads at most "
                                             "40 and would cut it");
  }
  EXPECT_EQ(mf6::boundName(3, mf6::TargetId::kPumpingIrr), "lu0003_pump_irr");
  EXPECT_EQ(mf6::boundName(12345, mf6::TargetId::kExRunoffSemi), "lu12345_exro_semi");
  EXPECT_EQ(mf6::seriesName(3, mf6::TargetId::kPumpingSemi), "pump_sem03");
}

TEST(Tdis, PeriodsStartAtTheTablesTimes) {
  const TdisPlan plan =
      planTdis({0, 1, 32, 60}, "d.csv", std::nullopt,
               {{std::nullopt, 4}, {1, 1}}, {{std::nullopt, 1.5}, {1, 1.0}}, "days");
  EXPECT_THAT(plan.tdis.lengths, ElementsAre(1, 31, 28, 28));
  EXPECT_EQ(plan.last, mf6::LastLength::kPrevious);
  EXPECT_THAT(plan.tdis.steps, ElementsAre(1, 4, 4, 4));
  EXPECT_THAT(plan.tdis.multipliers, ElementsAre(1.0, 1.5, 1.5, 1.5));
  EXPECT_THAT(planTdis({0, 1}, "d.csv", 7.5, {}, {}, "").tdis.lengths, ElementsAre(1, 7.5));
  const TdisPlan one = planTdis({0}, "d.csv", std::nullopt, {}, {}, "");
  EXPECT_THAT(one.tdis.lengths, ElementsAre(1.0));
  EXPECT_EQ(one.last, mf6::LastLength::kAssumed);
  EXPECT_THAT(composeTdisFile(plan, "S", "d.csv"),
              ::testing::HasSubstr("BEGIN OPTIONS\n  TIME_UNITS days\nEND OPTIONS\n\n"
                                   "BEGIN DIMENSIONS\n  NPER 4\nEND DIMENSIONS\n\n"
                                   "BEGIN PERIODDATA\n  1.0  1  1.0\n  31.0  4  1.5\n"));
  EXPECT_THROW(planTdis({0, 1}, "d.csv", 0.0, {}, {}, ""), RuleError);
  EXPECT_THROW(planTdis({0, 1}, "d.csv", std::nullopt, {{2, 0}}, {}, ""), RuleError);
}

// Notes are shown with their place, the first ten of them, then how many
// more there are, so that a model with a weak layer under every well does
// not bury the summary.
TEST(Notes, TheFirstTenWithTheirPlaceThenACount) {
  std::vector<Note> notes;
  for (std::size_t k = 1; k <= 12; ++k) notes.push_back({Where{"my cells.csv", k, 2}, "weak"});
  notes[1].where = Where{};
  const std::vector<std::string> lines = noteLines(notes);
  ASSERT_EQ(lines.size(), kShownNotes + 1);
  EXPECT_EQ(lines[0], "\"my cells.csv\":1:2: weak");
  EXPECT_EQ(lines[1], "weak");
  EXPECT_EQ(lines.back(), "and 2 more like these");
  notes.resize(kShownNotes);
  EXPECT_EQ(noteLines(notes).size(), kShownNotes);
  EXPECT_TRUE(noteLines({}).empty());
}

}  // namespace
}  // namespace cropzone::model
