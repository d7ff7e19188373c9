// cropzone-report: the water balance of a scenario as a page to read and two
// tables to plot, and a check of its inputs before a model run.
//
//   cropzone-report [--tdis FILE] [--observed DIR] [--pest DIR] [--strict] [--observations] [--quiet] [--]
//                   SCENARIO
//
// Reads the scenario's inputs from the working directory as cropzone-ts does,
// computes the same balance, and writes report-SCENARIO.html,
// balance-SCENARIO-periods.csv and balance-SCENARIO-lands.csv there (with
// --observations also balance-SCENARIO-observations.csv), all or none.
// Prints every finding and note on standard error, as compilers print their
// diagnostics (unless --quiet), then the page's name and the number of
// findings on standard output.
// Exit status: 0 written; 3 written, with --strict, and a check found
// something; 1 an input could not be read or a file written (one line on
// standard error, no file changed); 2 misuse of the command line.
//
// It takes every tag that cropzone-ts takes: one that begins with "-" follows
// "--", after which no argument is an option (src/cli/command_line.h).
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "cli/command_line.h"
#include "errors.h"
#include "mf6/tdis.h"
#include "platform/platform.h"
#include "report/report.h"
#include "report/terminal.h"
#include "run/run.h"

namespace {

using cropzone::cli::Kind;

constexpr int kFound = 3;

constexpr cropzone::cli::Option kOptions[] = {
    {.name = "--tdis", .kind = Kind::kText, .value = "FILE", .takes = "a file name",
     .help = "compare the period times with the stress periods of a MODFLOW 6 TDIS file"},
    {.name = "--observed", .kind = Kind::kText, .value = "DIR", .takes = "a directory",
     .help = "compare the flows MODFLOW 6 applied, from the observation CSVs it wrote into DIR "
             "from cropzone-mf6's observation files, with the balance: land unit by land unit, "
             "target by target, time step by time step"},
    {.name = "--strict",
     .help = "exit with 3 when a check finds something: run cropzone-report --strict SCENARIO && "
             "cropzone-ts SCENARIO"},
    {.name = "--observations",
     .help = "also write balance-SCENARIO-observations.csv (the balance's own terms, for "
             "calibration; not the model's, see --observed)"},
    {.name = "--pest", .kind = Kind::kText, .value = "DIR", .takes = "a directory",
     .help = "show the results of the PEST++ case of cropzone-pest that pestpp-ies wrote into DIR: "
             "the objective function by iteration, each parameter's prior against its posterior, "
             "the measured values against the simulated ones"},
    {.name = "--quiet", .letter = "-q",
     .help = "print no finding or note, only the line of the page's name and the counts"},
};

constexpr cropzone::cli::Program kProgram{
    .name = "cropzone-report",
    .options = kOptions,
    .about =
        "Computes the water balance of the scenario SCENARIO from the inputs that\n"
        "cropzone-ts reads in the working directory, the same balance it writes, checks\n"
        "the inputs against each other, and writes in the working directory:\n"
        "  report-SCENARIO.html                  checks, summary, charts, closure\n"
        "  balance-SCENARIO-periods.csv          every term per stress period\n"
        "  balance-SCENARIO-lands.csv            every term per land unit, over the run\n"
        "  balance-SCENARIO-observations.csv     with --observations: every term per\n"
        "                                        period and land unit, for calibration\n"
        "All of them or none. It prints each finding and note on standard error, as\n"
        "FILE:LINE:CELL: finding: TEXT [CHECK] (the first ten of each check, then how\n"
        "many more), then the page's name and how many findings and notes the checks\n"
        "made on standard output.\n",
    .after =
        "Exit status: 0 written, 3 written with --strict and a finding, 1 an input could\n"
        "not be read or a file written (one line on standard error, no file changed), 2 a\n"
        "misused command line.\n"
        "\n"
        "The user guide (share/doc/cropzone-ts/user-guide.md where installed) explains\n"
        "every check and how to fix what it finds; man cropzone-report gives a summary.\n",
};

// The place of an option in kOptions: a name that is not there does not
// compile.
consteval std::size_t option(std::string_view name) { return cropzone::cli::indexOf(kOptions, name); }

struct Options {
  std::string tag;
  std::optional<std::string> tdis;
  std::optional<std::string> observed;
  bool strict = false;
  bool observations = false;  // write the observation table too
  bool quiet = false;         // no finding or note on standard error
  std::optional<std::string> pest;  // where pestpp-ies wrote the case's results
};

Options optionsOf(const cropzone::cli::CommandLine& line) {
  return {.tag = line.tag,
          .tdis = line.text(option("--tdis")),
          .observed = line.text(option("--observed")),
          .strict = line.has(option("--strict")),
          .observations = line.has(option("--observations")),
          .quiet = line.has(option("--quiet")),
          .pest = line.text(option("--pest"))};
}

int run(const Options& options) {
  using namespace cropzone;
  // The file named on the command line first: a misspelt name should not
  // wait for every table to be read.
  std::optional<mf6::TimeDiscretisation> tdis;
  // An OPEN/CLOSE file of its PERIODDATA is named from the simulation's
  // directory, which the TDIS file's is taken to be.
  if (options.tdis) {
    const std::size_t slash = options.tdis->find_last_of(platform::kPathSeparators);
    tdis = mf6::readTdis(*options.tdis, slash == std::string::npos
                                            ? std::string()
                                            : options.tdis->substr(0, std::max<std::size_t>(slash, 1)));
  }
  // The observations' directory too: a file given in its place is told
  // before the tables are read.
  if (options.observed) report::requireObservedDirectory(*options.observed);
  // PEST++'s results too, before the tables are walked.
  std::optional<report::EnsembleData> ensemble;
  if (options.pest) ensemble = report::readEnsemble(*options.pest, options.tag);
  const report::Written written = report::writeReport(options.tag, std::move(tdis), options.observed,
                                                      options.observations, std::move(ensemble));
  if (!options.quiet) {
    const std::string lines = report::composeFindingLines(written.checks, "cropzone-report");
    std::fputs(lines.c_str(), stderr);
  }
  std::printf("%s: %zu finding%s, %zu note%s\n", displayName(written.page).c_str(),
              written.findings, written.findings == 1 ? "" : "s", written.notes,
              written.notes == 1 ? "" : "s");
  return options.strict && written.findings > 0 ? kFound : cli::kSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  return cropzone::cli::runProgram(kProgram, argc, argv, [](const cropzone::cli::CommandLine& line) {
    return run(optionsOf(line));
  });
}
