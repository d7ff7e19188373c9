// cropzone-report: the water balance of a scenario as a page to read and two
// tables to plot, and a check of its inputs before a model run.
//
//   cropzone-report [--tdis FILE | --model DIR [--model-name NAME] [--cells FILE]
//                   [--zones TARGETS[@LAYER]=ARRAY]... [--recharge] [--map-period N]]
//                   [--start DATE] [--observed DIR] [--pest DIR] [--strict] [--observations]
//                   [--quiet] [--] SCENARIO
//
// Reads the scenario's inputs from the working directory as cropzone-ts does,
// computes the same balance, and writes report-SCENARIO.html,
// balance-SCENARIO-periods.csv and balance-SCENARIO-lands.csv there (with
// --observations also balance-SCENARIO-observations.csv), all or none.
// Prints every finding and note on standard error, as compilers print their
// diagnostics (unless --quiet), then the page's name and the number of
// findings on standard output. With --model, the periods are checked
// against the model's TDIS (as with --tdis) and the page has a map of the
// land units' cells on the model's grid; with a start date (the TDIS
// file's START_DATE_TIME, or --start), dates beside the model's times.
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
#include <vector>

#include "cli/command_line.h"
#include "errors.h"
#include "mf6/tdis.h"
#include "model/model.h"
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
    {.name = "--model", .kind = Kind::kText, .value = "DIR", .takes = "a directory",
     .help = "the simulation the scenario feeds (DIR holds mfsim.nam), read as cropzone-mf6 "
             "--model reads it: compare the period times with its TDIS (as --tdis does) and "
             "draw a map of the land units' cells on its grid"},
    {.name = "--model-name", .kind = Kind::kText, .value = "NAME", .takes = "a name",
     .help = "the flow model of a simulation that has more than one"},
    {.name = "--cells", .kind = Kind::kText, .value = "FILE", .takes = "a file name",
     .help = "the cells table of the map (default input-cropzones-cells.csv, when it is there)"},
    {.name = "--zones", .kind = Kind::kText, .value = "TARGETS[@LAYER]=ARRAY",
     .takes = "a zone array", .repeatable = true,
     .help = "the cells of TARGETS from a zone array, as cropzone-mf6 --zones takes them; "
             "repeatable"},
    {.name = "--recharge",
     .help = "the land and ex-runoff cells take their water as recharge, as with cropzone-mf6 "
             "--recharge (an even split is then by area)"},
    {.name = "--map-period", .kind = Kind::kInteger, .value = "N",
     .takes = "a stress period from 1 to 2147483647", .above = 0, .most = 2147483647.0,
     .help = "also map the volume each cell takes in stress period N"},
    {.name = "--start", .kind = Kind::kText, .value = "DATE", .takes = "a date",
     .help = "the date and time the model's time 0 is (2021-01-01, 2021-01-01T06:00): dates "
             "beside the times, in the model's time unit (with --model or --tdis); the TDIS "
             "file's START_DATE_TIME when not given"},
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
        "  report-SCENARIO.html                  checks, summary, charts, closure; with\n"
        "                                        --model a map of the land units' cells\n"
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
  std::optional<std::string> model;
  std::string modelName;
  std::optional<std::string> cells;
  std::vector<std::string> zones;
  bool recharge = false;
  std::optional<std::size_t> mapPeriod;  // from 0
  std::optional<std::string> start;
  std::optional<std::string> observed;
  bool strict = false;
  bool observations = false;  // write the observation table too
  bool quiet = false;         // no finding or note on standard error
  std::optional<std::string> pest;  // where pestpp-ies wrote the case's results
};

Options optionsOf(const cropzone::cli::CommandLine& line) {
  Options options{.tag = line.tag,
                  .tdis = line.text(option("--tdis")),
                  .model = line.text(option("--model")),
                  .modelName = line.text(option("--model-name")).value_or(""),
                  .cells = line.text(option("--cells")),
                  .zones = {},
                  .recharge = line.has(option("--recharge")),
                  .mapPeriod = {},
                  .start = line.text(option("--start")),
                  .observed = line.text(option("--observed")),
                  .strict = line.has(option("--strict")),
                  .observations = line.has(option("--observations")),
                  .quiet = line.has(option("--quiet")),
                  .pest = line.text(option("--pest"))};
  for (const cropzone::cli::Value& value : line.values(option("--zones"))) {
    options.zones.push_back(value.text);
  }
  if (const std::optional<double> period = line.number(option("--map-period"))) {
    options.mapPeriod = static_cast<std::size_t>(*period) - 1;
  }
  using cropzone::UsageError;
  if (options.tdis && options.model) {
    throw UsageError("--tdis and --model both give the model's stress periods (--model reads "
                     "its TDIS file): give one");
  }
  if (!options.model) {
    for (const auto& [given, name] :
         {std::pair{!options.modelName.empty(), "--model-name"}, std::pair{options.cells.has_value(), "--cells"},
          std::pair{!options.zones.empty(), "--zones"}, std::pair{options.recharge, "--recharge"},
          std::pair{options.mapPeriod.has_value(), "--map-period"}}) {
      if (given) throw UsageError(std::string(name) + " needs --model (the simulation the map is of)");
    }
  }
  if (options.start) {
    if (!options.model && !options.tdis) {
      throw UsageError("--start needs the model's time unit: give --model DIR or --tdis FILE");
    }
    std::string problem;
    if (!cropzone::report::readDateTime(*options.start, problem)) {
      throw UsageError("--start takes a date such as 2021-01-31 or 2021-01-31T06:00:00: " +
                       cropzone::quoted(*options.start) + ": " + problem);
    }
  }
  return options;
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
  report::ReportExtras extras;
  if (options.model) {
    // The model's periods are checked as a TDIS file's are; its grid and the
    // land units' cells make the map once the tables are read.
    report::MapRequest& map = extras.map.emplace();
    // The map takes the grid's IDOMAIN and fixed heads: no cell's TOP,
    // BOTM or K is kept.
    map.model = model::readModelOf(*options.model, options.modelName,
                                   [](const mf6::Grid&) { return mf6::CellsOfInterest{false, {}}; });
    map.cells = options.cells;
    map.zones = options.zones;
    map.recharge = options.recharge;
    tdis = map.model.tdis;
  }
  extras.calendar = report::calendarOf(options.start, tdis ? &*tdis : nullptr);
  extras.mapPeriod = options.mapPeriod;
  // The observations' directory too: a file given in its place is told
  // before the tables are read.
  if (options.observed) report::requireObservedDirectory(*options.observed);
  // PEST++'s results too, before the tables are walked.
  if (options.pest) extras.ensemble = report::readEnsemble(*options.pest, options.tag);
  const report::Written written = report::writeReport(options.tag, std::move(tdis), options.observed,
                                                      options.observations, std::move(extras));
  if (!options.quiet) {
    const std::string lines = report::composeFindingLines(written.checks, "cropzone-report");
    writeToTerminal(stderr, lines);
  }
  writeToTerminal(stdout, displayName(written.page) + ": " + std::to_string(written.findings) +
                              " finding" + (written.findings == 1 ? "" : "s") + ", " +
                              std::to_string(written.notes) + " note" +
                              (written.notes == 1 ? "" : "s") + "\n");
  return options.strict && written.findings > 0 ? kFound : cli::kSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  return cropzone::cli::runProgram(kProgram, argc, argv, [](const cropzone::cli::CommandLine& line) {
    return run(optionsOf(line));
  });
}
