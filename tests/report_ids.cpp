// report_ids: the ids a report page gives its charts and checks, one per
// line ("chart ID" for the figure "figure-ID" and its SVG "chart-ID", those
// of the Ensemble section included,
// "check ANCHOR" for the row "check-ANCHOR"), from the tables that the page
// is composed from. The browser test looks for each of them, so that it
// holds no list of its own.
#include <cstdio>

#include "report/charts.h"
#include "report/report.h"

int main() {
  using namespace cropzone::report;
  for (const ChartDefinition& chart : kCharts) {
    std::printf("chart %.*s\n", static_cast<int>(chart.id.size()), chart.id.data());
  }
  // The Ensemble section's, which the page has with --pest.
  for (const std::string_view id : kEnsembleCharts) {
    std::printf("chart %.*s\n", static_cast<int>(id.size()), id.data());
  }
  for (const CheckDefinition& check : kChecks) {
    std::printf("check %.*s\n", static_cast<int>(check.anchor.size()), check.anchor.data());
  }
  return 0;
}
