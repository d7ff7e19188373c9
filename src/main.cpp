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
#include <string_view>

#include "cli/command_line.h"
#include "run/run.h"

namespace {

// No options: the first argument is the tag, whatever it looks like (but
// the help and the version), and the others are ignored.
constexpr cropzone::cli::Program kProgram{
    .name = "cropzone-ts",
    .about =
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
        "line of standard error, with exit status 1 (2 when the tag is missing or holds \"/\").\n",
    .after =
        "The user guide (share/doc/cropzone-ts/user-guide.md where installed) explains\n"
        "every input, the water balance, the outputs and every error.\n",
};

int run(const cropzone::cli::CommandLine& line) {
  cropzone::runTimeSeries(line.tag);
  return cropzone::cli::kSuccess;
}

}  // namespace

int main(int argc, char** argv) { return cropzone::cli::runProgram(kProgram, argc, argv, run); }
