#include "report/svg.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace cropzone::report {
namespace {

// The frame of every chart, in SVG units (pixels at 100 %).
constexpr double kWidth = kChartWidth;
constexpr double kLeft = kChartLeft;    // room for the value labels and the axis title
constexpr double kRight = kChartRight;  // room for the last label along the bottom
constexpr double kLegendTop = 12;  // top of the legend's first row
constexpr double kLegendRow = 18;  // height of a row of the legend
constexpr double kBottom = 52;   // room for the tick labels and the axis title
constexpr double kTimeBottom = 74;  // the same, with the row of period numbers
constexpr double kPlotHeight = 260;
constexpr double kBarRow = 16;   // height of one row of horizontal bars
constexpr double kBarLeft = 200; // room for a row's label
// The width of a character of the charts' 12-pixel text, a little above the
// widest common face's mean, so that labels placed by it do not touch.
constexpr double kCharWidth = 7;

// Columns along the time get a mark at their start up to this many; more
// would run together.
constexpr std::size_t kMaxPeriodMarks = 120;

// An axis has about five steps, and a few more where its ends are rounded
// out; this many ticks are drawn at most, whatever the axis.
constexpr int kMostTicks = 50;

// The space that groups digits (a plain one: every invisible or no-break
// space is shown escaped on the page, as a file name's would be; tables
// and charts do not break a number), and the superscripts of an exponent.
constexpr std::string_view kGroupSeparator = " ";
constexpr std::string_view kSuperscripts[] = {"\u2070", "\u00B9", "\u00B2", "\u00B3", "\u2074",
                                              "\u2075", "\u2076", "\u2077", "\u2078", "\u2079"};

}  // namespace

double labelWidth(std::string_view text) {
  std::size_t points = 0;
  for (const char c : text) points += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return kCharWidth * static_cast<double>(points);
}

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

Markup openChart(const ChartText& text, double height) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" id=\""_html + text.id +
         "\" viewBox=\"0 0 "_html + coordinate(kWidth) + " "_html + coordinate(height) +
         "\" width=\""_html + coordinate(kWidth) + "\" height=\""_html + coordinate(height) +
         "\" role=\"img\" aria-labelledby=\""_html + text.id + "-title\"><title id=\""_html +
         text.id + "-title\">"_html + text.title + "</title>\n"_html;
}

// A text element at (x, y) showing `content`; `attributes` are more of the
// element's own.
Markup textAt(double x, double y, std::string_view anchor, std::string_view content,
              const Markup& attributes) {
  Markup out = "<text x=\""_html + coordinate(x) + "\" y=\""_html + coordinate(y) + "\""_html;
  if (anchor != "start") out += " text-anchor=\""_html + anchor + "\""_html;
  if (!attributes.text.empty()) out += " "_html + attributes;
  out += ">"_html;
  out += content;
  out += "</text>\n"_html;
  return out;
}

Legend legend(const std::vector<std::pair<std::string_view, std::string>>& entries) {
  Legend out{"<g class=\"legend\">\n"_html, kLegendTop};
  double x = kLeft, y = kLegendTop;
  for (const auto& [colour, label] : entries) {
    const double width = 22 + labelWidth(label);
    if (x > kLeft && x + width > kWidth - 4) {
      x = kLeft;
      y += kLegendRow;
    }
    out.markup += "<rect x=\""_html + coordinate(x) + "\" y=\""_html + coordinate(y) +
                  "\" width=\"12\" height=\"12\" fill=\""_html + colour +
                  "\" stroke=\"#555\" stroke-width=\"0.5\"/>"_html;
    out.markup += textAt(x + 16, y + 10, "start", label);
    x += width + 12;
  }
  out.bottom = entries.empty() ? kLegendTop : y + 12;
  out.markup += "</g>\n"_html;
  return out;
}

namespace {

Legend seriesLegend(const std::vector<Series>& series) {
  std::vector<std::pair<std::string_view, std::string>> entries;
  for (const Series& s : series) entries.emplace_back(s.colour, std::string(s.label));
  return legend(entries);
}

// The baseline of a note under the legend, and the top of the plot under
// the note.
double noteY(const Legend& l) { return l.bottom + 14; }
double plotTop(const Legend& l) { return l.bottom + 24; }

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
  const NumberFormat format = tickFormat(axis);
  for (const double v : tickValues(axis)) {
    const double y = toY(axis, box, v);
    out += "<line x1=\""_html + coordinate(box.left) + "\" y1=\""_html + coordinate(y) +
           "\" x2=\""_html + coordinate(box.right()) + "\" y2=\""_html + coordinate(y) +
           "\" class=\""_html + gridClass(axis, v) + "\"/>"_html;
    out += textAt(box.left - 6, y + 4, "end", formatNumber(v, format));
  }
  const double middle = box.top + box.height / 2;
  out += textAt(16, middle, "middle", title, turnedTitle(middle));
  out += "</g>\n"_html;
  return out;
}

// The same along the bottom, for horizontal bars.
Markup valueAxisX(const Axis& axis, const Box& box, const std::string& title) {
  Markup out = "<g class=\"axis\">\n"_html;
  const NumberFormat format = tickFormat(axis);
  for (const double v : tickValues(axis)) {
    const double x = toX(axis, box, v);
    out += "<line x1=\""_html + coordinate(x) + "\" y1=\""_html + coordinate(box.top) +
           "\" x2=\""_html + coordinate(x) + "\" y2=\""_html + coordinate(box.bottom()) +
           "\" class=\""_html + gridClass(axis, v) + "\"/>"_html;
    out += textAt(x, box.bottom() + 16, "middle", formatNumber(v, format));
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

// The columns as drawn: as given when their edges are finite, one more than
// the columns and increasing, with a finite span; else equally wide, with
// no time row under them (`evenly`), so that no input draws outside the plot.
TimeColumns drawnColumns(const TimeColumns& given) {
  const std::vector<double>& e = given.edges;
  bool usable = !given.evenly && !given.first.empty() && e.size() == given.first.size() + 1 &&
                std::isfinite(e.back() - e.front());
  for (std::size_t c = 0; usable && c + 1 < e.size(); ++c) usable = e[c] < e[c + 1];
  if (usable) return given;
  TimeColumns even{{}, given.first, true};
  for (std::size_t c = 0; c <= given.first.size(); ++c) even.edges.push_back(static_cast<double>(c));
  return even;
}

// Where along the plot a time falls.
double timeX(const TimeColumns& columns, const Box& box, double time) {
  const double lo = columns.edges.front();
  const double span = columns.edges.back() - lo;
  return box.left + (time - lo) / span * box.width;
}

// The round times along a plot of `columns` (that are not drawn evenly),
// and the format of their labels: about eight steps over the plot's span.
// With a calendar, round dates and their labels, when the span has dates.
struct TimeTicks {
  std::vector<double> times;
  NumberFormat format;
  std::vector<std::string> dates;  // the label of each time, with a calendar
};

TimeTicks timeTicks(const TimeColumns& columns) {
  TimeTicks ticks;
  if (columns.evenly) return ticks;
  if (columns.calendar != nullptr) {
    for (DateTick& tick :
         dateTicks(*columns.calendar, columns.edges.front(), columns.edges.back(), 8)) {
      ticks.times.push_back(tick.time);
      ticks.dates.push_back(std::move(tick.label));
    }
    if (!ticks.times.empty()) return ticks;
  }
  const double lo = columns.edges.front(), hi = columns.edges.back();
  const Axis axis = niceAxis(0, hi - lo, 8);
  ticks.format = tickFormat(Axis{lo, hi, axis.step});
  const double firstTick = std::ceil(lo / axis.step - 1e-9) * axis.step;
  for (int k = 0; k < kMostTicks; ++k) {
    const double t = firstTick + static_cast<double>(k) * axis.step;
    if (!(t <= hi + axis.step * 1e-9)) break;
    ticks.times.push_back(t);
  }
  return ticks;
}

// The vertical grid lines at the round times, drawn under the data.
Markup timeGrid(const TimeColumns& columns, const Box& box) {
  Markup out = "<g class=\"axis\">\n"_html;
  for (const double t : timeTicks(columns).times) {
    const double x = timeX(columns, box, t);
    out += "<line x1=\""_html + coordinate(x) + "\" y1=\""_html + coordinate(box.top) +
           "\" x2=\""_html + coordinate(x) + "\" y2=\""_html + coordinate(box.bottom()) +
           "\" class=\"grid\"/>"_html;
  }
  return out + "</g>\n"_html;
}

// The rows under a plot along the model's time: the period numbers, each at
// the middle of its column's time, with a mark at each column's start; then
// the time, in round steps; then the axis title. Period numbers are written
// for every column, or every 2nd, 5th, 10th, ... of them, the fewest steps
// at which no two touch.
Markup timeAxis(const TimeColumns& columns, const Box& box, const std::string& title) {
  Markup out = "<g class=\"axis\">\n"_html;
  const std::size_t count = columns.first.size();
  const auto middle = [&](std::size_t c) {
    return (timeX(columns, box, columns.edges[c]) + timeX(columns, box, columns.edges[c + 1])) / 2;
  };
  const auto fits = [&](std::size_t every) {
    double right = -1e9;
    for (std::size_t c = 0; c < count; c += every) {
      const double half = labelWidth(std::to_string(columns.first[c])) / 2;
      if (middle(c) - half < right + 6) return false;
      right = middle(c) + half;
    }
    return true;
  };
  std::size_t every = 1;
  for (std::size_t scale = 1; !fits(every); scale *= 10) {
    for (const std::size_t m : {std::size_t{1}, std::size_t{2}, std::size_t{5}}) {
      every = m * scale;
      if (fits(every)) break;
    }
  }
  if (count <= kMaxPeriodMarks) {
    Markup marks;
    for (std::size_t c = 0; c <= count; ++c) {
      marks += "M"_html;
      marks += coordinate(timeX(columns, box, columns.edges[c]));
      marks += " "_html;
      marks += coordinate(box.bottom());
      marks += "v5"_html;
    }
    out += "<path class=\"tick\" d=\""_html + marks + "\"/>\n"_html;
  }
  out += textAt(box.left - 6, box.bottom() + 19, "end", "period", "class=\"row\""_html);
  for (std::size_t c = 0; c < count; c += every) {
    out += textAt(middle(c), box.bottom() + 19, "middle", std::to_string(columns.first[c]),
                  "class=\"period\""_html);
  }
  out += textAt(box.left + box.width / 2, box.bottom() + 60, "middle", title,
                "class=\"title\""_html);
  if (columns.evenly) {
    out += "</g>\n"_html;
    return out;
  }
  // The time in round steps over the plot's exact span (grid lines: timeGrid).
  const TimeTicks ticks = timeTicks(columns);
  out += textAt(box.left - 6, box.bottom() + 37, "end", ticks.dates.empty() ? "time" : "date",
                "class=\"row\""_html);
  double right = -1e9;
  for (std::size_t k = 0; k < ticks.times.size(); ++k) {
    const double t = ticks.times[k];
    const double x = timeX(columns, box, t);
    const std::string label = ticks.dates.empty() ? formatNumber(t, ticks.format) : ticks.dates[k];
    const double half = labelWidth(label) / 2;
    if (x - half >= right + 6 && x + half <= kWidth) {
      out += textAt(x, box.bottom() + 37, "middle", label);
      right = x + half;
    }
  }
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

}  // namespace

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

namespace {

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
Markup leftOutNote(std::size_t count, double y) {
  if (count == 0) return {};
  const std::string what = count == 1 ? "1 value is" : std::to_string(count) + " values are";
  return textAt(kWidth - kRight, y, "end",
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

namespace {

// The digits of a whole number's text grouped in threes, its sign kept.
std::string grouped(std::string digits) {
  const std::size_t first = digits.starts_with('-') ? 1 : 0;
  std::string out = digits.substr(0, first);
  const std::size_t count = digits.size() - first;
  for (std::size_t k = 0; k < count; ++k) {
    if (k > 0 && (count - k) % 3 == 0) out += kGroupSeparator;
    out += digits[first + k];
  }
  return out;
}

// The exponent of the engineering form of a magnitude: 0 from 0.001 up to a
// million, else the multiple of 3 at or below its power of ten.
int engineeringExponent(double magnitude) {
  if (!(magnitude > 0) || !std::isfinite(magnitude)) return 0;
  if (magnitude >= 1e-3 && magnitude < 1e6) return 0;
  const int power = static_cast<int>(std::floor(std::log10(magnitude)));
  return power >= 0 ? power / 3 * 3 : -((-power + 2) / 3 * 3);
}

std::string superscript(int exponent) {
  std::string out = exponent < 0 ? "\u207B" : "";
  for (const char c : std::to_string(exponent < 0 ? -exponent : exponent)) {
    out += kSuperscripts[c - '0'];
  }
  return out;
}

// `value` over 10 to the `exponent`, a multiple of 3 within the doubles'
// range: divided by the power, not multiplied by its inverse (1e-3 is no
// double, and 0.001 * 1000 may not give 1), and below 1e-300 in two steps,
// as 10 to the 324 is no double either.
double scaled(double value, int exponent) {
  if (exponent >= 0) return value / std::pow(10.0, exponent);
  if (exponent < -300) return value * 1e300 * std::pow(10.0, -exponent - 300);
  return value * std::pow(10.0, -exponent);
}

// The decimals a step of `step` (after scaling) needs, within what a
// label can show.
int decimalsOf(double step) {
  if (!(step > 0) || !std::isfinite(step)) return 0;
  return std::clamp(-static_cast<int>(std::floor(std::log10(step) + 1e-9)), 0, 20);
}

}  // namespace

NumberFormat tickFormat(const Axis& axis) {
  const double largest = std::max(std::fabs(axis.lo), std::fabs(axis.hi));
  const int exponent = engineeringExponent(largest);
  return {exponent, decimalsOf(scaled(axis.step, exponent))};
}

NumberFormat legendFormat(double largest) {
  largest = std::fabs(largest);
  const int exponent = engineeringExponent(largest);
  if (!(largest > 0) || !std::isfinite(largest)) return {exponent, 0};
  const double mantissa = scaled(largest, exponent);
  if (!(mantissa > 0) || !std::isfinite(mantissa)) return {exponent, 0};
  return {exponent, std::clamp(2 - static_cast<int>(std::floor(std::log10(mantissa) + 1e-12)), -2, 20)};
}

std::string formatNumber(double value, const NumberFormat& format) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  double mantissa = scaled(value, format.exponent);
  int decimals = std::min(format.decimals, 20);
  if (decimals < 0) {
    const double unit = std::pow(10.0, -decimals);
    mantissa = std::round(mantissa / unit) * unit;
    decimals = 0;
  }
  char text[400];
  const auto result = std::to_chars(text, text + sizeof text, mantissa, std::chars_format::fixed,
                                    decimals);
  std::string digits(text, result.ptr);
  if (digits.find_first_not_of("-0.") == std::string::npos) return "0";
  const std::size_t point = digits.find('.');
  std::string out = grouped(digits.substr(0, point));
  if (point != std::string::npos) out += digits.substr(point);
  if (format.exponent != 0) out += "\u00D710" + superscript(format.exponent);
  return out;
}

std::string shortNumber(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  char text[48];
  std::to_chars_result result;
  const double magnitude = std::fabs(value);
  if (magnitude >= 1e5 && magnitude < 1e15) {
    // Whole units: 35 675 812 reads better than 3.56758e+07.
    result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 0);
  } else {
    result = std::to_chars(text, text + sizeof text, value == 0 ? 0.0 : value,
                           std::chars_format::general, 6);
  }
  const std::string number(text, result.ptr);
  // Group the whole part of a plain number; an exponent's form stays.
  if (number.find('e') != std::string::npos) return number;
  const std::size_t point = number.find('.');
  std::string out = grouped(number.substr(0, point));
  if (point != std::string::npos) out += number.substr(point);
  return out;
}

bool drawable(double value) { return std::fabs(value) <= kLargestDrawn; }

Axis niceAxis(double lo, double hi, int ticks) {
  // Within this range, the span and every rounded end below are finite: no
  // tick loop can run past an infinite end. It holds a stack of a million
  // drawable values, so that a stack of values each within kLargestDrawn
  // fits on its axis.
  constexpr double kLargestAxis = 1e306;
  lo = std::isnan(lo) ? 0.0 : std::clamp(lo, -kLargestAxis, 0.0);
  hi = std::isnan(hi) ? 0.0 : std::clamp(hi, 0.0, kLargestAxis);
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

Markup stackedSteps(const ChartText& text, const TimeColumns& given,
                    const std::vector<Series>& series) {
  const TimeColumns columns = drawnColumns(given);
  const std::size_t count = columns.first.size();
  const Legend key = seriesLegend(series);
  const Box box{kLeft, plotTop(key), kWidth - kLeft - kRight, kPlotHeight};
  const auto [lo, hi] = stackedRange(series, count);
  const Axis axis = niceAxis(lo, hi);
  Markup out = openChart(text, box.bottom() + kTimeBottom);
  out += key.markup;
  out += leftOutNote(notDrawable(series, count), noteY(key));
  out += frame(box);
  out += valueAxisY(axis, box, text.yLabel);
  out += timeGrid(columns, box);
  // Each column's stack is as wide as its time, with no gap: the rate
  // holds over the whole period.
  out += stackedPaths(
      series, count, [](std::size_t, double v) { return drawable(v); },
      [&](Markup& d, std::size_t c, double from, double to) {
        // Within the axis, whatever the stack: a chart never leaves its frame.
        const double y0 = toY(axis, box, std::clamp(from, axis.lo, axis.hi));
        const double y1 = toY(axis, box, std::clamp(to, axis.lo, axis.hi));
        const double x0 = timeX(columns, box, columns.edges[c]);
        const double x1 = timeX(columns, box, columns.edges[c + 1]);
        appendRect(d, x0, std::min(y0, y1), x1 - x0, std::fabs(y1 - y0));
      });
  out += timeAxis(columns, box, text.xLabel);
  out += "</svg>\n"_html;
  return out;
}

Markup stepLines(const ChartText& text, const TimeColumns& given,
                 const std::vector<Series>& series) {
  const TimeColumns columns = drawnColumns(given);
  const std::size_t count = columns.first.size();
  const Legend key = seriesLegend(series);
  const Box box{kLeft, plotTop(key), kWidth - kLeft - kRight, kPlotHeight};
  double lo = 0, hi = 0;
  for (const Series& s : series) {
    for (const double v : s.values) {
      if (!drawable(v)) continue;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  const Axis axis = niceAxis(lo, hi);
  Markup out = openChart(text, box.bottom() + kTimeBottom);
  out += key.markup;
  out += leftOutNote(notDrawable(series, count), noteY(key));
  out += frame(box);
  out += valueAxisY(axis, box, text.yLabel);
  out += timeGrid(columns, box);
  for (const Series& s : series) {
    // Across each column at its value, and up or down to the next one's at
    // the column's end: a step, never a slope between two periods.
    Markup d;
    bool drawing = false;
    for (std::size_t c = 0; c < count; ++c) {
      const double v = s.values[c];
      if (!drawable(v)) {
        drawing = false;
        continue;
      }
      const Markup y = coordinate(toY(axis, box, v));
      if (drawing) {
        d += "V"_html + y;
      } else {
        d += "M"_html + coordinate(timeX(columns, box, columns.edges[c])) + " "_html + y;
      }
      d += "H"_html + coordinate(timeX(columns, box, columns.edges[c + 1]));
      drawing = true;
    }
    out += path(s.colour, d, "line");
  }
  out += timeAxis(columns, box, text.xLabel);
  out += "</svg>\n"_html;
  return out;
}

Markup horizontalBars(const ChartText& text, const std::vector<std::string>& labels,
                      const std::vector<Series>& series, bool lastIsRest) {
  const Legend key = seriesLegend(series);
  const Box box{kBarLeft, plotTop(key), kWidth - kBarLeft - kRight,
                kBarRow * static_cast<double>(std::max<std::size_t>(labels.size(), 1))};
  // A bar that sums many land units would dwarf the others: the scale is
  // theirs, and that bar is cut at the edge with its total written beside.
  const std::size_t scaled = lastIsRest && labels.size() >= 2 ? labels.size() - 1 : labels.size();
  const auto [lo, hi] = stackedRange(series, scaled);
  const Axis axis = niceAxis(lo, hi);
  Markup out = openChart(text, box.bottom() + kBottom);
  out += key.markup;
  out += leftOutNote(notDrawable(series, scaled), noteY(key));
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
                    "end", "off the scale: " + formatNumber(total, legendFormat(total)),
                    "class=\"cut\""_html);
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

  std::vector<std::pair<std::string_view, std::string>> entries;
  if (anyZero) entries.emplace_back(kZero, "0");
  if (largest > 0) {
    // One format for every bound: that of the largest, 3 significant digits.
    const NumberFormat format = legendFormat(largest);
    for (std::size_t k = 0; k < kShades.size(); ++k) {
      // An eighth first: eight times the largest double is no number.
      const std::string bound = formatNumber(largest / 8 * static_cast<double>(k + 1), format);
      entries.emplace_back(kShades[k], k == 0 ? "up to " + bound : bound);
    }
  }
  if (anyNegative) entries.emplace_back(kNegative, "below 0");
  if (anyNaN) entries.emplace_back(kNotANumber, "NaN");
  const Legend key = legend(entries);

  const double cellHeight =
      std::clamp(320.0 / static_cast<double>(map.rows), 2.0, 24.0);
  const Box box{kLeft, plotTop(key), kWidth - kLeft - kRight,
                cellHeight * static_cast<double>(map.rows)};
  const TimeColumns time = drawnColumns(map.time);

  Markup out = openChart(text, box.bottom() + kTimeBottom);
  out += key.markup;
  out += textAt(kLeft, noteY(key), "start", map.unit, "class=\"note\""_html);
  out += frame(box);

  // Runs of equal class along each row become one rectangle each, as wide
  // as the run's time, and each class one path.
  std::array<Markup, 12> paths;  // class + 4
  for (std::size_t r = 0; r < map.rows; ++r) {
    std::size_t c = 0;
    while (c < map.columns) {
      const int cls = classOf(r * map.columns + c);
      std::size_t end = c + 1;
      while (end < map.columns && classOf(r * map.columns + end) == cls) ++end;
      if (cls != kAbsent) {
        const double x0 = timeX(time, box, time.edges[c]);
        const double x1 = timeX(time, box, time.edges[end]);
        appendRect(paths[static_cast<std::size_t>(cls + 4)], x0,
                   box.top + static_cast<double>(r) * cellHeight, x1 - x0, cellHeight);
      }
      c = end;
    }
  }
  out += "<g shape-rendering=\"crispEdges\">\n"_html;
  for (int cls = kNaN; cls <= 7; ++cls) {
    const std::string_view colour = cls == kNaN      ? kNotANumber
                                    : cls == kBelow  ? kNegative
                                    : cls == kNil    ? kZero
                                                     : kShades[static_cast<std::size_t>(cls)];
    out += path(colour, paths[static_cast<std::size_t>(cls + 4)], "area");
  }
  out += "</g>\n"_html;
  if (anyAbsent) {
    out += textAt(box.right(), noteY(key), "end", "white: the period has no such land unit",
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
  out += timeAxis(time, box, text.xLabel);
  out += "</svg>\n"_html;
  return out;
}

}  // namespace cropzone::report
