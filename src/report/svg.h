// Charts as inline SVG for the report page: rates stacked as steps over the
// model's time, step lines over it, horizontal bars per land unit, and a heat
// map. Each chart is one <svg> element with its title, labelled axes and a
// legend, readable without a script and in print. Shapes of one series are
// drawn as one path, so that a chart of a thousand periods stays small.
//
// The text is the same for the same numbers: coordinates are written with
// one decimal, numbers with std::to_chars, never through the locale. Every
// text a chart is given (its id, title, axis titles, labels, colours) is
// escaped where it goes into the SVG; what a chart returns is markup.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report/dates.h"
#include "report/markup.h"

namespace cropzone::report {

// How the numbers of one axis, legend or table column are written, so that
// they read alike: plain digits grouped in threes (by a space, as SI
// writes them) from 0.001 up to a million, the engineering form
// (a mantissa below 1000 times 10 to a multiple of 3, "12.5×10⁶") past it
// and below it. `decimals` may be negative: -2 rounds to hundreds.
struct NumberFormat {
  int exponent = 0;  // a multiple of 3; 0: plain digits
  int decimals = 0;  // of the mantissa
};

// The format of a legend or scale whose largest magnitude is `largest`: its
// exponent, and 3 significant digits of the largest.
NumberFormat legendFormat(double largest);

// `value` written in `format`; NaN and the infinities as "NaN", "Infinity"
// and "-Infinity", and zero (of either sign) as "0".
std::string formatNumber(double value, const NumberFormat& format);

// A number in a table for a person to read: whole units, grouped, from
// 100000 to 1e15; else six significant digits, the whole part grouped
// ("43 762 958", "1 234.57", "0.000123457").
std::string shortNumber(double value);

// The largest magnitude a chart draws. Beyond it are no water rates but
// no-data values (the largest double, 1.7976931348623157e308, is a common
// one) and sums that overflowed: a round axis above them, or two of them
// stacked, lies past the range of doubles. Charts leave such values out,
// with infinities and NaN, and say how many they left out; values within it
// stack and scale far inside the range, so that every axis and coordinate is
// finite.
inline constexpr double kLargestDrawn = 1e300;

// Whether a chart draws `value`: finite and within kLargestDrawn of zero.
bool drawable(double value);

// An axis from `lo` to `hi` in steps of 1, 2 or 5 times a power of ten that
// covers the data's range (and zero) in about `ticks` steps. Bounds beyond
// 1e306 (a stack of a million values within kLargestDrawn) count as that
// limit and NaN as 0; a range narrower than 1e-300 (subnormal numbers and
// their like) shows as no range at all, the axis 0 to 1.
struct Axis {
  double lo, hi, step;
};
Axis niceAxis(double lo, double hi, int ticks = 5);

// The format of the ticks of `axis`: the exponent of its larger end, and the
// decimals its step needs.
NumberFormat tickFormat(const Axis& axis);

// One series of a chart: its label in the legend, the colour it is drawn in
// (both texts, escaped on the way in), and its values.
struct Series {
  std::string_view label;
  std::string_view colour;
  std::vector<double> values;  // one per column (or bar)
};

// What every chart has: an id (also of its title), a title, and the text of
// each axis; texts, escaped where they go into the chart.
struct ChartText {
  std::string id;
  std::string title;
  std::string xLabel;
  std::string yLabel;
};

// The columns of a per-period chart along the model's time: each column a
// stress period, or a block of neighbouring ones, as wide as its time.
struct TimeColumns {
  std::vector<double> edges;       // the start of each column and the end of the last
  std::vector<std::size_t> first;  // the first stress period (from 1) of each column
  bool evenly = false;             // no usable times: columns equally wide, no time row
  // With a calendar, the row under the periods gives round dates, not
  // round times.
  const Calendar* calendar = nullptr;
};

// The rates per column as areas stacked over each column's time, steps
// rather than columns: positive values upwards from zero, negative ones
// downwards. Below the plot the period numbers (as many as fit without
// touching) and the time. A value that is not drawable draws nothing, and a
// note above the plot says how many were left out.
Markup stackedSteps(const ChartText& text, const TimeColumns& columns,
                    const std::vector<Series>& series);

// One line per series, a step over each column's time (the rate holds from
// the column's start to its end, as MODFLOW 6 applies a stepwise series); a
// value that is not drawable breaks it, and the note above the plot counts
// it.
Markup stepLines(const ChartText& text, const TimeColumns& columns,
                 const std::vector<Series>& series);

// Horizontal bars, one row per label, the series stacked along it. With
// `lastIsRest`, the last row sums many others: the scale is set by the other
// rows, and the last bar is cut at the edge with its total written there.
// A value of the other rows that is not drawable draws nothing and is
// counted in a note; the last row's finite values are drawn up to the edge.
Markup horizontalBars(const ChartText& text, const std::vector<std::string>& labels,
                      const std::vector<Series>& series, bool lastIsRest);

// A heat map: `values[row * columns + column]`, not drawn where `present` is
// false. Rows are land units (from `rowFirst`, the first land unit of each
// row), columns blocks of periods along the model's time, each as wide as
// its time. Zero, negative and not-a-number values have colours of their
// own; positive ones take one of eight shades up to the largest.
struct HeatMapData {
  std::size_t rows = 0, columns = 0;
  std::vector<double> values;
  std::vector<bool> present;
  std::vector<std::size_t> rowFirst;     // first land unit (from 1) of each row
  TimeColumns time;                      // the columns along the time
  std::string_view unit;                 // the values' unit, for the legend
};
Markup heatMap(const ChartText& text, const HeatMapData& map);

// ------------------------------------------------ pieces of other drawings

// The frame every chart shares, in SVG units (pixels at 100 %): its width,
// and the room left of its plot and right of it.
inline constexpr double kChartWidth = 880;
inline constexpr double kChartLeft = 96;
inline constexpr double kChartRight = 40;

// A coordinate with one decimal, without a trailing ".0": markup, since
// only digits, a sign and a point make it.
Markup coordinate(double value);

// A text element at (x, y) showing `content` (escaped), anchored at its
// "start", "middle" or "end"; `attributes` are more of the element's own.
Markup textAt(double x, double y, std::string_view anchor, std::string_view content,
              const Markup& attributes = {});

// One swatch and label per entry (a colour and a text), from the chart's
// left along its top, in as many rows as its width needs; `bottom` is where
// the rows end.
struct Legend {
  Markup markup;
  double bottom = 12;
};
Legend legend(const std::vector<std::pair<std::string_view, std::string>>& entries);

// A rectangle appended to a path's data.
void appendRect(Markup& d, double x, double y, double width, double height);

// The opening <svg> element of a chart `height` high, with the chart's id
// and title.
Markup openChart(const ChartText& text, double height);

// The width of a label as drawn, counting code points, not bytes.
double labelWidth(std::string_view text);

}  // namespace cropzone::report
