#include "mf6/grid.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <span>

#include "inputs/files.h"
#include "mf6/text.h"
#include "numbers/numbers.h"
#include "platform/platform.h"

namespace cropzone::mf6 {
namespace {

const std::string kRange = "1 to " + std::to_string(kMaxInteger);

// A dimension: a whole number from 1.
std::size_t dimensionOf(std::string_view word, std::string_view name, const BlockLine& line) {
  const Where where = line.where();
  const std::optional<std::int64_t> value = readInteger(word);
  if (!value || *value < 1 || *value > kMaxInteger) {
    throw RuleError(std::string(name) + " " + shownWord(word, *line.file) + " is no whole number from " + kRange +
                        ", which MODFLOW 6 takes for " + std::string(name),
                    where);
  }
  return static_cast<std::size_t>(*value);
}

// The arrays a GRIDDATA block may hold, how each is laid out on this grid,
// and whether it is read as integers.
struct ArrayKind {
  std::string_view name;  // in capitals
  ArrayShape shape;
  bool integer;
};

// A nodes-sized array that may be LAYERED: per layer, a DIS layer is read
// row by row, a DISV layer as one record, DISU as one layer of all nodes.
ArrayShape nodesShape(const Grid& grid, bool layered) {
  ArrayShape shape{1, grid.nodes()};
  if (!layered) return shape;
  shape.layers = grid.layers;
  shape.layerRecords = grid.kind == GridKind::kDis ? grid.rows : 1;
  shape.layerPerRecord = grid.kind == GridKind::kDis ? grid.columns : grid.cellsPerLayer();
  return shape;
}

// Reads every array of a GRIDDATA block through `take(name, at)`, which
// reads the array it wants and returns true; the others are read with their
// shape in `known` and left. An array of another name cannot be read past:
// its shape is not known.
template <class Take>
void readGridData(const Block& block, const std::vector<ArrayKind>& known, ModelFiles& files,
                  std::string_view packageWord, Take take) {
  std::size_t at = block.begin + 1;
  while (at < block.end) {
    const std::string_view line = block.file->lines[at];
    if (isCommentLine(line)) {
      ++at;
      continue;
    }
    std::size_t pos = 0;
    const std::string name = upperCase(nextWord(line, pos));
    const ArrayKind* kind = nullptr;
    for (const ArrayKind& k : known) {
      if (k.name == name) kind = &k;
    }
    if (kind == nullptr) {
      throw RuleError("the GRIDDATA block holds " + shownWord(name, *block.file) + ", which is no array of " +
                          std::string(packageWord) + " that cropzone-mf6 knows, and so cannot be "
                          "read past",
                      Where{block.file->path, at + 1});
    }
    if (take(*kind, at)) continue;
    const std::string label = name + " of " + displayName(block.file->path);
    if (kind->integer) {
      readIntegerArray(block, at, kind->shape, label, files);
    } else {
      readRealArray(block, at, kind->shape, label, files);
    }
  }
}

void requireAbove0(const std::vector<double>& values, std::string_view name, const ArrayPart& part) {
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (values[k] > 0) continue;
    throw RuleError(std::string(name) + " holds " + numberToText(values[k]) + " at value " +
                        std::to_string(k + 1) + ", and MODFLOW 6 takes only sizes above 0",
                    part.control);
  }
}

// The area of a DISV cell from its vertices, as MODFLOW 6 computes it
// (Disv's get_cell2d_area), with the first vertex repeated at the end where
// the cell's list does not close the polygon itself.
double polygonArea(const std::vector<std::size_t>& corners,
                   const std::vector<std::array<double, 2>>& vertices) {
  std::vector<std::size_t> ring = corners;
  if (ring.back() != ring.front()) ring.push_back(ring.front());
  const double x1 = vertices[ring[0]][0], y1 = vertices[ring[0]][1];
  const std::size_t n = ring.size();
  double area = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = vertices[ring[i]][0];
    const double y = vertices[ring[i + 1 < n ? i + 1 : 0]][1];
    area = area + (x - x1) * (y - y1);
  }
  for (std::size_t i = 0; i < n; ++i) {
    const double y = vertices[ring[i]][1];
    const double x = vertices[ring[i + 1 < n ? i + 1 : 0]][0];
    area = area - (x - x1) * (y - y1);
  }
  return -1.0 * area * 0.5;
}

double realWord(std::string_view word, std::string_view what, const BlockLine& line) {
  const std::optional<double> value = readReal(word);
  if (!value || !std::isfinite(*value)) {
    throw RuleError(std::string(what) + " " + shownWord(word, *line.file) + " is no finite number",
                    line.where());
  }
  return *value;
}

// DISV's vertices and cells, and from them each cell's area.
void readCells2d(const std::vector<Block>& blocks, Grid& grid, std::size_t vertexCount) {
  const Block* verticesBlock = findBlock(blocks, "VERTICES");
  const Block* cellsBlock = findBlock(blocks, "CELL2D");
  if (verticesBlock == nullptr || cellsBlock == nullptr) {
    throw RuleError(std::string("has no ") + (verticesBlock == nullptr ? "VERTICES" : "CELL2D") +
                        " block, which a DISV grid needs (the cells' areas come from it)",
                    Where{grid.path});
  }
  // Room for the vertices VERTICES lists, not for what NVERT asks: each
  // takes a line.
  const std::size_t held = std::min(vertexCount, verticesBlock->lines.size());
  std::vector<std::array<double, 2>>& vertices = grid.vertices;
  vertices.assign(held, {0.0, 0.0});
  std::vector<bool> seen(held);
  for (const BlockLine& line : verticesBlock->lines) {
    const std::vector<std::string_view> words = wordsOf(line.text, 3);
    if (words.size() < 3) throw RuleError("a vertex takes iv xv yv", line.where());
    const std::optional<std::int64_t> iv = readInteger(words[0]);
    if (!iv || *iv < 1 || static_cast<std::size_t>(*iv) > vertexCount) {
      throw RuleError("vertex " + shownWord(words[0], *line.file) +
                          " is no whole number from 1 to NVERT " + std::to_string(vertexCount),
                      line.where());
    }
    if (static_cast<std::size_t>(*iv) > held) {
      throw RuleError("vertex " + std::to_string(*iv) + " is past the " + std::to_string(held) +
                          " vertices VERTICES lists, and MODFLOW 6 reads NVERT " +
                          std::to_string(vertexCount) + " of them",
                      line.where());
    }
    const std::size_t v = static_cast<std::size_t>(*iv - 1);
    vertices[v] = {realWord(words[1], "xv", line), realWord(words[2], "yv", line)};
    seen[v] = true;
  }
  grid.cellArea.assign(grid.columns, 0.0);
  grid.cornerStart.assign(1, 0);
  grid.cornerStart.reserve(grid.columns + 1);
  std::size_t expected = 1;
  for (const BlockLine& line : cellsBlock->lines) {
    const std::vector<std::string_view> words = wordsOf(line.text, 4 + 10000);
    if (words.size() < 4) throw RuleError("a cell takes icell2d xc yc ncvert icvert...", line.where());
    const std::optional<std::int64_t> icell = readInteger(words[0]);
    if (!icell || static_cast<std::size_t>(*icell) != expected || expected > grid.columns) {
      throw RuleError("cell " + shownWord(words[0], *line.file) + " where MODFLOW 6 reads cell " +
                          std::to_string(expected) + " of NCPL " + std::to_string(grid.columns) +
                          " (the cells in order from 1)",
                      line.where());
    }
    const std::optional<std::int64_t> count = readInteger(words[3]);
    if (!count || *count < 3 || words.size() < 4 + static_cast<std::size_t>(*count)) {
      throw RuleError("cell " + std::to_string(expected) + " names " + shownWord(words[3], *line.file) +
                          " vertices but lists " + std::to_string(words.size() - 4) +
                          ": a cell has at least 3",
                      line.where());
    }
    std::vector<std::size_t> corners;
    for (std::size_t k = 0; k < static_cast<std::size_t>(*count); ++k) {
      const std::optional<std::int64_t> v = readInteger(words[4 + k]);
      if (!v || *v < 1 || static_cast<std::size_t>(*v) > held || !seen[static_cast<std::size_t>(*v - 1)]) {
        throw RuleError("cell " + std::to_string(expected) + " names vertex " +
                            shownWord(words[4 + k], *line.file) + ", which VERTICES does not give",
                        line.where());
      }
      corners.push_back(static_cast<std::size_t>(*v - 1));
    }
    grid.cellArea[expected - 1] = polygonArea(corners, vertices);
    for (const std::size_t corner : corners) grid.corners.push_back(static_cast<std::uint32_t>(corner));
    grid.cornerStart.push_back(static_cast<std::uint32_t>(grid.corners.size()));
    if (!(grid.cellArea[expected - 1] > 0)) {
      throw RuleError("cell " + std::to_string(expected) + " has an area of " +
                          roundedText(grid.cellArea[expected - 1]) +
                          " from its vertices, and MODFLOW 6 takes only areas above 0 (list the "
                          "vertices clockwise)",
                      line.where());
    }
    ++expected;
  }
  if (expected != grid.columns + 1) {
    throw RuleError("CELL2D lists " + std::to_string(expected - 1) + " cells, NCPL " +
                        std::to_string(grid.columns),
                    Where{grid.path, cellsBlock->begin + 1});
  }
}

// Refuses a grid of more cells than MODFLOW 6 counts in its 32-bit
// integers (its NODES, NLAY times NROW times NCOL): each dimension is at
// most that, and their product is checked, never wrapped.
void requireCountableCells(const Grid& grid, const Where& where) {
  const std::uint64_t most = static_cast<std::uint64_t>(kMaxInteger);
  std::uint64_t cells = 1;
  bool past64Bits = false;
  for (const std::size_t dimension : {grid.layers, grid.rows, grid.columns}) {
    past64Bits = past64Bits || cells > std::numeric_limits<std::uint64_t>::max() / dimension;
    if (!past64Bits) cells *= dimension;
  }
  if (!past64Bits && cells <= most) return;
  const std::string count =
      past64Bits ? std::to_string(grid.layers) + " x " + std::to_string(grid.rows) + " x " +
                       std::to_string(grid.columns)
                 : std::to_string(cells);
  throw RuleError("has " + count + " cells, more than the " + std::to_string(kMaxInteger) +
                      " MODFLOW 6 counts",
                  where);
}

// The bytes the grid takes while a run holds it: for each cell its bottom,
// IDOMAIN and K and one array read and checked at a time (8 + 4 + 8 + 8),
// for each cell of a layer its top and area (8 + 8).
constexpr std::uint64_t kBytesPerCell = 28, kBytesPerLayerCell = 16;

// Refuses, before anything is allocated, a grid whose arrays take more
// memory than this process can have (the machine's, or the limit set on
// the process): a few bytes of DIMENSIONS would otherwise have the run
// allocate until the system ends it.
void requireMemoryFor(const Grid& grid, const Where& where) {
  const std::uint64_t nodes = grid.nodes();
  const std::uint64_t perLayer = grid.kind == GridKind::kDisu ? nodes : grid.cellsPerLayer();
  const std::uint64_t needed = nodes * kBytesPerCell + perLayer * kBytesPerLayerCell;
  const std::uint64_t bound = platform::memoryBound();
  if (needed <= bound) return;
  const auto gib = [](std::uint64_t bytes) {
    return roundedText(static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0), 3) + " GiB";
  };
  throw RuleError("has " + std::to_string(nodes) + " cells, whose arrays take " + gib(needed) +
                      ", more than the " + gib(bound) +
                      " of memory this process can have (the machine's, or a limit set on the "
                      "process): check the dimensions, or run where there is the memory",
                  where);
}

// The part of a nodes-sized array (one, or one per layer) that holds `node`.
const ArrayPart& partOfNode(const Grid& grid, const std::vector<ArrayPart>& parts, std::size_t node) {
  return parts.size() == 1 ? parts.front() : parts[node / grid.cellsPerLayer()];
}

void requirePositiveThickness(const Grid& grid, const std::vector<ArrayPart>& bottomParts,
                              std::string_view bottomName);

// MODFLOW 6 refuses a hydraulic conductivity (K, and K22 and K33 where
// given; times K for a ratio, `k`) of 0 or less in an active cell ("is <=
// 0 for cell").
void requirePositiveConductivity(const Grid& grid, const ArrayValues<double>& values,
                                 const std::vector<double>* k, const std::string& label,
                                 bool ratio) {
  for (std::size_t node = 0; node < values.values.size(); ++node) {
    const double value = k == nullptr ? values.values[node] : values.values[node] * (*k)[node];
    if (value > 0 || idomainOf(grid, node) < 1) continue;
    throw RuleError(label + " is " + numberToText(value) + (ratio ? " (as a ratio, times K)" : "") +
                        " at cell " + cellText(cellOfNode(grid, node), grid.kind) +
                        ", and MODFLOW 6 refuses a hydraulic conductivity of 0 or less in an "
                        "active cell: give it above 0",
                    partOfNode(grid, values.parts, node).control);
  }
}

}  // namespace

std::size_t cellIndexCount(GridKind grid) {
  switch (grid) {
    case GridKind::kDis: return 3;
    case GridKind::kDisv: return 2;
    case GridKind::kDisu: return 1;
  }
  return 3;
}

std::string_view gridWord(GridKind grid) {
  switch (grid) {
    case GridKind::kDis: return "DIS";
    case GridKind::kDisv: return "DISV";
    case GridKind::kDisu: return "DISU";
  }
  return "DIS";
}

std::string cellText(const CellId& cell, GridKind grid) {
  std::string text = "(";
  for (std::size_t i = 0; i < cellIndexCount(grid); ++i) {
    if (i > 0) text += ',';
    text += std::to_string(cell[i]);
  }
  return text + ")";
}

Grid readGrid(std::string_view type, std::string_view name, ModelFiles& files,
              const std::string& purpose) {
  Grid grid;
  if (isKeyword(type, "DIS6")) {
    grid.kind = GridKind::kDis;
  } else if (isKeyword(type, "DISV6")) {
    grid.kind = GridKind::kDisv;
  } else {
    grid.kind = GridKind::kDisu;
  }
  const InputText& text = openModelFile(files, name, purpose);
  grid.path = text.path;
  const std::vector<Block> blocks = readBlocks(text, files);
  if (const Block* options = findBlock(blocks, "OPTIONS")) {
    for (const BlockLine& line : options->lines) {
      std::size_t pos = 0;
      if (isKeyword(nextWord(line.text, pos), "LENGTH_UNITS")) {
        grid.lengthUnits = std::string(nextWord(line.text, pos));
      }
    }
  }
  const Block* dimensions = findBlock(blocks, "DIMENSIONS");
  const Block* griddata = findBlock(blocks, "GRIDDATA");
  if (dimensions == nullptr || griddata == nullptr) {
    throw RuleError(std::string("has no ") + (dimensions == nullptr ? "DIMENSIONS" : "GRIDDATA") +
                        " block, which MODFLOW 6 needs",
                    Where{grid.path});
  }
  // The dimensions, in any order.
  struct Dimension {
    std::string_view name;
    std::size_t* value;
    std::size_t where;  // in dimensionWhere
  };
  std::size_t vertices = 0;
  std::vector<Dimension> wanted;
  switch (grid.kind) {
    case GridKind::kDis:
      wanted = {{"NLAY", &grid.layers, 0}, {"NROW", &grid.rows, 1}, {"NCOL", &grid.columns, 2}};
      break;
    case GridKind::kDisv:
      wanted = {{"NLAY", &grid.layers, 0}, {"NCPL", &grid.columns, 2}, {"NVERT", &vertices, 1}};
      break;
    case GridKind::kDisu: wanted = {{"NODES", &grid.columns, 2}}; break;
  }
  for (Dimension& d : wanted) *d.value = 0;
  for (const BlockLine& line : dimensions->lines) {
    std::size_t pos = 0;
    const std::string_view keyword = nextWord(line.text, pos);
    for (Dimension& d : wanted) {
      if (!isKeyword(keyword, d.name)) continue;
      *d.value = dimensionOf(nextWord(line.text, pos), d.name, line);
      grid.dimensionWhere[d.where] = line.where();
    }
  }
  for (const Dimension& d : wanted) {
    if (*d.value == 0) {
      throw RuleError("has no " + std::string(d.name) + " in its DIMENSIONS block, which MODFLOW 6 "
                          "needs",
                      Where{grid.path, dimensions->begin + 1});
    }
  }
  if (grid.kind == GridKind::kDisv) grid.rows = 1;
  if (grid.kind == GridKind::kDisu) grid.layers = grid.rows = 1;
  requireCountableCells(grid, Where{grid.path, dimensions->begin + 1});
  requireMemoryFor(grid, Where{grid.path, dimensions->begin + 1});

  const std::size_t nodes = grid.nodes();
  const std::size_t perLayer = grid.cellsPerLayer();
  ArrayShape layersShape = nodesShape(grid, true);
  std::vector<ArrayKind> known;
  switch (grid.kind) {
    case GridKind::kDis:
      known = {{"DELR", {1, grid.columns}, false},
               {"DELC", {1, grid.rows}, false},
               {"TOP", {grid.rows, grid.columns}, false},
               {"BOTM", layersShape, false},
               {"IDOMAIN", layersShape, true}};
      break;
    case GridKind::kDisv: {
      // Layers of cells: read a layer to a record, LAYERED or not.
      const ArrayShape layers{grid.layers, perLayer, grid.layers, 1, perLayer};
      known = {{"TOP", {1, perLayer}, false}, {"BOTM", layers, false}, {"IDOMAIN", layers, true}};
      break;
    }
    case GridKind::kDisu:
      known = {{"TOP", {1, nodes}, false},
               {"BOT", {1, nodes}, false},
               {"AREA", {1, nodes}, false},
               {"IDOMAIN", {1, nodes}, true}};
      break;
  }
  const std::string gridName = std::string(gridWord(grid.kind));
  bool haveTop = false, haveBottom = false, haveArea = grid.kind != GridKind::kDisu;
  std::vector<ArrayPart> bottomParts;
  bool haveDelr = grid.kind != GridKind::kDis, haveDelc = haveDelr;
  try {
    readGridData(*griddata, known, files, gridName, [&](const ArrayKind& kind, std::size_t& at) {
      const std::string label = std::string(kind.name) + " of " + displayName(grid.path);
      if (kind.integer) {
        ArrayValues<std::int32_t> idomain = readIntegerArray(*griddata, at, kind.shape, label, files);
        grid.idomain = std::move(idomain.values);
        grid.idomainParts = std::move(idomain.parts);
        return true;
      }
      ArrayValues<double> values = readRealArray(*griddata, at, kind.shape, label, files);
      if (kind.name == "DELR" || kind.name == "DELC" || kind.name == "AREA") {
        requireAbove0(values.values, label, values.parts.front());
      }
      if (kind.name == "DELR") {
        grid.delr = std::move(values.values);
        haveDelr = true;
      } else if (kind.name == "DELC") {
        grid.delc = std::move(values.values);
        haveDelc = true;
      } else if (kind.name == "TOP") {
        grid.top = std::move(values.values);
        haveTop = true;
      } else if (kind.name == "AREA") {
        grid.cellArea = std::move(values.values);
        haveArea = true;
      } else {
        grid.bottom = std::move(values.values);
        bottomParts = std::move(values.parts);
        haveBottom = true;
      }
      return true;
    });
  } catch (const std::bad_alloc&) {
    throw outOfMemoryError(grid.path);
  }
  const std::string_view bottomName = grid.kind == GridKind::kDisu ? "BOT" : "BOTM";
  for (const auto& [have, array] : {std::pair{haveDelr, std::string_view("DELR")},
                                    std::pair{haveDelc, std::string_view("DELC")},
                                    std::pair{haveTop, std::string_view("TOP")},
                                    std::pair{haveBottom, bottomName},
                                    std::pair{haveArea, std::string_view("AREA")}}) {
    if (!have) {
      throw RuleError("its GRIDDATA block has no " + std::string(array) + ", which MODFLOW 6 needs",
                      Where{grid.path, griddata->begin + 1});
    }
  }
  try {
    if (grid.kind == GridKind::kDisv) readCells2d(blocks, grid, vertices);
  } catch (const std::bad_alloc&) {
    throw outOfMemoryError(grid.path);
  }
  requirePositiveThickness(grid, bottomParts, bottomName);
  return grid;
}

std::optional<OutsideGrid> outsideGrid(const Grid& grid, const CellId& cell) {
  struct Part {
    std::string_view word;
    std::size_t count;
    std::string_view dimension;
    std::size_t where;
  };
  // A fixed table per kind: the check runs for every row of a cells table.
  const Part dis[] = {{"layer", grid.layers, "NLAY", 0}, {"row", grid.rows, "NROW", 1},
                      {"column", grid.columns, "NCOL", 2}};
  const Part disv[] = {{"layer", grid.layers, "NLAY", 0}, {"cell", grid.columns, "NCPL", 2}};
  const Part disu[] = {{"node", grid.columns, "NODES", 2}};
  const std::span<const Part> parts = grid.kind == GridKind::kDis    ? std::span<const Part>(dis)
                                      : grid.kind == GridKind::kDisv ? std::span<const Part>(disv)
                                                                     : std::span<const Part>(disu);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (cell[i] >= 1 && static_cast<std::size_t>(cell[i]) <= parts[i].count) continue;
    const Where& where = grid.dimensionWhere[parts[i].where];
    return OutsideGrid{i, std::string(parts[i].word) + " " + std::to_string(cell[i]) +
                              " is outside the grid's " + std::to_string(parts[i].count) + " " +
                              std::string(parts[i].word) + (parts[i].count == 1 ? "" : "s") +
                              " (" + std::string(parts[i].dimension) + " " +
                              std::to_string(parts[i].count) + " at " + placeText(where) + ")"};
  }
  return std::nullopt;
}

std::size_t nodeOf(const Grid& grid, const CellId& cell) {
  switch (grid.kind) {
    case GridKind::kDis:
      return (static_cast<std::size_t>(cell[0]) - 1) * grid.cellsPerLayer() +
             (static_cast<std::size_t>(cell[1]) - 1) * grid.columns +
             static_cast<std::size_t>(cell[2]) - 1;
    case GridKind::kDisv:
      return (static_cast<std::size_t>(cell[0]) - 1) * grid.columns +
             static_cast<std::size_t>(cell[1]) - 1;
    case GridKind::kDisu: return static_cast<std::size_t>(cell[0]) - 1;
  }
  return 0;
}

CellId cellOfNode(const Grid& grid, std::size_t node) {
  const auto n = [](std::size_t value) { return static_cast<std::int64_t>(value) + 1; };
  const std::size_t layer = node / grid.cellsPerLayer(), inLayer = node % grid.cellsPerLayer();
  switch (grid.kind) {
    case GridKind::kDis: return {n(layer), n(inLayer / grid.columns), n(inLayer % grid.columns)};
    case GridKind::kDisv: return {n(layer), n(inLayer), 0};
    case GridKind::kDisu: return {n(node), 0, 0};
  }
  return {};
}

std::size_t layerOf(const Grid& grid, std::size_t node) { return node / grid.cellsPerLayer(); }

double areaOf(const Grid& grid, std::size_t node) {
  switch (grid.kind) {
    case GridKind::kDis: {
      const std::size_t inLayer = node % grid.cellsPerLayer();
      return grid.delr[inLayer % grid.columns] * grid.delc[inLayer / grid.columns];
    }
    case GridKind::kDisv: return grid.cellArea[node % grid.columns];
    case GridKind::kDisu: return grid.cellArea[node];
  }
  return 0;
}

double thicknessOf(const Grid& grid, std::size_t node) {
  const std::size_t perLayer = grid.kind == GridKind::kDisu ? grid.nodes() : grid.cellsPerLayer();
  const double top = node < perLayer ? grid.top[node] : grid.bottom[node - perLayer];
  return top - grid.bottom[node];
}

std::int32_t idomainOf(const Grid& grid, std::size_t node) {
  return grid.idomain.empty() ? 1 : grid.idomain[node];
}

namespace {

// MODFLOW 6 refuses an active cell (IDOMAIN above 0) whose top is not above
// its bottom ("THICKNESS <= 0"); an inactive one it leaves alone.
void requirePositiveThickness(const Grid& grid, const std::vector<ArrayPart>& bottomParts,
                              std::string_view bottomName) {
  for (std::size_t node = 0; node < grid.nodes(); ++node) {
    if (idomainOf(grid, node) < 1) continue;
    const double thickness = thicknessOf(grid, node);
    if (thickness > 0) continue;
    const std::size_t perLayer = grid.kind == GridKind::kDisu ? grid.nodes() : grid.cellsPerLayer();
    const double top = node < perLayer ? grid.top[node] : grid.bottom[node - perLayer];
    throw RuleError(std::string(bottomName) + " of " + displayName(grid.path) + " gives cell " +
                        cellText(cellOfNode(grid, node), grid.kind) + " a thickness of " +
                        numberToText(thickness) + " (top " + numberToText(top) + ", bottom " +
                        numberToText(grid.bottom[node]) +
                        "), and MODFLOW 6 refuses an active cell 0 thick or less: give each "
                        "cell's bottom below its top",
                    partOfNode(grid, bottomParts, node).control);
  }
}

}  // namespace

Conductivity readConductivity(std::string_view name, const Grid& grid, ModelFiles& files,
                              const std::string& purpose) {
  const InputText& text = openModelFile(files, name, purpose);
  Conductivity out;
  out.path = text.path;
  const std::vector<Block> blocks = readBlocks(text, files);
  const Block* griddata = findBlock(blocks, "GRIDDATA");
  if (griddata == nullptr) {
    throw RuleError("has no GRIDDATA block, which MODFLOW 6 needs", Where{out.path});
  }
  const ArrayShape shape = nodesShape(grid, true);
  const std::vector<ArrayKind> known = {
      {"ICELLTYPE", shape, true}, {"K", shape, false},      {"K22", shape, false},
      {"K33", shape, false},      {"ANGLE1", shape, false}, {"ANGLE2", shape, false},
      {"ANGLE3", shape, false},   {"WETDRY", shape, false}};
  // K22 and K33 may be given as ratios to K (K22OVERK, K33OVERK).
  bool overK[2] = {false, false};
  if (const Block* options = findBlock(blocks, "OPTIONS")) {
    for (const BlockLine& line : options->lines) {
      std::size_t pos = 0;
      const std::string_view word = nextWord(line.text, pos);
      overK[0] = overK[0] || isKeyword(word, "K22OVERK");
      overK[1] = overK[1] || isKeyword(word, "K33OVERK");
    }
  }
  // A ratio read before K waits for it.
  std::vector<std::pair<std::string, ArrayValues<double>>> waiting;
  std::vector<ArrayPart> kParts;
  try {
    readGridData(*griddata, known, files, "NPF", [&](const ArrayKind& kind, std::size_t& at) {
      const bool main = kind.name == "K";
      const int ratio = kind.name == "K22" ? 0 : kind.name == "K33" ? 1 : -1;
      if (!main && ratio < 0) return false;
      const std::string label = std::string(kind.name) + " of " + displayName(out.path);
      ArrayValues<double> values = readRealArray(*griddata, at, shape, label, files);
      if (main) {
        requirePositiveConductivity(grid, values, nullptr, label, false);
        out.k = std::move(values.values);
        kParts = std::move(values.parts);
      } else if (!overK[ratio] || !out.k.empty()) {
        requirePositiveConductivity(grid, values, overK[ratio] ? &out.k : nullptr, label,
                                    overK[ratio]);
      } else {
        waiting.emplace_back(label, std::move(values));
      }
      return true;
    });
  } catch (const std::bad_alloc&) {
    throw outOfMemoryError(out.path);
  }
  if (out.k.empty()) {
    throw RuleError("its GRIDDATA block has no K, which MODFLOW 6 needs",
                    Where{out.path, griddata->begin + 1});
  }
  for (const auto& [label, values] : waiting) {
    requirePositiveConductivity(grid, values, &out.k, label, true);
  }
  return out;
}

}  // namespace cropzone::mf6
