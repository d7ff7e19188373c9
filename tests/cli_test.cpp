// The program as a user runs it: the order in which a run reads its inputs,
// which failure it reports when several are present, the report's exact
// line, the exit status, and that a failed run creates or changes nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "test_support.h"

namespace cropzone::testing {
namespace {

namespace fs = std::filesystem;

const std::string kEnoent = systemErrorText(std::errc::no_such_file_or_directory);

std::string param(const std::string& key) { return paramFile(key); }
std::string table(const std::string& dataset) { return tableFile(dataset, "S1"); }

struct OrderCase {
  const char* name;
  std::vector<std::string> args;
  std::function<void(const fs::path&)> change;  // applied to the worked example of tag S1
  int exitStatus;
  std::string err;  // the whole of standard error; {dir} stands for the working directory
  bool needsCaseSensitiveNames = false;  // "S1" and "s1" must name different files
  bool needsControlsInNames = false;     // a file name may hold a line feed (not on Windows)
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class RunOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(RunOrder, ReportsTheFirstFailureAndChangesNothing) {
  const OrderCase& c = GetParam();
  TempDir dir;
  if (c.needsCaseSensitiveNames && !namesAreCaseSensitive(dir.path)) {
    GTEST_SKIP() << "the file system here does not tell names apart by case (Windows, macOS)";
  }
#ifdef _WIN32
  if (c.needsControlsInNames) GTEST_SKIP() << "Windows file names cannot hold control characters";
#endif
  writeScenario(dir.path, workedExample("S1"));
  c.change(dir.path);
  const auto before = snapshot(dir.path);

  const RunResult result = runProgram(dir.path, c.args);

  std::string err = c.err;
  if (const std::size_t at = err.find("{dir}"); at != std::string::npos) {
    err.replace(at, 5, utf8Directory(dir.path));
  }
  EXPECT_EQ(result.exitStatus, c.exitStatus);
  EXPECT_EQ(result.err, err);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(snapshot(dir.path), before) << "a failed run must create or change no file";
}

void remove(const fs::path& dir, const std::string& name) { fs::remove(dir / name); }

const OrderCase kOrderCases[] = {
    {"NoArgument", {}, [](const fs::path&) {}, 2,
     "cropzone-ts: error: the scenario tag is missing (usage: cropzone-ts SCENARIO)\n"},
    {"NoArgumentOpensNoFile", {}, [](const fs::path& d) { remove(d, param("infil_props-irr")); }, 2,
     "cropzone-ts: error: the scenario tag is missing (usage: cropzone-ts SCENARIO)\n"},
    {"TagWithSlashIsRefusedBeforeAnyRead", {"../S1"}, [](const fs::path&) {}, 2,
     "cropzone-ts: error: the scenario tag must not contain \"/\": \"../S1\" (usage: cropzone-ts "
     "SCENARIO)\n"},
    {"FirstParameterFileMissing", {"S1"},
     [](const fs::path& d) { remove(d, param("infil_props-irr")); }, 1,
     "cropzone-ts: error: input-cropzones-infil_props-irr.dat: Cannot open file: " + kEnoent +
         " in {dir}\n"},
    {"MissingSsFactorsBeforeAnyScalar", {"S1"},
     [](const fs::path& d) {
       remove(d, param("ss_factors"));
       writeFile(d, param("et_factor"), "x\n1.0\n");
     },
     1, "cropzone-ts: error: input-cropzones-ss_factors.dat: Cannot open file: " + kEnoent + "\n"},
    {"MissingSsFactorsBeforeBadInfilPropsScalar", {"S1"},
     [](const fs::path& d) {
       remove(d, param("ss_factors"));
       writeFile(d, param("infil_props-irr"), "one\n0.5\n");
     },
     1, "cropzone-ts: error: input-cropzones-ss_factors.dat: Cannot open file: " + kEnoent + "\n"},
    {"BadEtFactorScalarBeforeMissingSeasonFile", {"S1"},
     [](const fs::path& d) {
       writeFile(d, param("et_factor"), " 1,0\n1.0\n");
       remove(d, "input-cropzones-irr_season-S1.dat");
     },
     1,
     "cropzone-ts: error: input-cropzones-et_factor.dat:1: Invalid double: \" 1,0\" (a decimal "
     "comma? numbers take \".\" as the decimal point)\n"},
    {"ScalarsInTheirOrder", {"S1"},
     [](const fs::path& d) {
       writeFile(d, param("infil_props-irr"), "a\n0.5\n");  // converted fourth
       writeFile(d, param("runoff_factors"), "b\n0.3\n");   // converted third
     },
     1, "cropzone-ts: error: input-cropzones-runoff_factors.dat:1: Invalid double: \"b\"\n"},
    {"SsFactorsWithTwoLines", {"S1"},
     [](const fs::path& d) { writeFile(d, param("ss_factors"), "0.5\n0.5\n"); }, 1,
     "cropzone-ts: error: input-cropzones-ss_factors.dat: has 2 line(s); line 3 (the steady-state "
     "runoff scale) is missing\n"},
    {"TagIsUsedUnchanged", {"s1"}, [](const fs::path&) {}, 1,
     "cropzone-ts: error: input-cropzones-irr_season-s1.dat: Cannot open file: " + kEnoent +
         " in {dir}\n",
     true},
    {"MissingSoilSemiAfterSixTables", {"S1"},
     [](const fs::path& d) {
       remove(d, table("soil-semi"));
       remove(d, table("muni_supply-semi"));
     },
     1, "cropzone-ts: error: input-cropzones-soil-semi-S1.csv: Cannot open file: " + kEnoent + "\n"},
    {"MissingTableBeforeBadPerLandLine", {"S1"},
     [](const fs::path& d) {
       writeFile(d, param("leakage_props"), "0.5\nnone\n");
       remove(d, table("muni_supply-semi"));
     },
     1,
     "cropzone-ts: error: input-cropzones-muni_supply-semi-S1.csv: Cannot open file: " + kEnoent +
         "\n"},
    {"BadCellNamesLineAndColumn", {"S1"},
     [](const fs::path& d) { writeFile(d, table("et-irr"), "0,4.0\n31,4.0,1,2,n/a\n"); }, 1,
     "cropzone-ts: error: input-cropzones-et-irr-S1.csv:2:5: Invalid double: \"n/a\" (a missing "
     "value? every cell needs a number: fill it in (0 where nothing flows))\n"},
    {"HeaderLineIsNoNumber", {"S1"},
     [](const fs::path& d) { writeFile(d, table("diversion"), "time,lu1\n0,10.0\n31,5.0\n"); }, 1,
     "cropzone-ts: error: input-cropzones-diversion-S1.csv:1:1: Invalid double: \"time\" (a header "
     "row? stress tables have none: row 1 is the first stress period)\n"},
    {"TableNotUtf8", {"S1"},
     [](const fs::path& d) { writeFile(d, table("ppt-semi"), "0,0.5\n31,0\xE9\n"); }, 1,
     "cropzone-ts: error: input-cropzones-ppt-semi-S1.csv:2:2: Failed to decode data using "
     "encoding 'utf-8'\n"},
    {"BadPerLandLineMetInTheBalance", {"S1"},
     [](const fs::path& d) { writeFile(d, param("runoff_factors"), "1.0\n0.3x\n"); }, 1,
     "cropzone-ts: error: input-cropzones-runoff_factors.dat:2: Invalid double: \"0.3x\"\n"},
    {"SeasonLineNotAnInteger", {"S1"},
     [](const fs::path& d) { writeFile(d, "input-cropzones-irr_season-S1.dat", "1\n1.0\n"); }, 1,
     "cropzone-ts: error: input-cropzones-irr_season-S1.dat:2: Invalid radix-10 number at "
     "character 0: \"1.0\" (a season flag is a whole number: 1 or 0, without a decimal "
     "point)\n"},
    {"BadLeakageFractionSurfacesOnlyInTheOutputStage", {"S1"},
     [](const fs::path& d) { writeFile(d, param("leakage_distribution"), "quarter\n"); }, 1,
     "cropzone-ts: error: input-cropzones-leakage_distribution.dat:1: Invalid double: "
     "\"quarter\"\n"},
    {"EmptyLeakageDistribution", {"S1"},
     [](const fs::path& d) { writeFile(d, param("leakage_distribution"), ""); }, 1,
     "cropzone-ts: error: input-cropzones-leakage_distribution.dat: has 0 line(s); line 1 (the "
     "leakage fraction) is missing\n"},
    {"NoStressPeriod", {"S1"},
     [](const fs::path& d) { writeFile(d, table("diversion"), ""); }, 1,
     "cropzone-ts: error: input-cropzones-diversion-S1.csv: has no rows: there is no stress "
     "period to write\n"},
    // Inputs that read but would give files MODFLOW 6 refuses or misreads.
    {"ThousandsSeparatorInATable", {"S1"},
     [](const fs::path& d) { writeFile(d, table("et-irr"), "0,4.0\n31,36,000.0\n"); }, 1,
     "cropzone-ts: error: input-cropzones-et-irr-S1.csv:2: row has 3 cell(s); row 1 has 2 (a "
     "\",\" inside a number, such as a thousands separator?)\n"},
    {"ThousandsSeparatorInDiversionIsBlamedOnDiversion", {"S1"},
     [](const fs::path& d) { writeFile(d, table("diversion"), "0,10.0\n31,5,000.0\n"); }, 1,
     "cropzone-ts: error: input-cropzones-diversion-S1.csv:2: row has 3 cell(s); row 1 has 2 (a "
     "\",\" inside a number, such as a thousands separator?)\n"},
    // Every row of diversion split alike: a land unit more than the
    // parameter files have lines for, and the hint names the split.
    {"ThousandsSeparatorInEveryRowOfDiversion", {"S1"},
     [](const fs::path& d) { writeFile(d, table("diversion"), "0,10,000.0\n31,5,000.0\n"); }, 1,
     "cropzone-ts: error: input-cropzones-leakage_props.dat: has 2 line(s); line 3 (land unit 2) "
     "is missing (a thousands separator at input-cropzones-diversion-S1.csv:1:2? \"10,000.0\" "
     "reads as two cells, each a land unit, so that diversion has land units the parameter files "
     "lack: write numbers without separators)\n"},
    {"RaggedDiversion", {"S1"},
     [](const fs::path& d) { writeFile(d, table("diversion"), "0,10.0,4.0,1\n31,5.0\n"); }, 1,
     "cropzone-ts: error: input-cropzones-diversion-S1.csv:2: row has 2 cell(s); row 1 has 4\n"},
    {"NoLandUnitColumn", {"S1"},
     [](const fs::path& d) { writeFile(d, table("diversion"), "0\n31\n"); }, 1,
     "cropzone-ts: error: input-cropzones-diversion-S1.csv:1: no land-unit column: every row "
     "needs the period time and one value per land unit\n"},
    {"TimesThatDoNotIncrease", {"S1"},
     [](const fs::path& d) { writeFile(d, table("diversion"), "59,10.0\n31,5.0\n"); }, 1,
     "cropzone-ts: error: input-cropzones-diversion-S1.csv:2:1: period time 31.0 must be greater "
     "than the previous one (59.0)\n"},
    {"NaNCellNamesTheFirstValueAndWhereItCameFrom", {"S1"},
     [](const fs::path& d) { writeFile(d, table("et-irr"), "0,4.0\n31,NaN\n"); }, 1,
     "cropzone-ts: error: mf6-S1-pumping_rates-irr.ts: period 2 (time 31.0), column pump_irr01: "
     "the value is NaN, which MODFLOW 6 cannot read (from input-cropzones-et-irr-S1.csv:2:2, "
     "which is NaN)\n"},
    {"CellPastTheLargestNumber", {"S1"},
     [](const fs::path& d) { writeFile(d, table("diversion"), "0,10.0\n31,1e400\n"); }, 1,
     "cropzone-ts: error: mf6-S1-pumping_rates-irr.ts: period 2 (time 31.0), column pump_irr01: "
     "the value is NaN, which MODFLOW 6 cannot read (from input-cropzones-diversion-S1.csv:2:2, "
     "which is Infinity)\n"},
    {"LeakageOnlyFromItsOwnInputs", {"S1"},
     [](const fs::path& d) {
       writeFile(d, table("diversion"), "0,10.0\n31,5.0\n");
       writeFile(d, param("leakage_props"), "0.5\n-Infinity\n");
     },
     1,
     "cropzone-ts: error: mf6-S1-pumping_rates-irr.ts: period 1 (time 0.0), column pump_irr01: "
     "the value is NaN, which MODFLOW 6 cannot read (from input-cropzones-leakage_props.dat:2, "
     "which is -Infinity)\n"},
    {"OverflowFromFiniteInputs", {"S1"},
     // ET of 4e307 weighs the irrigated share to 4.5 x 6e307 / 8.5e307: past
     // the largest double, so the semi-irrigated share is -Infinity.
     [](const fs::path& d) { writeFile(d, param("et_factor"), "1.0\n1e307\n"); }, 1,
     "cropzone-ts: error: mf6-S1-pumping_rates-semi.ts: period 2 (time 31.0), column pump_sem01: "
     "the value is -Infinity, which MODFLOW 6 cannot read (every input of land unit 1 is finite: "
     "its budget overflows the range of numbers)\n"},
    {"LeakageFractionNotFinite", {"S1"},
     [](const fs::path& d) { writeFile(d, param("leakage_distribution"), "NaN\n"); }, 1,
     "cropzone-ts: error: mf6-S1-canal_leakage_rates-a-canal_dist.ts: scale factor (SFAC): the "
     "value is NaN, which MODFLOW 6 cannot read (from input-cropzones-leakage_distribution.dat:1)\n"},
    // Reports stay on one line and show every character.
    {"TagWithALineFeedIsEscapedInTheFileName", {"a\nb"}, [](const fs::path&) {}, 1,
     "cropzone-ts: error: \"input-cropzones-irr_season-a\\nb.dat\": Cannot open file: " + kEnoent +
         " in {dir}\n",
     false, true},
    {"TagWithAZeroWidthSpaceIsEscapedInTheFileName", {"a\u200Bb"}, [](const fs::path&) {}, 1,
     "cropzone-ts: error: \"input-cropzones-irr_season-a\\u{200B}b.dat\": Cannot open file: " +
         kEnoent + " in {dir}\n"},
    {"ZeroWidthSpaceShows", {"S1"},
     [](const fs::path& d) { writeFile(d, param("leakage_props"), "0.5\n0.2\u200B\n"); }, 1,
     "cropzone-ts: error: input-cropzones-leakage_props.dat:2: Invalid double: "
     "\"0.2\\u{200B}\"\n"},
};

INSTANTIATE_TEST_SUITE_P(Cli, RunOrder, ::testing::ValuesIn(kOrderCases),
                         [](const auto& param) { return std::string(param.param.name); });

// On Windows a backslash and a drive colon lead out of the working directory
// as "/" does, and are refused; elsewhere they are ordinary characters of a
// file name, and such a tag is used as given.
TEST(Cli, TagsThatWouldLeaveTheWorkingDirectory) {
#ifdef _WIN32
  const struct {
    const char* tag;
    const char* shown;  // the character named in the report, quoted
  } refused[] = {{"..\\S1", "\"\\\\\""}, {"C:S1", "\":\""}, {"a:b/c", "\":\""}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.tag);
    TempDir dir;
    writeScenario(dir.path, workedExample("S1"));
    const auto before = snapshot(dir.path);
    const RunResult result = runProgram(dir.path, {c.tag});
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.err, "cropzone-ts: error: the scenario tag must not contain " +
                              std::string(c.shown) + ": " + quoted(c.tag) +
                              " (usage: cropzone-ts SCENARIO)\n");
    EXPECT_EQ(snapshot(dir.path), before);
  }
#else
  const std::string tag = "a\\b:c";
  TempDir dir;
  writeScenario(dir.path, workedExample(tag));
  const RunResult result = runProgram(dir.path, {tag});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  for (const std::string& name : outputNames(tag)) EXPECT_TRUE(fs::exists(dir.path / name)) << name;
#endif
}

// A tag in any script reaches the file names unchanged, and the report of a
// failure names such a file as it is: on Windows through the wide-character
// command line and file interface, whatever the code page.
TEST(Cli, NonAsciiTagNamesTheFiles) {
  const std::string tag = "Z\u00FCrich-\u03B2-\u6C34";
  TempDir dir;
  writeScenario(dir.path, workedExample(tag));
  const RunResult result = runProgram(dir.path, {tag});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  for (const std::string& name : outputNames(tag)) {
    EXPECT_TRUE(fs::exists(dir.path / utf8Path(name))) << name;
  }
  fs::remove(dir.path / utf8Path(seasonFile(tag)));
  EXPECT_EQ(runProgram(dir.path, {tag}).err,
            "cropzone-ts: error: " + seasonFile(tag) + ": Cannot open file: " + kEnoent + " in " +
                utf8Directory(dir.path) + "\n");
}

// The worked example through the whole program: every output byte for byte
// as the expected files hold them.
TEST(Cli, WorkedExampleWritesTheExpectedFiles) {
  TempDir dir;
  writeScenario(dir.path, workedExample("S1"));
  const RunResult result = runProgram(dir.path, {"S1"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  const fs::path expected = fs::path(CROPZONE_SOURCE_DIR) / "tests/fixtures/worked-example";
  for (const std::string& name : outputNames("S1")) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::exists(dir.path / name));
    EXPECT_EQ(readFile(dir.path / name), readFile(expected / name));
  }
  EXPECT_EQ(snapshot(dir.path).size(), 18u + outputNames("S1").size())
      << "the inputs and the outputs, nothing else";
}

// Further arguments are ignored; a second run replaces the outputs whole.
TEST(Cli, ExtraArgumentsAreIgnoredAndRerunsReplaceOutputs) {
  TempDir dir;
  writeScenario(dir.path, workedExample("S1"));
  const std::string longer(100000, 'x');
  for (const std::string& name : outputNames("S1")) writeFile(dir.path, name, longer);
  ASSERT_EQ(runProgram(dir.path, {"S1", "extra", "--ignored"}).exitStatus, 0);
  const auto first = snapshot(dir.path);
  for (const std::string& name : outputNames("S1")) {
    EXPECT_LT(first.at(name).size(), 1000u) << name << " must be replaced whole";
  }
  ASSERT_EQ(runProgram(dir.path, {"S1"}).exitStatus, 0);
  EXPECT_EQ(snapshot(dir.path), first);
}

// Both programs take the working directory's lock before they look at
// their output names and hold it until their files are in place: while
// another program holds it, they wait and write nothing; then they finish.
TEST(Cli, ProgramsWaitWhileTheDirectoryIsLocked) {
  TempDir dir;
  writeScenario(dir.path, workedExample("S1"));
  std::optional<platform::DirectoryLock> lock;
  const fs::path previous = fs::current_path();
  fs::current_path(dir.path);
  lock.emplace(std::move(*platform::lockWorkingDirectory()));
  fs::current_path(previous);
  if (lock->value == platform::DirectoryLock::kNone) {
    GTEST_SKIP() << "the temporary directory's file system cannot be locked";
  }
  std::atomic<int> finished{0};
  RunResult run, report;
  std::thread first([&] {
    run = runProgram(dir.path, {"S1"});
    ++finished;
  });
  std::thread second([&] {
    report = runReport(dir.path, {"S1"});
    ++finished;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(finished.load(), 0) << "a program wrote while the directory was locked";
  EXPECT_FALSE(fs::exists(dir.path / outputNames("S1")[0]));
  EXPECT_FALSE(fs::exists(dir.path / "report-S1.html"));
  lock.reset();
  first.join();
  second.join();
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(report.exitStatus, 0) << report.err;
  EXPECT_TRUE(fs::exists(dir.path / outputNames("S1")[0]));
  EXPECT_TRUE(fs::exists(dir.path / "report-S1.html"));
}

// An environment variable set while the object lives, for the programs the
// test starts; unset after.
struct EnvironmentSetting {
  EnvironmentSetting(const char* name_, const char* value) : name(name_) {
#ifdef _WIN32
    _putenv_s(name, value);
#else
    setenv(name, value, 1);
#endif
  }
  ~EnvironmentSetting() {
#ifdef _WIN32
    _putenv_s(name, "");
#else
    unsetenv(name);
#endif
  }
  const char* name;
};

// The lock of a directory held by a thread of the test (a Windows mutex is
// its owning thread's to give up) until `release` or, so that a program
// that would wait for ever still ends, a minute.
struct LockHeldElsewhere {
  explicit LockHeldElsewhere(const fs::path& dir) {
    thread = std::thread([this, dir] {
      std::unique_lock<std::mutex> hold(mutex);
      const fs::path previous = fs::current_path();
      fs::current_path(dir);
      std::optional<platform::DirectoryLock> lock = platform::lockWorkingDirectory();
      fs::current_path(previous);
      held = lock && lock->value != platform::DirectoryLock::kNone;
      taken = true;
      changed.notify_all();
      changed.wait_for(hold, std::chrono::minutes(1), [this] { return released; });
    });
    std::unique_lock<std::mutex> hold(mutex);
    changed.wait(hold, [this] { return taken; });
  }
  ~LockHeldElsewhere() {
    {
      const std::lock_guard<std::mutex> hold(mutex);
      released = true;
    }
    changed.notify_all();
    thread.join();
  }
  std::mutex mutex;
  std::condition_variable changed;
  bool taken = false, held = false, released = false;
  std::thread thread;
};

// A program that waits for another's lock says so after a moment, naming
// the holder where the system tells (here the test itself), and
// CROPZONE_LOCK_WAIT bounds the wait: past it the run ends, having written
// nothing. A value that is no whole number of seconds is refused.
TEST(Cli, WaitForTheLockIsToldAndBounded) {
  TempDir dir;
  writeScenario(dir.path, workedExample("S1"));
  const auto before = snapshot(dir.path);
  {
    // Refused whether or not there is a wait.
    const EnvironmentSetting wait("CROPZONE_LOCK_WAIT", "soon");
    const RunResult result = runProgram(dir.path, {"S1"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err,
              "cropzone-ts: error: CROPZONE_LOCK_WAIT: Invalid number: \"soon\" (the most seconds "
              "to wait for another program's lock on the working directory: a whole number of up "
              "to 9 digits, 0 not to wait)\n");
    EXPECT_EQ(snapshot(dir.path), before);
  }
  const LockHeldElsewhere lock(dir.path);
  if (!lock.held) GTEST_SKIP() << "the temporary directory's file system cannot be locked";
#if defined(__linux__) && !defined(CROPZONE_PLAIN_POSIX)
  const std::string holder = "cli_test (process " + std::to_string(getpid()) + ", started ";
#else
  const std::string holder = "another program";
#endif
  const std::string refused = "cropzone-ts: error: " + utf8Directory(dir.path) + ": Cannot lock directory (";
  const std::string nothing = ": nothing was written; run again once it is done)\n";
  struct Case {
    const char* limit;
    std::string notice;  // "" for none
    std::string end;     // how the error ends, after the holder
  };
  const Case cases[] = {
      {"3", ", which holds the lock of the working directory (another run writing here?); at most 3 s "
            "in all, as CROPZONE_LOCK_WAIT says\n",
       " holds the directory's lock and did not give it up within the 3 s that CROPZONE_LOCK_WAIT "
       "allows" + nothing},
      {"0", "", " holds the directory's lock and CROPZONE_LOCK_WAIT=0 allows no wait" + nothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("CROPZONE_LOCK_WAIT=") + c.limit);
    const EnvironmentSetting wait("CROPZONE_LOCK_WAIT", c.limit);
    const RunResult result = runProgram(dir.path, {"S1"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    const std::size_t error = result.err.find(refused);
    ASSERT_NE(error, std::string::npos) << result.err;
    if (c.notice.empty()) {
      EXPECT_EQ(error, 0u) << result.err;
    } else {
      const std::string notice = result.err.substr(0, error);
      EXPECT_TRUE(notice.starts_with("cropzone-ts: waiting since ")) << notice;
      EXPECT_THAT(notice, ::testing::HasSubstr(" for " + holder));
      EXPECT_TRUE(notice.ends_with(c.notice)) << notice;
    }
    const std::string rest = result.err.substr(error + refused.size());
    EXPECT_TRUE(rest.starts_with(holder)) << rest;
    EXPECT_TRUE(rest.ends_with(c.end)) << rest;
    EXPECT_EQ(snapshot(dir.path), before);
  }
}

// A replaced output keeps the permissions of the file it replaces, as when a
// file is overwritten in place; a new one gets the usual ones.
TEST(Cli, ReplacedOutputsKeepTheirPermissions) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files have a read-only attribute, no permission bits to keep";
#endif
  TempDir dir;
  writeScenario(dir.path, workedExample("S1"));
  const std::vector<std::string> names = outputNames("S1");
  writeFile(dir.path, names[0], "earlier");
  fs::permissions(dir.path / names[0], fs::perms::owner_read | fs::perms::owner_write |
                                           fs::perms::group_read);
  const RunResult result = runProgram(dir.path, {"S1"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_NE(readFile(dir.path / names[0]), "earlier");
  EXPECT_EQ(fs::status(dir.path / names[0]).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_NE(fs::status(dir.path / names[1]).permissions() & fs::perms::owner_write,
            fs::perms::none);
}

// Help and version go to standard output, read no file and exit 0; they are
// the only arguments not taken as a tag.
TEST(Cli, HelpAndVersion) {
  TempDir dir;
  for (const char* help : {"-h", "--help"}) {
    const RunResult result = runProgram(dir.path, {help});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_THAT(result.out, ::testing::StartsWith("Usage: cropzone-ts SCENARIO\n"));
    EXPECT_EQ(result.err, "");
  }
  const RunResult version = runProgram(dir.path, {"--version", "ignored"});
  EXPECT_EQ(version.exitStatus, 0);
  ASSERT_TRUE(version.out.starts_with("cropzone-ts ") && version.out.ends_with("\n"))
      << version.out;
  const std::string number = version.out.substr(12, version.out.size() - 13);
  EXPECT_TRUE(!number.empty() && number.find_first_not_of("0123456789.") == std::string::npos)
      << number;
  EXPECT_TRUE(fs::is_empty(dir.path));
  // Anything else is a tag, an option-like one too.
  const RunResult other = runProgram(dir.path, {"-v"});
  EXPECT_EQ(other.exitStatus, 1);
  EXPECT_THAT(other.err, ::testing::HasSubstr("input-cropzones-infil_props-irr.dat: Cannot open"));
}

// The empty tag is a tag like any other; a tag with spaces too.
TEST(Cli, EmptyAndSpacedTagsAreUsedAsGiven) {
  for (const std::string tag : {"", " S 1 "}) {
    SCOPED_TRACE("tag \"" + tag + "\"");
    TempDir dir;
    writeScenario(dir.path, workedExample(tag));
    const RunResult result = runProgram(dir.path, {tag});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    for (const std::string& name : outputNames(tag)) EXPECT_TRUE(fs::exists(dir.path / name)) << name;
  }
}

}  // namespace
}  // namespace cropzone::testing
