// The check that the model applied the balance, without MODFLOW 6: the
// bundled example's scenario and model side (cropzone-ts, cropzone-mf6), and
// the listing and observation CSVs a run of it writes, made here from the
// balance's own series. Each case makes one mistake of the model, its run or
// its files, and the check names that and nothing else.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "inputs/files.h"
#include "inputs/stress.h"
#include "mf6/observations.h"
#include "mf6/targets.h"
#include "mf6/text.h"
#include "mf6/tdis.h"
#include "numbers/numbers.h"
#include "output/output_set.h"
#include "report/report.h"
#include "run/run.h"
#include "test_scenarios.h"
#include "test_support.h"

namespace cropzone::testing {
namespace {

namespace fs = std::filesystem;
using report::CheckId;
using ::testing::HasSubstr;

// The end of a listing of a run that reached its end.
const std::string kNormalEnd =
    " ModelRun end date and time (yyyy/mm/dd hh:mm:ss): 2026/01/01  0:00:01\n"
    " Elapsed run time:  0.073 Seconds\n\n"
    " Normal termination of simulation.\n";

// An observation CSV as cells of text, the header first.
using Csv = std::vector<std::vector<std::string>>;

struct ModelRun {
  ById<mf6::PackageId, Csv> csvs;
  std::string listing = "                                   MODFLOW 6\n\n" + kNormalEnd;
  std::string modelListing;  // demo.lst, when not empty
  std::function<void()> after = [] {};  // once the files are written
};

std::string csvName(mf6::PackageId p) { return mf6::observationCsvName("demo", p); }

// The CSVs of a run that applied the balance: each package's observations
// of every land unit and target, the flow of each period (its series times
// the file's scale factor) at the end of its one time step.
ModelRun rightRun() {
  const Scenario scenario = loadScenario("demo");
  const SeriesTables tables = computeSeriesTables(balanceInputs(scenario));
  const std::vector<OutputFile> files = outputFiles("demo", scenario.leakage);
  const mf6::TimeDiscretisation tdis = mf6::readTdis("mf6-demo.tdis");
  ModelRun run;
  for (const mf6::PackageId p : allIds<mf6::PackageId>()) {
    // The example's model takes no package of the runoff left over.
    if (mf6::kPackages[p].optional) continue;
    Csv csv(1, {"time"});
    std::vector<std::pair<std::size_t, mf6::TargetId>> columns;  // land, target
    for (std::size_t land = 1; land <= 4; ++land) {
      for (const mf6::TargetId t : allIds<mf6::TargetId>()) {
        if (mf6::kTargets[t].package != p) continue;
        // MODFLOW 6 writes the names in capitals.
        csv[0].push_back(mf6::upperCase(mf6::boundName(land, t)));
        columns.emplace_back(land, t);
      }
    }
    double end = 0;
    for (std::size_t i = 0; i < tdis.lengths.size(); ++i) {
      end += tdis.lengths[i];
      std::vector<std::string> cells = {numberToText(end)};
      for (const auto& [land, t] : columns) {
        const OutputFile& file = files[indexOf(mf6::outputOf(t))];
        cells.push_back(numberToText(row(tables[file.series], i)[land] * file.sfacValue));
      }
      csv.push_back(cells);
    }
    run.csvs[p] = csv;
  }
  return run;
}

void write(const ModelRun& run) {
  writeFile(".", "mfsim.lst", run.listing);
  if (!run.modelListing.empty()) writeFile(".", "demo.lst", run.modelListing);
  for (const mf6::PackageId p : allIds<mf6::PackageId>()) {
    const std::string name = csvName(p);
    if (run.csvs[p].empty()) {
      fs::remove(name);
      continue;
    }
    std::string text;
    for (const std::vector<std::string>& cells : run.csvs[p]) {
      for (std::size_t k = 0; k < cells.size(); ++k) text += (k == 0 ? "" : ",") + cells[k];
      text += "\n";
    }
    writeFile(".", name, text);
  }
  run.after();
}

// Every cell of column `name` of `csv` from row 1, through `change`.
void eachValue(Csv& csv, const std::string& name, const std::function<std::string(double)>& change) {
  const auto at = std::find(csv[0].begin(), csv[0].end(), name);
  ASSERT_NE(at, csv[0].end()) << name;
  const auto k = static_cast<std::size_t>(at - csv[0].begin());
  for (std::size_t r = 1; r < csv.size(); ++r) csv[r][k] = change(std::stod(csv[r][k]));
}

struct RunCase {
  const char* name;
  std::function<void(ModelRun&)> change;
  CheckId check;
  std::size_t count;   // of that check; the only observation findings
  std::string place;   // the first place: file:line:cell
  std::string detail;  // a part of its detail
  // Whether these are the only observation findings: shifted periods move
  // the flows of the steps too; every other mistake is its own finding, and
  // a run that stopped or a stale file blames nothing else.
  bool alone = true;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

Csv& pumping(ModelRun& run) { return run.csvs[mf6::PackageId::kPumping]; }
Csv& land(ModelRun& run) { return run.csvs[mf6::PackageId::kLand]; }

// A listing of a run that stopped at `error`, after `steps` (period, step).
std::string stoppedListing(const std::string& end) {
  return "                                   MODFLOW 6\n\n"
         "    Solving:  Stress period:     1    Time step:     1\n"
         "    Solving:  Stress period:     2    Time step:     1\n\n" +
         end;
}

const RunCase kRunCases[] = {
    // ------------------------------------------------ the model's mistakes
    {"SignTurned",
     [](ModelRun& r) { eachValue(pumping(r), "LU0002_PUMP_IRR", [](double v) { return numberToText(-v); }); },
     report::kObservedFlows, 1, "mf6-demo-pumping.obs.csv:6:4",
     "the model applies the balance's flow with its sign turned in 5 of 13 time steps (period 5, "
     "time 151.0: applied 1537.88, computed -1537.88)"},
    {"NoneApplied", [](ModelRun& r) { eachValue(pumping(r), "LU0004_PUMP_IRR", [](double) { return "0"; }); },
     report::kObservedFlows, 1, "mf6-demo-pumping.obs.csv:6:8",
     "the model applies none of the balance's flow (period 5, time 151.0: applied 0.0, computed "
     "-1481.22)"},
    {"OneFactor",
     [](ModelRun& r) { eachValue(pumping(r), "LU0003_PUMP_IRR", [](double v) { return numberToText(v / 2); }); },
     report::kObservedFlows, 1, "mf6-demo-pumping.obs.csv:5:6",
     "the model applies 0.5 times the balance's flow in every time step with flow (period 4, "
     "time 120.0: applied -4256.17, computed -8512.34)"},
    // Every time a day late: no step ends where a period does.
    {"Shifted",
     [](ModelRun& r) {
       for (Csv& csv : r.csvs) {
         if (!csv.empty()) eachValue(csv, "time", [](double v) { return numberToText(v + 1); });
       }
     },
     report::kObservedPeriods, 12, "mf6-demo-pumping.obs.csv",
     "no time step of the model ends at 31.0, where period 1 ends and period 2 begins in "
     "input-cropzones-diversion-demo.csv: the model's stress periods are shifted", false},
    {"MissingPackage", [](ModelRun& r) { r.csvs[mf6::PackageId::kCanal].clear(); },
     report::kObservedPackages, 1,
     "mf6-demo-canal.obs.csv",
     "MODFLOW 6 wrote no observations of package cz-canal (canal leakage placed along the "
     "canals), whose flows the balance computes: is its line in the model's name file"},
    {"ExtraLandUnit",
     [](ModelRun& r) {
       for (std::size_t k = 0; k < land(r).size(); ++k) land(r)[k].push_back(k == 0 ? "LU0005_INFL_IRR" : "0");
     },
     report::kObservedBoundaries, 1, "mf6-demo-land.obs.csv:1:14",
     "observation \"LU0005_INFL_IRR\" is of land unit 5, past the 4 land units of "
     "input-cropzones-diversion-demo.csv: the package has cells over"},
    // ------------------------------------------------------------ the run
    {"DidNotConverge",
     [](ModelRun& r) {
       r.listing = stoppedListing(
           "ERROR REPORT:\n\n  1.  Simulation convergence failure occurred 1 time(s).\n"
           " Premature termination of simulation.\n");
       r.modelListing = "\n  TIME SUMMARY AT END OF TIME STEP    1 IN STRESS PERIOD    1\n";
       land(r).resize(2);
     },
     report::kObservedRun, 1, "mfsim.lst:8",
     "MODFLOW 6 ended its run early (\"Premature termination of simulation.\"); the last time "
     "step it finished is time step 1 of stress period 1 (demo.lst:2), at time 31.0 of a "
     "simulation that ends at 396.0: \"Simulation convergence failure occurred 1 time(s).\": "
     "correct what stopped it and run the model again; no flow is compared with the balance"},
    // The model's listing named by its name file's LIST option.
    {"DidNotConvergeWithTheModelsOwnListing",
     [](ModelRun& r) {
       r.listing = stoppedListing(" Premature termination of simulation.\n");
       r.after = [] {
         std::string name = readFile("demo.nam");
         name.replace(name.find("BEGIN OPTIONS\n"), 14, "BEGIN OPTIONS\n  LIST  'run one.lst'\n");
         writeFile(".", "demo.nam", name);
         writeFile(".", "run one.lst", "\n\n TIME SUMMARY AT END OF TIME STEP    1 IN STRESS PERIOD    2\n");
       };
     },
     report::kObservedRun, 1, "mfsim.lst:6",
     "the last time step it finished is time step 1 of stress period 2 (\"run one.lst\":3), at time "
     "59.0 of a simulation that ends at 396.0: correct"},
    // An input MODFLOW 6 refuses: the listing ends with its error report.
    {"StoppedAtAnInputError",
     [](ModelRun& r) {
       r.listing = stoppedListing(
           "ERROR REPORT:\n\n  1. List entry 5 contains cellid (1,9,7) but this cellid is "
           "invalid for\n     model with shape (1,6,8)\n  2.            1  errors encountered.\n\n"
           "UNIT ERROR REPORT:\n\n  1. ERROR OCCURRED WHILE READING FILE 'mf6-demo-pumping.wel'\n");
     },
     report::kObservedRun, 1, "mfsim.lst:8",
     "MODFLOW 6 stopped at an error (its listing ends with an error report); it finished no "
     "time step (it stopped in time step 1 of stress period 2): \"List entry 5 contains cellid "
     "(1,9,7) but this cellid is invalid for model with shape (1,6,8)\"; \"ERROR OCCURRED WHILE "
     "READING FILE 'mf6-demo-pumping.wel'\": correct"},
    {"Killed", [](ModelRun& r) { r.listing = stoppedListing(""); }, report::kObservedRun, 1, "mfsim.lst:5",
     "MODFLOW 6's listing ends without its final message"},
    // Written before the series it observes, and of other flows: an
    // earlier run's.
    {"Stale",
     [](ModelRun& r) {
       eachValue(pumping(r), "LU0003_PUMP_IRR", [](double v) { return numberToText(v / 2); });
       r.after = [] {
         const auto written = fs::last_write_time("mf6-demo-pumping_rates-irr.ts");
         fs::last_write_time(csvName(mf6::PackageId::kPumping), written - std::chrono::hours(1));
       };
     },
     report::kObservedRun, 1, "mf6-demo-pumping.obs.csv",
     "was written before mf6-demo-"},
    // Older by its file time, the flows the balance's (a run copied with
    // cp -r): no finding.
    {"CopiedRun",
     [](ModelRun& r) {
       r.after = [] {
         const auto written = fs::last_write_time("mf6-demo-pumping_rates-irr.ts");
         fs::last_write_time(csvName(mf6::PackageId::kPumping), written - std::chrono::hours(1));
       };
     },
     report::kObservedRun, 0, "", ""},
    // The stress table changed after cropzone-ts wrote the series the model
    // took: the flows differ, and the series are older than the table.
    {"SeriesOlderThanATable",
     [](ModelRun& r) {
       pumping(r)[6][5] = "-100.0";
       r.after = [] {
         const auto written = fs::last_write_time("mf6-demo-pumping_rates-irr.ts");
         fs::last_write_time("input-cropzones-diversion-demo.csv", written + std::chrono::hours(1));
       };
     },
     report::kObservedStaleSeries, 1, "mf6-demo-pumping_rates-irr.ts",
     "was written before input-cropzones-diversion-demo.csv (by their file times), and the flows "
     "the model took from it differ from the balance of the inputs as they are now "
     "(LU0003_PUMP_IRR, first in period 6): the model applied an earlier run's series: run "
     "cropzone-ts demo again, then the model"},
    // A step the model did not solve, kept going by CONTINUE: the run ends
    // normally, and the step's flows are no solution.
    {"UnsolvedStep",
     [](ModelRun& r) {
       r.listing = "                                   MODFLOW 6\n\n"
                   " Solution 1 did not converge for stress period 6 and time step 1\n"
                   " Solution Group 1 did not converge for stress period 6 and time step 1\n" +
                   kNormalEnd;
       pumping(r)[6][5] = "-100.0";
     },
     report::kObservedConvergence, 1, "mfsim.lst:3",
     "MODFLOW 6 did not solve 1 time step to its closure criteria (\"did not converge\") and "
     "went on, as CONTINUE in mfsim.nam lets it, so that the run ended \"normally\": time step 1 "
     "of stress period 6 (time 181.0): their heads and flows are no solution"},
    // A well's cell gone dry (the model's listing): it takes no water, the
    // land unit's other well its share.
    {"WellCellGoneDry",
     [](ModelRun& r) {
       r.modelListing = "\n CELL CONVERSIONS FOR ITER.=3  STEP=1  PERIOD=5   (NODE or LRC)\n"
                        "     DRY             (1,3,3)\n";
       Csv& csv = pumping(r);
       for (std::size_t row = 6; row < csv.size(); ++row) {
         csv[row][3] = numberToText(std::stod(csv[row][3]) * 0.4);
       }
     },
     report::kObservedDry, 1, "mf6-demo-pumping.obs.csv:7:4",
     "LU0002_PUMP_IRR (land unit 2, pumping-irr): the model applied less than the balance in 4 of "
     "13 time steps (first in period 6, time 181.0: applied -2691.14, computed -6727.84), where "
     "its well's cell (1,3,3) had gone dry (demo.lst:3)"},
    // The model in seconds, the tables in days: the cause first, then each
    // period end that no step reaches.
    {"ModelInSeconds",
     [](ModelRun& r) {
       for (Csv& csv : r.csvs) {
         if (!csv.empty()) eachValue(csv, "time", [](double v) { return numberToText(v * 86400); });
       }
       r.after = [] {
         std::string tdis = readFile("mf6-demo.tdis");
         for (const char* days : {"31.0", "28.0", "30.0"}) {
           const std::string from = "  " + std::string(days) + "  1";
           const std::string to = "  " + numberToText(std::stod(days) * 86400) + "  1";
           for (std::size_t at = tdis.find(from); at != std::string::npos; at = tdis.find(from, at)) {
             tdis.replace(at, from.size(), to);
           }
         }
         writeFile(".", "mf6-demo.tdis", tdis);
       };
     },
     report::kObservedPeriods, 13, "input-cropzones-diversion-demo.csv:2:1",
     "every start in the model is 86400.0 times the tables' time: the tables count time in other "
     "units than the model (days against seconds, perhaps)", false},
    // -------------------------------------- values that are no flow, cut files
    {"InfiniteValue", [](ModelRun& r) { pumping(r)[2][1] = "Infinity"; }, report::kObservedFlows, 1,
     "mf6-demo-pumping.obs.csv:3:2",
     "the model wrote a value that is no number or infinite in 1 of 13 time steps (first in "
     "period 2, time 59.0: applied Infinity, computed 0.0)"},
    {"NaNValue", [](ModelRun& r) { pumping(r)[7][3] = "NaN"; }, report::kObservedFlows, 1,
     "mf6-demo-pumping.obs.csv:8:4", "applied NaN, computed -12750.3"},
    {"ValuePastTheDoubles", [](ModelRun& r) { pumping(r)[7][3] = "-1e400"; }, report::kObservedFlows, 1,
     "mf6-demo-pumping.obs.csv:8:4", "applied -Infinity, computed -12750.3"},
    {"InfiniteTime", [](ModelRun& r) { pumping(r)[2][0] = "Infinity"; }, report::kObservedPeriods, 2,
     "mf6-demo-pumping.obs.csv:3:1",
     "time Infinity is no time step's end (MODFLOW 6 writes each step's end time, a finite "
     "number): the file was changed after the run; the row is not compared"},
    {"HeaderAlone", [](ModelRun& r) { land(r).resize(1); }, report::kObservedRun, 1,
     "mf6-demo-land.obs.csv:1", "holds no time step, only the names of its header"},
    {"CutToSixRows", [](ModelRun& r) { land(r).resize(7); }, report::kObservedRun, 1,
     "mf6-demo-land.obs.csv:7",
     "ends at time 181.0, before the end of the simulation at 396.0 (mf6-demo.tdis): MODFLOW 6 "
     "ran to its end (mfsim.lst), so the file was cut short or changed after the run"},
    {"RowOneCellWider", [](ModelRun& r) { land(r)[4].push_back("1.0"); }, report::kObservedRun, 1,
     "mf6-demo-land.obs.csv:5", "holds 14 values where the header names 13"},
    {"RowOneCellNarrower", [](ModelRun& r) { land(r)[4].pop_back(); }, report::kObservedRun, 1,
     "mf6-demo-land.obs.csv:5", "holds 12 values where the header names 13"},
};

class RunMistakes : public InTempDir, public ::testing::WithParamInterface<RunCase> {};

std::size_t observedFindings(const report::ReportData& data) {
  return report::observedFindingCount(data.checks);
}

// The observation findings, for a failure's message.
std::string foundText(const report::ReportData& data) {
  std::string text;
  for (const CheckId k : allIds<CheckId>()) {
    if (!report::kChecks[k].needsObserved) continue;
    for (const report::Finding& place : data.checks[k].first) {
      text += wherePrefix(place.where) + place.detail + "\n";
    }
  }
  return text;
}

TEST_P(RunMistakes, AreTheirOneFinding) {
  const RunCase& c = GetParam();
  copyExample(".");
  copyExampleModel(".");
  ASSERT_EQ(runProgram(".", {"demo"}).exitStatus, 0);
  ASSERT_EQ(runModelProgram(".", {"demo"}).exitStatus, 0);
  ModelRun run = rightRun();
  {
    write(run);
    const report::ReportData right = report::collectReport(loadScenario("demo"), std::nullopt, ".");
    ASSERT_EQ(observedFindings(right), 0u) << "the run without the mistake:\n" << foundText(right);
  }
  c.change(run);
  write(run);
  const report::ReportData data = report::collectReport(loadScenario("demo"), std::nullopt, ".");
  const report::CheckResult& result = data.checks[c.check];
  EXPECT_EQ(result.count, c.count);
  if (c.alone) {
    EXPECT_EQ(observedFindings(data), c.count) << foundText(data);
  }
  if (c.count > 0) {
    ASSERT_FALSE(result.first.empty());
    std::string place = wherePrefix(result.first[0].where);
    place.resize(place.size() - 2);
    EXPECT_EQ(place, c.place);
    EXPECT_THAT(result.first[0].detail, HasSubstr(c.detail));
  }

  // Read a few rows at a time (a run ends inside the CSVs and cuts the last
  // one short), the CSVs give the same findings and the same flows.
  const report::ReportData fewRows =
      report::collectReport(loadScenario("demo"), std::nullopt, ".", false, 40);
  EXPECT_EQ(foundText(fewRows), foundText(data));
  ASSERT_TRUE(fewRows.observed && data.observed);
  // The flows as text: a period without a time step is NaN.
  const auto flows = [](const report::ObservedData& o) {
    std::string text = std::to_string(o.compared) + " " + numberToText(o.largestRelative);
    for (const std::vector<double>& applied : o.applied) {
      for (const double flow : applied) text += " " + numberToText(flow);
    }
    return text;
  };
  EXPECT_EQ(flows(*fewRows.observed), flows(*data.observed));

  // The scenario walked a few periods at a time, the comparison fed period
  // by period as the runs are delivered: the same findings and flows.
  const report::ReportData walked =
      report::streamReport(readParameterInputs("demo"), std::nullopt, ".", false, 40);
  EXPECT_EQ(foundText(walked), foundText(data));
  ASSERT_TRUE(walked.observed.has_value());
  EXPECT_EQ(flows(*walked.observed), flows(*data.observed));
}

INSTANTIATE_TEST_SUITE_P(Observed, RunMistakes, ::testing::ValuesIn(kRunCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Each CSV is read a run of rows at a time, keeping only each row's time
// and cells: the same as reading the file whole, which checks it to be
// UTF-8 (anywhere), splits its header and converts every value, the first
// failure in that order, wherever the runs end.
struct CsvText {
  const char* name;
  std::string text;
};

const CsvText kCsvTexts[] = {
    {"Plain", "time,A,B\n1.0,2,3\n2.0,4,5\n3.0,6,7\n"},
    {"ByteOrderMarkCrLfAndNoLastLineEnd", "\xEF\xBB\xBFtime,A\r\n1.0,2\r\n2.0,NaN\r\n3.0,-1e400"},
    {"LoneCarriageReturns", "time,A\r1.0,2\r2.0,3\r"},
    {"RaggedAndTimesGoingBack", "time,A,B\n1.0,2\n0.5,4,5,6\n3.0,6,7\n"},
    {"Empty", ""},
    {"ByteOrderMarkAlone", "\xEF\xBB\xBF"},
    {"HeaderAlone", "time,A\n"},
    {"BadNumber", "time,A\n1.0,2\n2.0,x\n3.0,4\n"},
    {"EmptyLine", "time,A\n1.0,2\n\n3.0,4\n"},
    {"BadUtf8AfterABadNumber", "time,A\n1.0,2\n2.0,1,5e\n3.0,4\n4.0,\xC3\n"},
    {"BadUtf8InTheHeader", "time,\xFF\n1.0,x\n"},
};

class CsvTexts : public InTempDir, public ::testing::WithParamInterface<CsvText> {};

void PrintTo(const CsvText& c, std::ostream* os) { *os << c.name; }

// What reading the file whole makes of it, or its failure's message.
std::string wholeRead(const std::string& path) {
  try {
    const Buffer bytes = loadFile(path);
    const std::string_view text = decodeUtf8(bytes.view(), path);
    if (text.empty()) return "no header";
    const LineSpan header = nextLine(text, 0);
    std::string shape = "header " + std::string(header.line) + "\n";
    const Table values = parseStressText(text.substr(header.next), path, kTwoPartSize, 2);
    for (std::size_t k = 0; k < rowCount(values); ++k) {
      shape += numberToText(row(values, k)[0]) + " " + std::to_string(row(values, k).size()) + "\n";
    }
    return shape;
  } catch (const std::exception& e) {
    return e.what();
  }
}

std::string streamedRead(const std::string& path, std::size_t cellsPerRun) {
  try {
    const mf6::ObservationCsv csv = mf6::readObservationCsv(path, cellsPerRun);
    if (csv.header.empty()) return "no header";
    std::string shape = "header ";
    for (std::size_t k = 0; k < csv.header.size(); ++k) shape += (k == 0 ? "" : ",") + csv.header[k];
    shape += "\n";
    for (std::size_t k = 0; k < csv.times.size(); ++k) {
      shape += numberToText(csv.times[k]) + " " + std::to_string(csv.cells[k]) + "\n";
    }
    return shape;
  } catch (const std::exception& e) {
    return e.what();
  }
}

TEST_P(CsvTexts, ReadAFewRowsAtATimeAreWhatTheWholeFileIs) {
  writeFile(".", "run.obs.csv", GetParam().text);
  const std::string whole = wholeRead("run.obs.csv");
  for (const std::size_t cellsPerRun : {std::size_t{1}, std::size_t{5}, mf6::kObservationCellsPerRun}) {
    EXPECT_EQ(streamedRead("run.obs.csv", cellsPerRun), whole) << cellsPerRun << " cells a run";
  }
}

INSTANTIATE_TEST_SUITE_P(Observed, CsvTexts, ::testing::ValuesIn(kCsvTexts),
                         [](const auto& test) { return std::string(test.param.name); });

// The values are read again as the rows are compared: a file changed since
// its rows were checked is refused at the line that changed, never compared
// as it is now.
TEST(Observed, ACsvChangedBetweenItsTwoReadsIsAnError) {
  const std::string before = "time,A,B\n1.0,2,3\n2.0,4,5\n3.0,6,7\n";
  const struct {
    std::string after;
    std::size_t line;
  } cases[] = {
      {"time,A,B\n1.0,2,3\n2.0,4,x\n3.0,6,7\n", 3},   // a value no number now
      {"time,A,B\n1.0,2,3\n2.0,4\n3.0,6,7\n", 3},     // a cell gone
      {"time,A,B\n1.0,2,3\n2.5,4,5\n3.0,6,7\n", 3},   // another time
      {"time,A,B\n1.0,2,3\n2.0,4,5\n", 4},            // a row gone
      {"time,A,B\n1.0,2,3\n2.0,4,5\n3.0,6,7\n4.0,8,9\n", 5},  // a row added
      {"time,A,C\n1.0,2,3\n2.0,4,5\n3.0,6,7\n", 1},   // another header
  };
  for (const std::size_t cellsPerRun : {std::size_t{1}, mf6::kObservationCellsPerRun}) {
    for (const auto& c : cases) {
      TempDir dir;
      const std::string path = (dir.path / "run.obs.csv").string();
      writeFile(dir.path, "run.obs.csv", before);
      const mf6::ObservationCsv csv = mf6::readObservationCsv(path, cellsPerRun);
      writeFile(dir.path, "run.obs.csv", c.after);
      try {
        mf6::ObservationRows rows = mf6::openObservationRows(csv, cellsPerRun);
        for (std::size_t k = 0; k < csv.times.size(); ++k) mf6::observationRow(rows, csv, k);
        ADD_FAILURE() << c.after << " is read as it was";
      } catch (const FileError& e) {
        EXPECT_EQ(e.line, c.line) << c.after;
        EXPECT_THAT(e.what(), HasSubstr("it changed while it was read")) << c.after;
      }
    }
  }
  // Unchanged, its rows are read again as they were.
  TempDir dir;
  const std::string path = (dir.path / "run.obs.csv").string();
  writeFile(dir.path, "run.obs.csv", before);
  const mf6::ObservationCsv csv = mf6::readObservationCsv(path, 4);
  mf6::ObservationRows rows = mf6::openObservationRows(csv, 4);
  EXPECT_THAT(mf6::observationRow(rows, csv, 1), ::testing::ElementsAre(2.0, 4, 5));
  EXPECT_THAT(mf6::observationRow(rows, csv, 2), ::testing::ElementsAre(3.0, 6, 7));
}

// A CSV that is no CSV of numbers fails the walked report as it fails the
// report of the whole scenario, and a failure of the scenario, met later in
// the walk than the comparison begins, comes before it.
class WalkedObserved : public InTempDir {};

TEST_F(WalkedObserved, FailsAsTheWholeScenarioDoes) {
  copyExample(".");
  copyExampleModel(".");
  ASSERT_EQ(runProgram(".", {"demo"}).exitStatus, 0);
  ASSERT_EQ(runModelProgram(".", {"demo"}).exitStatus, 0);
  ModelRun run = rightRun();
  land(run)[3][2] = "x";
  write(run);
  const auto failure = [](const std::function<void()>& report) -> std::string {
    try {
      report();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no failure";
  };
  const auto whole = [] { report::collectReport(loadScenario("demo"), std::nullopt, "."); };
  const auto walked = [] {
    report::streamReport(readParameterInputs("demo"), std::nullopt, ".", false, 40);
  };
  EXPECT_THAT(failure(whole), HasSubstr("mf6-demo-land.obs.csv:4:3: Invalid double"));
  EXPECT_EQ(failure(walked), failure(whole));

  // A cell that is no number in the last row of the last table.
  const std::string table = "input-cropzones-muni_supply-semi-demo.csv";
  std::string text = readFile(table);
  text.replace(text.rfind(',') + 1, std::string::npos, "y\n");
  writeFile(".", table, text);
  EXPECT_THAT(failure(whole), HasSubstr(table));
  EXPECT_EQ(failure(walked), failure(whole));
}

// --observed names a directory: a file in its place is refused with what
// the option takes, before any table is read.
TEST(Observed, AFileInPlaceOfTheDirectoryIsAnError) {
  TempDir dir;
  copyExample(dir.path);
  writeFile(dir.path, "mf6-demo-pumping.obs.csv", "time,LU0002_PUMP_IRR\n31.0,0.0\n");
  const auto before = snapshot(dir.path);
  expectFailedAndUntouched(
      runReport(dir.path, {"--observed", "mf6-demo-pumping.obs.csv", "--strict", "demo"}),
      "mf6-demo-pumping.obs.csv: Cannot open directory: it is a file "
      "(--observed names the directory where MODFLOW 6 wrote the observation CSVs of "
      "cropzone-mf6's packages: \".\" where the scenario's files are, or the simulation's "
      "directory)",
      before, dir.path, "cropzone-report");
}

}  // namespace
}  // namespace cropzone::testing
