// cropzone-ts: computes canal leakage, infiltration beneath irrigated and
// semi-irrigated land and the groundwater pumping these lands need, stress
// period by stress period and land unit by land unit, and writes them as the
// MODFLOW 6 time-series files of one scenario.
//
//   cropzone-ts SCENARIO
//
// Every input is read from, and every output written to, the working
// directory. A run either writes all of its files or changes nothing; any
// failure is reported on one line of standard error.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"
#include "inputs/file_names.h"
#include "platform/platform.h"
#include "run/run.h"

namespace {

constexpr int kFailure = 1;
constexpr int kUsage = 2;

constexpr std::string_view kHelp =
    "Usage: cropzone-ts SCENARIO\n"
    "\n"
    "Computes, stress period by stress period and land unit by land unit, the canal\n"
    "leakage, the infiltration beneath irrigated and semi-irrigated land and the\n"
    "groundwater pumping these lands need, and writes them as MODFLOW 6 time-series\n"
    "files of the scenario SCENARIO.\n"
    "\n"
    "Every input is read from, and every output written to, the working directory:\n"
    "  input-cropzones-KEY.dat                 the parameter files, for all scenarios\n"
    "  input-cropzones-irr_season-SCENARIO.dat the season flag of each stress period\n"
    "  input-cropzones-DATASET-SCENARIO.csv    the stress tables\n"
    "  mf6-SCENARIO-*.ts, dummy-SCENARIO-*.txt the outputs\n"
    "A run writes all of its outputs or changes nothing. A failure is reported on one\n"
    "line of standard error, with exit status 1 (2 when the tag is missing or holds \"/\").\n"
    "Runs in one directory take turns; CROPZONE_LOCK_WAIT=SECONDS in the environment\n"
    "bounds the wait for another (0: none; unset: as long as it takes).\n"
    "\n"
    "  -h, --help   show this help and exit\n"
    "  --version    show the version and exit\n"
    "These are the only arguments not taken as a scenario tag.\n"
    "\n"
    "The user guide (share/doc/cropzone-ts/user-guide.md where installed) explains\n"
    "every input, the water balance, the outputs and every error.\n";

void report(std::string_view message) {
  std::fprintf(stderr, "cropzone-ts: error: %.*s\n", static_cast<int>(message.size()),
               message.data());
}

int run(const std::string& tag) {
  cropzone::runTimeSeries(tag);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = cropzone::platform::commandLineArguments(argc, argv);
  if (arguments.empty()) {
    report("the scenario tag is missing (usage: cropzone-ts SCENARIO)");
    return kUsage;
  }
  const std::string& tag = arguments[0];
  if (tag == "-h" || tag == "--help") {
    std::fwrite(kHelp.data(), 1, kHelp.size(), stdout);
    return 0;
  }
  if (tag == "--version") {
    std::printf("cropzone-ts %s\n", CROPZONE_VERSION);
    return 0;
  }
  if (const std::string problem = cropzone::tagProblem(tag); !problem.empty()) {
    report(problem + " (usage: cropzone-ts SCENARIO)");
    return kUsage;
  }
  try {
    return run(tag);
  } catch (const std::bad_alloc&) {
    report("out of memory");
  } catch (const std::exception& error) {
    report(error.what());
  }
  return kFailure;
}
