// A flow model's grid and what its cells pass: the discretisation file
// (DIS: layers of rows and columns; DISV: layers of cells drawn by their
// vertices; DISU: nodes) with its arrays, and the hydraulic conductivity of
// the NPF package. Cells are counted from 1 as MODFLOW 6 counts them; a node
// (from 0 here) is a cell's place in arrays that hold one value per cell:
// layer by layer, and in a DIS layer row by row.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <type_traits>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"
#include "mf6/arrays.h"
#include "mf6/blocks.h"

namespace cropzone::mf6 {

enum class GridKind { kDis, kDisv, kDisu };

// The number of integers that name a cell of a grid of this kind:
// layer,row,column (DIS), layer,cell (DISV), node (DISU).
std::size_t cellIndexCount(GridKind grid);

// "DIS", "DISV", "DISU".
std::string_view gridWord(GridKind grid);

// A cell as a list package names it: cellIndexCount of the numbers used.
using CellId = std::array<std::int64_t, 3>;

// "(1,16,9)".
std::string cellText(const CellId& cell, GridKind grid);

// A narrower type that holds many values exactly: a byte for integers
// (IDOMAIN's -1, 0 and 1), a float for reals such as 25.0 or 0.5.
template <class T>
using Narrow = std::conditional_t<std::is_integral_v<T>, std::int8_t, float>;

// One of the grid's arrays, a layer at a time (DISU: its one layer of every
// node), as a run keeps it: a layer given as CONSTANT, or whose values are
// all the same, is its value and takes no memory per cell; another keeps a
// value per cell, or only those of the cells of interest (`ofInterest`), in
// the narrow type when each of its values is one.
template <class T>
struct LayeredArray {
  struct Layer {
    bool uniform = true;            // every cell is `constant`
    T constant{};
    std::vector<T> values;          // else a value per cell (or per cell of interest),
    std::vector<Narrow<T>> narrow;  // or in the narrow type, when every value is one
  };
  std::vector<Layer> layers;  // none: the array is not given
  bool ofInterest = false;
};

// The array of a layer's values, one per cell (`perLayer` of them), a layer
// after another: for grids built by hand (the tests).
template <class T>
LayeredArray<T> layeredArray(const std::vector<T>& values, std::size_t perLayer) {
  LayeredArray<T> array;
  for (std::size_t start = 0; start < values.size(); start += perLayer) {
    typename LayeredArray<T>::Layer& layer = array.layers.emplace_back();
    layer.uniform = false;
    layer.values.assign(values.begin() + static_cast<std::ptrdiff_t>(start),
                        values.begin() + static_cast<std::ptrdiff_t>(start + perLayer));
  }
  return array;
}

// The value at place `index` of a layer's kept values.
template <class T>
T keptValue(const typename LayeredArray<T>::Layer& layer, std::size_t index) {
  if (layer.uniform) return layer.constant;
  if (!layer.narrow.empty()) return static_cast<T>(layer.narrow[index]);
  return layer.values[index];
}

// The cells whose TOP, BOTM and K a run keeps where those arrays hold a
// value per cell (where they are given whole, INTERNAL or OPEN/CLOSE, and
// differ from cell to cell): every cell, or the cells of a layer (from 0;
// DISU: nodes) whose columns the scenario's cells lie in. IDOMAIN is kept
// for every cell (the checks of zone arrays and the report's map go over
// whole layers), a byte a cell where it can.
struct CellsOfInterest {
  bool every = true;
  std::vector<std::uint32_t> cells;  // in order, each once
};

struct Grid {
  GridKind kind = GridKind::kDis;
  std::string path;  // the discretisation file
  // DIS: layers, rows, columns; DISV: layers and cells per layer (rows 1);
  // DISU: nodes (layers and rows 1).
  std::size_t layers = 1, rows = 1, columns = 0;
  std::array<Where, 3> dimensionWhere;  // where NLAY, NROW, NCOL (NCPL, NODES) stand

  std::string lengthUnits;         // LENGTH_UNITS as written; empty when not given

  std::vector<double> delr, delc;  // DIS: column widths and row heights
  std::vector<double> cellArea;    // DISV: each cell of a layer
  LayeredArray<double> area;       // DISU: each node's AREA
  // DISV: the plan of a layer, as its VERTICES and CELL2D blocks draw it:
  // the vertices (x, y) and each cell's corners, in its order, those of
  // cell c (from 0) being corners[cornerStart[c]] to corners[cornerStart[c +
  // 1] - 1], each a place in `vertices`.
  std::vector<std::array<double, 2>> vertices;
  std::vector<std::uint32_t> cornerStart;
  std::vector<std::uint32_t> corners;
  CellsOfInterest interest;
  LayeredArray<double> top;           // TOP: one layer (DISU: each node)
  LayeredArray<double> bottom;        // BOTM (DISU: BOT)
  LayeredArray<std::int32_t> idomain; // none when the grid has none (all active)
  std::vector<ArrayPart> idomainParts;

  std::size_t cellsPerLayer() const { return rows * columns; }
  std::size_t nodes() const { return layers * rows * columns; }
};

// The value kept of `cell` (from 0) of a layer whose values are those of
// the cells of interest; NaN for another cell.
double valueOfInterest(const Grid& grid, const LayeredArray<double>::Layer& kept,
                       std::size_t cell);

// The value of `array` at `cell` (from 0) of `layer`: its layer's constant,
// or the value kept for the cell. NaN for a cell whose value is not kept
// (not of interest).
inline double valueAt(const Grid& grid, const LayeredArray<double>& array, std::size_t layer,
                      std::size_t cell) {
  if (array.layers.empty()) return std::numeric_limits<double>::quiet_NaN();
  const LayeredArray<double>::Layer& kept = array.layers[layer];
  if (kept.uniform || !array.ofInterest) return keptValue<double>(kept, cell);
  return valueOfInterest(grid, kept, cell);
}

// Calls `interest` with the grid's kind and dimensions (once its DIMENSIONS
// block is read, before its arrays are) for the cells of interest.
using InterestOf = std::function<CellsOfInterest(const Grid&)>;

// Reads the discretisation file of type `type` ("DIS6", "DISV6" or
// "DISU6", as a model's name file names it) at `name`. Throws RuleError at
// the file and line for a file MODFLOW 6 would not read or whose numbers it
// would refuse (dimensions that are no whole number from 1, or whose
// product passes 32 bits; cell sizes and areas not above 0; values that are
// not finite), and for an array cropzone-mf6 does not know (a newer
// version's).
// Each array is read a record at a time, handed over as it is read: what
// is kept is what the lookups below take (LayeredArray), what the checks of
// the whole grid take (a layer or two of TOP and BOTM, and which cells are
// 0 thick or less while IDOMAIN is still to come), a bit a node at most
// beside IDOMAIN's byte. `interest` names the cells whose TOP and BOTM are
// kept (none given: every cell). Memory the kept values would take past
// what the process can have is refused at the array's control record,
// before it is allocated.
Grid readGrid(std::string_view type, std::string_view name, ModelFiles& files,
              const std::string& purpose, const InterestOf& interest = {});

// The part of a cell (from 0: layer, row, column) that lies outside the
// grid, and the message naming it ("row 16 is outside the grid's 15 rows
// (NROW 15 at flow.dis:10)"); none when the cell lies in the grid.
struct OutsideGrid {
  std::size_t part = 0;
  std::string message;
};
std::optional<OutsideGrid> outsideGrid(const Grid& grid, const CellId& cell);

// Whether `cell` lies in the grid (outsideGrid says where it does not).
inline bool inGrid(const Grid& grid, const CellId& cell) {
  const auto within = [](std::int64_t index, std::size_t count) {
    return index >= 1 && static_cast<std::uint64_t>(index) <= count;
  };
  switch (grid.kind) {
    case GridKind::kDis:
      return within(cell[0], grid.layers) && within(cell[1], grid.rows) && within(cell[2], grid.columns);
    case GridKind::kDisv: return within(cell[0], grid.layers) && within(cell[1], grid.columns);
    case GridKind::kDisu: return within(cell[0], grid.columns);
  }
  return false;
}

// The node (from 0) of a cell that lies in the grid.
std::size_t nodeOf(const Grid& grid, const CellId& cell);

// The cell of a node.
CellId cellOfNode(const Grid& grid, std::size_t node);

// The layer (from 0) of a node.
std::size_t layerOf(const Grid& grid, std::size_t node);

// The area of a node's cell, as MODFLOW 6 computes it: DELR times DELC, the
// polygon of a DISV cell's vertices, DISU's AREA.
double areaOf(const Grid& grid, std::size_t node);

// The thickness of a node's cell: its top (the grid's TOP in the first
// layer, the bottom of the cell above it in the others) less its bottom.
// NaN for a cell whose TOP or BOTM is not kept (not of interest).
double thicknessOf(const Grid& grid, std::size_t node);

// IDOMAIN of a node (1 when the grid has none).
std::int32_t idomainOf(const Grid& grid, std::size_t node);

// The NPF package's horizontal hydraulic conductivity (K) of each node,
// kept for the grid's cells of interest.
struct Conductivity {
  std::string path;
  LayeredArray<double> k;
};

// K of a node (NaN where it is not kept).
double conductivityOf(const Grid& grid, const Conductivity& conductivity, std::size_t node);

// Reads the NPF file at `name` for `grid` (its arrays take the grid's
// shape), a record at a time as readGrid does: K is kept for the grid's
// cells of interest (for every cell while K22 or K33 is to be checked as a
// ratio to it), every value of K, K22 and K33 checked in an active cell.
Conductivity readConductivity(std::string_view name, const Grid& grid, ModelFiles& files,
                              const std::string& purpose);

}  // namespace cropzone::mf6
