// cropzone-mf6: the MODFLOW 6 side of a scenario. Run after cropzone-ts in
// the scenario's directory, it writes the TDIS file of the stress periods,
// the packages that take the time-series files cell by cell, one
// observation file per package, and the lines to add to the name files.
// This file reads the command line; model::writeModelFiles does the run.
//
//   cropzone-mf6 [OPTIONS] [--] SCENARIO
//
// Reads the scenario's "diversion" table (the periods' times and the land
// units), the cells table and the time-series files. Every check is made
// before anything is written; the files are written all or nothing. Exit
// status: 0 written, 1 an input could not be read, broke a rule or a file
// could not be written (one line on standard error, no file changed), 2 a
// misused command line.
#include <array>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "errors.h"
#include "mf6/text.h"
#include "model/model.h"

namespace {

using namespace cropzone;
using cli::Kind;

// The words of --time-units: MODFLOW 6's TIME_UNITS.
constexpr auto kTimeUnitWords = [] {
  std::array<std::string_view, std::size(mf6::kTimeUnits)> words{};
  for (std::size_t k = 0; k < words.size(); ++k) words[k] = mf6::kTimeUnits[k].word;
  return words;
}();

constexpr double kLargest = std::numeric_limits<double>::max();
constexpr auto kMaxInteger = static_cast<double>(mf6::kMaxInteger);
static_assert(mf6::kMaxInteger == 2147483647, "the texts of --steps name the range");

constexpr cli::Option kOptions[] = {
    {.name = "--cells", .kind = Kind::kText, .value = "FILE", .takes = "a file name",
     .help = "the cells table (default input-cropzones-cells.csv)"},
    {.name = "--model", .kind = Kind::kText, .value = "DIR", .takes = "a directory",
     .help = "the simulation the files are for (DIR holds mfsim.nam): checks the cells against "
             "its grid, active cells and fixed heads and the periods against its TDIS (which "
             "stays the model's), takes recharge areas from the grid, and names every file by "
             "its path from DIR"},
    {.name = "--model-name", .kind = Kind::kText, .value = "NAME", .takes = "a name",
     .help = "the flow model of a simulation that has more than one"},
    {.name = "--zones", .kind = Kind::kText, .value = "TARGETS[@LAYER]=ARRAY",
     .takes = "a zone array", .repeatable = true,
     .help = "the cells of TARGETS (\",\" between them) from a zone array of one layer (default "
             "1): a land unit per cell (0: none), from a file, \"OPEN/CLOSE FILE [FACTOR N] "
             "[(BINARY)]\" or \"CONSTANT N\"; with --model; repeatable"},
    {.name = "--write-tdis",
     .help = "with --model, write a TDIS file of the tables' periods too (to replace the "
             "model's)"},
    {.name = "--wire",
     .help = "with --model, write the packages' lines into the model's name file (with "
             "--write-tdis, the TDIS line into mfsim.nam)"},
    {.name = "--recharge",
     .help = "write the area leakage and the infiltration as recharge (a rate per area: every "
             "cell needs its area), not wells"},
    {.name = "--auto-flow-reduce", .kind = Kind::kNumber, .value = "X",
     .takes = "the fraction of a cell's thickness over which MODFLOW 6 reduces the pumping, "
              "above 0 and at most 1",
     .above = 0, .most = 1,
     .help = "let MODFLOW 6 reduce the pumping of wells whose cells run dry (AUTO_FLOW_REDUCE X, "
             "0 < X <= 1, and its CSV)"},
    {.name = "--last-length", .kind = Kind::kNumber, .value = "X", .takes = "a number above 0",
     .above = 0, .most = kLargest,
     .help = "the length of the last stress period (default: the model's, else that of the "
             "period before it)"},
    {.name = "--steps", .kind = Kind::kInteger, .value = "N",
     .takes = "a whole number of time steps from 1 to 2147483647 (MODFLOW 6's integers are "
              "32-bit)",
     .above = 0, .most = kMaxInteger, .periods = mf6::kMaxInteger, .repeatable = true,
     .help = "time steps of every period (default 1; with --model, the model's in each period "
             "that is the table's), or with P: of period P alone; may be repeated, a later one "
             "wins"},
    {.name = "--multiplier", .kind = Kind::kNumber, .value = "X", .takes = "a number above 0",
     .above = 0, .most = kLargest, .periods = mf6::kMaxInteger, .repeatable = true,
     .help = "time-step multiplier (TSMULT) of every period (default 1.0; with --model, as "
             "--steps), or with P: of period P alone"},
    {.name = "--time-units", .kind = Kind::kWord, .value = "WORD",
     .takes = "one of the words MODFLOW 6 takes", .words = kTimeUnitWords,
     .help = "the TIME_UNITS of the TDIS file: unknown, seconds, minutes, hours, days or years "
             "(default: with --model, the model's)"},
};

// A tag names every file MODFLOW 6 reads of the scenario.
std::string tagProblem(std::string_view tag) {
  const std::string problem = mf6::fileNameProblem(tag);
  if (problem.empty()) return problem;
  return "the scenario tag " + quoted(tag) + " " + problem +
         ", and every file MODFLOW 6 reads is named after it";
}

constexpr cli::Program kProgram{
    .name = "cropzone-mf6",
    .options = kOptions,
    .about =
        "Writes the MODFLOW 6 files that bring the time-series files of cropzone-ts into\n"
        "a model, from the scenario's diversion table, the cells table and those files,\n"
        "in the working directory: one list package per group of targets with its\n"
        "observation file (mf6-SCENARIO-NAME.wel or .rch, and .obs), the lines to add\n"
        "to the name files (mf6-SCENARIO-name-file-lines.txt) and, unless the model of\n"
        "--model has its own, the TDIS file (mf6-SCENARIO.tdis). All or none; run it\n"
        "after cropzone-ts.\n",
    .after =
        "Exit status: 0 written, 1 an input could not be read or broke a rule, or a file\n"
        "could not be written (nothing is written then), 2 a misused command line.\n",
    .tagProblem = tagProblem,
};

// The place of an option in kOptions: a name that is not there does not
// compile.
consteval std::size_t option(std::string_view name) { return cli::indexOf(kOptions, name); }

// The options of a command line, and the rules between them (UsageError).
model::RunOptions optionsOf(const cli::CommandLine& line) {
  model::RunOptions options;
  options.tag = line.tag;
  options.cells = line.text(option("--cells")).value_or(options.cells);
  options.recharge = line.has(option("--recharge"));
  options.lastLength = line.number(option("--last-length"));
  for (const cli::Value& value : line.values(option("--steps"))) {
    options.steps.push_back({value.period, value.integer});
  }
  for (const cli::Value& value : line.values(option("--multiplier"))) {
    options.multipliers.push_back({value.period, value.number});
  }
  options.timeUnits = line.text(option("--time-units")).value_or("");
  options.model = line.text(option("--model"));
  options.modelName = line.text(option("--model-name")).value_or("");
  for (const cli::Value& value : line.values(option("--zones"))) options.zones.push_back(value.text);
  options.writeTdis = line.has(option("--write-tdis"));
  options.wire = line.has(option("--wire"));
  options.autoFlowReduce = line.number(option("--auto-flow-reduce"));
  if (!options.model) {
    for (const auto& [given, name] : {std::pair{!options.modelName.empty(), "--model-name"},
                                      std::pair{!options.zones.empty(), "--zones"},
                                      std::pair{options.wire, "--wire"}}) {
      if (given) throw UsageError(std::string(name) + " needs --model (the simulation it is for)");
    }
  } else if (!options.writeTdis) {
    const bool tdisOption = options.lastLength || !options.steps.empty() ||
                            !options.multipliers.empty() || !options.timeUnits.empty();
    if (tdisOption) {
      throw UsageError("--last-length, --steps, --multiplier and --time-units shape a TDIS file of "
                       "our own: with --model the model's stays, unless --write-tdis asks for ours");
    }
  }
  return options;
}

int run(const model::RunOptions& options) {
  const model::WrittenModel written = model::writeModelFiles(options);
  writeToTerminal(stdout, written.summary);
  for (const std::string& note : model::noteLines(written.notes)) {
    writeToTerminal(stderr, "cropzone-mf6: note: " + terminalText(note) + "\n");
  }
  return cli::kSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  return cli::runProgram(kProgram, argc, argv,
                         [](const cli::CommandLine& line) { return run(optionsOf(line)); });
}
