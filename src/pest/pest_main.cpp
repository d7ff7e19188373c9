// cropzone-pest: a PEST++ case for a scenario and the model it feeds, to
// calibrate the land-unit factors (pestpp-ies) and to run tables of them
// (pestpp-swp), on one machine or on a master and its agents.
//
//   cropzone-pest --model DIR --measured FILE [OPTIONS] [--] SCENARIO
//
// Run in the scenario's folder after cropzone-mf6 --model DIR --wire. Reads
// the scenario's parameter files and diversion table, the model and the
// measured data, checks every measured value against what the model and the
// report write, and writes the case's files (src/pest/pest.h) all or none.
// Exit status: 0 written, 1 an input could not be read or broke a rule, or a
// file could not be written (one line on standard error, no file changed), 2
// a misused command line.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "errors.h"
#include "inputs/run_inputs.h"
#include "mf6/text.h"
#include "pest/pest.h"
#include "platform/platform.h"

namespace {

using namespace cropzone;
using cli::Kind;

// The lower limit `above` is exclusive and `most` is inclusive, so 2 to 100000 is written as above
// 1, most 100000. The defaults named in the help texts are not set here: optionsOf leaves a field
// of CaseOptions alone when its option is missing, so a default changed there has to be changed in
// the help as well.
constexpr cli::Option kOptions[] = {
    {.name = "--model", .kind = Kind::kText, .value = "DIR", .takes = "a directory",
     .help = "the simulation the scenario feeds (DIR holds mfsim.nam), wired by cropzone-mf6 "
             "--model DIR --wire: its periods, its observation files, where the forward run "
             "runs MODFLOW 6 (required)"},
    {.name = "--model-name", .kind = Kind::kText, .value = "NAME", .takes = "a name",
     .help = "the flow model of a simulation that has more than one"},
    {.name = "--measured", .kind = Kind::kText, .value = "FILE", .takes = "a file name",
     .help = "the measured data, rows of name,time,value[,weight]: a name is an observation of "
             "the model's observation files, or a term of the report (pump_irr: summed over the "
             "land units; pump_irr:3: of land unit 3) (required)"},
    {.name = "--parameters", .kind = Kind::kText, .value = "KEYS", .takes = "parameter file keys",
     .help = "the parameter files whose lines are parameters, their keys separated by \",\" "
             "(default all nine)"},
    {.name = "--bounds", .kind = Kind::kText, .value = "FILE", .takes = "a file name",
     .help = "rows of parameter,lower,upper (a parameter's name, or a file key for all of its "
             "lines) that narrow the bounds within what the report accepts"},
    {.name = "--fix", .kind = Kind::kText, .value = "LANDS", .takes = "land units", .repeatable = true,
     .help = "hold the lines of these land units (\"2,5-7\") at their values; repeatable"},
    {.name = "--tie", .kind = Kind::kText, .value = "LANDS=LAND", .takes = "land units and one",
     .repeatable = true,
     .help = "let the lines of these land units follow land unit LAND's, keeping their ratio; "
             "repeatable"},
    {.name = "--realizations", .kind = Kind::kInteger, .value = "N",
     .takes = "a whole number of realizations from 2 to 100000", .above = 1, .most = 100000,
     .help = "pestpp-ies's realizations (default 50)"},
    {.name = "--iterations", .kind = Kind::kInteger, .value = "N",
     .takes = "a whole number of iterations from 1 to 1000", .above = 0, .most = 1000,
     .help = "pestpp-ies's iterations at most (default 3)"},
    {.name = "--sweep", .kind = Kind::kText, .value = "FILE", .takes = "a file name",
     .help = "pestpp-swp's table of parameter sets (default pest-SCENARIO-sweep.csv; a "
             "posterior ensemble, SCENARIO.N.par.csv, is one)"},
    {.name = "--port", .kind = Kind::kInteger, .value = "N",
     .takes = "a port number from 1 to 65535", .above = 0, .most = 65535,
     .help = "the master's port in the commands written (default 4004)"},
};

// A tag names the control file, every file of the case, and the words of
// PEST++'s command line for the model, which it splits at spaces.
std::string tagProblem(std::string_view tag) {
  // Space, quotes, "/" and "=" are among the characters left out; adding one here lets it into
  // file names and into the words of a command line.
  constexpr std::string_view kTaken =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._+-";
  // The position found serves both the test and the message: for "dry year" it is 3, and the space
  // there is the character shown. An empty tag has no such character, so this check passes it.
  const std::size_t at = tag.find_first_not_of(kTaken);
  if (at == std::string_view::npos) return {};
  return "the scenario tag " + quoted(tag) + " holds " + quoted(tag.substr(at, 1)) +
         ": a PEST++ case takes tags of letters, digits, \".\", \"_\", \"+\" and \"-\" (its "
         "control file and command line split at spaces and drop quotes)";
}

// The usage texts repeat the file names and exit statuses as plain strings, so they must be kept
// in step by hand. runProgram receives tagProblem through this table; an empty string from it
// means the tag is accepted.
constexpr cli::Program kProgram{
    .name = "cropzone-pest",
    .options = kOptions,
    .about =
        "Writes a PEST++ case for the scenario SCENARIO and the model of --model, in the\n"
        "working directory (the scenario's folder), after cropzone-mf6 --model DIR --wire:\n"
        "  pest-SCENARIO-KEY.tpl         a template of each parameter file\n"
        "  pest-SCENARIO-NAME.ins        how PEST++ finds each measured value\n"
        "  pest-SCENARIO-forward.sh/.cmd the forward run: the last outputs removed, then\n"
        "                                cropzone-report --strict, cropzone-ts, MODFLOW 6,\n"
        "                                cropzone-report --strict --observed\n"
        "  SCENARIO.pst                  the control file, for pestpp-ies and pestpp-swp\n"
        "  pest-SCENARIO-parameters.csv, pest-SCENARIO-observations.csv\n"
        "                                what each parameter and observation stands for\n"
        "  pest-SCENARIO-commands.txt    how to start a master and its agents\n"
        "All of them or none; every measured value is checked first.\n",
    .after =
        "Exit status: 0 written, 1 an input could not be read or broke a rule, or a file\n"
        "could not be written (nothing is written then), 2 a misused command line.\n"
        "\n"
        "The user guide (share/doc/cropzone-ts/user-guide.md where installed) explains\n"
        "the case, the bounds and how to run it on many machines; man cropzone-pest gives a\n"
        "summary.\n",
    .tagProblem = tagProblem,
};

// Being consteval, the lookup runs while compiling, and options are found by their spelling: the
// entries of kOptions can be reordered without touching optionsOf.
consteval std::size_t option(std::string_view name) { return cli::indexOf(kOptions, name); }

// "2,5-7" as land units; UsageError for anything else.
std::vector<std::size_t> landList(std::string_view text, std::string_view option) {
  // Land units are kept in the order written, and a repeated one is kept twice: "2,1-2" gives 2,
  // 1, 2.
  std::vector<std::size_t> lands;
  // Zero doubles as the mark of a bad word, which works because land units count from 1: "0", "",
  // "x" and "-3" all end in the same UsageError.
  const auto number = [&](std::string_view word) -> std::size_t {
    std::size_t value = 0;
    // Nine digits at most keep the value at or below 999999999, which fits an unsigned long of 32
    // bits, so std::stoul cannot throw out of range. Signs and spaces are refused because it would
    // otherwise accept them in front of the digits.
    const bool digits = !word.empty() && word.size() <= 9 &&
                        word.find_first_not_of("0123456789") == std::string_view::npos;
    if (digits) value = std::stoul(std::string(word));
    if (value == 0) {
      throw UsageError(std::string(option) + " " + quoted(text) +
                       ": land units are numbers from 1, separated by \",\", with ranges such as "
                       "\"2-5\"");
    }
    return value;
  };
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    // Without a further comma the length is npos less start, which substr cuts to the end of the
    // text. For "2,5-7" the items are "2" (start 0, comma 1) and "5-7" (start 2, no comma).
    const std::string_view item = text.substr(start, comma - start);
    const std::size_t dash = item.find('-');
    if (dash == std::string_view::npos) {
      lands.push_back(number(item));
    } else {
      // The split is at the first dash, so "1-2-3" leaves "2-3" as the last number and is refused
      // for its dash. An open range such as "5-" fails on its empty half.
      const std::size_t first = number(item.substr(0, dash)), last = number(item.substr(dash + 1));
      // Equal ends are allowed: "4-4" is land unit 4 alone.
      if (last < first) {
        throw UsageError(std::string(option) + " " + quoted(text) + ": the range " + quoted(item) +
                         " runs backwards");
      }
      for (std::size_t land = first; land <= last; ++land) lands.push_back(land);
    }
    // The loop ends after an item is handled, not before, so a comma at the end leaves one more,
    // empty item, which number refuses: "2," is an error, not land unit 2.
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return lands;
}

// Turns the parsed command line into the options of writeCase, throwing UsageError for a missing
// required option or a malformed list. It opens no file: land units are checked for their form
// here, not against the scenario.
pest::CaseOptions optionsOf(const cli::CommandLine& line) {
  pest::CaseOptions options;
  options.tag = line.tag;
  const std::optional<std::string> model = line.text(option("--model"));
  const std::optional<std::string> measured = line.text(option("--measured"));
  if (!model) throw UsageError("--model names the simulation the scenario feeds; it is required");
  if (!measured) {
    throw UsageError("--measured names the measured data (name,time,value[,weight]); it is "
                     "required (weight 0 records a value without fitting it)");
  }
  options.model = *model;
  options.measured = *measured;
  options.modelName = line.text(option("--model-name")).value_or("");
  options.bounds = line.text(option("--bounds"));
  // The optional is declared in the condition so that the string it holds lives as long as `rest`
  // and `key`, which are views into it.
  if (const std::optional<std::string> keys = line.text(option("--parameters"))) {
    std::string_view rest = *keys;
    while (true) {
      const std::size_t comma = rest.find(',');
      const std::string_view key = rest.substr(0, comma);
      std::optional<ParameterFileId> found;
      for (std::size_t k = 0; k < kParameterFileCount; ++k) {
        // The position of a key in kParameterKeys is taken as its ParameterFileId, so the two must
        // keep the same order. The match is exact: case counts, and a space after a comma makes
        // the key unknown.
        if (kParameterKeys[k] == key) found = static_cast<ParameterFileId>(k);
      }
      if (!found) {
        std::string all;
        for (const std::string_view each : kParameterKeys) all += (all.empty() ? "" : ", ") + std::string(each);
        throw UsageError("--parameters names " + quoted(key) + ", which is no parameter file's key: the "
                         "keys are " + all);
      }
      // A repeated key is refused rather than merged, so each file enters the list at most once.
      if (std::find(options.parameters.begin(), options.parameters.end(), *found) != options.parameters.end()) {
        throw UsageError("--parameters names " + quoted(key) + " twice");
      }
      options.parameters.push_back(*found);
      if (comma == std::string_view::npos) break;
      rest = rest.substr(comma + 1);
    }
    // Sorting gives the list the order of the enumeration, whatever order the keys were typed in;
    // the default list below is built in that order already.
    std::sort(options.parameters.begin(), options.parameters.end());
  } else {
    for (std::size_t k = 0; k < kParameterFileCount; ++k) {
      options.parameters.push_back(static_cast<ParameterFileId>(k));
    }
  }
  // Repeated options add up: --fix 2 --fix 5-7 holds land units 2, 5, 6 and 7.
  for (const cli::Value& value : line.values(option("--fix"))) {
    for (const std::size_t land : landList(value.text, "--fix")) options.lands.fixed.push_back(land);
  }
  for (const cli::Value& value : line.values(option("--tie"))) {
    // For "2,3=1" the sign is at 3: the part after it, "1", is the parent and the part before it,
    // "2,3", the followers. A second "=" falls into the parent's part and is refused there as no
    // number.
    const std::size_t equals = value.text.find('=');
    if (equals == std::string::npos) {
      throw UsageError("--tie " + quoted(value.text) +
                       ": write the land units that follow, \"=\" and the one they follow: --tie 2,3=1");
    }
    const std::vector<std::size_t> parent = landList(std::string_view(value.text).substr(equals + 1), "--tie");
    // landList never returns an empty list, so this catches several parents, as in "2=1,3" or
    // "2=1-3".
    if (parent.size() != 1) {
      throw UsageError("--tie " + quoted(value.text) + ": the lines follow one land unit's");
    }
    for (const std::size_t land : landList(std::string_view(value.text).substr(0, equals), "--tie")) {
      // The test is made per land unit after ranges are expanded, so "1-3=2" is refused for the 2
      // in its middle.
      if (land == parent[0]) {
        throw UsageError("--tie " + quoted(value.text) + ": land unit " + std::to_string(land) +
                         " cannot follow itself");
      }
      // Pairs are follower first, parent second: "2,3=1" adds (2, 1) and (3, 1).
      options.lands.tied.emplace_back(land, parent[0]);
    }
  }
  // Assigned only when given, so that the default of CaseOptions stands otherwise; the iterations
  // and the port below work the same way.
  if (const auto n = line.number(option("--realizations"))) options.realizations = static_cast<std::size_t>(*n);
  if (const auto n = line.number(option("--iterations"))) options.iterations = static_cast<std::size_t>(*n);
  options.sweepTable = line.text(option("--sweep")).value_or("");
  if (const auto n = line.number(option("--port"))) options.port = static_cast<std::int64_t>(*n);
  // No option chooses the kind of script: the case gets the kind that suits the system this
  // program was built for.
  options.windows = platform::kCommandScripts;
  return options;
}

// writeCase returns only once it has succeeded; its exceptions pass through to runProgram, so the
// summary line is not printed for a case that failed.
int run(const pest::CaseOptions& options) {
  const pest::WrittenCase written = pest::writeCase(options);
  // Each count with a plural is passed twice, once for the number and once for its ending, so the
  // arguments must stay in the order of the format: 1 gives "1 template", 0 gives "0 templates".
  std::printf("%s: %zu parameter%s (%zu fixed, %zu tied) in %zu template%s, %zu observation%s in %zu "
              "instruction file%s; run pestpp-ies %s here (pest-%s-commands.txt: on many machines)\n",
              written.control.c_str(), written.parameters, written.parameters == 1 ? "" : "s",
              written.fixed, written.tied, written.templates, written.templates == 1 ? "" : "s",
              written.observations, written.observations == 1 ? "" : "s", written.instructions,
              written.instructions == 1 ? "" : "s", written.control.c_str(), options.tag.c_str());
  return cli::kSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  // optionsOf finishes before run begins, so a UsageError it throws comes before writeCase has
  // touched a file.
  return cli::runProgram(kProgram, argc, argv,
                         [](const cli::CommandLine& line) { return run(optionsOf(line)); });
}
