// The time discretisation of a MODFLOW 6 simulation (its TDIS file): the
// stress periods' lengths, time steps and multipliers, and the time unit.
// Read from a model (cropzone-mf6 --model, cropzone-report --tdis), written
// for one (cropzone-mf6), and compared with the stress tables' period times:
// stress period i of the model starts at the sum of the lengths before it,
// and row i of every stress table must have that start as its time.
//
//   BEGIN OPTIONS
//     TIME_UNITS days
//   END OPTIONS
//   BEGIN DIMENSIONS
//     NPER 3
//   END DIMENSIONS
//   BEGIN PERIODDATA
//     1.0  1  1.0
//     31.0 1  1.0
//     28.0 1  1.0
//   END PERIODDATA
//
// Read as MODFLOW 6 reads it (text.h): words after those a line takes are
// not read; PERIODDATA may stand in an OPEN/CLOSE file. What MODFLOW 6 does
// not take is refused with the file, the line and what it takes: an NPER
// that is no whole number from 1, rows other than NPER, a PERLEN that is not
// a finite number from 0, an NSTP that is no whole number from 1 to
// 2147483647, a TSMULT that is not a finite number above 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"

namespace cropzone::mf6 {

struct TimeDiscretisation {
  std::string path;              // the file it was read from
  std::string timeUnits;         // TIME_UNITS as written; empty when not given
  // START_DATE_TIME as written, and the line it stands on: a label to
  // MODFLOW 6, which reads it as one word and computes nothing from it
  // (the report reads it as a date); empty when not given.
  std::string startDateTime;
  Where startDateWhere;
  std::vector<double> lengths;   // PERLEN of each stress period, in order
  std::vector<std::int64_t> steps;      // NSTP
  std::vector<double> multipliers;      // TSMULT
  std::vector<std::size_t> lines;       // the line (from 1) each period stands on
  std::string periodsPath;       // the file of those lines (an OPEN/CLOSE file, or `path`)
  std::size_t nperLine = 0;      // where NPER stands

  // The file the periods' lines are in.
  const std::string& periodsFile() const { return periodsPath.empty() ? path : periodsPath; }
};

// The words TIME_UNITS takes (MODFLOW 6's dfn/sim-tdis.dfn), in small
// letters, and the seconds each stands for (0 for "unknown").
struct TimeUnit {
  std::string_view word;
  double seconds;
};
inline constexpr TimeUnit kTimeUnits[] = {{"unknown", 0},      {"seconds", 1},
                                          {"minutes", 60},     {"hours", 3600},
                                          {"days", 86400},     {"years", 31557600}};

// The unit named `word` (in any case), or nullptr.
const TimeUnit* timeUnit(std::string_view word);

// "unknown, seconds, minutes, hours, days, years".
std::string timeUnitList();

// Reads the TDIS text of the file `path` (see the rules above). Throws
// RuleError at the file and line.
TimeDiscretisation parseTdis(std::string_view text, const std::string& path);

// Loads the file `path` (FileError as for every input) and reads it,
// an OPEN/CLOSE file of PERIODDATA from `directory` (the simulation's).
TimeDiscretisation readTdis(const std::string& path, const std::string& directory = "");

// The text of a TDIS file: `comment` (its lines as "# " comments), then the
// blocks; numbers as every output of the program writes them, which read
// back as the same doubles.
std::string composeTdis(const TimeDiscretisation& tdis, std::string_view comment);

// Where the length of the last stress period comes from; the others are the
// differences of the period times.
enum class LastLength {
  kGiven,     // given to the program (cropzone-mf6 --last-length)
  kTdis,      // PERLEN of a TDIS file (the model's)
  kPrevious,  // the length of the period before it
  kAssumed,   // one period and nothing else to go by: 1 time unit
};

struct PeriodLengths {
  std::vector<double> lengths;
  LastLength last = LastLength::kPrevious;
};

// The one rule for the lengths of the stress periods that start at `times`:
// each the next time less its own; the last `given` when set, else that
// period's PERLEN in `tdis` when it has one, else the length of the period
// before it, else 1.
PeriodLengths periodLengths(const std::vector<double>& times, std::optional<double> given,
                            const TimeDiscretisation* tdis);

// When time step `step` of stress period `period` (both from 1, within the
// TDIS's) ends, as MODFLOW 6 steps its time (src/Timing/tdis.f90): the
// first step of a period PERLEN / NSTP long, or PERLEN (1 - TSMULT) / (1 -
// TSMULT^NSTP), each later one TSMULT times the one before, the last ending
// at the period's end.
double stepEndTime(const TimeDiscretisation& tdis, std::size_t period, std::int64_t step);

// When the simulation ends: the sum of its PERLEN.
double simulationEndTime(const TimeDiscretisation& tdis);

// Whether two times are the same start: equal, or both finite and equal to
// 1e-9 of the larger (NaN is the same as nothing).
bool sameTime(double a, double b);

// How the stress tables' period times compare with a TDIS's starts.
struct StartsComparison {
  std::vector<double> starts;          // the TDIS's start of each period compared
  std::vector<std::size_t> differing;  // the periods (from 0) whose starts differ
  // The one cause of every difference, when there is one: the steady-state
  // first period is of another length in the model than in the tables
  // (every later start off by the same amount), or the tables and the model
  // count time in other units (every start in the model this many times the
  // tables' time; 0 when not).
  bool steadyState = false;
  double unitRatio = 0;
};

// Compares `times` (the tables') with the starts of `tdis`, over the periods
// both have.
StartsComparison compareStarts(const std::vector<double>& times, const TimeDiscretisation& tdis);

// The steady-state cause, with both fixes ("the steady-state period (stress
// period 1) is 1.0 long here, but the tables start ...").
std::string steadyStateCause(const std::vector<double>& times, const TimeDiscretisation& tdis);

// The time-unit cause of a ratio found by compareStarts ("every start in the
// model is 86400 times the tables' time: the tables count days and the model
// seconds (TIME_UNITS seconds)").
std::string timeUnitCause(double ratio, const TimeDiscretisation& tdis);

}  // namespace cropzone::mf6
