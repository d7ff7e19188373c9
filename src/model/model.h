// The model files of a scenario (cropzone-mf6): the cells table and zone
// arrays that map land units to model cells, the checks that every drop of
// a land unit's water reaches a cell (and, given the model, a cell of its
// grid that is active and not held at a fixed head), and the MODFLOW 6
// files composed from them: the TDIS file, one list package per package of
// kPackages with its observation file, and the lines to add to the name
// files. Everything is checked before anything is composed; the files are
// written by the caller, all or nothing. The formats themselves are
// src/mf6/'s.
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
#include <exception>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mf6/arrays.h"
#include "mf6/grid.h"
#include "mf6/simulation.h"
#include "mf6/targets.h"
#include "mf6/tdis.h"

namespace cropzone::model {


// ------------------------------------------------------------ refusals

// What cropzone-mf6 refuses, by kind, in the order a run lists them.
enum class RefusalKind : std::size_t {
  kFileNames,     // a name a MODFLOW 6 file could not read back
  kPeriods,       // the stress periods against the model's, the TDIS to write
  kCellsTable,    // the cells table and its rows
  kZones,         // the zone arrays
  kCellsInModel,  // cells the model takes no water in
  kLandCells,     // a land unit and target's cells: shares, areas, names
  kFlows,         // water that would reach no cell; the time-series files
  kNameFiles,     // the name files to wire
  kCount
};

// The words of each kind, on the line that counts the refusals not shown.
inline constexpr ById<RefusalKind, std::string_view> kRefusalKinds = {{{
    "file-names", "periods", "cells-table", "zones", "cells-in-model", "land-unit-cells",
    "flows", "name-files"}}};

// The refusals shown of each kind; the rest are counted, as the report
// lists its findings.
inline constexpr std::size_t kShownRefusals = 10;

// The refusals of one run, gathered so that a run lists them all rather
// than one a run; nothing is written while there is one. A refusal is an
// error of the program's kinds; a land unit and target (or every one) may
// be marked as refused, so that what follows from the refusal (a share that
// no longer adds up, water without a cell once its row is refused) is not
// refused again.
struct Refusals {
  struct Kind {
    std::size_t count = 0;
    std::vector<std::string> first;  // the reports of the first kShownRefusals
  };
  ById<RefusalKind, Kind> kinds{};
  std::size_t count = 0;
  std::exception_ptr only;  // the first, thrown as it is when it is the only one
  std::vector<bool> refused;  // by (land - 1) * kTargetCount + target
  bool everything = false;    // no land unit and target is to be checked further

  explicit Refusals(std::size_t lands = 0) : refused(lands * mf6::kTargetCount, false) {}

  // Records `error` as a refusal of `kind`.
  template <class Error>
  void add(RefusalKind kind, const Error& error) {
    addReport(kind, error.what(), [&] { return std::make_exception_ptr(error); });
  }

  // Runs `work`; what it throws (but running out of memory) is a refusal of
  // `kind`. Returns whether it passed.
  template <class Work>
  bool check(RefusalKind kind, Work&& work) {
    try {
      work();
      return true;
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& error) {
      addReport(kind, error.what(), [] { return std::current_exception(); });
      return false;
    }
  }

  // Marks land unit `land` (from 1) and `target` as refused; without a
  // land unit, the target in every one; with neither, everything.
  void markRefused(std::optional<std::size_t> land, std::optional<mf6::TargetId> target);
  bool isRefused(std::size_t land, mf6::TargetId target) const;

  // Throws nothing when there is no refusal, the one refusal as it was
  // thrown, else an ErrorList of every refusal, kind by kind, the first
  // kShownRefusals of each and then how many more ("3 more refusals
  // [zones]"), and a last line with their number.
  void throwIfAny() const;

 private:
  void addReport(RefusalKind kind, std::string report, const std::function<std::exception_ptr()>& error);
};

// The default name of the cells table, shared by every scenario.
inline constexpr std::string_view kCellsFile = "input-cropzones-cells.csv";

// One row of the cells table. A regional model's table has a row for every
// cell of every land unit and target, hundreds of thousands: the row holds
// its cell in MODFLOW 6's 32-bit numbers and its share and area as plain
// numbers (56 bytes, where the cell as CellId and optional numbers took 88).
struct CellRow {
  std::size_t line = 0;   // in the file, from 1
  std::size_t land = 0;   // from 1
  mf6::TargetId target = mf6::TargetId::kPumpingIrr;
  std::array<std::int32_t, 3> cell{};  // cellIndexCount(grid) of them, each from 1 (cellOf)
  bool hasCell = false;   // false: the land unit is left out of the target on purpose
  double share = 0;       // 0: none given (a share is above 0)
  double area = 0;        // 0: none given (an area is above 0)
};

// The cell of a row, as the grid's functions take it.
inline mf6::CellId cellOf(const CellRow& row) { return {row.cell[0], row.cell[1], row.cell[2]}; }

// The cells table as read: its grid (from the header), where each named
// column stands (a cell number from 1, 0 when absent), and its rows in order.
struct CellsTable {
  std::string path;
  mf6::GridKind grid = mf6::GridKind::kDis;
  std::size_t headerLine = 0;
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
// or node that is no whole number from 1 to 2147483647, or only part of a
// cell), a share or area that is not a number above 0.
// With `refusals`, a row that breaks a rule is recorded there (its land
// unit and target marked) and left out, and the rows after it are read on;
// the header's rules still throw.
CellsTable parseCells(std::string_view text, const std::string& path, std::size_t lands,
                      const std::string& diversionPath, Refusals* refusals = nullptr);

// Loads the file `path` (FileError as for every input) and parses it.
CellsTable readCells(const std::string& path, std::size_t lands, const std::string& diversionPath,
                     Refusals* refusals = nullptr);

// A zone array: for the targets it names, each cell of a layer of the grid
// belongs to the land unit its value names (none for 0 or less).
struct ZoneArray {
  std::string option;        // as given: "TARGETS[@LAYER]=ARRAY"
  std::vector<mf6::TargetId> targets;
  std::size_t layer = 1;     // from 1 (DISU: its one layer of nodes)
  std::string array;         // the control record, or a file name
  mf6::ArrayValues<std::int32_t> values;  // one per cell of the layer
};

// Reads the zone array an option gives ("infiltration-irr,leakage-area@1=
// zones.dat", or with a control record: "...=OPEN/CLOSE zones.bin
// (BINARY)", "...=CONSTANT 3") for `grid` and `lands` land units. Throws
// RuleError (naming the option) for an unknown target, a layer outside the
// grid, a value past the land units (naming the file and line), a value
// more than the layer has cells (at its line), FileError for a file that
// cannot be read (its name is from the working directory, and the error
// says so).
ZoneArray readZones(std::string_view option, const mf6::Grid& grid, std::size_t lands,
                    const std::string& diversionPath);

// One boundary of a package's PERIOD block: a cell takes its land unit's
// series of its target times `multiplier` (the cell's share for a well;
// the share over the cell's area for recharge).
struct Boundary {
  mf6::CellId cell{};
  double multiplier = 0;
  std::size_t land = 0;      // from 1
  mf6::TargetId target = mf6::TargetId::kPumpingIrr;
  std::size_t line = 0;      // the cells table's row (from 1), or the zone array's place
  std::size_t zone = 0;      // 0: a row of the cells table; k: zone array k (from 1)
};

// The cells of one land unit and target.
struct Assignment {
  std::vector<std::size_t> boundaries;  // places in ModelPlan::boundaries
  std::size_t leftOutLine = 0;          // a row without a cell, from 1; 0 when none
  std::size_t zone = 0;                 // the zone array that gives them (from 1), or 0
};

// The plan of the packages: what each land unit sends to each target, and
// how each package applies it.
struct ModelPlan {
  std::size_t lands = 0;
  ById<mf6::PackageId, mf6::PackageKind> kinds{};
  // Whether a package's targets must reach the model (every package but an
  // optional one whose targets the table does not name), and whether it is
  // written (needed, with at least one cell).
  ById<mf6::PackageId, bool> needed{};
  ById<mf6::PackageId, bool> written{};
  ById<mf6::TargetId, bool> mapped{};  // whether a row or a zone array names the target
  std::vector<Boundary> boundaries;         // rows of the cells table in order, then zone cells
  std::vector<Assignment> assignments;      // [(land - 1) * kTargetCount + indexOf(target)]
  // Zone cells left out because the model takes nothing there: inactive
  // cells and constant-head cells, per zone array.
  std::vector<std::size_t> zoneCellsInactive, zoneCellsFixedHead;

  const Assignment& of(std::size_t land, mf6::TargetId target) const {
    return assignments[(land - 1) * mf6::kTargetCount + indexOf(target)];
  }
};

// Plans the packages from the cells table and the zone arrays, with
// recharge for the packages that may take it when `recharge` is set; with
// `model`, a recharge cell's area is the grid's. Throws RuleError at the
// table's FILE:LINE:CELL for: a share given to some cells of a land unit
// and target and not to others, shares that do not add up to 1 (to 1e-9), a
// recharge cell without an area (without `model`) or with one that is not
// the grid's, a row without a cell beside rows with cells, a row of a target
// that a zone array gives, and a boundary or series name longer than
// kMaxName. With `refusals`, each is recorded there (once for a land unit
// and target, none for one refused already) and the plan goes on without
// what it refuses.
ModelPlan planModel(const CellsTable& cells, const std::vector<ZoneArray>& zones,
                    std::size_t lands, bool recharge, const mf6::FlowModel* model,
                    Refusals* refusals = nullptr);

// Throws RuleError at `where` when `name` is longer than MODFLOW 6 reads
// (kMaxName), saying what kind of name it is.
void requireModelName(std::string_view name, std::string_view kind, const Where& where);

// Reads the simulation in `directory` (its mfsim.nam, and every file from
// there as MODFLOW 6 finds it) and the flow model the scenario feeds: the
// one named `modelName` (in any case), or its only one when `modelName` is
// empty. `interest`, given the grid's dimensions, names the cells whose
// TOP, BOTM and K are kept where they are given a value per cell (those
// whose columns weakLayerNotes looks into: cellsOfInterest). Throws
// RuleError at mfsim.nam when it names no flow model, several and no name
// was given (--model-name), or none of that name, and what
// mf6::readFlowModel throws.
mf6::FlowModel readModelOf(const std::string& directory, const std::string& modelName,
                           const mf6::InterestOf& interest);

// The cells of a layer of `grid` (from 0) whose columns weakLayerNotes
// looks into: the wells' (with `recharge`, the targets of the packages
// that may take recharge are no wells) that the cells table's rows and the
// zone arrays name; none for a grid of one layer or DISU.
mf6::CellsOfInterest cellsOfInterest(const mf6::Grid& grid, const CellsTable* cells,
                                     const std::vector<ZoneArray>& zones, bool recharge);

// Throws RuleError at the cells table's FILE:LINE:CELL, with the fix, for
// the first row whose cell the model cannot take: a grid of another kind
// than the table's header names, a cell outside the grid, an inactive cell
// (IDOMAIN below 1) or a cell held at a fixed head (CHD).
void requireCellsInModel(const CellsTable& cells, const mf6::FlowModel& model);

// The same checks, every row's refusal recorded in `refusals` (its land unit
// and target marked) and the row removed from `cells`.
void refuseCellsOutsideModel(CellsTable& cells, const mf6::FlowModel& model, Refusals& refusals);

// Throws RuleError when the stress periods of `times` (the rows of
// `timesPath`) are not the model's: another number of periods (at the TDIS
// file's NPER), or another start (at the table's row), naming the cause
// when there is one: the steady-state period's length, or another time
// unit.
void requirePeriodsOfModel(const std::vector<double>& times, const std::string& timesPath,
                           const mf6::TimeDiscretisation& tdis);

// Throws RuleError when the simulation of `tdis` ends past the time of the
// closing rows of the time-series files (endMarker of the last of
// `times`): MODFLOW 6 stops where a time step ends past the last time of a
// series. `planned` when the TDIS is the one to be written (its last length
// --last-length's), rather than the model's: the fix and the place differ.
void requireSeriesToTheEnd(const std::vector<double>& times, const std::string& timesPath,
                           const mf6::TimeDiscretisation& tdis, bool planned);

// A note for the user: the run goes on.
struct Note {
  Where where;
  std::string text;
};

// Notes of wells in cells that pass less than 1 % of the water the best
// layer of their column passes (K times thickness): the case of wells put
// in an aquitard by a layer number off by one. Wells only (the packages
// written as wells), DIS and DISV grids.
std::vector<Note> weakLayerNotes(const ModelPlan& plan, const CellsTable& cells,
                                 const std::vector<ZoneArray>& zones, const mf6::FlowModel& model);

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
std::vector<std::optional<FirstFlow>> firstFlows(const std::string& path, mf6::TargetId target,
                                                 const std::vector<double>& times,
                                                 const std::vector<bool>& wanted,
                                                 std::string_view tag);

// Throws RuleError at the time-series file's FILE:LINE:CELL for the first
// land unit whose water for a target the plan needs is not zero in some
// period but which has no cell for that target: its water would not reach
// the model. The targets of an optional package that the table does not map
// are not needed. Reads the time-series files of scenario `tag` (firstFlows)
// only for the land units without cells. With `refusals`, every such land
// unit and target is recorded there (none that is refused already), and
// the first file that cannot be read or is not of the periods, after which
// no other is read.
void requireReachingFlows(const ModelPlan& plan, const CellsTable& cells,
                          const std::vector<ZoneArray>& zones, const std::vector<double>& times,
                          std::string_view tag, Refusals* refusals = nullptr);

// The time discretisation to write, and where the last length came from.
struct TdisPlan {
  mf6::TimeDiscretisation tdis;
  mf6::LastLength last = mf6::LastLength::kPrevious;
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
// the lengths by periodLengths (the last `lastLength` when given, else the
// model's `tdis` when given, else the one before it, else 1). The options
// apply in order, a later one over an earlier. Throws RuleError when the
// first time is not 0 (a simulation starts at 0), when an option names a
// period past the last, or when a length, step count or multiplier is not
// above 0.
TdisPlan planTdis(const std::vector<double>& times, const std::string& timesPath,
                  std::optional<double> lastLength, const std::vector<StepOption>& steps,
                  const std::vector<MultiplierOption>& multipliers, std::string timeUnits,
                  const mf6::TimeDiscretisation* modelTdis = nullptr);

// How the files name each other: `prefix` before every name a MODFLOW 6
// file reads (the path from the simulation's directory to the scenario's,
// with its separator; empty when they are one), and the automatic
// reduction of the pumping.
struct ComposeOptions {
  std::string prefix;
  std::optional<double> autoFlowReduce;
  // With --model, the simulation's directory from the working directory,
  // recorded in the name-file lines for cropzone-report --observed.
  std::optional<std::string> simulation;
};

// The texts of the scenario's files, each ending with a line end: its TDIS
// file and each package (through mf6::composeTdis and mf6::composePackage,
// the formats' writers).
std::string composeTdisFile(const TdisPlan& tdis, std::string_view tag,
                            const std::string& timesPath);
std::string composePackageFile(const ModelPlan& plan, const CellsTable& cells,
                               mf6::PackageId package, std::string_view tag,
                               const ComposeOptions& options);
std::string composeObservations(const ModelPlan& plan, mf6::PackageId package, std::string_view tag,
                                const ComposeOptions& options);
std::string composeNameFileLines(const ModelPlan& plan, std::string_view tag, bool withTdis,
                                 const ComposeOptions& options);

// The lines of the packages (and with `withTdis` the TDIS file) for the
// name files, as composeNameFileLines lists them.
std::vector<std::string> packageLines(const ModelPlan& plan, std::string_view tag,
                                      const ComposeOptions& options);
std::string tdisLine(std::string_view tag, const ComposeOptions& options);

// Every file of the model side of scenario `tag`, in the order written:
// the TDIS file when `tdis` is given, each written package and its
// observation file, the name-file lines. A package is composed only when
// it is written (textOf), from `plan`, `cells` and `options`, which must
// outlive it: its text is tens of megabytes at a regional model's size,
// and the files are written one after another. Composing a package throws
// nothing but running out of memory, so that every other failure is met
// here, before anything is written.
struct ModelFile {
  std::string name;
  std::string text;                      // composed, unless `compose` is set
  std::function<std::string()> compose;  // composes the text, when it is not yet
};

// The text of `file`, composed now if it was not yet (then given over).
inline std::string textOf(ModelFile& file) {
  return file.compose ? file.compose() : std::move(file.text);
}
std::vector<ModelFile> composeModelFiles(const ModelPlan& plan, const CellsTable& cells,
                                         const TdisPlan* tdis, std::string_view tag,
                                         const std::string& timesPath,
                                         const ComposeOptions& options);

// What cropzone-mf6 tells once the files are written, a line for each: the
// model read (with `model`: its flow model, grid and stress periods, and
// whether the TDIS file written replaces them, `tdisReplaced`), the TDIS file
// written (with `tdis`: its periods and where the last one's length came
// from), each package written (its wells or recharge cells, land units and
// observation file), the name-file lines, and each name file in `wired`.
// `files` are composeModelFiles's.
std::string summary(const ModelPlan& plan, std::string_view tag, const mf6::FlowModel* model,
                    bool tdisReplaced, const TdisPlan* tdis, const std::vector<ModelFile>& files,
                    const std::vector<ModelFile>& wired);

// Notes are shown after the summary, at most this many.
inline constexpr std::size_t kShownNotes = 10;

// The notes as lines to show, each with its place: the first kShownNotes,
// then how many more there are.
std::vector<std::string> noteLines(const std::vector<Note>& notes);

// Every name that a MODFLOW 6 file of scenario `tag` will read must stand
// there as written (fileNameProblem): throws RuleError naming the first
// that cannot, with the reason.
void requireFileNames(std::string_view tag, const ComposeOptions& options);

// ------------------------------------------------------------ the whole run

// What cropzone-mf6 is asked to do, as its command line says it.
struct RunOptions {
  std::string tag;
  std::string cells = std::string(kCellsFile);
  bool recharge = false;
  std::optional<double> lastLength;
  std::vector<StepOption> steps;
  std::vector<MultiplierOption> multipliers;
  std::string timeUnits;
  std::optional<std::string> model;  // the simulation's directory
  std::string modelName;
  std::vector<std::string> zones;  // each --zones as given
  bool writeTdis = false;
  bool wire = false;
  std::optional<double> autoFlowReduce;
};

// What writeModelFiles wrote, to be told: the summary's lines and the notes
// (noteLines shows them).
struct WrittenModel {
  std::string summary;
  std::vector<Note> notes;
};

// The model side of scenario `options.tag`, in the working directory: reads
// the periods of "diversion" and, with `options.model`, the simulation;
// gathers every refusal of the inputs and throws them as one ErrorList (or
// the one error) before anything is written; plans the cells and composes
// the files; writes them all or nothing (writeFileSet), with `options.wire`
// the scenario's lines into the model's name files as they stand in the
// file set's turn.
WrittenModel writeModelFiles(const RunOptions& options);

}  // namespace cropzone::model
