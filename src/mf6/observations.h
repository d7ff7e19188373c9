// The CSV files MODFLOW 6 writes while it runs: the continuous observations
// of an observation file ("time,NAME,NAME,..." then a row per time step:
// the time at the step's end, then each observation's value), and the wells
// whose pumping the model reduced (AUTO_FLOW_REDUCE_CSV: a row per well and
// time step with a reduction).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "buffer.h"
#include "inputs/stress.h"
#include "table.h"

namespace cropzone::mf6 {

// The shape of an observation CSV, without its values: a regional model's
// CSVs hold tens of millions of them, so they are read again, a run of
// rows at a time, where they are compared (ObservationRows).
struct ObservationCsv {
  std::string path;
  std::vector<std::string> header;  // "time", then the observations' names
  std::vector<double> times;        // each row's time (its first cell), a row per time step
  std::vector<std::size_t> cells;   // each row's number of cells
};

// How many cells of an observation CSV a run of its rows holds (at least
// one row): about 1.5 megabytes of text (converted in two parts, on both
// cores: kTwoPartSize) and a third of that in doubles.
inline constexpr std::size_t kObservationCellsPerRun = std::size_t{1} << 16;

// Reads the observation CSV at `path` a run of rows at a time (about
// `cellsPerRun` cells each), keeping the header, each row's time and its
// number of cells, and checking every other cell to be a number without
// working out its value. The failures are those of reading the file whole,
// in the same order: FileError when it cannot be opened or read, then
// FileError for the first byte anywhere that is not UTF-8, then
// ConversionError for the first cell in reading order that is no number (a
// stress table's rules, the rows from line 2). A byte-order mark at the
// start is skipped; an empty file has no header and no rows.
ObservationCsv readObservationCsv(const std::string& path,
                                  std::size_t cellsPerRun = kObservationCellsPerRun);

// An observation CSV read again from its start, a run of rows at a time,
// for the values of its rows in order.
struct ObservationRows {
  StressStream stream;
  std::size_t rowsPerRun = 1;
  Buffer text;          // the run's text, its memory reused
  Table run;            // the run's rows, converted
  std::size_t first = 0;  // the index of the run's first row among the CSV's
};

// Opens `csv` (as readObservationCsv read it) again to read its values.
// Throws FileError when it cannot be opened, or when its header is no
// longer the one read.
ObservationRows openObservationRows(const ObservationCsv& csv,
                                    std::size_t cellsPerRun = kObservationCellsPerRun);

// The cells of row `k` (from 0) of `csv`, converted; `k` never goes back
// from one call to the next. Throws FileError at the row's line when the
// file changed since readObservationCsv read it: a row gone, or no longer of
// numbers, of its cells or of its time.
std::span<const double> observationRow(ObservationRows& rows, const ObservationCsv& csv,
                                       std::size_t k);

// A row of the CSV of reduced pumping (dfn/gwf-wel.dfn, AUTO_FLOW_REDUCE_CSV).
struct ReducedFlow {
  std::size_t line = 0;       // from 1
  double time = 0;            // the time step's end
  std::int64_t period = 0;    // from 1
  std::int64_t step = 0;      // from 1
  std::int64_t bound = 0;     // the well's row in the package (from 1)
  double requested = 0;       // the rate asked for (negative: pumped)
  double actual = 0;          // the rate the model took
};

// Reads the CSV of reduced pumping at `path`: its header
// "time,period,step,boundnumber,cellnumber,rate-requested,rate-actual,
// wel-reduction" and its rows. Throws FileError when it cannot be read,
// RuleError at the line of a header or row of another shape.
std::vector<ReducedFlow> readReducedFlowCsv(const std::string& path);

}  // namespace cropzone::mf6
