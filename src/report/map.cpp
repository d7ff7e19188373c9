#include "report/map.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <unordered_map>
#include <utility>

#include "model/model.h"
#include "platform/platform.h"
#include "report/report.h"
#include "report/svg.h"

namespace cropzone::report {
namespace {

using mf6::GridKind;
using mf6::TargetId;

// ------------------------------------------------------------ what is drawn

// The report term of each target's water: the series it takes, times its
// file's scale factor (the ex-runoff targets take the infiltration again).
constexpr ById<TargetId, TermId> kTargetTerms = {{{
    termOf("pump_irr"), termOf("pump_semi"), termOf("leakage_canal"), termOf("leakage_area"),
    termOf("infil_irr"), termOf("infil_semi"), termOf("infil_irr"), termOf("infil_semi"),
}}};

bool isWell(TargetId target) { return mf6::kTargets[target].package == mf6::PackageId::kPumping; }

// The colours of the land units, a land unit's the (land - 1) % 12th: twelve
// that tell neighbours apart on screen and in print. A land unit's number is
// written among its cells, which tells two of one colour apart.
constexpr std::array<std::string_view, 12> kLandColours = {
    "#4e79a7", "#f28e2b", "#59a14f", "#e15759", "#b07aa1", "#edc948",
    "#76b7b2", "#ff9da7", "#9c755f", "#8cd17d", "#d37295", "#499894"};

// The background of every drawing: what each cell of the layer is to the model.
constexpr std::string_view kActiveColour = "#f4f4ef";
constexpr std::string_view kInactiveColour = "#a6a6a6";
constexpr std::string_view kFixedHeadColour = "#6a3d9a";
// The outlines: canal cells, and where the model applied another flow than
// the balance.
constexpr std::string_view kCanalOutline = "#222222";
constexpr std::string_view kFlaggedColour = "#e00000";

// The shades of the volumes: yellow to red for pumping (as the pumping
// chart), light to dark blue for recharge; zero, below zero and no number
// have colours of their own.
constexpr std::array<std::string_view, 8> kPumpingShades = {
    "#ffffcc", "#ffeda0", "#fed976", "#feb24c", "#fd8d3c", "#fc4e2a", "#e31a1c", "#b10026"};
constexpr std::array<std::string_view, 8> kRechargeShades = {
    "#deebf7", "#c6dbef", "#9ecae1", "#6baed6", "#4292c6", "#2171b5", "#08519c", "#08306b"};
constexpr std::string_view kZeroColour = "#e3e3e3";
constexpr std::string_view kBelowZeroColour = "#1b7837";
constexpr std::string_view kNotFiniteColour = "#ff00ff";

// The classes of a drawing: 0 is not drawn; then the background; then the
// drawing's own (a land unit's colour, or a shade).
enum : std::uint8_t { kNone = 0, kActive, kInactive, kFixedHead, kOwn };

// The most wells drawn as marks (circles and squares) in a layer; more are
// drawn as filled cells, as a zone array's wells are.
constexpr std::size_t kMaxMarks = 2000;
// The most land units numbered in a layer: those with the most cells.
constexpr std::size_t kMaxLabels = 60;
// The plot's room on the page.
constexpr double kPlotWidth = kChartWidth - kChartLeft - kChartRight;
constexpr double kPlotHeight = 480;

// ------------------------------------------------------------ the plan

using Point = std::array<double, 2>;

// A layer's plan on the page: where each cell lies.
struct Plan {
  const mf6::Grid* grid = nullptr;
  double left = kChartLeft, top = 0, width = 0, height = 0;
  double scale = 1;                 // page units per length unit
  std::vector<double> x, y;         // DIS: the page x of each column's edge, y of each row's
  std::vector<Point> points;        // DISV: the page point of each vertex

  std::size_t cells() const { return grid->cellsPerLayer(); }

  // The corners of DISV cell `c`, without a first corner repeated at the end.
  std::pair<std::size_t, std::size_t> corners(std::size_t c) const {
    std::size_t begin = grid->cornerStart[c], end = grid->cornerStart[c + 1];
    if (end - begin > 3 && grid->corners[begin] == grid->corners[end - 1]) --end;
    return {begin, end};
  }

  Point centre(std::size_t c) const {
    if (grid->kind == GridKind::kDis) {
      const std::size_t row = c / grid->columns, column = c % grid->columns;
      return {(x[column] + x[column + 1]) / 2, (y[row] + y[row + 1]) / 2};
    }
    const auto [begin, end] = corners(c);
    Point sum{0, 0};
    for (std::size_t k = begin; k < end; ++k) {
      sum[0] += points[grid->corners[k]][0];
      sum[1] += points[grid->corners[k]][1];
    }
    const auto n = static_cast<double>(end - begin);
    return {sum[0] / n, sum[1] / n};
  }

  // A cell's size on the page: the side of a square of its area.
  double size(std::size_t c) const {
    return std::sqrt(mf6::areaOf(*grid, c)) * scale;
  }
};

// The plan of `grid` on a plot whose top is at `top`, as large as the room
// allows with its shape kept.
Plan planOf(const mf6::Grid& grid, double top) {
  Plan plan;
  plan.grid = &grid;
  plan.top = top;
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  if (grid.kind == GridKind::kDis) {
    maxX = std::accumulate(grid.delr.begin(), grid.delr.end(), 0.0);
    maxY = std::accumulate(grid.delc.begin(), grid.delc.end(), 0.0);
  } else {
    minX = minY = INFINITY;
    maxX = maxY = -INFINITY;
    for (const std::uint32_t v : grid.corners) {
      minX = std::min(minX, grid.vertices[v][0]);
      maxX = std::max(maxX, grid.vertices[v][0]);
      minY = std::min(minY, grid.vertices[v][1]);
      maxY = std::max(maxY, grid.vertices[v][1]);
    }
  }
  const double spanX = maxX - minX, spanY = maxY - minY;
  plan.scale = std::min(kPlotWidth / spanX, kPlotHeight / spanY);
  if (!std::isfinite(plan.scale) || !(plan.scale > 0)) plan.scale = 1;
  plan.width = spanX * plan.scale;
  plan.height = spanY * plan.scale;
  if (grid.kind == GridKind::kDis) {
    // Each edge from the sum of the widths before it, as the grid adds them.
    double sum = 0;
    plan.x.push_back(plan.left);
    for (const double w : grid.delr) plan.x.push_back(plan.left + (sum += w) * plan.scale);
    sum = 0;
    plan.y.push_back(plan.top);
    for (const double h : grid.delc) plan.y.push_back(plan.top + (sum += h) * plan.scale);
  } else {
    for (const auto& [vx, vy] : grid.vertices) {
      plan.points.push_back({plan.left + (vx - minX) * plan.scale, plan.top + (maxY - vy) * plan.scale});
    }
  }
  return plan;
}

// ------------------------------------------------------------ outlines

// A directed edge from one vertex to another.
using Edge = std::pair<std::uint64_t, std::uint64_t>;

// Cells in rows and columns on the page, each of a class: a DIS layer, or
// blocks of a layer's cells.
struct ClassGrid {
  std::vector<double> x, y;            // the page edges of its columns and rows
  std::vector<std::uint8_t> classes;   // by row, then column
  std::size_t block = 1;               // the layer's cells along a block's side (1: the cells)

  std::size_t columns() const { return x.size() - 1; }
  std::size_t rows() const { return y.size() - 1; }
  Point point(std::uint64_t v) const { return {x[v % x.size()], y[v / x.size()]}; }
};

// The edges of the outline of each class's regions, clockwise on the page
// around each region (so that the holes in a region run the other way): an
// edge of a cell that no cell of its class shares. `count` only counts them.
std::vector<std::vector<Edge>> gridEdges(const ClassGrid& g, std::size_t classCount,
                                         std::size_t* count = nullptr) {
  std::vector<std::vector<Edge>> edges(count != nullptr ? 0 : classCount);
  const std::size_t rows = g.rows(), columns = g.columns(), stride = columns + 1;
  const auto vertex = [&](std::size_t r, std::size_t c) { return static_cast<std::uint64_t>(r * stride + c); };
  const auto at = [&](std::size_t r, std::size_t c) { return g.classes[r * columns + c]; };
  std::size_t n = 0;
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < columns; ++c) {
      const std::uint8_t k = at(r, c);
      if (k == kNone) continue;
      const auto add = [&](std::uint64_t from, std::uint64_t to) {
        if (count != nullptr) {
          ++n;
        } else {
          edges[k].emplace_back(from, to);
        }
      };
      if (r == 0 || at(r - 1, c) != k) add(vertex(r, c), vertex(r, c + 1));
      if (c + 1 == columns || at(r, c + 1) != k) add(vertex(r, c + 1), vertex(r + 1, c + 1));
      if (r + 1 == rows || at(r + 1, c) != k) add(vertex(r + 1, c + 1), vertex(r + 1, c));
      if (c == 0 || at(r, c - 1) != k) add(vertex(r + 1, c), vertex(r, c));
    }
  }
  if (count != nullptr) *count = n;
  return edges;
}

// The same for a DISV layer: the edges of every cell of a class but those
// that a neighbour of its class runs the other way.
std::vector<std::vector<Edge>> polygonEdges(const Plan& plan, const std::vector<std::uint8_t>& classes,
                                            std::size_t classCount) {
  std::vector<std::unordered_map<std::uint64_t, std::uint32_t>> open(classCount);
  const auto key = [](std::uint64_t a, std::uint64_t b) { return a << 32 | b; };
  for (std::size_t c = 0; c < classes.size(); ++c) {
    if (classes[c] == kNone) continue;
    auto& edges = open[classes[c]];
    const auto [begin, end] = plan.corners(c);
    for (std::size_t k = begin; k < end; ++k) {
      const std::uint64_t a = plan.grid->corners[k];
      const std::uint64_t b = plan.grid->corners[k + 1 < end ? k + 1 : begin];
      if (a == b) continue;
      if (const auto back = edges.find(key(b, a)); back != edges.end()) {
        if (--back->second == 0) edges.erase(back);
      } else {
        ++edges[key(a, b)];
      }
    }
  }
  std::vector<std::vector<Edge>> out(classCount);
  for (std::size_t k = 0; k < classCount; ++k) {
    for (const auto& [edge, times] : open[k]) {
      for (std::uint32_t t = 0; t < times; ++t) out[k].emplace_back(edge >> 32, edge & 0xFFFFFFFFu);
    }
  }
  return out;
}

// The edges chained into closed outlines, as path data: "M x y" and the
// corners, each outline closed by "z". With `straight`, the corners on a
// straight run are left out and the runs drawn as "H" and "V".
template <class PointOf>
Markup outlinePath(std::vector<Edge> edges, PointOf pointOf, bool straight) {
  Markup d;
  std::sort(edges.begin(), edges.end());  // the same page on every system
  std::vector<bool> used(edges.size());
  std::vector<Point> ring;
  for (std::size_t first = 0; first < edges.size(); ++first) {
    if (used[first]) continue;
    ring.clear();
    std::size_t at = first;
    for (;;) {
      used[at] = true;
      ring.push_back(pointOf(edges[at].first));
      const std::uint64_t to = edges[at].second;
      if (to == edges[first].first) break;
      auto next = std::lower_bound(edges.begin(), edges.end(), Edge{to, 0});
      while (next != edges.end() && next->first == to && used[static_cast<std::size_t>(next - edges.begin())]) ++next;
      if (next == edges.end() || next->first != to) break;  // no closed outline: drawn closed
      at = static_cast<std::size_t>(next - edges.begin());
    }
    if (straight && ring.size() > 2) {
      std::vector<Point> corners;
      for (std::size_t k = 0; k < ring.size(); ++k) {
        const Point& before = ring[(k + ring.size() - 1) % ring.size()];
        const Point& here = ring[k];
        const Point& after = ring[(k + 1) % ring.size()];
        const bool onRun = (before[0] == here[0] && here[0] == after[0]) ||
                           (before[1] == here[1] && here[1] == after[1]);
        if (!onRun) corners.push_back(here);
      }
      if (corners.size() >= 2) ring.swap(corners);
    }
    d += "M"_html + coordinate(ring[0][0]) + " "_html + coordinate(ring[0][1]);
    for (std::size_t k = 1; k < ring.size(); ++k) {
      const Point& p = ring[k];
      const Point& before = ring[k - 1];
      if (straight && p[1] == before[1]) {
        d += "H"_html + coordinate(p[0]);
      } else if (straight && p[0] == before[0]) {
        d += "V"_html + coordinate(p[1]);
      } else {
        d += "L"_html + coordinate(p[0]) + " "_html + coordinate(p[1]);
      }
    }
    d += "z"_html;
  }
  return d;
}

// The class most of the cells of each block of `side` x `side` cells have
// (on a tie, the lowest); cells not drawn count only in a block of nothing
// else, so that a thin line of cells (a canal's outline) stays a line of
// blocks.
ClassGrid coarsened(const ClassGrid& g, std::size_t side, std::size_t classCount) {
  ClassGrid out;
  out.block = g.block * side;
  const std::size_t rows = g.rows(), columns = g.columns();
  for (std::size_t c = 0; c < columns; c += side) out.x.push_back(g.x[c]);
  out.x.push_back(g.x.back());
  for (std::size_t r = 0; r < rows; r += side) out.y.push_back(g.y[r]);
  out.y.push_back(g.y.back());
  std::vector<std::size_t> counts(classCount);
  for (std::size_t r0 = 0; r0 < rows; r0 += side) {
    for (std::size_t c0 = 0; c0 < columns; c0 += side) {
      std::fill(counts.begin(), counts.end(), 0);
      for (std::size_t r = r0; r < std::min(rows, r0 + side); ++r) {
        for (std::size_t c = c0; c < std::min(columns, c0 + side); ++c) ++counts[g.classes[r * columns + c]];
      }
      std::size_t best = kNone;
      for (std::size_t k = 1; k < classCount; ++k) {
        if (counts[k] > counts[best] || (best == kNone && counts[k] > 0)) best = k;
      }
      out.classes.push_back(static_cast<std::uint8_t>(best));
    }
  }
  return out;
}

// A DISV layer in blocks: `side` blocks along the longer side of the plan,
// each the class most of the cells whose centre lies in it have.
ClassGrid binned(const Plan& plan, const std::vector<std::uint8_t>& classes, std::size_t side,
                 std::size_t classCount) {
  const double step = std::max(plan.width, plan.height) / static_cast<double>(side);
  const auto columns = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(plan.width / step)));
  const auto rows = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(plan.height / step)));
  ClassGrid out;
  out.block = 0;  // blocks of the plan, not of cells
  for (std::size_t c = 0; c <= columns; ++c) out.x.push_back(plan.left + std::min(plan.width, static_cast<double>(c) * step));
  for (std::size_t r = 0; r <= rows; ++r) out.y.push_back(plan.top + std::min(plan.height, static_cast<double>(r) * step));
  std::vector<std::uint32_t> counts(rows * columns * classCount);
  for (std::size_t c = 0; c < classes.size(); ++c) {
    const Point p = plan.centre(c);
    const auto column = std::min(columns - 1, static_cast<std::size_t>(std::max(0.0, (p[0] - plan.left) / step)));
    const auto row = std::min(rows - 1, static_cast<std::size_t>(std::max(0.0, (p[1] - plan.top) / step)));
    ++counts[(row * columns + column) * classCount + classes[c]];
  }
  for (std::size_t b = 0; b < rows * columns; ++b) {
    std::size_t best = kNone;
    for (std::size_t k = 1; k < classCount; ++k) {
      const std::uint32_t n = counts[b * classCount + k];
      if (n > counts[b * classCount + best] || (best == kNone && n > 0)) best = k;
    }
    out.classes.push_back(static_cast<std::uint8_t>(best));
  }
  return out;
}

// The layer's cells as a class grid (DIS).
ClassGrid layerGrid(const Plan& plan, std::vector<std::uint8_t> classes) {
  return ClassGrid{plan.x, plan.y, std::move(classes), 1};
}

// Roughly the bytes of an outline's edge in a path: a corner, its command
// and one coordinate.
constexpr std::size_t kBytesPerEdge = 6;

// The outlines of each class of `classes` (a class per cell of the layer)
// within `budget` bytes: the cells themselves, or blocks of them as coarse as
// needed. `drawnIn` tells how: 1 the cells; k > 1 blocks of k x k cells; 0
// blocks of the plan (DISV).
struct Outlines {
  std::vector<Markup> paths;  // by class
  std::size_t drawnIn = 1;
  std::size_t bytes() const {
    std::size_t n = 0;
    for (const Markup& p : paths) n += p.text.size();
    return n;
  }
};

Outlines gridOutlines(const ClassGrid& g, std::size_t classCount) {
  Outlines out;
  out.drawnIn = g.block;
  std::vector<std::vector<Edge>> edges = gridEdges(g, classCount);
  for (std::vector<Edge>& e : edges) {
    out.paths.push_back(outlinePath(std::move(e), [&](std::uint64_t v) { return g.point(v); }, true));
  }
  return out;
}

Outlines outlines(const Plan& plan, const std::vector<std::uint8_t>& classes, std::size_t classCount,
                  std::size_t budget) {
  if (plan.grid->kind == GridKind::kDisv) {
    Outlines out;
    std::vector<std::vector<Edge>> edges = polygonEdges(plan, classes, classCount);
    std::size_t total = 0;
    for (const auto& e : edges) total += e.size();
    if (total * kBytesPerEdge <= budget) {
      for (std::vector<Edge>& e : edges) {
        out.paths.push_back(outlinePath(std::move(e), [&](std::uint64_t v) { return plan.points[v]; }, false));
      }
      if (out.bytes() <= budget) return out;
    }
    // Blocks of the plan, as many along its longer side as a layer of this
    // many cells would have, halved until they fit.
    for (auto side = static_cast<std::size_t>(std::sqrt(static_cast<double>(classes.size())));; side /= 2) {
      side = std::max<std::size_t>(side, 1);
      const ClassGrid g = binned(plan, classes, side, classCount);
      std::size_t count = 0;
      gridEdges(g, classCount, &count);
      if (count * kBytesPerEdge > budget && side > 1) continue;
      out = gridOutlines(g, classCount);
      out.drawnIn = 0;
      if (out.bytes() <= budget || side == 1) return out;
    }
  }
  const ClassGrid cells = layerGrid(plan, classes);
  for (std::size_t side = 1;; side *= 2) {
    const ClassGrid g = side == 1 ? cells : coarsened(cells, side, classCount);
    std::size_t count = 0;
    gridEdges(g, classCount, &count);
    const bool last = g.rows() == 1 && g.columns() == 1;
    if (count * kBytesPerEdge > budget && !last) continue;
    Outlines out = gridOutlines(g, classCount);
    if (out.bytes() <= budget || last) return out;
  }
}

// ------------------------------------------------------------ a drawing

// How one class is drawn and named in the legend.
struct ClassStyle {
  std::string_view colour;
  std::string label;
  bool always = false;  // in the legend even when no cell has it (a step of a scale)
};

// A mark of a well: where, its class (its colour), its kind, and whether
// the model applied another flow there.
struct Mark {
  Point at;
  std::uint8_t cls;
  bool semi;
  bool flagged;
};

struct Label {
  Point at;
  std::string text;
};

// Everything one figure draws of a layer.
struct Drawing {
  std::string id;       // the SVG's id; the figure's is "figure-" + id
  std::string caption;
  std::string title;
  Markup explanation;
  std::vector<std::uint8_t> classes;  // by cell of the layer
  std::vector<ClassStyle> styles;     // by class
  std::string note;                   // above the plot: the unit of a scale
  std::vector<Mark> marks;
  double markRadius = 4;
  std::vector<std::uint8_t> canal;    // by cell: a canal cell (outlined); empty: none
  std::vector<std::uint8_t> flagged;  // by cell: outlined in red; empty: none
  std::vector<Label> labels;
};

// The background class of each cell of layer `layer` (from 0).
std::vector<std::uint8_t> background(const ModelMap& map, std::size_t layer) {
  const std::size_t perLayer = map.grid.cellsPerLayer();
  std::vector<std::uint8_t> classes(perLayer, kActive);
  for (std::size_t c = 0; c < perLayer; ++c) {
    const std::size_t node = layer * perLayer + c;
    if (mf6::idomainOf(map.grid, node) < 1) {
      classes[c] = kInactive;
    } else if (map.fixedHead[node]) {
      classes[c] = kFixedHead;
    }
  }
  return classes;
}

std::vector<ClassStyle> backgroundStyles() {
  return {{"", ""}, {kActiveColour, "active"}, {kInactiveColour, "inactive"},
          {kFixedHeadColour, "fixed head (CHD)"}};
}

// The volume units of the map's scales: the cube of the grid's length unit.
std::string volumeUnit(const ModelMap& map) {
  if (map.grid.lengthUnits.empty() || mf6::upperCase(map.grid.lengthUnits) == "UNKNOWN") {
    return "volume units, the cube of the model's length unit";
  }
  return "cubic " + map.grid.lengthUnits;
}

// "a DIS grid of 1 layer of 6 rows x 8 columns".
std::string gridText(const mf6::Grid& grid) {
  const std::string layers =
      std::to_string(grid.layers) + (grid.layers == 1 ? " layer" : " layers");
  switch (grid.kind) {
    case GridKind::kDis:
      return "a DIS grid of " + layers + " of " + std::to_string(grid.rows) + " rows × " +
             std::to_string(grid.columns) + " columns";
    case GridKind::kDisv:
      return "a DISV grid of " + layers + " of " + std::to_string(grid.columns) + " cells";
    case GridKind::kDisu: return "a DISU grid of " + std::to_string(grid.columns) + " nodes";
  }
  return {};
}

// The page of one drawing, within `budget` bytes for its outlines.
Markup drawingSvg(const Plan& layout, const Drawing& drawing, std::size_t budget) {
  // The legend: the classes drawn, in order.
  std::vector<bool> present(drawing.styles.size());
  for (const std::uint8_t k : drawing.classes) present[k] = true;
  for (const Mark& m : drawing.marks) present[m.cls] = true;
  std::vector<std::pair<std::string_view, std::string>> entries;
  for (std::size_t k = 1; k < drawing.styles.size(); ++k) {
    if ((present[k] || drawing.styles[k].always) && !drawing.styles[k].label.empty()) {
      entries.emplace_back(drawing.styles[k].colour, drawing.styles[k].label);
    }
  }
  const Legend key = legend(entries);
  const double noteLine = key.bottom + 14;
  const Plan plan = planOf(*layout.grid, key.bottom + (drawing.note.empty() ? 14 : 28));
  const double height = plan.top + plan.height + 34;

  Markup out = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"map\" id=\""_html + drawing.id +
               "\" viewBox=\"0 0 "_html + coordinate(kChartWidth) + " "_html + coordinate(height) +
               "\" width=\""_html + coordinate(kChartWidth) + "\" height=\""_html +
               coordinate(height) + "\" role=\"img\" aria-labelledby=\""_html + drawing.id +
               "-title\"><title id=\""_html + drawing.id + "-title\">"_html + drawing.title +
               "</title>\n"_html;
  out += key.markup;
  if (!drawing.note.empty()) {
    out += textAt(kChartLeft, noteLine, "start", drawing.note, "class=\"note\""_html);
  }

  const std::size_t classCount = drawing.styles.size();
  const Outlines regions = outlines(plan, drawing.classes, classCount, budget);
  const bool dis = plan.grid->kind == GridKind::kDis;
  out += dis ? "<g shape-rendering=\"crispEdges\">\n"_html : "<g>\n"_html;
  for (std::size_t k = 1; k < classCount; ++k) {
    if (regions.paths[k].text.empty()) continue;
    out += "<path fill=\""_html + drawing.styles[k].colour + "\" d=\""_html + regions.paths[k] +
           "\"/>\n"_html;
  }
  out += "</g>\n"_html;

  // The cells' edges, where cells are large enough to show them.
  const mf6::Grid& grid = *plan.grid;
  if (regions.drawnIn == 1) {
    Markup lines;
    if (dis) {
      double narrowest = INFINITY;
      for (std::size_t c = 0; c + 1 < plan.x.size(); ++c) narrowest = std::min(narrowest, plan.x[c + 1] - plan.x[c]);
      for (std::size_t r = 0; r + 1 < plan.y.size(); ++r) narrowest = std::min(narrowest, plan.y[r + 1] - plan.y[r]);
      if (narrowest >= 6 && grid.rows + grid.columns <= 600) {
        for (std::size_t c = 1; c + 1 < plan.x.size(); ++c) {
          lines += "M"_html + coordinate(plan.x[c]) + " "_html + coordinate(plan.top) + "V"_html +
                   coordinate(plan.top + plan.height);
        }
        for (std::size_t r = 1; r + 1 < plan.y.size(); ++r) {
          lines += "M"_html + coordinate(plan.left) + " "_html + coordinate(plan.y[r]) + "H"_html +
                   coordinate(plan.left + plan.width);
        }
      }
    } else if (plan.cells() <= 5000) {
      double meanSize = 0;
      for (std::size_t c = 0; c < plan.cells(); ++c) meanSize += plan.size(c);
      if (meanSize / static_cast<double>(plan.cells()) >= 6) {
        for (std::size_t c = 0; c < plan.cells(); ++c) {
          const auto [begin, end] = plan.corners(c);
          for (std::size_t k = begin; k < end; ++k) {
            const Point& p = plan.points[grid.corners[k]];
            lines += (k == begin ? "M"_html : "L"_html) + coordinate(p[0]) + " "_html + coordinate(p[1]);
          }
          lines += "z"_html;
        }
      }
    }
    if (!lines.text.empty()) {
      out += "<path class=\"cell-edges\" fill=\"none\" stroke=\"#8a8a8a\" stroke-width=\"0.5\" d=\""_html +
             lines + "\"/>\n"_html;
    }
  }

  // The outlines over the fills: canal cells, then where the model applied
  // another flow.
  const auto outline = [&](const std::vector<std::uint8_t>& cells, std::string_view colour,
                           std::string_view width, std::string_view cls) {
    if (cells.empty()) return;
    const Outlines o = outlines(plan, cells, 2, budget / 4);
    if (o.paths[1].text.empty()) return;
    out += "<path class=\""_html + cls + "\" fill=\"none\" stroke=\""_html + colour +
           "\" stroke-width=\""_html + width + "\" stroke-linejoin=\"round\" d=\""_html +
           o.paths[1] + "\"/>\n"_html;
  };
  outline(drawing.canal, kCanalOutline, "1.5", "canal");
  outline(drawing.flagged, kFlaggedColour, "2.5", "differs");

  // The marks and labels were placed on the layout's plan; this one lies lower.
  const double dy = plan.top - layout.top;
  for (Mark m : drawing.marks) {
    m.at[1] += dy;
    const double r = drawing.markRadius;
    const Markup stroke = m.flagged ? "\" stroke=\"#e00000\" stroke-width=\"2.5\"/>"_html
                                    : "\" stroke=\"#222\" stroke-width=\"1\"/>"_html;
    if (m.semi) {
      out += "<rect class=\"well\" x=\""_html + coordinate(m.at[0] - r) + "\" y=\""_html +
             coordinate(m.at[1] - r) + "\" width=\""_html + coordinate(2 * r) + "\" height=\""_html +
             coordinate(2 * r) + "\" fill=\""_html + drawing.styles[m.cls].colour + stroke + "\n"_html;
    } else {
      out += "<circle class=\"well\" cx=\""_html + coordinate(m.at[0]) + "\" cy=\""_html +
             coordinate(m.at[1]) + "\" r=\""_html + coordinate(r) + "\" fill=\""_html +
             drawing.styles[m.cls].colour + stroke + "\n"_html;
    }
  }
  for (const Label& label : drawing.labels) {
    out += textAt(label.at[0], label.at[1] + dy + 4, "middle", label.text,
                  "class=\"land\" font-weight=\"bold\" stroke=\"#fff\" stroke-width=\"3\" "
                  "paint-order=\"stroke\""_html);
  }
  out += "<rect class=\"plan-frame\" x=\""_html + coordinate(plan.left) + "\" y=\""_html +
         coordinate(plan.top) + "\" width=\""_html + coordinate(plan.width) + "\" height=\""_html +
         coordinate(plan.height) + "\" fill=\"none\" stroke=\"#999\"/>\n"_html;

  // A scale bar under the plot, of a round length.
  const Axis bar = niceAxis(0, 150 / plan.scale, 1);
  const double barLength = bar.step * plan.scale;
  const double barY = plan.top + plan.height + 16;
  std::string unit = grid.lengthUnits.empty() ? "length units" : grid.lengthUnits;
  out += "<path fill=\"none\" stroke=\"#222\" stroke-width=\"1.5\" d=\"M"_html +
         coordinate(plan.left) + " "_html + coordinate(barY - 4) + "v4H"_html +
         coordinate(plan.left + barLength) + "v-4\"/>\n"_html;
  out += textAt(plan.left + barLength + 6, barY + 2, "start",
                formatNumber(bar.step, legendFormat(bar.step)) + " " + unit);
  if (regions.drawnIn != 1) {
    const std::string blocks =
        regions.drawnIn == 0
            ? "drawn in blocks of the plan (each the kind most of its cells are): too many cells "
              "to draw one by one"
            : "drawn in blocks of " + std::to_string(regions.drawnIn) + " × " +
                  std::to_string(regions.drawnIn) +
                  " cells (each the kind most of its cells are): too many edges to draw cell by cell";
    out += textAt(plan.left + plan.width, barY + 2, "end", blocks, "class=\"note\""_html);
  }
  out += "</svg>\n"_html;
  return out;
}

// ------------------------------------------------------------ the figures

// The volume each cell of layer `layer` takes of the wells' water
// (`wells`) or of the rest, by cell: each cell's share of its land unit's
// volume, from `volumes` (by land unit, from 0), summed; pumping as a
// withdrawal (positive). NaN where no cell of the kind is.
std::vector<double> cellVolumes(const ModelMap& map, std::size_t layer, bool wells,
                                const std::vector<Terms>& volumes) {
  const std::size_t perLayer = map.grid.cellsPerLayer();
  std::vector<double> out(perLayer, std::nan(""));
  std::vector<bool> has(perLayer);
  for (const MapCell& cell : map.cells) {
    if (cell.node / perLayer != layer || isWell(cell.target) != wells) continue;
    const std::size_t c = cell.node % perLayer;
    const TermId term = kTargetTerms[cell.target];
    const double volume = cell.land <= volumes.size() ? volumes[cell.land - 1][term] : 0.0;
    if (!has[c]) {
      has[c] = true;
      out[c] = 0;
    }
    out[c] += cell.share * kTerms[term].drawnSign * volume;
  }
  return out;
}

// The classes of a scale of volumes: after the background, zero, up to
// eight shades of the volumes above zero, below zero and no number. The
// shades split the cells of the kind (`has`) with a volume above zero into
// eight of equal count (fewer when they have fewer values), so that the
// few cells that take the most (canal cells beside those of the land) do not
// leave the rest one shade.
struct Shading {
  std::vector<ClassStyle> styles;
  std::vector<double> bounds;       // the largest volume of each shade
  std::vector<std::uint8_t> shade;  // the class of each

  std::uint8_t classOf(double v) const {
    if (!std::isfinite(v)) return kOwn + 10;
    if (v < 0) return kOwn + 9;
    if (v == 0 || bounds.empty()) return kOwn;
    const auto at = std::lower_bound(bounds.begin(), bounds.end(), v);
    return shade[std::min(static_cast<std::size_t>(at - bounds.begin()), shade.size() - 1)];
  }
};

Shading shading(const std::vector<double>& values, const std::vector<bool>& has,
                const std::array<std::string_view, 8>& shades) {
  Shading s;
  std::vector<double> above;
  for (std::size_t c = 0; c < values.size(); ++c) {
    if (has[c] && std::isfinite(values[c]) && values[c] > 0) above.push_back(values[c]);
  }
  std::sort(above.begin(), above.end());
  for (std::size_t k = 1; k <= shades.size() && !above.empty(); ++k) {
    const double bound = above[(k * above.size() + shades.size() - 1) / shades.size() - 1];
    if (s.bounds.empty() || bound > s.bounds.back()) s.bounds.push_back(bound);
  }
  s.styles = backgroundStyles();
  s.styles.resize(kOwn + 11);
  s.styles[kOwn] = {kZeroColour, "0"};
  for (std::size_t k = 0; k < s.bounds.size(); ++k) {
    // The shades spread over the eight when there are fewer.
    const std::size_t shade = s.bounds.size() == 1 ? shades.size() - 1
                                                   : (k * (shades.size() - 1) * 2 + s.bounds.size() - 1) /
                                                         ((s.bounds.size() - 1) * 2);
    s.shade.push_back(static_cast<std::uint8_t>(kOwn + 1 + shade));
    const std::string bound = formatNumber(s.bounds[k], legendFormat(s.bounds[k]));
    s.styles[kOwn + 1 + shade] = {shades[shade], k == 0 ? "up to " + bound : bound, true};
  }
  for (std::size_t k = 0; k < shades.size(); ++k) {
    if (s.styles[kOwn + 1 + k].colour.empty()) s.styles[kOwn + 1 + k] = {shades[k], ""};
  }
  s.styles[kOwn + 9] = {kBelowZeroColour, "below 0"};
  s.styles[kOwn + 10] = {kNotFiniteColour, "no number"};
  return s;
}

// The layers the cells lie in (from 0), in order; the first layer when there
// are no cells.
std::vector<std::size_t> layersUsed(const ModelMap& map) {
  std::vector<bool> used(map.grid.layers);
  for (const MapCell& cell : map.cells) used[cell.node / map.grid.cellsPerLayer()] = true;
  std::vector<std::size_t> layers;
  for (std::size_t l = 0; l < used.size(); ++l) {
    if (used[l]) layers.push_back(l);
  }
  if (layers.empty()) layers.push_back(0);
  return layers;
}

// The (land unit, target) pairs whose applied flow differs from the
// balance, by land unit then target.
std::vector<bool> differing(const ReportData& data) {
  std::vector<bool> out(data.landUnits * mf6::kTargetCount);
  if (!data.observed) return out;
  for (const auto& [land, target] : data.observed->differing) {
    if (land >= 1 && land <= data.landUnits) out[(land - 1) * mf6::kTargetCount + indexOf(target)] = true;
  }
  return out;
}

// What the figures of a layer share: the layer's cells of each kind, and
// how its wells are drawn.
struct LayerCells {
  const ModelMap* map = nullptr;
  Plan plan;
  std::size_t layer = 0;
  std::string name;                     // the layer's number, from 1
  std::vector<std::size_t> wells;       // places in map->cells of its wells
  std::vector<bool> wellCell, rechargeCell;  // by cell of the layer
  bool anyWell = false, anyRecharge = false;
  bool marks = true;                    // wells drawn as marks, not cells
  double markRadius = 4;
  std::vector<bool> flaggedPairs;       // differing(): by land unit, then target

  bool flagged(const MapCell& cell) const {
    return flaggedPairs[(cell.land - 1) * mf6::kTargetCount + indexOf(cell.target)];
  }
  bool inLayer(const MapCell& cell) const { return cell.node / map->grid.cellsPerLayer() == layer; }
  std::size_t cellOf(const MapCell& cell) const { return cell.node % map->grid.cellsPerLayer(); }
};

LayerCells layerCells(const ModelMap& map, Plan plan, std::size_t layer,
                      const std::vector<bool>& flaggedPairs) {
  LayerCells out;
  out.map = &map;
  out.plan = std::move(plan);
  out.layer = layer;
  out.name = std::to_string(layer + 1);
  out.flaggedPairs = flaggedPairs;
  const std::size_t perLayer = map.grid.cellsPerLayer();
  out.wellCell.assign(perLayer, false);
  out.rechargeCell.assign(perLayer, false);
  for (std::size_t k = 0; k < map.cells.size(); ++k) {
    const MapCell& cell = map.cells[k];
    if (!out.inLayer(cell)) continue;
    if (isWell(cell.target)) {
      out.wells.push_back(k);
      out.wellCell[out.cellOf(cell)] = true;
    } else {
      out.rechargeCell[out.cellOf(cell)] = true;
    }
  }
  out.anyWell = !out.wells.empty();
  out.anyRecharge = std::find(out.rechargeCell.begin(), out.rechargeCell.end(), true) != out.rechargeCell.end();
  out.marks = out.wells.size() <= kMaxMarks;
  if (out.anyWell) {
    // A mark within its cell where cells are large, and one that shows
    // where they are small.
    double smallest = INFINITY;
    for (const std::size_t k : out.wells) smallest = std::min(smallest, out.plan.size(out.cellOf(map.cells[k])));
    out.markRadius = std::clamp(smallest * 0.28, 2.5, 7.0);
  }
  return out;
}

// "stress period 6 (2021-06-01 to 2021-07-01)", the dates with a calendar.
std::string periodText(const ReportData& data, std::size_t period) {
  const PeriodSums& p = data.periods[period];
  std::string text = "stress period " + std::to_string(period + 1);
  if (data.calendar) {
    const std::string from = dateText(*data.calendar, p.time, DateForm::kPage);
    const std::string to = dateText(*data.calendar, p.time + p.length, DateForm::kPage);
    if (!from.empty() && !to.empty()) text += " (" + from + " to " + to + ")";
  }
  return text;
}

// The figure of the land units' cells of a layer.
Drawing cellsDrawing(const ReportData& data, const LayerCells& layer) {
  const ModelMap& map = *layer.map;
  const std::string& l = layer.name;
  Drawing cells;
  cells.id = "map-cells-" + l;
  cells.caption = "Land units' cells, layer " + l;
  cells.title = "The land units' cells in layer " + l + " of the model's grid";
  cells.explanation =
      "Each land unit's cells in its colour, its number among them: the cells of its leakage "
      "over the land and its infiltration filled, its canal cells filled and outlined in black, "
      "its wells as marks (circles: irrigated land, squares: semi-irrigated land; filled cells "
      "when there are more than 2000 in the layer). Around them the active area, the inactive "
      "cells and the cells held at a fixed head. Colours repeat every 12 land units."_html;
  if (data.observed) {
    cells.explanation += " Outlined in red: the cells of a land unit and target whose flow the "
                         "model applied differs from the balance (the observation checks)."_html;
  }
  cells.classes = background(map, layer.layer);
  cells.styles = backgroundStyles();
  for (const std::string_view colour : kLandColours) cells.styles.push_back({colour, ""});
  const auto landClass = [](std::size_t land) {
    return static_cast<std::uint8_t>(kOwn + (land - 1) % kLandColours.size());
  };
  const std::size_t perLayer = map.grid.cellsPerLayer();
  cells.canal.assign(perLayer, 0);
  cells.flagged.assign(perLayer, 0);
  cells.markRadius = layer.markRadius;
  bool anyCanal = false, anyFlagged = false;
  // Each land unit's cells in the layer: how many, and the sum of their
  // middles, for its number.
  std::vector<std::size_t> landCells(data.landUnits + 1);
  std::vector<Point> landSum(data.landUnits + 1, Point{0, 0});
  for (const MapCell& cell : map.cells) {
    if (!layer.inLayer(cell) || cell.land > data.landUnits) continue;
    const std::size_t c = layer.cellOf(cell);
    const Point at = layer.plan.centre(c);
    ++landCells[cell.land];
    landSum[cell.land][0] += at[0];
    landSum[cell.land][1] += at[1];
    const bool flagged = layer.flagged(cell);
    if (isWell(cell.target) && layer.marks) {
      cells.marks.push_back({at, landClass(cell.land), cell.target == TargetId::kPumpingSemi, flagged});
      anyFlagged = anyFlagged || flagged;
      continue;
    }
    // A well's cell is filled when its wells are no marks, unless it takes
    // recharge too.
    if (!isWell(cell.target) || !layer.rechargeCell[c]) cells.classes[c] = landClass(cell.land);
    if (cell.target == TargetId::kLeakageCanal) {
      cells.canal[c] = 1;
      anyCanal = true;
    }
    if (flagged) {
      cells.flagged[c] = 1;
      anyFlagged = true;
    }
  }
  if (!anyCanal) cells.canal.clear();
  if (!anyFlagged) cells.flagged.clear();
  // The legend names the land units of each colour in the layer.
  std::vector<std::vector<std::size_t>> ofColour(kLandColours.size());
  for (std::size_t land = 1; land < landCells.size(); ++land) {
    if (landCells[land] > 0) ofColour[(land - 1) % kLandColours.size()].push_back(land);
  }
  for (std::size_t k = 0; k < ofColour.size(); ++k) {
    const std::vector<std::size_t>& lands = ofColour[k];
    if (lands.empty()) continue;
    std::string label = lands.size() == 1 ? "land unit " : "land units ";
    for (std::size_t n = 0; n < std::min<std::size_t>(lands.size(), 2); ++n) {
      if (n > 0) label += ", ";
      label += std::to_string(lands[n]);
    }
    if (lands.size() > 2) label += ", …";
    cells.styles[kOwn + k].label = label;
  }
  // The numbers, of the land units with the most cells: each at the cell
  // nearest the middle of its cells, one without a well's mark when it has
  // one ([0] the nearest of those, [1] the nearest of all).
  std::vector<std::size_t> order;
  for (std::size_t land = 1; land < landCells.size(); ++land) {
    if (landCells[land] > 0) order.push_back(land);
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return landCells[a] > landCells[b]; });
  if (order.size() > kMaxLabels) order.resize(kMaxLabels);
  std::sort(order.begin(), order.end());
  std::vector<std::array<Point, 2>> best(landCells.size());
  std::vector<std::array<double, 2>> nearest(landCells.size(), {INFINITY, INFINITY});
  for (const MapCell& cell : map.cells) {
    if (!layer.inLayer(cell) || cell.land > data.landUnits) continue;
    const auto n = static_cast<double>(landCells[cell.land]);
    const Point at = layer.plan.centre(layer.cellOf(cell));
    const double d = std::hypot(at[0] - landSum[cell.land][0] / n, at[1] - landSum[cell.land][1] / n);
    const bool marked = layer.marks && layer.wellCell[layer.cellOf(cell)];
    for (std::size_t k = marked ? 1 : 0; k < 2; ++k) {
      if (d < nearest[cell.land][k]) {
        nearest[cell.land][k] = d;
        best[cell.land][k] = at;
      }
    }
  }
  for (const std::size_t land : order) {
    cells.labels.push_back({best[land][std::isinf(nearest[land][0]) ? 1 : 0], std::to_string(land)});
  }
  return cells;
}

// The figure of the volume each cell of a layer takes of the wells' water
// (`wells`) or of the rest, from each land unit's `volumes`: over the run,
// or in the period `period` names (empty: over the run).
Drawing volumesDrawing(const LayerCells& layer, bool wells, const std::vector<Terms>& volumes,
                       const std::string& period) {
  const ModelMap& map = *layer.map;
  const std::string& l = layer.name;
  Drawing d;
  d.id = std::string(wells ? "map-pumping-" : "map-recharge-") + (period.empty() ? "" : "period-") + l;
  const std::string when = period.empty() ? "over the run" : "in " + period;
  d.caption = (wells ? "Pumping per cell " : "Recharge per cell ") + when + ", layer " + l;
  d.title = (wells ? "The volume pumped from each cell " : "The volume recharged into each cell ") +
            when + ", layer " + l;
  d.explanation = wells ? "The volume each cell's wells pump "_html
                        : "The volume each cell takes of the canal leakage (along the canals and "
                          "over the land) and the infiltration "_html;
  d.explanation += period.empty() ? "over the whole run (each rate times its period's length)"_html
                                  : "in the period (its rates times its length)"_html;
  d.explanation += ": each land unit's volume times the cell's share of it, as cropzone-mf6's "
                   "packages apply it"_html;
  d.explanation += wells ? ", as a withdrawal. Wells are marks when there are at most 2000 in the "
                           "layer."_html
                         : "."_html;
  d.classes = background(map, layer.layer);
  d.markRadius = layer.markRadius;
  const std::vector<double> values = cellVolumes(map, layer.layer, wells, volumes);
  const std::vector<bool>& has = wells ? layer.wellCell : layer.rechargeCell;
  const Shading scale = shading(values, has, wells ? kPumpingShades : kRechargeShades);
  d.styles = scale.styles;
  d.note = "volume (" + volumeUnit(map) + ")";
  if (wells && layer.marks) {
    std::vector<bool> marked(has.size());
    for (const std::size_t k : layer.wells) {
      const MapCell& cell = map.cells[k];
      const std::size_t c = layer.cellOf(cell);
      if (marked[c]) continue;
      marked[c] = true;
      d.marks.push_back({layer.plan.centre(c), scale.classOf(values[c]),
                         cell.target == TargetId::kPumpingSemi, layer.flagged(cell)});
    }
    return d;
  }
  for (std::size_t c = 0; c < has.size(); ++c) {
    if (has[c]) d.classes[c] = scale.classOf(values[c]);
  }
  return d;
}

}  // namespace

ModelMap readModelMap(MapRequest request, std::size_t lands, const std::string& diversionPath) {
  mf6::FlowModel& flow = request.model;
  ModelMap map;
  map.simulation = flow.simulation.path;
  map.modelName = flow.entry.name;
  {
    // A DISU grid has no map, but its cells are checked all the same.
    const std::string cellsPath = request.cells.value_or(std::string(model::kCellsFile));
    const bool table =
        request.cells || platform::fileStatus(cellsPath).kind != platform::FileStatus::Kind::kMissing;
    model::CellsTable cells;
    cells.grid = flow.grid.kind;
    if (table) {
      cells = model::readCells(cellsPath, lands, diversionPath);
      model::requireCellsInModel(cells, flow);
      map.cellsSource = displayName(cellsPath);
    }
    std::vector<model::ZoneArray> zones;
    for (const std::string& zone : request.zones) {
      zones.push_back(model::readZones(zone, flow.grid, lands, diversionPath));
      if (!map.cellsSource.empty()) map.cellsSource += ", ";
      map.cellsSource += "the zone array of --zones " + quoted(zone);
    }
    if (table || !zones.empty()) {
      const model::ModelPlan plan = model::planModel(cells, zones, lands, request.recharge, &flow);
      map.cells.reserve(plan.boundaries.size());
      for (const model::Boundary& b : plan.boundaries) {
        const std::size_t node = mf6::nodeOf(flow.grid, b.cell);
        const bool recharge =
            plan.kinds[mf6::kTargets[b.target].package] == mf6::PackageKind::kRecharge;
        // A recharge cell's multiplier is its share over its area.
        const double share = recharge ? b.multiplier * mf6::areaOf(flow.grid, node) : b.multiplier;
        map.cells.push_back({node, b.land, b.target, share});
      }
    }
  }
  map.fixedHead.assign(flow.grid.nodes(), false);
  for (const mf6::ConstantHeadCell& cell : flow.constantHeads) map.fixedHead[cell.node] = true;
  map.grid = std::move(flow.grid);
  return map;
}

Markup mapSection(const ReportData& data) {
  if (!data.map) return {};
  const ModelMap& map = *data.map;
  const mf6::Grid& grid = map.grid;
  Markup out = "<section id=\"map\">\n<h2>Map</h2>\n<p>"_html;
  out += "The flow model "_html + map.modelName + " of "_html + map.simulation + " has "_html +
         gridText(grid) + " ("_html + grid.path + ")."_html;
  if (grid.kind == GridKind::kDisu) {
    out += " A DISU grid has no plan of its cells in general (its cells are nodes, joined by "
           "their connections), so no map is drawn.</p>\n</section>\n"_html;
    return out;
  }
  out += " Below, a plan of each layer the scenario's cells lie in, "_html;
  out += grid.kind == GridKind::kDis
             ? "row 1 at the top and column 1 at the left, each as wide as its DELR and DELC "
               "(the grid's origin and rotation are not applied)."_html
             : "each cell the polygon of its vertices, as the grid places them."_html;
  if (map.cellsSource.empty()) {
    out += " No cells table ("_html + std::string(model::kCellsFile) +
           ") is here and no zone array was given: the land units' cells are not drawn.</p>\n"_html;
  } else {
    out += " The land units' cells are those cropzone-mf6 writes into its packages, from "_html +
           map.cellsSource + ".</p>\n"_html;
  }

  const std::vector<bool> flaggedPairs = differing(data);
  // The period's volumes: its rates times its length.
  const std::optional<std::size_t> period = data.mapPeriodTerms.empty() ? std::nullopt : data.mapPeriod;
  std::vector<Terms> periodVolumes;
  if (period) {
    const double length = data.periods[*period].length;
    for (Terms terms : data.mapPeriodTerms) {
      for (double& t : terms) t *= length;
      periodVolumes.push_back(terms);
    }
  }
  // Every figure first, so that each knows its share of the page.
  std::vector<Drawing> drawings;
  for (const std::size_t layer : layersUsed(map)) {
    const LayerCells cells = layerCells(map, planOf(grid, 0), layer, flaggedPairs);
    drawings.push_back(cellsDrawing(data, cells));
    for (const bool wells : {true, false}) {
      if (!(wells ? cells.anyWell : cells.anyRecharge)) continue;
      drawings.push_back(volumesDrawing(cells, wells, data.landVolumes, ""));
    }
    if (!period) continue;
    for (const bool wells : {true, false}) {
      if (!(wells ? cells.anyWell : cells.anyRecharge)) continue;
      drawings.push_back(volumesDrawing(cells, wells, periodVolumes, periodText(data, *period)));
    }
  }

  const std::size_t budget = kMapBytes / std::max<std::size_t>(1, drawings.size());
  const Plan layout = planOf(grid, 0);
  for (const Drawing& d : drawings) {
    out += "<figure id=\"figure-"_html + d.id + "\">\n<figcaption>"_html + d.caption +
           "</figcaption>\n<p>"_html + d.explanation + "</p>\n"_html + drawingSvg(layout, d, budget) +
           "</figure>\n"_html;
  }
  return out + "</section>\n"_html;
}

}  // namespace cropzone::report
