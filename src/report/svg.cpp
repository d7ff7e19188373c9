#include "report/svg.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace cropzone::report {
namespace {

// The frame of every chart, in SVG units (pixels at 100 %).
constexpr double kWidth = 880;
constexpr double kLeft = 96;     // room for the value labels and the axis title
constexpr double kRight = 40;     // room for the last label along the bottom
constexpr double kTop = 40;      // room for the legend
constexpr double kBottom = 52;   // room for the tick labels and the axis title
constexpr double kPlotHeight = 260;
constexpr double kBarRow = 16;   // height of one row of horizontal bars
constexpr double kBarLeft = 200; // room for a row's label
constexpr double kNoteY = 36;    // baseline of a note between the legend and the plot

// An axis has about five steps, and a few more where its ends are rounded
// out; this many ticks are drawn at most, whatever the axis.
constexpr int kMostTicks = 50;

// A coordinate with one decimal, without a trailing ".0": markup, since
// only digits, a sign and a point make it.
Markup coordinate(double value) {
  char text[32];
  const double rounded = std::round(value * 10) / 10;
  auto result = std::to_chars(text, text + sizeof text, rounded == 0 ? 0.0 : rounded,
                              std::chars_format::fixed, 1);
  std::string out(text, result.ptr);
  if (out.size() > 2 && out.compare(out.size() - 2, 2, ".0") == 0) out.resize(out.size() - 2);
  return Markup(std::move(out));
}

// A count, as markup (digits only).
Markup integer(std::size_t value) { return Markup(std::to_string(value)); }

Markup openSvg(const ChartText& text, double height) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" id=\""_html + text.id +
         "\" viewBox=\"0 0 "_html + coordinate(kWidth) + " "_html + coordinate(height) +
         "\" width=\""_html + coordinate(kWidth) + "\" height=\""_html + coordinate(height) +
         "\" role=\"img\" aria-labelledby=\""_html + text.id + "-title\"><title id=\""_html +
         text.id + "-title\">"_html + text.title + "</title>\n"_html;
}

// A text element at (x, y) showing `content`; `attributes` are more of the
// element's own.
Markup textAt(double x, double y, std::string_view anchor, std::string_view content,
              const Markup& attributes = {}) {
  Markup out = "<text x=\""_html + coordinate(x) + "\" y=\""_html + coordinate(y) + "\""_html;
  if (anchor != "start") out += " text-anchor=\""_html + anchor + "\""_html;
  if (!attributes.text.empty()) out += " "_html + attributes;
  out += ">"_html;
  out += content;
  out += "</text>\n"_html;
  return out;
}

// One swatch and label per entry, from the left along the top.
Markup legend(const std::vector<std::pair<std::string_view, std::string>>& entries) {
  Markup out = "<g class=\"legend\">\n"_html;
  double x = kLeft;
  for (const auto& [colour, label] : entries) {
    out += "<rect x=\""_html + coordinate(x) +
           "\" y=\"12\" width=\"12\" height=\"12\" fill=\""_html + colour +
           "\" stroke=\"#555\" stroke-width=\"0.5\"/>"_html;
    out += textAt(x + 16, 22, "start", label);
    x += 28 + 6.5 * static_cast<double>(label.size());
  }
  out += "</g>\n"_html;
  return out;
}

Markup seriesLegend(const std::vector<Series>& series) {
  std::vector<std::pair<std::string_view, std::string>> entries;
  for (const Series& s : series) entries.emplace_back(s.colour, std::string(s.label));
  return legend(entries);
}

// The plot area of a chart.
struct Box {
  double left, top, width, height;
  double bottom() const { return top + height; }
  double right() const { return left + width; }
};

double toY(const Axis& axis, const Box& box, double value) {
  return box.top + (axis.hi - value) / (axis.hi - axis.lo) * box.height;
}
double toX(const Axis& axis, const Box& box, double value) {
  return box.left + (value - axis.lo) / (axis.hi - axis.lo) * box.width;
}

// The values of an axis's ticks, from its low end up: each computed from
// the low end (no sum that drifts), and at most kMostTicks of them.
std::vector<double> tickValues(const Axis& axis) {
  std::vector<double> values;
  for (int k = 0; k < kMostTicks; ++k) {
    const double v = axis.lo + static_cast<double>(k) * axis.step;
    if (!(v <= axis.hi + axis.step / 2)) break;
    values.push_back(v);
  }
  return values;
}

// A grid line's class: the line of zero stands out.
MarkupLiteral gridClass(const Axis& axis, double value) {
  return std::fabs(value) < axis.step / 2 ? "zero"_html : "grid"_html;
}

// The attributes of an axis title turned to run up the left side, centred
// at height `middle`.
Markup turnedTitle(double middle) {
  return "transform=\"rotate(-90 16 "_html + coordinate(middle) + ")\" class=\"title\""_html;
}

// Grid lines and labels of a value axis along the left side, its title
// turned along it.
Markup valueAxisY(const Axis& axis, const Box& box, const std::string& title) {
  Markup out = "<g class=\"axis\">\n"_html;
  for (const double v : tickValues(axis)) {
    const double y = toY(axis, box, v);
    out += "<line x1=\""_html + coordinate(box.left) + "\" y1=\""_html + coordinate(y) +
           "\" x2=\""_html + coordinate(box.right()) + "\" y2=\""_html + coordinate(y) +
           "\" class=\""_html + gridClass(axis, v) + "\"/>"_html;
    out += textAt(box.left - 6, y + 4, "end", tickLabel(v, axis.step));
  }
  const double middle = box.top + box.height / 2;
  out += textAt(16, middle, "middle", title, turnedTitle(middle));
  out += "</g>\n"_html;
  return out;
}

// The same along the bottom, for horizontal bars.
Markup valueAxisX(const Axis& axis, const Box& box, const std::string& title) {
  Markup out = "<g class=\"axis\">\n"_html;
  for (const double v : tickValues(axis)) {
    const double x = toX(axis, box, v);
    out += "<line x1=\""_html + coordinate(x) + "\" y1=\""_html + coordinate(box.top) +
           "\" x2=\""_html + coordinate(x) + "\" y2=\""_html + coordinate(box.bottom()) +
           "\" class=\""_html + gridClass(axis, v) + "\"/>"_html;
    out += textAt(x, box.bottom() + 16, "middle", tickLabel(v, axis.step));
  }
  out += textAt(box.left + box.width / 2, box.bottom() + 40, "middle", title,
                "class=\"title\""_html);
  out += "</g>\n"_html;
  return out;
}

// Every how many items a label goes, so that at most about `most` show:
// 1, 2, 5, 10, 20, 50, ...
std::size_t labelEvery(std::size_t count, std::size_t most) {
  std::size_t every = 1;
  for (std::size_t scale = 1;; scale *= 10) {
    for (const std::size_t m : {std::size_t{1}, std::size_t{2}, std::size_t{5}}) {
      every = m * scale;
      if (count <= every * most) return every;
    }
  }
}

// Tick labels under per-period columns (the first period of each column),
// and the axis title.
Markup periodAxis(const Columns& columns, const Box& box, const std::string& title) {
  Markup out = "<g class=\"axis\">\n"_html;
  const double width = box.width / static_cast<double>(columns.size());
  const std::size_t first = columns.front();
  const std::size_t last = columns.back();
  const std::size_t every = labelEvery(last - first + 1, 12);
  std::size_t next = first;  // the next period worth a label: first, first + every, ...
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (columns[c] < next) continue;
    const double x = box.left + (static_cast<double>(c) + 0.5) * width;
    out += "<line x1=\""_html + coordinate(x) + "\" y1=\""_html + coordinate(box.bottom()) +
           "\" x2=\""_html + coordinate(x) + "\" y2=\""_html + coordinate(box.bottom() + 4) +
           "\" class=\"tick\"/>"_html;
    out += textAt(x, box.bottom() + 16, "middle", std::to_string(columns[c]));
    next = columns[c] + every;
  }
  out += textAt(box.left + box.width / 2, box.bottom() + 40, "middle", title,
                "class=\"title\""_html);
  out += "</g>\n"_html;
  return out;
}

Markup frame(const Box& box) {
  return "<rect class=\"frame\" x=\""_html + coordinate(box.left) + "\" y=\""_html +
         coordinate(box.top) + "\" width=\""_html + coordinate(box.width) + "\" height=\""_html +
         coordinate(box.height) + "\"/>\n"_html;
}

// One series' shapes, `d` the path data: a line in its colour, or areas
// filled with it.
Markup path(std::string_view colour, const Markup& d, std::string_view kind) {
  if (d.text.empty()) return {};
  if (kind == "line") {
    return "<path fill=\"none\" stroke=\""_html + colour +
           "\" stroke-width=\"2\" stroke-linejoin=\"round\" d=\""_html + d + "\"/>\n"_html;
  }
  return "<path fill=\""_html + colour + "\" d=\""_html + d + "\"/>\n"_html;
}

// A rectangle as a path piece, appended piece by piece (a chart has
// thousands).
void appendRect(Markup& d, double x, double y, double width, double height) {
  d += "M"_html;
  d += coordinate(x);
  d += " "_html;
  d += coordinate(y);
  d += "h"_html;
  d += coordinate(width);
  d += "v"_html;
  d += coordinate(height);
  d += "h"_html;
  d += coordinate(-width);
  d += "z"_html;
}

// The stacked extent of the drawable values of the first `count` slots: the
// lowest sum of negatives and the highest sum of positives of any slot.
std::pair<double, double> stackedRange(const std::vector<Series>& series, std::size_t count) {
  double lo = 0, hi = 0;
  for (std::size_t c = 0; c < count; ++c) {
    double down = 0, up = 0;
    for (const Series& s : series) {
      const double v = s.values[c];
      if (!drawable(v)) continue;
      (v < 0 ? down : up) += v;
    }
    lo = std::min(lo, down);
    hi = std::max(hi, up);
  }
  return {lo, hi};
}

// The values of the first `count` slots of every series that are not
// drawable.
std::size_t notDrawable(const std::vector<Series>& series, std::size_t count) {
  std::size_t n = 0;
  for (const Series& s : series) {
    for (std::size_t k = 0; k < count; ++k) n += drawable(s.values[k]) ? 0 : 1;
  }
  return n;
}

// The note of a chart that left values out, above the plot at the right.
Markup leftOutNote(std::size_t count) {
  if (count == 0) return {};
  const std::string what = count == 1 ? "1 value is" : std::to_string(count) + " values are";
  return textAt(kWidth - kRight, kNoteY, "end",
                what + " not drawn: too large (beyond ±1e300), infinite or not a number. The "
                       "CSV files hold them.",
                "class=\"note\""_html);
}

// Each series as one path: in every slot (a column or a bar) the values for
// which `drawn(slot, value)` holds are stacked, positive ones from zero up
// and negative ones from zero down, and `draw(d, slot, from, to)` adds the
// piece between two stacked values.
template <class Drawn, class Draw>
Markup stackedPaths(const std::vector<Series>& series, std::size_t slots, Drawn drawn, Draw draw) {
  Markup out;
  // Each slot's stack so far: its top (up) and its bottom (down).
  struct Stack {
    double up = 0, down = 0;
  };
  std::vector<Stack> stacks(slots);
  for (const Series& s : series) {
    Markup d;
    for (std::size_t k = 0; k < slots; ++k) {
      const double v = s.values[k];
      if (v == 0 || !drawn(k, v)) continue;
      double& base = v < 0 ? stacks[k].down : stacks[k].up;
      draw(d, k, base, base + v);
      base += v;
    }
    out += path(s.colour, d, "area");
  }
  return out;
}

}  // namespace

std::string shortNumber(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  char text[48];
  std::to_chars_result result;
  const double magnitude = std::fabs(value);
  if (magnitude >= 1e5 && magnitude < 1e15) {
    // Whole units: 35675812 reads better than 3.56758e+07.
    result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 0);
  } else {
    result = std::to_chars(text, text + sizeof text, value == 0 ? 0.0 : value,
                           std::chars_format::general, 6);
  }
  return std::string(text, result.ptr);
}

bool drawable(double value) { return std::fabs(value) <= kLargestDrawn; }

Axis niceAxis(double lo, double hi, int ticks) {
  // Within the drawn range, the span and every rounded end below are
  // finite: no tick loop can run past an infinite end.
  lo = std::isnan(lo) ? 0.0 : std::clamp(lo, -kLargestDrawn, 0.0);
  hi = std::isnan(hi) ? 0.0 : std::clamp(hi, 0.0, kLargestDrawn);
  // Below this a step would be no normal double, or 0.
  constexpr double kNarrowest = 1e-300;
  if (!(hi - lo >= kNarrowest)) return {0, 1, 0.2};
  const double raw = (hi - lo) / std::max(ticks, 1);
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = power;
  for (const double m : {1.0, 2.0, 5.0, 10.0}) {
    step = m * power;
    if (step >= raw) break;
  }
  return {std::floor(lo / step) * step, std::ceil(hi / step) * step, step};
}

std::string tickLabel(double value, double step) {
  if (std::fabs(value) < step / 2) return "0";
  char text[64];
  std::to_chars_result result;
  const double magnitude = std::max(std::fabs(value), step);
  if (magnitude >= 1e7 || step < 1e-4) {
    result = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 2);
  } else {
    const int decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9)));
    result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  }
  return std::string(text, result.ptr);
}

Markup stackedColumns(const ChartText& text, const Columns& columns,
                      const std::vector<Series>& series) {
  const Box box{kLeft, kTop, kWidth - kLeft - kRight, kPlotHeight};
  const auto [lo, hi] = stackedRange(series, columns.size());
  const Axis axis = niceAxis(lo, hi);
  Markup out = openSvg(text, kTop + kPlotHeight + kBottom);
  out += seriesLegend(series);
  out += leftOutNote(notDrawable(series, columns.size()));
  out += frame(box);
  out += valueAxisY(axis, box, text.yLabel);
  const double slot = box.width / static_cast<double>(columns.size());
  const double width = slot >= 3 ? slot * 0.8 : slot;
  out += stackedPaths(
      series, columns.size(), [](std::size_t, double v) { return drawable(v); },
      [&](Markup& d, std::size_t c, double from, double to) {
        const double y0 = toY(axis, box, from);
        const double y1 = toY(axis, box, to);
        appendRect(d, box.left + static_cast<double>(c) * slot + (slot - width) / 2,
                   std::min(y0, y1), width, std::fabs(y1 - y0));
      });
  out += periodAxis(columns, box, text.xLabel);
  out += "</svg>\n"_html;
  return out;
}

Markup lineChart(const ChartText& text, const Columns& columns,
                 const std::vector<Series>& series) {
  const Box box{kLeft, kTop, kWidth - kLeft - kRight, kPlotHeight};
  double lo = 0, hi = 0;
  for (const Series& s : series) {
    for (const double v : s.values) {
      if (!drawable(v)) continue;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  const Axis axis = niceAxis(lo, hi);
  Markup out = openSvg(text, kTop + kPlotHeight + kBottom);
  out += seriesLegend(series);
  out += leftOutNote(notDrawable(series, columns.size()));
  out += frame(box);
  out += valueAxisY(axis, box, text.yLabel);
  const double slot = box.width / static_cast<double>(columns.size());
  for (const Series& s : series) {
    Markup d;
    bool drawing = false;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const double v = s.values[c];
      if (!drawable(v)) {
        drawing = false;
        continue;
      }
      d += drawing ? "L"_html : "M"_html;
      d += coordinate(box.left + (static_cast<double>(c) + 0.5) * slot) + " "_html +
           coordinate(toY(axis, box, v));
      drawing = true;
    }
    // A single period is a line of no length: give it a visible dash.
    if (columns.size() == 1 && !d.text.empty()) d += "h0.1"_html;
    out += path(s.colour, d, "line");
  }
  out += periodAxis(columns, box, text.xLabel);
  out += "</svg>\n"_html;
  return out;
}

Markup horizontalBars(const ChartText& text, const std::vector<std::string>& labels,
                      const std::vector<Series>& series, bool lastIsRest) {
  const Box box{kBarLeft, kTop, kWidth - kBarLeft - kRight,
                kBarRow * static_cast<double>(std::max<std::size_t>(labels.size(), 1))};
  // A bar that sums many land units would dwarf the others: the scale is
  // theirs, and that bar is cut at the edge with its total written beside.
  const std::size_t scaled = lastIsRest && labels.size() >= 2 ? labels.size() - 1 : labels.size();
  const auto [lo, hi] = stackedRange(series, scaled);
  const Axis axis = niceAxis(lo, hi);
  Markup out = openSvg(text, kTop + box.height + kBottom);
  out += seriesLegend(series);
  out += leftOutNote(notDrawable(series, scaled));
  out += frame(box);
  out += valueAxisX(axis, box, text.xLabel);
  for (std::size_t r = 0; r < labels.size(); ++r) {
    out += textAt(box.left - 6, box.top + (static_cast<double>(r) + 0.75) * kBarRow, "end",
                  labels[r]);
  }
  // The last row's stack may run to an infinite sum: it is cut at the edge.
  out += stackedPaths(
      series, labels.size(),
      [&](std::size_t r, double v) { return r < scaled ? drawable(v) : std::isfinite(v); },
      [&](Markup& d, std::size_t r, double from, double to) {
        const double x0 = toX(axis, box, std::clamp(from, axis.lo, axis.hi));
        const double x1 = toX(axis, box, std::clamp(to, axis.lo, axis.hi));
        appendRect(d, std::min(x0, x1), box.top + static_cast<double>(r) * kBarRow + 2,
                   std::fabs(x1 - x0), kBarRow - 4);
      });
  if (scaled < labels.size()) {
    double total = 0;
    for (const Series& s : series) total += std::isfinite(s.values.back()) ? s.values.back() : 0;
    if (total > axis.hi || total < axis.lo) {
      out += textAt(box.right() - 4, box.top + (static_cast<double>(scaled) + 0.75) * kBarRow,
                    "end", "off the scale: " + shortNumber(total), "class=\"cut\""_html);
    }
  }
  out += textAt(16, box.top + box.height / 2, "middle", text.yLabel,
                turnedTitle(box.top + box.height / 2));
  out += "</svg>\n"_html;
  return out;
}

Markup heatMap(const ChartText& text, const HeatMapData& map) {
  // Eight shades from light yellow to dark red for positive values.
  static constexpr std::array<std::string_view, 8> kShades = {
      "#ffffcc", "#ffeda0", "#fed976", "#feb24c", "#fd8d3c", "#fc4e2a", "#e31a1c", "#b10026"};
  constexpr std::string_view kZero = "#dfe6ee";
  constexpr std::string_view kNegative = "#4575b4";
  constexpr std::string_view kNotANumber = "#000000";
  enum Class : int { kAbsent = -4, kNaN = -3, kBelow = -2, kNil = -1 };

  double largest = 0;
  bool anyNegative = false, anyNaN = false, anyZero = false, anyAbsent = false;
  for (std::size_t k = 0; k < map.values.size(); ++k) {
    if (!map.present[k]) {
      anyAbsent = true;
      continue;
    }
    const double v = map.values[k];
    if (std::isnan(v)) anyNaN = true;
    else if (v < 0) anyNegative = true;
    else if (v == 0) anyZero = true;
    else if (std::isfinite(v)) largest = std::max(largest, v);
  }
  const auto classOf = [&](std::size_t k) -> int {
    if (!map.present[k]) return kAbsent;
    const double v = map.values[k];
    if (std::isnan(v)) return kNaN;
    if (v < 0) return kBelow;
    if (v == 0) return kNil;
    if (std::isinf(v)) return 7;
    return std::min(7, static_cast<int>(v / largest * 8));
  };

  const double cellHeight =
      std::clamp(320.0 / static_cast<double>(map.rows), 2.0, 24.0);
  const Box box{kLeft, kTop + 20, kWidth - kLeft - kRight,
                cellHeight * static_cast<double>(map.rows)};
  const double cellWidth = box.width / static_cast<double>(map.columns);

  std::vector<std::pair<std::string_view, std::string>> entries;
  if (anyZero) entries.emplace_back(kZero, "0");
  if (largest > 0) {
    for (std::size_t k = 0; k < kShades.size(); ++k) {
      // An eighth first: eight times the largest double is no number.
      entries.emplace_back(kShades[k], k == 0 ? "up to " + shortNumber(largest / 8)
                                              : shortNumber(largest / 8 * static_cast<double>(k + 1)));
    }
  }
  if (anyNegative) entries.emplace_back(kNegative, "below 0");
  if (anyNaN) entries.emplace_back(kNotANumber, "NaN");

  Markup out = openSvg(text, box.bottom() + kBottom);
  out += legend(entries);
  out += textAt(kLeft, kNoteY, "start", map.unit, "class=\"note\""_html);
  out += frame(box);

  // Runs of equal class along each row become one rectangle each, and each
  // class one path, drawn in cell units.
  std::array<Markup, 12> paths;  // class + 4
  for (std::size_t r = 0; r < map.rows; ++r) {
    std::size_t c = 0;
    while (c < map.columns) {
      const int cls = classOf(r * map.columns + c);
      std::size_t end = c + 1;
      while (end < map.columns && classOf(r * map.columns + end) == cls) ++end;
      if (cls != kAbsent) {
        Markup& d = paths[static_cast<std::size_t>(cls + 4)];
        d += "M"_html;
        d += integer(c);
        d += " "_html;
        d += integer(r);
        d += "h"_html;
        d += integer(end - c);
        d += "v1h-"_html;
        d += integer(end - c);
        d += "z"_html;
      }
      c = end;
    }
  }
  out += "<g transform=\"translate("_html + coordinate(box.left) + " "_html + coordinate(box.top) +
         ") scale("_html + shortNumber(cellWidth) + " "_html + shortNumber(cellHeight) +
         ")\" shape-rendering=\"crispEdges\">\n"_html;
  for (int cls = kNaN; cls <= 7; ++cls) {
    const std::string_view colour = cls == kNaN      ? kNotANumber
                                    : cls == kBelow  ? kNegative
                                    : cls == kNil    ? kZero
                                                     : kShades[static_cast<std::size_t>(cls)];
    out += path(colour, paths[static_cast<std::size_t>(cls + 4)], "area");
  }
  out += "</g>\n"_html;
  if (anyAbsent) {
    out += textAt(box.right(), kNoteY, "end", "white: the period has no such land unit",
                  "class=\"note\""_html);
  }

  // Land units down the left, periods along the bottom.
  out += "<g class=\"axis\">\n"_html;
  const std::size_t lastLand = map.rowFirst.back();
  const std::size_t every = labelEvery(lastLand, std::max<std::size_t>(1, std::min<std::size_t>(
                                                          12, static_cast<std::size_t>(
                                                                  box.height / 14))));
  std::size_t next = 0;  // the next land unit worth a label: the first, then every `every`
  for (std::size_t r = 0; r < map.rows; ++r) {
    const std::size_t land = map.rowFirst[r];
    if (land < next) continue;
    out += textAt(box.left - 6, box.top + (static_cast<double>(r) + 0.5) * cellHeight + 4, "end",
                  std::to_string(land));
    next = land + every;
  }
  const double middle = box.top + box.height / 2;
  out += textAt(16, middle, "middle", text.yLabel, turnedTitle(middle));
  out += "</g>\n"_html;
  out += periodAxis(map.columnFirst, box, text.xLabel);
  out += "</svg>\n"_html;
  return out;
}

}  // namespace cropzone::report
