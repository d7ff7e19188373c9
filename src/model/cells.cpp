// The cells table: reading it, and planning from it what each land unit
// sends to each model cell.
#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

#include "errors.h"
#include "inputs/files.h"
#include "model/model.h"
#include "numbers/numbers.h"

namespace cropzone::model {

namespace {

constexpr std::string_view kColumnList =
    "land_unit, target, the cell (layer,row,column for a DIS grid, layer,cell for DISV, node for "
    "DISU), and optionally share and area";

// The cells of a line kept for a look: one more than the nine columns a
// header can name, so that the first column too many is still named in its
// error (a tenth is unknown or named twice).
constexpr std::size_t kMostColumns = 10;

// The cells of one line, split at every ",", each without white space
// around it: the first kMostColumns of them in `into`, the count of all.
// A fixed array rather than a vector per line: a regional table has a
// hundred thousand lines.
std::size_t splitCells(std::string_view line, std::array<std::string_view, kMostColumns>& into) {
  std::size_t count = 0, start = 0;
  while (true) {
    const std::size_t comma = line.find(',', start);
    if (count < into.size()) into[count] = trimWhiteSpace(line.substr(start, comma - start));
    ++count;
    if (comma == std::string_view::npos) return count;
    start = comma + 1;
  }
}

// A cell of the cells table, made a Where only for an error: a table has
// hundreds of thousands of rows, and its name, as the errors show it, is
// worked out once.
struct CellAt {
  const std::string& file;  // the table's path
  std::size_t line;
  std::size_t column;
  Where where() const { return Where{file, line, column}; }
};

// The integer of a cell, as textToInteger reads it (ConversionError for a
// text that is none). Most cells are a few plain digits, read here; any
// other text (white space, a sign, a word) takes the integer rules.
std::int64_t cellInteger(std::string_view text) {
  constexpr std::size_t kPlainDigits = 10;  // no more fit a 32-bit integer, with room
  if (text.empty() || text.size() > kPlainDigits ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return textToInteger(text);
  }
  std::int64_t value = 0;
  for (const char c : text) value = value * 10 + (c - '0');
  return value;
}

// A whole number from 1 to MODFLOW 6's largest in the cell at `at`, or the
// RuleError that says what was wrong with it.
std::int64_t positiveInteger(std::string_view text, std::string_view what, const CellAt& at) {
  std::int64_t value = 0;
  try {
    value = cellInteger(text);
  } catch (const ConversionError&) {
    value = 0;
  }
  if (value >= 1 && value <= mf6::kMaxInteger) return value;
  throw RuleError("the " + std::string(what) + " " + quoted(text) + " is no whole number from 1 to " +
                      std::to_string(mf6::kMaxInteger) + ": write the cell's " + std::string(what) +
                      " as MODFLOW 6 counts it, from 1 (its integers are 32-bit)",
                  at.where());
}

// A number above 0, for a share or an area.
double positiveNumber(std::string_view text, std::string_view what, std::string_view fix,
                      const CellAt& at) {
  double value = 0;
  if (!parseDouble(text, value)) {
    throw RuleError("the " + std::string(what) + " " + quoted(text) + " is no number: " +
                        std::string(fix),
                    at.where());
  }
  if (!(value > 0) || std::isinf(value)) {
    throw RuleError("the " + std::string(what) + " " + numberToText(value) +
                        " is not a number above 0: " + std::string(fix),
                    at.where());
  }
  return value;
}

// The area of a recharge cell: the grid's, given the model (a row's own
// must then be the grid's), else the row's own.
double rechargeArea(const CellRow& row, const CellsTable& cells, const mf6::FlowModel* model) {
  const auto who = [&] {
    return "land unit " + std::to_string(row.land) + "'s " + std::string(mf6::kTargets[row.target].name) +
           " cell";
  };
  if (model == nullptr) {
    if (row.area > 0) return row.area;
    throw RuleError(who() + " has no area, which recharge needs (a rate per area): give the cell's "
                          "area in the \"area\" column, or leave out --recharge to write wells",
                    Where{cells.path, row.line, cells.areaColumn});
  }
  const double area = mf6::areaOf(model->grid, mf6::nodeOf(model->grid, cellOf(row)));
  if (row.area > 0 && !(std::fabs(row.area - area) <= 1e-6 * area)) {
    throw RuleError(who() + " " + mf6::cellText(cellOf(row), cells.grid) + " has an area of " +
                        numberToText(row.area) + " here but of " + roundedText(area) +
                        " in the grid of " + displayName(model->grid.path) +
                        ": recharge is a rate over the grid's cell, so this row's cell or area is "
                        "not the model's: correct the cell, or leave the area out to take the "
                        "grid's",
                    Where{cells.path, row.line, cells.areaColumn});
  }
  return area;
}

}  // namespace

CellsTable parseCells(std::string_view text, const std::string& path, std::size_t lands,
                      const std::string& diversionPath, Refusals* refusals) {
  CellsTable table;
  table.path = path;
  const std::vector<std::string_view> lines = splitLines(text);
  // A row per line at most: room for them at once, where growing by doubling
  // would hold the rows twice while it copies them.
  table.rows.reserve(lines.size());
  std::size_t columns = 0;
  bool haveHeader = false;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::size_t lineNumber = k + 1;
    const std::string_view line = trimWhiteSpace(lines[k]);
    if (line.empty() || line.front() == '#') continue;
    std::array<std::string_view, kMostColumns> cells;
    const std::size_t count = splitCells(lines[k], cells);
    if (!haveHeader) {
      haveHeader = true;
      columns = count;
      table.headerLine = lineNumber;
      table.rows.reserve(lines.size() - k - 1);
      std::size_t layer = 0, rowColumn = 0, column = 0, cell = 0, node = 0;
      for (std::size_t c = 0; c < count; ++c) {
        const std::string_view name = cells[c];
        std::size_t* slot = name == "land_unit" ? &table.landColumn
                            : name == "target"  ? &table.targetColumn
                            : name == "layer"   ? &layer
                            : name == "row"     ? &rowColumn
                            : name == "column"  ? &column
                            : name == "cell"    ? &cell
                            : name == "node"    ? &node
                            : name == "share"   ? &table.shareColumn
                            : name == "area"    ? &table.areaColumn
                                                : nullptr;
        const Where where{path, lineNumber, c + 1};
        if (slot == nullptr) {
          throw RuleError("unknown column " + quoted(name) + " in the header row: the columns are " +
                              std::string(kColumnList),
                          where);
        }
        if (*slot != 0) throw RuleError("column " + quoted(name) + " is named twice", where);
        *slot = c + 1;
      }
      const Where header{path, lineNumber};
      if (table.landColumn == 0 || table.targetColumn == 0) {
        throw RuleError("the header row names no " +
                            std::string(table.landColumn == 0 ? "land_unit" : "target") +
                            " column: the first row of the cells table names its columns, " +
                            std::string(kColumnList),
                        header);
      }
      if (layer != 0 && rowColumn != 0 && column != 0 && cell == 0 && node == 0) {
        table.grid = mf6::GridKind::kDis;
        table.cellColumns = {layer, rowColumn, column};
      } else if (layer != 0 && cell != 0 && rowColumn == 0 && column == 0 && node == 0) {
        table.grid = mf6::GridKind::kDisv;
        table.cellColumns = {layer, cell, 0};
      } else if (node != 0 && layer == 0 && rowColumn == 0 && column == 0 && cell == 0) {
        table.grid = mf6::GridKind::kDisu;
        table.cellColumns = {node, 0, 0};
      } else {
        throw RuleError("the header row names no whole cell: name layer,row,column (a DIS "
                        "grid), layer,cell (DISV) or node (DISU), and no other cell column",
                        header);
      }
      continue;
    }
    // A row that breaks a rule is refused and left out; with `refusals`,
    // the rows after it are read on, and the land unit and target it names
    // (as far as they read) are not checked further.
    try {
      if (count != columns) {
        throw RuleError("the row has " + std::to_string(count) + " cell(s) but the header " +
                            std::to_string(columns) +
                            ": write every column of the header, an empty cell where there is "
                            "nothing to say",
                        Where{path, lineNumber});
      }
      CellRow row;
      row.line = lineNumber;
      {
        const std::string_view landText = cells[table.landColumn - 1];
        const CellAt at{path, lineNumber, table.landColumn};
        std::int64_t land = 0;
        try {
          land = cellInteger(landText);
        } catch (const ConversionError&) {
          throw RuleError("the land unit " + quoted(landText) + " is no whole number: write 1 to " +
                              std::to_string(lands) + ", the land units of " +
                              displayName(diversionPath),
                          at.where());
        }
        if (land < 1 || static_cast<std::uint64_t>(land) > lands) {
          throw RuleError("land unit " + std::to_string(land) + " is outside 1.." +
                              std::to_string(lands) + ", the land units of " +
                              displayName(diversionPath) + " (its columns after the time)",
                          at.where());
        }
        row.land = static_cast<std::size_t>(land);
      }
      {
        const std::string_view targetText = cells[table.targetColumn - 1];
        const std::optional<mf6::TargetId> target = mf6::targetNamed(targetText);
        if (!target) {
          throw RuleError("unknown target " + quoted(targetText) + ": write one of " + mf6::targetNames(),
                          Where{path, lineNumber, table.targetColumn});
        }
        row.target = *target;
      }
      static constexpr std::array<std::array<std::string_view, 3>, 3> kCellWords = {{
          {"layer", "row", "column"}, {"layer", "cell", ""}, {"node", "", ""}}};
      const std::size_t indexCount = mf6::cellIndexCount(table.grid);
      const auto& words = kCellWords[static_cast<std::size_t>(table.grid)];
      std::size_t empty = 0;
      for (std::size_t i = 0; i < indexCount; ++i) empty += cells[table.cellColumns[i] - 1].empty();
      if (empty == indexCount) {
        row.hasCell = false;
      } else {
        for (std::size_t i = 0; i < indexCount; ++i) {
          const CellAt at{path, lineNumber, table.cellColumns[i]};
          const std::string_view cellText = cells[table.cellColumns[i] - 1];
          if (cellText.empty()) {
            throw RuleError("the cell has no " + std::string(words[i]) +
                                ": write the whole cell, or leave every part of it empty to leave "
                                "the land unit out of the target on purpose",
                            at.where());
          }
          row.cell[i] = static_cast<std::int32_t>(positiveInteger(cellText, words[i], at));
        }
        row.hasCell = true;
      }
      if (table.shareColumn != 0 && !cells[table.shareColumn - 1].empty()) {
        row.share = positiveNumber(cells[table.shareColumn - 1], "share",
                                   "give each cell a share above 0 (shares of a land unit and "
                                   "target add up to 1), or leave the cell out",
                                   CellAt{path, lineNumber, table.shareColumn});
      }
      if (table.areaColumn != 0 && !cells[table.areaColumn - 1].empty()) {
        row.area = positiveNumber(cells[table.areaColumn - 1], "area",
                                  "give the cell's area as the model's grid has it",
                                  CellAt{path, lineNumber, table.areaColumn});
      }
      table.rows.push_back(row);
    } catch (const RuleError& error) {
      if (refusals == nullptr) throw;
      refusals->add(RefusalKind::kCellsTable, error);
      std::optional<std::size_t> land;
      try {
        const std::int64_t value = cellInteger(cells[table.landColumn - 1]);
        if (value >= 1 && static_cast<std::uint64_t>(value) <= lands) land = static_cast<std::size_t>(value);
      } catch (const ConversionError&) {
      }
      refusals->markRefused(land, mf6::targetNamed(cells[table.targetColumn - 1]));
    }
  }
  if (!haveHeader) {
    throw RuleError("has no header row: its first row names the columns, " +
                        std::string(kColumnList),
                    Where{path});
  }
  return table;
}

CellsTable readCells(const std::string& path, std::size_t lands, const std::string& diversionPath,
                     Refusals* refusals) {
  const Buffer bytes = loadFile(path);
  try {
    return parseCells(decodeUtf8(bytes.view(), path, TextLayout::kCells), path, lands,
                      diversionPath, refusals);
  } catch (const std::bad_alloc&) {
    throw outOfMemoryError(path);
  }
}

void requireModelName(std::string_view name, std::string_view kind, const Where& where) {
  if (name.size() <= mf6::kMaxName) return;
  throw RuleError("the " + std::string(kind) + " " + quoted(name) + " is " +
                      std::to_string(name.size()) + " characters long; MODFLOW 6 reads at most " +
                      std::to_string(mf6::kMaxName) + " and would cut it",
                  where);
}

namespace {

// A rule broken by land unit `land`'s cells of `target` (a target's, or
// every one's, where one is not given): thrown, or with `refusals` recorded
// there unless that land unit and target is refused already. Whether it was
// thrown or not, the caller goes on to the next.
struct Refuse {
  Refusals* refusals;

  void operator()(const RuleError& error, std::optional<std::size_t> land,
                  std::optional<mf6::TargetId> target) const {
    if (refusals == nullptr) throw error;
    if (land && target && refusals->isRefused(*land, *target)) return;
    refusals->add(RefusalKind::kLandCells, error);
    refusals->markRefused(land, target);
  }
};

Assignment& assignmentOf(ModelPlan& plan, std::size_t land, mf6::TargetId target) {
  return plan.assignments[(land - 1) * mf6::kTargetCount + indexOf(target)];
}

// The zone array that gives each target's cells, if any (from 1); a target
// of two is refused and keeps the first.
ById<mf6::TargetId, std::size_t> zoneOfTargets(const std::vector<ZoneArray>& zones,
                                          const Refuse& refuse) {
  ById<mf6::TargetId, std::size_t> zoneOf{};
  for (std::size_t z = 0; z < zones.size(); ++z) {
    for (const mf6::TargetId target : zones[z].targets) {
      if (zoneOf[target] != 0) {
        refuse(RuleError(std::string(mf6::kTargets[target].name) + " is given by two zone arrays, "
                             "--zones " + quoted(zones[zoneOf[target] - 1].option) + " and --zones " +
                             quoted(zones[z].option) + ": give each target one",
                         Where{}),
               std::nullopt, target);
        continue;
      }
      zoneOf[target] = z + 1;
    }
  }
  return zoneOf;
}

// The boundaries of the cells table's rows, in their order, a refused row
// left out (a row of a target a zone array gives, a row without a cell
// beside rows with one). Returns the row of each boundary.
std::vector<const CellRow*> planTableRows(const CellsTable& cells,
                                          const std::vector<ZoneArray>& zones,
                                          const ById<mf6::TargetId, std::size_t>& zoneOf,
                                          ModelPlan& plan, const Refuse& refuse) {
  plan.boundaries.reserve(cells.rows.size());
  ById<mf6::TargetId, bool> zoneRowsRefused{};  // one refusal for the rows of a zone array's target
  std::vector<const CellRow*> tableRows;   // the row of each boundary of the table
  tableRows.reserve(cells.rows.size());
  for (const CellRow& row : cells.rows) {
    plan.mapped[row.target] = true;
    const auto who = [&] {
      return "land unit " + std::to_string(row.land) + "'s " +
             std::string(mf6::kTargets[row.target].name);
    };
    if (zoneOf[row.target] != 0) {
      if (!zoneRowsRefused[row.target]) {
        refuse(RuleError(std::string(mf6::kTargets[row.target].name) + " takes its cells from the "
                             "zone array of --zones " +
                             quoted(zones[zoneOf[row.target] - 1].option) +
                             ": leave its rows out of the cells table, or the target out of the "
                             "zone array",
                         Where{cells.path, row.line, cells.targetColumn}),
               std::nullopt, row.target);
      }
      zoneRowsRefused[row.target] = true;
      continue;
    }
    Assignment& assignment = assignmentOf(plan, row.land, row.target);
    if (!row.hasCell) {
      if (!assignment.boundaries.empty()) {
        refuse(RuleError(who() + " has a cell at line " +
                             std::to_string(plan.boundaries[assignment.boundaries.front()].line) +
                             ", and this row without a cell would leave it out: keep one of them",
                         Where{cells.path, row.line}),
               row.land, row.target);
        continue;
      }
      assignment.leftOutLine = row.line;
      continue;
    }
    if (assignment.leftOutLine != 0) {
      refuse(RuleError(who() + " is left out at line " + std::to_string(assignment.leftOutLine) +
                           " but has a cell here: keep one of them",
                       Where{cells.path, row.line}),
             row.land, row.target);
      continue;
    }
    assignment.boundaries.push_back(plan.boundaries.size());
    plan.boundaries.push_back({cellOf(row), 0.0, row.land, row.target, row.line, 0});
    tableRows.push_back(&row);
  }
  return tableRows;
}

// The cells of each zone array, in the order of the layer's cells; where
// the model takes nothing (inactive or fixed-head cells) a land unit's
// water goes to its other cells.
void planZoneCells(const std::vector<ZoneArray>& zones, const mf6::FlowModel* model, ModelPlan& plan) {
  plan.zoneCellsInactive.assign(zones.size(), 0);
  plan.zoneCellsFixedHead.assign(zones.size(), 0);
  for (std::size_t z = 0; z < zones.size(); ++z) {
    const ZoneArray& zone = zones[z];
    for (const mf6::TargetId target : zone.targets) plan.mapped[target] = true;
    const mf6::Grid& grid = model->grid;
    const std::size_t perLayer = zone.values.values.size();
    for (std::size_t c = 0; c < perLayer; ++c) {
      const std::int32_t land = zone.values.values[c];
      if (land < 1) continue;
      const std::size_t node = (zone.layer - 1) * perLayer + c;
      if (mf6::idomainOf(grid, node) < 1) {
        ++plan.zoneCellsInactive[z];
        continue;
      }
      if (model->constantHeadAt(node) != nullptr) {
        ++plan.zoneCellsFixedHead[z];
        continue;
      }
      for (const mf6::TargetId target : zone.targets) {
        Assignment& assignment = assignmentOf(plan, static_cast<std::size_t>(land), target);
        assignment.zone = z + 1;
        assignment.boundaries.push_back(plan.boundaries.size());
        plan.boundaries.push_back(
            {mf6::cellOfNode(grid, node), 0.0, static_cast<std::size_t>(land), target, c + 1, z + 1});
      }
    }
  }
}

// Which packages are needed (every one but an optional one whose targets
// nothing names) and written (needed, with a cell).
void planPackages(ModelPlan& plan) {
  for (const mf6::PackageId p : allIds<mf6::PackageId>()) {
    plan.needed[p] = !mf6::kPackages[p].optional;
    for (const mf6::TargetId t : allIds<mf6::TargetId>()) {
      if (mf6::kTargets[t].package == p && plan.mapped[t]) plan.needed[p] = true;
    }
  }
  for (const Boundary& b : plan.boundaries) {
    plan.written[mf6::kTargets[b.target].package] = plan.needed[mf6::kTargets[b.target].package];
  }
}

// A zone's cells share the land unit's water by their areas.
void zoneMultipliers(const Assignment& assignment, bool isRecharge, const mf6::Grid& grid,
                     ModelPlan& plan) {
  double areaSum = 0;
  for (const std::size_t b : assignment.boundaries) {
    areaSum += mf6::areaOf(grid, mf6::nodeOf(grid, plan.boundaries[b].cell));
  }
  for (const std::size_t b : assignment.boundaries) {
    Boundary& boundary = plan.boundaries[b];
    boundary.multiplier =
        isRecharge ? 1.0 / areaSum : mf6::areaOf(grid, mf6::nodeOf(grid, boundary.cell)) / areaSum;
  }
}

// The cells table's cells of one land unit and target share its water by
// their shares (which must be given for all or none, and add up to 1), else
// evenly; recharge by the cells' areas too. `rowOf` gives each boundary's
// row. Returns false, the multipliers unset, when they are refused.
bool tableMultipliers(const CellsTable& cells, std::size_t land, mf6::TargetId target,
                      const Assignment& assignment, bool isRecharge, const mf6::FlowModel* model,
                      const std::vector<const CellRow*>& rowOf, ModelPlan& plan,
                      const Refuse& refuse) {
  const auto who = [&] {
    return "land unit " + std::to_string(land) + "'s " + std::string(mf6::kTargets[target].name) +
           " cells";
  };
  const CellRow& first = *rowOf[assignment.boundaries.front()];
  const bool withShares = first.share > 0;
  double shareSum = 0, areaSum = 0;
  std::vector<double> areas;
  for (const std::size_t b : assignment.boundaries) {
    const CellRow& row = *rowOf[b];
    if ((row.share > 0) != withShares) {
      refuse(RuleError(who() + " have a share at line " +
                           std::to_string(withShares ? first.line : row.line) +
                           " but none at line " +
                           std::to_string(withShares ? row.line : first.line) +
                           ": give every cell of a land unit and target a share, or none "
                           "(then its water is split evenly)",
                       Where{cells.path, withShares ? row.line : first.line, cells.shareColumn}),
             land, target);
      return false;
    }
    if (isRecharge) {
      double area = 0;
      try {
        area = rechargeArea(row, cells, model);
      } catch (const RuleError& error) {
        refuse(error, land, target);
        return false;
      }
      areas.push_back(area);
      areaSum += area;
    }
    if (withShares) shareSum += row.share;
  }
  if (withShares && !(std::fabs(shareSum - 1.0) <= 1e-9)) {
    std::string lineList;
    for (const std::size_t b : assignment.boundaries) {
      if (lineList.size() < 60) {
        if (!lineList.empty()) lineList += ", ";
        lineList += std::to_string(rowOf[b]->line);
      } else if (!lineList.ends_with("...")) {
        lineList += ", ...";
      }
    }
    // The sum as the shares' digits make it (0.1 + 0.2 + 0.6 is 0.9, not
    // 0.8999999999999999), and by how much it misses 1.
    refuse(RuleError(who() + " have shares that add up to " + roundedText(shareSum) + ", " +
                         roundedText(std::fabs(shareSum - 1.0), 6) +
                         (shareSum < 1 ? " below 1" : " above 1") + " (lines " + lineList +
                         "): make them add up to 1, or give none to split the water " +
                         (isRecharge ? "at one rate over the cells' area" : "evenly"),
                     Where{cells.path, first.line, cells.shareColumn}),
           land, target);
    return false;
  }
  const double count = static_cast<double>(assignment.boundaries.size());
  for (std::size_t k = 0; k < assignment.boundaries.size(); ++k) {
    Boundary& boundary = plan.boundaries[assignment.boundaries[k]];
    const CellRow& row = *rowOf[assignment.boundaries[k]];
    if (isRecharge) {
      boundary.multiplier = withShares ? row.share / areas[k] : 1.0 / areaSum;
    } else {
      boundary.multiplier = withShares ? row.share : 1.0 / count;
    }
  }
  return true;
}

// The names a land unit and target's boundaries give MODFLOW 6 must fit
// its names.
void requireBoundaryNames(const CellsTable& cells, std::size_t land, mf6::TargetId target,
                          const Assignment& assignment, const ModelPlan& plan,
                          const Refuse& refuse) {
  const auto where = [&] {
    return assignment.zone != 0
               ? Where{}
               : Where{cells.path, plan.boundaries[assignment.boundaries.front()].line,
                       cells.landColumn};
  };
  try {
    const std::string bound = mf6::boundName(land, target);
    if (bound.size() > mf6::kMaxName) requireModelName(bound, "boundary name", where());
    const std::string series = mf6::seriesName(land, target);
    if (series.size() > mf6::kMaxName) requireModelName(series, "series name", where());
  } catch (const RuleError& error) {
    refuse(error, land, target);
  }
}

}  // namespace

ModelPlan planModel(const CellsTable& cells, const std::vector<ZoneArray>& zones,
                    std::size_t lands, bool recharge, const mf6::FlowModel* model,
                    Refusals* refusals) {
  const Refuse refuse{refusals};
  ModelPlan plan;
  plan.lands = lands;
  for (const mf6::PackageId p : allIds<mf6::PackageId>()) {
    plan.kinds[p] = recharge && mf6::kPackages[p].mayRecharge ? mf6::PackageKind::kRecharge
                                                         : mf6::PackageKind::kWell;
  }
  plan.assignments.resize(lands * mf6::kTargetCount);
  const ById<mf6::TargetId, std::size_t> zoneOf = zoneOfTargets(zones, refuse);
  // The row of the cells table that a boundary of the table comes from (the
  // table's boundaries come first); none for a zone array's.
  std::vector<const CellRow*> rowOf = planTableRows(cells, zones, zoneOf, plan, refuse);
  planZoneCells(zones, model, plan);
  planPackages(plan);
  rowOf.resize(plan.boundaries.size(), nullptr);
  // Multipliers, and the checks of each land unit and target's cells.
  for (std::size_t land = 1; land <= lands; ++land) {
    for (const mf6::TargetId target : allIds<mf6::TargetId>()) {
      const Assignment& assignment = assignmentOf(plan, land, target);
      if (assignment.boundaries.empty()) continue;
      const bool isRecharge = plan.kinds[mf6::kTargets[target].package] == mf6::PackageKind::kRecharge;
      if (assignment.zone != 0) {
        zoneMultipliers(assignment, isRecharge, model->grid, plan);
      } else if (!tableMultipliers(cells, land, target, assignment, isRecharge, model, rowOf, plan,
                                   refuse)) {
        continue;  // refused: its names are not checked
      }
      requireBoundaryNames(cells, land, target, assignment, plan, refuse);
    }
  }
  return plan;
}

}  // namespace cropzone::model
