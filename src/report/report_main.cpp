// cropzone-report: the water balance of a scenario as a page to read and two
// tables to plot, and a check of its inputs before a model run.
//
//   cropzone-report [--tdis FILE] [--observed DIR] [--strict] [--observations] [--quiet] [--]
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
// "--", after which no argument is an option.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"
#include "inputs/file_names.h"
#include "platform/platform.h"
#include "report/report.h"
#include "report/terminal.h"
#include "mf6/tdis.h"
#include "run/run.h"

namespace {

constexpr int kWritten = 0;
constexpr int kFailure = 1;
constexpr int kUsage = 2;
constexpr int kFound = 3;

constexpr std::string_view kUsageText =
    "usage: cropzone-report [--tdis FILE] [--observed DIR] [--strict] [--observations] [--quiet] "
    "[--] SCENARIO";

constexpr std::string_view kHelp =
    "\n"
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
    "made on standard output.\n"
    "\n"
    "  --tdis FILE     compare the period times with the stress periods of a\n"
    "                  MODFLOW 6 TDIS file (also --tdis=FILE)\n"
    "  --observed DIR  compare the flows MODFLOW 6 applied, from the observation CSVs\n"
    "                  it wrote into DIR from cropzone-mf6's observation files, with\n"
    "                  the balance: land unit by land unit, target by target, time\n"
    "                  step by time step (also --observed=DIR)\n"
    "  --strict        exit with 3 when a check finds something: run\n"
    "                  cropzone-report --strict SCENARIO && cropzone-ts SCENARIO\n"
    "  --observations  also write balance-SCENARIO-observations.csv (the balance's\n"
    "                  own terms, for calibration; not the model's, see --observed)\n"
    "  -q, --quiet     print no finding or note, only the line of the page's name and\n"
    "                  the counts\n"
    "  --              end of the options: the next argument is the tag, even one\n"
    "                  that begins with \"-\"\n"
    "  -h, --help      show this help and exit\n"
    "  --version       show the version and exit\n"
    "\n"
    "Exit status: 0 written, 3 written with --strict and a finding, 1 an input could\n"
    "not be read or a file written (one line on standard error, no file changed), 2 a\n"
    "misused command line.\n"
    "\n"
    "Runs in one directory take turns; CROPZONE_LOCK_WAIT=SECONDS in the environment\n"
    "bounds the wait for another (0: none; unset: as long as it takes).\n"
    "\n"
    "The user guide (share/doc/cropzone-ts/user-guide.md where installed) explains\n"
    "every check and how to fix what it finds; man cropzone-report gives a summary.\n";

void report(std::string_view message) {
  std::fprintf(stderr, "cropzone-report: error: %.*s\n", static_cast<int>(message.size()),
               message.data());
}

struct Options {
  std::string tag;
  std::optional<std::string> tdis;
  std::optional<std::string> observed;
  bool strict = false;
  bool observations = false;  // write the observation table too
  bool quiet = false;         // no finding or note on standard error
};

// The options, or the reason they are not usable and whether the usage
// line follows it.
struct Parsed {
  std::optional<Options> options;
  std::string problem;
  bool help = false;
  bool version = false;
  bool withUsage = true;
};

// `text` as a word to type in a shell: as it is when no shell gives any of
// its characters a meaning, else in single quotes; in double quotes with
// escapes, as the reports show it, when a character would not show.
std::string shellWord(const std::string& text) {
  constexpr std::string_view kPlain =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.,+=:@%/";
  if (!text.empty() && text.find_first_not_of(kPlain) == std::string::npos) return text;
  if (cropzone::displayName(text) != text) return cropzone::quoted(text);
  std::string word = "'";
  for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

Parsed parseArguments(const std::vector<std::string>& args) {
  Options options;
  bool haveTag = false;
  bool optionsEnded = false;  // after "--" every argument is the tag
  const auto fail = [](std::string problem) { return Parsed{std::nullopt, std::move(problem)}; };
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    if (!optionsEnded) {
      if (arg == "--") {
        optionsEnded = true;
        continue;
      }
      if (arg == "--help" || arg == "-h") return Parsed{std::nullopt, {}, true};
      if (arg == "--version") return Parsed{std::nullopt, {}, false, true};
      if (arg == "--observations") {
        options.observations = true;
        continue;
      }
      if (arg == "--strict") {
        options.strict = true;
        continue;
      }
      if (arg == "--quiet" || arg == "-q") {
        options.quiet = true;
        continue;
      }
      if (arg == "--tdis" || arg.starts_with("--tdis=")) {
        std::string file;
        if (arg == "--tdis") {
          if (k + 1 == args.size()) return fail("--tdis needs a file name");
          file = args[++k];
        } else {
          file = arg.substr(7);
        }
        if (file.empty()) return fail("--tdis needs a file name");
        if (options.tdis) return fail("--tdis is given twice");
        options.tdis = file;
        continue;
      }
      if (arg == "--observed" || arg.starts_with("--observed=")) {
        std::string dir;
        if (arg == "--observed") {
          if (k + 1 == args.size()) return fail("--observed needs a directory");
          dir = args[++k];
        } else {
          dir = arg.substr(11);
        }
        if (dir.empty()) return fail("--observed needs a directory");
        if (options.observed) return fail("--observed is given twice");
        options.observed = dir;
        continue;
      }
      if (arg.starts_with("--")) {
        // cropzone-ts would take it as a tag: say how to give it here.
        Parsed parsed = fail("unknown option " + cropzone::quoted(arg) +
                             " (a tag that begins with \"-\" follows \"--\": cropzone-report "
                             "[OPTIONS] -- " + shellWord(arg) + ")");
        parsed.withUsage = false;
        return parsed;
      }
    }
    // The tag: an argument that is no option, or whatever follows "--".
    if (haveTag) return fail("one scenario tag only; " + cropzone::quoted(arg) + " is a second");
    if (std::string problem = cropzone::tagProblem(arg); !problem.empty()) {
      return fail(std::move(problem));
    }
    options.tag = arg;
    haveTag = true;
  }
  if (!haveTag) return fail("the scenario tag is missing");
  return Parsed{options, {}};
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
  Scenario scenario = loadScenario(options.tag);
  const report::Written written =
      report::writeReport(scenario, std::move(tdis), options.observed, options.observations);
  if (!options.quiet) {
    const std::string lines = report::composeFindingLines(written.checks, "cropzone-report");
    std::fputs(lines.c_str(), stderr);
  }
  std::printf("%s: %zu finding%s, %zu note%s\n", displayName(written.page).c_str(),
              written.findings, written.findings == 1 ? "" : "s", written.notes,
              written.notes == 1 ? "" : "s");
  return options.strict && written.findings > 0 ? kFound : kWritten;
}

}  // namespace

int main(int argc, char** argv) {
  const Parsed parsed = parseArguments(cropzone::platform::commandLineArguments(argc, argv));
  if (parsed.help) {
    std::printf("%.*s\n%.*s", static_cast<int>(kUsageText.size()), kUsageText.data(),
                static_cast<int>(kHelp.size()), kHelp.data());
    return kWritten;
  }
  if (parsed.version) {
    std::printf("cropzone-report %s\n", CROPZONE_VERSION);
    return kWritten;
  }
  if (!parsed.options) {
    report(parsed.withUsage ? parsed.problem + " (" + std::string(kUsageText) + ")"
                            : parsed.problem);
    return kUsage;
  }
  try {
    return run(*parsed.options);
  } catch (const std::bad_alloc&) {
    report("out of memory");
  } catch (const std::exception& error) {
    report(error.what());
  }
  return kFailure;
}
