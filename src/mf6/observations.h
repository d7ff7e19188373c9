// The CSV files MODFLOW 6 writes while it runs: the continuous observations
// of an observation file ("time,NAME,NAME,..." then a row per time step:
// the time at the step's end, then each observation's value), and the wells
// whose pumping the model reduced (AUTO_FLOW_REDUCE_CSV: a row per well and
// time step with a reduction).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "buffer.h"
#include "table.h"

namespace cropzone::mf6 {

struct ObservationCsv {
  std::string path;
  std::vector<std::string> header;  // "time", then the observations' names
  Table values;                     // a row per time step: the time, then the values
};

// Reads the observation CSV at `path` into the memory of `reuse` (a run
// reads several: tens of megabytes of fresh pages cost as much as reading
// them). The values are read as a stress table is (on both cores, errors
// from line 2); an empty file has no header and no rows. Throws FileError
// when it cannot be read, ConversionError for a value that is no number.
ObservationCsv readObservationCsv(const std::string& path, Buffer& reuse);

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
