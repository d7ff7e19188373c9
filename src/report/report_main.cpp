// cropzone-report: the water balance of a scenario as a page to read and two
// tables to plot, and a check of its inputs before a model run.
//
//   cropzone-report SCENARIO [--tdis FILE] [--strict]
//
// Reads the scenario's inputs from the working directory as cropzone-ts does,
// computes the same balance, and writes report-SCENARIO.html,
// balance-SCENARIO-periods.csv and balance-SCENARIO-lands.csv there, all
// three or none. Prints the page's name and the number of findings.
// Exit status: 0 written; 3 written, with --strict, and a check found
// something; 1 an input could not be read or a file written (one line on
// standard error, no file changed); 2 misuse of the command line.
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
#include "report/tdis.h"
#include "run/run.h"

namespace {

constexpr int kWritten = 0;
constexpr int kFailure = 1;
constexpr int kUsage = 2;
constexpr int kFound = 3;

constexpr std::string_view kUsageText = "usage: cropzone-report SCENARIO [--tdis FILE] [--strict]";

void report(std::string_view message) {
  std::fprintf(stderr, "cropzone-report: error: %.*s\n", static_cast<int>(message.size()),
               message.data());
}

struct Options {
  std::string tag;
  std::optional<std::string> tdis;
  bool strict = false;
};

// The options, or the reason they are not usable.
struct Parsed {
  std::optional<Options> options;
  std::string problem;
  bool help = false;
};

Parsed parseArguments(const std::vector<std::string>& args) {
  Options options;
  bool haveTag = false;
  const auto fail = [](std::string problem) { return Parsed{std::nullopt, std::move(problem)}; };
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    if (arg == "--help" || arg == "-h") return Parsed{std::nullopt, {}, true};
    if (arg == "--strict") {
      options.strict = true;
    } else if (arg == "--tdis" || arg.rfind("--tdis=", 0) == 0) {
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
    } else if (arg.rfind("--", 0) == 0) {
      return fail("unknown option " + cropzone::quoted(arg));
    } else if (haveTag) {
      return fail("one scenario tag only; " + cropzone::quoted(arg) + " is a second");
    } else {
      if (std::string problem = cropzone::tagProblem(arg); !problem.empty()) {
        return fail(std::move(problem));
      }
      options.tag = arg;
      haveTag = true;
    }
  }
  if (!haveTag) return fail("the scenario tag is missing");
  return Parsed{options, {}};
}

int run(const Options& options) {
  using namespace cropzone;
  // The file named on the command line first: a misspelt name should not
  // wait for every table to be read.
  std::optional<report::TimeDiscretisation> tdis;
  if (options.tdis) tdis = report::readTdis(*options.tdis);
  Scenario scenario = loadScenario(options.tag);
  const report::Written written = report::writeReport(scenario, std::move(tdis));
  std::printf("%s: %zu finding%s, %zu note%s\n", displayName(written.page).c_str(),
              written.findings, written.findings == 1 ? "" : "s", written.notes,
              written.notes == 1 ? "" : "s");
  return options.strict && written.findings > 0 ? kFound : kWritten;
}

}  // namespace

int main(int argc, char** argv) {
  const Parsed parsed = parseArguments(cropzone::platform::commandLineArguments(argc, argv));
  if (parsed.help) {
    std::printf("%.*s\n", static_cast<int>(kUsageText.size()), kUsageText.data());
    return kWritten;
  }
  if (!parsed.options) {
    report(parsed.problem + " (" + std::string(kUsageText) + ")");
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
