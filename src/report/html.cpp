// The report page: one HTML file with its style inline and its charts as
// inline SVG, no script, no link to anything outside it, and nothing that
// changes from run to run (no date, no path of the working directory).
#include <algorithm>
#include <cmath>
#include <numeric>

#include "numbers/numbers.h"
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

constexpr std::string_view kStyle = R"(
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
)";

std::string placeText(const Where& where) {
  std::string text = wherePrefix(where);
  if (text.size() >= 2) text.resize(text.size() - 2);  // without the ": "
  return text;
}

std::string numberCell(double value) {
  return "<td class=\"number\">" + escapeHtml(shortNumber(value)) + "</td>";
}

std::string plural(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + ' ' + std::string(count == 1 ? one : many);
}

// The columns of the per-period charts: each period its own up to
// kMaxColumns, else blocks of neighbouring periods.
struct PeriodColumns {
  Columns first;                   // the first period (from 1) of each column
  std::vector<std::size_t> begin;  // index of that period; one more entry at the end
};

PeriodColumns periodColumns(std::size_t periods) {
  PeriodColumns columns;
  const std::size_t count = std::min(periods, kMaxColumns);
  for (std::size_t c = 0; c <= count; ++c) columns.begin.push_back(c * periods / count);
  for (std::size_t c = 0; c < count; ++c) columns.first.push_back(columns.begin[c] + 1);
  return columns;
}

// The mean of one quantity of the periods in each column.
template <class Value>
std::vector<double> columnMeans(const ReportData& data, const PeriodColumns& columns, Value value) {
  std::vector<double> means;
  for (std::size_t c = 0; c + 1 < columns.begin.size(); ++c) {
    double sum = 0;
    for (std::size_t i = columns.begin[c]; i < columns.begin[c + 1]; ++i) {
      sum += value(data.periods[i]);
    }
    means.push_back(sum / static_cast<double>(columns.begin[c + 1] - columns.begin[c]));
  }
  return means;
}

Series termSeries(const ReportData& data, const PeriodColumns& columns, std::size_t term,
                  std::string_view colour, double sign = 1) {
  return {kTerms[term].label, colour,
          columnMeans(data, columns, [&](const PeriodSums& p) { return sign * p.sums[term]; })};
}

// The title of a period axis of `columns` columns.
std::string periodAxisTitle(std::size_t columns, std::size_t periods) {
  if (columns == periods) return "stress period";
  return "stress period (each column the mean of about " +
         std::to_string((periods + columns - 1) / columns) + " periods)";
}

// ------------------------------------------------------------ sections

std::string summary(const ReportData& data, const Terms& totals, std::string_view volumeUnit) {
  const PeriodSums& last = data.periods.back();
  std::size_t inSeason = 0;
  for (const PeriodSums& p : data.periods) inSeason += p.seasonFlag != 0 ? 1 : 0;
  std::string lastLength;
  switch (data.lastLength) {
    case LastLength::kTdis: lastLength = "from the TDIS file"; break;
    case LastLength::kPrevious: lastLength = "taken as long as the one before it"; break;
    case LastLength::kAssumed: lastLength = "assumed 1: one period and no TDIS file"; break;
  }
  std::string landUnits = std::to_string(data.landUnits);
  if (data.fewestLandUnits != data.landUnits) {
    landUnits = std::to_string(data.fewestLandUnits) + " to " + landUnits + " (varies by period)";
  }

  std::string out = "<section id=\"summary\">\n<h2>Summary</h2>\n<table>\n";
  const auto row = [&](std::string_view name, const std::string& value) {
    out += "<tr><th>" + std::string(name) + "</th><td>" + value + "</td></tr>\n";
  };
  row("Scenario", "<code>" + escapeHtml(data.tag) + "</code>");
  row("Stress periods", std::to_string(data.periods.size()));
  row("Land units", landUnits);
  row("Time span", escapeHtml(shortNumber(data.periods.front().time)) + " to " +
                       escapeHtml(shortNumber(last.time + last.length)) +
                       " (the last period is " + escapeHtml(shortNumber(last.length)) +
                       " long, " + lastLength + ")");
  row("Season periods", std::to_string(inSeason) + " of " + std::to_string(data.periods.size()) +
                            " have a season flag other than 0");
  row("Leakage fraction",
      "<code>" + escapeHtml(data.leakageFractionText) + "</code>: " +
          escapeHtml(shortNumber(data.leakageFraction * 100)) +
          " % of the canal leakage is placed along the canals, the rest spread over the land");
  if (data.tdis) {
    std::string text = "<code>" + escapeHtml(data.tdis->path) + "</code>: " +
                       plural(data.tdis->lengths.size(), "stress period", "stress periods");
    if (!data.tdis->timeUnits.empty()) text += ", time unit " + escapeHtml(data.tdis->timeUnits);
    row("TDIS file", text);
  } else {
    row("TDIS file", "none given (<code>--tdis FILE</code> compares the period times with the "
                     "model's stress periods)");
  }
  out += "</table>\n<p>Over the whole run, summed over the land units: volumes, each rate "
         "times its period's length (" +
         escapeHtml(volumeUnit) + "):</p>\n<table>\n<tr><th>term</th><th class=\"number\">volume</th></tr>\n";
  for (std::size_t k = 0; k < kTermCount; ++k) {
    if (!kTerms[k].inSummary) continue;
    out += "<tr><td>" + escapeHtml(kTerms[k].label) + "</td>" + numberCell(totals[k]) + "</tr>\n";
  }
  out += "</table>\n<p>Pumping is negative here and in the CSV files, as in the time-series "
         "files: it is water taken from the aquifer. The charts show it as a positive "
         "withdrawal.</p>\n</section>\n";
  return out;
}

std::string checks(const ReportData& data) {
  std::string out =
      "<section id=\"checks\">\n<h2>Checks</h2>\n<p>" +
      plural(countOf(data.checks, Severity::kFinding), "finding", "findings") + ", " +
      plural(countOf(data.checks, Severity::kNote), "note", "notes") +
      ". Places are <code>file:line:cell</code>, lines and cells counted from 1; the user "
      "guide tells what each check means and how to fix what it finds.</p>\n"
      "<table>\n<tr><th>check</th><th>result</th><th>first places</th></tr>\n";
  for (std::size_t k = 0; k < kCheckCount; ++k) {
    const CheckDefinition& check = kChecks[k];
    const CheckResult& result = data.checks[k];
    out += "<tr id=\"check-" + std::string(check.anchor) + "\"><td>" +
           escapeHtml(check.title) + "</td><td>";
    if (!result.ran) {
      out += "<span class=\"skipped\">not run: give <code>--tdis FILE</code></span></td><td>";
    } else if (result.count == 0) {
      out += "<span class=\"ok\">OK</span></td><td>";
    } else {
      const bool note = check.severity == Severity::kNote;
      out += "<span class=\"" + std::string(note ? "note" : "found") + "\">" +
             (note ? plural(result.count, "note", "notes")
                   : std::to_string(result.count) + " found") +
             "</span></td><td><ul class=\"places\">";
      for (const Place& place : result.first) {
        out += "<li><code>" + escapeHtml(placeText(place.where)) + "</code> " +
               escapeHtml(place.detail) + "</li>";
      }
      if (result.count > result.first.size()) {
        out += "<li>and " + std::to_string(result.count - result.first.size()) + " more</li>";
      }
      out += "</ul>";
    }
    out += "</td></tr>\n";
  }
  out += "</table>\n</section>\n";
  return out;
}

// The land units with the largest total of `terms` (times `sign`), each a
// bar of its own up to kMaxBars, and the rest summed into one.
std::string landBars(const ReportData& data, const ChartText& text, std::size_t irr, std::size_t semi,
                     std::string_view irrColour, std::string_view semiColour, double sign) {
  const std::size_t lands = data.landVolumes.size();
  std::vector<std::size_t> order(lands);
  std::iota(order.begin(), order.end(), std::size_t{0});
  const auto total = [&](std::size_t j) {
    const double t = sign * (data.landVolumes[j][irr] + data.landVolumes[j][semi]);
    return std::isnan(t) ? -INFINITY : t;
  };
  // Largest first; equal totals in land-unit order, so that the page is the
  // same on every run.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return total(a) > total(b); });
  std::vector<std::string> labels;
  Series first{kTerms[irr].label, irrColour, {}};
  Series second{kTerms[semi].label, semiColour, {}};
  const std::size_t shown = lands > kMaxBars + 1 ? kMaxBars : lands;
  for (std::size_t r = 0; r < shown; ++r) {
    labels.push_back("land unit " + std::to_string(order[r] + 1));
    first.values.push_back(sign * data.landVolumes[order[r]][irr]);
    second.values.push_back(sign * data.landVolumes[order[r]][semi]);
  }
  if (shown < lands) {
    double a = 0, b = 0;
    for (std::size_t r = shown; r < lands; ++r) {
      a += sign * data.landVolumes[order[r]][irr];
      b += sign * data.landVolumes[order[r]][semi];
    }
    labels.push_back("all others (" + std::to_string(lands - shown) + " land units)");
    first.values.push_back(a);
    second.values.push_back(b);
  }
  return horizontalBars(text, labels, {first, second}, shown < lands);
}

std::string pumpingMap(const ReportData& data, const ChartText& text) {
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
    heat.columnFirst.push_back((c * map.periods + map.periodBins - 1) / map.periodBins + 1);
  }
  heat.unit = "withdrawal rate (units of the stress tables)";
  return heatMap(text, heat);
}

std::string figure(std::string_view id, std::string_view caption, std::string_view explanation,
                   const std::string& svg) {
  return "<figure id=\"" + std::string(id) + "\">\n<figcaption>" + escapeHtml(caption) +
         "</figcaption>\n<p>" + std::string(explanation) + "</p>\n" + svg + "</figure>\n";
}

std::string charts(const ReportData& data, std::string_view volumeUnit) {
  const std::size_t periods = data.periods.size();
  const PeriodColumns columns = periodColumns(periods);
  const std::string xTitle = periodAxisTitle(columns.first.size(), periods);
  const std::string rate = "rate (units of the stress tables)";
  std::string out = "<section id=\"charts\">\n<h2>Charts</h2>\n";

  out += figure(
      "figure-diversion", "Where the diverted water goes",
      "Per stress period, summed over the land units. The top of each column is the diverted "
      "water: canal leakage (placed along the canals and spread over the land), runoff, and "
      "the shares of the irrigated and semi-irrigated land.",
      stackedColumns({"chart-diversion", "Where the diverted water goes, per stress period",
                      xTitle, rate},
                     columns.first,
                     {termSeries(data, columns, termOf("leakage_canal"), "#1f4e9c"),
                      termSeries(data, columns, termOf("leakage_area"), "#7fa7dd"),
                      termSeries(data, columns, kRunoff, "#8c564b"),
                      termSeries(data, columns, kShareIrr, "#2e8b3a"),
                      termSeries(data, columns, kShareSemi, "#a6d98f")}));

  out += figure(
      "figure-pumping-infiltration", "Pumping and infiltration",
      "Per stress period, summed over the land units; pumping shown as a positive withdrawal.",
      lineChart({"chart-pumping-infiltration", "Pumping and infiltration, per stress period",
                 xTitle, rate},
                columns.first,
                {termSeries(data, columns, termOf("infil_irr"), "#1f77b4"),
                 termSeries(data, columns, termOf("infil_semi"), "#17becf"),
                 termSeries(data, columns, kPumpIrr, "#d62728", -1),
                 termSeries(data, columns, kPumpSemi, "#ff7f0e", -1)}));

  out += figure(
      "figure-above-cap", "Water above the infiltration cap",
      "Per stress period, summed over the land units: water that would have infiltrated but "
      "for the cap. It neither infiltrates nor is pumped, and no time-series file shows it.",
      stackedColumns({"chart-above-cap", "Water above the infiltration cap, per stress period",
                      xTitle, rate},
                     columns.first,
                     {termSeries(data, columns, termOf("above_cap_irr"), "#9467bd"),
                      termSeries(data, columns, termOf("above_cap_semi"), "#c5b0d5")}));

  const std::string volume = "volume (" + std::string(volumeUnit) + ")";
  out += figure("figure-land-pumping", "Pumping per land unit over the run",
                "Volume withdrawn over the whole run (rate &times; period length), largest "
                "first; at most 50 land units have a bar of their own.",
                landBars(data, {"chart-land-pumping", "Pumped volume per land unit", volume,
                                "land unit"},
                         kPumpIrr, kPumpSemi, "#d62728", "#ff7f0e", -1));
  out += figure("figure-land-infiltration", "Infiltration per land unit over the run",
                "Volume infiltrated over the whole run (rate &times; period length), largest "
                "first; at most 50 land units have a bar of their own.",
                landBars(data, {"chart-land-infiltration", "Infiltrated volume per land unit",
                                volume, "land unit"},
                         termOf("infil_irr"), termOf("infil_semi"), "#1f77b4", "#17becf", 1));

  std::string mapNote = "Withdrawal rate (irrigated plus semi-irrigated) of each land unit in "
                        "each stress period";
  if (data.pumping.periodBins < data.pumping.periods || data.pumping.landBins < data.pumping.lands) {
    mapNote += "; each cell the mean over a block of periods and land units (at most 200 × 200 "
               "cells)";
  }
  mapNote += '.';
  out += figure("figure-pumping-map", "Pumping by land unit and period", mapNote,
                pumpingMap(data, {"chart-pumping-map", "Pumping by land unit and stress period",
                                  periodAxisTitle(data.pumping.periodBins, periods),
                                  "land unit"}));
  out += "</section>\n";
  return out;
}

std::string closure(const ReportData& data) {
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

  std::string out =
      "<section id=\"closure\">\n<h2>Closure</h2>\n<p>In every stress period the diverted water "
      "is the canal leakage, the runoff and the two shares: diverted = leakage + runoff + "
      "irrigated share + semi-irrigated share, summed over the land units. What is left is "
      "rounding.</p>\n<p id=\"largest-residual\">Largest relative residual: <strong>" +
      escapeHtml(shortNumber(worst.relative)) + "</strong> (stress period " +
      std::to_string(worst.period + 1) + ").</p>\n";
  if (data.periods.size() <= kAllClosureRows) {
    std::stable_sort(shown.begin(), shown.end(),
                     [](const Residual& a, const Residual& b) { return a.period < b.period; });
  } else {
    shown.resize(kLargestClosureRows);
    out += "<p>The " + std::to_string(kLargestClosureRows) +
           " periods with the largest relative residuals; every period is in the periods CSV "
           "file.</p>\n";
  }
  out += "<table>\n<tr><th>period</th><th class=\"number\">time</th><th class=\"number\">diverted"
         "</th><th class=\"number\">leakage</th><th class=\"number\">runoff</th><th "
         "class=\"number\">irrigated share</th><th class=\"number\">semi-irrigated share</th><th "
         "class=\"number\">residual</th><th class=\"number\">relative</th></tr>\n";
  for (const Residual& r : shown) {
    const PeriodSums& p = data.periods[r.period];
    out += "<tr><td>" + std::to_string(r.period + 1) + "</td>" + numberCell(p.time) +
           numberCell(p.sums[kDiverted]) + numberCell(p.sums[kLeakage]) +
           numberCell(p.sums[kRunoff]) + numberCell(p.sums[kShareIrr]) +
           numberCell(p.sums[kShareSemi]) + numberCell(r.absolute) + numberCell(r.relative) +
           "</tr>\n";
  }
  out += "</table>\n</section>\n";
  return out;
}

}  // namespace

std::string composeHtml(const ReportData& data) {
  Terms totals{};
  for (const Terms& land : data.landVolumes) {
    for (std::size_t k = 0; k < kTermCount; ++k) totals[k] += land[k];
  }
  const std::string volumeUnit = "rate × " + (data.tdis && !data.tdis->timeUnits.empty()
                                                   ? data.tdis->timeUnits
                                                   : std::string("time unit"));

  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      // The page's own promise, kept by the browser: no script runs and
      // nothing is fetched; only its inline style applies.
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'\">\n<title>Water "
      "balance of scenario " +
      escapeHtml(data.tag) + "</title>\n<style>" + std::string(kStyle) +
      "</style>\n</head>\n<body>\n<header>\n<h1>Water balance of scenario <code>" +
      escapeHtml(data.tag) + "</code></h1>\n<p>Made by cropzone-report from the inputs that "
      "cropzone-ts reads, with the same balance. Every term per stress period is in <code>" +
      escapeHtml(periodsCsvName(data.tag)) + "</code>, every term per land unit over the run "
      "in <code>" +
      escapeHtml(landsCsvName(data.tag)) +
      "</code>.</p>\n</header>\n<nav>\n<ul><li><a href=\"#summary\">Summary</a></li><li><a "
      "href=\"#checks\">Checks</a></li><li><a href=\"#charts\">Charts</a></li><li><a "
      "href=\"#closure\">Closure</a></li></ul>\n</nav>\n<main>\n";
  out += summary(data, totals, volumeUnit);
  out += checks(data);
  out += charts(data, volumeUnit);
  out += closure(data);
  out += "</main>\n</body>\n</html>\n";
  return out;
}

}  // namespace cropzone::report
