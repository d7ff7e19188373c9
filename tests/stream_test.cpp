// cropzone-ts's run, which walks a scenario a few periods at a time, against
// the whole-table functions it must agree with (every input read whole by
// loadScenario, every series computed by computeSeriesTables, the output
// set planned, checked and written whole): the same bytes for every
// scenario at any size of its runs of periods, and for a scenario with
// several faults the same one reported, found without reading any input
// twice.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sys/inotify.h>
#include <unistd.h>
#endif

#include "errors.h"
#include "platform/platform.h"
#include "mf6/tdis.h"
#include "report/report.h"
#include "run/run.h"
#include "test_scenarios.h"
#include "test_support.h"

namespace cropzone {
namespace {

namespace fs = std::filesystem;
using testing::kTag;
using testing::paramFile;
using testing::ScenarioFiles;
using testing::seasonFile;
using testing::tableFile;
using ::testing::StartsWith;

// The position of a name here matters: generated() counts through the list to vary the cells, and
// position 5 from zero, "soil-irr", is the table that receives negative terms. The last entry,
// "muni_supply-semi", is what the fault cases call the last table.
const char* const kDatasetNames[] = {"diversion", "et-irr",  "et-semi",   "ppt-irr",
                                     "ppt-semi",  "soil-irr", "soil-semi", "muni_supply-semi"};

// A scenario of `periods` monthly periods and `lands` land units whose
// cells take every kind of number the tables hold (long fractions, whole
// numbers with and without a point, zeros, negative soil terms) and whose
// season switches on and off, so that every branch of the budget is taken.
ScenarioFiles generated(std::size_t periods, std::size_t lands) {
  // Every value depends only on its position, never on `periods` or `lands`, so a larger scenario
  // begins with the cells of a smaller one. Cases rely on this when they swap in a table from a
  // longer or wider scenario.
  ScenarioFiles files;
  const char* const kKeys[] = {"leakage_props",         "runoff_factors",         "infil_props-irr",
                               "infil_props-semi",      "infil_max_factors-irr",  "infil_max_factors-semi",
                               "et_factor"};
  std::size_t k = 0;
  for (const char* key : kKeys) {
    std::string text = std::to_string(0.5 + 0.25 * static_cast<double>(k)) + "\n";
    for (std::size_t j = 0; j < lands; ++j) {
      text += std::to_string((k == 1 ? -0.1 : 0.1) * static_cast<double>((j * 7 + k) % 11)) + "1\n";
    }
    files[paramFile(key)] = text;
    ++k;
  }
  // These two files have a fixed number of lines, whatever the number of land units.
  files[paramFile("ss_factors")] = "0.5\n0.75\n1.0\n";
  files[paramFile("leakage_distribution")] = "0.3\n";
  std::string season;
  // Periods 4 to 9 of every twelve are in season, so thirteen periods already hold both changes of
  // the switch.
  for (std::size_t i = 0; i < periods; ++i) season += (i % 12 >= 3 && i % 12 <= 8) ? "1\n" : "0\n";
  files[seasonFile(kTag)] = season;
  int d = 0;
  for (const char* dataset : kDatasetNames) {
    std::string text;
    for (std::size_t i = 0; i < periods; ++i) {
      // Row n starts with the time (n - 1) * 30, so row 180 starts with 5370.0. The fault cases
      // below write their times by this rule.
      text += std::to_string(i * 30) + ".0";
      for (std::size_t j = 0; j < lands; ++j) {
        // The remainder picks the spelling of the cell. In "soil-irr" (d = 5), row 1, the fourth
        // land unit has (0 + 51 + 25) % 23 = 7 and becomes -7.123456789012345; the first has 25 %
        // 23 = 2 and becomes the pointless 377.
        const std::size_t v = (i * 31 + j * 17 + static_cast<std::size_t>(d) * 5) % 23;
        text += ",";
        if (v == 0) text += "0";
        else if (v == 1) text += "0.0";
        else if (v == 2) text += "377";
        else if (v < 8 && d == 5) text += "-" + std::to_string(v) + ".123456789012345";
        else text += std::to_string(v) + ".3370000000000" + std::to_string(v % 10);
      }
      text += "\n";
    }
    files[tableFile(dataset, kTag)] = text;
    ++d;
  }
  return files;
}

// Every line end of `text` written as `end`.
std::string withLineEnds(const std::string& text, const std::string& end) {
  // Only '\n' is recognised as a line end, and the editing helpers below find lines by it too. A
  // text must therefore be edited first and have its line ends changed afterwards.
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += end;
    else out += c;
  }
  return out;
}

// Where line `line` (from 1) of `text` starts.
std::size_t lineStart(const std::string& text, std::size_t line) {
  // The text must hold at least `line` - 1 line ends: a failed find gives npos, and npos + 1 is 0,
  // which would send the search back to the top. Asking for the line just after the last one gives
  // the size of the text, so keepLines may keep all of it.
  std::size_t start = 0;
  for (std::size_t i = 1; i < line; ++i) start = text.find('\n', start) + 1;
  return start;
}

// Replaces line `line` (from 1) of `text` by `replacement`.
void replaceLine(std::string& text, std::size_t line, const std::string& replacement) {
  // The line end itself stays in place, so later line numbers do not shift.
  const std::size_t start = lineStart(text, line);
  text.replace(start, text.find('\n', start) - start, replacement);
}

// Replaces cell `cell` (from 1) of line `line` (from 1) of `text` by `value`.
void setCell(std::string& text, std::size_t line, std::size_t cell, const std::string& value) {
  // In a stress table cell 1 is the period time, so land unit n is in cell n + 1. The cell must
  // exist, because the search for commas does not stop at the end of the line.
  std::size_t start = lineStart(text, line);
  for (std::size_t c = 1; c < cell; ++c) start = text.find(',', start) + 1;
  const std::size_t end = text.find_first_of(",\n", start);
  text.replace(start, end - start, value);
}

// Keeps the first `lines` lines of `text`.
void keepLines(std::string& text, std::size_t lines) { text.erase(lineStart(text, lines + 1)); }

// Gives a reference into the map, so a case edits the file's text in place. Clearing that text
// leaves an empty file; a missing file needs the entry erased from the map instead.
std::string& table(ScenarioFiles& files, const char* dataset) {
  return files[tableFile(dataset, kTag)];
}

// The whole-table way, assembled from the library's whole-scenario functions:
// what cropzone-ts must write, and the failure it must report.
void writeWhole() {
  // The order of these steps fixes which of several faults is reported. Input faults are thrown
  // while loading and computing, then comes the search for values that are not finite, and a name
  // that cannot be written shows only in the last step.
  Scenario scenario = loadScenario(kTag);
  const BalanceInputs balance = balanceInputs(scenario);
  SeriesTables series = computeSeriesTables(balance);
  const std::vector<OutputFile> files =
      planOutputSet(series, kTag, scenario.leakage, scenario.inputs.stress[0].path);
  if (const std::optional<NonFiniteValue> bad = firstNonFiniteValue(series, files)) {
    const std::string origin =
        bad->period ? nonFiniteOrigin(balance, scenario.inputs.parameters, files[bad->file].series,
                                      *bad->period, bad->land)
                    : "from " + displayName(scenario.leakage.source) + ":1";
    throw nonFiniteValueError(*bad, files, origin);
  }
  writeOutputSet(series, files);
}

// What `run` throws, as reported; "" when it succeeds.
std::string failureOf(const std::function<void()>& run) {
  // An empty string stands for success, so two runs can be compared with one equality whether they
  // fail or not.
  try {
    run();
  } catch (const std::exception& error) {
    // The message is copied into the returned string here, while the exception that owns it is
    // still alive.
    return error.what();
  }
  return "";
}

// Sizes are in cells, not periods. One cell is less than any generated row, 20 cells are a few
// short rows, and the last is the library's own constant, so the borders between runs fall in very
// different places.
const std::size_t kRunSizes[] = {1, 20, kCellsPerRun};

// Each test works in a temporary directory that is also the working directory, which is why the
// functions under test are given a tag and no path.
class Streamed : public testing::InTempDir {
 protected:
  // Sets up the same state before every run: the scenario plus outputs of an earlier run. Emptying
  // the directory first matters because a case may have left out an input or put a directory in an
  // output's place. The earlier outputs let a test see whether a failed run touched them.
  void startWith(const ScenarioFiles& files) {
    for (const auto& entry : fs::directory_iterator(dir_.path)) fs::remove_all(entry.path());
    testing::writeScenario(dir_.path, files);
    testing::writeEarlierOutputs(dir_.path, kTag);
  }
  // The outputs the whole-table way writes for `files`.
  std::map<std::string, std::string> wholeOutputs(const ScenarioFiles& files) {
    // The directory still holds these outputs on return. Call startWith again before the run to be
    // compared, or a run that writes nothing would seem to agree.
    startWith(files);
    writeWhole();
    return testing::readOutputs(dir_.path, kTag);
  }
};

// The files come from a function so that every run builds its own fresh set.
struct WellFormed {
  const char* name;
  std::function<ScenarioFiles()> files;
};

// Inputs that are unusual but valid. Each must give the same outputs from the walk as from whole
// tables.
const WellFormed kWellFormed[] = {
    {"worked example", [] { return testing::workedExample(kTag); }},
    {"thirteen periods, five lands", [] { return generated(13, 5); }},
    {"CR LF line ends, a byte-order mark, no last line end",
     [] {
       // Only the stress tables are changed. The final two bytes cut off are the last CR LF, so
       // the last row ends with the file.
       ScenarioFiles files = generated(13, 5);
       for (const char* dataset : kDatasetNames) {
         std::string& text = table(files, dataset);
         text = "\xEF\xBB\xBF" + withLineEnds(text, "\r\n");
         text.resize(text.size() - 2);
       }
       return files;
     }},
    {"lone carriage returns, and every line end mixed in one table",
     [] {
       // The mixed table takes the three line ends in turn, row 1 ending in LF, row 2 in CR LF,
       // row 3 in CR. A row starts with a digit, so a lone CR is never followed by an LF that
       // would turn it into a CR LF.
       ScenarioFiles files = generated(13, 5);
       table(files, "et-irr") = withLineEnds(table(files, "et-irr"), "\r");
       std::string mixed;
       const std::string kEnds[] = {"\n", "\r\n", "\r"};
       std::size_t line = 0;
       for (const char c : table(files, "soil-semi")) {
         if (c == '\n') mixed += kEnds[line++ % 3];
         else mixed += c;
       }
       table(files, "soil-semi") = mixed;
       return files;
     }},
    {"other tables with rows and columns more than diversion",
     [] {
       // "diversion" sets 13 periods and 5 land units. The two extra rows and the three extra
       // columns must be read past without changing any output.
       ScenarioFiles files = generated(13, 5);
       table(files, "et-irr") = generated(15, 5)[tableFile("et-irr", kTag)];
       table(files, "ppt-semi") = generated(13, 8)[tableFile("ppt-semi", kTag)];
       return files;
     }},
    {"a cell with no-break spaces around its number",
     [] {
       // The search for the comma starts at the end of row 1, so the spaces go before the first
       // land unit's number in row 2. C2 A0 is the UTF-8 form of the no-break space, followed here
       // by a plain one.
       ScenarioFiles files = generated(13, 5);
       std::string& text = table(files, "soil-semi");
       const std::size_t comma = text.find(',', text.find('\n'));
       text.insert(comma + 1, "\xC2\xA0 ");
       return files;
     }},
};

// The expected bytes are made once per scenario, and the directory is then reset for every run
// size so that no run can pass on the files of the one before.
TEST_F(Streamed, WritesTheBytesOfTheWholeTableWayAtAnySizeOfRun) {
  for (const WellFormed& scenario : kWellFormed) {
    SCOPED_TRACE(scenario.name);
    const auto expected = wholeOutputs(scenario.files());
    for (const std::size_t cellsPerRun : kRunSizes) {
      SCOPED_TRACE(std::to_string(cellsPerRun) + " cells a run");
      startWith(scenario.files());
      runTimeSeries(kTag, cellsPerRun);
      EXPECT_EQ(testing::readOutputs(dir_.path, kTag), expected);
    }
  }
}

// While another process holds the directory's lock, the run waits, and then
// walks the scenario and writes the same bytes.
TEST_F(Streamed, WaitsWhileTheDirectoryIsLockedAndWritesTheSameBytes) {
  // Computed before the lock is taken, so that only the run in the other thread meets a held lock.
  const auto expected = wholeOutputs(generated(13, 5));
  startWith(generated(13, 5));
  const auto before = testing::snapshot(dir_.path);
  std::optional<platform::DirectoryLock> held = platform::lockWorkingDirectory();
  if (held->value == platform::DirectoryLock::kNone) {
    GTEST_SKIP() << "the temporary directory's file system cannot be locked";
  }
  // A starting value that is no success, so the final check fails if the thread never stores a
  // result.
  std::string failure = "not run";
  // failureOf keeps exceptions inside the thread, where one that escaped would end the whole
  // process. `failure` is read only after the join, so the two threads never use it at once.
  std::thread other([&] { failure = failureOf([] { runTimeSeries(kTag, 20); }); });
  // Gives the other run time to reach the lock. A slow machine cannot make a correct run fail
  // here, since the directory stays unchanged for as long as the lock is held.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(testing::snapshot(dir_.path), before);
  // The release must come before the join: the other thread waits for this lock, and joining first
  // would wait for ever.
  held.reset();
  other.join();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(testing::readOutputs(dir_.path, kTag), expected);
}

// A rate that is not finite in period 5 of a later file (infiltration
// beneath irrigated land: a cap without end over land that takes endless
// rain) and in period 180 of the first (pumping: an ET that is NaN).
void notFiniteInTwoFiles(ScenarioFiles& f) {
  replaceLine(f[paramFile("infil_max_factors-irr")], 3, "Infinity");
  setCell(table(f, "ppt-irr"), 5, 3, "Infinity");
  setCell(table(f, "et-irr"), 180, 3, "NaN");
}

// Several faults at once: the one reported is the first in the order of
// reading every table whole, in order, then walking the periods, then the
// output set's checks, then writing; however the runs of periods fall.
struct Faults {
  // `reported` is only the start of the message and pins down what the whole-table way says. The
  // walk is then held to that whole message.
  const char* name;
  std::function<void(ScenarioFiles&)> change;  // applied to generated(200, 5)
  std::string reported;                         // how the report starts
  const char* directory = nullptr;              // a directory put under this output name
};

// Paired faults usually sit far apart, such as rows 180 and 5 of 200, so that short runs meet them
// at different times and often in the wrong order. The walk must then hold back a fault until
// nothing that ranks before it can still turn up.
const Faults kFaultCases[] = {
    {"a bad cell late in a table, before one early in a later table",
     [](ScenarioFiles& f) {
       // Reading the tables side by side meets the fault of "soil-irr" in row 5 long before this
       // one, but "et-irr" is the earlier table and wins.
       setCell(table(f, "et-irr"), 180, 3, "x");
       setCell(table(f, "soil-irr"), 5, 2, "y");
     },
     "input-cropzones-et-irr-T.csv:180:3: Invalid double"},
    {"a bad cell, before a later table that is missing",
     [](ScenarioFiles& f) {
       // Erasing the entry leaves the file out of the directory altogether, a fault that opening
       // the tables would show before row 5 is read.
       setCell(table(f, "et-irr"), 5, 3, "x");
       f.erase(tableFile("muni_supply-semi", kTag));
     },
     "input-cropzones-et-irr-T.csv:5:3: Invalid double"},
    {"a bad cell, before a later table that is not UTF-8",
     [](ScenarioFiles& f) {
       // The byte FF occurs nowhere in valid UTF-8.
       setCell(table(f, "et-irr"), 5, 3, "x");
       setCell(table(f, "muni_supply-semi"), 200, 2, "1\xFF");
     },
     "input-cropzones-et-irr-T.csv:5:3: Invalid double"},
    {"bytes that are not UTF-8 late in a table, before a bad cell early in it",
     [](ScenarioFiles& f) {
       // Within one table the decoding of all its bytes ranks before the parsing of any cell, so
       // row 190 wins over row 5.
       setCell(table(f, "et-irr"), 5, 3, "x");
       setCell(table(f, "et-irr"), 190, 2, "1\xFF");
     },
     "input-cropzones-et-irr-T.csv:190:2: Failed to decode"},
    {"a bad cell late in a table, before a ragged row early in it",
     [](ScenarioFiles& f) {
       // Row 3 keeps its proper time, 60.0, but has five cells where row 1 has six. Every cell of
       // the table is parsed before row widths are compared.
       replaceLine(table(f, "et-irr"), 3, "60.0,1,2,3,4");
       setCell(table(f, "et-irr"), 190, 2, "x");
     },
     "input-cropzones-et-irr-T.csv:190:2: Invalid double"},
    {"a ragged row late in diversion, before a bad cell early in the next table",
     [](ScenarioFiles& f) {
       replaceLine(table(f, "diversion"), 180, "5370.0,1,2,3,4,5,6");
       setCell(table(f, "et-irr"), 2, 2, "x");
     },
     "input-cropzones-diversion-T.csv:180: row has 7 cell(s); row 1 has 6"},
    {"a ragged row late in diversion, before a period time early in it",
     [](ScenarioFiles& f) {
       // Row 10 should be at 270.0; 240.0 repeats the time of row 9. Row 160 has its right time,
       // 159 * 30 = 4770.0, and is only a cell short, and widths are checked before times.
       setCell(table(f, "diversion"), 10, 1, "240.0");
       replaceLine(table(f, "diversion"), 160, "4770.0,1,2,3,4");
     },
     "input-cropzones-diversion-T.csv:160: row has 5 cell(s); row 1 has 6"},
    {"a period time that does not increase, before a bad cell in a later table",
     [](ScenarioFiles& f) {
       // 2940.0 is the time of row 99, so row 100 is equal and not greater.
       setCell(table(f, "diversion"), 100, 1, "2940.0");
       setCell(table(f, "muni_supply-semi"), 2, 2, "x");
     },
     "input-cropzones-diversion-T.csv:100:1: period time 2940.0 must be greater"},
    {"lone carriage returns as line ends, then a bad cell",
     [](ScenarioFiles& f) {
       // The cell is set while the lines still end in '\n', which setCell needs to find row 150.
       setCell(table(f, "et-semi"), 150, 4, "x");
       table(f, "et-semi") = withLineEnds(table(f, "et-semi"), "\r");
     },
     "input-cropzones-et-semi-T.csv:150:4: Invalid double"},
    {"a bad cell late in the last table, before a season line missing early",
     [](ScenarioFiles& f) {
       keepLines(f[seasonFile(kTag)], 100);
       setCell(table(f, "muni_supply-semi"), 190, 2, "x");
     },
     "input-cropzones-muni_supply-semi-T.csv:190:2: Invalid double"},
    {"a season line that is no integer, before a table shorter than diversion",
     [](ScenarioFiles& f) {
       replaceLine(f[seasonFile(kTag)], 50, "x");
       keepLines(table(f, "soil-irr"), 150);
     },
     "input-cropzones-irr_season-T.dat:50: Invalid"},
    {"a table shorter than diversion, before a later season line",
     [](ScenarioFiles& f) {
       replaceLine(f[seasonFile(kTag)], 170, "x");
       keepLines(table(f, "soil-irr"), 150);
     },
     "input-cropzones-soil-irr-T.csv: has 150 row(s); row 151"},
    {"a land unit's parameter, before a table narrower than diversion",
     [](ScenarioFiles& f) {
       replaceLine(f[paramFile("et_factor")], 4, "x");
       table(f, "ppt-semi") = generated(200, 4)[tableFile("ppt-semi", kTag)];
     },
     "input-cropzones-et_factor.dat:4: Invalid double"},
    {"a rate that is not finite in an earlier file, in a later period",
     notFiniteInTwoFiles,
     "mf6-T-pumping_rates-irr.ts: period 180 (time 5370.0), column pump_irr02: the value is NaN"},
    {"a rate that is not finite, before a later season line that is no integer",
     [](ScenarioFiles& f) {
       // The rate goes wrong in period 20, but a fault in an input ranks before any fault in a
       // computed value, even one 130 periods later.
       setCell(table(f, "et-irr"), 20, 3, "NaN");
       replaceLine(f[seasonFile(kTag)], 150, "x");
     },
     "input-cropzones-irr_season-T.dat:150: Invalid"},
    {"a leakage fraction that is no number, after a bad cell late in the last table",
     [](ScenarioFiles& f) {
       f[paramFile("leakage_distribution")] = "x\n";
       setCell(table(f, "muni_supply-semi"), 190, 2, "x");
     },
     "input-cropzones-muni_supply-semi-T.csv:190:2: Invalid double"},
    {"a leakage fraction missing, before a rate that is not finite",
     [](ScenarioFiles& f) {
       // The file exists but is empty, hence the 0 lines in the message.
       f[paramFile("leakage_distribution")] = "";
       setCell(table(f, "et-irr"), 20, 3, "NaN");
     },
     "input-cropzones-leakage_distribution.dat: has 0 line(s); line 1"},
    {"a leakage fraction that is not finite, after a rate of an earlier file",
     [](ScenarioFiles& f) {
       // Infinity is a valid number to the parser, so this fault shows only in the check of the
       // outputs, where the pumping file comes first.
       f[paramFile("leakage_distribution")] = "Infinity\n";
       setCell(table(f, "et-irr"), 180, 3, "NaN");
     },
     "mf6-T-pumping_rates-irr.ts: period 180"},
    {"no stress period, before a leakage fraction that is no number",
     [](ScenarioFiles& f) {
       table(f, "diversion").clear();
       f[paramFile("leakage_distribution")] = "x\n";
     },
     "input-cropzones-diversion-T.csv: has no rows"},
    {"no stress period, after a bad cell in a later table",
     [](ScenarioFiles& f) {
       table(f, "diversion").clear();
       setCell(table(f, "et-irr"), 2, 2, "x");
     },
     "input-cropzones-et-irr-T.csv:2:2: Invalid double"},
    {"no land-unit column, before a bad cell in the next table",
     [](ScenarioFiles& f) {
       std::string times;
       for (int i = 0; i < 200; ++i) times += std::to_string(i * 30) + ".0\n";
       table(f, "diversion") = times;
       setCell(table(f, "et-irr"), 2, 2, "x");
     },
     "input-cropzones-diversion-T.csv:1: no land-unit column"},
    {"a table that holds only a byte-order mark, before a later season line",
     [](ScenarioFiles& f) {
       table(f, "et-irr") = "\xEF\xBB\xBF";
       replaceLine(f[seasonFile(kTag)], 150, "x");
     },
     "input-cropzones-et-irr-T.csv: has 0 row(s); row 1"},
    {"a bad cell in a row after the last period",
     [](ScenarioFiles& f) {
       // The table has 210 rows for 200 periods. Surplus rows are not used, but their cells must
       // still be numbers.
       table(f, "et-irr") = generated(210, 5)[tableFile("et-irr", kTag)];
       setCell(table(f, "et-irr"), 205, 2, "x");
     },
     "input-cropzones-et-irr-T.csv:205:2: Invalid double"},
    {"an output name taken by a directory, after a bad cell late in the last table",
     [](ScenarioFiles& f) { setCell(table(f, "muni_supply-semi"), 190, 2, "x"); },
     "input-cropzones-muni_supply-semi-T.csv:190:2: Invalid double",
     "mf6-T-canal_leakage_rates-b-area_dist.ts"},
    {"an output name taken by a directory, after a rate that is not finite",
     [](ScenarioFiles& f) { setCell(table(f, "et-irr"), 180, 3, "NaN"); },
     "mf6-T-pumping_rates-irr.ts: period 180", "mf6-T-canal_leakage_rates-b-area_dist.ts"},
    {"an output name taken by a directory", [](ScenarioFiles&) {},
     "mf6-T-canal_leakage_rates-b-area_dist.ts: Cannot write file",
     "mf6-T-canal_leakage_rates-b-area_dist.ts"},
};

// The expected message comes from the whole-table way and is first checked against the case's own
// text, so that both ways cannot drift to the same wrong fault. Every run must then give that
// exact message and leave the directory as it was.
TEST_F(Streamed, ReportsTheFirstFaultInTheOrderOfWholeTables) {
  for (const Faults& c : kFaultCases) {
    SCOPED_TRACE(c.name);
    ScenarioFiles files = generated(200, 5);
    c.change(files);
    // The earlier output of that name has to go first, as a directory cannot be created where a
    // file stands.
    const auto prepare = [&] {
      startWith(files);
      if (c.directory != nullptr) {
        fs::remove(dir_.path / c.directory);
        fs::create_directory(dir_.path / c.directory);
      }
    };
    prepare();
    const std::string expected = failureOf(writeWhole);
    EXPECT_THAT(expected, StartsWith(c.reported));
    for (const std::size_t cellsPerRun : kRunSizes) {
      SCOPED_TRACE(std::to_string(cellsPerRun) + " cells a run");
      prepare();
      const auto before = testing::snapshot(dir_.path);
      EXPECT_EQ(failureOf([&] { runTimeSeries(kTag, cellsPerRun); }), expected);
      EXPECT_EQ(testing::snapshot(dir_.path), before);
    }
  }
}

// Every input is read once: each stress table is opened once (counted by
// the system's notices of the directory's files being opened), and the
// faults are reported all the same.
TEST_F(Streamed, ReadsEachTableOnce) {
#ifndef __linux__
  GTEST_SKIP() << "the opens of a file are counted with Linux's inotify";
#else
  const std::vector<std::function<void(ScenarioFiles&)>> kChanges = {
      [](ScenarioFiles&) {},
      [](ScenarioFiles& f) {
        setCell(table(f, "diversion"), 190, 3, "x");
        setCell(table(f, "muni_supply-semi"), 2, 2, "y");
      },
      notFiniteInTwoFiles,
      [](ScenarioFiles& f) { keepLines(f[seasonFile(kTag)], 150); },
  };
  for (std::size_t n = 0; n < kChanges.size(); ++n) {
    SCOPED_TRACE("change " + std::to_string(n));
    ScenarioFiles files = generated(200, 5);
    kChanges[n](files);
    startWith(files);
    const std::string expected = failureOf(writeWhole);
    const auto outputs = testing::readOutputs(dir_.path, kTag);
    // The watch starts only after this reset, so that neither the whole-table run nor the writing
    // of the inputs is counted.
    startWith(files);
    // Without blocking, the read below returns -1 once the queue is empty and ends the loop;
    // otherwise it would wait for ever.
    const int notices = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(notices, 0);
    ASSERT_GE(inotify_add_watch(notices, ".", IN_OPEN), 0);
    EXPECT_EQ(failureOf([] { runTimeSeries(kTag, 20); }), expected);
    std::map<std::string, int> opens;
    // The buffer is read as inotify_event structures and must have their alignment.
    alignas(inotify_event) char buffer[1 << 16];
    for (ssize_t got; (got = read(notices, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        // A notice about the watched directory itself carries no name and is passed over.
        if (event->len > 0) ++opens[event->name];
        // Notices vary in size: `len` is the room taken by the name, padding included, and follows
        // the fixed part.
        at += sizeof(inotify_event) + event->len;
      }
    }
    close(notices);
    // At most one, not exactly one, because a failing run may end without opening every table. The
    // exact count for "diversion" also shows that the watch did record something.
    for (const char* dataset : kDatasetNames) {
      EXPECT_LE(opens[tableFile(dataset, kTag)], 1) << tableFile(dataset, kTag);
    }
    EXPECT_EQ(opens[tableFile("diversion", kTag)], 1);
    if (expected.empty()) {
      EXPECT_EQ(testing::readOutputs(dir_.path, kTag), outputs);
    }
  }
#endif
}

// ------------------------------------------------------------ the report

// Everything the report writes of `data`: the page and the three tables.
std::string reportText(const report::ReportData& data) {
  return report::composeHtml(data) + report::composePeriodsCsv(data) +
         report::composeLandsCsv(data) + report::composeObservationsCsv(data);
}

// A TDIS file of `periods` periods of 30 days.
report::TimeDiscretisation tdisOf(std::size_t periods) {
  // In a perioddata line of MODFLOW 6 the numbers are the period's length, its count of time steps
  // and the step multiplier.
  std::string text = "BEGIN options\n  TIME_UNITS days\nEND options\nBEGIN perioddata\n";
  for (std::size_t i = 0; i < periods; ++i) text += "  30.0 1 1.0\n";
  return mf6::parseTdis(text + "END perioddata\n", "sim.tdis");
}

// An empty `tdisPeriods` means that the report is made without a TDIS file.
struct ReportCase {
  const char* name;
  std::function<ScenarioFiles()> files;
  std::optional<std::size_t> tdisPeriods;
};

// The report gathered from the walk, run after run, is the report of the
// whole scenario to the byte: the period sums, the land volumes (whose last
// period's length is known only at the end), the pumping map, every check's
// places in their order, and the observation rows.
TEST_F(Streamed, GathersTheReportOfTheWholeScenarioAtAnySizeOfRun) {
  std::vector<ReportCase> cases;
  for (const WellFormed& scenario : kWellFormed) cases.push_back({scenario.name, scenario.files, {}});
  const ReportCase kMore[] = {
      {"findings in every walked check, and the TDIS file's last length",
       [] {
         ScenarioFiles files = generated(30, 7);
         replaceLine(files[seasonFile(kTag)], 5, "2");
         replaceLine(files[paramFile("infil_props-irr")], 3, "7.5");
         replaceLine(files[paramFile("runoff_factors")], 4, "0.3");
         setCell(table(files, "et-semi"), 4, 1, "95.0");
         setCell(table(files, "ppt-irr"), 9, 4, "Infinity");
         files[seasonFile(kTag)] += "1\n1\n";
         return files;
       },
       30},
      {"a TDIS file of other periods", [] { return generated(13, 5); }, 12},
      {"diversion a land unit short of every other table",
       [] {
         // "diversion" sets the number of land units, so here the fifth column of the other tables
         // is the surplus one.
         ScenarioFiles files = generated(13, 5);
         table(files, "diversion") = generated(13, 4)[tableFile("diversion", kTag)];
         return files;
       },
       {}},
      {"one period", [] { return generated(1, 5); }, {}},
  };
  cases.insert(cases.end(), std::begin(kMore), std::end(kMore));
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.name);
    startWith(c.files());
    // Makes a new value for each call, so no report works on what an earlier one was given.
    const auto tdis = [&]() -> std::optional<report::TimeDiscretisation> {
      if (c.tdisPeriods) return tdisOf(*c.tdisPeriods);
      return std::nullopt;
    };
    const std::string expected =
        reportText(report::collectReport(loadScenario(kTag), tdis(), std::nullopt, true));
    for (const std::size_t cellsPerRun : kRunSizes) {
      SCOPED_TRACE(std::to_string(cellsPerRun) + " cells a run");
      // The walk is handed the result of readParameterInputs, not a loaded scenario, and reads it
      // anew for each run size.
      EXPECT_EQ(reportText(report::streamReport(readParameterInputs(kTag), tdis(), std::nullopt,
                                                true, cellsPerRun)),
                expected);
    }
  }
}

// `reported` is not checked here because it describes the run that writes the series. Only the two
// ways of making the report are compared, and for a fault that does not stop a report both must
// give an empty string.
TEST_F(Streamed, TheReportFailsAsTheWholeScenarioDoes) {
  for (const Faults& c : kFaultCases) {
    if (c.directory != nullptr) continue;  // the report writes no series
    SCOPED_TRACE(c.name);
    ScenarioFiles files = generated(200, 5);
    c.change(files);
    startWith(files);
    const std::string expected =
        failureOf([] { report::collectReport(loadScenario(kTag), std::nullopt); });
    for (const std::size_t cellsPerRun : kRunSizes) {
      SCOPED_TRACE(std::to_string(cellsPerRun) + " cells a run");
      EXPECT_EQ(failureOf([&] {
                  report::streamReport(readParameterInputs(kTag), std::nullopt, std::nullopt, false,
                                       cellsPerRun);
                }),
                expected);
    }
  }
}

}  // namespace
}  // namespace cropzone
