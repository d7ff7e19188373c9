// The time discretisation of a MODFLOW 6 simulation (its TDIS file), as far
// as the report needs it: how long each stress period is, and the time unit.
// Stress period i of the model starts at the sum of the lengths before it,
// and row i of every stress table must have that start as its time.
//
//   BEGIN options
//     TIME_UNITS days
//   END options
//   BEGIN dimensions
//     NPER 3
//   END dimensions
//   BEGIN perioddata
//     1.0  1  1.0      # PERLEN NSTP TSMULT
//     31.0 1  1.0
//     28.0 1  1.0
//   END perioddata
//
// Block names and keywords are read without regard to case; "#" and "!" start
// a comment; items are separated by spaces, tabs or commas; a Fortran "D"
// exponent ("3.1D1") is read as "E". Other blocks and options are skipped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace cropzone::report {

struct TimeDiscretisation {
  std::string path;         // the file it was read from
  std::string timeUnits;    // the TIME_UNITS option as written; empty when not given
  std::vector<double> lengths;      // PERLEN of each stress period, in order
  std::vector<std::size_t> lines;   // the line (from 1) each period's length stands on
};

// Reads the TDIS text of the file `path`. Throws ConversionError "Invalid
// double" (a PERLEN that is no number) or the integer conversion errors (an
// NPER that is no integer) at the item's line; IndexError when there is no
// PERIODDATA block, a block has no END, or the block's rows differ from NPER.
TimeDiscretisation parseTdis(std::string_view text, const std::string& path);

// Loads the file `path` (FileError as for every input) and parses it.
TimeDiscretisation readTdis(const std::string& path);

}  // namespace cropzone::report
