// The cells table: reading it, and planning from it what each land unit
// sends to each model cell.
#include <cmath>
#include <new>
#include <utility>

#include "errors.h"
#include "inputs/files.h"
#include "model/model.h"
#include "numbers/numbers.h"

namespace cropzone::model {

std::string_view kindWord(PackageKind kind) { return kind == PackageKind::kWell ? "wel" : "rch"; }

std::string boundName(std::size_t land, TargetId target) {
  std::string digits = std::to_string(land);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return "lu" + digits + "_" + std::string(kTargets[target].bound);
}

std::string seriesName(std::size_t land, TargetId target) {
  return std::string(kOutputs[kTargets[target].output].seriesName) +
         columnNumberText(static_cast<std::int64_t>(land));
}

std::string tdisName(std::string_view tag) { return "mf6-" + std::string(tag) + ".tdis"; }

std::string packageFileName(std::string_view tag, PackageId package, PackageKind kind) {
  return "mf6-" + std::string(tag) + "-" + std::string(kPackages[package].name) + "." +
         std::string(kindWord(kind));
}

std::string observationFileName(std::string_view tag, PackageId package, PackageKind kind) {
  return packageFileName(tag, package, kind) + ".obs";
}

std::string observationCsvName(std::string_view tag, PackageId package) {
  return "mf6-" + std::string(tag) + "-" + std::string(kPackages[package].name) + ".obs.csv";
}

std::string nameFileLinesName(std::string_view tag) {
  return "mf6-" + std::string(tag) + "-name-file-lines.txt";
}

std::size_t cellIndexCount(GridKind grid) {
  switch (grid) {
    case GridKind::kDis: return 3;
    case GridKind::kDisv: return 2;
    case GridKind::kDisu: return 1;
  }
  return 3;
}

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

std::string targetList() {
  std::string list;
  for (const TargetDefinition& t : kTargets) {
    if (!list.empty()) list += ", ";
    list += t.name;
  }
  return list;
}

// A whole number from 1 in cell `column` of line `line`, or the RuleError
// that says what was wrong with it.
std::int64_t positiveInteger(std::string_view text, std::string_view what, const Where& where) {
  try {
    const std::int64_t value = textToInteger(text);
    if (value >= 1) return value;
  } catch (const ConversionError&) {
  }
  throw RuleError("the " + std::string(what) + " " + quoted(text) +
                      " is no whole number from 1: write the cell's " + std::string(what) +
                      " as MODFLOW 6 counts it, from 1",
                  where);
}

// A number above 0, for a share or an area.
double positiveNumber(std::string_view text, std::string_view what, std::string_view fix,
                      const Where& where) {
  double value = 0;
  if (!parseDouble(text, value)) {
    throw RuleError("the " + std::string(what) + " " + quoted(text) + " is no number: " +
                        std::string(fix),
                    where);
  }
  if (!(value > 0) || std::isinf(value)) {
    throw RuleError("the " + std::string(what) + " " + numberToText(value) +
                        " is not a number above 0: " + std::string(fix),
                    where);
  }
  return value;
}

}  // namespace

CellsTable parseCells(std::string_view text, const std::string& path, std::size_t lands,
                      const std::string& diversionPath) {
  CellsTable table;
  table.path = path;
  const std::vector<std::string_view> lines = splitLines(text);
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
        const Where where{spacedName(path), lineNumber, c + 1};
        if (slot == nullptr) {
          throw RuleError("unknown column " + quoted(name) + " in the header row: the columns are " +
                              std::string(kColumnList),
                          where);
        }
        if (*slot != 0) throw RuleError("column " + quoted(name) + " is named twice", where);
        *slot = c + 1;
      }
      const Where header{spacedName(path), lineNumber};
      if (table.landColumn == 0 || table.targetColumn == 0) {
        throw RuleError("the header row names no " +
                            std::string(table.landColumn == 0 ? "land_unit" : "target") +
                            " column: the first row of the cells table names its columns, " +
                            std::string(kColumnList),
                        header);
      }
      if (layer != 0 && rowColumn != 0 && column != 0 && cell == 0 && node == 0) {
        table.grid = GridKind::kDis;
        table.cellColumns = {layer, rowColumn, column};
      } else if (layer != 0 && cell != 0 && rowColumn == 0 && column == 0 && node == 0) {
        table.grid = GridKind::kDisv;
        table.cellColumns = {layer, cell, 0};
      } else if (node != 0 && layer == 0 && rowColumn == 0 && column == 0 && cell == 0) {
        table.grid = GridKind::kDisu;
        table.cellColumns = {node, 0, 0};
      } else {
        throw RuleError("the header row names no whole cell: name layer,row,column (a DIS "
                        "grid), layer,cell (DISV) or node (DISU), and no other cell column",
                        header);
      }
      continue;
    }
    if (count != columns) {
      throw RuleError("the row has " + std::to_string(count) + " cell(s) but the header " +
                          std::to_string(columns) +
                          ": write every column of the header, an empty cell where there is "
                          "nothing to say",
                      Where{spacedName(path), lineNumber});
    }
    CellRow row;
    row.line = lineNumber;
    {
      const std::string_view landText = cells[table.landColumn - 1];
      const Where where{spacedName(path), lineNumber, table.landColumn};
      std::int64_t land = 0;
      try {
        land = textToInteger(landText);
      } catch (const ConversionError&) {
        throw RuleError("the land unit " + quoted(landText) + " is no whole number: write 1 to " +
                            std::to_string(lands) + ", the land units of " +
                            spacedName(diversionPath),
                        where);
      }
      if (land < 1 || static_cast<std::uint64_t>(land) > lands) {
        throw RuleError("land unit " + std::to_string(land) + " is outside 1.." +
                            std::to_string(lands) + ", the land units of " +
                            spacedName(diversionPath) + " (its columns after the time)",
                        where);
      }
      row.land = static_cast<std::size_t>(land);
    }
    {
      const std::string_view targetText = cells[table.targetColumn - 1];
      std::size_t t = 0;
      while (t < kTargetCount && kTargets[t].name != targetText) ++t;
      if (t == kTargetCount) {
        throw RuleError("unknown target " + quoted(targetText) + ": write one of " + targetList(),
                        Where{spacedName(path), lineNumber, table.targetColumn});
      }
      row.target = static_cast<TargetId>(t);
    }
    static constexpr std::array<std::array<std::string_view, 3>, 3> kCellWords = {{
        {"layer", "row", "column"}, {"layer", "cell", ""}, {"node", "", ""}}};
    const std::size_t indexCount = cellIndexCount(table.grid);
    const auto& words = kCellWords[static_cast<std::size_t>(table.grid)];
    std::size_t empty = 0;
    for (std::size_t i = 0; i < indexCount; ++i) empty += cells[table.cellColumns[i] - 1].empty();
    if (empty == indexCount) {
      row.hasCell = false;
    } else {
      for (std::size_t i = 0; i < indexCount; ++i) {
        const Where where{spacedName(path), lineNumber, table.cellColumns[i]};
        const std::string_view cellText = cells[table.cellColumns[i] - 1];
        if (cellText.empty()) {
          throw RuleError("the cell has no " + std::string(words[i]) +
                              ": write the whole cell, or leave every part of it empty to leave "
                              "the land unit out of the target on purpose",
                          where);
        }
        row.cell[i] = positiveInteger(cellText, words[i], where);
      }
      row.hasCell = true;
    }
    if (table.shareColumn != 0 && !cells[table.shareColumn - 1].empty()) {
      row.share = positiveNumber(cells[table.shareColumn - 1], "share",
                                 "give each cell a share above 0 (shares of a land unit and "
                                 "target add up to 1), or leave the cell out",
                                 Where{spacedName(path), lineNumber, table.shareColumn});
    }
    if (table.areaColumn != 0 && !cells[table.areaColumn - 1].empty()) {
      row.area = positiveNumber(cells[table.areaColumn - 1], "area",
                                "give the cell's area as the model's grid has it",
                                Where{spacedName(path), lineNumber, table.areaColumn});
    }
    table.rows.push_back(row);
  }
  if (!haveHeader) {
    throw RuleError("has no header row: its first row names the columns, " +
                        std::string(kColumnList),
                    Where{spacedName(path)});
  }
  return table;
}

CellsTable readCells(const std::string& path, std::size_t lands,
                     const std::string& diversionPath) {
  const Buffer bytes = loadFile(path);
  try {
    return parseCells(decodeUtf8(bytes.view(), path, TextLayout::kCells), path, lands,
                      diversionPath);
  } catch (const std::bad_alloc&) {
    throw outOfMemoryError(path);
  }
}

void requireModelName(std::string_view name, std::string_view kind, const Where& where) {
  if (name.size() <= kMaxModelName) return;
  throw RuleError("the " + std::string(kind) + " " + quoted(name) + " is " +
                      std::to_string(name.size()) + " characters long; MODFLOW 6 reads at most " +
                      std::to_string(kMaxModelName) + " and would cut it",
                  where);
}

ModelPlan planModel(const CellsTable& cells, std::size_t lands, bool recharge) {
  ModelPlan plan;
  plan.lands = lands;
  for (std::size_t p = 0; p < kPackageCount; ++p) {
    plan.kinds[p] = recharge && kPackages[p].mayRecharge ? PackageKind::kRecharge
                                                         : PackageKind::kWell;
  }
  plan.assignments.resize(lands * kTargetCount);
  const auto slot = [&](const CellRow& row) -> Assignment& {
    return plan.assignments[(row.land - 1) * kTargetCount + row.target];
  };
  for (std::size_t r = 0; r < cells.rows.size(); ++r) {
    const CellRow& row = cells.rows[r];
    plan.mapped[row.target] = true;
    Assignment& assignment = slot(row);
    const std::string who = "land unit " + std::to_string(row.land) + "'s " +
                            std::string(kTargets[row.target].name);
    if (!row.hasCell) {
      if (!assignment.boundaries.empty()) {
        throw RuleError(who + " has a cell at line " +
                            std::to_string(cells.rows[assignment.boundaries.front().row].line) +
                            ", and this row without a cell would leave it out: keep one of them",
                        Where{spacedName(cells.path), row.line});
      }
      assignment.leftOutLine = row.line;
      continue;
    }
    if (assignment.leftOutLine != 0) {
      throw RuleError(who + " is left out at line " + std::to_string(assignment.leftOutLine) +
                          " but has a cell here: keep one of them",
                      Where{spacedName(cells.path), row.line});
    }
    assignment.boundaries.push_back({r, 0.0});
  }
  for (std::size_t p = 0; p < kPackageCount; ++p) {
    plan.needed[p] = !kPackages[p].optional;
    for (std::size_t t = 0; t < kTargetCount; ++t) {
      if (kTargets[t].package == p && plan.mapped[t]) plan.needed[p] = true;
    }
  }
  for (const CellRow& row : cells.rows) {
    if (row.hasCell) plan.written[kTargets[row.target].package] = plan.needed[kTargets[row.target].package];
  }
  // Multipliers, and the checks of each land unit and target's cells.
  for (std::size_t land = 1; land <= lands; ++land) {
    for (std::size_t t = 0; t < kTargetCount; ++t) {
      const TargetId target = static_cast<TargetId>(t);
      Assignment& assignment = plan.assignments[(land - 1) * kTargetCount + t];
      if (assignment.boundaries.empty()) continue;
      const bool isRecharge = plan.kinds[kTargets[t].package] == PackageKind::kRecharge;
      const std::string who = "land unit " + std::to_string(land) + "'s " +
                              std::string(kTargets[t].name) + " cells";
      const CellRow& first = cells.rows[assignment.boundaries.front().row];
      const bool withShares = first.share.has_value();
      double shareSum = 0, areaSum = 0;
      std::string lineList;
      for (const Boundary& b : assignment.boundaries) {
        const CellRow& row = cells.rows[b.row];
        if (row.share.has_value() != withShares) {
          throw RuleError(who + " have a share at line " +
                              std::to_string(withShares ? first.line : row.line) +
                              " but none at line " +
                              std::to_string(withShares ? row.line : first.line) +
                              ": give every cell of a land unit and target a share, or none "
                              "(then its water is split evenly)",
                          Where{spacedName(cells.path), withShares ? row.line : first.line,
                                cells.shareColumn});
        }
        if (isRecharge && !row.area) {
          throw RuleError("land unit " + std::to_string(land) + "'s " +
                              std::string(kTargets[t].name) +
                              " cell has no area, which recharge needs (a rate per area): give "
                              "the cell's area in the \"area\" column, or leave out --recharge "
                              "to write wells",
                          Where{spacedName(cells.path), row.line, cells.areaColumn});
        }
        if (withShares) shareSum += *row.share;
        if (isRecharge) areaSum += *row.area;
        if (lineList.size() < 60) {
          if (!lineList.empty()) lineList += ", ";
          lineList += std::to_string(row.line);
        } else if (!lineList.ends_with("...")) {
          lineList += ", ...";
        }
      }
      if (withShares && !(std::fabs(shareSum - 1.0) <= 1e-9)) {
        throw RuleError(who + " have shares that add up to " + numberToText(shareSum) +
                            ", not 1 (lines " + lineList +
                            "): make them add up to 1, or give none to split the water " +
                            (isRecharge ? "at one rate over the cells' area" : "evenly"),
                        Where{spacedName(cells.path), first.line, cells.shareColumn});
      }
      const double count = static_cast<double>(assignment.boundaries.size());
      for (Boundary& b : assignment.boundaries) {
        const CellRow& row = cells.rows[b.row];
        if (isRecharge) {
          b.multiplier = withShares ? *row.share / *row.area : 1.0 / areaSum;
        } else {
          b.multiplier = withShares ? *row.share : 1.0 / count;
        }
      }
      const Where where{spacedName(cells.path), first.line, cells.landColumn};
      requireModelName(boundName(land, target), "boundary name", where);
      requireModelName(seriesName(land, target), "series name", where);
    }
  }
  return plan;
}

}  // namespace cropzone::model
