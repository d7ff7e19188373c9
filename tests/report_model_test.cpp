// cropzone-report --model DIR as a user runs it on the bundled example: the
// periods checked against the model's TDIS by cropzone-mf6's reader and
// comparison (the checked run stops on a period the model lacks), the map of
// the example's cells, the scenario in a folder of its own, dates from the
// model's start, and the rules of the command line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace cropzone::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kUsage = " (usage: cropzone-report [OPTIONS] [--] SCENARIO)\n";

// The example's model's TDIS file (its name file names mf6-demo.tdis, which
// cropzone-mf6 writes): thirteen months in days, with `options` more.
std::string exampleTdis(const std::string& options = "  TIME_UNITS days\n") {
  std::string text = "BEGIN OPTIONS\n" + options + "END OPTIONS\nBEGIN DIMENSIONS\n  NPER 13\n"
                     "END DIMENSIONS\nBEGIN PERIODDATA\n";
  for (const int days : {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 31}) {
    text += "  " + std::to_string(days) + ".0 1 1.0\n";
  }
  return text + "END PERIODDATA\n";
}

// Appends a stress period at `time` to every table of scenario "demo" in
// `dir` (a copy of each table's last row) and to its season file.
void addPeriod(const fs::path& dir, const std::string& time) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with("-demo.csv")) continue;
    const std::string text = readFile(entry.path());
    const std::size_t lastRow = text.rfind('\n', text.size() - 2) + 1;
    const std::string row = text.substr(lastRow);
    writeFile(dir, name, text + time + row.substr(row.find(',')));
  }
  const std::string season = "input-cropzones-irr_season-demo.dat";
  writeFile(dir, season, readFile(dir / season) + "0\n");
}

class ReportModel : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    copyExample(dir_.path);
    copyExampleModel(dir_.path);
    writeFile(dir_.path, "mf6-demo.tdis", exampleTdis());
  }

  std::string page() const { return readFile(dir_.path / "report-demo.html"); }
};

// The checked run of the README with the model: an extra period in every
// table passes the report alone, and --model finds it as --tdis does.
TEST_F(ReportModel, TheCheckedRunStopsOnAPeriodTheModelLacks) {
  const RunResult clean = runReport(dir_.path, {"--strict", "--model", ".", "demo"});
  EXPECT_EQ(clean.exitStatus, 0) << clean.err;
  EXPECT_EQ(clean.out, "report-demo.html: 0 findings, 0 notes\n");
  EXPECT_EQ(clean.err, "");

  addPeriod(dir_.path, "396.0");
  const RunResult alone = runReport(dir_.path, {"--strict", "demo"});
  EXPECT_EQ(alone.exitStatus, 0) << alone.err;
  const RunResult checked = runReport(dir_.path, {"--strict", "--model", ".", "demo"});
  EXPECT_EQ(checked.exitStatus, 3);
  EXPECT_EQ(checked.out, "report-demo.html: 1 finding, 0 notes\n");
  EXPECT_EQ(checked.err, "mf6-demo.tdis: finding: 13 stress periods; the tables have 14 [tdis-periods]\n");
  const RunResult tdis = runReport(dir_.path, {"--strict", "--tdis", "mf6-demo.tdis", "demo"});
  EXPECT_EQ(tdis.err, checked.err);
  EXPECT_THAT(page(), HasSubstr("<tr id=\"check-tdis-periods\"><td>Number of periods against the "
                                "TDIS file</td><td><span class=\"found\">1 found</span>"));
}

// The example's map: its one layer, the cells of its land units, its nine
// wells, its canal, its fixed heads; a period's volumes only when asked for.
TEST_F(ReportModel, MapsTheExamplesCells) {
  ASSERT_EQ(runReport(dir_.path, {"--model", ".", "demo"}).exitStatus, 0);
  std::string text = page();
  EXPECT_THAT(text, HasSubstr("<li><a href=\"#map\">Map</a></li>"));
  EXPECT_THAT(text, HasSubstr("<p>The flow model demo of mfsim.nam has a DIS grid of 1 layer of 6 "
                              "rows × 8 columns (demo.dis)."));
  for (const std::string id : {"map-cells-1", "map-pumping-1", "map-recharge-1"}) {
    EXPECT_THAT(text, HasSubstr("<figure id=\"figure-" + id + "\">")) << id;
  }
  EXPECT_THAT(text, Not(HasSubstr("map-pumping-period-1")));
  const std::size_t cells = text.find("id=\"map-cells-1\"");
  const std::string svg = text.substr(cells, text.find("</svg>", cells) - cells);
  std::size_t wells = 0;
  for (std::size_t at = svg.find("class=\"well\""); at != std::string::npos;
       at = svg.find("class=\"well\"", at + 1)) {
    ++wells;
  }
  EXPECT_EQ(wells, 9u);
  EXPECT_THAT(svg, HasSubstr("class=\"canal\""));
  EXPECT_THAT(svg, HasSubstr(">fixed head (CHD)</text>"));
  EXPECT_THAT(svg, HasSubstr(">1 000 meters</text>"));

  ASSERT_EQ(runReport(dir_.path, {"--model", ".", "--map-period", "6", "demo"}).exitStatus, 0);
  text = page();
  EXPECT_THAT(text, HasSubstr("<figcaption>Pumping per cell in stress period 6, layer 1</figcaption>"));
  EXPECT_THAT(text, HasSubstr("<figcaption>Recharge per cell in stress period 6, layer 1</figcaption>"));
}

// The layout of the user guide: the scenario in a folder of its own, the
// model in the one above, every file named from it.
TEST_F(ReportModel, FromTheScenariosOwnFolder) {
  const fs::path scenario = dir_.path / "cz";
  fs::create_directory(scenario);
  for (const auto& entry : fs::directory_iterator(dir_.path)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("input-cropzones-")) fs::rename(entry.path(), scenario / name);
  }
  const RunResult result = runReport(scenario, {"--strict", "--model", "..", "demo"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  const std::string text = readFile(scenario / "report-demo.html");
  EXPECT_THAT(text, HasSubstr("The flow model demo of ../mfsim.nam has a DIS grid"));
  EXPECT_THAT(text, HasSubstr("<code>../mf6-demo.tdis</code>: 13 stress periods, time unit days"));
}

// Dates from the TDIS file's START_DATE_TIME in its TIME_UNITS, or from
// --start; a start that is no date is an error where it stands.
TEST_F(ReportModel, DatesFromTheModelsStart) {
  writeFile(dir_.path, "mf6-demo.tdis",
            exampleTdis("  TIME_UNITS days\n  START_DATE_TIME 2021-01-01\n"));
  ASSERT_EQ(runReport(dir_.path, {"--model", ".", "demo"}).exitStatus, 0);
  std::string periods = readFile(dir_.path / "balance-demo-periods.csv");
  EXPECT_THAT(periods, ::testing::StartsWith("period,time,date,season_flag,"));
  EXPECT_THAT(periods, HasSubstr("\n3,59.0,2021-03-01T00:00:00,0,"));
  EXPECT_THAT(page(), HasSubstr("<tr><th>Dates</th><td>2021-01-01 to 2022-02-01: the model's time in "
                                "days from <code>2021-01-01</code> (START_DATE_TIME of mf6-demo.tdis)"));

  // --start wins: 2020 is a leap year.
  ASSERT_EQ(runReport(dir_.path, {"--model", ".", "--start", "2020-01-01", "demo"}).exitStatus, 0);
  periods = readFile(dir_.path / "balance-demo-periods.csv");
  EXPECT_THAT(periods, HasSubstr("\n3,59.0,2020-02-29T00:00:00,0,"));

  writeFile(dir_.path, "mf6-demo.tdis",
            exampleTdis("  TIME_UNITS days\n  START_DATE_TIME 16/07/1997\n"));
  const auto before = snapshot(dir_.path);
  expectFailedAndUntouched(runReport(dir_.path, {"--model", ".", "demo"}),
                           "mf6-demo.tdis:3: START_DATE_TIME \"16/07/1997\" is no date: a date "
                           "begins with its year in four digits: write it as MODFLOW 6 recommends, "
                           "such as 1997-07-16 or 1997-07-16T19:20:30, or give the report --start DATE",
                           before, dir_.path, "cropzone-report");
  // A start of its own needs the model's time unit.
  writeFile(dir_.path, "mf6-demo.tdis", exampleTdis(""));
  expectFailedAndUntouched(runReport(dir_.path, {"--model", ".", "--start", "2021-01-01", "demo"}),
                           "mf6-demo.tdis: has no TIME_UNITS (seconds, minutes, hours, days or "
                           "years), which --start needs to make the model's times dates",
                           snapshot(dir_.path), dir_.path, "cropzone-report");
}

// A cell the model cannot take is the error cropzone-mf6 gives, word for
// word: the same reader and checks.
TEST_F(ReportModel, RefusesTheCellsCropzoneMf6Refuses) {
  const std::string table = readFile(dir_.path / "input-cropzones-cells.csv");
  writeFile(dir_.path, "input-cropzones-cells.csv", table + "4,pumping-semi,1,6,8,,\n");
  ASSERT_EQ(runProgram(dir_.path, {"demo"}).exitStatus, 0);
  const RunResult model = runModelProgram(dir_.path, {"--model", ".", "demo"});
  const std::string message =
      "input-cropzones-cells.csv:57:3: land unit 4's pumping-semi cell (1,6,8) is held at a fixed "
      "head by a constant-head package (demo.chd:14, from period 1): a well or recharge there "
      "changes no head, its water leaves through the fixed head: give another cell";
  EXPECT_EQ(model.err, "cropzone-mf6: error: " + message + "\n");
  expectFailedAndUntouched(runReport(dir_.path, {"--model", ".", "demo"}), message,
                           snapshot(dir_.path), dir_.path, "cropzone-report");
}

struct Misuse {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string err;
};

void PrintTo(const Misuse& c, std::ostream* os) { *os << c.name; }

const Misuse kMisuses[] = {
    {"ModelNameWithoutModel", {"--model-name", "flow", "demo"}, 2,
     "cropzone-report: error: --model-name needs --model (the simulation the map is of)" + kUsage},
    {"ZonesWithoutModel", {"--zones", "infiltration-irr=z.txt", "demo"}, 2,
     "cropzone-report: error: --zones needs --model (the simulation the map is of)" + kUsage},
    {"MapPeriodWithoutModel", {"--map-period", "2", "demo"}, 2,
     "cropzone-report: error: --map-period needs --model (the simulation the map is of)" + kUsage},
    {"TdisAndModel", {"--tdis", "mf6-demo.tdis", "--model", ".", "demo"}, 2,
     "cropzone-report: error: --tdis and --model both give the model's stress periods (--model "
     "reads its TDIS file): give one" + kUsage},
    {"StartWithoutTimeUnit", {"--start", "2021-01-01", "demo"}, 2,
     "cropzone-report: error: --start needs the model's time unit: give --model DIR or --tdis FILE" +
         kUsage},
    {"StartThatIsNoDate", {"--model", ".", "--start", "2021-02-30", "demo"}, 2,
     "cropzone-report: error: --start takes a date such as 2021-01-31 or 2021-01-31T06:00:00: "
     "\"2021-02-30\": day 30 is not in 2021-02, which has 28 days" + kUsage},
    {"MapPeriodZero", {"--model", ".", "--map-period", "0", "demo"}, 2,
     "cropzone-report: error: --map-period takes a stress period from 1 to 2147483647, not \"0\"" +
         kUsage},
    {"MapPeriodPastThePeriods", {"--model", ".", "--map-period", "14", "demo"}, 1,
     "cropzone-report: error: input-cropzones-diversion-demo.csv: --map-period names period 14, but "
     "the stress table has periods 1 to 13\n"},
    {"NoSimulationThere", {"--model", "elsewhere", "demo"}, 1,
     "cropzone-report: error: elsewhere/mfsim.nam: Cannot open file: " +
         systemErrorText(std::errc::no_such_file_or_directory) +
         " (--model names the directory where MODFLOW 6 runs, which holds mfsim.nam)\n"},
    {"NoCellsTableGiven", {"--model", ".", "--cells", "nothing.csv", "demo"}, 1,
     "cropzone-report: error: nothing.csv: Cannot open file: " +
         systemErrorText(std::errc::no_such_file_or_directory) + "\n"},
};

class ReportModelMisuse : public ReportModel, public ::testing::WithParamInterface<Misuse> {};

TEST_P(ReportModelMisuse, IsRefusedAndWritesNothing) {
  const Misuse& c = GetParam();
  fs::create_directory(dir_.path / "elsewhere");  // a directory without a simulation
  const auto before = snapshot(dir_.path);
  const RunResult result = runReport(dir_.path, c.args);
  EXPECT_EQ(result.exitStatus, c.status);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, c.err);
  EXPECT_EQ(snapshot(dir_.path), before);
}

INSTANTIATE_TEST_SUITE_P(Report, ReportModelMisuse, ::testing::ValuesIn(kMisuses),
                         [](const auto& test) { return std::string(test.param.name); });

// Without a cells table the map is the grid's alone, and says so.
TEST_F(ReportModel, WithoutACellsTableTheGridAlone) {
  fs::remove(dir_.path / "input-cropzones-cells.csv");
  ASSERT_EQ(runReport(dir_.path, {"--model", ".", "demo"}).exitStatus, 0);
  const std::string text = page();
  EXPECT_THAT(text, HasSubstr("No cells table (input-cropzones-cells.csv) is here and no zone array "
                              "was given: the land units' cells are not drawn."));
  EXPECT_THAT(text, HasSubstr("<figure id=\"figure-map-cells-1\">"));
  EXPECT_THAT(text, Not(HasSubstr("figure-map-pumping-1")));
}

}  // namespace
}  // namespace cropzone::testing
