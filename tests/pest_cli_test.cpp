// cropzone-pest run as a user runs it, in the scenario's folder beside the
// bundled example's model: what it writes, and every error it reports
// before anything is written, the directory left exactly as it was. PEST++
// itself runs the case in pestpp_test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "test_support.h"

namespace cropzone::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Runs the command-line programs against a temporary copy of the example and checks exit status,
// printed text and files on disk. The fixture builds the example, with the scenario's folder
// inside the model's, so its tests run the program from the scenario folder and reach the model as
// "..". One test follows a successful run through the control file, the forward script and the
// notes. The refusal tests put their bad input in place, take a snapshot, run, then compare the
// folder with the snapshot; that order matters, since a later write would count as a change. The
// misuse test looks only at the exit status and the message, and the last test does the same kind
// of work for the report program, without the fixture.
class PestProgram : public InTempDir {
 protected:
  // A fatal assertion inside writeWiredExample only leaves that helper, so the failure has to be
  // asked for here. Returning with it recorded keeps googletest from running the test body on a
  // half-built example.
  void SetUp() override {
    InTempDir::SetUp();
    writeWiredExample(dir_.path);
    if (HasFatalFailure()) return;
    scenario_ = dir_.path / "cropzone";
  }

  // Writes the measured rows first, then runs with the options placed between the fixed arguments
  // and the scenario tag, which stays last. As it writes into the folder itself, tests that
  // compare snapshots call runPestProgram directly.
  RunResult pest(const std::string& measured, std::vector<std::string> options = {}) {
    writeFile(scenario_, "measured.csv", measured);
    std::vector<std::string> args = {"--model", "..", "--measured", "measured.csv"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("demo");
    return runPestProgram(scenario_, args);
  }

  // Both the folder the program runs in and the one its files are expected in; relative names such
  // as ".." and "measured.csv" resolve from here.
  fs::path scenario_;
};

TEST_F(PestProgram, WritesTheCaseBesideTheScenarioAndSaysWhat) {
  // Each of the three rows is found in a different output file: the heads, the pumping
  // observations and the report's observations. The two parameter files give 4 land units each, so
  // 8 parameters; fixing unit 4 and tying unit 3 to unit 2 act on both files, hence 2 fixed and 2
  // tied.
  const RunResult result = pest("name,time,value\nh_r2c3,59,51.5\nlu0002_pump_irr,181,-6000\n"
                                "pump_irr:3,181,-4000\n",
                                {"--parameters", "leakage_props,et_factor", "--fix", "4", "--tie", "3=2"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            "demo.pst: 8 parameters (2 fixed, 2 tied) in 2 templates, 3 observations in 3 "
            "instruction files; run pestpp-ies demo.pst here (pest-demo-commands.txt: on many "
            "machines)\n");
  // The two .tpl and three .ins names here are the templates and instruction files counted in the
  // printed summary.
  for (const char* name : {"demo.pst", "pest-demo-leakage_props.tpl", "pest-demo-et_factor.tpl",
                           "pest-demo-demo.head.ins", "pest-demo-mf6-demo-pumping.obs.ins",
                           "pest-demo-balance-demo-observations.ins", "pest-demo-forward.sh",
                           "pest-demo-forward.cmd", "pest-demo-parameters.csv",
                           "pest-demo-observations.csv", "pest-demo-commands.txt"}) {
    EXPECT_TRUE(fs::exists(scenario_ / name)) << name;
  }
  // The model's CSV is named from the scenario's folder; the model runs in
  // the folder above, whose listings go with the last run's outputs.
  const std::string pst = readFile(scenario_ / "demo.pst");
  EXPECT_THAT(pst, HasSubstr("* model output\npest-demo-demo.head.ins ../demo.head.csv\n"
                             "pest-demo-mf6-demo-pumping.obs.ins mf6-demo-pumping.obs.csv\n"));
  // lkp_3 (0.25) follows lkp_2 (0.22), whose range ends where lkp_3's
  // reaches 1.
  EXPECT_THAT(pst, HasSubstr("lkp_2 none relative 0.22 0.0 0.8799999999999999 leakage_props"));
  // The tied parameter keeps its own range of 0 to 1. Its ratio to lkp_2 is 0.25 / 0.22, about
  // 1.136, so lkp_2 may rise to about 1 / 1.136 = 0.88 before lkp_3 passes 1.
  EXPECT_THAT(pst, HasSubstr("lkp_3 tied relative 0.25 0.0 1.0 leakage_props"));
  EXPECT_THAT(pst, HasSubstr("lkp_4 fixed relative 0.12"));
  // The follower comes first and the one it follows second, the same order as in "3=2". The
  // newlines on both sides make the match a whole line, not part of a parameter's row.
  EXPECT_THAT(pst, HasSubstr("\nlkp_3 lkp_2\n"));
  const std::string forward = readFile(scenario_ / "pest-demo-forward.sh");
  EXPECT_THAT(forward, HasSubstr("../demo.head.csv"));
  EXPECT_THAT(forward, HasSubstr(" ../mfsim.lst ../demo.lst || exit 1\n"));
  // The parentheses run cd in a subshell, so the script's later commands still start in the
  // scenario folder; a failed model run ends the script with status 1.
  EXPECT_THAT(forward, HasSubstr("(cd .. && \"$MF6\") || exit 1\n"));
  EXPECT_THAT(readFile(scenario_ / "pest-demo-commands.txt"),
              HasSubstr("start the agent in its folder cropzone."));
}

// Messages begin with file:row:column, counted from 1. The first case has a good first row, so its
// error is at 2:1. The time 45 falls between two time steps and both neighbours are named, while
// 400 lies past the last period and only 365 is.
TEST_F(PestProgram, MeasuredDataIsCheckedBeforeAnythingIsWritten) {
  struct Case {
    std::string measured;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {"h_r2c3,59,51.5\nh_r9c9,59,50\n",
            "measured.csv:2:1: \"h_r9c9\" is no observation of the model (its observation files name "
            "H_R2C3, H_R4C5, LU0001_PUMP_IRR, LU0001_PUMP_SEMI, LU0002_PUMP_IRR, LU0002_PUMP_SEMI and 20 "
            "more) and no term of the report (such as diverted, leakage, leakage_canal, "
            "leakage_area, runoff, available and 109 more, or TERM:LAND for one land unit)"},
           {"h_r2c3,45,51.5\n",
            "measured.csv:1:2: the time 45.0 is not a time demo.head.csv writes H_R2C3 at (the end "
            "of each time step): the nearest are 40.333333333333336 and 49.66666666666667"},
           {"pump_irr,400,-1\n",
            "measured.csv:1:2: the time 400.0 is not a time balance-demo-periods.csv writes pump_irr "
            "at (the start of each stress period): the last is 365.0"},
           {"h_r2c3,59,Infinity\n", "measured.csv:1:3: the value Infinity is not finite: give a number"},
       }) {
    writeFile(scenario_, "measured.csv", c.measured);
    // Taken anew for each case, after measured.csv is replaced, so the test's own write is not
    // mistaken for the program's.
    const auto before = snapshot(scenario_);
    const RunResult result =
        runPestProgram(scenario_, {"--model", "..", "--measured", "measured.csv", "demo"});
    expectFailedAndUntouched(result, c.message, before, scenario_, "cropzone-pest");
  }
}

TEST_F(PestProgram, AModelWithoutTheScenariosPackagesIsRefused) {
  // The model's name file as it was before cropzone-mf6 --wire.
  std::string names = readFile(dir_.path / "demo.nam");
  const std::size_t ours = names.find("  WEL6  cropzone/mf6-demo-pumping.wel");
  // Without this stop, erase would throw on a position of npos if the example's name file no
  // longer held the line.
  ASSERT_NE(ours, std::string::npos) << names;
  // The count runs through the newline, so no blank line stays behind. Were the line the last one
  // without a newline, npos + 1 wraps to 0 and the count becomes huge, which erase cuts off at the
  // end of the text.
  names.erase(ours, names.find('\n', ours) + 1 - ours);
  writeFile(dir_.path, "demo.nam", names);
  writeFile(scenario_, "measured.csv", "h_r2c3,59,51.5\n");
  const auto before = snapshot(scenario_);
  const RunResult result =
      runPestProgram(scenario_, {"--model", "..", "--measured", "measured.csv", "demo"});
  expectFailedAndUntouched(
      result,
      "mf6-demo-name-file-lines.txt:9: the model's name file ../demo.nam has no line for "
      "cropzone/mf6-demo-pumping.wel, so the model would not take the scenario: run cropzone-mf6 "
      "--model .. --wire demo (or add the line by hand)",
      before, scenario_, "cropzone-pest");
}

// A file name of the model's that would end its double quotes in the
// Windows forward run, and let the rest be a command, is refused.
TEST_F(PestProgram, AModelFileThatWouldBreakTheWindowsForwardRunIsRefused) {
  writeFile(dir_.path, "demo.obs",
            "BEGIN CONTINUOUS FILEOUT 'heads\" & del *.dat & \".csv'\n  h_r2c3  HEAD  1 2 3\n"
            "END CONTINUOUS\n");
  // This row is read from the pumping observations, not from the heads file with the odd name: the
  // model's file is refused even though no measured value comes from it.
  writeFile(scenario_, "measured.csv", "lu0002_pump_irr,181,-6000\n");
  const auto before = snapshot(scenario_);
  const RunResult result =
      runPestProgram(scenario_, {"--model", "..", "--measured", "measured.csv", "demo"});
  expectFailedAndUntouched(result,
                           "../demo.nam: the model names the file \"../heads\\\" & del *.dat & "
                           "\\\".csv\", which holds a double quote or a control character: the "
                           "forward run for Windows cannot name it safely; rename it in the model",
                           before, scenario_, "cropzone-pest");
}

// No case creates m.csv, yet the errors speak of the options: they are reported ahead of any
// complaint about that file. Status 2 goes with these usage errors.
TEST_F(PestProgram, Misuse) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::string usage = " (usage: cropzone-pest [OPTIONS] [--] SCENARIO)";
  for (const Case& c : std::vector<Case>{
           {{"--model", "..", "demo"},
            "--measured names the measured data (name,time,value[,weight]); it is required (weight 0 "
            "records a value without fitting it)" + usage},
           {{"--measured", "m.csv", "demo"},
            "--model names the simulation the scenario feeds; it is required" + usage},
           {{"--model", "..", "--measured", "m.csv", "--fix", "0", "demo"},
            "--fix \"0\": land units are numbers from 1, separated by \",\", with ranges such as "
            "\"2-5\"" + usage},
           {{"--model", "..", "--measured", "m.csv", "--tie", "2,3", "demo"},
            "--tie \"2,3\": write the land units that follow, \"=\" and the one they follow: --tie "
            "2,3=1" + usage},
           {{"--model", "..", "--measured", "m.csv", "--parameters", "et_factor,leakage", "demo"},
            "--parameters names \"leakage\", which is no parameter file's key: the keys are "
            "infil_props-irr, infil_props-semi, infil_max_factors-irr, infil_max_factors-semi, "
            "leakage_props, runoff_factors, leakage_distribution, et_factor, ss_factors" + usage},
           {{"--model", "..", "--measured", "m.csv", "my case"},
            "the scenario tag \"my case\" holds \" \": a PEST++ case takes tags of letters, digits, "
            "\".\", \"_\", \"+\" and \"-\" (its control file and command line split at spaces and "
            "drop quotes)" + usage},
       }) {
    const RunResult result = runPestProgram(scenario_, c.args);
    EXPECT_EQ(result.exitStatus, 2) << c.message;
    // Compared as a whole, so any extra line on the error stream fails the case too.
    EXPECT_EQ(result.err, "cropzone-pest: error: " + c.message + "\n");
  }
}

// cropzone-report --pest DIR: the page's Ensemble section from PEST++'s
// results of a calibration of the example; a folder without them is an
// error before anything is written.
TEST(ReportOfACase, ThePageShowsTheEnsembleOrNothingIsWritten) {
  TempDir dir;
  copyExample(dir.path);
  const std::string fixture = std::string(CROPZONE_SOURCE_DIR) + "/tests/fixtures/pest";
  const RunResult shown = runReport(dir.path, {"--pest", fixture, "demo"});
  ASSERT_EQ(shown.exitStatus, 0) << shown.err;
  const std::string page = readFile(dir.path / "report-demo.html");
  EXPECT_THAT(page, HasSubstr("<li><a href=\"#ensemble\">Ensemble</a></li>"));
  EXPECT_THAT(page, HasSubstr("<section id=\"ensemble\">"));
  // Taken after the first run, so it includes report-demo.html: the failing run must leave the
  // finished page as it is, not just avoid making a new one.
  const auto before = snapshot(dir.path);
  // "." is the folder the report runs in, which holds the scenario but none of the calibration's
  // results.
  const RunResult missing = runReport(dir.path, {"--pest", ".", "demo"});
  // The middle of the message comes from systemErrorText because the wording for a file that is
  // not found differs between platforms.
  expectFailedAndUntouched(missing,
                           "demo.phi.actual.csv: Cannot open file: " +
                               systemErrorText(std::errc::no_such_file_or_directory) +
                               " (pestpp-ies demo.pst writes it)",
                           before, dir.path, "cropzone-report");
}

}  // namespace
}  // namespace cropzone::testing
