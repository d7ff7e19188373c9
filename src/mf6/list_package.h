// MODFLOW 6's list packages: the cells a package names period by period
// (read from a model's constant-head packages, and from our own pumping
// package to tell which land unit a well is), and the packages and
// observation files that cropzone-mf6 writes (dfn/gwf-wel.dfn, gwf-rch.dfn,
// utl-obs.dfn).
//
//   BEGIN OPTIONS
//     AUXILIARY mult            names of auxiliary values after the value
//     BOUNDNAMES                a boundary name ends each row
//   END OPTIONS
//   BEGIN PERIOD 1              in force from period 1 on
//     1 3 4  -250.0  0.5  lu0003_pump_irr    cell, value, auxiliary, name
//   END PERIOD
//
// A PERIOD block's rows may stand in another file (OPEN/CLOSE, blocks.h).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mf6/blocks.h"
#include "mf6/grid.h"
#include "mf6/targets.h"

namespace cropzone::mf6 {

// One row of a PERIOD block.
struct ListRow {
  CellId cell{};
  std::size_t period = 0;  // from 1
  std::size_t file = 0;    // a place in ListPackage::files
  std::size_t line = 0;    // from 1
  std::string boundName;   // with BOUNDNAMES; else empty
};

struct ListPackage {
  std::vector<std::string> files;  // the package's file, then the files its blocks open
  std::vector<ListRow> rows;       // in the order of the periods and their rows

  Where whereOf(const ListRow& row) const { return Where{files[row.file], row.line}; }
};

// Reads the PERIOD blocks of the list package at `name` (as a name file
// names it), whose cells are `cellIndices` integers each and whose rows
// carry `values` values before the auxiliary ones. Throws RuleError at the
// file and line for a row MODFLOW 6 would not read (a cell that is no whole
// number from 1, too few words) and for a package read as arrays
// (READASARRAYS), which holds no list.
ListPackage readListPackage(std::string_view name, std::size_t cellIndices, std::size_t values,
                            ModelFiles& files, const std::string& purpose);

// The same from a text in memory, for the tests and for our own packages.
ListPackage parseListPackage(const InputText& text, std::size_t cellIndices, std::size_t values,
                             ModelFiles& files);

// The boundary name of each row of the first PERIOD block of a package
// cropzone-mf6 wrote (the last word of each row), in order: what MODFLOW 6
// counts a well by (its "boundnumber", from 1). Throws FileError when the
// file cannot be read, RuleError when it has no PERIOD block.
std::vector<std::string> boundNamesOf(const std::string& path);

// The cell and boundary name of each row of the first PERIOD block of a
// package cropzone-mf6 wrote, in order, the cell as MODFLOW 6's listing
// writes one: "(1,3,4)" (DIS), "(1,12)" (DISV), "17" (DISU). Throws what
// boundNamesOf throws.
struct ListedCell {
  std::string cell;
  std::string boundName;
};
std::vector<ListedCell> listedCellsOf(const std::string& path);

// The file a package or an observation file that cropzone-mf6 wrote has
// MODFLOW 6 write, as it names it (from the simulation's directory): the
// CSV of an observation file's CONTINUOUS block ("BEGIN CONTINUOUS FILEOUT
// NAME"), or a package's AUTO_FLOW_REDUCE_CSV FILEOUT. None when the file
// names none or cannot be read.
std::optional<std::string> observationCsvOf(const std::string& observationFile);
std::optional<std::string> reducedFlowCsvOf(const std::string& packageFile);

// The head of a package cropzone-mf6 writes: what it says of itself, its
// kind, the time-series files it reads and the observation file, and the
// automatic reduction of pumping in cells that run dry.
struct PackageHead {
  std::string comment;
  PackageKind kind = PackageKind::kWell;
  GridKind grid = GridKind::kDis;
  std::vector<std::string> seriesFiles;  // TS6 FILEIN, as paths from the simulation's directory
  std::string observationFile;           // OBS6 FILEIN
  std::optional<double> autoFlowReduce;  // AUTO_FLOW_REDUCE (wells only)
  std::string reducedFlowCsv;            // AUTO_FLOW_REDUCE_CSV FILEOUT
};

// One row of such a package: a cell takes land unit `land`'s series of
// `target` times `multiplier`, under the land unit's and target's boundary
// name.
struct PackageRow {
  CellId cell{};
  std::size_t land = 0;
  TargetId target = TargetId::kPumpingIrr;
  double multiplier = 0;
};

// The text of a package: OPTIONS (AUXILIARY mult, AUXMULTNAME mult,
// BOUNDNAMES, a TS6 FILEIN line per file, OBS6 FILEIN, the reduction),
// DIMENSIONS (MAXBOUND) and one PERIOD block with a row per entry of `rows`
// in their order; file names as fileWord writes them.
std::string composePackage(const PackageHead& head, const std::vector<PackageRow>& rows);

// The text of an observation file: `comment`, then one continuous
// observation per boundary name of `names`, of the package's kind, written
// to the CSV file `csvFile` at full precision (no DIGITS).
std::string composeObservationFile(std::string_view comment, std::string_view csvFile,
                                   PackageKind kind, const std::vector<std::string>& names);

}  // namespace cropzone::mf6
