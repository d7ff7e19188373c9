// The whole chain with the real MODFLOW 6: cropzone-ts writes the time
// series, cropzone-mf6 the model's side, MODFLOW 6 runs small models made
// here (a DIS and a DISV grid; a steady-state first period, then transient
// ones; more than one time step in some periods; several land units), and
// cropzone-report --observed finds that the model applied the balance. Then
// the same chain with one mistake each gives its one finding.
//
// MODFLOW 6 is the program named by the MF6 variable of the environment,
// else by CMake's MF6, else "mf6" in PATH; without one the tests skip and
// say why. tools/setup-and-test --mf6-source DIR builds one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "report/report.h"
#include "run/run.h"
#include "test_support.h"

namespace cropzone::testing {
namespace {

namespace fs = std::filesystem;
using report::CheckId;
using ::testing::HasSubstr;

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
  std::string text = readFile(name);
  const std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from << " in " << name;
  text.replace(at, from.size(), to);
  writeFile(".", name, text);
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

  // MODFLOW 6, which must end normally.
  void runModel() {
    const RunResult run = runExternal(mf6_, dir_.path, {});
    ASSERT_THAT(readFile(dir_.path / "mfsim.lst"), HasSubstr("Normal termination of simulation"))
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
  return data.checks[report::kObservedPackages].count + data.checks[report::kObservedPeriods].count +
         data.checks[report::kObservedBoundaries].count + data.checks[report::kObservedFlows].count;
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
  for (std::size_t p = 0; p < mf6::kPackageCount; ++p) EXPECT_TRUE(data.observed->read[p]) << p;
  EXPECT_EQ(data.observed->timeSteps, 13u + 1u + 4u);
  EXPECT_EQ(observedFindings(data), 0u);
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
     "in every time step with flow (period 5, time 151.0: applied -1384.0893854748574, computed "
     "-1537.8770949720638): cells missing or over, or shares or multipliers (areas, for "
     "recharge) that do not add up to 1"},
    {"CellDropped", [] { edit("mf6-demo-pumping.wel", "  1 3 5  pump_irr03  0.5  lu0003_pump_irr\n", ""); },
     report::kObservedFlows, 1, "mf6-demo-pumping.obs.csv:5:5",
     "LU0003_PUMP_IRR (land unit 3, pumping-irr): the model applies 0.5 times the balance's flow "
     "in every time step with flow (period 4, time 120.0: applied -4256.168254564388, computed "
     "-8512.336509128776): cells missing or over, or shares or multipliers (areas, for "
     "recharge) that do not add up to 1"},
    {"WellInAFixedHeadCell",
     [] { edit("mf6-demo-pumping.wel", "  1 3 7  pump_irr04", "  1 6 7  pump_irr04"); },
     report::kObservedFlows, 1, "mf6-demo-pumping.obs.csv:6:7",
     "LU0004_PUMP_IRR (land unit 4, pumping-irr): the model applies none of the balance's flow "
     "(period 5, time 151.0: applied 0.0, computed -1481.2160531080262): its cells are "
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
     "canals), whose flows the balance computes: is its line in the model's name file "
     "(mf6-demo-name-file-lines.txt lists it), and did the model run here?"},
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

}  // namespace
}  // namespace cropzone::testing
