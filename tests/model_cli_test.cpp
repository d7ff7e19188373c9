// cropzone-mf6 run as a user runs it, on the bundled example: what it
// writes, and every error it reports before anything is written, with the
// fix, and the directory left exactly as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "mf6/arrays.h"
#include "platform/platform.h"
#include "test_support.h"

namespace cropzone::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const std::string kCells = "input-cropzones-cells.csv";

void append(const fs::path& dir, const std::string& name, const std::string& line) {
  writeFile(dir, name, readFile(dir / name) + line);
}

// The demo's model beside the scenario, with its TDIS file: the stress
// periods of the demo's diversion table, in days.
void writeModel(const fs::path& dir) {
  copyExampleModel(dir);
  std::string tdis = "BEGIN OPTIONS\n  TIME_UNITS days\nEND OPTIONS\n\nBEGIN DIMENSIONS\n  NPER 13\n"
                     "END DIMENSIONS\n\nBEGIN PERIODDATA\n";
  for (const char* length : {"31.0", "28.0", "31.0", "30.0", "31.0", "30.0", "31.0", "31.0", "30.0",
                             "31.0", "30.0", "31.0", "31.0"}) {
    tdis += "  " + std::string(length) + "  1  1.0\n";
  }
  writeFile(dir, "mf6-demo.tdis", tdis + "END PERIODDATA\n");
}

class ModelProgram : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    copyExample(dir_.path);
    const RunResult ts = runProgram(dir_.path, {"demo"});
    ASSERT_EQ(ts.exitStatus, 0) << ts.err;
  }
};

TEST_F(ModelProgram, WritesTheModelSideAndSaysWhat) {
  const RunResult result = runModelProgram(dir_.path, {"demo"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            "mf6-demo.tdis: 13 stress periods; the last one's length is 31.0 (that of the period "
            "before it; --last-length sets it)\n"
            "mf6-demo-pumping.wel: 9 wells of 4 land units, observed in mf6-demo-pumping.wel.obs\n"
            "mf6-demo-canal.wel: 8 wells of 4 land units, observed in mf6-demo-canal.wel.obs\n"
            "mf6-demo-land.wel: 32 wells of 4 land units, observed in mf6-demo-land.wel.obs\n"
            "mf6-demo-name-file-lines.txt: the lines to add to the simulation's and the model's "
            "name files\n");
  const std::string tdis = readFile(dir_.path / "mf6-demo.tdis");
  EXPECT_THAT(tdis, HasSubstr("# The last period's length is that of the period before it (no "
                              "--last-length given).\n"));
  EXPECT_THAT(tdis, HasSubstr("NPER 13\n"));
  EXPECT_THAT(tdis, HasSubstr("BEGIN PERIODDATA\n  31.0  1  1.0\n  28.0  1  1.0\n"));
  // Land unit 2's two wells take its series by their shares; land unit 1,
  // left out on purpose, has none.
  const std::string wel = readFile(dir_.path / "mf6-demo-pumping.wel");
  EXPECT_THAT(wel, HasSubstr("  1 3 3  pump_irr02  0.6  lu0002_pump_irr\n"
                             "  1 4 4  pump_irr02  0.4  lu0002_pump_irr\n"));
  EXPECT_THAT(wel, HasSubstr("  TS6 FILEIN mf6-demo-pumping_rates-irr.ts\n"
                             "  TS6 FILEIN mf6-demo-pumping_rates-semi.ts\n"
                             "  OBS6 FILEIN mf6-demo-pumping.wel.obs\n"));
  EXPECT_THAT(wel, Not(HasSubstr("lu0001_pump_irr")));
}

// Recharge takes a rate per area: the multiplier is the share over the
// cell's area, or one over the cells' whole area without shares.
TEST_F(ModelProgram, RechargeMultipliersCarryTheArea) {
  editFile(dir_.path, kCells, "1,leakage-area,1,2,1,,250000\n", "1,leakage-area,1,2,1,,125000\n");
  ASSERT_EQ(runModelProgram(dir_.path, {"--recharge", "demo"}).exitStatus, 0);
  const std::string rch = readFile(dir_.path / "mf6-demo-land.rch");
  // 1 / (125000 + 3 * 250000)
  EXPECT_THAT(rch, HasSubstr("  1 2 1  leakb01  1.1428571428571428e-06  lu0001_leak_area\n"));
  EXPECT_THAT(rch, HasSubstr("  1 2 1  infl_irr01  2e-06  lu0001_infl_irr\n"));
  EXPECT_TRUE(fs::exists(dir_.path / "mf6-demo-land.rch.obs"));
  EXPECT_FALSE(fs::exists(dir_.path / "mf6-demo-land.wel"));
}

// A leakage fraction of 0 puts no water along the canals: the canal scale
// factor makes every value 0, and no canal cell is needed.
TEST_F(ModelProgram, NoCanalCellsAreNeededWithoutCanalFlow) {
  writeFile(dir_.path, "input-cropzones-leakage_distribution.dat", "0\n");
  ASSERT_EQ(runProgram(dir_.path, {"demo"}).exitStatus, 0);
  std::string cells = readFile(dir_.path / kCells);
  std::string kept;
  for (std::size_t at = 0; at < cells.size();) {
    const std::size_t end = cells.find('\n', at) + 1;
    const std::string line = cells.substr(at, end - at);
    if (line.find("leakage-canal") == std::string::npos) kept += line;
    at = end;
  }
  writeFile(dir_.path, kCells, kept);
  const RunResult result = runModelProgram(dir_.path, {"demo"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_FALSE(fs::exists(dir_.path / "mf6-demo-canal.wel"));
  EXPECT_THAT(readFile(dir_.path / "mf6-demo-name-file-lines.txt"), Not(HasSubstr("cz-canal")));
}

// Every file name that holds a space is quoted where a MODFLOW 6 file names it,
// and in the errors, where the name runs on into ":line:cell: words".
TEST_F(ModelProgram, FileNamesWithSpacesAreQuoted) {
  const fs::path other = dir_.path / "other";
  fs::create_directory(other);
  copyExample(other);
  for (const auto& entry : fs::directory_iterator(other)) {
    const std::string name = entry.path().filename().string();
    if (name.find("-demo") != std::string::npos) {
      std::string renamed = name;
      renamed.replace(renamed.find("-demo"), 5, "-my demo");
      fs::rename(entry.path(), other / renamed);
    }
  }
  ASSERT_EQ(runProgram(other, {"my demo"}).exitStatus, 0);
  ASSERT_EQ(runModelProgram(other, {"my demo"}).exitStatus, 0);
  EXPECT_THAT(readFile(other / "mf6-my demo-pumping.wel"),
              HasSubstr("  TS6 FILEIN 'mf6-my demo-pumping_rates-irr.ts'\n"));
  EXPECT_THAT(readFile(other / "mf6-my demo-pumping.wel.obs"),
              HasSubstr("BEGIN CONTINUOUS FILEOUT 'mf6-my demo-pumping.obs.csv'\n"));
  EXPECT_THAT(readFile(other / "mf6-my demo-name-file-lines.txt"),
              HasSubstr("  TDIS6  'mf6-my demo.tdis'\n"));

  fs::copy_file(other / kCells, other / "my cells.csv");
  append(other, "my cells.csv", "9,pumping-semi,1,2,2,,\n");
  const RunResult failed = runModelProgram(other, {"--cells", "my cells.csv", "my demo"});
  EXPECT_EQ(failed.exitStatus, 1);
  EXPECT_THAT(failed.err, HasSubstr("cropzone-mf6: error: \"my cells.csv\":"));
  EXPECT_THAT(failed.err, HasSubstr("the land units of \"input-cropzones-diversion-my demo.csv\""));
}

// A model in seconds of more than three years: its times pass 99999999, the
// closing rows hold the last values from a marker above the last period
// (999999999), and the model side reads the files back.
TEST_F(ModelProgram, ALongModelInSecondsRuns) {
  scaleExampleTimes(dir_.path, 864000);  // a day of the demo is ten days in seconds
  const RunResult ts = runProgram(dir_.path, {"demo"});
  ASSERT_EQ(ts.exitStatus, 0) << ts.err;
  const std::string series = readFile(dir_.path / "mf6-demo-pumping_rates-irr.ts");
  EXPECT_THAT(series, HasSubstr("\n  315360000.0  0.0  0.0  0.0  0.0\n"
                                "  999999999  0.0  0.0  0.0  0.0\nEND timeseries"));
  const RunResult model = runModelProgram(dir_.path, {"--time-units", "seconds", "demo"});
  ASSERT_EQ(model.exitStatus, 0) << model.err;
  EXPECT_THAT(model.out, HasSubstr("mf6-demo.tdis: 13 stress periods; the last one's length is "
                                   "26784000.0"));
}

// ------------------------------------------------------------- the errors

struct ErrorCase {
  const char* name;
  std::vector<std::string> options;
  std::function<void(const fs::path&)> change;  // after cropzone-ts
  std::string message;                           // after "cropzone-mf6: error: "
};

// Shown by its name in test reports.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

const std::string kNoFile = "Cannot open file: ";

const ErrorCase kErrors[] = {
    {"LandUnitAboveTheLast", {}, [](const fs::path& d) { append(d, kCells, "5,pumping-semi,1,2,2,,\n"); },
     "input-cropzones-cells.csv:57:1: land unit 5 is outside 1..4, the land units of "
     "input-cropzones-diversion-demo.csv (its columns after the time)"},
    {"LandUnitZero", {}, [](const fs::path& d) { append(d, kCells, "0,pumping-semi,1,2,2,,\n"); },
     "input-cropzones-cells.csv:57:1: land unit 0 is outside 1..4, the land units of "
     "input-cropzones-diversion-demo.csv (its columns after the time)"},
    {"UnknownTarget", {}, [](const fs::path& d) { append(d, kCells, "1,pumping,1,2,2,,\n"); },
     "input-cropzones-cells.csv:57:2: unknown target \"pumping\": write one of pumping-irr, "
     "pumping-semi, leakage-canal, leakage-area, infiltration-irr, infiltration-semi, "
     "ex-runoff-irr, ex-runoff-semi"},
    {"CellNumberZero", {}, [](const fs::path& d) { append(d, kCells, "1,pumping-semi,1,0,2,,\n"); },
     "input-cropzones-cells.csv:57:4: the row \"0\" is no whole number from 1 to 2147483647: "
     "write the cell's row as MODFLOW 6 counts it, from 1 (its integers are 32-bit)"},
    {"PartOfACell", {}, [](const fs::path& d) { append(d, kCells, "1,pumping-semi,1,,2,,\n"); },
     "input-cropzones-cells.csv:57:4: the cell has no row: write the whole cell, or leave every "
     "part of it empty to leave the land unit out of the target on purpose"},
    {"HeaderWithoutAWholeCell", {},
     [](const fs::path& d) { editFile(d, kCells, "land_unit,target,layer,row,column,", "land_unit,target,layer,row,node,"); },
     "input-cropzones-cells.csv:6: the header row names no whole cell: name layer,row,column (a "
     "DIS grid), layer,cell (DISV) or node (DISU), and no other cell column"},
    {"ShareZero", {}, [](const fs::path& d) { editFile(d, kCells, "2,pumping-irr,1,3,3,0.6,", "2,pumping-irr,1,3,3,0,"); },
     "input-cropzones-cells.csv:8:6: the share 0.0 is not a number above 0: give each cell a "
     "share above 0 (shares of a land unit and target add up to 1), or leave the cell out"},
    // 0.6 + 0.3 is 0.8999999999999999 in binary: shown as the shares' digits make it.
    {"SharesNotAddingUpToOne", {},
     [](const fs::path& d) { editFile(d, kCells, "2,pumping-irr,1,4,4,0.4,", "2,pumping-irr,1,4,4,0.3,"); },
     "input-cropzones-cells.csv:8:6: land unit 2's pumping-irr cells have shares that add up to "
     "0.9, 0.1 below 1 (lines 8, 9): make them add up to 1, or give none to split the water "
     "evenly"},
    {"ShareOnSomeCellsOnly", {},
     [](const fs::path& d) { editFile(d, kCells, "3,pumping-irr,1,3,5,,", "3,pumping-irr,1,3,5,0.5,"); },
     "input-cropzones-cells.csv:11:6: land unit 3's pumping-irr cells have a share at line 10 "
     "but none at line 11: give every cell of a land unit and target a share, or none (then its "
     "water is split evenly)"},
    {"RechargeWithoutArea", {"--recharge"},
     [](const fs::path& d) { editFile(d, kCells, "1,infiltration-irr,1,2,1,,250000", "1,infiltration-irr,1,2,1,,"); },
     "input-cropzones-cells.csv:41:7: land unit 1's infiltration-irr cell has no area, which "
     "recharge needs (a rate per area): give the cell's area in the \"area\" column, or leave out "
     "--recharge to write wells"},
    {"CellBesideALeftOutRow", {}, [](const fs::path& d) { append(d, kCells, "1,pumping-irr,1,2,2,,\n"); },
     "input-cropzones-cells.csv:57: land unit 1's pumping-irr is left out at line 7 but has a "
     "cell here: keep one of them"},
    {"WaterWithoutACell", {},
     [](const fs::path& d) {
       editFile(d, kCells, "3,pumping-irr,1,3,5,,\n3,pumping-irr,1,4,6,,\n", "");
     },
     "mf6-demo-pumping_rates-irr.ts:11:4: land unit 3 pumps -8512.336509128776 in period 4 but "
     "has no pumping-irr cell in input-cropzones-cells.csv: its water would not reach the model "
     "(add its cells, or a row \"3,pumping-irr\" with the cell left empty to leave it out on "
     "purpose)"},
    {"TimeSeriesNotWrittenYet", {},
     [](const fs::path& d) { fs::remove(d / "mf6-demo-pumping_rates-irr.ts"); },
     "mf6-demo-pumping_rates-irr.ts: " + kNoFile +
         systemErrorText(std::errc::no_such_file_or_directory) +
         " (cropzone-mf6 reads the time-series files that cropzone-ts writes: run cropzone-ts "
         "demo first)"},
    {"TimeSeriesOlderThanTheTable", {},
     [](const fs::path& d) { editFile(d, "input-cropzones-diversion-demo.csv", "\n59,", "\n60,"); },
     "mf6-demo-pumping_rates-irr.ts:10:1: period 3 starts at 59.0 here but at 60.0 in the stress "
     "table: the time-series files are not those of the stress table: run cropzone-ts demo "
     "again"},
    {"FirstTimeNotZero", {},
     [](const fs::path& d) {
       editFile(d, "input-cropzones-diversion-demo.csv", "0,2000", "1,2000");
       ASSERT_EQ(runProgram(d, {"demo"}).exitStatus, 0);
     },
     "input-cropzones-diversion-demo.csv:1:1: the first period starts at 1.0, but a MODFLOW 6 "
     "simulation starts at 0: make the first time 0"},
    // Times in seconds, the last period ending past 99999999: the closing
    // rows hold the last values only to there.
    {"SimulationPastTheEndMarker", {},
     [](const fs::path& d) {
       scaleExampleTimes(d, 273000);
       ASSERT_EQ(runProgram(d, {"demo"}).exitStatus, 0);
     },
     "input-cropzones-diversion-demo.csv:13:1: the simulation ends at 108108000.0, past 99999999, "
     "the time of the time-series files' closing rows (the least whole number of nines above the "
     "last period's time, 99645000.0), until which they hold the last period's values: MODFLOW 6 "
     "stops where a time step ends past it (\"Error encountered while performing integration\"): "
     "give --last-length at most 354999.0"},
    {"StepsOfAPeriodPastTheLast", {"--steps", "14:2"}, [](const fs::path&) {},
     "input-cropzones-diversion-demo.csv: --steps names period 14, but the stress table has "
     "periods 1 to 13"},
    // Against the model it feeds (--model): each from one change of a
    // correct cells table or model.
    {"CellOutsideTheGrid", {"--model", "."},
     [](const fs::path& d) { writeModel(d); append(d, kCells, "1,pumping-semi,1,7,2,,\n"); },
     "input-cropzones-cells.csv:57:4: land unit 1's pumping-semi cell (1,7,2): row 7 is outside "
     "the grid's 6 rows (NROW 6 at demo.dis:8): give a cell of the model's grid"},
    {"LayerThatDoesNotExist", {"--model", "."},
     [](const fs::path& d) { writeModel(d); append(d, kCells, "1,pumping-semi,2,4,2,,\n"); },
     "input-cropzones-cells.csv:57:3: land unit 1's pumping-semi cell (2,4,2): layer 2 is outside "
     "the grid's 1 layer (NLAY 1 at demo.dis:7): give a cell of the model's grid"},
    {"InactiveCell", {"--model", "."},
     [](const fs::path& d) {
       writeModel(d);
       editFile(d, "demo.dis", "END GRIDDATA",
            "  IDOMAIN\n    INTERNAL\n1 1 1 1 1 1 1 1\n1 1 1 1 1 1 1 1\n1 1 1 1 0 1 1 1\n"
            "1 1 1 1 1 1 1 1\n1 1 1 1 1 1 1 1\n1 1 1 1 1 1 1 1\nEND GRIDDATA");
     },
     "input-cropzones-cells.csv:10:3: land unit 3's pumping-irr cell (1,3,5) is inactive in the "
     "model: its IDOMAIN is 0 (demo.dis, IDOMAIN read at demo.dis:22), and MODFLOW 6 refuses a "
     "well or recharge there (\"outside active grid domain\"): give an active cell\n"
     // Every row of the cell, each refused.
     "cropzone-mf6: error: input-cropzones-cells.csv:35:3: land unit 3's leakage-area cell "
     "(1,3,5) is inactive in the model: its IDOMAIN is 0 (demo.dis, IDOMAIN read at demo.dis:22), "
     "and MODFLOW 6 refuses a well or recharge there (\"outside active grid domain\"): give an "
     "active cell\n"
     "cropzone-mf6: 2 refusals; nothing was written"},
    {"FixedHeadCell", {"--model", "."},
     [](const fs::path& d) { writeModel(d); append(d, kCells, "1,pumping-semi,1,6,2,,\n"); },
     "input-cropzones-cells.csv:57:3: land unit 1's pumping-semi cell (1,6,2) is held at a fixed "
     "head by a constant-head package (demo.chd:8, from period 1): a well or recharge there "
     "changes no head, its water leaves through the fixed head: give another cell"},
    {"RechargeAreaNotTheGrids", {"--model", ".", "--recharge"},
     [](const fs::path& d) {
       writeModel(d);
       editFile(d, kCells, "1,leakage-area,1,2,1,,250000", "1,leakage-area,1,2,1,,125000");
     },
     "input-cropzones-cells.csv:25:7: land unit 1's leakage-area cell (1,2,1) has an area of "
     "125000.0 here but of 250000.0 in the grid of demo.dis: recharge is a rate over the grid's "
     "cell, so this row's cell or area is not the model's: correct the cell, or leave the area "
     "out to take the grid's"},
    {"AModelOfTwelvePeriods", {"--model", "."},
     [](const fs::path& d) {
       writeModel(d);
       editFile(d, "mf6-demo.tdis", "NPER 13", "NPER 12");
       editFile(d, "mf6-demo.tdis", "  31.0  1  1.0\nEND", "END");
     },
     "mf6-demo.tdis:6: the model has 12 stress periods, the stress tables 13 (the rows of "
     "input-cropzones-diversion-demo.csv): give the model or the tables one period per row, or "
     "write a TDIS file of the tables' periods (--write-tdis), which replaces the model's"},
    {"ASteadyStateDayInTheModel", {"--model", "."},
     [](const fs::path& d) { writeModel(d); editFile(d, "mf6-demo.tdis", "  31.0  1  1.0", "  1.0  1  1.0"); },
     "mf6-demo.tdis:10: the model's stress periods are not the tables': the steady-state period "
     "(stress period 1) is 1.0 long here, but the tables start stress period 2 at 31.0, so every "
     "later start in the tables is 30.0 later than the model's: make PERLEN of stress period 1 "
     "31.0 here, or, if the model is right, subtract 30.0 from the time of every row from row 2 "
     "on in all eight stress tables (row 2's time becomes 1.0), or write a TDIS file of the "
     "tables' periods (--write-tdis), which replaces the model's"},
    {"APeriodOfAnotherLength", {"--model", "."},
     [](const fs::path& d) { writeModel(d); editFile(d, "mf6-demo.tdis", "  28.0  1  1.0", "  29.0  1  1.0"); },
     "input-cropzones-diversion-demo.csv:3:1: period 3 starts at 59.0 here but at 60.0 in the "
     "model (mf6-demo.tdis, the sum of the lengths before it): row i's time must be the start of "
     "the model's stress period i: correct the times or the model's lengths, or write a TDIS "
     "file of the tables' periods (--write-tdis), which replaces the model's"},
    {"AModelInSeconds", {"--model", "."},
     [](const fs::path& d) {
       writeModel(d);
       std::string tdis = "BEGIN OPTIONS\n  TIME_UNITS seconds\nEND OPTIONS\nBEGIN PERIODDATA\n";
       for (int days : {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 31}) {
         tdis += "  " + std::to_string(days * 86400) + " 1 1.0\n";
       }
       writeFile(d, "mf6-demo.tdis", tdis + "END PERIODDATA\n");
     },
     "input-cropzones-diversion-demo.csv:2:1: the model's stress periods (mf6-demo.tdis) are not "
     "the tables': every start in the model is 86400.0 times the tables' time: the tables count "
     "days and the model seconds (TIME_UNITS seconds): give the tables' times and rates in the "
     "model's time unit, or the model's periods in the tables'"},
    {"TwoFlowModels", {"--model", "."},
     [](const fs::path& d) {
       writeModel(d);
       editFile(d, "mfsim.nam", "  GWF6  demo.nam  demo\n", "  GWF6  demo.nam  demo\n  GWF6  demo.nam  twin\n");
     },
     "mfsim.nam: has 2 groundwater flow models (demo, twin): name the one the scenario feeds "
     "with --model-name"},
    {"NoSimulationThere", {"--model", "elsewhere"},
     [](const fs::path& d) { fs::create_directory(d / "elsewhere"); },
     "elsewhere/mfsim.nam: " + kNoFile + systemErrorText(std::errc::no_such_file_or_directory) +
         " (--model names the directory where MODFLOW 6 runs, which holds mfsim.nam)"},
    // Zone arrays (--zones): a land unit per cell of a layer.
    {"ZoneOfAnUnknownTarget", {"--model", ".", "--zones", "infiltration=z.txt"},
     [](const fs::path& d) { writeModel(d); },
     "--zones \"infiltration=z.txt\" names the target \"infiltration\": write one or more of "
     "pumping-irr, pumping-semi, leakage-canal, leakage-area, infiltration-irr, "
     "infiltration-semi, ex-runoff-irr, ex-runoff-semi, with \",\" between them"},
    {"ZonePastTheLandUnits", {"--model", ".", "--zones", "infiltration-irr=z.txt"},
     [](const fs::path& d) {
       writeModel(d);
       writeFile(d, "z.txt", "0 0 0 0 0 0 0 0\n1 1 2 2 3 3 4 5\n0 0 0 0 0 0 0 0\n"
                             "0 0 0 0 0 0 0 0\n0 0 0 0 0 0 0 0\n0 0 0 0 0 0 0 0\n");
     },
     "z.txt: the zone array gives cell (1,2,8) to land unit 5, past the 4 land units of "
     "input-cropzones-diversion-demo.csv: give each cell its land unit, or 0 for none"},
    {"ZoneWithRowsOfItsTarget", {"--model", ".", "--zones", "infiltration-irr=CONSTANT 1"},
     [](const fs::path& d) { writeModel(d); },
     "input-cropzones-cells.csv:41:2: infiltration-irr takes its cells from the zone array of "
     "--zones \"infiltration-irr=CONSTANT 1\": leave its rows out of the cells table, or the "
     "target out of the zone array"},
    {"ZoneOfTooFewRows", {"--model", ".", "--zones", "infiltration-irr=z.txt"},
     [](const fs::path& d) { writeModel(d); writeFile(d, "z.txt", "0 0 0 0 0 0 0 0\n1 1 2 2 3 3 4 4\n"); },
     "z.txt:2: the zone array of --zones \"infiltration-irr=z.txt\" has 16 of its 48 values "
     "here: MODFLOW 6 reads 48 (6 rows of 8, each row from a new line)"},
    // A zone array is ours, read exactly: a column or a row too many is
    // the wrong grid's array, which MODFLOW 6's reading would take silently.
    {"ZoneOfAColumnTooMany", {"--model", ".", "--zones", "infiltration-irr=z.txt"},
     [](const fs::path& d) {
       writeModel(d);
       std::string rows;
       for (int r = 0; r < 6; ++r) rows += r == 1 ? "1 1 2 2 3 3 4 4 0\n" : "0 0 0 0 0 0 0 0 0\n";
       writeFile(d, "z.txt", rows);
     },
     "z.txt:1: the zone array of --zones \"infiltration-irr=z.txt\" has a value too many here, "
     "\"0\": 6 rows of 8 values make it, each row from a new line: give one value per cell"},
    {"ZoneOfARowTooMany", {"--model", ".", "--zones", "infiltration-irr=z.txt"},
     [](const fs::path& d) {
       writeModel(d);
       writeFile(d, "z.txt", "0 0 0 0 0 0 0 0\n1 1 2 2 3 3 4 4\n0 0 0 0 0 0 0 0\n"
                             "0 0 0 0 0 0 0 0\n0 0 0 0 0 0 0 0\n0 0 0 0 0 0 0 0\n\n8*0\n");
     },
     "z.txt:8: the zone array of --zones \"infiltration-irr=z.txt\" has a value too many here, "
     "\"8*0\": 6 rows of 8 values make it, each row from a new line: give one value per cell"},
    {"ZoneFileNotInTheWorkingDirectory", {"--model", ".", "--zones", "infiltration-irr=zones.txt"},
     [](const fs::path& d) { writeModel(d); },
     "zones.txt: " + kNoFile + systemErrorText(std::errc::no_such_file_or_directory) +
         " (--zones \"infiltration-irr=zones.txt\" names its file from the working directory, "
         "where cropzone-mf6 runs, not from the simulation's directory)"},
    {"ZoneOfALayerTheGridLacks", {"--model", ".", "--zones", "infiltration-irr@2=CONSTANT 1"},
     [](const fs::path& d) { writeModel(d); },
     "--zones \"infiltration-irr@2=CONSTANT 1\" names layer \"2\", but the grid has 1 layer"},
    {"CellPast32Bits", {},
     [](const fs::path& d) { append(d, kCells, "1,pumping-semi,1,9223372036854775807,2,,\n"); },
     "input-cropzones-cells.csv:57:4: the row \"9223372036854775807\" is no whole number from 1 "
     "to 2147483647: write the cell's row as MODFLOW 6 counts it, from 1 (its integers are "
     "32-bit)"},
    {"NoCellsTable", {}, [](const fs::path& d) { fs::remove(d / kCells); },
     "input-cropzones-cells.csv: " + kNoFile +
         systemErrorText(std::errc::no_such_file_or_directory)},
    // What MODFLOW 6 refuses in an active cell, refused first, at the
    // array's line: thickness and conductivity of 0 or less.
    {"ThicknessNotAbove0", {"--model", "."},
     [](const fs::path& d) {
       writeModel(d);
       editFile(d, "demo.dis", "  BOTM\n    CONSTANT 0.0", "  BOTM\n    CONSTANT 100.0");
     },
     "demo.dis:20: BOTM of demo.dis gives cell (1,1,1) a thickness of 0.0 (top 100.0, bottom "
     "100.0), and MODFLOW 6 refuses an active cell 0 thick or less: give each cell's bottom below "
     "its top"},
    // An array given twice: MODFLOW 6 keeps the first, and so refuses it.
    {"ThicknessOfTheFirstBotmGiven", {"--model", "."},
     [](const fs::path& d) {
       writeModel(d);
       editFile(d, "demo.dis", "  BOTM\n    CONSTANT 0.0", "  BOTM\n    CONSTANT 100.0\n  BOTM\n    CONSTANT 0.0");
     },
     "demo.dis:20: BOTM of demo.dis gives cell (1,1,1) a thickness of 0.0 (top 100.0, bottom "
     "100.0), and MODFLOW 6 refuses an active cell 0 thick or less: give each cell's bottom below "
     "its top"},
    // The cells table is read before the grid's arrays (their values are
    // kept for its cells), but a fault of the model stops the run first.
    {"TheModelsFaultBeforeTheCellsTables", {"--model", "."},
     [](const fs::path& d) {
       writeModel(d);
       editFile(d, "demo.npf", "  K\n    CONSTANT 10.0", "  K\n    CONSTANT 0.0");
       append(d, kCells, "9,pumping-irr,1,2,2,,\n");
     },
     "demo.npf:5: K of demo.npf is 0.0 at cell (1,1,1), and MODFLOW 6 refuses a hydraulic "
     "conductivity of 0 or less in an active cell: give it above 0"},
    {"KNotAbove0", {"--model", "."},
     [](const fs::path& d) {
       writeModel(d);
       editFile(d, "demo.npf", "  K\n    CONSTANT 10.0", "  K\n    INTERNAL\n1 1 1 1 1 1 1 1\n1 1 1 1 1 1 1 1\n1 1 1 1 1 1 1 1\n1 1 1 1 1 1 1 1\n1 1 1 1 1 1 -1 1\n1 1 1 1 1 1 1 1");
     },
     "demo.npf:5: K of demo.npf is -1.0 at cell (1,5,7), and MODFLOW 6 refuses a hydraulic "
     "conductivity of 0 or less in an active cell: give it above 0"},
    {"K33RatioNotAbove0", {"--model", "."},
     [](const fs::path& d) {
       writeModel(d);
       editFile(d, "demo.npf", "BEGIN GRIDDATA", "BEGIN OPTIONS\n  K33OVERK\nEND OPTIONS\nBEGIN GRIDDATA\n  K33\n    CONSTANT 0.0");
     },
     "demo.npf:6: K33 of demo.npf is 0.0 (as a ratio, times K) at cell (1,1,1), and MODFLOW 6 "
     "refuses a hydraulic conductivity of 0 or less in an active cell: give it above 0"},
    // Counts and factors read from a model never wrap.
    {"CellsPast64Bits", {"--model", "."},
     [](const fs::path& d) {
       writeModel(d);
       for (const char* n : {"NLAY 1", "NROW 6", "NCOL 8"}) {
         editFile(d, "demo.dis", n, std::string(n, 5) + "2147483647");
       }
     },
     "demo.dis:6: has 2147483647 x 2147483647 x 2147483647 cells, more than the 2147483647 "
     "MODFLOW 6 counts"},
    {"IdomainTimesItsFactorPast32Bits", {"--model", "."},
     [](const fs::path& d) {
       writeModel(d);
       std::string values;
       for (int row = 0; row < 6; ++row) values += row == 1 ? "1 1 2 1 1 1 1 1\n" : "1 1 1 1 1 1 1 1\n";
       editFile(d, "demo.dis", "END GRIDDATA", "  IDOMAIN\n    INTERNAL FACTOR 2147483647\n" + values + "END GRIDDATA");
     },
     "demo.dis:22: IDOMAIN of demo.dis times its FACTOR 2147483647 is 4294967294 at value 11, past "
     "the integers MODFLOW 6 reads (-2147483648 to 2147483647)"},
#ifdef __linux__
    // A file that never ends: read as it stands, not to the memory's end.
    {"ProcFileForAnArray", {"--model", "."},
     [](const fs::path& d) {
       writeModel(d);
       editFile(d, "demo.dis", "    CONSTANT 0.0", "    OPEN/CLOSE /proc/self/status");
     },
     "/proc/self/status: Cannot read file (it holds more than the 0 bytes its size says, as a "
     "file of the system such as those of /proc does, or a file still being written: a model's "
     "file is read as it stands)"},
#endif
    // A block name is shown escaped, as every text of a file is.
    {"BlockNameWithTerminalCommands", {"--model", "."},
     [](const fs::path& d) {
       writeModel(d);
       editFile(d, "demo.dis", "END GRIDDATA", "END GRID\x1b]52;c;aGk=\x07\xe2\x80\xae");
     },
     "demo.dis:21: END \"GRID\\u{1B}]52;c;aGk=\\u{7}\\u{202E}\" where END GRIDDATA (of line 12) is due"},
    // The model's name file is replaced whole or not at all: with a second
    // name it is refused, never cut in place.
    {"WiredNameFileWithASecondName", {"--model", ".", "--wire"},
     [](const fs::path& d) {
       writeModel(d);
       fs::create_hard_link(d / "demo.nam", d / "demo.nam.backup");
     },
     "demo.nam: Cannot write file (it has 2 names (hard links), and a file of yours that this "
     "run writes into is replaced whole or not at all, never rewritten in place: make it a file "
     "of its own (copy it, and put the copy in its place); or leave out --wire and add the lines "
     "of mf6-demo-name-file-lines.txt by hand; nothing was written)"},
};

class Errors : public ModelProgram, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(Errors, AreReportedBeforeAnythingIsWritten) {
  const ErrorCase& c = GetParam();
  c.change(dir_.path);
  const auto before = snapshot(dir_.path);
  std::vector<std::string> args = c.options;
  args.push_back("demo");
  expectFailedAndUntouched(runModelProgram(dir_.path, args), c.message, before, dir_.path,
                           "cropzone-mf6");
}

INSTANTIATE_TEST_SUITE_P(ModelProgram, Errors, ::testing::ValuesIn(kErrors),
                         [](const auto& test) { return std::string(test.param.name); });

// Every refusal in one run, kind by kind, the first ten of a kind and then
// how many more, as the report lists its findings: twelve cells outside the
// grid, and a land unit without rows, whose every target with water is its
// own refusal. Nothing is written.
TEST_F(ModelProgram, EveryRefusalIsListedInOneRun) {
  writeModel(dir_.path);
  for (int row = 7; row <= 18; ++row) {
    append(dir_.path, kCells, "1,pumping-semi,1," + std::to_string(row) + ",2,,\n");
  }
  const std::string cells = readFile(dir_.path / kCells);
  std::string kept;
  std::size_t lines = 0, firstOutside = 0;
  for (std::size_t at = 0; at < cells.size();) {
    const std::size_t end = cells.find('\n', at) + 1;
    const std::string line = cells.substr(at, end - at);
    at = end;
    if (line.starts_with("3,")) continue;
    kept += line;
    ++lines;
    if (firstOutside == 0 && line == "1,pumping-semi,1,7,2,,\n") firstOutside = lines;
  }
  writeFile(dir_.path, kCells, kept);
  const auto before = snapshot(dir_.path);
  const RunResult result = runModelProgram(dir_.path, {"--model", ".", "demo"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(snapshot(dir_.path), before);
  std::string expected;
  for (int row = 7; row <= 16; ++row) {
    expected += "cropzone-mf6: error: input-cropzones-cells.csv:" +
                std::to_string(firstOutside + static_cast<std::size_t>(row - 7)) +
                ":4: land unit 1's pumping-semi cell (1," + std::to_string(row) + ",2): row " +
                std::to_string(row) +
                " is outside the grid's 6 rows (NROW 6 at demo.dis:8): give a cell of the "
                "model's grid\n";
  }
  expected += "cropzone-mf6: 2 more refusals [cells-in-model]\n";
  const struct {
    const char* file;
    const char* flows;
    const char* target;
  } flows[] = {
      {"pumping_rates-irr.ts:11", "pumps -8512.336509128776 in period 4", "pumping-irr"},
      {"pumping_rates-semi.ts:11", "pumps -1269.5197408712238 in period 4", "pumping-semi"},
      {"canal_leakage_rates-a-canal_dist.ts:8", "leaks 21.875 in period 1", "leakage-canal"},
      {"canal_leakage_rates-b-area_dist.ts:8", "leaks 40.625 in period 1", "leakage-area"},
      {"infiltration_rates-irr.ts:11", "infiltrates 2394.0 in period 4", "infiltration-irr"},
      {"infiltration_rates-semi.ts:11", "infiltrates 581.875 in period 4", "infiltration-semi"},
  };
  for (const auto& f : flows) {
    expected += "cropzone-mf6: error: mf6-demo-" + std::string(f.file) + ":4: land unit 3 " +
                f.flows + " but has no " + f.target +
                " cell in input-cropzones-cells.csv: its water would not reach the model (add its "
                "cells, or a row \"3," + f.target +
                "\" with the cell left empty to leave it out on purpose)\n";
  }
  expected += "cropzone-mf6: 18 refusals; nothing was written\n";
  EXPECT_EQ(result.err, expected);
}

// A well in a layer that passes less than 1 % of what its column's best
// layer passes (a layer number off by one puts wells in an aquitard) is
// written, with a note: the user may mean it.
TEST_F(ModelProgram, AWellInAWeakLayerIsNoted) {
  writeModel(dir_.path);
  editFile(dir_.path, "demo.dis", "NLAY 1", "NLAY 2");
  editFile(dir_.path, "demo.dis", "  BOTM\n    CONSTANT 0.0", "  BOTM LAYERED\n    CONSTANT 50.0\n    CONSTANT 0.0");
  editFile(dir_.path, "demo.npf", "  K\n    CONSTANT 10.0", "  K LAYERED\n    CONSTANT 10.0\n    CONSTANT 0.001");
  editFile(dir_.path, kCells, "2,pumping-semi,1,4,3,,", "2,pumping-semi,2,4,3,,");
  const RunResult result = runModelProgram(dir_.path, {"--model", ".", "demo"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err,
            "cropzone-mf6: note: input-cropzones-cells.csv:14:3: land unit 2's pumping-semi well "
            "in cell (2,4,3) passes 0.01 % of the water layer 1 of its column passes (K times "
            "thickness 0.05 against 500.0): is its layer right?\n");
  EXPECT_THAT(readFile(dir_.path / "mf6-demo-pumping.wel"), HasSubstr("  2 4 3  pump_sem02  1.0"));
}

// A zone array's land unit gets the cells of its number where the model
// takes water: fixed-head cells are left out, with a note, and the others
// share its water by their areas.
TEST_F(ModelProgram, ZonesLeaveOutCellsTheModelTakesNoWaterIn) {
  writeModel(dir_.path);
  std::string cells = readFile(dir_.path / kCells), kept;
  for (std::size_t at = 0; at < cells.size();) {
    const std::size_t end = cells.find('\n', at) + 1;
    if (cells.substr(at, end - at).find("infiltration-irr") == std::string::npos) kept += cells.substr(at, end - at);
    at = end;
  }
  writeFile(dir_.path, kCells, kept);
  writeFile(dir_.path, "zones.bin",
            mf6::binaryArray(std::vector<std::int32_t>{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4,
                                                       0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                       0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 4},
                             8, 6));
  const RunResult result = runModelProgram(
      dir_.path, {"--model", ".", "--zones", "infiltration-irr=OPEN/CLOSE zones.bin (BINARY)", "demo"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err,
            "cropzone-mf6: note: the zone array of --zones \"infiltration-irr=OPEN/CLOSE zones.bin "
            "(BINARY)\" leaves out 0 inactive and 2 fixed-head cell(s), where the model takes no "
            "water: its land units' water goes to their other cells\n");
  const std::string wel = readFile(dir_.path / "mf6-demo-land.wel");
  EXPECT_THAT(wel, HasSubstr("  1 2 1  infl_irr01  0.5  lu0001_infl_irr\n"
                             "  1 2 2  infl_irr01  0.5  lu0001_infl_irr\n"));
  EXPECT_THAT(wel, Not(HasSubstr("  1 6 1  infl_irr01")));
}

// With --write-tdis and --wire the simulation takes the scenario's TDIS
// file: its TDIS6 line is replaced, the model's kept as a comment, every
// other byte as it was.
TEST_F(ModelProgram, AWiredTdisReplacesTheModelsLine) {
  writeModel(dir_.path);
  editFile(dir_.path, "mfsim.nam", "TDIS6  mf6-demo.tdis", "TDIS6  model.tdis");
  fs::rename(dir_.path / "mf6-demo.tdis", dir_.path / "model.tdis");
  const std::string before = readFile(dir_.path / "mfsim.nam");
  const RunResult result =
      runModelProgram(dir_.path, {"--model", ".", "--write-tdis", "--wire", "--steps", "2", "demo"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  std::string expected = before;
  expected.replace(expected.find("  TDIS6  model.tdis\n"), 20,
                   "# cropzone-mf6 demo put its TDIS file in place of: TDIS6 model.tdis\n"
                   "  TDIS6  mf6-demo.tdis\n");
  EXPECT_EQ(readFile(dir_.path / "mfsim.nam"), expected);
  EXPECT_THAT(readFile(dir_.path / "mf6-demo.tdis"), HasSubstr("  31.0  2  1.0\n"));
  // Again: the line is the scenario's already, and only it is replaced.
  ASSERT_EQ(runModelProgram(dir_.path, {"--model", ".", "--write-tdis", "--wire", "demo"}).exitStatus, 0);
  EXPECT_EQ(readFile(dir_.path / "mfsim.nam"), expected);
}

// ------------------------------------------------------------- the wiring

// A scenario in a folder of its own beside the model, tag `tag`, with its
// time-series files written.
fs::path scenarioBeside(const fs::path& model, const std::string& tag) {
  const fs::path scenario = model / tag;
  fs::create_directory(scenario);
  copyExample(scenario);
  if (tag != "demo") {
    for (const auto& entry : fs::directory_iterator(scenario)) {
      const std::string name = entry.path().filename().string();
      const std::size_t at = name.find("-demo");
      if (at == std::string::npos) continue;
      fs::rename(entry.path(), scenario / (name.substr(0, at) + "-" + tag + name.substr(at + 5)));
    }
  }
  EXPECT_EQ(runProgram(scenario, {tag}).exitStatus, 0);
  return scenario;
}

// Two scenarios wiring one model at once: one is written, the other refused
// exactly as it would be after it, every time; the model's name file holds
// the lines of the one written, whole.
TEST_F(ModelProgram, TwoScenariosWiringOneModelAtOnceTakeTurns) {
  writeModel(dir_.path);
  const fs::path one = scenarioBeside(dir_.path, "one"), two = scenarioBeside(dir_.path, "two");
  editFile(dir_.path, "demo.nam", "  WEL6  mf6-demo-pumping.wel  cz-pumping\n  WEL6  mf6-demo-canal.wel  cz-canal\n  WEL6  mf6-demo-land.wel  cz-land\n", "");
  const std::string original = readFile(dir_.path / "demo.nam");
  const auto wired = [&](const std::string& tag) {
    std::string text = original;
    std::string lines;
    for (const char* p : {"pumping", "canal", "land"}) {
      lines += "  WEL6  " + tag + "/mf6-" + tag + "-" + p + ".wel  cz-" + p + "\n";
    }
    return text.replace(text.find("END PACKAGES"), 0, lines);
  };
  const auto refusal = [](const std::string& winner, const std::string& loser) {
    return "cropzone-mf6: error: ../demo.nam:12: package name cz-pumping is taken by \"" + winner +
           "/mf6-" + winner + "-pumping.wel\", which is not scenario " + loser +
           "'s: a model takes one scenario's packages; remove that line, or leave out --wire\n";
  };
  constexpr int kPairs = 12;
  for (int pair = 0; pair < kPairs; ++pair) {
    writeFile(dir_.path, "demo.nam", original);
    RunResult results[2];
    std::thread first([&] { results[0] = runModelProgram(one, {"--model", "..", "--wire", "one"}); });
    results[1] = runModelProgram(two, {"--model", "..", "--wire", "two"});
    first.join();
    ASSERT_EQ(results[0].exitStatus + results[1].exitStatus, 1)
        << results[0].err << results[1].err;
    const int won = results[0].exitStatus == 0 ? 0 : 1;
    const std::string winner = won == 0 ? "one" : "two", loser = won == 0 ? "two" : "one";
    EXPECT_EQ(results[1 - won].err, refusal(winner, loser));
    EXPECT_EQ(readFile(dir_.path / "demo.nam"), wired(winner));
  }
}

// A run waiting for its turn (another run holds the scenario's and the
// model's directories) reads the model's name file once it has the turn: a
// line the user added meanwhile stays.
TEST_F(ModelProgram, ALineAddedWhileTheRunWaitsStays) {
  writeModel(dir_.path);
  const fs::path scenario = scenarioBeside(dir_.path, "demo");
  std::optional<platform::DirectoryLock> held = platform::lockDirectory(dir_.path.string());
  std::optional<platform::DirectoryLock> heldToo = platform::lockDirectory(scenario.string());
  ASSERT_TRUE(held && heldToo);
  RunResult result;
  std::thread run([&] { result = runModelProgram(scenario, {"--model", "..", "--wire", "demo"}); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  append(dir_.path, "demo.nam", "# added while the run waited\n");
  heldToo.reset();
  held.reset();
  run.join();
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_THAT(readFile(dir_.path / "demo.nam"), HasSubstr("# added while the run waited\n"));
  EXPECT_THAT(readFile(dir_.path / "demo.nam"), HasSubstr("  WEL6  demo/mf6-demo-pumping.wel  cz-pumping\n"));
}

// --wire replaces the lines an earlier run of the scenario wrote (its
// package name with its file, from any folder) and no other: a hand-written
// line of one of its files under another name stays, and so does the
// model's own TDIS line of the same file name, kept as the comment above
// the scenario's.
TEST_F(ModelProgram, WiringReplacesOnlyTheLinesItWrote) {
  writeModel(dir_.path);
  const fs::path scenario = scenarioBeside(dir_.path, "demo");
  append(dir_.path, "demo.nam", "");
  editFile(dir_.path, "demo.nam", "END PACKAGES", "  WEL6  variants/wet/mf6-demo-pumping.wel  mywells\nEND PACKAGES");
  const std::string before = readFile(dir_.path / "demo.nam");
  const std::string simulation = readFile(dir_.path / "mfsim.nam");
  const RunResult result = runModelProgram(
      scenario, {"--model", "..", "--wire", "--write-tdis", "--time-units", "days", "demo"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  std::string expected = before;
  for (const char* p : {"pumping", "canal", "land"}) {
    const std::string from = std::string("  WEL6  mf6-demo-") + p + ".wel";
    expected.replace(expected.find(from), from.size(), std::string("  WEL6  demo/mf6-demo-") + p + ".wel");
  }
  EXPECT_EQ(readFile(dir_.path / "demo.nam"), expected);
  std::string timing = simulation;
  timing.replace(timing.find("  TDIS6  mf6-demo.tdis\n"), 23,
                 "# cropzone-mf6 demo put its TDIS file in place of: TDIS6 mf6-demo.tdis\n"
                 "  TDIS6  demo/mf6-demo.tdis\n");
  EXPECT_EQ(readFile(dir_.path / "mfsim.nam"), timing);
}

// MODFLOW 6 reads bytes: a comment or a model's name in Latin-1 is read,
// and the name is shown escaped in the summary.
TEST_F(ModelProgram, ModelTextInAnotherEncodingIsRead) {
  writeModel(dir_.path);
  editFile(dir_.path, "demo.dis", "# One confined layer", "# Caf\xe9 du mod\xe8le. One confined layer");
  editFile(dir_.path, "mfsim.nam", "GWF6  demo.nam  demo", "GWF6  demo.nam  d\xe9mo");
  const RunResult result = runModelProgram(dir_.path, {"--model", ".", "demo"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_THAT(result.out, HasSubstr("mfsim.nam: flow model \"d\\u{E9}mo\" (demo.nam), grid DIS"));
}

// The text of a file named from outside the simulation's directory (by a
// whole path, or through "..") is read, as MODFLOW 6 reads it, but no word
// of it is shown: its line is named.
TEST_F(ModelProgram, NoTextOfAFileOutsideTheSimulationIsShown) {
  writeModel(dir_.path);
  const std::string secret = "root:$6$secret-hash:19000:0:99999:7:::";
  writeFile(dir_.path, "outside.txt", secret + "\n");
  const std::string outside = "../" + dir_.path.filename().string() + "/outside.txt";
  const struct {
    const char* file;
    std::string from, to;
  } kCases[] = {
      {"demo.dis", "    CONSTANT 0.0", "    OPEN/CLOSE " + outside},
      {"demo.chd", "BEGIN PERIOD 1", "BEGIN PERIOD 1\n  OPEN/CLOSE " + outside},
      {"demo.nam", "DIS6  demo.dis", "DIS6  " + outside},
  };
  for (const auto& c : kCases) {
    const std::string original = readFile(dir_.path / c.file);
    editFile(dir_.path, c.file, c.from, c.to);
    const RunResult result = runModelProgram(dir_.path, {"--model", ".", "demo"});
    EXPECT_EQ(result.exitStatus, 1) << c.file;
    EXPECT_THAT(result.err, HasSubstr("outside.txt")) << c.file;
    EXPECT_THAT(result.err, Not(HasSubstr("secret"))) << result.err;
    writeFile(dir_.path, c.file, original);
  }
}

#ifndef _WIN32
// The program run under a limit of `kib` KiB of memory (ulimit -v).
std::vector<std::string> underLimit(std::size_t kib) {
  return {"sh", "-c", "ulimit -v " + std::to_string(kib) + " && exec \"$0\" \"$@\""};
}

// AddressSanitizer reserves terabytes of address space: no program of such
// a build starts under a limit of memory, and a test that runs one there is
// skipped.
#if defined(__SANITIZE_ADDRESS__)
#define SKIP_UNDER_ADDRESS_SANITIZER()                                                         \
  GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space: no program of this " \
                  "build starts under a limit of it"
#else
#define SKIP_UNDER_ADDRESS_SANITIZER() static_cast<void>(0)
#endif

// Memory is bounded by the work, not by a header: a grid of 10,000 x 10,000
// cells given as CONSTANT arrays (whose doubles would take 4 GiB) is
// checked and its files written under a limit of 1 GiB, layer by layer as
// LAYERED gives it: a well's layer is noted from K and thicknesses of its
// layers' constants.
TEST_F(ModelProgram, AGridOfConstantArraysIsCheckedUnderOneGiB) {
  SKIP_UNDER_ADDRESS_SANITIZER();
  writeModel(dir_.path);
  editFile(dir_.path, "demo.dis", "NROW 6", "NROW 10000");
  editFile(dir_.path, "demo.dis", "NCOL 8", "NCOL 10000");
  RunResult result = runModelProgram(dir_.path, {"--model", ".", "demo"}, underLimit(1048576));
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_THAT(result.out, HasSubstr("grid DIS of 1 x 10000 x 10000 cells"));
  EXPECT_THAT(readFile(dir_.path / "mf6-demo-pumping.wel"), HasSubstr("  1 3 3  pump_irr02  0.6"));

  editFile(dir_.path, "demo.dis", "NLAY 1", "NLAY 3");
  editFile(dir_.path, "demo.dis", "  BOTM\n    CONSTANT 0.0",
       "  BOTM LAYERED\n    CONSTANT 90.0\n    CONSTANT 40.0\n    CONSTANT 0.0\n"
       "  IDOMAIN LAYERED\n    CONSTANT 1\n    CONSTANT 1\n    CONSTANT -1");
  editFile(dir_.path, "demo.npf", "  K\n    CONSTANT 10.0",
       "  K LAYERED\n    CONSTANT 0.001\n    CONSTANT 10.0\n    CONSTANT 10.0");
  result = runModelProgram(dir_.path, {"--model", ".", "demo"}, underLimit(1048576));
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_THAT(result.err,
              HasSubstr("cropzone-mf6: note: input-cropzones-cells.csv:8:3: land unit 2's "
                        "pumping-irr well in cell (1,3,3) passes 0.002 % of the water layer 2 of "
                        "its column passes (K times thickness 0.01 against 500.0): is its layer "
                        "right?\n"));
  EXPECT_THAT(result.err, HasSubstr("cropzone-mf6: note: and 39 more like these\n"));
}

// `rows` lines, line r `row(r)`.
std::string linesOf(std::size_t rows, const std::function<const std::string&(std::size_t)>& row) {
  std::string text;
  for (std::size_t r = 0; r < rows; ++r) text += row(r);
  return text;
}

// A line of `columns` values, `odd` in the odd columns and `even` in the
// others.
std::string alternating(std::size_t columns, const std::string& odd, const std::string& even) {
  std::string line;
  for (std::size_t c = 0; c < columns; ++c) line += (c == 0 ? "" : " ") + (c % 2 == 0 ? odd : even);
  return line + "\n";
}

// A grid given in full (INTERNAL, OPEN/CLOSE), whose values as doubles
// would take more than the memory at hand (32 MiB), is read a record at a
// time, keeping what the checks need: a layer or two while its thickness is
// checked, IDOMAIN a byte a cell, and TOP, BOTM and K only for the cells of
// the scenario's wells, which the notes of their layers are made from.
TEST_F(ModelProgram, AGridGivenInFullKeepsWhatTheChecksNeed) {
  SKIP_UNDER_ADDRESS_SANITIZER();
  writeModel(dir_.path);
  constexpr std::size_t kSide = 700;
  const std::string top = alternating(kSide, "100.1", "100.3"), bottom = alternating(kSide, "60.1", "60.3");
  const std::string active(alternating(kSide, "1", "1")), inactive(alternating(kSide, "1", "-1"));
  writeFile(dir_.path, "demo.dis",
            "BEGIN DIMENSIONS\n  NLAY 2\n  NROW 700\n  NCOL 700\nEND DIMENSIONS\n"
            "BEGIN GRIDDATA\n  DELR\n    CONSTANT 500.0\n  DELC\n    CONSTANT 500.0\n"
            "  TOP\n    INTERNAL\n" + linesOf(kSide, [&](std::size_t) -> const std::string& { return top; }) +
            "  BOTM LAYERED\n    INTERNAL\n" +
            linesOf(kSide, [&](std::size_t) -> const std::string& { return bottom; }) +
            "    OPEN/CLOSE botm2.txt\n  IDOMAIN\n    INTERNAL\n" +
            linesOf(2 * kSide, [&](std::size_t r) -> const std::string& { return r < 1200 ? active : inactive; }) +
            "END GRIDDATA\n");
  const std::string bottom2 = alternating(kSide, "0.1", "0.3");
  writeFile(dir_.path, "botm2.txt", linesOf(kSide, [&](std::size_t) -> const std::string& { return bottom2; }));
  // K of the first layer is weak in row 3, where wells of the scenario are.
  const std::string k = alternating(kSide, "10.5", "12.5"), weak = alternating(kSide, "0.0001", "0.0001");
  const std::string k2 = alternating(kSide, "9.5", "10.5");
  writeFile(dir_.path, "demo.npf",
            "BEGIN GRIDDATA\n  ICELLTYPE\n    CONSTANT 0\n  K LAYERED\n    INTERNAL\n" +
                linesOf(kSide, [&](std::size_t r) -> const std::string& { return r == 2 ? weak : k; }) +
                "    OPEN/CLOSE k2.txt\nEND GRIDDATA\n");
  writeFile(dir_.path, "k2.txt", linesOf(kSide, [&](std::size_t) -> const std::string& { return k2; }));
  const RunResult result = runModelProgram(dir_.path, {"--model", ".", "demo"}, underLimit(32768));
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  // Row 3's wells: in an odd column, K times thickness 0.0001 x (100.1 -
  // 60.1) against 9.5 x (60.1 - 0.1); in an even one, against 10.5 x (60.3
  // - 0.3).
  const struct {
    int line, land;
    const char* target;
    int column;
  } kWells[] = {{8, 2, "pumping-irr", 3},   {10, 3, "pumping-irr", 5},  {12, 4, "pumping-irr", 7},
                {27, 1, "leakage-area", 1}, {28, 1, "leakage-area", 2}, {31, 2, "leakage-area", 3},
                {32, 2, "leakage-area", 4}, {35, 3, "leakage-area", 5}, {36, 3, "leakage-area", 6},
                {39, 4, "leakage-area", 7}};
  std::string notes;
  for (const auto& w : kWells) {
    const bool even = w.column % 2 == 0;
    notes += "cropzone-mf6: note: input-cropzones-cells.csv:" + std::to_string(w.line) +
             ":3: land unit " + std::to_string(w.land) + "'s " + w.target + " well in cell (1,3," +
             std::to_string(w.column) + ") passes " + (even ? "0.00063" : "0.0007") +
             " % of the water layer 2 of its column passes (K times thickness 0.004 against " +
             (even ? "630.0" : "570.0") + "): is its layer right?\n";
  }
  EXPECT_EQ(result.err, notes + "cropzone-mf6: note: and 1 more like these\n");
}

// What cannot be had is refused before it is asked for, at the line that
// asks: a plan of a layer's cells past the memory at hand at the
// dimensions (NVERT takes no room the vertices do not), and values that
// differ from cell to cell at the control record of the layer whose values
// would pass it, from a few bytes of repeated values.
TEST_F(ModelProgram, MemoryPastTheLimitIsRefusedBeforeItIsTaken) {
  SKIP_UNDER_ADDRESS_SANITIZER();
  writeModel(dir_.path);
  const std::string dis = readFile(dir_.path / "demo.dis");
  // Two layers of 3000 x 3000 cells, IDOMAIN's values past a byte (300):
  // 36 MB a layer, the second past 56 MiB.
  editFile(dir_.path, "demo.dis", "NLAY 1", "NLAY 2");
  editFile(dir_.path, "demo.dis", "NROW 6", "NROW 3000");
  editFile(dir_.path, "demo.dis", "NCOL 8", "NCOL 3000");
  std::string layer = "    INTERNAL\n1 300 2998*1\n";
  for (int r = 1; r < 3000; ++r) layer += "3000*1\n";
  editFile(dir_.path, "demo.dis", "  BOTM\n    CONSTANT 0.0",
       "  BOTM LAYERED\n    CONSTANT 60.0\n    CONSTANT 0.0\n  IDOMAIN LAYERED\n" + layer + layer);
  RunResult result = runModelProgram(dir_.path, {"--model", ".", "demo"}, underLimit(57344));
  EXPECT_EQ(result.err,
            "cropzone-mf6: error: demo.dis:3024: IDOMAIN of demo.dis holds values that differ "
            "from cell to cell, which take 0.0671 GiB with what the grid keeps before them, more "
            "than the 0.0547 GiB of memory this process can have (the machine's, or a limit set "
            "on the process): check the dimensions, or run where there is the memory\n");

  writeFile(dir_.path, "demo.dis", dis);
  editFile(dir_.path, "demo.nam", "DIS6  demo.dis", "DISV6  demo.disv");
  writeFile(dir_.path, "demo.disv",
            "BEGIN DIMENSIONS\n  NLAY 1\n  NCPL 1\n  NVERT 2147483647\nEND DIMENSIONS\n"
            "BEGIN GRIDDATA\n  TOP\n    CONSTANT 1.0\n  BOTM\n    CONSTANT 0.0\nEND GRIDDATA\n"
            "BEGIN VERTICES\n  1 0.0 1.0\n  2 1.0 1.0\n  3 1.0 0.0\n  4 0.0 0.0\nEND VERTICES\n"
            "BEGIN CELL2D\n  1 0.5 0.5 4 1 2 3 4\nEND CELL2D\n");
  result = runModelProgram(dir_.path, {"--model", ".", "demo"}, underLimit(1048576));
  EXPECT_EQ(result.err,
            "cropzone-mf6: error: input-cropzones-cells.csv:6: the header names a cell of a DIS "
            "grid (layer,row,column), but the model's grid is DISV (demo.disv): name the cells as "
            "its grid does, layer,cell\n");
  editFile(dir_.path, "demo.disv", "NVERT 2147483647", "NVERT 4");
  editFile(dir_.path, "demo.disv", "NCPL 1", "NCPL 2147483647");
  result = runModelProgram(dir_.path, {"--model", ".", "demo"}, underLimit(1048576));
  EXPECT_EQ(result.err,
            "cropzone-mf6: error: demo.disv:1: has 2147483647 cells, whose arrays take 48.0 GiB, "
            "more than the 1.0 GiB of memory this process can have (the machine's, or a limit set "
            "on the process): check the dimensions, or run where there is the memory\n");
}
#endif

// A TDIS file in place of the model's keeps its time unit and, in the
// periods that are the model's, its time steps and multipliers, unless an
// option says otherwise; the summary says what it changes and keeps.
TEST_F(ModelProgram, AWrittenTdisKeepsTheModelsTimeStepping) {
  writeModel(dir_.path);
  std::string tdis = readFile(dir_.path / "mf6-demo.tdis");
  for (std::size_t at = tdis.find("  1  1.0\n"); at != std::string::npos;
       at = tdis.find("  1  1.0\n", at)) {
    tdis.replace(at, 9, "  50  1.1\n");
  }
  // The model's third period a day longer than the tables', its fourth a
  // day shorter: neither is the tables', the fifth is again.
  tdis.replace(tdis.find("  31.0  50  1.1\n  30.0"), 32, "  32.0  50  1.1\n  29.0  50  1.1\n");
  writeFile(dir_.path, "mf6-demo.tdis", tdis);
  const RunResult result =
      runModelProgram(dir_.path, {"--model", ".", "--write-tdis", "--steps", "13:4", "demo"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_THAT(result.out,
              HasSubstr("mf6-demo.tdis: against the model's mf6-demo.tdis: changes PERLEN of "
                        "period(s) 3 to 4, NSTP of period(s) 3 to 4, 13, TSMULT of period(s) 3 "
                        "to 4; keeps TIME_UNITS days, NSTP and TSMULT of period(s) 1 to 2, 5 to "
                        "12\n"));
  const std::string written = readFile(dir_.path / "mf6-demo.tdis");
  EXPECT_THAT(written, HasSubstr("BEGIN OPTIONS\n  TIME_UNITS days\nEND OPTIONS\n"));
  EXPECT_THAT(written, HasSubstr("BEGIN PERIODDATA\n  31.0  50  1.1\n  28.0  50  1.1\n"
                                 "  31.0  1  1.0\n  30.0  1  1.0\n  31.0  50  1.1\n"));
  EXPECT_THAT(written, HasSubstr("  31.0  4  1.1\nEND PERIODDATA\n"));
}

// An earlier run's files stay as they were when a later run fails.
TEST_F(ModelProgram, AFailedRunLeavesAnEarlierRunsFiles) {
  ASSERT_EQ(runModelProgram(dir_.path, {"demo"}).exitStatus, 0);
  append(dir_.path, kCells, "9,pumping-irr,1,2,2,,\n");
  const auto before = snapshot(dir_.path);
  const RunResult result = runModelProgram(dir_.path, {"demo"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(snapshot(dir_.path), before);
}

struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  std::string message;
  bool withUsage = true;  // the usage follows the message
};

// Shown by its name in test reports.
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

const UsageCase kUsage[] = {
    {"NoTag", {}, "the scenario tag is missing"},
    {"TwoTags", {"demo", "other"}, "one scenario tag only; \"other\" is a second"},
    {"UnknownOption", {"--wells", "demo"},
     "unknown option \"--wells\" (a tag that begins with \"-\" follows \"--\": cropzone-mf6 "
     "[OPTIONS] -- --wells)",
     false},
    {"StepsNotANumber", {"--steps", "many", "demo"},
     "--steps takes a whole number of time steps from 1 to 2147483647 (MODFLOW 6's integers are "
     "32-bit), not \"many\""},
    {"StepsOfPeriodZero", {"--steps", "0:2", "demo"},
     "--steps takes a value or PERIOD:VALUE with a period from 1 to 2147483647, not \"0:2\""},
    {"CellsWithoutAFile", {"demo", "--cells"}, "--cells needs a file name"},
    {"ModelGivenTwice", {"--model", "a", "--model=b", "demo"}, "--model is given twice"},
    // The ranges MODFLOW 6 takes, refused before anything is read.
    {"StepsPast32Bits", {"--steps", "9223372036854775807", "demo"},
     "--steps takes a whole number of time steps from 1 to 2147483647 (MODFLOW 6's integers are "
     "32-bit), not \"9223372036854775807\""},
    {"StepsZero", {"--steps", "3:0", "demo"},
     "--steps takes a whole number of time steps from 1 to 2147483647 (MODFLOW 6's integers are "
     "32-bit), not \"3:0\""},
    {"TimeUnitsOfAnotherWord", {"--time-units", "furlongs", "demo"},
     "--time-units takes one of the words MODFLOW 6 takes (unknown, seconds, minutes, hours, "
     "days, years), not \"furlongs\""},
    {"TimeUnitsWithALineBreak", {"--time-units", "days\nBEGIN PERIODDATA", "demo"},
     "--time-units takes one of the words MODFLOW 6 takes (unknown, seconds, minutes, hours, "
     "days, years), not \"days\\nBEGIN PERIODDATA\""},
    {"MultiplierZero", {"--multiplier", "0", "demo"}, "--multiplier takes a number above 0, not \"0\""},
    {"LastLengthInfinite", {"--last-length", "Infinity", "demo"},
     "--last-length takes a number above 0, not \"Infinity\""},
    {"AutoFlowReduceAboveOne", {"--auto-flow-reduce", "1.5", "demo"},
     "--auto-flow-reduce takes the fraction of a cell's thickness over which MODFLOW 6 reduces "
     "the pumping, above 0 and at most 1, not \"1.5\""},
    {"TagWithALineBreak", {"de\nmo"},
     "the scenario tag \"de\\nmo\" holds a line break, and MODFLOW 6 reads a file name as one "
     "word of one line, and every file MODFLOW 6 reads is named after it"},
    {"TagWithBothQuotes", {"it's \"x\""},
     "the scenario tag \"it's \\\"x\\\"\" holds both a single and a double quote, and MODFLOW 6 "
     "reads a quoted file name up to the next quote of its kind, so no quoting holds both, and "
     "every file MODFLOW 6 reads is named after it"},
    {"ZonesWithoutAModel", {"--zones", "infiltration-irr=z.txt", "demo"},
     "--zones needs --model (the simulation it is for)"},
    {"StepsOfTheModelsOwnTdis", {"--model", ".", "--steps", "2", "demo"},
     "--last-length, --steps, --multiplier and --time-units shape a TDIS file of our own: with "
     "--model the model's stays, unless --write-tdis asks for ours"},

};

class Usage : public ModelProgram, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(Usage, IsExitStatus2WithTheUsageLine) {
  const UsageCase& c = GetParam();
  const RunResult result = runModelProgram(dir_.path, c.args);
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_EQ(result.err, "cropzone-mf6: error: " + c.message +
                            (c.withUsage ? " (usage: cropzone-mf6 [OPTIONS] [--] SCENARIO)" : "") +
                            "\n");
}

INSTANTIATE_TEST_SUITE_P(ModelProgram, Usage, ::testing::ValuesIn(kUsage),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace cropzone::testing
