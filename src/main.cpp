// cropzone-ts: computes canal leakage, infiltration beneath irrigated and
// semi-irrigated land and the groundwater pumping these lands need, stress
// period by stress period and land unit by land unit, and writes them as the
// eight MODFLOW 6 time-series files of one scenario.
//
//   cropzone-ts SCENARIO
//
// Every input is read from, and every output written to, the working
// directory. A run either writes all eight files or changes nothing; any
// failure is reported on one line of standard error.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "balance/balance.h"
#include "errors.h"
#include "inputs/run_inputs.h"
#include "output/output_set.h"
#include "platform/platform.h"

namespace {

constexpr int kFailure = 1;
constexpr int kUsage = 2;

void report(std::string_view message) {
  std::fprintf(stderr, "cropzone-ts: error: %.*s\n", static_cast<int>(message.size()),
               message.data());
}

int run(const std::string& tag) {
  using namespace cropzone;
  RunInputs inputs = readRunInputs(tag);
  SeriesTables series = computeSeriesTables(balanceInputs(inputs));
  const LineList& leakageFile = inputs.parameters[kLeakageDistribution];
  LeakageFraction leakage{std::nullopt, leakageFile.path};
  if (!leakageFile.lines.empty()) leakage.line = std::string(leakageFile.lines[0]);
  const std::string periodsSource = inputs.stress[0].path;
  // The stress tables are no longer needed: give their memory back before
  // the output files are composed.
  inputs.stress = {};
  writeOutputSet(series, tag, leakage, periodsSource);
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
  // The tag becomes part of every file name; a "/" in it (on Windows also a
  // backslash or a drive colon) would reach files outside the working
  // directory.
  if (const std::size_t at = tag.find_first_of(cropzone::platform::kTagForbidden);
      at != std::string::npos) {
    report("the scenario tag must not contain " + cropzone::quoted(tag.substr(at, 1)) + ": " +
           cropzone::quoted(tag) + " (usage: cropzone-ts SCENARIO)");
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
