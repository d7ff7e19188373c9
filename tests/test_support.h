// What the tests share: a temporary directory (also as the working
// directory of a test), files written into it and read back, the worked
// example scenario as file texts, the output names, and runs of the built
// programs. Nothing here takes the programs' code (test_scenarios.h does),
// so that a test of the command line is not relinked by an edit of it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

namespace cropzone::testing {

// A new empty directory under the system's temporary directory, removed
// with everything in it when the object goes.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::filesystem::path path;
};

// A test whose working directory is a fresh temporary directory, `dir_`; the
// previous one is restored however the test ends.
class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  TempDir dir_;
  std::filesystem::path previous_;
};

// Whether the file system of `dir` tells "a" and "A" apart: not by default
// on Windows and macOS.
bool namesAreCaseSensitive(const std::filesystem::path& dir);

// The path of a UTF-8 file name, and the UTF-8 text of a path's last part:
// on Windows a path made from a plain string takes it in the code page.
std::filesystem::path utf8Path(const std::string& text);
std::string utf8Name(const std::filesystem::path& path);

// The whole path of the directory `dir` as UTF-8, links resolved, as the
// program names its working directory in a report.
std::string utf8Directory(const std::filesystem::path& dir);

// Copies the files and folders inside `from` into the folder `to`, each copy
// writable whatever the original's permissions (a read-only model folder
// gives copies the tests may change and that their temporary folder can
// remove on every system).
void copyTree(const std::filesystem::path& from, const std::filesystem::path& to);

// Writes `content` as the whole file `name` inside `dir`.
void writeFile(const std::filesystem::path& dir, const std::string& name, const std::string& content);

// The whole content of a file.
std::string readFile(const std::filesystem::path& file);

// Replaces the first `from` in the file `name` of `dir` by `to`; fails the
// test when the file does not hold `from`.
void editFile(const std::filesystem::path& dir, const std::string& name, const std::string& from,
              const std::string& to);

// Every entry of `dir` (not below it) by its UTF-8 name: a regular file's
// content, or a mark for anything else.
std::map<std::string, std::string> snapshot(const std::filesystem::path& dir);

// ------------------------------------------------------------- scenarios

// The scenario tag of the tests that run whole scenarios.
inline const std::string kTag = "T";

// A scenario's files by name, with their texts.
using ScenarioFiles = std::map<std::string, std::string>;

// Input file names, spelled out here rather than taken from the program.
std::string paramFile(const std::string& key);
std::string seasonFile(const std::string& tag);
std::string tableFile(const std::string& dataset, const std::string& tag);

// The worked example of the land budget for scenario `tag`: one land unit,
// two stress periods, season flag 1 in both. Its outputs are in
// tests/fixtures/worked-example.
ScenarioFiles workedExample(const std::string& tag);

// Writes every file of `files` into `dir`.
void writeScenario(const std::filesystem::path& dir, const ScenarioFiles& files);

// ---------------------------------------------------------------- outputs

// The eight output file names of scenario `tag`, in the order they are written.
std::vector<std::string> outputNames(const std::string& tag);

// Content of an output file left by an earlier run: never what a run writes.
std::string earlierContent(const std::string& name);

// Puts an earlier run's file under every output name.
void writeEarlierOutputs(const std::filesystem::path& dir, const std::string& tag);

// The outputs of a successful run in `dir`, by name.
std::map<std::string, std::string> readOutputs(const std::filesystem::path& dir,
                                               const std::string& tag);

// ------------------------------------------------------------ whole runs

struct RunResult {
  int exitStatus = -1;  // the status the program exited with; -1 when killed
  std::string out;      // standard output
  std::string err;      // standard error
};

// Runs the built cropzone-ts with `args` in the working directory `dir`,
// with an empty standard input. A non-empty `prefix` is a command that runs
// the program in its turn (setpriv, timeout): its words come first, looked
// up in PATH, and the program's path follows them (POSIX systems only). On
// Windows the CR LF line ends of standard output and error come back as LF.
RunResult runProgram(const std::filesystem::path& dir, const std::vector<std::string>& args,
                     const std::vector<std::string>& prefix = {});

// Runs the built cropzone-report with `args` in `dir`, as runProgram does.
RunResult runReport(const std::filesystem::path& dir, const std::vector<std::string>& args,
                    const std::vector<std::string>& prefix = {});

// Runs the built cropzone-mf6 with `args` in `dir`, as runProgram does.
RunResult runModelProgram(const std::filesystem::path& dir, const std::vector<std::string>& args,
                          const std::vector<std::string>& prefix = {});

// Runs the built cropzone-pest with `args` in `dir`, as runProgram does.
RunResult runPestProgram(const std::filesystem::path& dir, const std::vector<std::string>& args,
                         const std::vector<std::string>& prefix = {});

// Runs the program `program` (a path, or a name looked up in PATH) with
// `args` in `dir`, as runProgram does: for MODFLOW 6 itself.
RunResult runExternal(const std::string& program, const std::filesystem::path& dir,
                      const std::vector<std::string>& args);

// Copies the input files of the bundled example (tag "demo") into `dir`.
void copyExample(const std::filesystem::path& dir);

// Copies the bundled example's MODFLOW 6 model (its grid, name files and the
// rest of the model but the files cropzone-mf6 writes) into `dir`.
void copyExampleModel(const std::filesystem::path& dir);

// Multiplies the period time (column 1) of every stress table of the
// example in `dir` by `factor` (written with 17 significant digits): the
// demo's days as seconds (86400), or a model of another length.
void scaleExampleTimes(const std::filesystem::path& dir, double factor);

// The bundled example laid out as a user lays out a PEST++ case: the model
// in `dir` (a TDIS file of the demo's periods in days, one time step in the
// steady-state period and three in each other, and an observation file of
// its own, demo.obs: the heads H_R2C3 and H_R4C5 into demo.head.csv), the
// scenario in `dir`/cropzone (with a well for land unit 1 too, which has
// none in the example), its time series written there and its
// packages wired into the model's name file (cropzone-mf6 --model ..
// --wire). Fails the test when a program fails.
void writeWiredExample(const std::filesystem::path& dir);

// The error number this system reports for `error`, and the words and number
// that end the report of a file error: "No such file or directory (errno 2)"
// on POSIX systems, the system's own words and "(Windows error 2)" on Windows.
// Only the failures the tests provoke on every system are known: a missing
// file, a directory where a file is wanted, no permission, no memory.
int systemErrorNumber(std::errc error);
std::string systemErrorText(std::errc error);

// A failed run of `program`: status 1, nothing on standard output, exactly
// the one line `message` on standard error, and the directory exactly as it
// was.
void expectFailedAndUntouched(const RunResult& result, const std::string& message,
                              const std::map<std::string, std::string>& before,
                              const std::filesystem::path& dir,
                              const std::string& program = "cropzone-ts");

}  // namespace cropzone::testing
