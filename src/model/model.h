// The model files of a scenario (cropzone-mf6): the cells table that maps
// land units to model cells, the checks that every drop of a land unit's
// water reaches a cell, and the MODFLOW 6 files composed from them: the
// TDIS file, one list package per package of kPackages with its observation
// file, and the lines to add to the name files. Everything is checked before
// anything is composed; the files are written by the caller, all or nothing.
//
// The cells table ("input-cropzones-cells.csv", shared by every scenario) is
// a CSV file whose first row names its columns, in any order:
//   land_unit,target,layer,row,column,share,area
//   1,pumping-irr,1,3,4,0.5,
//   1,pumping-irr,1,3,5,0.5,
//   2,pumping-irr,,,,,          <- land unit 2 pumps nowhere, on purpose
// The cell is "layer,row,column" (a DIS grid), "layer,cell" (DISV) or
// "node" (DISU); "share" and "area" are optional. Blank lines and lines
// that begin with "#" are skipped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/targets.h"

namespace cropzone::model {

enum class GridKind { kDis, kDisv, kDisu };

// The number of integers that name a cell of a grid of this kind.
std::size_t cellIndexCount(GridKind grid);

// One row of the cells table.
struct CellRow {
  std::size_t line = 0;   // in the file, from 1
  std::size_t land = 0;   // from 1
  TargetId target = kPumpingIrr;
  bool hasCell = false;   // false: the land unit is left out of the target on purpose
  std::array<std::int64_t, 3> cell{};  // cellIndexCount(grid) of them, each from 1
  std::optional<double> share;
  std::optional<double> area;
};

// The cells table as read: its grid (from the header), where each named
// column stands (a cell number from 1, 0 when absent), and its rows in order.
struct CellsTable {
  std::string path;
  GridKind grid = GridKind::kDis;
  std::size_t landColumn = 0, targetColumn = 0, shareColumn = 0, areaColumn = 0;
  std::array<std::size_t, 3> cellColumns{};
  std::vector<CellRow> rows;
};

// Reads the text of a cells table for a scenario of `lands` land units
// (`diversionPath`, where they come from, is named in the error). Throws
// RuleError at FILE:LINE:CELL, with the fix, for: a header without
// "land_unit", "target" or a whole cell, an unknown or repeated column, a
// row whose cells differ in number from the header's, a land unit outside
// 1..lands, an unknown target, a malformed cell (a layer, row, column, cell
// or node that is no whole number from 1, or only part of a cell), a share
// or area that is not a number above 0.
CellsTable parseCells(std::string_view text, const std::string& path, std::size_t lands,
                      const std::string& diversionPath);

// Loads the file `path` (FileError as for every input) and parses it.
CellsTable readCells(const std::string& path, std::size_t lands, const std::string& diversionPath);

// One boundary of a package's PERIOD block: a row of the cells table and
// the multiplier MODFLOW 6 applies to the series' value there (the cell's
// share for a well; the share over the cell's area for recharge).
struct Boundary {
  std::size_t row;  // a place in CellsTable::rows
  double multiplier;
};

// The cells of one land unit and target.
struct Assignment {
  std::vector<Boundary> boundaries;
  std::size_t leftOutLine = 0;  // a row without a cell, from 1; 0 when none
};

// The plan of the packages: what each land unit sends to each target, and
// how each package applies it.
struct ModelPlan {
  std::size_t lands = 0;
  std::array<PackageKind, kPackageCount> kinds{};
  // Whether a package's targets must reach the model (every package but an
  // optional one whose targets the table does not name), and whether it is
  // written (needed, with at least one cell).
  std::array<bool, kPackageCount> needed{};
  std::array<bool, kPackageCount> written{};
  std::array<bool, kTargetCount> mapped{};     // whether a row of the table names the target
  std::vector<Assignment> assignments;         // [(land - 1) * kTargetCount + target]

  const Assignment& of(std::size_t land, TargetId target) const {
    return assignments[(land - 1) * kTargetCount + target];
  }
};

// Plans the packages from the cells table, with recharge for the packages
// that may take it when `recharge` is set. Throws RuleError at the table's
// FILE:LINE:CELL for: a share given to some cells of a land unit and target
// and not to others, shares that do not add up to 1 (to 1e-9), a recharge
// cell without an area, a row without a cell beside rows with cells, and a
// boundary or series name longer than kMaxModelName.
ModelPlan planModel(const CellsTable& cells, std::size_t lands, bool recharge);

// Throws RuleError at `where` when `name` is longer than MODFLOW 6 reads
// (kMaxModelName), saying what kind of name it is.
void requireModelName(std::string_view name, std::string_view kind, const Where& where);

// Where a land unit's water first flows in a time-series file.
struct FirstFlow {
  std::size_t period;  // from 0
  std::size_t line;    // of the file, from 1
  double value;        // the file's value times its scale factor
};

// Reads the time-series file `path` that cropzone-ts wrote for `target`
// and checks it against the stress periods: one column per land unit named
// as seriesName names it, one row per period at `times`, then the closing
// row. Returns, for each land unit (from 0) for which `wanted` is set, the
// first period whose value times the file's scale factor is not zero.
// Throws FileError when the file cannot be read (with the note to run
// cropzone-ts first when it is missing), RuleError at FILE:LINE when its
// columns or times differ from the periods' (with the note to run
// cropzone-ts again), ConversionError for a value that is no number.
std::vector<std::optional<FirstFlow>> firstFlows(const std::string& path, TargetId target,
                                                 const std::vector<double>& times,
                                                 const std::vector<bool>& wanted,
                                                 std::string_view tag);

// Throws RuleError at the time-series file's FILE:LINE:CELL for the first
// land unit whose water for a target the plan needs is not zero in some
// period but which has no cell for that target: its water would not reach
// the model. The targets of an optional package that the table does not map
// are not needed. Reads the time-series files of scenario `tag` (firstFlows)
// only for the land units without cells.
void requireReachingFlows(const ModelPlan& plan, const CellsTable& cells,
                          const std::vector<double>& times, std::string_view tag);

// The time discretisation to write: each period's length, time steps and
// multiplier, and where the last length came from.
struct TdisPlan {
  std::vector<double> lengths;
  std::vector<std::int64_t> steps;
  std::vector<double> multipliers;
  std::string timeUnits;  // empty: not written
  enum class Last { kGiven, kPrevious, kAssumed } last = Last::kPrevious;
};

// A number of time steps or a multiplier for every period (`period` none)
// or for one (from 1).
struct StepOption {
  std::optional<std::size_t> period;
  std::int64_t steps = 1;
};
struct MultiplierOption {
  std::optional<std::size_t> period;
  double multiplier = 1;
};

// The TDIS plan for period times `times` (from "diversion", `timesPath`):
// each period's length the next time less its own; the last `lastLength`
// when given, else the one before it, else (one period) 1. The options
// apply in order, a later one over an earlier. Throws RuleError when the
// first time is not 0 (a simulation starts at 0), when an option names a
// period past the last, or when a length, step count or multiplier is not
// above 0.
TdisPlan planTdis(const std::vector<double>& times, const std::string& timesPath,
                  std::optional<double> lastLength, const std::vector<StepOption>& steps,
                  const std::vector<MultiplierOption>& multipliers, std::string timeUnits);

// A file name as a MODFLOW 6 file names it: in single quotes when it holds a
// space or a tab, as it is otherwise.
std::string modelFileWord(std::string_view name);

// The texts of the files, each ending with a line end.
std::string composeTdis(const TdisPlan& tdis, std::string_view tag, const std::string& timesPath);
std::string composePackage(const ModelPlan& plan, const CellsTable& cells, PackageId package,
                           std::string_view tag);
std::string composeObservations(const ModelPlan& plan, PackageId package, std::string_view tag);
std::string composeNameFileLines(const ModelPlan& plan, std::string_view tag);

// Every file of the model side of scenario `tag`, in the order written.
struct ModelFile {
  std::string name;
  std::string text;
};
std::vector<ModelFile> composeModelFiles(const ModelPlan& plan, const CellsTable& cells,
                                         const TdisPlan& tdis, std::string_view tag,
                                         const std::string& timesPath);

}  // namespace cropzone::model
