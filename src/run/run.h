// One run of a scenario: its inputs loaded once and every line the run uses
// converted once, and the time-series files written from them. Both programs
// start here: cropzone-ts writes the time series, cropzone-report gathers its
// report from the same scenario through the same walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "balance/balance.h"
#include "inputs/run_inputs.h"
#include "output/output_set.h"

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

// Reads every input of the scenario `tag` from the working directory (see
// readRunInputs: the first failure of a read ends it) and converts its lines.
Scenario loadScenario(const std::string& tag);

// The balance's view of `scenario`, which must outlive it.
BalanceInputs balanceInputs(const Scenario& scenario);

// Where a value of series `series` (a place in kSeries) for land unit `land`
// (from 0) in stress period `period` that is not finite came from: "from
// FILE:LINE:COLUMN, which is NaN" for the first input of that land budget
// that the series is computed from and already was not finite (its stress
// cells, then its parameter lines, then the scalars it uses), or what
// happened when every input was finite.
std::string nonFiniteOrigin(const Scenario& scenario, std::size_t series, std::size_t period,
                            std::size_t land);

// Computes the series tables of `scenario` and writes its time-series files
// into the working directory, all or nothing. The stress tables are released
// before the files are composed. Throws the first failure: the walk's, the
// output set's own checks, a value MODFLOW 6 cannot read, a file that cannot
// be written.
void writeTimeSeries(Scenario& scenario);

// Writes the time-series files of the scenario `tag` into the working
// directory, all or nothing: what writeTimeSeries(loadScenario(tag)) writes,
// byte for byte, and the same failure where it fails. A well-formed scenario
// in a directory no other process is writing takes streamTimeSeries; any
// other the whole-scenario way.
void runTimeSeries(const std::string& tag);

// The usual way of runTimeSeries: reads, converts, computes, composes and
// writes a few stress periods at a time on two threads, holding only those
// periods, and writes the files all or nothing as they are composed. Returns
// false, having changed nothing, when it meets a failure of any kind or what
// it leaves to the whole-scenario way: a table shorter or narrower than
// "diversion", a lone carriage return, a value MODFLOW 6 cannot read,
// another process holding the directory's lock, a directory that takes no
// new files. The whole-scenario way then meets the same and reports it in
// its place among the failures.
//
// A run of periods holds `cellsPerRun` cells of each table (at least one
// row): its rows, doubles and text stay small (about 10 MB a thread), and
// the turns between the threads stay few (bench/README.md, "Thresholds").
inline constexpr std::size_t kCellsPerRun = std::size_t{1} << 15;
bool streamTimeSeries(const std::string& tag, std::size_t cellsPerRun = kCellsPerRun);

}  // namespace cropzone
