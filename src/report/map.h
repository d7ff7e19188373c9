// The Map section of the report page (cropzone-report --model DIR): plan
// views of the model's grid, a layer at a time, for the layers the
// scenario's cells lie in. Each shows the active area, the inactive cells
// and the cells held at a fixed head; the first also each land unit's cells
// in its colour (recharge and canal cells filled, canal cells outlined, wells
// as marks) with its number among them, the others the volume each cell
// takes over the run (pumping; recharge with leakage), on a scale of eight
// shades, and with a period asked for (--map-period) the same in that
// period. With the model's observations (--observed), the cells of each land
// unit and target whose applied flow differs from the balance are outlined.
//
// The cells are the model side's own: the cells table and the zone arrays,
// read, checked against the model and planned as cropzone-mf6 plans its
// packages (src/model/), so that the map shows where cropzone-mf6 sends the
// water.
//
// Cells of one drawing class are drawn as one path of the outlines of the
// regions they make (an edge between two cells of a class is no edge of the
// path): a grid of a million cells in a few hundred regions is a few hundred
// outlines. Where the outlines would pass the page's share (kMapBytes), the
// layer is drawn in blocks of cells (each block the class most of its cells
// have), coarser until they fit, and the figure says so.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "mf6/grid.h"
#include "mf6/simulation.h"
#include "mf6/targets.h"
#include "report/markup.h"

namespace cropzone::report {

struct ReportData;

// What --model asks of the map: the model read, and where the land units'
// cells come from, as cropzone-mf6 takes them.
struct MapRequest {
  mf6::FlowModel model;
  std::optional<std::string> cells;  // --cells FILE; none: the default table, when there is one
  std::vector<std::string> zones;    // --zones, each as given
  bool recharge = false;             // --recharge
};

// A cell that takes a land unit's water for a target, and its share of it
// (the shares of a land unit and target add up to 1).
struct MapCell {
  std::size_t node = 0;  // in the grid, from 0
  std::size_t land = 0;  // from 1
  mf6::TargetId target = mf6::TargetId::kPumpingIrr;
  double share = 0;
};

// What the map draws of the model and the scenario's cells.
struct ModelMap {
  std::string simulation;  // the simulation's name file
  std::string modelName;   // its flow model
  mf6::Grid grid;
  std::vector<bool> fixedHead;  // by node: held by a constant-head package
  std::string cellsSource;      // where the cells come from; empty: no cells table
  std::vector<MapCell> cells;   // in the model side's order
};

// The share of the map's drawings in the page, in bytes: the outlines of
// every figure of the section together.
inline constexpr std::size_t kMapBytes = 2'000'000;

// Reads the land units' cells as cropzone-mf6 reads them (the cells table,
// the default one only when it is there, and the zone arrays), for a
// scenario of `lands` land units from `diversionPath`, checks them against
// the model (model::requireCellsInModel) and plans them (model::planModel),
// and keeps of the model what the map draws (a DISU grid's cells are
// checked, though no map is drawn). Throws what those throw.
ModelMap readModelMap(MapRequest request, std::size_t lands, const std::string& diversionPath);

// The Map section of the page; empty without data.map.
Markup mapSection(const ReportData& data);

}  // namespace cropzone::report
