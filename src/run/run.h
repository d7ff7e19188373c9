// One run of a scenario. cropzone-ts walks it a few periods at a time and
// writes its time-series files (runTimeSeries), as cropzone-report gathers
// its report (streamScenario, stream.h). A Scenario holds one whole, every
// line the run uses converted once, by the same rules (run_inputs.h): the
// way the tests hold the walk to (tests/test_scenarios.h reads one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "balance/balance.h"
#include "inputs/run_inputs.h"
#include "output/output_set.h"
#include "run/stream.h"

namespace cropzone {

// A scenario as a run holds it: the files as read, and what the run takes
// from their lines, converted once. A line that cannot be converted keeps its
// error, which is raised where the run first needs the value, so that the
// failures and their order are those of converting each line when it is
// first used.
struct Scenario {
  RunInputs inputs;  // the files as read, and the ten scalars
  // Period i's season flag, one for each row of "diversion": IndexError when
  // the season file has no line for it, the integer ConversionError when the
  // line is no integer.
  std::vector<Converted<std::int64_t>> seasonFlags;
  // Land unit j's values, line j+1 of the seven per-land files in the order
  // of kLandLines, one for each land unit of "diversion": IndexError for the
  // first file without the line, "Invalid double" for the first that is no
  // number.
  std::vector<Converted<LandParameters>> lands;
  // The leakage fraction: line 1 of its file as written, and its value (or
  // the output stage's error for a missing line or no number).
  LeakageFraction leakage;
};

// Converts what a run takes from the lines of `inputs`.
Scenario scenarioFrom(RunInputs inputs);

// The balance's view of `scenario`, which must outlive it.
BalanceInputs balanceInputs(const Scenario& scenario);

// The leakage fraction of a scenario: line 1 of its parameter file, as
// written, converted once.
LeakageFraction leakageFraction(const ParameterFiles& files);

// Where a value of series `series` for land unit `land` (from 0) in row `row`
// of the tables of `in` that is not finite came from:
// "from FILE:LINE:COLUMN, which is NaN" for the first input of that land
// budget that the series is computed from and already was not finite (its
// stress cells, then its parameter lines in `files`, then the scalars it
// uses), or what happened when every input was finite.
std::string nonFiniteOrigin(const BalanceInputs& in, const ParameterFiles& files,
                            SeriesId series, std::size_t row, std::size_t land);

// Writes the time-series files of the scenario `tag` into the working
// directory, all or nothing. It reads the parameter files and the season
// file, then walks the stress tables a few periods at a time
// (streamScenario, `cellsPerRun` cells of each table a run), computing,
// checking and composing each run's series and appending them to the files
// as they are composed. Throws the first failure in the order of reading
// every input whole, computing every series, checking the output set (a
// stress period to write, the leakage fraction, every value finite) and
// writing the files; nothing is read twice to find it.
void runTimeSeries(const std::string& tag, std::size_t cellsPerRun = kCellsPerRun);

}  // namespace cropzone
