/*
 * Turns the CSV files of a pestpp-ies case into one EnsembleData and draws that as an HTML section
 * with three SVG charts. readEnsemble reads the objective functions first, because they tell which
 * iteration's ensembles to open, then the tables that name the parameters and observations, and
 * last the prior and posterior ensembles. Values are joined to parameters and observations by
 * position, through name lists filled in the same order. ensembleSection takes the finished data,
 * writes a summary table and notes, picks what fits in a chart and hands that to the chart
 * functions. Cells without a number become NaN and are counted, and the charts step over them.
 */
#include "report/ensemble.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

#include "errors.h"
#include "inputs/files.h"
#include "numbers/numbers.h"
#include "report/svg.h"

namespace cropzone::report {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// --------------------------------------------------------------- reading

// A CSV that PEST++ or cropzone-pest wrote: its header's names (in small
// letters) and its rows, each cell a view into the file's text.
struct Csv {
  std::string path;
  // The cells in `rows` point into this text, so it has to stay with them unchanged. readEnsemble
  // copies names and groups into strings of their own before its Csv objects go.
  Buffer text;
  std::vector<std::string> header;
  std::vector<std::vector<std::string_view>> rows;
  std::vector<std::size_t> lines;  // each row's line, from 1

  // The column named `name`; RuleError at the header when there is none.
  std::size_t column(std::string_view name) const {
    // The header was put in small letters by readCsv and the comparison is exact, so `name` has to
    // be given in small letters. Of two columns with the same name the first is taken.
    const auto at = std::find(header.begin(), header.end(), name);
    if (at == header.end()) {
      throw RuleError("has no column " + quoted(name) + " in its header", Where{path, 1});
    }
    return static_cast<std::size_t>(at - header.begin());
  }
};

// Changes A to Z only and leaves other bytes as they are, so letters beyond ASCII in UTF-8 text
// stay whole and the result does not depend on the locale.
std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Cuts at each comma and gives quotes no meaning. Empty cells are kept so that positions still
// match the header: "a,,b" gives three cells and "a," gives two. The result has at least one cell,
// even for an empty line.
std::vector<std::string_view> cellsOf(std::string_view line) {
  std::vector<std::string_view> cells;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = line.find(',', start);
    // For the last cell `comma` is npos, and npos - start is still larger than what is left, so
    // substr takes the rest of the line. `start` is at most the line's length, which substr
    // accepts.
    cells.push_back(trimWhiteSpace(line.substr(start, comma - start)));
    if (comma == std::string_view::npos) return cells;
    start = comma + 1;
  }
}

// `writer` serves only the message for a file that cannot be loaded: it names the program that has
// to run first.
Csv readCsv(const std::string& path, std::string_view writer) {
  Csv csv;
  csv.path = path;
  try {
    csv.text = loadFile(path);
  } catch (const FileError& error) {
    throw FileError(error.message, error.path, error.errorNumber, error.systemText,
                    "(" + std::string(writer) + " writes it)");
  }
  const std::vector<std::string_view> lines = splitLines(decodeUtf8(csv.text.view(), path));
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (trimWhiteSpace(lines[k]).empty()) continue;
    // The first line that is not blank is the header. An empty `header` can serve as the sign that
    // none was read yet, because cellsOf returns at least one cell.
    if (csv.header.empty()) {
      for (const std::string_view cell : cellsOf(lines[k])) csv.header.push_back(lowered(cell));
      continue;
    }
    csv.rows.push_back(cellsOf(lines[k]));
    csv.lines.push_back(k + 1);
  }
  if (csv.header.empty()) throw RuleError("is empty: it has no header", Where{path});
  return csv;
}

// A cell as a number; NaN (counted) where it holds none, as PEST++ leaves a
// value it could not have.
double numberIn(std::string_view cell, std::size_t& missing) {
  double value = kNaN;
  // An infinite value counts as missing too, so what comes out is either finite or NaN.
  if (!parseDouble(cell, value) || !std::isfinite(value)) {
    ++missing;
    return kNaN;
  }
  return value;
}

// A cell of cropzone-pest's tables, which must be a number.
double requiredNumber(const Csv& csv, std::size_t row, std::size_t column) {
  // A row may be shorter than the header. The missing cell is then read as an empty one, not from
  // beyond the row's end.
  const std::string_view cell = column < csv.rows[row].size() ? csv.rows[row][column] : "";
  double value = 0;
  if (!parseDouble(cell, value)) {
    // The column is counted from 1 in the message, as the line is.
    throw ConversionError("Invalid double", cell, {}, Where{csv.path, csv.lines[row], column + 1});
  }
  return value;
}

std::string_view cellAt(const Csv& csv, std::size_t row, std::size_t column) {
  return column < csv.rows[row].size() ? csv.rows[row][column] : std::string_view();
}

// An ensemble (a row per realization, a column per name): for each name of
// `names`, its value in every realization.
std::vector<std::vector<double>> ensembleValues(const Csv& csv, const std::vector<std::string>& names,
                                                std::size_t& missing) {
  // One entry for each name, in the order of `names`, also for names without a column: the caller
  // assigns the entries by index, so none may be left out.
  std::vector<std::vector<double>> values(names.size());
  std::map<std::string, std::size_t> columns;
  // Starts at 1 because the first column of a PEST++ ensemble holds the realization's name, which
  // must not be matched as a parameter or observation.
  for (std::size_t c = 1; c < csv.header.size(); ++c) columns[csv.header[c]] = c;
  for (std::size_t k = 0; k < names.size(); ++k) {
    const auto at = columns.find(lowered(names[k]));
    // The entry stays an empty list, for which rangeOf gives an empty Range, and the charts then
    // draw no bar.
    if (at == columns.end()) continue;  // fixed and tied ones may be left out
    for (std::size_t r = 0; r < csv.rows.size(); ++r) {
      values[k].push_back(numberIn(cellAt(csv, r, at->second), missing));
    }
  }
  return values;
}

}  // namespace

// Reads seven tables in all and throws at the first that cannot be loaded or lacks a needed
// column, so a caller gets complete data or none.
EnsembleData readEnsemble(const std::string& directory, const std::string& tag) {
  EnsembleData data;
  data.directory = directory;
  data.tag = tag;
  // The separator belongs to `base`: directory "runs" and tag "a" give "runs/a.phi.actual.csv",
  // while "." or an empty directory gives "a.phi.actual.csv".
  const std::string base = directory.empty() || directory == "." ? std::string() : directory + "/";
  const std::string ies = "pestpp-ies " + tag + ".pst";

  const Csv phi = readCsv(base + tag + ".phi.actual.csv", ies);
  const std::size_t iterationColumn = phi.column("iteration");
  const std::size_t mean = phi.column("mean"), smallest = phi.column("min"), largest = phi.column("max");
  // Every column to the right of "max" is taken as a realization, so this relies on the order of
  // the columns and not on their names.
  const std::size_t firstMember = largest + 1;
  for (std::size_t r = 0; r < phi.rows.size(); ++r) {
    PhiIteration row;
    // The iteration has to be a number, since it later selects the ensemble files. The objective
    // functions beside it may be missing.
    row.iteration = static_cast<int>(requiredNumber(phi, r, iterationColumn));
    row.mean = numberIn(cellAt(phi, r, mean), data.missingValues);
    row.smallest = numberIn(cellAt(phi, r, smallest), data.missingValues);
    row.largest = numberIn(cellAt(phi, r, largest), data.missingValues);
    for (std::size_t c = firstMember; c < phi.header.size(); ++c) {
      const std::string_view cell = cellAt(phi, r, c);
      double value = kNaN;
      // An empty cell becomes NaN without being counted as missing, while one with text that is no
      // finite number is counted. Either way a value is appended, so `members` keeps one entry per
      // realization column.
      if (!cell.empty()) value = numberIn(cell, data.missingValues);
      row.members.push_back(value);
    }
    data.phi.push_back(std::move(row));
  }
  // ensembleSection takes the first element of `phi` without a check and relies on this.
  if (data.phi.empty()) {
    throw RuleError("holds no iteration: pestpp-ies has not evaluated the prior ensemble yet",
                    Where{phi.path});
  }

  // What each parameter and observation stands for.
  const Csv parameters = readCsv(base + "pest-" + tag + "-parameters.csv", "cropzone-pest");
  // All columns are looked up before any row is read, so a table of the wrong shape is reported at
  // its header.
  const std::size_t pName = parameters.column("name"), pFile = parameters.column("file"),
                    pLand = parameters.column("land_unit"), pValue = parameters.column("value"),
                    pLower = parameters.column("lower"), pUpper = parameters.column("upper"),
                    pTransform = parameters.column("transform");
  std::vector<std::string> parameterNames;
  for (std::size_t r = 0; r < parameters.rows.size(); ++r) {
    EnsembleParameter p;
    p.name = std::string(cellAt(parameters, r, pName));
    p.file = std::string(cellAt(parameters, r, pFile));
    p.land = std::string(cellAt(parameters, r, pLand));
    p.transform = std::string(cellAt(parameters, r, pTransform));
    p.value = requiredNumber(parameters, r, pValue);
    p.lower = requiredNumber(parameters, r, pLower);
    p.upper = requiredNumber(parameters, r, pUpper);
    // Filled in step with `data.parameters`, so that index k means the same parameter in both. The
    // name has to be copied before the next line moves `p` away.
    parameterNames.push_back(p.name);
    data.parameters.push_back(std::move(p));
  }
  const Csv observations = readCsv(base + "pest-" + tag + "-observations.csv", "cropzone-pest");
  const std::size_t oName = observations.column("name"), oMeasured = observations.column("measured"),
                    oGroup = observations.column("group"), oTime = observations.column("time"),
                    oValue = observations.column("value"), oWeight = observations.column("weight");
  std::vector<std::string> observationNames;
  for (std::size_t r = 0; r < observations.rows.size(); ++r) {
    EnsembleObservation o;
    o.name = std::string(cellAt(observations, r, oName));
    o.measured = std::string(cellAt(observations, r, oMeasured));
    o.group = std::string(cellAt(observations, r, oGroup));
    o.time = requiredNumber(observations, r, oTime);
    o.value = requiredNumber(observations, r, oValue);
    o.weight = requiredNumber(observations, r, oWeight);
    // As with the parameters: index k in this list and in `data.observations` must stay the same
    // observation.
    observationNames.push_back(o.name);
    data.observations.push_back(std::move(o));
  }

  // The prior and the ensembles of the last iteration that has them.
  data.posteriorIteration = 0;
  // The highest iteration, not the last row's, so the order of the rows does not matter. With
  // iteration 0 alone the posterior is read from the same files as the prior.
  for (const PhiIteration& row : data.phi) data.posteriorIteration = std::max(data.posteriorIteration, row.iteration);
  const auto ensemble = [&](int iteration, std::string_view kind) {
    // Tag "a", iteration 3 and kind "par" give "a.3.par.csv".
    return readCsv(base + tag + "." + std::to_string(iteration) + "." + std::string(kind) + ".csv", ies);
  };
  const Csv priorParameters = ensemble(0, "par");
  const Csv priorObservations = ensemble(0, "obs");
  const Csv posteriorParameters = ensemble(data.posteriorIteration, "par");
  const Csv posteriorObservations = ensemble(data.posteriorIteration, "obs");
  // The numbers of realizations are the rows of the observation ensembles. ensembleSection
  // compares the two to tell how many were dropped.
  data.priorRealizations = priorObservations.rows.size();
  data.posteriorRealizations = posteriorObservations.rows.size();
  std::vector<std::vector<double>> values = ensembleValues(priorParameters, parameterNames, data.missingValues);
  // Safe to index by k because ensembleValues returns one list per name and the names follow
  // `data.parameters`. The lists are moved out, and `values` is assigned anew before it is used
  // again.
  for (std::size_t k = 0; k < values.size(); ++k) data.parameters[k].prior = std::move(values[k]);
  values = ensembleValues(posteriorParameters, parameterNames, data.missingValues);
  for (std::size_t k = 0; k < values.size(); ++k) data.parameters[k].posterior = std::move(values[k]);
  values = ensembleValues(priorObservations, observationNames, data.missingValues);
  for (std::size_t k = 0; k < values.size(); ++k) data.observations[k].prior = std::move(values[k]);
  values = ensembleValues(posteriorObservations, observationNames, data.missingValues);
  for (std::size_t k = 0; k < values.size(); ++k) data.observations[k].posterior = std::move(values[k]);
  return data;
}

// ------------------------------------------------------------- drawing

namespace {

constexpr double kLeft = kChartLeft;
constexpr double kRight = kChartRight;
constexpr double kPlotHeight = 240;
// Room below a plot for what is written there: tick labels 16 or 18 below its edge and the axis
// title 36 below.
constexpr double kBottom = 52;
constexpr std::string_view kPriorColour = "#b9b9b9";
constexpr std::string_view kPosteriorColour = "#1f77b4";
constexpr std::string_view kMeasuredColour = "#d62728";
// The most parameter rows and observation panels a chart draws.
constexpr std::size_t kMostParameterRows = 40;
constexpr std::size_t kMostPanels = 8;

Markup c(double value) { return coordinate(value); }

// The extent and mean of a set of values. It starts with `lo` above `hi`, at opposite infinities,
// so that the first value added sets both. Until then the bounds are not usable, so callers ask
// empty() first.
struct Range {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  double sum = 0;
  std::size_t count = 0;
  void add(double v) {
    // A value that cannot be drawn changes neither the bounds nor the sum nor the count, so the
    // mean is that of the same values the range covers.
    if (!drawable(v)) return;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
    sum += v;
    ++count;
  }
  bool empty() const { return count == 0; }
  // Needs at least one value added: with a count of 0 this would be 0 / 0, a NaN.
  double mean() const { return sum / static_cast<double>(count); }
};

Range rangeOf(const std::vector<double>& values) {
  Range r;
  for (const double v : values) r.add(v);
  return r;
}

// The shared legend along the chart's top, appended to `out`; where its
// rows end.
double legendAt(Markup& out, const std::vector<std::pair<std::string_view, std::string>>& entries) {
  Legend drawn = legend(entries);
  out += drawn.markup;
  return drawn.bottom;
}

// A path with a fill, or a stroke, of `d`.
Markup filledPath(std::string_view colour, const std::string& d) {
  return "<path fill=\""_html + colour + "\" d=\""_html + Markup(d) + "\"/>\n"_html;
}
Markup strokedPath(std::string_view colour, double width, const std::string& d) {
  return "<path fill=\"none\" stroke=\""_html + colour + "\" stroke-width=\""_html + c(width) +
         "\" d=\""_html + Markup(d) + "\"/>\n"_html;
}

std::string point(double x, double y) { return c(x).text + " " + c(y).text; }

// A square of side 3 centred at (x, y), as a piece of a path.
std::string dot(double x, double y) {
  // Starts at the upper left corner, goes 3 right, 3 down and 3 left, and closes. A dot at (10,
  // 20) starts at (8.5, 18.5). Being a closed piece of its own, it can be strung with others into
  // one path element.
  return "M" + point(x - 1.5, y - 1.5) + "h3v3h-3z";
}

// A linear value axis along the left of a plot from `top` to `bottom`, its
// labels in the page's number format.
Markup leftAxis(const Axis& axis, double top, double bottom, double left, double right,
                const std::string& title) {
  Markup out = "<g class=\"axis\">\n"_html;
  const NumberFormat format = tickFormat(axis);
  // The limit keeps the loop finite should the step be too small to ever reach the end.
  for (int k = 0; k < 50; ++k) {
    const double v = axis.lo + k * axis.step;
    // Half a step of tolerance keeps the last tick when rounding puts it just above `hi`. For 0 to
    // 1 in steps of 0.2, the tick at 1 is drawn and 1.2 is beyond 1.1. Written as a negation, the
    // test also stops at a NaN.
    if (!(v <= axis.hi + axis.step / 2)) break;
    // SVG's y grows downwards, so `lo` lies at `bottom` and `hi` at `top`. The axis must have `hi`
    // above `lo`; axisOf sees to that by widening a single value.
    const double y = bottom - (v - axis.lo) / (axis.hi - axis.lo) * (bottom - top);
    out += "<line x1=\""_html + c(left) + "\" y1=\""_html + c(y) + "\" x2=\""_html + c(right) +
           "\" y2=\""_html + c(y) + "\" class=\"grid\"/>"_html;
    out += textAt(left - 6, y + 4, "end", formatNumber(v, format));
  }
  if (!title.empty()) {
    const double middle = (top + bottom) / 2;
    // Turned about its own anchor point, so the title reads upwards and stays centred on the
    // plot's height.
    out += textAt(16, middle, "middle", title,
                      Markup("transform=\"rotate(-90 16 " + c(middle).text + ")\" class=\"title\""));
  }
  return out + "</g>\n"_html;
}

// The same along the bottom.
Markup bottomAxis(const Axis& axis, double left, double right, double top, double bottom,
                  const std::string& title) {
  Markup out = "<g class=\"axis\">\n"_html;
  const NumberFormat format = tickFormat(axis);
  for (int k = 0; k < 50; ++k) {
    const double v = axis.lo + k * axis.step;
    if (!(v <= axis.hi + axis.step / 2)) break;
    // Here the coordinate grows with the value, so `lo` is at the left, unlike on the vertical
    // axis.
    const double x = left + (v - axis.lo) / (axis.hi - axis.lo) * (right - left);
    out += "<line x1=\""_html + c(x) + "\" y1=\""_html + c(top) + "\" x2=\""_html + c(x) + "\" y2=\""_html +
           c(bottom) + "\" class=\"grid\"/>"_html;
    out += textAt(x, bottom + 18, "middle", formatNumber(v, format));
  }
  out += textAt((left + right) / 2, bottom + 36, "middle", title, "class=\"title\""_html);
  return out + "</g>\n"_html;
}

// An axis that spans `range` in round steps, not stretched to zero (heads
// of 50 m vary by centimetres), with room when it is a single value.
Axis axisOf(Range range, int ticks) {
  if (range.empty()) return niceAxis(0, 1, ticks);
  if (range.lo == range.hi) {
    // A tenth of the value to either side: 50 becomes 45 to 55. For 0 a tenth would be nothing, so
    // it becomes -1 to 1. Without this the axis would have no width and the charts would divide by
    // zero.
    const double pad = range.lo == 0 ? 1 : std::fabs(range.lo) * 0.1;
    range.lo -= pad;
    range.hi += pad;
  }
  // The step comes from the width of the range alone, then both ends are moved outwards to
  // multiples of it. With a step of 0.05, values from 50.02 to 50.17 get an axis from 50.00 to
  // 50.20.
  const double step = niceAxis(0, range.hi - range.lo, ticks).step;
  return Axis{std::floor(range.lo / step) * step, std::ceil(range.hi / step) * step, step};
}

// The objective function by iteration, on a scale of powers of ten.
Markup phiChart(const EnsembleData& data) {
  ChartText text{"chart-ensemble-phi", "Objective function by iteration", "iteration (0: the prior ensemble)",
                 "objective function"};
  Range all;
  // Taken over the bounds and the realizations together: `hi` sets the top of the scale, and `lo`
  // is used when the scale is linear.
  for (const PhiIteration& row : data.phi) {
    all.add(row.smallest);
    all.add(row.largest);
    for (const double v : row.members) all.add(v);
  }
  // Powers of ten from the smallest positive value to the largest.
  double least = std::numeric_limits<double>::infinity();
  // Values of zero or less are passed over, as they have no logarithm. If nothing positive is
  // found, `least` stays infinite and the chart falls back to a linear scale.
  for (const PhiIteration& row : data.phi) {
    for (const double v : row.members) {
      if (drawable(v) && v > 0) least = std::min(least, v);
    }
    if (drawable(row.smallest) && row.smallest > 0) least = std::min(least, row.smallest);
  }
  const bool logScale = std::isfinite(least) && all.hi > 0;
  const int lowPower = logScale ? static_cast<int>(std::floor(std::log10(least))) : 0;
  // At least one power above the lowest, so that toY does not divide by zero. Values from 35 to
  // 4200 give powers 1 to 4, an axis from 10 to 10000; values that are all 100 give 2 to 3.
  const int highPower = logScale ? std::max(lowPower + 1, static_cast<int>(std::ceil(std::log10(all.hi)))) : 1;
  Markup body;
  const double legendBottom =
      legendAt(body, {{kPriorColour, "range of the realizations"},
                            {kPosteriorColour, "mean"},
                            {"#555555", "a realization"}});
  const double top = legendBottom + 24, bottom = top + kPlotHeight;
  const double left = kLeft, right = kChartWidth - kRight;
  const auto toY = [&](double v) {
    // The linear scale. The tiny lower limit avoids a division by zero when all values are equal;
    // they then lie on the bottom line.
    if (!logScale) return bottom - (v - all.lo) / std::max(all.hi - all.lo, 1e-300) * (bottom - top);
    // A value of zero or less is drawn on the bottom line, since its logarithm does not exist.
    const double p = std::log10(std::max(v, std::pow(10.0, lowPower)));
    return bottom - (p - lowPower) / (highPower - lowPower) * (bottom - top);
  };
  const std::size_t n = data.phi.size();
  const auto toX = [&](std::size_t k) {
    // A single iteration stands in the middle, which also avoids dividing by n - 1 = 0. Several
    // are spread evenly, the first and last 20 inside the frame.
    return n == 1 ? (left + right) / 2 : left + 20 + static_cast<double>(k) / static_cast<double>(n - 1) * (right - left - 40);
  };
  Markup out = openChart(text, bottom + kBottom) + body;
  // The axis: each power of ten (every second or more when there are many).
  out += "<g class=\"axis\">\n"_html;
  // The span divided by 8, rounded up, so that at most nine lines are drawn: a span of 8 powers
  // gives every one, 9 gives every second, 17 every third.
  const int every = std::max(1, (highPower - lowPower + 7) / 8);
  for (int p = lowPower; logScale && p <= highPower; p += every) {
    const double y = toY(std::pow(10.0, p));
    out += "<line x1=\""_html + c(left) + "\" y1=\""_html + c(y) + "\" x2=\""_html + c(right) +
           "\" y2=\""_html + c(y) + "\" class=\"grid\"/>"_html;
    // Powers below a million in full, the others as the page writes large
    // numbers ("10×10⁶").
    const NumberFormat format{p < 6 ? 0 : p - p % 3, 0};
    out += textAt(left - 6, y + 4, "end", formatNumber(std::pow(10.0, p), format));
  }
  const double middle = (top + bottom) / 2;
  out += textAt(16, middle, "middle", logScale ? text.yLabel + ", log scale" : text.yLabel,
                    Markup("transform=\"rotate(-90 16 " + c(middle).text + ")\" class=\"title\""));
  for (std::size_t k = 0; k < n; ++k) {
    out += textAt(toX(k), bottom + 16, "middle", std::to_string(data.phi[k].iteration));
  }
  out += textAt((left + right) / 2, bottom + 36, "middle", text.xLabel, "class=\"title\""_html);
  out += "</g>\n"_html;
  out += "<rect x=\""_html + c(left) + "\" y=\""_html + c(top) + "\" width=\""_html + c(right - left) +
         "\" height=\""_html + c(bottom - top) + "\" class=\"frame\"/>\n"_html;
  // The band of the realizations, the mean, each realization.
  std::string band, upper, lower, mean, dots;
  // The band's outline is built from both ends: `upper` runs left to right and `lower` has each
  // new point put in front, so it runs right to left. Joined and closed they go once around the
  // band. An iteration without both bounds is left out of both halves, which keeps them matched.
  for (std::size_t k = 0; k < n; ++k) {
    const PhiIteration& row = data.phi[k];
    const double x = toX(k);
    if (drawable(row.largest) && drawable(row.smallest)) {
      upper += (upper.empty() ? "M" : "L") + point(x - (n == 1 ? 6 : 0), toY(row.largest));
      lower = "L" + point(x - (n == 1 ? 6 : 0), toY(row.smallest)) + lower;
      // One iteration alone would give a band without width, so it gets a second pair of points
      // and becomes a bar 12 wide around x.
      if (n == 1) {
        upper += "L" + point(x + 6, toY(row.largest));
        lower = "L" + point(x + 6, toY(row.smallest)) + lower;
      }
    }
    if (drawable(row.mean)) mean += (mean.empty() ? "M" : "L") + point(x, toY(row.mean));
    for (const double v : row.members) {
      if (drawable(v)) dots += dot(x, toY(v));
    }
  }
  if (!upper.empty()) band = upper + lower + "Z";
  // The order is the stacking order: the band first, so that the dots and then the mean lie on top
  // of it.
  if (!band.empty()) out += filledPath(kPriorColour, band);
  if (!dots.empty()) out += filledPath("#555555", dots);
  if (!mean.empty()) {
    // A path that only moves to a point draws no stroke, so a very short line is added to make the
    // single mean visible.
    if (n == 1) mean += "h0.1";
    out += strokedPath(kPosteriorColour, 2, mean);
  }
  return out + "</svg>\n"_html;
}

// Each parameter's realizations, prior against posterior, as the place
// between its bounds.
Markup parametersChart(const EnsembleData& data, const std::vector<std::size_t>& shown) {
  // `shown` holds indices into `data.parameters`, a row each from top to bottom. The pieces of all
  // rows are gathered in three paths, one per colour.
  ChartText text{"chart-ensemble-parameters", "Parameters: prior against posterior",
                 "place between the parameter's lower bound (0) and upper bound (1)", ""};
  constexpr double kRow = 18, kLabels = 150;
  Markup body;
  const double legendBottom =
      legendAt(body, {{kPriorColour, "prior: realizations' range"},
                          {kPosteriorColour, "posterior (iteration " + std::to_string(data.posteriorIteration) + ")"},
                          {"#222222", "mean"}});
  const double top = legendBottom + 20, bottom = top + kRow * static_cast<double>(shown.size());
  const double left = kLabels, right = kChartWidth - kRight;
  Markup out = openChart(text, bottom + kBottom) + body;
  out += bottomAxis(niceAxis(0, 1, 5), left, right, top, bottom, text.xLabel);
  std::string prior, posterior, means;
  for (std::size_t k = 0; k < shown.size(); ++k) {
    const EnsembleParameter& p = data.parameters[shown[k]];
    const double y = top + kRow * static_cast<double>(k) + kRow / 2;
    out += textAt(left - 6, y + 4, "end", p.name);
    const double width = p.upper - p.lower;
    const auto toX = [&](double v) {
      // Scales by the parameter's own bounds so that different units share one axis: with bounds 2
      // and 10, the value 4 lies at 0.25. Equal bounds have no such place and give the middle.
      // Values outside the bounds are then held at the plot's edge.
      const double place = width > 0 ? (v - p.lower) / width : 0.5;
      return left + std::clamp(place, 0.0, 1.0) * (right - left);
    };
    const Range before = rangeOf(p.prior), after = rangeOf(p.posterior);
    if (!before.empty()) {
      // The prior's bar takes y - 6 to y - 1 and the posterior's y to y + 5, so they never overlap
      // in the row's height of 18. A bar is at least 1 wide, to show even when all realizations
      // agree.
      prior += "M" + point(toX(before.lo), y - 6) + "H" + c(std::max(toX(before.hi), toX(before.lo) + 1)).text +
               "v5H" + c(toX(before.lo)).text + "z";
      // The mean's line is 7 high against the bar's 5, so it stands out by 1 above and below.
      means += "M" + point(toX(before.mean()), y - 7) + "v7";
    }
    if (!after.empty()) {
      posterior += "M" + point(toX(after.lo), y) + "H" + c(std::max(toX(after.hi), toX(after.lo) + 1)).text +
                   "v5H" + c(toX(after.lo)).text + "z";
      means += "M" + point(toX(after.mean()), y - 1) + "v7";
    }
  }
  if (!prior.empty()) out += filledPath(kPriorColour, prior);
  if (!posterior.empty()) out += filledPath(kPosteriorColour, posterior);
  if (!means.empty()) out += strokedPath("#222222", 1.5, means);
  return out + "</svg>\n"_html;
}

// The measured values of each group over time, beside the range of what the
// prior and the posterior realizations simulated at each: a panel a group.
Markup observationsChart(const EnsembleData& data, const std::vector<std::string>& groups) {
  ChartText text{"chart-ensemble-observations", "Measured against simulated", "time", ""};
  constexpr double kPanel = 150, kPanelGap = 70;
  Markup body;
  const double legendBottom =
      legendAt(body, {{kMeasuredColour, "measured"},
                          {kPriorColour, "prior realizations' range"},
                          {kPosteriorColour, "posterior realizations' range"}});
  const double left = kLeft, right = kChartWidth - kRight;
  double top = legendBottom + 36;
  Markup panels;
  for (const std::string& group : groups) {
    // The axes cover the measured values and both ensembles together, so that the bars and marks
    // of the panel fit in its frame.
    Range times, values;
    for (const EnsembleObservation& o : data.observations) {
      if (o.group != group) continue;
      times.add(o.time);
      values.add(o.value);
      for (const double v : o.prior) values.add(v);
      for (const double v : o.posterior) values.add(v);
    }
    const Axis x = axisOf(times, 6), y = axisOf(values, 4);
    const double bottom = top + kPanel;
    panels += textAt(left, top - 8, "start", group, "class=\"title\""_html);
    panels += leftAxis(y, top, bottom, left, right, "");
    panels += bottomAxis(x, left, right, top, bottom, "");
    panels += "<rect x=\""_html + c(left) + "\" y=\""_html + c(top) + "\" width=\""_html + c(right - left) +
              "\" height=\""_html + c(kPanel) + "\" class=\"frame\"/>\n"_html;
    const auto toX = [&](double v) { return left + (v - x.lo) / (x.hi - x.lo) * (right - left); };
    const auto toY = [&](double v) { return bottom - (v - y.lo) / (y.hi - y.lo) * kPanel; };
    // A range's bar, at least 2 high, so that a narrow one shows.
    const auto bar = [&](double at, const Range& r) {
      // On the page the larger value has the smaller y, so `high` is the upper edge and low - high
      // is the bar's height.
      double high = toY(r.hi), low = toY(r.lo);
      if (low - high < 2) {
        const double middle = (high + low) / 2;
        high = middle - 1;
        low = middle + 1;
      }
      return "M" + point(at, high) + "h4V" + c(low).text + "h-4z";
    };
    std::string prior, posterior, measured;
    for (const EnsembleObservation& o : data.observations) {
      if (o.group != group || !drawable(o.time)) continue;
      const double at = toX(o.time);
      const Range before = rangeOf(o.prior), after = rangeOf(o.posterior);
      // The prior's bar fills at - 5 to at - 1 and the posterior's at + 1 to at + 5, leaving the
      // middle free where the measured mark is centred.
      if (!before.empty()) prior += bar(at - 5, before);
      if (!after.empty()) posterior += bar(at + 1, after);
      if (drawable(o.value)) {
        const double v = toY(o.value);
        // A diamond 8 wide and 8 high around the measured value, drawn from its top corner
        // clockwise.
        measured += "M" + point(at, v - 4) + "l4 4l-4 4l-4 -4z";
      }
    }
    if (!prior.empty()) panels += filledPath(kPriorColour, prior);
    if (!posterior.empty()) panels += filledPath(kPosteriorColour, posterior);
    if (!measured.empty()) panels += filledPath(kMeasuredColour, measured);
    top = bottom + kPanelGap;
  }
  // After the loop `top` is one gap below the last panel; taking the gap off gives that panel's
  // bottom edge. Only now is the height known, which is why the panels were collected apart and
  // openChart comes after them.
  const double height = top - kPanelGap + kBottom;
  Markup out = openChart(text, height) + body + panels;
  out += textAt((left + right) / 2, height - 12, "middle", "time, in the model's time unit",
                    "class=\"title\""_html);
  return out + "</svg>\n"_html;
}

Markup figureOf(std::string_view id, std::string_view caption, const Markup& explanation, const Markup& chart) {
  return "<figure id=\"figure-"_html + id + "\">\n<figcaption>"_html + caption + "</figcaption>\n<p>"_html +
         explanation + "</p>\n"_html + chart + "</figure>\n"_html;
}

Markup codeText(std::string_view text) { return "<code>"_html + text + "</code>"_html; }

}  // namespace

// Needs at least one iteration in `data.phi`, which readEnsemble makes sure of. The table's rows
// are appended to `out` as they are called, so their order here is their order on the page.
Markup ensembleSection(const EnsembleData& data) {
  const std::string tag = data.tag;
  // The first row of the table is taken as the prior, while the last iteration is looked up by its
  // number.
  const PhiIteration& first = data.phi.front();
  const PhiIteration& last = *std::max_element(data.phi.begin(), data.phi.end(),
                                               [](const PhiIteration& a, const PhiIteration& b) {
                                                 return a.iteration < b.iteration;
                                               });
  Markup out = "<section id=\"ensemble\">\n<h2>Ensemble</h2>\n<p>The results of the PEST++ case "_html +
               codeText(tag) + " (cropzone-pest) that pestpp-ies wrote in "_html + codeText(data.directory) +
               ": "_html + codeText(tag + ".phi.actual.csv") + ", the ensembles of iterations 0 and "_html +
               std::to_string(data.posteriorIteration) + " ("_html +
               codeText(tag + "." + std::to_string(data.posteriorIteration) + ".par.csv") + ", "_html +
               codeText(tag + "." + std::to_string(data.posteriorIteration) + ".obs.csv") +
               "), with what each name stands for in "_html + codeText("pest-" + tag + "-parameters.csv") +
               " and "_html + codeText("pest-" + tag + "-observations.csv") + ".</p>\n<table>\n"_html;
  const auto row = [&](std::string_view name, const std::string& value) {
    out += "<tr><th>"_html + name + "</th><td class=\"number\">"_html + value + "</td></tr>\n"_html;
  };
  row("Iterations", std::to_string(last.iteration));
  row("Realizations, prior to posterior", std::to_string(data.priorRealizations) + " to " +
                                              std::to_string(data.posteriorRealizations));
  row("Mean objective function, prior", shortNumber(first.mean));
  row("Mean objective function, iteration " + std::to_string(last.iteration), shortNumber(last.mean));
  // A mean of zero, or a NaN, fails the first test, so no reduction is written that would divide
  // by it. From 200 to 50 the reduction is 75 %; a mean that grew gives a negative one.
  if (first.mean > 0 && std::isfinite(last.mean)) {
    row("Reduction", shortNumber(100 * (1 - last.mean / first.mean)) + " %");
  }
  row("Parameters, observations", std::to_string(data.parameters.size()) + ", " +
                                      std::to_string(data.observations.size()));
  out += "</table>\n"_html;
  if (data.posteriorRealizations < data.priorRealizations) {
    out += "<p class=\"note\">"_html +
           std::to_string(data.priorRealizations - data.posteriorRealizations) +
           " realization(s) were dropped: their runs failed (the forward run exited non-zero, which "
           "PEST++ records in "_html +
           codeText(tag + ".rec") + " and "_html + codeText(tag + ".rmr") +
           ") or their objective function was beyond PEST++'s limit.</p>\n"_html;
  }
  if (data.missingValues > 0) {
    out += "<p class=\"note\">"_html + std::to_string(data.missingValues) +
           " value(s) of PEST++'s tables held no number and are left out of the charts.</p>\n"_html;
  }

  out += figureOf(kEnsembleCharts[0], "Objective function by iteration",
                  "Each realization's objective function (the sum of its squared weighted residuals "
                  "against the measured values as given), the range of them and their mean, on a "
                  "scale of powers of ten; iteration 0 is the prior ensemble."_html,
                  phiChart(data));

  // The adjustable parameters first; of more than a chart holds, those that
  // moved most between the prior and the posterior.
  std::vector<std::size_t> shown;
  for (std::size_t k = 0; k < data.parameters.size(); ++k) {
    if (data.parameters[k].transform != "fixed" && data.parameters[k].transform != "tied") shown.push_back(k);
  }
  // How far the mean went as a share of the parameter's bounds, so that parameters of different
  // units can be ranked: from 0.5 to 1.0 within 0 to 2 is 0.25. Without values or a width between
  // the bounds it is 0, which ranks the parameter last.
  const auto moved = [&](std::size_t k) {
    const EnsembleParameter& p = data.parameters[k];
    const Range a = rangeOf(p.prior), b = rangeOf(p.posterior);
    if (a.empty() || b.empty() || !(p.upper > p.lower)) return 0.0;
    return std::fabs(b.mean() - a.mean()) / (p.upper - p.lower);
  };
  std::string more;
  if (shown.size() > kMostParameterRows) {
    // Ranked by movement, cut, then sorted by index again so that the rows appear in the order of
    // the parameter table. The stable sort lets parameters that moved equally keep that order at
    // the cut. The sentence for the reader needs the full count, so it is made before the resize.
    std::stable_sort(shown.begin(), shown.end(), [&](std::size_t a, std::size_t b) { return moved(a) > moved(b); });
    more = " The " + std::to_string(kMostParameterRows) + " of " + std::to_string(shown.size()) +
           " adjustable parameters whose mean moved most; the others are in the ensembles' tables.";
    shown.resize(kMostParameterRows);
    std::sort(shown.begin(), shown.end());
  }
  out += figureOf(kEnsembleCharts[1], "Parameters: prior against posterior",
                  "Each adjustable parameter's realizations, as their place between the parameter's "
                  "bounds: the prior's range above, the posterior's below, each with its mean. A "
                  "parameter's name says its file and land unit (lkp_3: leakage_props, land unit 3; "
                  "pest-"_html + tag + "-parameters.csv lists them)."_html + more,
                  parametersChart(data, shown));

  std::vector<std::string> groups;
  for (const EnsembleObservation& o : data.observations) {
    // Groups are listed in the order they first appear in the observation table, and that is also
    // the order of the panels and decides which are kept.
    if (std::find(groups.begin(), groups.end(), o.group) == groups.end()) groups.push_back(o.group);
  }
  std::string others;
  if (groups.size() > kMostPanels) {
    others = " The first " + std::to_string(kMostPanels) + " of " + std::to_string(groups.size()) +
             " measured names; the others are in the ensembles' tables.";
    groups.resize(kMostPanels);
  }
  out += figureOf(kEnsembleCharts[2], "Measured against simulated",
                  "For each measured name, over the model's time: the measured values, and beside each "
                  "the range of what the prior realizations (left) and the posterior ones (right) "
                  "simulated there."_html + others,
                  observationsChart(data, groups));
  return out + "</section>\n"_html;
}

}  // namespace cropzone::report
