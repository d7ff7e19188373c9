// The whole chain with the real MODFLOW 6: cropzone-ts writes the time
// series, cropzone-mf6 the model's side, MODFLOW 6 runs small models made
// here (a DIS and a DISV grid; a steady-state first period, then transient
// ones; more than one time step in some periods; several land units), and
// cropzone-report --observed finds that the model applied the balance. Then
// the same chain with one mistake each gives its one finding.
//
// MODFLOW 6 is the program named by the MF6 variable of the environment,
// else by CMake's MF6, else "mf6" in PATH; without one the tests skip and
// say why. tools/setup-and-test --mf6-source DIR builds one. The models of
// MODFLOW 6's authors (six small ones: DIS, DISV, DISU, two flow models in
// one simulation, arrays in OPEN/CLOSE files) are in the folder named by
// MF6_MODELS (the environment's, else CMake's); each must be read, and a
// scenario wired into the transient one must run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "mf6/simulation.h"
#include "report/report.h"
#include "numbers/numbers.h"
#include "run/run.h"
#include "test_scenarios.h"
#include "test_support.h"

namespace cropzone::testing {
namespace {

namespace fs = std::filesystem;
using report::CheckId;
using ::testing::HasSubstr;
using ::testing::Not;

std::optional<std::string> findMf6() {
  if (const char* env = std::getenv("MF6"); env != nullptr && *env != '\0') return env;
  if (const std::string built = CROPZONE_MF6_PROGRAM; !built.empty()) return built;
  const char* path = std::getenv("PATH");
  std::string dirs = path == nullptr ? "" : path;
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t colon = std::min(dirs.find(':', start), dirs.size());
    const fs::path candidate = fs::path(dirs.substr(start, colon - start)) / "mf6";
    std::error_code error;
    if (colon > start && fs::is_regular_file(candidate, error)) return candidate.string();
    start = colon + 1;
  }
  return std::nullopt;
}

// Replaces the first `from` in file `name` of the working directory by `to`.
void edit(const std::string& name, const std::string& from, const std::string& to) {
  editFile(".", name, from, to);
}

class Chain : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
#ifdef _WIN32
    GTEST_SKIP() << "MODFLOW 6 runs in the tests of the Linux builds, not under Wine";
#endif
    const std::optional<std::string> found = findMf6();
    if (!found) {
      GTEST_SKIP() << "MODFLOW 6 not found: set MF6 to its program or put mf6 in PATH "
                      "(tools/setup-and-test --mf6-source DIR builds it)";
    }
    mf6_ = fs::absolute(*found).string();
  }

  // cropzone-ts and cropzone-mf6 (with `options`) for the scenario "demo".
  void writeModelSide(const std::vector<std::string>& options) {
    const RunResult ts = runProgram(dir_.path, {"demo"});
    ASSERT_EQ(ts.exitStatus, 0) << ts.err;
    std::vector<std::string> args = options;
    args.push_back("demo");
    const RunResult model = runModelProgram(dir_.path, args);
    ASSERT_EQ(model.exitStatus, 0) << model.err;
  }

  // MODFLOW 6 in `dir` (the working directory by default), which must end
  // normally.
  void runModel(const fs::path& dir = {}) {
    const fs::path where = dir.empty() ? dir_.path : dir;
    const RunResult run = runExternal(mf6_, where, {});
    ASSERT_THAT(readFile(where / "mfsim.lst"), HasSubstr("Normal termination of simulation"))
        << run.out;
  }

  // The report's comparison of the observations in the working directory.
  report::ReportData compared() {
    const Scenario scenario = loadScenario("demo");
    return report::collectReport(scenario, std::nullopt, std::string("."));
  }

  std::string mf6_;
};

std::size_t observedFindings(const report::ReportData& data) {
  return report::observedFindingCount(data.checks);
}

TEST_F(Chain, TheExampleModelAppliesTheBalance) {
  copyExample(dir_.path);
  copyExampleModel(dir_.path);
  // Three time steps in every transient period, growing by 1.2; one in the
  // steady state.
  writeModelSide({"--steps", "3", "--steps", "1:1", "--multiplier", "1.2", "--multiplier", "1:1",
                  "--time-units", "days"});
  runModel();
  const report::ReportData data = compared();
  ASSERT_TRUE(data.observed);
  EXPECT_EQ(data.observed->timeSteps, 1u + 12u * 3u);
  EXPECT_GT(data.observed->compared, 0u);
  EXPECT_EQ(observedFindings(data), 0u);
  EXPECT_LE(data.observed->largestRelative, report::kObservedTolerance);
  const RunResult strict = runReport(dir_.path, {"--observed", ".", "--strict", "demo"});
  EXPECT_EQ(strict.exitStatus, 0) << strict.err;
  EXPECT_EQ(strict.out, "report-demo.html: 0 findings, 0 notes\n");
}

// The demo in seconds, a day of it ten days long: its periods pass
// 99999999, and the closing rows' later time keeps the last values in force
// to the end of the simulation.
TEST_F(Chain, ALongModelInSecondsAppliesTheBalance) {
  copyExample(dir_.path);
  copyExampleModel(dir_.path);
  scaleExampleTimes(dir_.path, 864000);
  writeModelSide({"--time-units", "seconds"});
  runModel();
  const report::ReportData data = compared();
  ASSERT_TRUE(data.observed);
  EXPECT_EQ(data.observed->timeSteps, 13u);
  EXPECT_EQ(observedFindings(data), 0u);
}

// The demo's grid as DISV (cell = (row - 1) * 8 + column), its land and
// ex-runoff packages as recharge over the cells' areas, and time steps in
// some periods only.
TEST_F(Chain, ADisvModelWithRechargeAppliesTheBalance) {
  copyExample(dir_.path);
  copyExampleModel(dir_.path);
  std::string disv =
      "BEGIN DIMENSIONS\n  NLAY 1\n  NCPL 48\n  NVERT 63\nEND DIMENSIONS\n\nBEGIN GRIDDATA\n"
      "  TOP\n    CONSTANT 100.0\n  BOTM\n    CONSTANT 0.0\nEND GRIDDATA\n\nBEGIN VERTICES\n";
  for (int r = 0; r <= 6; ++r) {
    for (int c = 0; c <= 8; ++c) {
      disv += "  " + std::to_string(r * 9 + c + 1) + " " + std::to_string(c * 500) + ".0 " +
              std::to_string((6 - r) * 500) + ".0\n";
    }
  }
  disv += "END VERTICES\n\nBEGIN CELL2D\n";
  for (int r = 0; r < 6; ++r) {
    for (int c = 0; c < 8; ++c) {
      const int v = r * 9 + c + 1;
      disv += "  " + std::to_string(r * 8 + c + 1) + " " + std::to_string(c * 500 + 250) +
              ".0 " + std::to_string((5 - r) * 500 + 250) + ".0 4 " + std::to_string(v) + " " +
              std::to_string(v + 1) + " " + std::to_string(v + 10) + " " + std::to_string(v + 9) +
              "\n";
    }
  }
  disv += "END CELL2D\n";
  writeFile(dir_.path, "demo.disv", disv);
  std::string chd = "BEGIN DIMENSIONS\n  MAXBOUND 8\nEND DIMENSIONS\n\nBEGIN PERIOD 1\n";
  for (int c = 1; c <= 8; ++c) chd += "  1 " + std::to_string(40 + c) + "  50.0\n";
  writeFile(dir_.path, "demo.chd", chd + "END PERIOD\n");
  std::string cells = "land_unit,target,layer,cell,share,area\n";
  for (int land = 1; land <= 4; ++land) {
    const auto cell = [](int row, int column) { return std::to_string((row - 1) * 8 + column); };
    const std::string l = std::to_string(land) + ",";
    const int c1 = 2 * land - 1, c2 = 2 * land;
    cells += l + "pumping-irr,1," + cell(3, c1) + ",0.25,\n" + l + "pumping-irr,1," +
             cell(4, c2) + ",0.75,\n";
    cells += l + "pumping-semi,1," + cell(4, c1) + ",,\n";
    cells += l + "leakage-canal,1," + cell(1, c1) + ",,\n" + l + "leakage-canal,1," + cell(1, c2) +
             ",,\n";
    // Shares over the area for one target, one rate over the area for the others.
    cells += l + "leakage-area,1," + cell(2, c1) + ",0.3,250000\n" + l + "leakage-area,1," +
             cell(3, c2) + ",0.7,250000\n";
    for (const char* target : {"infiltration-irr", "infiltration-semi", "ex-runoff-irr",
                               "ex-runoff-semi"}) {
      const int row = std::string(target).find("semi") != std::string::npos ? 5 : 2;
      cells += l + target + ",1," + cell(row, c1) + ",,250000\n" + l + target + ",1," +
               cell(row, c2) + ",,250000\n";
    }
  }
  writeFile(dir_.path, "input-cropzones-cells.csv", cells);
  writeModelSide({"--recharge", "--steps", "4:2", "--steps", "7:5", "--last-length", "30"});
  // The name file lines cropzone-mf6 wrote, the ex-runoff package among them
  // (here a second recharge of the same infiltration, to be observed too).
  const std::string lines = readFile(dir_.path / "mf6-demo-name-file-lines.txt");
  ASSERT_THAT(lines, HasSubstr("RCH6  mf6-demo-ex-runoff.rch  cz-ex-runoff"));
  std::string name = readFile(dir_.path / "demo.nam");
  name.replace(name.find("DIS6  demo.dis"), 14, "DISV6  demo.disv");
  name.replace(name.find("  WEL6  mf6-demo-pumping.wel"), name.find("END PACKAGES") -
                   name.find("  WEL6  mf6-demo-pumping.wel"),
               lines.substr(lines.find("  WEL6")));
  writeFile(dir_.path, "demo.nam", name);
  runModel();
  const report::ReportData data = compared();
  ASSERT_TRUE(data.observed);
  for (const mf6::PackageId p : allIds<mf6::PackageId>()) {
    EXPECT_TRUE(data.observed->read[p]) << mf6::kPackages[p].name;
  }
  EXPECT_EQ(data.observed->timeSteps, 13u + 1u + 4u);
  EXPECT_EQ(observedFindings(data), 0u);
}

// A run that stopped at an input error leaves the CSVs of the run before
// it: the check names the stop, with MODFLOW 6's own error, and compares
// nothing. The model run again, then the scenario changed and its series
// written again without a run: the CSVs are an earlier run's.
TEST_F(Chain, AStoppedRunAndAStaleRunAreTheirOwnFindings) {
  copyExample(dir_.path);
  copyExampleModel(dir_.path);
  writeModelSide({});
  runModel();
  edit("mf6-demo-pumping.wel", "  1 3 7  pump_irr04", "  1 9 7  pump_irr04");
  runExternal(mf6_, dir_.path, {});
  const report::ReportData stopped = compared();
  ASSERT_EQ(stopped.checks[report::kObservedRun].count, 1u);
  EXPECT_EQ(observedFindings(stopped), 1u);
  EXPECT_THAT(stopped.checks[report::kObservedRun].first[0].detail,
              HasSubstr("MODFLOW 6 stopped at an error (its listing ends with an error report); "
                        "it finished no time step (it stopped in time step 1 of stress period 1): "
                        "\"List entry 5 contains cellid (1,9,7) but this cellid is invalid for "
                        "model with shape (1,6,8)\""));
  edit("mf6-demo-pumping.wel", "  1 9 7  pump_irr04", "  1 3 7  pump_irr04");
  runModel();
  ASSERT_EQ(observedFindings(compared()), 0u);
  // More water diverted to land unit 1 in period 2: its series change.
  edit("input-cropzones-diversion-demo.csv", "31,2000,", "31,3000,");
  const RunResult ts = runProgram(dir_.path, {"demo"});
  ASSERT_EQ(ts.exitStatus, 0) << ts.err;
  const report::ReportData stale = compared();
  const report::CheckResult& run = stale.checks[report::kObservedRun];
  EXPECT_GE(run.count, 1u);
  EXPECT_EQ(observedFindings(stale), run.count);
  ASSERT_FALSE(run.first.empty());
  EXPECT_THAT(run.first[0].detail, HasSubstr("was written before mf6-demo-"));
}

struct Mistake {
  const char* name;
  std::function<void()> make;  // in the working directory, after cropzone-mf6
  CheckId check;
  std::size_t count;           // of that check
  std::string place;           // the first place: file:line:cell
  std::string detail;          // its detail, exactly
};

// Shown by its name in test reports.
void PrintTo(const Mistake& c, std::ostream* os) { *os << c.name; }

class Mistakes : public Chain, public ::testing::WithParamInterface<Mistake> {};

const Mistake kMistakes[] = {
    {"ShareChangedInThePackage",
     [] { edit("mf6-demo-pumping.wel", "pump_irr02  0.6", "pump_irr02  0.5"); },
     report::kObservedFlows, 1, "mf6-demo-pumping.obs.csv:6:3",
     "LU0002_PUMP_IRR (land unit 2, pumping-irr): the model applies 0.9 times the balance's flow "
     "in every time step with flow (period 5, time 151.0: applied -1384.09, computed -1537.88): cells missing or over, or shares or multipliers (areas, for "
     "recharge) that do not add up to 1"},
    {"CellDropped", [] { edit("mf6-demo-pumping.wel", "  1 3 5  pump_irr03  0.5  lu0003_pump_irr\n", ""); },
     report::kObservedFlows, 1, "mf6-demo-pumping.obs.csv:5:5",
     "LU0003_PUMP_IRR (land unit 3, pumping-irr): the model applies 0.5 times the balance's flow "
     "in every time step with flow (period 4, time 120.0: applied -4256.17, computed -8512.34): cells missing or over, or shares or multipliers (areas, for "
     "recharge) that do not add up to 1"},
    {"WellInAFixedHeadCell",
     [] { edit("mf6-demo-pumping.wel", "  1 3 7  pump_irr04", "  1 6 7  pump_irr04"); },
     report::kObservedFlows, 1, "mf6-demo-pumping.obs.csv:6:7",
     "LU0004_PUMP_IRR (land unit 4, pumping-irr): the model applies none of the balance's flow "
     "(period 5, time 151.0: applied 0.0, computed -1481.22): its cells are "
     "fixed-head (CHD) or inactive cells, where a well or recharge does nothing, or its "
     "multipliers are 0"},
    {"PeriodLengthChanged", [] { edit("mf6-demo.tdis", "  28.0  1  1.0", "  27.0  1  1.0"); },
     report::kObservedPeriods, 11, "mf6-demo-pumping.obs.csv",
     "no time step of the model ends at 59.0, where period 2 ends and period 3 begins in "
     "input-cropzones-diversion-demo.csv: the model's stress periods are shifted (its TDIS file "
     "is not the one cropzone-mf6 wrote from the table's times)"},
    {"PackageLeftOutOfTheNameFile",
     [] { edit("demo.nam", "  WEL6  mf6-demo-canal.wel  cz-canal\n", ""); },
     report::kObservedPackages, 1, "mf6-demo-canal.obs.csv",
     "MODFLOW 6 wrote no observations of package cz-canal (canal leakage placed along the "
     "canals), whose flows the balance computes: the model's name file (demo.nam) has no line of it: add "
     "the line mf6-demo-name-file-lines.txt lists, and run the model again"},
};

TEST_P(Mistakes, GiveTheirFinding) {
  const Mistake& m = GetParam();
  copyExample(dir_.path);
  copyExampleModel(dir_.path);
  writeModelSide({});
  m.make();
  runModel();
  const report::ReportData data = compared();
  const report::CheckResult& result = data.checks[m.check];
  EXPECT_EQ(result.count, m.count);
  ASSERT_FALSE(result.first.empty());
  std::string place = wherePrefix(result.first[0].where);
  place.resize(place.size() - 2);
  EXPECT_EQ(place, m.place);
  EXPECT_EQ(result.first[0].detail, m.detail);
  // Shifted periods change the flows of the steps too; every other mistake
  // is its one finding.
  if (m.check != report::kObservedPeriods) {
    EXPECT_EQ(observedFindings(data), m.count);
  }
  const RunResult strict = runReport(dir_.path, {"--observed", ".", "--strict", "demo"});
  EXPECT_EQ(strict.exitStatus, 3) << strict.err;
}

INSTANTIATE_TEST_SUITE_P(Chain, Mistakes, ::testing::ValuesIn(kMistakes),
                         [](const auto& test) { return std::string(test.param.name); });


// ------------------------------------------------ a scenario in its folder

// The README's layout: the model in its directory, the scenario in a folder
// of its own inside it. cropzone-mf6 --model .. names every file by its path
// from the model's directory and writes the packages' lines into the
// model's name file, whose other bytes stay; MODFLOW 6 runs there, and the
// report finds the balance applied.
TEST_F(Chain, AScenarioInItsOwnFolderBesideTheModel) {
  copyExampleModel(dir_.path);
  const fs::path scenario = dir_.path / "cropzone";
  fs::create_directory(scenario);
  copyExample(scenario);
  // The model's own TDIS file: the demo's periods, written once.
  ASSERT_EQ(runProgram(scenario, {"demo"}).exitStatus, 0);
  ASSERT_EQ(runModelProgram(scenario, {"--time-units", "days", "demo"}).exitStatus, 0);
  fs::rename(scenario / "mf6-demo.tdis", dir_.path / "mf6-demo.tdis");
  const std::string before = readFile(dir_.path / "demo.nam");
  const RunResult model = runModelProgram(scenario, {"--model", "..", "--wire", "demo"});
  ASSERT_EQ(model.exitStatus, 0) << model.err;
  EXPECT_THAT(model.out, HasSubstr("../demo.nam: the scenario's lines written into it\n"));
  std::string expected = before;
  for (const char* package : {"pumping", "canal", "land"}) {
    const std::string from = std::string("  WEL6  mf6-demo-") + package + ".wel";
    expected.replace(expected.find(from), from.size(),
                     std::string("  WEL6  cropzone/mf6-demo-") + package + ".wel");
  }
  EXPECT_EQ(readFile(dir_.path / "demo.nam"), expected);
  EXPECT_THAT(readFile(scenario / "mf6-demo-pumping.wel"),
              HasSubstr("  TS6 FILEIN cropzone/mf6-demo-pumping_rates-irr.ts\n"));
  runModel();
  const RunResult report = runReport(scenario, {"--observed", ".", "--strict", "demo"});
  EXPECT_EQ(report.exitStatus, 0) << report.err;
  EXPECT_EQ(report.out, "report-demo.html: 0 findings, 0 notes\n");
  // The model's directory named instead: the CSVs are where the
  // observation files named them, in the scenario's.
  const RunResult fromModel = runReport(scenario, {"--observed", "..", "--strict", "demo"});
  EXPECT_EQ(fromModel.exitStatus, 0) << fromModel.err;
  EXPECT_EQ(fromModel.out, "report-demo.html: 0 findings, 0 notes\n");
  // Wired again, the lines are replaced, not added.
  ASSERT_EQ(runModelProgram(scenario, {"--model", "..", "--wire", "demo"}).exitStatus, 0);
  EXPECT_EQ(readFile(dir_.path / "demo.nam"), expected);
}

// A tag with a comma, a quote and a "#": every file name is quoted as
// MODFLOW 6 reads it back, and the model runs.
TEST_F(Chain, ATagThatNeedsQuotes) {
  const std::string tag = "it's #1, dry";
  copyExample(dir_.path);
  copyExampleModel(dir_.path);
  for (const auto& entry : fs::directory_iterator(dir_.path)) {
    const std::string name = entry.path().filename().string();
    if (name.find("-demo") != std::string::npos) {
      std::string renamed = name;
      renamed.replace(renamed.find("-demo"), 5, "-" + tag);
      fs::rename(entry.path(), dir_.path / renamed);
    }
  }
  ASSERT_EQ(runProgram(dir_.path, {tag}).exitStatus, 0);
  const RunResult model = runModelProgram(dir_.path, {"--time-units", "days", tag});
  ASSERT_EQ(model.exitStatus, 0) << model.err;
  const std::string lines = readFile(dir_.path / ("mf6-" + tag + "-name-file-lines.txt"));
  EXPECT_THAT(lines, HasSubstr("  TDIS6  \"mf6-it's #1, dry.tdis\"\n"));
  const std::size_t tdis = lines.find("  TDIS6  ") + 2;
  edit("mfsim.nam", "TDIS6  mf6-demo.tdis", lines.substr(tdis, lines.find('\n', tdis) - tdis));
  std::string name = readFile(dir_.path / "demo.nam");
  name.replace(name.find("  WEL6  mf6-demo-pumping.wel"),
               name.find("END PACKAGES") - name.find("  WEL6  mf6-demo-pumping.wel"),
               lines.substr(lines.find("  WEL6")));
  writeFile(dir_.path, "demo.nam", name);
  runModel();
  const RunResult report = runReport(dir_.path, {"--observed", ".", "--strict", tag});
  // A name that holds a space is quoted, as every message shows a name.
  EXPECT_EQ(report.out, "\"report-" + tag + ".html\": 0 findings, 0 notes\n") << report.err;
}

// ------------------------------------------------------------------ zones

// A zone array (a land unit per cell of a layer) gives the same flows as the
// rows of the cells table it stands for: here the infiltration under
// irrigated land, in row 2, as recharge spread over the cells' area.
TEST_F(Chain, ZonesApplyTheFlowsOfTheirRows) {
  copyExample(dir_.path);
  copyExampleModel(dir_.path);
  writeModelSide({"--time-units", "days"});  // the model's TDIS file
  const RunResult rows = runModelProgram(dir_.path, {"--model", ".", "--wire", "--recharge", "demo"});
  ASSERT_EQ(rows.exitStatus, 0) << rows.err;
  runModel();
  const std::string byRows = readFile(dir_.path / "mf6-demo-land.obs.csv");

  std::string cells = readFile(dir_.path / "input-cropzones-cells.csv");
  std::string kept;
  for (std::size_t at = 0; at < cells.size();) {
    const std::size_t end = cells.find('\n', at) + 1;
    if (cells.substr(at, end - at).find("infiltration-irr") == std::string::npos) kept += cells.substr(at, end - at);
    at = end;
  }
  writeFile(dir_.path, "input-cropzones-cells.csv", kept);
  writeFile(dir_.path, "land units.txt",
            "0 0 0 0 0 0 0 0\n1 1 2 2 3 3 4 4\n0 0 0 0 0 0 0 0\n0 0 0 0 0 0 0 0\n"
            "0 0 0 0 0 0 0 0\n0 0 0 0 0 0 0 0\n");
  const RunResult zones = runModelProgram(
      dir_.path,
      {"--model", ".", "--wire", "--recharge", "--zones", "infiltration-irr@1=land units.txt", "demo"});
  ASSERT_EQ(zones.exitStatus, 0) << zones.err;
  EXPECT_THAT(readFile(dir_.path / "mf6-demo-land.rch"),
              HasSubstr("  1 2 1  infl_irr01  2e-06  lu0001_infl_irr\n"));
  runModel();
  const std::string byZones = readFile(dir_.path / "mf6-demo-land.obs.csv");
  // The same values; a land unit's cells are summed in another order.
  const auto numbers = [](const std::string& csv) {
    std::vector<double> out;
    std::size_t at = csv.find('\n') + 1;
    while (at < csv.size()) {
      std::size_t end = csv.find_first_of(",\n", at);
      out.push_back(std::stod(csv.substr(at, end - at)));
      at = end + 1;
    }
    return out;
  };
  const std::vector<double> a = numbers(byRows), b = numbers(byZones);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], b[k], 1e-12 * std::fabs(a[k])) << k;
  EXPECT_EQ(byRows.substr(0, byRows.find('\n')), byZones.substr(0, byZones.find('\n')));
  const RunResult report = runReport(dir_.path, {"--observed", ".", "--strict", "demo"});
  EXPECT_EQ(report.out, "report-demo.html: 0 findings, 0 notes\n") << report.err;
}

// ------------------------------------------------ the authors' own models

// Taken whole while the working directory is still the one the tests start
// in: the tests that copy a model move into a temporary directory first, and
// on Windows a path such as "/srv/models" names a folder of the current drive.
const std::optional<fs::path> kAuthorsFolder = []() -> std::optional<fs::path> {
  if (const char* env = std::getenv("MF6_MODELS"); env != nullptr && *env != '\0') {
    return fs::absolute(env);
  }
  if (const std::string built = CROPZONE_MF6_MODELS; !built.empty()) return fs::absolute(built);
  return std::nullopt;
}();

std::optional<fs::path> authorsModels() { return kAuthorsFolder; }

struct AuthorsModel {
  const char* folder;
  const char* name;        // the flow model
  mf6::GridKind kind;
  std::size_t layers, rows, columns;
  std::size_t periods, active, fixedHeads;
  double layerArea;        // the first layer's cells together (DISU: every node)
};

void PrintTo(const AuthorsModel& c, std::ostream* os) { *os << c.folder << "/" << c.name; }

const AuthorsModel kAuthorsModels[] = {
    {"test001a_Tharmonic", "flow15", mf6::GridKind::kDis, 1, 1, 10, 1, 10, 2, 1e6},
    {"test006_gwf3_disv", "GWF_1", mf6::GridKind::kDisv, 1, 1, 121, 1, 121, 14, 490000},
    {"test006_gwf3_tr", "GWF_1", mf6::GridKind::kDisu, 1, 1, 121, 1, 121, 14, 489999.91},
    {"test009_3lay-disu", "GWF_1", mf6::GridKind::kDisu, 1, 1, 228, 1, 228, 48, 1.92e6},
    // IDOMAIN's two layered OPEN/CLOSE records read one file from its start.
    {"test011_mflgr_ex3", "PARENT", mf6::GridKind::kDis, 3, 15, 15, 1, 615, 90, 225 * 102.94 * 68.626667},
    {"test011_mflgr_ex3", "CHILD", mf6::GridKind::kDis, 6, 15, 18, 1, 1620, 0, 270 * 34.313333 * 22.875556},
    {"test026_WellReduction", "GWF_1", mf6::GridKind::kDis, 1, 1, 100, 10, 100, 0, 100},
};

class AuthorsModels : public ::testing::TestWithParam<AuthorsModel> {};

TEST_P(AuthorsModels, EachIsRead) {
  const std::optional<fs::path> folder = authorsModels();
  if (!folder) GTEST_SKIP() << "MF6_MODELS names no folder of MODFLOW 6's test models";
  const AuthorsModel& c = GetParam();
  mf6::ModelFiles files;
  files.directory = (*folder / c.folder).string();
  const mf6::SimulationNameFile simulation = mf6::readSimulationNameFile(files);
  const mf6::NameFileEntry* entry = nullptr;
  const std::vector<mf6::NameFileEntry> models = mf6::flowModels(simulation);
  for (const mf6::NameFileEntry& m : models) {
    if (m.name == c.name) entry = &m;
  }
  ASSERT_NE(entry, nullptr);
  const mf6::FlowModel model = mf6::readFlowModel(files, simulation, *entry);
  const mf6::Grid& grid = model.grid;
  EXPECT_EQ(grid.kind, c.kind);
  EXPECT_EQ(grid.layers, c.layers);
  EXPECT_EQ(grid.rows, c.rows);
  EXPECT_EQ(grid.columns, c.columns);
  EXPECT_EQ(model.tdis.lengths.size(), c.periods);
  std::size_t active = 0;
  for (std::size_t n = 0; n < grid.nodes(); ++n) active += mf6::idomainOf(grid, n) >= 1;
  EXPECT_EQ(active, c.active);
  EXPECT_EQ(model.constantHeads.size(), c.fixedHeads);
  double area = 0;
  for (std::size_t n = 0; n < grid.cellsPerLayer(); ++n) area += mf6::areaOf(grid, n);
  EXPECT_NEAR(area, c.layerArea, 1e-6 * c.layerArea);
  for (std::size_t n = 0; n < grid.nodes(); ++n) {
    if (mf6::idomainOf(grid, n) >= 1) {
      EXPECT_GT(mf6::thicknessOf(grid, n), 0) << n;
      EXPECT_GT(mf6::conductivityOf(grid, model.conductivity, n), 0) << n;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Mf6, AuthorsModels, ::testing::ValuesIn(kAuthorsModels),
                         [](const auto& test) {
                           std::string name = std::string(test.param.folder) + "_" + test.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// The refusals on models a user would bring, not only the tests' own: the
// demo scenario's first period (one, as these models have) and a cells
// table of one row, against a copy of each model.
struct Refusal {
  const char* name;
  const char* folder;
  std::vector<std::string> options;
  std::string cells;    // the cells table
  std::string message;  // after "cropzone-mf6: error: "
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

const Refusal kRefusals[] = {
    {"CellOfTheParentsInactiveCentre", "test011_mflgr_ex3", {"--model-name", "parent"},
     "land_unit,target,layer,row,column\n1,pumping-irr,2,8,4\n",
     "input-cropzones-cells.csv:2:3: land unit 1's pumping-irr cell (2,8,4) is inactive in the "
     "model: its IDOMAIN is 0 (../ex3_parent.dis, IDOMAIN read at ../ex3_parent.dis:25), and "
     "MODFLOW 6 refuses a well or recharge there (\"outside active grid domain\"): give an "
     "active cell"},
    {"TwoFlowModelsAndNoName", "test011_mflgr_ex3", {},
     "land_unit,target,layer,row,column\n1,pumping-irr,1,1,1\n",
     "../mfsim.nam: has 2 groundwater flow models (PARENT, CHILD): name the one the scenario "
     "feeds with --model-name"},
    {"CellOfTheParentsFixedHeads", "test011_mflgr_ex3", {"--model-name", "PARENT"},
     "land_unit,target,layer,row,column\n1,pumping-irr,1,5,1\n",
     "input-cropzones-cells.csv:2:3: land unit 1's pumping-irr cell (1,5,1) is held at a fixed "
     "head by a constant-head package (../ex3_parent-left.chd:16, from period 1): a well or "
     "recharge there changes no head, its water leaves through the fixed head: give another "
     "cell"},
    {"RowOfAOneRowModel", "test001a_Tharmonic", {},
     "land_unit,target,layer,row,column\n1,pumping-irr,1,2,5\n",
     "input-cropzones-cells.csv:2:4: land unit 1's pumping-irr cell (1,2,5): row 2 is outside "
     "the grid's 1 row (NROW 1 at ../flow15.dis:9): give a cell of the model's grid"},
    {"DisvCellPastTheLayer", "test006_gwf3_disv", {},
     "land_unit,target,layer,cell\n1,pumping-irr,1,122\n",
     "input-cropzones-cells.csv:2:4: land unit 1's pumping-irr cell (1,122): cell 122 is outside "
     "the grid's 121 cells (NCPL 121 at ../flow.disv:4): give a cell of the model's grid"},
    {"DisuHeaderAgainstADisvModel", "test006_gwf3_disv", {},
     "land_unit,target,node\n1,pumping-irr,12\n",
     "input-cropzones-cells.csv:1: the header names a cell of a DISU grid (node), but the "
     "model's grid is DISV (../flow.disv): name the cells as its grid does, layer,cell"},
    {"DisuFixedHead", "test006_gwf3_tr", {},
     "land_unit,target,node\n1,pumping-irr,15\n",
     "input-cropzones-cells.csv:2:3: land unit 1's pumping-irr cell (15) is held at a fixed head "
     "by a constant-head package (../flow.chd:14, from period 1): a well or recharge there "
     "changes no head, its water leaves through the fixed head: give another cell"},
    {"OnePeriodAgainstTen", "test026_WellReduction", {},
     "land_unit,target,layer,row,column\n1,pumping-irr,1,1,5\n",
     "../simulation.tdis:6: the model has 10 stress periods, the stress tables 1 (the rows of "
     "input-cropzones-diversion-demo.csv): give the model or the tables one period per row, or "
     "write a TDIS file of the tables' periods (--write-tdis), which replaces the model's"},
};

class AuthorsRefusals : public InTempDir, public ::testing::WithParamInterface<Refusal> {};

TEST_P(AuthorsRefusals, AreTheModelsOwn) {
  const std::optional<fs::path> folder = authorsModels();
  if (!folder) GTEST_SKIP() << "MF6_MODELS names no folder of MODFLOW 6's test models";
  const Refusal& c = GetParam();
  copyTree(*folder / c.folder, dir_.path);
  const fs::path scenario = dir_.path / "cz";
  fs::create_directory(scenario);
  copyExample(scenario);
  for (const auto& entry : fs::directory_iterator(scenario)) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with("-demo.csv")) continue;
    const std::string text = readFile(entry.path());
    writeFile(scenario, name, text.substr(0, text.find('\n') + 1));
  }
  // Every other land unit and target left out on purpose, so that the row
  // given is the only one refused.
  std::string cells = c.cells;
  const std::string header = cells.substr(0, cells.find('\n'));
  const auto commas = static_cast<std::size_t>(std::count(header.begin(), header.end(), ','));
  for (const char* land : {"1,", "2,", "3,", "4,"}) {
    for (const char* target : {"pumping-irr", "pumping-semi", "leakage-canal", "leakage-area",
                               "infiltration-irr", "infiltration-semi"}) {
      const std::string row = land + std::string(target) + ",";
      if (cells.find("\n" + row) == std::string::npos) {
        cells += row + std::string(commas - 2, ',') + "\n";
      }
    }
  }
  writeFile(scenario, "input-cropzones-cells.csv", cells);
  ASSERT_EQ(runProgram(scenario, {"demo"}).exitStatus, 0);
  std::vector<std::string> args = {"--model", ".."};
  args.insert(args.end(), c.options.begin(), c.options.end());
  args.push_back("demo");
  const auto before = snapshot(dir_.path);
  expectFailedAndUntouched(runModelProgram(scenario, args), c.message, snapshot(scenario), scenario,
                           "cropzone-mf6");
  EXPECT_EQ(snapshot(dir_.path), before);
  // The report reads the model and the cells as cropzone-mf6 does, and
  // refuses the same cells; periods that differ are a finding of its own.
  const RunResult report = runReport(scenario, args);
  if (c.message.find(".tdis:") != std::string::npos) {
    EXPECT_EQ(report.exitStatus, 0) << report.err;
    EXPECT_THAT(report.err, HasSubstr("[tdis-periods]"));
  } else {
    expectFailedAndUntouched(report, c.message, snapshot(scenario), scenario, "cropzone-report");
  }
}

// The report's map of each of these models, with the demo scenario's first
// period and no cells table: the grid of the first layer (a DISV grid's
// polygons drawn), or a note for a DISU grid, which has no plan.
TEST_P(AuthorsModels, TheReportMapsIt) {
  const std::optional<fs::path> folder = authorsModels();
  if (!folder) GTEST_SKIP() << "MF6_MODELS names no folder of MODFLOW 6's test models";
  const AuthorsModel& c = GetParam();
  TempDir scenario;
  copyExample(scenario.path);
  fs::remove(scenario.path / "input-cropzones-cells.csv");
  const RunResult result = runReport(
      scenario.path, {"--model", (*folder / c.folder).string(), "--model-name", c.name, "demo"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  const std::string page = readFile(scenario.path / "report-demo.html");
  if (c.kind == mf6::GridKind::kDisu) {
    EXPECT_THAT(page, HasSubstr("A DISU grid has no plan of its cells in general"));
    EXPECT_THAT(page, ::testing::Not(HasSubstr("id=\"map-cells-1\"")));
    return;
  }
  const std::size_t at = page.find("id=\"map-cells-1\"");
  ASSERT_NE(at, std::string::npos);
  const std::string svg = page.substr(at, page.find("</svg>", at) - at);
  EXPECT_THAT(svg, HasSubstr("class=\"plan-frame\""));
  if (c.kind == mf6::GridKind::kDisv) {
    const std::size_t edges = svg.find("class=\"cell-edges\"");
    ASSERT_NE(edges, std::string::npos);
    const std::string polygons = svg.substr(edges, svg.find("/>", edges) - edges);
    EXPECT_EQ(static_cast<std::size_t>(std::count(polygons.begin(), polygons.end(), 'z')), c.columns);
  }
}

INSTANTIATE_TEST_SUITE_P(Mf6, AuthorsRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& test) { return std::string(test.param.name); });

// A copy of the authors' transient model (a row of 100 cells, ten periods
// of ten days in ten steps each, its own well reduced as its cell runs
// dry), with the demo scenario in a folder of its own inside it: its first
// ten periods at the model's times, its stress tables times `scale`, and
// cells along the row for the targets in `targets` (the others left out).
class Transient : public Chain {
 protected:
  void SetUp() override {
    Chain::SetUp();
    if (IsSkipped()) return;
    const std::optional<fs::path> folder = authorsModels();
    if (!folder) GTEST_SKIP() << "MF6_MODELS names no folder of MODFLOW 6's test models";
    copyTree(*folder / "test026_WellReduction", dir_.path);
    scenario_ = dir_.path / "cz";
    fs::create_directory(scenario_);
    copyExample(scenario_);
  }

  void makeScenario(double scale, const std::vector<std::string>& targets) {
    for (const auto& entry : fs::directory_iterator(scenario_)) {
      const std::string name = entry.path().filename().string();
      if (!name.ends_with("-demo.csv")) continue;
      std::string text = readFile(entry.path()), out;
      std::size_t at = 0;
      for (int period = 0; period < 10; ++period) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        out += std::to_string(period * 10);
        for (std::size_t c = line.find(','); c != std::string::npos; c = line.find(',', c + 1)) {
          const std::size_t next = line.find(',', c + 1);
          out += "," + numberToText(std::stod(line.substr(c + 1, next - c - 1)) * scale);
        }
        out += "\n";
        at = end + 1;
      }
      writeFile(scenario_, name, out);
    }
    const std::string season = readFile(scenario_ / "input-cropzones-irr_season-demo.dat");
    std::size_t at = 0;
    for (int k = 0; k < 10; ++k) at = season.find('\n', at) + 1;
    writeFile(scenario_, "input-cropzones-irr_season-demo.dat", season.substr(0, at));
    std::string cells = "land_unit,target,layer,row,column\n";
    const char* all[] = {"pumping-irr", "pumping-semi", "leakage-canal", "leakage-area",
                         "infiltration-irr", "infiltration-semi"};
    for (int land = 1; land <= 4; ++land) {
      for (int t = 0; t < 6; ++t) {
        const bool given = std::find(targets.begin(), targets.end(), all[t]) != targets.end();
        cells += std::to_string(land) + "," + all[t] + "," +
                 (given ? "1,1," + std::to_string(20 * land + t + 5) : std::string(",,")) + "\n";
      }
    }
    writeFile(scenario_, "input-cropzones-cells.csv", cells);
    ASSERT_EQ(runProgram(scenario_, {"demo"}).exitStatus, 0);
  }

  fs::path scenario_;
};

TEST_F(Transient, AScenarioWiredIntoItRunsAndIsApplied) {
  makeScenario(1e-3, {"pumping-irr", "pumping-semi", "leakage-canal", "leakage-area",
                      "infiltration-irr", "infiltration-semi"});
  const RunResult model = runModelProgram(scenario_, {"--model", "..", "--wire", "demo"});
  ASSERT_EQ(model.exitStatus, 0) << model.err;
  EXPECT_THAT(model.out, HasSubstr("../mfsim.nam: flow model GWF_1 (../Well_Reduction.nam), grid "
                                   "DIS of 1 x 1 x 100 cells; 10 stress periods "
                                   "(../simulation.tdis), those of the tables\n"));
  runModel();
  const RunResult report = runReport(scenario_, {"--observed", ".", "--strict", "demo"});
  EXPECT_EQ(report.exitStatus, 0) << report.err;
  EXPECT_EQ(report.out, "report-demo.html: 0 findings, 0 notes\n");
}

// Pumping more than the cells give, without letting MODFLOW 6 reduce it:
// the authors' model (Newton, CONTINUE) fails to converge in time steps and
// goes on to a "normal" end, which is its own finding; without Newton and
// CONTINUE the wells' cells go dry, and each land unit and target whose
// well took no water there is a finding of its own, not of its periods.
TEST_F(Transient, StepsTheModelDidNotSolveAndCellsThatWentDryAreTheirOwnFindings) {
  makeScenario(0.2, {"pumping-irr", "pumping-semi"});
  ASSERT_EQ(runModelProgram(scenario_, {"--model", "..", "--wire", "demo"}).exitStatus, 0);
  runModel();
  ASSERT_THAT(readFile(dir_.path / "mfsim.lst"), HasSubstr("did not converge"));
  RunResult report = runReport(scenario_, {"--observed", "..", "--strict", "demo"});
  EXPECT_EQ(report.exitStatus, 3);
  EXPECT_THAT(report.out, HasSubstr("report-demo.html: 1 finding, "));
  EXPECT_THAT(report.err, ::testing::MatchesRegex(
                              "\\.\\./mfsim\\.lst:[0-9]+: finding: MODFLOW 6 did not solve [0-9]+ "
                              "time steps to its closure criteria .* \\[observed-convergence\\]\n"));

  edit((dir_.path / "Well_Reduction.nam").string(), "  NEWTON UNDER_RELAXATION\n", "");
  edit((dir_.path / "mfsim.nam").string(), "  continue\n", "");
  runModel();
  ASSERT_THAT(readFile(dir_.path / "Well_Reduction.lst"), HasSubstr("CELL CONVERSIONS"));
  report = runReport(scenario_, {"--observed", ".", "--strict", "demo"});
  EXPECT_EQ(report.exitStatus, 3);
  EXPECT_THAT(report.out, HasSubstr("report-demo.html: 6 findings, "));
  EXPECT_THAT(report.err, HasSubstr("mf6-demo-pumping.obs.csv:42:4: finding: LU0002_PUMP_IRR (land "
                                    "unit 2, pumping-irr): the model applied less than the balance "
                                    "in "));
  EXPECT_THAT(report.err, HasSubstr("where its well's cell (1,1,45) had gone dry "
                                    "(../Well_Reduction.lst:"));
  EXPECT_THAT(report.err, Not(HasSubstr("[observed-flows]")));
}

// Pumping more than the cells give: with --auto-flow-reduce MODFLOW 6
// reduces it where the cells run dry, and the report tells that as notes
// (the volume not pumped, per land unit and target), not as findings; a
// wrong share in the same package stays a finding.
TEST_F(Transient, PumpingTheModelReducedIsANoteAndAWrongShareAFinding) {
  makeScenario(0.2, {"pumping-irr", "pumping-semi"});
  ASSERT_EQ(runModelProgram(scenario_, {"--model", "..", "--wire", "--auto-flow-reduce", "0.1", "demo"})
                .exitStatus,
            0);
  runModel();
  RunResult report = runReport(scenario_, {"--observed", ".", "--strict", "demo"});
  EXPECT_EQ(report.exitStatus, 0) << report.err;
  EXPECT_EQ(report.out, "report-demo.html: 0 findings, 6 notes\n");
  EXPECT_THAT(readFile(scenario_ / "report-demo.html"),
              HasSubstr("LU0003_PUMP_IRR (land unit 3, pumping-irr): the model pumped "));

  edit((scenario_ / "mf6-demo-pumping.wel").string(), "pump_irr04  1.0", "pump_irr04  0.5");
  runModel();
  report = runReport(scenario_, {"--observed", ".", "--strict", "demo"});
  EXPECT_EQ(report.exitStatus, 3);
  EXPECT_THAT(report.out, HasSubstr("report-demo.html: 1 finding, "));
}

}  // namespace
}  // namespace cropzone::testing
