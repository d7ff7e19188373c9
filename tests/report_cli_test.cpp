// cropzone-report as a user runs it: the bundled example's report against
// the main program's own time-series files, the command line and its exit
// statuses, the same errors as cropzone-ts, and the three files written all
// or nothing and the same bytes on every run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "reference.h"
#include "test_support.h"

namespace cropzone::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const std::string kUsage = "(usage: cropzone-report [OPTIONS] [--] SCENARIO)";

std::vector<std::string> reportNames(const std::string& tag) {
  return {"report-" + tag + ".html", "balance-" + tag + "-periods.csv",
          "balance-" + tag + "-lands.csv"};
}

std::vector<std::string> splitOn(const std::string& line, char separator) {
  std::vector<std::string> cells;
  std::stringstream in(line);
  for (std::string cell; std::getline(in, cell, separator);) cells.push_back(cell);
  return cells;
}

// A CSV file with a header row, as columns of numbers by name.
std::map<std::string, std::vector<double>> readCsv(const fs::path& file) {
  std::stringstream in(readFile(file));
  std::string line;
  std::getline(in, line);
  const std::vector<std::string> names = splitOn(line, ',');
  std::map<std::string, std::vector<double>> columns;
  while (std::getline(in, line)) {
    const std::vector<std::string> cells = splitOn(line, ',');
    EXPECT_EQ(cells.size(), names.size()) << line;
    for (std::size_t k = 0; k < cells.size() && k < names.size(); ++k) {
      columns[names[k]].push_back(std::stod(cells[k]));
    }
  }
  return columns;
}

// A time-series file read back: its SFAC and its data rows (time first),
// without the closing row.
struct TimeSeries {
  double sfac = 1;
  std::vector<std::vector<double>> rows;
};

TimeSeries readTimeSeries(const fs::path& file) {
  std::stringstream in(readFile(file));
  TimeSeries ts;
  bool inData = false;
  for (std::string line; std::getline(in, line);) {
    std::stringstream words(line);
    std::string first;
    words >> first;
    if (first == "SFAC") words >> ts.sfac;
    if (first == "BEGIN" && line.find("timeseries") != std::string::npos) {
      inData = true;
      continue;
    }
    if (first == "END") inData = false;
    if (!inData || first == "99999999") continue;
    std::vector<double> row{std::stod(first)};
    for (double value; words >> value;) row.push_back(value);
    ts.rows.push_back(row);
  }
  return ts;
}

void expectClose(double actual, double expected, const std::string& what) {
  const double scale = std::max(std::fabs(actual), std::fabs(expected));
  EXPECT_LE(std::fabs(actual - expected), 1e-12 * scale)
      << what << ": " << actual << " against " << expected;
}

// The example's totals per period and per land unit, against the sums of
// the eight files cropzone-ts writes for it (times their scale factors):
// the report and the run compute the same balance.
TEST(Report, ExampleAgreesWithTheTimeSeriesFiles) {
  TempDir dir;
  copyExample(dir.path);
  ASSERT_EQ(runProgram(dir.path, {"demo"}).exitStatus, 0);
  const RunResult result = runReport(dir.path, {"demo"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "report-demo.html: 0 findings, 0 notes\n");
  EXPECT_EQ(result.err, "");

  const auto periods = readCsv(dir.path / "balance-demo-periods.csv");
  const auto lands = readCsv(dir.path / "balance-demo-lands.csv");
  ASSERT_EQ(periods.at("period").size(), 13u);
  ASSERT_EQ(lands.at("land_unit").size(), 4u);
  const std::pair<const char*, const char*> files[] = {
      {"mf6-demo-pumping_rates-irr.ts", "pump_irr"},
      {"mf6-demo-pumping_rates-semi.ts", "pump_semi"},
      {"mf6-demo-infiltration_rates-irr.ts", "infil_irr"},
      {"mf6-demo-infiltration_rates-semi.ts", "infil_semi"},
      {"mf6-demo-canal_leakage_rates-a-canal_dist.ts", "leakage_canal"},
      {"mf6-demo-canal_leakage_rates-b-area_dist.ts", "leakage_area"},
  };
  for (const auto& [name, column] : files) {
    SCOPED_TRACE(name);
    const TimeSeries ts = readTimeSeries(dir.path / name);
    ASSERT_EQ(ts.rows.size(), 13u);
    std::vector<double> volumes(4, 0.0);
    for (std::size_t i = 0; i < ts.rows.size(); ++i) {
      // The last period is as long as the one before it.
      const std::size_t next = i + 1 < ts.rows.size() ? i + 1 : i;
      const double length = ts.rows[next][0] - ts.rows[next - 1][0];
      double sum = 0;
      for (std::size_t j = 1; j < ts.rows[i].size(); ++j) {
        sum += ts.rows[i][j] * ts.sfac;
        volumes[j - 1] += ts.rows[i][j] * ts.sfac * length;
      }
      EXPECT_EQ(periods.at("time")[i], ts.rows[i][0]);
      expectClose(periods.at(column)[i], sum, "period " + std::to_string(i + 1));
    }
    for (std::size_t j = 0; j < 4; ++j) {
      expectClose(lands.at(column)[j], volumes[j], "land unit " + std::to_string(j + 1));
    }
  }
}

// The stress tables of a spreadsheet export that the run takes without a
// word, each in the shape a newcomer made it from the bundled example: the
// run writes the same files as ever, and the checked run stops on a
// finding that names the table and the cause.
struct SilentCase {
  const char* name;
  const char* table;                                        // the table changed
  std::function<std::string(const std::string&)> change;   // of its text
  const char* finding;                                      // in the page
};

void PrintTo(const SilentCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> linesOf(const std::string& text) { return splitOn(text, '\n'); }

std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + '\n';
  return text;
}

const SilentCase kSilentCases[] = {
    // Row 5 deleted and a row added at the end: every later period takes
    // the next month's precipitation.
    {"ShiftedPptIrr", "input-cropzones-ppt-irr-demo.csv",
     [](const std::string& text) {
       std::vector<std::string> lines = linesOf(text);
       lines.erase(lines.begin() + 4);
       lines.push_back("396,13200,8800,6600,1650");
       return joinLines(lines);
     },
     "<code>input-cropzones-ppt-irr-demo.csv:5:1</code> time 151.0 where diversion has 120.0 "
     "(row 5): it is diversion&#39;s time of row 6, so a row above it is missing and every "
     "later row is a period early; 9 of 13 rows differ"},
    // Every value 1000 or more, written with a thousands separator: each
    // row splits alike and stays rectangular.
    {"UniformlySplitEtSemi", "input-cropzones-et-semi-demo.csv",
     [](const std::string& text) {
       std::string out;
       for (const std::string& line : linesOf(text)) {
         std::vector<std::string> cells = splitOn(line, ',');
         out += cells[0];
         for (std::size_t k = 1; k < cells.size(); ++k) {
           const int value = std::stoi(cells[k]) + 1000;
           const std::string rest = std::to_string(1000 + value % 1000).substr(1);
           out += "," + std::to_string(value / 1000) + "," + rest + ".8";
         }
         out += '\n';
       }
       return out;
     },
     "<code>input-cropzones-et-semi-demo.csv:1:6</code> 9 cells in row 1 where diversion has 5, "
     "and more than diversion in every row"},
    // A land-unit column short, the other tables as they were.
    {"NarrowDiversion", "input-cropzones-diversion-demo.csv",
     [](const std::string& text) {
       std::string out;
       for (const std::string& line : linesOf(text)) out += line.substr(0, line.rfind(',')) + '\n';
       return out;
     },
     "<code>input-cropzones-diversion-demo.csv:1</code> 4 cells in row 1 (3 land units), and "
     "every other table has more in every row (5 in row 1): a land-unit column missing from "
     "diversion?"},
};

class SilentMistakes : public ::testing::TestWithParam<SilentCase> {};

TEST_P(SilentMistakes, AreFindingsOfTheCheckedRun) {
  const SilentCase& c = GetParam();
  TempDir dir;
  copyExample(dir.path);
  writeFile(dir.path, c.table, c.change(readFile(dir.path / c.table)));
  // The run itself is unchanged: it takes its times and land units from
  // diversion alone, and finishes.
  const RunResult run = runProgram(dir.path, {"demo"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const RunResult result = runReport(dir.path, {"--strict", "demo"});
  EXPECT_EQ(result.exitStatus, 3) << result.err;
  EXPECT_THAT(result.out, ::testing::StartsWith("report-demo.html: 1 finding, "));
  EXPECT_THAT(readFile(dir.path / "report-demo.html"), HasSubstr(c.finding));
  // The terminal names the same place with the same text, as compilers do:
  // "<code>PLACE</code> TEXT" on the page is "PLACE: finding: TEXT [check]".
  std::string line = c.finding;
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"<code>", ""}, {"</code> ", ": finding: "}, {"&#39;", "'"}, {"&quot;", "\""}}) {
    for (std::size_t at = line.find(from); at != std::string::npos; at = line.find(from, at)) {
      line.replace(at, from.size(), to);
      at += to.size();
    }
  }
  EXPECT_THAT(result.err, ::testing::StartsWith(line)) << result.err;
}

INSTANTIATE_TEST_SUITE_P(Report, SilentMistakes, ::testing::ValuesIn(kSilentCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Every table written with a thousands separator in land unit 1's values,
// and parameter files with a line more: the run finishes, with a land unit
// that is none, and the report names the split in diversion, once.
TEST(Report, ANumberSplitInEveryRowIsAFinding) {
  TempDir dir;
  copyExample(dir.path);
  for (const auto& entry : fs::directory_iterator(dir.path)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with("-demo.csv")) {
      std::string out;
      for (const std::string& line : linesOf(readFile(entry.path()))) {
        std::vector<std::string> cells = splitOn(line, ',');
        const int value = std::stoi(cells[1]) + 1000;
        cells[1] = std::to_string(value / 1000) + "," + std::to_string(1000 + value % 1000).substr(1);
        std::string row;
        for (const std::string& cell : cells) row += (row.empty() ? "" : ",") + cell;
        out += row + '\n';
      }
      writeFile(dir.path, name, out);
    } else if (name.ends_with(".dat") && name.find("season") == std::string::npos &&
               name.find("ss_factors") == std::string::npos &&
               name.find("distribution") == std::string::npos) {
      const std::vector<std::string> lines = linesOf(readFile(entry.path()));
      writeFile(dir.path, name, joinLines(lines) + lines.back() + '\n');  // land unit 4's again
    }
  }
  const RunResult run = runProgram(dir.path, {"demo"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const RunResult result = runReport(dir.path, {"--strict", "demo"});
  EXPECT_EQ(result.exitStatus, 3) << result.err;
  EXPECT_THAT(result.out, ::testing::StartsWith("report-demo.html: 1 finding, "));
  EXPECT_THAT(result.err,
              ::testing::StartsWith(
                  "input-cropzones-diversion-demo.csv:1:2: finding: \"3,000\" reads as two "
                  "cells, each a land unit: a thousands separator? it gives the row a land unit "
                  "more, and moves every later value to the next land unit: write numbers "
                  "without separators [split-numbers]\n"));
}

TEST(Report, SameInputsSameBytes) {
  TempDir dir;
  copyExample(dir.path);
  ASSERT_EQ(runReport(dir.path, {"demo"}).exitStatus, 0);
  const auto first = snapshot(dir.path);
  ASSERT_EQ(runReport(dir.path, {"demo", "--strict"}).exitStatus, 0);
  EXPECT_EQ(snapshot(dir.path), first);
  EXPECT_LT(first.at("report-demo.html").size(), 200'000u);
}

// A no-data value of the largest double in a stress table. cropzone-ts
// writes its files (the value reaches no output), and the report finishes
// with a page of the usual size whose charts leave the value out and say so.
// The axis over it used to be rounded up to infinity, and the report looped
// for ever; a hang shows here as the test's timeout.
TEST(Report, FinishesOnTheLargestDouble) {
  TempDir dir;
  writeScenario(dir.path, workedExample("T"));
  writeFile(dir.path, tableFile("ppt-irr", "T"), "0,0.5\n31,1.7976931348623157e308\n");
  ASSERT_EQ(runProgram(dir.path, {"T"}).exitStatus, 0);
  const RunResult result = runReport(dir.path, {"T"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  const std::string page = readFile(dir.path / "report-T.html");
  EXPECT_LT(page.size(), 200'000u);
  EXPECT_THAT(reference::badCoordinates(page), ::testing::IsEmpty());
  EXPECT_THAT(page, HasSubstr(">1 value is not drawn: too large (beyond ±1e300), infinite or not "
                              "a number. The CSV files hold them.</text>"));
  EXPECT_THAT(readFile(dir.path / "balance-T-periods.csv"), HasSubstr(",1.7976931348623157e+308,"));
}

// The observation table holds every term of every land unit and period; its
// rows summed per period, in the order they come (that of the land units,
// the order the periods table sums them in), give the periods table's
// values to the last bit, since both are written in the round-trip form.
TEST(Report, ObservationsSumToThePeriodsTable) {
  TempDir dir;
  copyExample(dir.path);
  const RunResult result = runReport(dir.path, {"--observations", "demo"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  const auto periods = readCsv(dir.path / "balance-demo-periods.csv");
  const auto observations = readCsv(dir.path / "balance-demo-observations.csv");
  EXPECT_THAT(readFile(dir.path / "balance-demo-observations.csv"),
              ::testing::StartsWith("period,time,land_unit,diverted,leakage,"));
  const std::vector<double>& period = observations.at("period");
  ASSERT_EQ(period.size(), 13u * 4u);
  std::size_t terms = 0;
  for (const auto& [column, values] : periods) {
    if (column == "period" || column == "time" || column == "season_flag") continue;
    ++terms;
    SCOPED_TRACE(column);
    ASSERT_TRUE(observations.contains(column));
    std::vector<double> sums(13, 0.0);
    for (std::size_t r = 0; r < period.size(); ++r) {
      const auto i = static_cast<std::size_t>(period[r]) - 1;
      EXPECT_EQ(observations.at("time")[r], periods.at("time")[i]);
      EXPECT_EQ(observations.at("land_unit")[r], static_cast<double>(r % 4 + 1));
      sums[i] += observations.at(column)[r];
    }
    for (std::size_t i = 0; i < 13; ++i) EXPECT_EQ(sums[i], values[i]) << "period " << i + 1;
  }
  EXPECT_EQ(observations.size(), terms + 3);
  // Asked for only: a run without the option writes no observation table.
  fs::remove(dir.path / "balance-demo-observations.csv");
  ASSERT_EQ(runReport(dir.path, {"demo"}).exitStatus, 0);
  EXPECT_FALSE(fs::exists(dir.path / "balance-demo-observations.csv"));
}

// --help and --version, as cropzone-ts has them, write no file.
TEST(Report, HelpAndVersion) {
  TempDir dir;
  const RunResult version = runReport(dir.path, {"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  // Checked by hand: the Windows build's GoogleTest knows only a simple
  // regular expression without brackets.
  ASSERT_TRUE(version.out.starts_with("cropzone-report ")) << version.out;
  const std::string number = version.out.substr(std::string_view("cropzone-report ").size());
  EXPECT_TRUE(number.size() > 1 && number.back() == '\n' && std::isdigit(static_cast<unsigned char>(number[0])) &&
              number.find_first_not_of("0123456789.\n") == std::string::npos)
      << version.out;
  for (const char* help : {"--help", "-h"}) {
    const RunResult result = runReport(dir.path, {"T", help});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_THAT(result.out, ::testing::StartsWith("Usage: cropzone-report [OPTIONS] [--] SCENARIO\n"));
    for (const char* option :
         {"--tdis FILE", "--observed DIR", "--strict", "--observations", "--quiet", "--version"}) {
      EXPECT_THAT(result.out, HasSubstr(option));
    }
    EXPECT_EQ(result.err, "");
  }
  EXPECT_TRUE(fs::is_empty(dir.path));
}

// ----------------------------------------------------------- command line

struct CommandCase {
  const char* name;
  std::vector<std::string> args;
  std::function<void(const fs::path&)> change;  // applied to the worked example of tag T
  int exitStatus;
  std::string out;
  std::string err;
  std::string tag = "T";  // the scenario whose files a run writes
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

void positiveRunoff(const fs::path&) {}  // the worked example's runoff product, 0.3, is one finding

// That finding on standard error, as compilers write their diagnostics.
const std::string kRunoffFinding =
    "input-cropzones-runoff_factors.dat:2: finding: land unit 1: 1.0 x 0.3 = 0.3 [positive-runoff]\n";

// The worked example once more, for a tag that looks like an option.
void scenarioOf(const fs::path& dir, const std::string& tag) {
  writeScenario(dir, workedExample(tag));
}

const CommandCase kCommandCases[] = {
    {"NoTag", {}, positiveRunoff, 2, "",
     "cropzone-report: error: the scenario tag is missing " + kUsage + "\n"},
    {"UnknownOption", {"T", "--stritc"}, positiveRunoff, 2, "",
     "cropzone-report: error: unknown option \"--stritc\" (a tag that begins with \"-\" follows "
     "\"--\": cropzone-report [OPTIONS] -- --stritc)\n"},
    // cropzone-ts takes it as its tag; here the end of the options comes first.
    {"TagThatLooksLikeAnOption", {"--strict", "--", "--strict"},
     [](const fs::path& d) { scenarioOf(d, "--strict"); }, 3,
     "report---strict.html: 1 finding, 0 notes\n", kRunoffFinding, "--strict"},
    {"TagAfterTheEndOfOptions", {"--", "-x"}, [](const fs::path& d) { scenarioOf(d, "-x"); }, 0,
     "report--x.html: 1 finding, 0 notes\n", kRunoffFinding, "-x"},
    {"OptionAfterTheEndOfOptions", {"--", "T", "--strict"}, positiveRunoff, 2, "",
     "cropzone-report: error: one scenario tag only; \"--strict\" is a second " + kUsage + "\n"},
    {"NothingAfterTheEndOfOptions", {"--"}, positiveRunoff, 2, "",
     "cropzone-report: error: the scenario tag is missing " + kUsage + "\n"},
    // The way to give it, written so that a shell passes it unchanged.
    {"UnknownOptionWithASpace", {"--a b"}, positiveRunoff, 2, "",
     "cropzone-report: error: unknown option \"--a b\" (a tag that begins with \"-\" follows "
     "\"--\": cropzone-report [OPTIONS] -- '--a b')\n"},
    {"TdisWithoutFile", {"T", "--tdis"}, positiveRunoff, 2, "",
     "cropzone-report: error: --tdis needs a file name " + kUsage + "\n"},
    // Every argument before "--" that begins with "-" is an option.
    {"TagThatBeginsWithADash", {"-x"}, positiveRunoff, 2, "",
     "cropzone-report: error: unknown option \"-x\" (a tag that begins with \"-\" follows \"--\": "
     "cropzone-report [OPTIONS] -- -x)\n"},
    {"TdisGivenTwice", {"T", "--tdis", "a.tdis", "--tdis=b.tdis"}, positiveRunoff, 2, "",
     "cropzone-report: error: --tdis is given twice " + kUsage + "\n"},
    {"TwoTags", {"T", "U"}, positiveRunoff, 2, "",
     "cropzone-report: error: one scenario tag only; \"U\" is a second " + kUsage + "\n"},
    {"TagWithSlash", {"../T"}, positiveRunoff, 2, "",
     "cropzone-report: error: the scenario tag must not contain \"/\": \"../T\" " + kUsage + "\n"},
    {"FindingsAreNoFailure", {"T"}, positiveRunoff, 0, "report-T.html: 1 finding, 0 notes\n",
     kRunoffFinding},
    // The summary line alone, for a script that reads the page.
    {"QuietKeepsTheSummary", {"-q", "--strict", "T"}, positiveRunoff, 3,
     "report-T.html: 1 finding, 0 notes\n", ""},
    {"QuietAsOneWord", {"T", "--quiet"}, positiveRunoff, 0, "report-T.html: 1 finding, 0 notes\n", ""},
    {"StrictFailsOnAFinding", {"--strict", "T"}, positiveRunoff, 3,
     "report-T.html: 1 finding, 0 notes\n", kRunoffFinding},
    {"StrictPassesOnANote", {"T", "--strict"},
     [](const fs::path& d) {
       writeFile(d, paramFile("runoff_factors"), "1.0\n0.0\n");
       writeFile(d, seasonFile("T"), "1\n1\n1\n");
     },
     0, "report-T.html: 0 findings, 1 note\n",
     "input-cropzones-irr_season-T.dat:3: note: 3 lines; the run uses 2 [unused]\n"},
    {"TdisAsOneWord", {"T", "--tdis=sim.tdis"},
     [](const fs::path& d) {
       writeFile(d, "sim.tdis", "BEGIN PERIODDATA\n 31.0 1 1.0\n 28.0 1 1.0\nEND PERIODDATA\n");
     },
     0, "report-T.html: 1 finding, 0 notes\n", kRunoffFinding},
    {"MissingTdisFile", {"T", "--tdis", "sim.tdis"}, positiveRunoff, 1, "",
     "cropzone-report: error: sim.tdis: Cannot open file: " +
         systemErrorText(std::errc::no_such_file_or_directory) + "\n"},
    {"TdisFileWithoutPeriods", {"T", "--tdis", "sim.tdis"},
     [](const fs::path& d) { writeFile(d, "sim.tdis", "BEGIN OPTIONS\nEND OPTIONS\n"); }, 1, "",
     "cropzone-report: error: sim.tdis: has no PERIODDATA rows (the lengths of the stress "
     "periods)\n"},
};

class Command : public ::testing::TestWithParam<CommandCase> {};

TEST_P(Command, ExitStatusAndOutput) {
  const CommandCase& c = GetParam();
  TempDir dir;
  writeScenario(dir.path, workedExample("T"));
  c.change(dir.path);
  const auto before = snapshot(dir.path);
  const RunResult result = runReport(dir.path, c.args);
  EXPECT_EQ(result.exitStatus, c.exitStatus);
  EXPECT_EQ(result.out, c.out);
  EXPECT_EQ(result.err, c.err);
  const auto after = snapshot(dir.path);
  if (c.exitStatus == 0 || c.exitStatus == 3) {
    for (const std::string& name : reportNames(c.tag)) EXPECT_TRUE(after.contains(name)) << name;
    EXPECT_EQ(after.size(), before.size() + 3);
  } else {
    EXPECT_EQ(after, before) << "a failed run must create or change no file";
  }
}

INSTANTIATE_TEST_SUITE_P(Report, Command, ::testing::ValuesIn(kCommandCases),
                         [](const auto& test) { return std::string(test.param.name); });

// ------------------------------------------------ the same errors as the run

struct FaultCase {
  const char* name;
  std::function<void(const fs::path&)> change;  // applied to the worked example of tag T
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

const FaultCase kFaultCases[] = {
    {"MissingTable", [](const fs::path& d) { fs::remove(d / tableFile("soil-semi", "T")); }},
    {"BadCell", [](const fs::path& d) { writeFile(d, tableFile("et-irr", "T"), "0,4.0\n31,x\n"); }},
    {"BadSeasonLine", [](const fs::path& d) { writeFile(d, seasonFile("T"), "1\n1.0\n"); }},
    {"MissingRow", [](const fs::path& d) { writeFile(d, tableFile("ppt-irr", "T"), "0,0.5\n"); }},
    {"MissingLandLine",
     [](const fs::path& d) { writeFile(d, paramFile("infil_max_factors-irr"), "1.0\n"); }},
    {"BadLeakageFraction",
     [](const fs::path& d) { writeFile(d, paramFile("leakage_distribution"), "35 %\n"); }},
    {"EmptyLeakageFraction",
     [](const fs::path& d) { writeFile(d, paramFile("leakage_distribution"), ""); }},
    {"NoPeriods", [](const fs::path& d) { writeFile(d, tableFile("diversion", "T"), ""); }},
};

class SameErrors : public ::testing::TestWithParam<FaultCase> {};

// The report reads with the same rules as the run: where cropzone-ts fails,
// cropzone-report fails with the same message, and writes nothing either.
TEST_P(SameErrors, AsTheRun) {
  TempDir dir;
  writeScenario(dir.path, workedExample("T"));
  GetParam().change(dir.path);
  const auto before = snapshot(dir.path);
  const RunResult run = runProgram(dir.path, {"T"});
  ASSERT_EQ(run.exitStatus, 1);
  const std::string prefix = "cropzone-ts: error: ";
  ASSERT_TRUE(run.err.starts_with(prefix) && run.err.ends_with("\n")) << run.err;
  const std::string message = run.err.substr(prefix.size(), run.err.size() - prefix.size() - 1);
  expectFailedAndUntouched(runReport(dir.path, {"T"}), message, before, dir.path,
                           "cropzone-report");
}

INSTANTIATE_TEST_SUITE_P(Report, SameErrors, ::testing::ValuesIn(kFaultCases),
                         [](const auto& test) { return std::string(test.param.name); });

// ------------------------------------------------------- all or nothing

TEST(Report, AFileThatCannotBeWrittenLeavesTheEarlierReport) {
  TempDir dir;
  writeScenario(dir.path, workedExample("T"));
  const std::vector<std::string> names = reportNames("T");
  writeFile(dir.path, names[0], "earlier page");
  writeFile(dir.path, names[1], "earlier periods");
  fs::create_directory(dir.path / names[2]);
  const auto before = snapshot(dir.path);
  expectFailedAndUntouched(runReport(dir.path, {"T"}),
                           names[2] + ": Cannot write file: " + systemErrorText(std::errc::is_a_directory), before,
                           dir.path, "cropzone-report");
}

TEST(Report, ReplacesAnEarlierReportWhole) {
  TempDir dir;
  writeScenario(dir.path, workedExample("T"));
  for (const std::string& name : reportNames("T")) writeFile(dir.path, name, std::string(300000, 'x'));
  ASSERT_EQ(runReport(dir.path, {"T"}).exitStatus, 0);
  const std::string page = readFile(dir.path / reportNames("T")[0]);
  EXPECT_THAT(page, ::testing::StartsWith("<!DOCTYPE html>"));
  EXPECT_THAT(page, ::testing::EndsWith("</html>\n"));
  EXPECT_THAT(readFile(dir.path / reportNames("T")[2]), ::testing::StartsWith("land_unit,"));
}

}  // namespace
}  // namespace cropzone::testing
