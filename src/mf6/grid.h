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
#include <optional>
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

struct Grid {
  GridKind kind = GridKind::kDis;
  std::string path;  // the discretisation file
  // DIS: layers, rows, columns; DISV: layers and cells per layer (rows 1);
  // DISU: nodes (layers and rows 1).
  std::size_t layers = 1, rows = 1, columns = 0;
  std::array<Where, 3> dimensionWhere;  // where NLAY, NROW, NCOL (NCPL, NODES) stand

  std::string lengthUnits;         // LENGTH_UNITS as written; empty when not given

  std::vector<double> delr, delc;  // DIS: column widths and row heights
  std::vector<double> cellArea;    // DISV: each cell of a layer; DISU: each node
  // DISV: the plan of a layer, as its VERTICES and CELL2D blocks draw it:
  // the vertices (x, y) and each cell's corners, in its order, those of
  // cell c (from 0) being corners[cornerStart[c]] to corners[cornerStart[c +
  // 1] - 1], each a place in `vertices`.
  std::vector<std::array<double, 2>> vertices;
  std::vector<std::uint32_t> cornerStart;
  std::vector<std::uint32_t> corners;
  std::vector<double> top;         // the top of each cell of the first layer (DISU: each node)
  std::vector<double> bottom;      // each node
  std::vector<std::int32_t> idomain;  // each node; empty when the grid has none (all active)
  std::vector<ArrayPart> idomainParts;

  std::size_t cellsPerLayer() const { return rows * columns; }
  std::size_t nodes() const { return layers * rows * columns; }
};

// Reads the discretisation file of type `type` ("DIS6", "DISV6" or
// "DISU6", as a model's name file names it) at `name`. Throws RuleError at
// the file and line for a file MODFLOW 6 would not read or whose numbers it
// would refuse (dimensions that are no whole number from 1, or whose
// product passes 32 bits; cell sizes and areas not above 0; values that are
// not finite), and for an array cropzone-mf6 does not know (a newer
// version's).
Grid readGrid(std::string_view type, std::string_view name, ModelFiles& files,
              const std::string& purpose);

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
double thicknessOf(const Grid& grid, std::size_t node);

// IDOMAIN of a node (1 when the grid has none).
std::int32_t idomainOf(const Grid& grid, std::size_t node);

// The NPF package's horizontal hydraulic conductivity (K) of each node.
struct Conductivity {
  std::string path;
  std::vector<double> k;
};

// Reads the NPF file at `name` for `grid` (its arrays take the grid's shape).
Conductivity readConductivity(std::string_view name, const Grid& grid, ModelFiles& files,
                              const std::string& purpose);

}  // namespace cropzone::mf6
