// The checks of the cells table and the stress periods against the model
// they feed (cropzone-mf6 --model), and the zone arrays read for its grid.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>

#include "errors.h"
#include "model/model.h"
#include "numbers/numbers.h"
#include "output/timeseries.h"  // the end marker

namespace cropzone::model {
namespace {

// The caller passes the grid kind because cellText needs it to write the cell. Both row checks
// below pass cells.grid, which equals the model's kind by the time they run.
std::string whoseCell(const CellRow& row, mf6::GridKind grid) {
  return "land unit " + std::to_string(row.land) + "'s " + std::string(mf6::kTargets[row.target].name) +
         " cell " + mf6::cellText(cellOf(row), grid);
}

std::string cellColumnsText(mf6::GridKind grid) {
  switch (grid) {
    case mf6::GridKind::kDis: return "layer,row,column";
    case mf6::GridKind::kDisv: return "layer,cell";
    case mf6::GridKind::kDisu: return "node";
  }
  // Reached only if the value is none of the enumerators above; without it the function would run
  // off its end.
  return {};
}

// The transmissivity of a node for the weak-layer note: K times thickness,
// 0 for an inactive cell or one without thickness.
double passes(const mf6::FlowModel& model, std::size_t node) {
  // IDOMAIN below 1 takes in negative values as well as 0, so neither kind of cell counts as
  // passing water.
  if (mf6::idomainOf(model.grid, node) < 1) return 0;
  const double thickness = mf6::thicknessOf(model.grid, node);
  return thickness > 0 ? mf6::conductivityOf(model.grid, model.conductivity, node) * thickness : 0;
}

// A fraction as a percentage of two significant digits: "0.41 %".
std::string percentText(double fraction) {
  char text[32];
  // The result has no fixed number of decimals: a fraction of 0.0041 gives "0.41 %", and 0.00999
  // rounds to "1 %".
  std::snprintf(text, sizeof text, "%.2g %%", fraction * 100);
  return text;
}

}  // namespace

namespace {

// Calls `refuse` with the RuleError of the table (at no row: SIZE_MAX) or of
// each row whose cell the model cannot take, with the row's place.
void checkCellsInModel(const CellsTable& cells, const mf6::FlowModel& model,
                       const std::function<void(std::size_t, const RuleError&)>& refuse) {
  const mf6::Grid& grid = model.grid;
  // A table made for another kind of grid is refused once, as a whole, and no row is looked at:
  // its cell numbers mean nothing here, and inGrid and nodeOf below count on cells of the grid's
  // own kind.
  if (cells.grid != grid.kind) {
    refuse(SIZE_MAX,
           RuleError("the header names a cell of a " + std::string(mf6::gridWord(cells.grid)) +
                         " grid (" + cellColumnsText(cells.grid) + "), but the model's grid is " +
                         std::string(mf6::gridWord(grid.kind)) + " (" + displayName(grid.path) +
                         "): name the cells as its grid does, " + cellColumnsText(grid.kind),
                     Where{cells.path, cells.headerLine}));
    return;
  }
  // The tests run in a needed order: the cell must lie in the grid before nodeOf can number it,
  // and the node must be known before IDOMAIN and the constant heads can be looked up. The first
  // failure ends a row's turn, so a row is refused at most once.
  for (std::size_t r = 0; r < cells.rows.size(); ++r) {
    const CellRow& row = cells.rows[r];
    // A row without a cell has nothing to compare with the model, so it is never refused here for
    // itself.
    if (!row.hasCell) continue;
    if (!mf6::inGrid(grid, cellOf(row))) {
      // The dereferences below count on outsideGrid giving a value whenever inGrid is false. Its
      // part picks the column of the offending number, so the error points at that number and not
      // just at the row.
      const std::optional<mf6::OutsideGrid> outside = mf6::outsideGrid(grid, cellOf(row));
      refuse(r, RuleError(whoseCell(row, cells.grid) + ": " + outside->message +
                              ": give a cell of the model's grid",
                          Where{cells.path, row.line, cells.cellColumns[outside->part]}));
      continue;
    }
    const std::size_t node = mf6::nodeOf(grid, cellOf(row));
    if (const std::int32_t idomain = mf6::idomainOf(grid, node); idomain < 1) {
      // IDOMAIN was read either as one part for the whole grid or as one part per layer. The
      // message cites the control record that covers this node: with three parts, a node of the
      // third layer takes idomainParts[2].
      const mf6::ArrayPart& part = grid.idomainParts.size() == 1
                                  ? grid.idomainParts[0]
                                  : grid.idomainParts[mf6::layerOf(grid, node)];
      refuse(r, RuleError(whoseCell(row, cells.grid) + " is inactive in the model: its IDOMAIN is " +
                              std::to_string(idomain) + " (" + displayName(grid.path) +
                              ", IDOMAIN read at " + mf6::placeText(part.control) +
                              "), and MODFLOW 6 refuses a well or recharge there (\"outside "
                              "active grid domain\"): give an active cell",
                          Where{cells.path, row.line, cells.cellColumns[0]}));
      continue;
    }
    // A null pointer means no constant head holds the node. Otherwise its file member is an index
    // into constantHeadFiles, not a path.
    if (const mf6::ConstantHeadCell* fixed = model.constantHeadAt(node)) {
      refuse(r, RuleError(whoseCell(row, cells.grid) + " is held at a fixed head by a "
                              "constant-head package (" +
                              mf6::placeText(Where{model.constantHeadFiles[fixed->file], fixed->line}) +
                              ", from period " + std::to_string(fixed->period) +
                              "): a well or recharge there changes no head, its water leaves "
                              "through the fixed head: give another cell",
                          Where{cells.path, row.line, cells.cellColumns[0]}));
    }
  }
}

}  // namespace

void requireCellsInModel(const CellsTable& cells, const mf6::FlowModel& model) {
  // The throw leaves checkCellsInModel at once, so only the first fault in table order is reported
  // and the later rows stay unchecked.
  checkCellsInModel(cells, model, [](std::size_t, const RuleError& error) { throw error; });
}

// Unlike requireCellsInModel, this gathers every refusal and then drops the refused rows, so the
// rows left in the table have passed the checks.
void refuseCellsOutsideModel(CellsTable& cells, const mf6::FlowModel& model, Refusals& refusals) {
  // Rows are only marked during the check and removed after it, because checkCellsInModel is still
  // walking cells.rows by index and holds a reference to the current row.
  std::vector<bool> refused(cells.rows.size(), false);
  checkCellsInModel(cells, model, [&](std::size_t r, const RuleError& error) {
    refusals.add(RefusalKind::kCellsInModel, error);
    // SIZE_MAX is no row index, so it must be caught before cells.rows[r] is read. The refusal is
    // then tied to no land unit or target, and every row is marked for removal.
    if (r == SIZE_MAX) {
      refusals.markRefused(std::nullopt, std::nullopt);
      refused.assign(refused.size(), true);
      return;
    }
    refusals.markRefused(cells.rows[r].land, cells.rows[r].target);
    refused[r] = true;
  });
  // Closes the gaps in place and keeps the order. kept never exceeds r, so no unread row is
  // overwritten: of rows A, B, C with B refused, C moves to place 1 and the table shrinks to 2.
  std::size_t kept = 0;
  for (std::size_t r = 0; r < cells.rows.size(); ++r) {
    if (!refused[r]) cells.rows[kept++] = cells.rows[r];
  }
  cells.rows.resize(kept);
}

void requirePeriodsOfModel(const std::vector<double>& times, const std::string& timesPath,
                           const mf6::TimeDiscretisation& tdis) {
  const std::string replace =
      ", or write a TDIS file of the tables' periods (--write-tdis), which replaces the model's";
  // One comparison feeds the tests below, which go from the broadest cause to the narrowest:
  // steady state, then time units, then the number of periods, then single starts. A wrong unit
  // would otherwise show up as a puzzling difference at one period.
  const mf6::StartsComparison starts = compareStarts(times, tdis);
  if (starts.steadyState) {
    throw RuleError("the model's stress periods are not the tables': " +
                        steadyStateCause(times, tdis) + replace,
                    Where{tdis.periodsFile(), tdis.lines[0]});
  }
  // A ratio of 0 means no difference of units was found. This message leaves out the advice in
  // replace.
  if (starts.unitRatio != 0) {
    throw RuleError("the model's stress periods (" + displayName(tdis.path) +
                        ") are not the tables': " + timeUnitCause(starts.unitRatio, tdis),
                    Where{timesPath, 2, 1});
  }
  if (tdis.lengths.size() != times.size()) {
    throw RuleError("the model has " + std::to_string(tdis.lengths.size()) +
                        " stress periods, the stress tables " + std::to_string(times.size()) +
                        " (the rows of " + displayName(timesPath) +
                        "): give the model or the tables one period per row" + replace,
                    Where{tdis.path, tdis.nperLine});
  }
  if (!starts.differing.empty()) {
    const std::size_t i = starts.differing.front();
    throw RuleError("period " + std::to_string(i + 1) + " starts at " + numberToText(times[i]) +
                        " here but at " + numberToText(starts.starts[i]) + " in the model (" +
                        displayName(tdis.path) +
                        ", the sum of the lengths before it): row i's time must be the start of "
                        "the model's stress period i: correct the times or the model's lengths" +
                        replace,
                    Where{timesPath, i + 1, 1});
  }
}

void requireSeriesToTheEnd(const std::vector<double>& times, const std::string& timesPath,
                           const mf6::TimeDiscretisation& tdis, bool planned) {
  // Both lists are read with back() below, which needs at least one element.
  if (times.empty() || tdis.lengths.empty()) return;
  const double end = mf6::simulationEndTime(tdis);
  // The marker depends on the tables' last time, not on the model's end: a last time of 350 gives
  // 999.
  const std::int64_t marker = endMarker(times.back());
  // Ending on the marker is allowed, and sameTime lets through an end that exceeds it only by the
  // rounding of summed lengths.
  if (!(end > static_cast<double>(marker)) || mf6::sameTime(end, static_cast<double>(marker))) return;
  // The end less the last length is the start of the last period, so this is the room left up to
  // the marker. Lengths of 350 and 700 end at 1050; with the marker at 999, the last may be at
  // most 999 - 350 = 649.
  const std::string most = roundedText(static_cast<double>(marker) - (end - tdis.lengths.back()));
  // When planned is set, the remedy is the --last-length option and the error points at the last
  // row of the times; otherwise it is PERLEN, at its line in the periods file if lines are known.
  throw RuleError("the simulation ends at " + roundedText(end) + ", past " + numberToText(marker) +
                      ", the time of the time-series files' closing rows (the least whole number "
                      "of nines above the last period's time, " + numberToText(times.back()) +
                      "), until which they hold the last period's values: MODFLOW 6 stops where "
                      "a time step ends past it (\"Error encountered while performing "
                      "integration\"): " +
                      (planned ? "give --last-length at most " + most
                               : "make PERLEN of the last stress period at most " + most),
                  planned || tdis.lines.empty() ? Where{timesPath, times.size(), 1}
                                                : Where{tdis.periodsFile(), tdis.lines.back()});
}

// For each well, compares what its own layer passes with the best layer of the same column. The
// result is a list of notes; nothing is refused.
std::vector<Note> weakLayerNotes(const ModelPlan& plan, const CellsTable& cells,
                                 const std::vector<ZoneArray>& zones, const mf6::FlowModel& model) {
  std::vector<Note> notes;
  const mf6::Grid& grid = model.grid;
  // With a single layer, or on a DISU grid, there is no column of layers to compare.
  if (grid.kind == mf6::GridKind::kDisu || grid.layers < 2) return notes;
  const std::size_t perLayer = grid.cellsPerLayer();
  // One buffer serves all wells; every entry is rewritten for each of them.
  std::vector<double> column(grid.layers);  // what each layer of a well's column passes
  for (const Boundary& b : plan.boundaries) {
    if (plan.kinds[mf6::kTargets[b.target].package] != mf6::PackageKind::kWell) continue;
    const std::size_t node = mf6::nodeOf(grid, b.cell);
    // Nodes are numbered layer by layer. With 100 cells per layer, node 250 is position 50 of
    // layer index 2, and its column is nodes 50, 150 and 250.
    const std::size_t inLayer = node % perLayer;
    for (std::size_t layer = 0; layer < grid.layers; ++layer) {
      column[layer] = passes(model, layer * perLayer + inLayer);
    }
    // The search starts at the well's own layer and moves only to a strictly larger value, so a
    // tie never points away from where the well is.
    std::size_t best = node / perLayer;
    for (std::size_t layer = 0; layer < grid.layers; ++layer) {
      if (column[layer] > column[best]) best = layer;
    }
    const double here = column[node / perLayer], most = column[best];
    // A note needs less than a hundredth of the best layer: 0.4 against 100 is noted, 2 is not. If
    // the whole column passes 0, the test 0 < 0 fails and the well is skipped, which also keeps
    // here / most from dividing by zero.
    if (!(here < 0.01 * most)) continue;
    // zone is 0 for a well from the cells table, which has a line to point at; otherwise it is the
    // zone's place in zones counted from 1, and the option is quoted in the text instead.
    const Where where =
        b.zone != 0 ? Where{} : Where{cells.path, b.line, cells.cellColumns[0]};
    const std::string from =
        b.zone != 0 ? " (of the zone array of --zones " + quoted(zones[b.zone - 1].option) + ")" : "";
    notes.push_back(
        {where, "land unit " + std::to_string(b.land) + "'s " +
                    std::string(mf6::kTargets[b.target].name) + " well in cell " +
                    mf6::cellText(b.cell, grid.kind) + " passes " + percentText(here / most) +
                    " of the water layer " + std::to_string(best + 1) +
                    " of its column passes (K times thickness " +
                    roundedText(here, digitsToTell(here, most, 6)) + " against " +
                    roundedText(most, digitsToTell(here, most, 6)) + ")" + from +
                    ": is its layer right?"});
  }
  return notes;
}

// Collects positions within a layer, not full nodes: the same node % perLayer from which
// weakLayerNotes walks a well's column. A position may appear more than once, as when two rows
// share a column.
mf6::CellsOfInterest cellsOfInterest(const mf6::Grid& grid, const CellsTable* cells,
                                     const std::vector<ZoneArray>& zones, bool recharge) {
  mf6::CellsOfInterest interest;
  interest.every = false;
  // The same condition under which weakLayerNotes gives no notes; here it returns an empty list
  // with every set to false.
  if (grid.kind == mf6::GridKind::kDisu || grid.layers < 2) return interest;
  // A target counts as a well unless recharge is asked for and its package may carry it; with
  // recharge false, all targets count.
  const auto isWell = [recharge](mf6::TargetId target) {
    return !(recharge && mf6::kPackages[mf6::kTargets[target].package].mayRecharge);
  };
  const std::size_t perLayer = grid.cellsPerLayer();
  // The table may be absent, and one made for another kind of grid is passed over because nodeOf
  // could not number its cells. No error is raised here; checkCellsInModel is what reports the
  // mismatch.
  if (cells != nullptr && cells->grid == grid.kind) {
    for (const CellRow& row : cells->rows) {
      if (!row.hasCell || !isWell(row.target) || !mf6::inGrid(grid, cellOf(row))) continue;
      interest.cells.push_back(static_cast<std::uint32_t>(mf6::nodeOf(grid, cellOf(row)) % perLayer));
    }
  }
  for (const ZoneArray& zone : zones) {
    // One well among the zone's targets is enough to keep the whole zone.
    if (std::none_of(zone.targets.begin(), zone.targets.end(), isWell)) continue;
    for (std::size_t c = 0; c < zone.values.values.size(); ++c) {
      // The array covers one layer, so c is already a position within the layer and needs no
      // remainder. Values below 1 assign the cell to no land unit.
      if (zone.values.values[c] >= 1) interest.cells.push_back(static_cast<std::uint32_t>(c));
    }
  }
  return interest;
}

ZoneArray readZones(std::string_view option, const mf6::Grid& grid, std::size_t lands,
                    const std::string& diversionPath) {
  ZoneArray zone;
  zone.option = std::string(option);
  const std::string given = "--zones " + quoted(option);
  const Where where{};
  // The first "=" splits the option, so the array text may hold more of them. An option with
  // nothing after the "=" is refused too.
  const std::size_t equals = option.find('=');
  if (equals == std::string_view::npos || equals + 1 == option.size()) {
    throw RuleError(given + " takes TARGET[,TARGET...][@LAYER]=ARRAY (the array a file, or a control "
                    "record: OPEN/CLOSE FILE [FACTOR F] [(BINARY)], CONSTANT N)",
                    where);
  }
  std::string_view targets = option.substr(0, equals);
  zone.array = std::string(option.substr(equals + 1));
  // The "@" is sought only before the "=", so one in a file name does no harm.
  if (const std::size_t at = targets.find('@'); at != std::string_view::npos) {
    std::int64_t layer = 0;
    try {
      layer = textToInteger(targets.substr(at + 1));
    } catch (const ConversionError&) {
      // Text that is no integer becomes 0, which is below the first layer, so the range test that
      // follows reports it with the same message.
      layer = 0;
    }
    if (layer < 1 || static_cast<std::size_t>(layer) > grid.layers) {
      throw RuleError(given + " names layer " + quoted(targets.substr(at + 1)) + ", but the grid has " +
                          (grid.layers == 1 ? std::string("1 layer") : "layers 1 to " + std::to_string(grid.layers)),
                      where);
    }
    zone.layer = static_cast<std::size_t>(layer);
    // Cut only after the range test, whose message still quotes the text behind the "@".
    targets = targets.substr(0, at);
  }
  // The bound is <= so that an empty name is looked up as well: for "A," the second turn starts at
  // 2, the size, and takes the empty text after the comma. Without a further comma, min turns npos
  // into the size, and start then passes the end.
  for (std::size_t start = 0; start <= targets.size();) {
    const std::size_t comma = std::min(targets.find(',', start), targets.size());
    const std::string_view name = targets.substr(start, comma - start);
    const std::optional<mf6::TargetId> target = mf6::targetNamed(name);
    if (!target) {
      throw RuleError(given + " names the target " + quoted(name) + ": write one or more of " +
                          mf6::targetNames() +
                          ", with \",\" between them",
                      where);
    }
    zone.targets.push_back(*target);
    start = comma + 1;
  }
  // One layer of the grid, read as MODFLOW 6 reads a layer: a DIS layer row
  // by row, each row from a new line.
  const mf6::ArrayShape shape = grid.kind == mf6::GridKind::kDis ? mf6::ArrayShape{grid.rows, grid.columns}
                                                       : mf6::ArrayShape{1, grid.cellsPerLayer()};
  // A zone file is named from the working directory, where cropzone-mf6
  // runs (as every file its options name), not from the simulation's as
  // the model's own files are: a file it cannot open says so.
  mf6::ModelFiles files;
  try {
    zone.values = readIntegerArrayFrom(zone.array, where, shape, "the zone array of " + given, files);
  } catch (const FileError& error) {
    if (error.line != 0) throw;
    throw FileError(error.message, error.path, error.errorNumber, error.systemText,
                    "(" + given + " names its file from the working directory, where cropzone-mf6 "
                    "runs, not from the simulation's directory)");
  }
  for (std::size_t c = 0; c < zone.values.values.size(); ++c) {
    const std::int32_t land = zone.values.values[c];
    // Testing below 1 first lets 0 and negative values pass as "no land unit" and keeps a negative
    // number out of the unsigned cast.
    if (land < 1 || static_cast<std::size_t>(land) <= lands) continue;
    // Layers count from 1 and nodes from 0: position 5 of layer 2, with 100 cells per layer, is
    // node 105.
    const std::size_t node = (zone.layer - 1) * grid.cellsPerLayer() + c;
    throw RuleError("the zone array gives cell " + mf6::cellText(mf6::cellOfNode(grid, node), grid.kind) +
                        " to land unit " + std::to_string(land) + ", past the " +
                        std::to_string(lands) + " land units of " + displayName(diversionPath) +
                        ": give each cell its land unit, or 0 for none",
                    Where{zone.values.parts.front().valuesFile});
  }
  return zone;
}

}  // namespace cropzone::model
