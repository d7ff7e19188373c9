// The report page: one HTML file with its style inline and its charts as
// inline SVG, no script, no link to anything outside it, and nothing that
// changes from run to run (no date, no path of the working directory).
//
// The page is built as Markup (report/markup.h): literals written here with
// the _html suffix, the charts, and texts escaped on their way in. A text
// from outside (a tag, a file name, a line of an input, a check's detail)
// stays a string until it is appended, and appending a string escapes it.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "numbers/numbers.h"
#include "report/charts.h"
#include "report/markup.h"
#include "report/report.h"
#include "report/svg.h"

namespace cropzone::report {
namespace {

// The most columns a per-period chart draws; more periods are averaged in
// blocks, so that the page stays small at any size.
constexpr std::size_t kMaxColumns = 300;
// The most land units shown as bars of their own; the rest are summed.
constexpr std::size_t kMaxBars = 50;
// Closure rows shown: every period up to this many, else the largest.
constexpr std::size_t kAllClosureRows = 60;
constexpr std::size_t kLargestClosureRows = 20;

constexpr MarkupLiteral kStyle = R"(
body { font-family: system-ui, -apple-system, "Segoe UI", Roboto, sans-serif; color: #222;
  max-width: 920px; margin: 0 auto; padding: 16px; line-height: 1.4; }
h1 { font-size: 1.6em; margin-bottom: 0.2em; }
h2 { border-bottom: 2px solid #ccc; padding-bottom: 2px; margin-top: 1.6em; }
table { border-collapse: collapse; margin: 8px 0; }
th, td { border: 1px solid #ccc; padding: 3px 8px; text-align: left; vertical-align: top; }
td.number, th.number { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
code { font-family: ui-monospace, Menlo, Consolas, monospace; font-size: 0.92em; }
.ok { color: #1a7f37; font-weight: bold; }
.found { color: #b42318; font-weight: bold; }
.note { color: #6b4f00; }
.skipped { color: #666; }
ul.places { margin: 0; padding-left: 1.2em; }
figure { margin: 1.2em 0; break-inside: avoid; page-break-inside: avoid; }
figcaption { font-weight: bold; margin-bottom: 4px; }
figure p { margin: 2px 0 6px; color: #444; font-size: 0.92em; }
svg.chart { max-width: 100%; height: auto; font-size: 12px; font-family: inherit; }
svg.chart text { fill: #222; }
svg.chart text.title { font-weight: bold; }
svg.chart text.note { fill: #555; font-style: italic; }
svg.chart text.cut { fill: #fff; font-weight: bold; }
svg.chart .frame { fill: none; stroke: #999; stroke-width: 1; }
svg.chart .grid { stroke: #e4e4e4; stroke-width: 1; }
svg.chart .zero { stroke: #777; stroke-width: 1; }
svg.chart .tick { stroke: #777; stroke-width: 1; }
nav ul { padding-left: 1.2em; }
@media print { body { max-width: none; } nav { display: none; } a { color: inherit; } }
)"_html;

// The style of the map's drawings, on a page that has them.
constexpr MarkupLiteral kMapStyle = R"(svg.map { max-width: 100%; height: auto; font-size: 12px; font-family: inherit; }
svg.map text { fill: #222; }
svg.map text.note { fill: #555; font-style: italic; }
)"_html;

std::string placeText(const Where& where) {
  std::string text = wherePrefix(where);
  if (text.size() >= 2) text.resize(text.size() - 2);  // without the ": "
  return text;
}

Markup numberCell(double value) {
  return "<td class=\"number\">"_html + shortNumber(value) + "</td>"_html;
}

std::string plural(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + ' ' + std::string(count == 1 ? one : many);
}

// The columns of the per-period charts: each period its own up to
// kMaxColumns, else blocks of neighbouring periods; each as wide as its time.
struct PeriodColumns {
  TimeColumns time;                // the edges and first period (from 1) of each column
  std::vector<std::size_t> begin;  // index of that period; one more entry at the end
};

// The end of the last period, or, when its length is no usable time (a
// TDIS length that is negative, infinite or not a number), that of the
// period before it; a chart's time runs on for as long as there is.
double runEnd(const ReportData& data) {
  const PeriodSums& last = data.periods.back();
  const double end = last.time + last.length;
  if (std::isfinite(end) && end > last.time) return end;
  if (data.periods.size() >= 2) {
    const double previous = last.time - data.periods[data.periods.size() - 2].time;
    if (std::isfinite(last.time + previous) && last.time + previous > last.time) {
      return last.time + previous;
    }
  }
  return std::isfinite(last.time + 1) && last.time + 1 > last.time ? last.time + 1
                                                                   : std::nextafter(last.time, INFINITY);
}

PeriodColumns periodColumns(const ReportData& data) {
  const std::size_t periods = data.periods.size();
  PeriodColumns columns;
  const std::size_t count = std::min(periods, kMaxColumns);
  for (std::size_t c = 0; c <= count; ++c) columns.begin.push_back(c * periods / count);
  for (std::size_t c = 0; c < count; ++c) {
    columns.time.first.push_back(columns.begin[c] + 1);
    columns.time.edges.push_back(data.periods[columns.begin[c]].time);
  }
  columns.time.edges.push_back(runEnd(data));
  if (data.calendar) columns.time.calendar = &*data.calendar;
  return columns;
}

// The mean of one quantity of the periods in each column, each period
// weighted by its length: the mean rate over the column's time. A column
// of one period is its value as it is.
template <class Value>
std::vector<double> columnMeans(const ReportData& data, const PeriodColumns& columns, Value value) {
  std::vector<double> means;
  for (std::size_t c = 0; c + 1 < columns.begin.size(); ++c) {
    const std::size_t begin = columns.begin[c], end = columns.begin[c + 1];
    if (end - begin == 1) {
      means.push_back(value(data.periods[begin]));
      continue;
    }
    double sum = 0;
    for (std::size_t i = begin; i < end; ++i) {
      const double length = (i + 1 < data.periods.size() ? data.periods[i + 1].time
                                                          : columns.time.edges.back()) -
                            data.periods[i].time;
      sum += value(data.periods[i]) * length;
    }
    means.push_back(sum / (columns.time.edges[c + 1] - columns.time.edges[c]));
  }
  return means;
}

// A series of every term of `terms`, in its colour, with no values yet.
std::vector<Series> emptySeries(const ChartTerms& terms) {
  std::vector<Series> series;
  for (const TermId term : terms) {
    series.push_back({kTerms[term].label, kTerms[term].colour, {}});
  }
  return series;
}

// Each term of `terms` per column, as drawn: the mean over the column's
// periods of the term's sums.
std::vector<Series> periodSeries(const ReportData& data, const PeriodColumns& columns,
                                 const ChartTerms& terms) {
  std::vector<Series> series = emptySeries(terms);
  for (std::size_t k = 0; k < terms.count; ++k) {
    const TermId term = terms.index[k];
    const double sign = kTerms[term].drawnSign;
    series[k].values =
        columnMeans(data, columns, [&](const PeriodSums& p) { return sign * p.sums[term]; });
  }
  return series;
}

// The model's time unit: the TDIS file's TIME_UNITS, else a word that says
// it is not known.
std::string timeUnit(const ReportData& data) {
  return data.tdis && !data.tdis->timeUnits.empty() ? data.tdis->timeUnits
                                                    : std::string("time units");
}

// The title of a time axis of `columns` columns; with a calendar, its
// dates.
std::string timeAxisTitle(std::size_t columns, std::size_t periods, std::string_view unit,
                          const std::optional<Calendar>& calendar) {
  std::string title = calendar ? "date (the model's time in " + calendar->unit + " from " +
                                     calendar->startText + "); under it the stress period"
                               : "model time (" + std::string(unit) + "); under it the stress period";
  if (columns == periods) return title + ", each as wide as its length";
  return title + " each step begins with; each step the mean of about " +
         std::to_string((periods + columns - 1) / columns) + " periods";
}

// The title of an axis measuring `axis`; a time axis has `columns`
// columns.
std::string axisTitle(AxisTitle axis, std::size_t columns, const ReportData& data,
                      std::string_view volumeUnit) {
  switch (axis) {
    case AxisTitle::kTime:
      return timeAxisTitle(columns, data.periods.size(), timeUnit(data), data.calendar);
    case AxisTitle::kRate: return "rate (volume per time, as in the stress tables)";
    case AxisTitle::kVolume: return "volume (" + std::string(volumeUnit) + ")";
    case AxisTitle::kLandUnits: return "land unit";
  }
  return {};
}

// ------------------------------------------------------------ sections

// A row of a two-column table: a name and its value.
Markup row(std::string_view name, const Markup& value) {
  return "<tr><th>"_html + name + "</th><td>"_html + value + "</td></tr>\n"_html;
}

// `text` as code.
Markup code(std::string_view text) { return "<code>"_html + text + "</code>"_html; }

Markup summary(const ReportData& data, const Terms& totals, std::string_view volumeUnit) {
  const PeriodSums& last = data.periods.back();
  std::size_t inSeason = 0;
  for (const PeriodSums& p : data.periods) inSeason += p.seasonFlag != 0 ? 1 : 0;
  std::string_view lastLength;
  switch (data.lastLength) {
    case LastLength::kTdis: lastLength = "from the TDIS file"; break;
    case LastLength::kGiven: lastLength = "as given"; break;
    case LastLength::kPrevious: lastLength = "taken as long as the one before it"; break;
    case LastLength::kAssumed: lastLength = "assumed 1: one period and no TDIS file"; break;
  }
  std::string landUnits = std::to_string(data.landUnits);
  if (data.fewestLandUnits != data.landUnits) {
    landUnits = std::to_string(data.fewestLandUnits) + " to " + landUnits + " (varies by period)";
  }

  Markup out = "<section id=\"summary\">\n<h2>Summary</h2>\n<table>\n"_html;
  out += row("Scenario", code(data.tag));
  out += row("Stress periods", escapeHtml(std::to_string(data.periods.size())));
  out += row("Land units", escapeHtml(landUnits));
  const std::string unit = timeUnit(data);
  out += row("Time span", escapeHtml(shortNumber(data.periods.front().time)) + " to "_html +
                              shortNumber(last.time + last.length) + " "_html + unit +
                              " (the last period is "_html + shortNumber(last.length) +
                              " long, "_html + lastLength + ")"_html);
  if (data.calendar) {
    const Calendar& calendar = *data.calendar;
    out += row("Dates", escapeHtml(dateText(calendar, data.periods.front().time, DateForm::kPage)) +
                            " to "_html +
                            dateText(calendar, last.time + last.length, DateForm::kPage) +
                            ": the model's time in "_html + calendar.unit + " from "_html +
                            code(calendar.startText) + " ("_html + calendar.source +
                            (calendar.start.zone.empty()
                                 ? std::string(")")
                                 : "; dates in its zone, " + calendar.start.zone + ")"));
  }
  out += row("Season periods", escapeHtml(std::to_string(inSeason) + " of " +
                                          std::to_string(data.periods.size()) +
                                          " have a season flag other than 0"));
  out += row("Leakage fraction",
             code(data.leakageFractionText) + ": "_html +
                 shortNumber(data.leakageFraction * 100) +
                 " % of the canal leakage is placed along the canals, the rest spread over the "
                 "land"_html);
  if (data.tdis) {
    Markup text = code(data.tdis->path) + ": "_html +
                  plural(data.tdis->lengths.size(), "stress period", "stress periods");
    if (!data.tdis->timeUnits.empty()) text += ", time unit "_html + data.tdis->timeUnits;
    out += row("TDIS file", text);
  } else {
    out += row("TDIS file", "none given (<code>--tdis FILE</code> compares the period times with "
                            "the model's stress periods)"_html);
  }
  out += "</table>\n<p>Over the whole run, summed over the land units: <strong>volumes</strong>, "
         "each rate times its period's length, in "_html;
  out += volumeUnit;
  out += " (the cube of the model's length unit, which its DIS file names; a rate here is a "
         "volume per "_html;
  out += timeUnit(data);
  out += ", as are the stress tables, the charts of rates and the closure).</p>\n"
         "<table>\n<tr><th>term</th><th class=\"number\">volume ("_html;
  out += volumeUnit;
  out += ")</th></tr>\n"_html;
  for (const TermId k : kTermIds) {
    if (!kTerms[k].inSummary) continue;
    out += "<tr><td>"_html + kTerms[k].label + "</td>"_html + numberCell(totals[k]) +
           "</tr>\n"_html;
  }
  out += "</table>\n<p>Pumping is negative here and in the CSV files, as in the time-series "
         "files: it is water taken from the aquifer. The charts show it as a positive "
         "withdrawal.</p>\n</section>\n"_html;
  return out;
}

Markup checks(const ReportData& data) {
  Markup out = "<section id=\"checks\">\n<h2>Checks</h2>\n<p>"_html +
               plural(countOf(data.checks, Severity::kFinding), "finding", "findings") + ", "_html +
               plural(countOf(data.checks, Severity::kNote), "note", "notes") +
               ". Places are <code>file:line:cell</code>, lines and cells counted from 1; the "
               "user guide tells what each check means and how to fix what it finds.</p>\n"
               "<table>\n<tr><th>check</th><th>result</th><th>first places</th></tr>\n"_html;
  for (const CheckId k : allIds<CheckId>()) {
    const CheckDefinition& check = kChecks[k];
    const CheckResult& result = data.checks[k];
    out += "<tr id=\"check-"_html + check.anchor + "\"><td>"_html + check.title + "</td><td>"_html;
    if (!result.ran) {
      out += check.needsObserved
                 ? "<span class=\"skipped\">not run: give <code>--observed DIR</code></span></td><td>"_html
                 : "<span class=\"skipped\">not run: give <code>--tdis FILE</code></span></td><td>"_html;
    } else if (result.count == 0) {
      out += "<span class=\"ok\">OK</span></td><td>"_html;
    } else {
      const bool note = check.severity == Severity::kNote;
      out += "<span class=\""_html + (note ? "note"_html : "found"_html) + "\">"_html;
      out += note ? plural(result.count, "note", "notes") : std::to_string(result.count) + " found";
      out += "</span></td><td><ul class=\"places\">"_html;
      for (const Place& place : result.first) {
        out += "<li>"_html + code(placeText(place.where)) + " "_html + place.detail + "</li>"_html;
      }
      if (result.count > result.first.size()) {
        out += "<li>and "_html + std::to_string(result.count - result.first.size()) +
               " more</li>"_html;
      }
      out += "</ul>"_html;
    }
    out += "</td></tr>\n"_html;
  }
  out += "</table>\n</section>\n"_html;
  return out;
}

// The land units with the largest total of `terms` (as drawn), each a bar
// of its own up to kMaxBars, and the rest summed into one.
Markup landBars(const ReportData& data, const ChartText& text, const ChartTerms& terms) {
  const std::size_t lands = data.landVolumes.size();
  const auto drawn = [&](std::size_t j, TermId term) {
    return kTerms[term].drawnSign * data.landVolumes[j][term];
  };
  std::vector<std::size_t> order(lands);
  std::iota(order.begin(), order.end(), std::size_t{0});
  const auto total = [&](std::size_t j) {
    double t = 0;
    for (const TermId term : terms) t += drawn(j, term);
    return std::isnan(t) ? -INFINITY : t;
  };
  // Largest first; equal totals in land-unit order, so that the page is the
  // same on every run.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return total(a) > total(b); });
  std::vector<std::string> labels;
  std::vector<Series> series = emptySeries(terms);
  const std::size_t shown = lands > kMaxBars + 1 ? kMaxBars : lands;
  for (std::size_t r = 0; r < shown; ++r) {
    labels.push_back("land unit " + std::to_string(order[r] + 1));
    for (std::size_t k = 0; k < terms.count; ++k) {
      series[k].values.push_back(drawn(order[r], terms.index[k]));
    }
  }
  if (shown < lands) {
    labels.push_back("all others (" + std::to_string(lands - shown) + " land units)");
    for (std::size_t k = 0; k < terms.count; ++k) {
      double rest = 0;
      for (std::size_t r = shown; r < lands; ++r) rest += drawn(order[r], terms.index[k]);
      series[k].values.push_back(rest);
    }
  }
  return horizontalBars(text, labels, series, shown < lands);
}

Markup pumpingMap(const ReportData& data, const ChartText& text) {
  const PumpingMap& map = data.pumping;
  HeatMapData heat;
  heat.rows = map.landBins;
  heat.columns = map.periodBins;
  for (std::size_t r = 0; r < map.landBins; ++r) {
    for (std::size_t c = 0; c < map.periodBins; ++c) {
      const std::size_t k = c * map.landBins + r;
      heat.present.push_back(map.count[k] > 0);
      heat.values.push_back(map.count[k] > 0 ? map.sum[k] / map.count[k] : 0.0);
    }
    // The first land unit j with j * bins / lands == r.
    heat.rowFirst.push_back((r * map.lands + map.landBins - 1) / map.landBins + 1);
  }
  for (std::size_t c = 0; c < map.periodBins; ++c) {
    // The first period i with i * bins / periods == c.
    const std::size_t first = (c * map.periods + map.periodBins - 1) / map.periodBins;
    heat.time.first.push_back(first + 1);
    heat.time.edges.push_back(first < data.periods.size() ? data.periods[first].time : 0.0);
  }
  heat.time.edges.push_back(runEnd(data));
  if (data.calendar) heat.time.calendar = &*data.calendar;
  heat.unit = "withdrawal rate (volume per time, as in the stress tables)";
  return heatMap(text, heat);
}

// A chart with its caption and what it shows, under the id "figure-ID".
Markup figure(std::string_view id, std::string_view caption, const Markup& explanation,
              const Markup& chart) {
  return "<figure id=\"figure-"_html + id + "\">\n<figcaption>"_html + caption +
         "</figcaption>\n<p>"_html + explanation + "</p>\n"_html + chart + "</figure>\n"_html;
}

Markup charts(const ReportData& data, std::string_view volumeUnit) {
  const PeriodColumns columns = periodColumns(data);
  const PumpingMap& map = data.pumping;
  Markup out = "<section id=\"charts\">\n<h2>Charts</h2>\n"_html;
  for (const ChartDefinition& chart : kCharts) {
    if (chart.kind == ChartKind::kAppliedAgainstComputed) continue;  // the model section's
    // The pumping map has a column per block of periods, the others one per
    // column of the per-period charts.
    const bool isMap = chart.kind == ChartKind::kPumpingMap;
    const std::size_t shownColumns = isMap ? map.periodBins : columns.time.first.size();
    const ChartText text{"chart-" + std::string(chart.id), std::string(chart.title),
                         axisTitle(chart.xAxis, shownColumns, data, volumeUnit),
                         axisTitle(chart.yAxis, shownColumns, data, volumeUnit)};
    Markup drawing;
    switch (chart.kind) {
      case ChartKind::kStackedSteps:
        drawing = stackedSteps(text, columns.time, periodSeries(data, columns, chart.terms));
        break;
      case ChartKind::kStepLines:
        drawing = stepLines(text, columns.time, periodSeries(data, columns, chart.terms));
        break;
      case ChartKind::kLandBars: drawing = landBars(data, text, chart.terms); break;
      case ChartKind::kPumpingMap: drawing = pumpingMap(data, text); break;
      case ChartKind::kAppliedAgainstComputed: break;
    }
    const bool inBlocks =
        isMap && (map.periodBins < map.periods || map.landBins < map.lands);
    const MarkupLiteral explanation = inBlocks && !chart.explanationOfBlocks.text.empty()
                                          ? chart.explanationOfBlocks
                                          : chart.explanation;
    out += figure(chart.id, chart.caption, explanation, drawing);
  }
  out += "</section>\n"_html;
  return out;
}

// The model section: how the observations compare, and per target the
// flow the balance computed against the one the model applied. Its charts
// are the rows of kCharts of kind kAppliedAgainstComputed, each drawing the
// target whose name follows "applied-" in its id.
Markup modelSection(const ReportData& data) {
  const PeriodColumns columns = periodColumns(data);
  Markup out = "<section id=\"model\">\n<h2>Model</h2>\n<p>"_html;
  if (!data.observed) {
    out += "No observations of the model were given: run MODFLOW 6 with the files of "
           "cropzone-mf6, then give <code>--observed DIR</code> (the directory of its "
           "observation CSVs) to compare the flows it applied with the balance. The charts "
           "show the computed flows alone.</p>\n"_html;
  } else {
    const ObservedData& o = *data.observed;
    std::string read;
    for (const mf6::PackageId p : allIds<mf6::PackageId>()) {
      if (!o.read[p]) continue;
      read += (read.empty() ? "" : ", ") + mf6::observationCsvName(data.tag, p);
    }
    const std::size_t found = observedFindingCount(data.checks);
    out += "Observations read from "_html + code(o.directory) + ": "_html +
           (read.empty() ? std::string("none") : read) + "; "_html + std::to_string(o.compared) +
           " values of "_html + std::to_string(o.timeSteps) +
           " time steps compared, each with the balance's flow of its stress period. The largest "
           "relative difference is "_html + shortNumber(o.largestRelative) +
           "; up to "_html + shortNumber(kObservedTolerance) +
           " a flow counts as applied (the shares' own tolerance and rounding). "_html +
           (found == 0 ? "<strong>The model applied the balance.</strong>"_html
                       : "<strong>"_html + plural(found, "finding", "findings") +
                             "</strong>: see the observation checks above."_html) +
           (data.checks[kObservedReduced].count == 0
                ? Markup()
                : " Where wells ran dry the model pumped less than the balance, as it was let "
                  "to: see the note of reduced pumping above."_html) +
           "</p>\n"_html;
  }
  for (const ChartDefinition& chart : kCharts) {
    if (chart.kind != ChartKind::kAppliedAgainstComputed) continue;
    const TermId term = *chart.terms.begin();
    const double sign = kTerms[term].drawnSign;
    std::vector<Series> series = periodSeries(data, columns, chart.terms);
    if (data.observed) {
      // The chart of a target's applied flow is named after the target.
      mf6::TargetId target{};
      for (const mf6::TargetId t : allIds<mf6::TargetId>()) {
        if ("applied-" + std::string(mf6::kTargets[t].name) == chart.id) target = t;
      }
      const std::vector<double>& applied = data.observed->applied[target];
      // Averaged over each step as the computed flow is: by the periods' lengths.
      series.push_back({"applied by the model", "#222222",
                        columnMeans(data, columns, [&](const PeriodSums& period) {
                          return sign * applied[period.index];
                        })});
    }
    const ChartText text{"chart-" + std::string(chart.id), std::string(chart.title),
                         axisTitle(chart.xAxis, columns.time.first.size(), data, ""),
                         axisTitle(chart.yAxis, columns.time.first.size(), data, "")};
    out += figure(chart.id, chart.caption, chart.explanation,
                  stepLines(text, columns.time, series));
  }
  return out + "</section>\n"_html;
}

Markup closure(const ReportData& data) {
  struct Residual {
    std::size_t period;
    double absolute, relative;
  };
  std::vector<Residual> residuals;
  for (std::size_t i = 0; i < data.periods.size(); ++i) {
    const Terms& s = data.periods[i].sums;
    const double parts = s[kLeakage] + s[kRunoff] + s[kShareIrr] + s[kShareSemi];
    const double absolute = s[kDiverted] - parts;
    const double scale = std::max(std::fabs(s[kDiverted]), std::fabs(parts));
    residuals.push_back({i, absolute, scale > 0 ? std::fabs(absolute) / scale : std::fabs(absolute)});
  }
  const auto larger = [](const Residual& a, const Residual& b) {
    // A not-a-number residual is the largest: it is the one to look at.
    if (std::isnan(a.relative) != std::isnan(b.relative)) return std::isnan(a.relative);
    return a.relative > b.relative;
  };
  std::vector<Residual> shown = residuals;
  std::stable_sort(shown.begin(), shown.end(), larger);
  const Residual& worst = shown.front();

  Markup out =
      "<section id=\"closure\">\n<h2>Closure</h2>\n<p>In every stress period the diverted water "
      "is the canal leakage, the runoff and the two shares: diverted = leakage + runoff + "
      "irrigated share + semi-irrigated share, summed over the land units. What is left is "
      "rounding. The table's terms are <strong>rates</strong> (volume per time), the "
      "period's time in the model's time.</p>\n<p id=\"largest-residual\">Largest relative residual: <strong>"_html +
      shortNumber(worst.relative) + "</strong> (stress period "_html +
      std::to_string(worst.period + 1) + ").</p>\n"_html;
  if (data.periods.size() <= kAllClosureRows) {
    std::stable_sort(shown.begin(), shown.end(),
                     [](const Residual& a, const Residual& b) { return a.period < b.period; });
  } else {
    shown.resize(kLargestClosureRows);
    out += "<p>The "_html + std::to_string(kLargestClosureRows) +
           " periods with the largest relative residuals; every period is in the periods CSV "
           "file.</p>\n"_html;
  }
  out += "<table>\n<tr><th>period</th><th class=\"number\">time</th>"_html;
  if (data.calendar) out += "<th>date</th>"_html;
  out += "<th class=\"number\">diverted"
         "</th><th class=\"number\">leakage</th><th class=\"number\">runoff</th><th "
         "class=\"number\">irrigated share</th><th class=\"number\">semi-irrigated share</th><th "
         "class=\"number\">residual</th><th class=\"number\">relative</th></tr>\n"_html;
  for (const Residual& r : shown) {
    const PeriodSums& p = data.periods[r.period];
    out += "<tr><td>"_html + std::to_string(r.period + 1) + "</td>"_html + numberCell(p.time);
    if (data.calendar) {
      out += "<td>"_html + dateText(*data.calendar, p.time, DateForm::kPage) + "</td>"_html;
    }
    out += numberCell(p.sums[kDiverted]) + numberCell(p.sums[kLeakage]) +
           numberCell(p.sums[kRunoff]) + numberCell(p.sums[kShareIrr]) +
           numberCell(p.sums[kShareSemi]) + numberCell(r.absolute) + numberCell(r.relative) +
           "</tr>\n"_html;
  }
  out += "</table>\n</section>\n"_html;
  return out;
}

}  // namespace

std::string composeHtml(const ReportData& data) {
  Terms totals{};
  for (const Terms& land : data.landVolumes) {
    for (const TermId k : kTermIds) totals[k] += land[k];
  }
  // The stress tables' rates are volumes per time in the model's units; the
  // length unit is the model's (its DIS file), which no input here names,
  // so a volume is in "volume units", the length unit cubed.
  const std::string volumeUnit = "volume units";

  Markup out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      // The page's own promise, kept by the browser: no script runs and
      // nothing is fetched; only its inline style applies.
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'\">\n<title>Water balance of scenario "_html +
      data.tag + "</title>\n<style>"_html + kStyle + (data.map ? kMapStyle : MarkupLiteral()) +
      "</style>\n</head>\n<body>\n<header>\n<h1>Water balance of scenario "_html + code(data.tag) +
      "</h1>\n<p>Made by cropzone-report from the inputs that cropzone-ts reads, with the same "
      "balance. Every term per stress period is in "_html +
      code(periodsCsvName(data.tag)) + ", every term per land unit over the run in "_html +
      code(landsCsvName(data.tag)) +
      ".</p>\n</header>\n<nav>\n<ul><li><a href=\"#summary\">Summary</a></li><li><a "
      "href=\"#checks\">Checks</a></li><li><a href=\"#charts\">Charts</a></li><li><a "_html +
      (data.map ? "href=\"#map\">Map</a></li><li><a "_html : MarkupLiteral()) +
      "href=\"#model\">Model</a></li>"_html +
      (data.ensemble ? "<li><a href=\"#ensemble\">Ensemble</a></li>"_html : MarkupLiteral()) +
      "<li><a href=\"#closure\">Closure</a></li></ul>\n</nav>\n<main>\n"_html;
  out += summary(data, totals, volumeUnit);
  out += checks(data);
  out += charts(data, volumeUnit);
  out += mapSection(data);
  out += modelSection(data);
  if (data.ensemble) out += ensembleSection(*data.ensemble);
  out += closure(data);
  out += "</main>\n</body>\n</html>\n"_html;
  return std::move(out.text);
}

}  // namespace cropzone::report
