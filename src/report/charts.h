// The charts of the report page, declared once: the page composer draws one
// figure per row of kCharts, in order, and the tests and the browser check
// go through the same rows. A chart's series are report terms (kTerms), each
// drawn in its term's colour under its term's label.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include "report/markup.h"
#include "report/report.h"

namespace cropzone::report {

enum class ChartKind {
  kStackedSteps,    // per stress period, the terms stacked, each period as wide as its time
  kStepLines,       // per stress period, one step line per term over the time
  kLandBars,        // per land unit, the terms' volumes over the run, largest total first
  kPumpingMap,      // the pumping map (ReportData::pumping): land units down, the time along
  // per stress period, the term as the balance computed it and as the model
  // applied it (ReportData::observed), in the model section of the page, as
  // step lines over the time
  kAppliedAgainstComputed,
};

// What an axis measures; its title follows from it and from the data.
enum class AxisTitle {
  kTime,       // the model's time, the periods' numbers beside it, and how many a step averages
  kRate,       // a rate, in the units of the stress tables
  kVolume,     // a rate times a period's length
  kLandUnits,  // land units
};

// The terms a chart draws, in the order of its legend and its stacks, named
// by their CSV columns: a name that is no column does not compile.
struct ChartTerms {
  static constexpr std::size_t kMost = 6;
  std::array<TermId, kMost> index{};
  std::size_t count = 0;

  constexpr ChartTerms() = default;
  constexpr ChartTerms(std::initializer_list<std::string_view> columns) {
    for (const std::string_view column : columns) {
      if (count == kMost) throw std::length_error("more terms than a chart draws");
      index[count++] = termOf(column);
    }
  }
  constexpr const TermId* begin() const { return index.data(); }
  constexpr const TermId* end() const { return index.data() + count; }
};

struct ChartDefinition {
  std::string_view id;       // "figure-ID" is the figure's id, "chart-ID" its SVG's
  std::string_view caption;  // the figure's caption
  std::string_view title;    // the chart's own title, within its SVG
  ChartKind kind;
  ChartTerms terms;          // none for the pumping map, which the walk bins
  AxisTitle xAxis, yAxis;
  MarkupLiteral explanation;  // under the caption
  // Shown instead when each cell of the chart is the mean of a block of
  // periods and land units; empty: the explanation holds either way.
  MarkupLiteral explanationOfBlocks = {};
};

// Every chart, in the order of the page. A new chart is a row here (and,
// for a new kind, its drawing in html.cpp).
inline constexpr ChartDefinition kCharts[] = {
    {.id = "diversion",
     .caption = "Where the diverted water goes",
     .title = "Where the diverted water goes, per stress period",
     .kind = ChartKind::kStackedSteps,
     .terms = {"leakage_canal", "leakage_area", "runoff", "share_irr", "share_semi"},
     .xAxis = AxisTitle::kTime,
     .yAxis = AxisTitle::kRate,
     .explanation = "Rates per stress period, summed over the land units, each period as wide "
                    "as its time. The top of the stack is the diverted water: canal leakage (placed along the canals and spread over "
                    "the land), runoff, and the shares of the irrigated and semi-irrigated "
                    "land."_html},
    {.id = "pumping-infiltration",
     .caption = "Pumping and infiltration",
     .title = "Pumping and infiltration, per stress period",
     .kind = ChartKind::kStepLines,
     .terms = {"infil_irr", "infil_semi", "pump_irr", "pump_semi"},
     .xAxis = AxisTitle::kTime,
     .yAxis = AxisTitle::kRate,
     .explanation = "Rates per stress period, summed over the land units, as steps over the "
                    "model's time (each rate holds for its whole period); pumping shown as a "
                    "positive withdrawal."_html},
    {.id = "above-cap",
     .caption = "Water above the infiltration cap",
     .title = "Water above the infiltration cap, per stress period",
     .kind = ChartKind::kStackedSteps,
     .terms = {"above_cap_irr", "above_cap_semi"},
     .xAxis = AxisTitle::kTime,
     .yAxis = AxisTitle::kRate,
     .explanation = "Rates per stress period, summed over the land units: water that would have "
                    "infiltrated but for the cap. It neither infiltrates nor is pumped, and no "
                    "time-series file shows it."_html},
    {.id = "land-pumping",
     .caption = "Pumping per land unit over the run",
     .title = "Pumped volume per land unit",
     .kind = ChartKind::kLandBars,
     .terms = {"pump_irr", "pump_semi"},
     .xAxis = AxisTitle::kVolume,
     .yAxis = AxisTitle::kLandUnits,
     .explanation = "Volume withdrawn over the whole run (rate &times; period length), largest "
                    "first; at most 50 land units have a bar of their own."_html},
    {.id = "land-infiltration",
     .caption = "Infiltration per land unit over the run",
     .title = "Infiltrated volume per land unit",
     .kind = ChartKind::kLandBars,
     .terms = {"infil_irr", "infil_semi"},
     .xAxis = AxisTitle::kVolume,
     .yAxis = AxisTitle::kLandUnits,
     .explanation = "Volume infiltrated over the whole run (rate &times; period length), largest "
                    "first; at most 50 land units have a bar of their own."_html},
    {.id = "pumping-map",
     .caption = "Pumping by land unit and period",
     .title = "Pumping by land unit and stress period",
     .kind = ChartKind::kPumpingMap,
     .terms = {},
     .xAxis = AxisTitle::kTime,
     .yAxis = AxisTitle::kLandUnits,
     .explanation = "Withdrawal rate (irrigated plus semi-irrigated) of each land unit in each "
                    "stress period, each period as wide as its time."_html,
     .explanationOfBlocks = "Withdrawal rate (irrigated plus semi-irrigated) of each land unit "
                            "in each stress period; each cell the mean over a block of periods "
                            "and land units (at most 200 × 200 cells), as wide as the block's "
                            "time."_html},
    {.id = "applied-pumping-irr",
     .caption = "Pumping of irrigated land: applied against computed",
     .title = "Pumping of irrigated land, computed and applied by the model",
     .kind = ChartKind::kAppliedAgainstComputed,
     .terms = {"pump_irr"},
     .xAxis = AxisTitle::kTime,
     .yAxis = AxisTitle::kRate,
     .explanation = "Per stress period, summed over the land units: the balance's pumping-irr "
                    "flow and the model's (its observations, the mean over each period's time "
                    "steps), as steps over the model's time. The lines lie on each other where the model applied the "
                    "balance."_html},
    {.id = "applied-pumping-semi",
     .caption = "Pumping of semi-irrigated land: applied against computed",
     .title = "Pumping of semi-irrigated land, computed and applied by the model",
     .kind = ChartKind::kAppliedAgainstComputed,
     .terms = {"pump_semi"},
     .xAxis = AxisTitle::kTime,
     .yAxis = AxisTitle::kRate,
     .explanation = "Per stress period, summed over the land units: the balance's pumping-semi "
                    "flow and the model's (its observations, the mean over each period's time "
                    "steps), as steps over the model's time. The lines lie on each other where the model applied the "
                    "balance."_html},
    {.id = "applied-leakage-canal",
     .caption = "Leakage along the canals: applied against computed",
     .title = "Leakage along the canals, computed and applied by the model",
     .kind = ChartKind::kAppliedAgainstComputed,
     .terms = {"leakage_canal"},
     .xAxis = AxisTitle::kTime,
     .yAxis = AxisTitle::kRate,
     .explanation = "Per stress period, summed over the land units: the balance's leakage-canal "
                    "flow and the model's (its observations, the mean over each period's time "
                    "steps), as steps over the model's time. The lines lie on each other where the model applied the "
                    "balance."_html},
    {.id = "applied-leakage-area",
     .caption = "Leakage spread over the land: applied against computed",
     .title = "Leakage spread over the land, computed and applied by the model",
     .kind = ChartKind::kAppliedAgainstComputed,
     .terms = {"leakage_area"},
     .xAxis = AxisTitle::kTime,
     .yAxis = AxisTitle::kRate,
     .explanation = "Per stress period, summed over the land units: the balance's leakage-area "
                    "flow and the model's (its observations, the mean over each period's time "
                    "steps), as steps over the model's time. The lines lie on each other where the model applied the "
                    "balance."_html},
    {.id = "applied-infiltration-irr",
     .caption = "Infiltration under irrigated land: applied against computed",
     .title = "Infiltration under irrigated land, computed and applied by the model",
     .kind = ChartKind::kAppliedAgainstComputed,
     .terms = {"infil_irr"},
     .xAxis = AxisTitle::kTime,
     .yAxis = AxisTitle::kRate,
     .explanation = "Per stress period, summed over the land units: the balance's infiltration-irr "
                    "flow and the model's (its observations, the mean over each period's time "
                    "steps), as steps over the model's time. The lines lie on each other where the model applied the "
                    "balance."_html},
    {.id = "applied-infiltration-semi",
     .caption = "Infiltration under semi-irrigated land: applied against computed",
     .title = "Infiltration under semi-irrigated land, computed and applied by the model",
     .kind = ChartKind::kAppliedAgainstComputed,
     .terms = {"infil_semi"},
     .xAxis = AxisTitle::kTime,
     .yAxis = AxisTitle::kRate,
     .explanation = "Per stress period, summed over the land units: the balance's infiltration-semi "
                    "flow and the model's (its observations, the mean over each period's time "
                    "steps), as steps over the model's time. The lines lie on each other where the model applied the "
                    "balance."_html},
};

inline constexpr std::size_t kChartCount = std::size(kCharts);

// Whether every term a chart draws has a colour, so that no colour is left
// to a call site.
constexpr bool chartTermsHaveColours() {
  for (const ChartDefinition& chart : kCharts) {
    for (const TermId term : chart.terms) {
      if (kTerms[term].colour.empty()) return false;
    }
  }
  return true;
}
static_assert(chartTermsHaveColours());

}  // namespace cropzone::report
