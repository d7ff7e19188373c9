#include "mf6/grid.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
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

// Reads every array of a GRIDDATA block through `take(kind, at)`, which
// reads the array it wants and returns true; the others, and an array
// given again (MODFLOW 6 keeps the first), are read past with their shape
// in `known`, a run of values at a time, and left. An array of another
// name cannot be read past: its shape is not known.
template <class Take>
void readGridData(const Block& block, const std::vector<ArrayKind>& known, ModelFiles& files,
                  std::string_view packageWord, Take take) {
  std::vector<bool> given(known.size(), false);
  std::size_t at = block.begin + 1;
  while (at < block.end) {
    const std::string_view line = block.file->lines[at];
    if (isCommentLine(line)) {
      ++at;
      continue;
    }
    std::size_t pos = 0;
    const std::string name = upperCase(nextWord(line, pos));
    std::size_t kind = known.size();
    for (std::size_t k = 0; k < known.size(); ++k) {
      if (known[k].name == name) kind = k;
    }
    if (kind == known.size()) {
      throw RuleError("the GRIDDATA block holds " + shownWord(name, *block.file) + ", which is no array of " +
                          std::string(packageWord) + " that cropzone-mf6 knows, and so cannot be "
                          "read past",
                      Where{block.file->path, at + 1});
    }
    const bool first = !given[kind];
    given[kind] = true;
    if (first && take(known[kind], at)) continue;
    const std::string label = name + " of " + displayName(block.file->path);
    if (known[kind].integer) {
      streamIntegerArray(block, at, known[kind].shape, label, files, {});
    } else {
      streamRealArray(block, at, known[kind].shape, label, files, {});
    }
  }
}

// ------------------------------------------------------------ memory

std::string gib(std::uint64_t bytes) {
  return roundedText(static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0), 3) + " GiB";
}

// What the values the grid keeps take, against the memory this process can
// have: each block is counted before it is allocated.
struct MemoryBudget {
  std::uint64_t bound = 0;
  std::uint64_t held = 0;
};

// Counts `bytes` more for the values of `label` read at `where`: RuleError
// when they pass what the process can have.
void take(MemoryBudget& budget, std::uint64_t bytes, const std::string& label, const Where& where) {
  if (budget.held + bytes <= budget.bound) {
    budget.held += bytes;
    return;
  }
  throw RuleError(label + " holds values that differ from cell to cell, which take " +
                      gib(budget.held + bytes) + " with what the grid keeps before them, more than the " +
                      gib(budget.bound) +
                      " of memory this process can have (the machine's, or a limit set on the "
                      "process): check the dimensions, or run where there is the memory",
                  where);
}

void giveBack(MemoryBudget& budget, std::uint64_t bytes) { budget.held -= std::min(budget.held, bytes); }

// ------------------------------------------------------- kept values

// Whether two values are the same value (a real's sign included).
template <class T>
bool same(T a, T b) {
  if constexpr (std::is_floating_point_v<T>) return a == b && std::signbit(a) == std::signbit(b);
  return a == b;
}

// Whether `value` is a value of the narrow type, exactly.
template <class T>
bool fitsNarrow(T value) {
  if constexpr (std::is_floating_point_v<T>) {
    return std::fabs(value) <= std::numeric_limits<float>::max() &&
           static_cast<double>(static_cast<float>(value)) == value;
  } else {
    return value >= std::numeric_limits<Narrow<T>>::min() && value <= std::numeric_limits<Narrow<T>>::max();
  }
}

// Keeps a layer's values as they are read, cell after cell, as compactly as
// they allow (LayeredArray): nothing per cell while they are all the same,
// then a value per cell (or per cell of interest), narrow while each is.
template <class T>
struct LayerKeeper {
  using Layer = typename LayeredArray<T>::Layer;
  Layer* layer = nullptr;
  const std::vector<std::uint32_t>* interest = nullptr;  // null: every cell
  std::size_t perLayer = 0;
  MemoryBudget* budget = nullptr;
  std::string label;
  Where where;      // the control record of the layer's part
  std::size_t cell = 0;  // the next cell
  std::size_t kept = 0;  // the next place in *interest

  std::size_t slots() const { return interest != nullptr ? interest->size() : perLayer; }

  // Begins layer `into`, read at `at`.
  void begin(Layer& into, const Where& at) {
    layer = &into;
    layer->uniform = true;
    where = at;
    cell = kept = 0;
  }

  // The whole layer is `value`.
  void constant(T value) {
    layer->constant = value;
    cell = perLayer;
  }

  // The values of the next cells.
  void keep(std::span<const T> run) {
    if (run.empty()) return;
    std::size_t k = 0;
    if (layer->uniform) {
      if (cell == 0) layer->constant = run[0];
      while (k < run.size() && same(run[k], layer->constant)) ++k;
      if (k < run.size()) spread(run[k], cell + k);
    }
    if (!layer->uniform) {
      if (interest == nullptr) {
        for (; k < run.size(); ++k) store(cell + k, run[k]);
      } else {
        for (; kept < interest->size() && (*interest)[kept] < cell + run.size(); ++kept) {
          store(kept, run[(*interest)[kept] - cell]);
        }
      }
    }
    cell += run.size();
  }

  // The value of slot `slot` (a cell, or a place in *interest).
  void store(std::size_t slot, T value) {
    if (!layer->narrow.empty()) {
      if (fitsNarrow(value)) {
        layer->narrow[slot] = static_cast<Narrow<T>>(value);
        return;
      }
      widen();
    }
    layer->values[slot] = value;
  }

  // `value`, of cell `at`, differs from those before it: a value per slot,
  // those so far the constant, narrow while they are.
  void spread(T value, std::size_t at) {
    layer->uniform = false;
    if (interest != nullptr) {
      kept = static_cast<std::size_t>(std::lower_bound(interest->begin(), interest->end(), at) -
                                      interest->begin());
    }
    if (fitsNarrow(layer->constant) && fitsNarrow(value)) {
      take(*budget, slots() * sizeof(Narrow<T>), label, where);
      layer->narrow.assign(slots(), static_cast<Narrow<T>>(layer->constant));
    } else {
      take(*budget, slots() * sizeof(T), label, where);
      layer->values.assign(slots(), layer->constant);
    }
  }

  // A value the narrow type does not hold: the values so far widened.
  void widen() {
    take(*budget, slots() * sizeof(T), label, where);
    layer->values.assign(layer->narrow.begin(), layer->narrow.end());
    giveBack(*budget, layer->narrow.size() * sizeof(Narrow<T>));
    layer->narrow = {};
  }
};

template <class T>
std::uint64_t layerBytes(const typename LayeredArray<T>::Layer& layer) {
  return layer.values.size() * sizeof(T) + layer.narrow.size() * sizeof(Narrow<T>);
}

// Frees a layer's values.
template <class T>
void release(typename LayeredArray<T>::Layer& layer, MemoryBudget& budget) {
  giveBack(budget, layerBytes<T>(layer));
  layer.values = {};
  layer.narrow = {};
}

// What a streamed array of a value per cell of each layer hands over, a
// layer at a time: `begin(layer, part, constant)` as each layer begins
// (`constant` when its part is CONSTANT: no values follow),
// `values(layer, cell, run)` for each run of its values, `end(layer)` once
// its last cell is read.
template <class T>
struct LayerTaker {
  std::function<void(std::size_t, const ArrayPart&, const T*)> begin;
  std::function<void(std::size_t, std::size_t, std::span<const T>)> values;
  std::function<void(std::size_t)> end;
  ArrayPart part;  // the part read
};

template <class T>
ArraySink<T> byLayers(LayerTaker<T>& taker, std::size_t perLayer) {
  return {[&taker, perLayer](std::size_t first, std::size_t count, const ArrayPart& part,
                             const T* constant) {
            taker.part = part;
            if (constant == nullptr) return;
            for (std::size_t layer = first / perLayer; layer < (first + count) / perLayer; ++layer) {
              taker.begin(layer, part, constant);
              taker.end(layer);
            }
          },
          [&taker, perLayer](std::size_t first, std::span<const T> values) {
            while (!values.empty()) {
              const std::size_t layer = first / perLayer, cell = first % perLayer;
              const std::size_t n = std::min(values.size(), perLayer - cell);
              if (cell == 0) taker.begin(layer, taker.part, nullptr);
              taker.values(layer, cell, values.first(n));
              if (cell + n == perLayer) taker.end(layer);
              first += n;
              values = values.subspan(n);
            }
          }};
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

// What a grid holds whatever the form of its arrays: DIS its DELR and DELC,
// DISV the plan of a layer (each cell's area, where its corners start, and
// three corners at least: 8 + 4 + 12 bytes a cell). An array given as
// CONSTANT takes nothing per cell; the values of one given in full are
// counted as they are kept (MemoryBudget).
std::uint64_t heldByTheGrid(const Grid& grid) {
  switch (grid.kind) {
    case GridKind::kDis: return (std::uint64_t{grid.rows} + grid.columns) * sizeof(double);
    case GridKind::kDisv: return std::uint64_t{grid.cellsPerLayer()} * 24;
    case GridKind::kDisu: return 0;
  }
  return 0;
}

// Refuses, before anything is allocated, a grid whose plan takes more
// memory than this process can have (the machine's, or the limit set on
// the process): a few bytes of DIMENSIONS would otherwise have the run
// allocate until the system ends it.
void requireMemoryFor(const Grid& grid, const Where& where, std::uint64_t bound) {
  const std::uint64_t needed = heldByTheGrid(grid);
  if (needed <= bound) return;
  throw RuleError("has " + std::to_string(grid.nodes()) + " cells, whose arrays take " + gib(needed) +
                      ", more than the " + gib(bound) +
                      " of memory this process can have (the machine's, or a limit set on the "
                      "process): check the dimensions, or run where there is the memory",
                  where);
}

template <class T>
std::uint64_t keptBytes(const LayeredArray<T>& array) {
  std::uint64_t bytes = 0;
  for (const auto& layer : array.layers) bytes += layerBytes<T>(layer);
  return bytes;
}

// The part of a nodes-sized array (one, or one per layer) that holds `node`.
const ArrayPart& partOfNode(const Grid& grid, const std::vector<ArrayPart>& parts, std::size_t node) {
  return parts.size() == 1 ? parts.front() : parts[node / grid.cellsPerLayer()];
}

std::int32_t idomainAt(const Grid& grid, std::size_t layer, std::size_t cell) {
  return grid.idomain.layers.empty() ? 1 : keptValue<std::int32_t>(grid.idomain.layers[layer], cell);
}

// The first active cell of `layer` (from 0), or cellsPerLayer when none is.
std::size_t firstActive(const Grid& grid, std::size_t layer) {
  const std::size_t perLayer = grid.cellsPerLayer();
  if (grid.idomain.layers.empty()) return 0;
  const auto& kept = grid.idomain.layers[layer];
  if (kept.uniform) return kept.constant >= 1 ? 0 : perLayer;
  for (std::size_t c = 0; c < perLayer; ++c) {
    if (keptValue<std::int32_t>(kept, c) >= 1) return c;
  }
  return perLayer;
}

// ----------------------------------------------------------- thickness

using RealLayer = LayeredArray<double>::Layer;

// A cell found 0 thick or less, with its top and bottom (NaN while they
// are to be read again).
struct Thin {
  std::size_t node = SIZE_MAX;
  double top = std::nan("");
  double bottom = std::nan("");
};

// MODFLOW 6 refuses an active cell (IDOMAIN above 0) whose top is not above
// its bottom ("THICKNESS <= 0"); an inactive one it leaves alone. Checked as
// TOP and BOTM (DISU: BOT) are read, in whichever order: a layer's cells
// once the later of the two arrays that give them is read (the first
// layer's from TOP and BOTM's first layer, another's from two layers of
// BOTM), each array's layer kept while a layer still to come needs it.
// With IDOMAIN read, the first active cell found is kept; before it, the
// cells found are marked (a bit each, or a whole layer at once) and looked
// at once IDOMAIN is read.
struct ThicknessCheck {
  const Grid* grid = nullptr;
  MemoryBudget* budget = nullptr;
  std::string label;  // BOTM's
  std::size_t perLayer = 0;
  bool idomainRead = false, topRead = false, bottomRead = false;
  RealLayer top;                              // while BOTM's first layer is to come
  std::shared_ptr<const RealLayer> bottom0;   // BOTM's first layer, while TOP is to come
  std::shared_ptr<const RealLayer> previous;  // the layer of BOTM before the one read
  RealLayer current;                          // the layer of BOTM read, while the next needs it
  Thin first;
  struct Marks {
    bool every = false;
    std::vector<std::uint64_t> bits;
  };
  std::vector<Marks> marks;  // by layer
};

// Frees a layer that is no longer needed (unless another holds it).
void drop(ThicknessCheck& check, std::shared_ptr<const RealLayer>& layer) {
  if (layer && layer.use_count() == 1) giveBack(*check.budget, layerBytes<double>(*layer));
  layer.reset();
}

void dropTop(ThicknessCheck& check) {
  release<double>(check.top, *check.budget);
  check.top = RealLayer{};
}

// Cell `cell` of `layer` is from `top` to `bottom`.
void compare(ThicknessCheck& check, std::size_t layer, std::size_t cell, double top, double bottom,
             const Where& where) {
  if (top - bottom > 0) return;
  const std::size_t node = layer * check.perLayer + cell;
  if (check.idomainRead) {
    if (node < check.first.node && idomainAt(*check.grid, layer, cell) >= 1) check.first = {node, top, bottom};
    return;
  }
  ThicknessCheck::Marks& marks = check.marks[layer];
  if (marks.every) return;
  if (marks.bits.empty()) {
    const std::size_t words = (check.perLayer + 63) / 64;
    take(*check.budget, words * sizeof(std::uint64_t), check.label, where);
    marks.bits.assign(words, 0);
  }
  marks.bits[cell / 64] |= std::uint64_t{1} << (cell % 64);
}

// Every cell of `layer` is from `top` to `bottom`.
void compareLayer(ThicknessCheck& check, std::size_t layer, double top, double bottom) {
  if (top - bottom > 0) return;
  if (check.idomainRead) {
    const std::size_t cell = firstActive(*check.grid, layer);
    const std::size_t node = layer * check.perLayer + cell;
    if (cell < check.perLayer && node < check.first.node) check.first = {node, top, bottom};
    return;
  }
  check.marks[layer].every = true;
  check.marks[layer].bits = {};
}

// The run `values` of `layer` from `cell` on, their bottoms (`areBottoms`)
// below the kept layer `other`, or their tops above it.
void compareRun(ThicknessCheck& check, std::size_t layer, std::size_t cell,
                std::span<const double> values, const RealLayer& other, bool areBottoms,
                const Where& where) {
  const auto one = [&](std::size_t k, double otherValue) {
    const double top = areBottoms ? otherValue : values[k];
    const double bottom = areBottoms ? values[k] : otherValue;
    if (!(top - bottom > 0)) compare(check, layer, cell + k, top, bottom, where);
  };
  if (other.uniform) {
    for (std::size_t k = 0; k < values.size(); ++k) one(k, other.constant);
  } else if (!other.narrow.empty()) {
    for (std::size_t k = 0; k < values.size(); ++k) one(k, static_cast<double>(other.narrow[cell + k]));
  } else {
    for (std::size_t k = 0; k < values.size(); ++k) one(k, other.values[cell + k]);
  }
}

// The cells of `layer` from the kept layer `above` (their tops) to the kept
// layer `below` (their bottoms).
void compareLayers(ThicknessCheck& check, std::size_t layer, const RealLayer& above,
                   const RealLayer& below, const Where& where) {
  if (above.uniform && below.uniform) {
    compareLayer(check, layer, above.constant, below.constant);
    return;
  }
  for (std::size_t c = 0; c < check.perLayer; ++c) {
    compare(check, layer, c, keptValue<double>(above, c), keptValue<double>(below, c), where);
  }
}

// The first cell of `layer` marked 0 thick or less that is active, or
// cellsPerLayer when none is.
std::size_t firstMarkedActive(const Grid& grid, const ThicknessCheck::Marks& marks, std::size_t layer) {
  if (marks.every) return firstActive(grid, layer);
  for (std::size_t word = 0; word < marks.bits.size(); ++word) {
    for (std::uint64_t bits = marks.bits[word]; bits != 0; bits &= bits - 1) {
      const std::size_t cell = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
      if (idomainAt(grid, layer, cell) >= 1) return cell;
    }
  }
  return grid.cellsPerLayer();
}

// The value at place `index` of the array on raw line `at` of `griddata`,
// read again: a refused cell's top or bottom, which were not kept.
double valueAgain(const Block& griddata, std::size_t at, const ArrayShape& shape,
                  std::string_view name, ModelFiles& files, std::size_t index) {
  double found = std::nan("");
  const ArraySink<double> sink{
      [&](std::size_t first, std::size_t count, const ArrayPart&, const double* constant) {
        if (constant != nullptr && index >= first && index < first + count) found = *constant;
      },
      [&](std::size_t first, std::span<const double> values) {
        if (index >= first && index < first + values.size()) found = values[index - first];
      }};
  streamRealArray(griddata, at, shape, name, files, sink);
  return found;
}

// ---------------------------------------------------------------- NPF

// The first value of a conductivity array refused in an active cell.
struct Refused {
  std::size_t node = SIZE_MAX;
  double value = 0;
  Where where;
};

[[noreturn]] void refuseConductivity(const Grid& grid, const Refused& refused,
                                     const std::string& label, bool ratio) {
  throw RuleError(label + " is " + numberToText(refused.value) + (ratio ? " (as a ratio, times K)" : "") +
                      " at cell " + cellText(cellOfNode(grid, refused.node), grid.kind) +
                      ", and MODFLOW 6 refuses a hydraulic conductivity of 0 or less in an "
                      "active cell: give it above 0",
                  refused.where);
}

// MODFLOW 6 refuses a hydraulic conductivity (K, and K22 and K33 where
// given; a ratio times K, `k`) of 0 or less in an active cell ("is <= 0
// for cell"): the first such cell of a layer whose values are `values`.
void refuseInLayer(const Grid& grid, std::size_t layer, const RealLayer& values, const RealLayer* k,
                   const Where& where, Refused& refused) {
  const std::size_t perLayer = grid.cellsPerLayer();
  if (refused.node < layer * perLayer) return;
  const auto valueOf = [&](std::size_t c) {
    return k == nullptr ? keptValue<double>(values, c) : keptValue<double>(values, c) * keptValue<double>(*k, c);
  };
  if (values.uniform && (k == nullptr || k->uniform)) {
    if (valueOf(0) > 0) return;
    const std::size_t cell = firstActive(grid, layer);
    if (cell < perLayer) refused = {layer * perLayer + cell, valueOf(cell), where};
    return;
  }
  for (std::size_t c = 0; c < perLayer; ++c) {
    if (valueOf(c) > 0 || idomainAt(grid, layer, c) < 1) continue;
    refused = {layer * perLayer + c, valueOf(c), where};
    return;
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
              const std::string& purpose, const InterestOf& interest) {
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
  MemoryBudget budget{platform::memoryBound(), 0};
  requireMemoryFor(grid, Where{grid.path, dimensions->begin + 1}, budget.bound);
  budget.held = heldByTheGrid(grid);

  const std::size_t nodes = grid.nodes();
  const std::size_t perLayer = grid.cellsPerLayer();
  if (interest) {
    grid.interest = interest(grid);
    std::vector<std::uint32_t>& cells = grid.interest.cells;
    if (!std::is_sorted(cells.begin(), cells.end())) std::sort(cells.begin(), cells.end());
    cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
    while (!cells.empty() && cells.back() >= perLayer) cells.pop_back();
    // Past half a layer, every cell is kept: as little, and found at once.
    if (cells.size() * 2 >= perLayer) grid.interest = CellsOfInterest{};
  }
  const std::vector<std::uint32_t>* ofInterest =
      grid.interest.every ? nullptr : &grid.interest.cells;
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
  const std::string_view bottomName = grid.kind == GridKind::kDisu ? "BOT" : "BOTM";
  bool haveDelr = grid.kind != GridKind::kDis, haveDelc = haveDelr;
  bool haveArea = grid.kind != GridKind::kDisu;
  std::vector<ArrayPart> bottomParts;
  std::size_t topAt = 0, bottomAt = 0;  // where TOP and BOTM are, to be read again
  ThicknessCheck check;
  check.grid = &grid;
  check.budget = &budget;
  check.label = std::string(bottomName) + " of " + displayName(grid.path);
  check.perLayer = perLayer;
  check.marks.resize(grid.layers);
  // A keeper of each array's layers, in the grid (its layers made first, so
  // that they stay where they are) or in the check.
  const auto keeper = [&](LayeredArray<double>* array, const std::string& label, bool every) {
    LayerKeeper<double> k;
    k.interest = every ? nullptr : ofInterest;
    k.perLayer = perLayer;
    k.budget = &budget;
    k.label = label;
    if (array != nullptr) {
      array->ofInterest = k.interest != nullptr;
      array->layers.resize(array == &grid.top ? 1 : grid.layers);
    }
    return k;
  };
  try {
    readGridData(*griddata, known, files, gridName, [&](const ArrayKind& kind, std::size_t& at) {
      const std::string label = std::string(kind.name) + " of " + displayName(grid.path);
      if (kind.name == "IDOMAIN") {
        LayerKeeper<std::int32_t> kept;
        kept.perLayer = perLayer;
        kept.budget = &budget;
        kept.label = label;
        grid.idomain.layers.resize(grid.layers);
        LayerTaker<std::int32_t> taker;
        taker.begin = [&](std::size_t layer, const ArrayPart& part, const std::int32_t* constant) {
          kept.begin(grid.idomain.layers[layer], part.control);
          if (constant != nullptr) kept.constant(*constant);
        };
        taker.values = [&](std::size_t, std::size_t, std::span<const std::int32_t> values) {
          kept.keep(values);
        };
        taker.end = [](std::size_t) {};
        grid.idomainParts = streamIntegerArray(*griddata, at, kind.shape, label, files,
                                               byLayers(taker, perLayer));
        check.idomainRead = true;
        return true;
      }
      if (kind.name == "DELR" || kind.name == "DELC") {
        ArrayValues<double> values = readRealArray(*griddata, at, kind.shape, label, files);
        for (std::size_t k = 0; k < values.values.size(); ++k) {
          if (values.values[k] > 0) continue;
          throw RuleError(label + " holds " + numberToText(values.values[k]) + " at value " +
                              std::to_string(k + 1) + ", and MODFLOW 6 takes only sizes above 0",
                          values.parts.front().control);
        }
        (kind.name == "DELR" ? grid.delr : grid.delc) = std::move(values.values);
        (kind.name == "DELR" ? haveDelr : haveDelc) = true;
        return true;
      }
      if (kind.name == "AREA") {
        LayerKeeper<double> kept = keeper(&grid.area, label, true);
        std::optional<std::size_t> refused;  // the first area not above 0
        double value = 0;
        LayerTaker<double> taker;
        const auto look = [&](std::size_t cell, double area) {
          if (area > 0 || refused) return;
          refused = cell;
          value = area;
        };
        taker.begin = [&](std::size_t, const ArrayPart& part, const double* constant) {
          kept.begin(grid.area.layers[0], part.control);
          if (constant == nullptr) return;
          kept.constant(*constant);
          look(0, *constant);
        };
        taker.values = [&](std::size_t, std::size_t cell, std::span<const double> values) {
          kept.keep(values);
          for (std::size_t k = 0; k < values.size(); ++k) look(cell + k, values[k]);
        };
        taker.end = [](std::size_t) {};
        const std::vector<ArrayPart> parts =
            streamRealArray(*griddata, at, kind.shape, label, files, byLayers(taker, perLayer));
        if (refused) {
          throw RuleError(label + " holds " + numberToText(value) + " at value " +
                              std::to_string(*refused + 1) + ", and MODFLOW 6 takes only sizes above 0",
                          parts.front().control);
        }
        haveArea = true;
        return true;
      }
      if (kind.name == "TOP") {
        topAt = at;
        LayerKeeper<double> kept = keeper(&grid.top, label, false);
        // Kept whole for the check while BOTM's first layer is to come.
        LayerKeeper<double> staged = keeper(nullptr, label, true);
        const RealLayer* below = check.bottom0.get();
        LayerTaker<double> taker;
        taker.begin = [&](std::size_t, const ArrayPart& part, const double* constant) {
          kept.begin(grid.top.layers[0], part.control);
          if (below == nullptr) staged.begin(check.top, part.control);
          if (constant == nullptr) return;
          kept.constant(*constant);
          if (below == nullptr) {
            staged.constant(*constant);
          } else {
            RealLayer top;
            top.constant = *constant;
            compareLayers(check, 0, top, *below, part.control);
          }
        };
        taker.values = [&](std::size_t, std::size_t cell, std::span<const double> values) {
          kept.keep(values);
          if (below == nullptr) {
            staged.keep(values);
          } else {
            compareRun(check, 0, cell, values, *below, false, taker.part.control);
          }
        };
        taker.end = [](std::size_t) {};
        streamRealArray(*griddata, at, kind.shape, label, files, byLayers(taker, perLayer));
        check.topRead = true;
        drop(check, check.bottom0);
        return true;
      }
      // BOTM (DISU: BOT), a layer at a time: each compared with the layer
      // above it (TOP for the first, when it is read), and kept while the
      // next needs it (the first too while TOP is to come).
      bottomAt = at;
      LayerKeeper<double> kept = keeper(&grid.bottom, label, false);
      LayerKeeper<double> staged = keeper(nullptr, label, true);
      bool staging = false;
      LayerTaker<double> taker;
      const auto above = [&](std::size_t layer) -> const RealLayer* {
        if (layer > 0) return check.previous.get();
        return check.topRead ? &check.top : nullptr;
      };
      taker.begin = [&](std::size_t layer, const ArrayPart& part, const double* constant) {
        kept.begin(grid.bottom.layers[layer], part.control);
        staging = layer + 1 < grid.layers || !check.topRead;
        if (staging) staged.begin(check.current, part.control);
        if (constant == nullptr) return;
        kept.constant(*constant);
        if (staging) staged.constant(*constant);
        if (const RealLayer* top = above(layer)) {
          RealLayer bottom;
          bottom.constant = *constant;
          compareLayers(check, layer, *top, bottom, part.control);
        }
      };
      taker.values = [&](std::size_t layer, std::size_t cell, std::span<const double> values) {
        kept.keep(values);
        if (staging) staged.keep(values);
        if (const RealLayer* top = above(layer)) {
          compareRun(check, layer, cell, values, *top, true, taker.part.control);
        }
      };
      taker.end = [&](std::size_t layer) {
        if (layer == 0 && check.topRead) dropTop(check);
        drop(check, check.previous);
        if (!staging) return;
        check.previous = std::make_shared<const RealLayer>(std::move(check.current));
        check.current = RealLayer{};
        if (layer == 0 && !check.topRead) check.bottom0 = check.previous;
      };
      bottomParts = streamRealArray(*griddata, at, kind.shape, label, files, byLayers(taker, perLayer));
      check.bottomRead = true;
      drop(check, check.previous);
      return true;
    });
  } catch (const std::bad_alloc&) {
    throw outOfMemoryError(grid.path);
  }
  const bool haveTop = check.topRead, haveBottom = check.bottomRead;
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
  dropTop(check);
  // The first active cell among those marked before IDOMAIN was read, its
  // top and bottom read again.
  Thin thin = check.first;
  for (std::size_t layer = 0; layer < grid.layers && layer * perLayer < thin.node; ++layer) {
    const std::size_t cell = firstMarkedActive(grid, check.marks[layer], layer);
    if (cell < perLayer && layer * perLayer + cell < thin.node) thin = Thin{layer * perLayer + cell};
  }
  if (thin.node == SIZE_MAX) return grid;
  if (std::isnan(thin.bottom)) {
    const ArrayShape& bottomShape = known[grid.kind == GridKind::kDis ? 3 : 1].shape;
    const ArrayShape& topShape = known[grid.kind == GridKind::kDis ? 2 : 0].shape;
    const std::string label = std::string(bottomName) + " of " + displayName(grid.path);
    thin.bottom = valueAgain(*griddata, bottomAt, bottomShape, label, files, thin.node);
    thin.top = thin.node < perLayer
                   ? valueAgain(*griddata, topAt, topShape, "TOP of " + displayName(grid.path), files, thin.node)
                   : valueAgain(*griddata, bottomAt, bottomShape, label, files, thin.node - perLayer);
  }
  throw RuleError(std::string(bottomName) + " of " + displayName(grid.path) + " gives cell " +
                      cellText(cellOfNode(grid, thin.node), grid.kind) + " a thickness of " +
                      numberToText(thin.top - thin.bottom) + " (top " + numberToText(thin.top) +
                      ", bottom " + numberToText(thin.bottom) +
                      "), and MODFLOW 6 refuses an active cell 0 thick or less: give each "
                      "cell's bottom below its top",
                  partOfNode(grid, bottomParts, thin.node).control);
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

double valueOfInterest(const Grid& grid, const LayeredArray<double>::Layer& kept,
                       std::size_t cell) {
  const std::vector<std::uint32_t>& cells = grid.interest.cells;
  const auto at = std::lower_bound(cells.begin(), cells.end(), cell);
  if (at == cells.end() || *at != cell) return std::nan("");
  return keptValue<double>(kept, static_cast<std::size_t>(at - cells.begin()));
}

double areaOf(const Grid& grid, std::size_t node) {
  switch (grid.kind) {
    case GridKind::kDis: {
      const std::size_t inLayer = node % grid.cellsPerLayer();
      return grid.delr[inLayer % grid.columns] * grid.delc[inLayer / grid.columns];
    }
    case GridKind::kDisv: return grid.cellArea[node % grid.columns];
    case GridKind::kDisu: return valueAt(grid, grid.area, 0, node);
  }
  return 0;
}

double thicknessOf(const Grid& grid, std::size_t node) {
  const std::size_t layer = node / grid.cellsPerLayer(), cell = node % grid.cellsPerLayer();
  const double top = layer == 0 ? valueAt(grid, grid.top, 0, cell) : valueAt(grid, grid.bottom, layer - 1, cell);
  return top - valueAt(grid, grid.bottom, layer, cell);
}

std::int32_t idomainOf(const Grid& grid, std::size_t node) {
  return idomainAt(grid, node / grid.cellsPerLayer(), node % grid.cellsPerLayer());
}

double conductivityOf(const Grid& grid, const Conductivity& conductivity, std::size_t node) {
  return valueAt(grid, conductivity.k, node / grid.cellsPerLayer(), node % grid.cellsPerLayer());
}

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
  const std::size_t perLayer = grid.cellsPerLayer();
  MemoryBudget budget{platform::memoryBound(),
                      heldByTheGrid(grid) + keptBytes(grid.top) + keptBytes(grid.bottom) +
                          keptBytes(grid.idomain) + keptBytes(grid.area)};
  // K is kept for the cells of interest, or for every cell while a ratio
  // to it is to be checked.
  const bool everyK = grid.interest.every || overK[0] || overK[1];
  // A ratio read before K waits for it, kept whole.
  struct Waiting {
    std::string label;
    LayeredArray<double> values;
    std::vector<ArrayPart> parts;
  };
  std::vector<Waiting> waiting;
  bool haveK = false;
  try {
    readGridData(*griddata, known, files, "NPF", [&](const ArrayKind& kind, std::size_t& at) {
      const bool main = kind.name == "K";
      const int ratio = kind.name == "K22" ? 0 : kind.name == "K33" ? 1 : -1;
      if (!main && ratio < 0) return false;
      const std::string label = std::string(kind.name) + " of " + displayName(out.path);
      const bool wait = !main && overK[ratio] && !haveK;
      const bool timesK = !main && overK[ratio];
      LayeredArray<double>* into = main ? &out.k : wait ? &waiting.emplace_back().values : nullptr;
      LayerKeeper<double> kept;
      kept.interest = main && !everyK ? &grid.interest.cells : nullptr;
      kept.perLayer = perLayer;
      kept.budget = &budget;
      kept.label = label;
      if (into != nullptr) {
        into->ofInterest = kept.interest != nullptr;
        into->layers.resize(grid.layers);
      }
      Refused refused;
      LayerTaker<double> taker;
      taker.begin = [&](std::size_t layer, const ArrayPart& part, const double* constant) {
        if (into != nullptr) kept.begin(into->layers[layer], part.control);
        if (constant == nullptr) return;
        if (into != nullptr) kept.constant(*constant);
        if (wait) return;
        RealLayer values;
        values.constant = *constant;
        refuseInLayer(grid, layer, values, timesK ? &out.k.layers[layer] : nullptr, part.control, refused);
      };
      taker.values = [&](std::size_t layer, std::size_t cell, std::span<const double> values) {
        if (into != nullptr) kept.keep(values);
        if (wait || refused.node != SIZE_MAX) return;
        for (std::size_t k = 0; k < values.size() && refused.node == SIZE_MAX; ++k) {
          const double value =
              timesK ? values[k] * keptValue<double>(out.k.layers[layer], cell + k) : values[k];
          if (value > 0 || idomainAt(grid, layer, cell + k) < 1) continue;
          refused = {layer * perLayer + cell + k, value, taker.part.control};
        }
      };
      taker.end = [](std::size_t) {};
      const std::vector<ArrayPart> parts =
          streamRealArray(*griddata, at, shape, label, files, byLayers(taker, perLayer));
      if (refused.node != SIZE_MAX) refuseConductivity(grid, refused, label, timesK);
      if (wait) {
        waiting.back().label = label;
        waiting.back().parts = parts;
      }
      haveK = haveK || main;
      return true;
    });
  } catch (const std::bad_alloc&) {
    throw outOfMemoryError(out.path);
  }
  if (!haveK) {
    throw RuleError("its GRIDDATA block has no K, which MODFLOW 6 needs",
                    Where{out.path, griddata->begin + 1});
  }
  for (const Waiting& ratio : waiting) {
    Refused refused;
    for (std::size_t layer = 0; layer < grid.layers; ++layer) {
      refuseInLayer(grid, layer, ratio.values.layers[layer], &out.k.layers[layer],
                    partOfNode(grid, ratio.parts, layer * perLayer).control, refused);
    }
    if (refused.node != SIZE_MAX) refuseConductivity(grid, refused, ratio.label, true);
  }
  return out;
}

}  // namespace cropzone::mf6
