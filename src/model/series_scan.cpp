// The time-series files cropzone-ts wrote, read back only as far as the
// model side needs them: their columns and times against the stress
// periods, and where a land unit without cells first has water.
//
// The values come from the files rather than from a new walk of the
// balance: the walk needs every stress table read and converted (most of
// what cropzone-ts spends), while the files need their times read and, only
// for the few land units without cells, their values: the model side stays
// a small part of a run (bench/README.md measures it).
#include <algorithm>
#include <cmath>
#include <vector>

#include "errors.h"
#include "inputs/files.h"
#include "model/model.h"
#include "numbers/numbers.h"
#include "output/timeseries.h"

namespace cropzone::model {
namespace {

std::string again(std::string_view tag) {
  return "the time-series files are not those of the stress table: run cropzone-ts " +
         std::string(tag) + " again";
}

}  // namespace

std::vector<std::optional<FirstFlow>> firstFlows(const std::string& path, mf6::TargetId target,
                                                 const std::vector<double>& times,
                                                 const std::vector<bool>& wanted,
                                                 std::string_view tag) {
  const std::size_t lands = wanted.size();
  std::vector<std::optional<FirstFlow>> found(lands);
  std::size_t missing = 0;  // land units wanted and not yet found
  for (const bool w : wanted) missing += w;

  double sfac = 1;
  std::size_t period = 0;
  bool closed = false;
  readTimeSeries(
      path,
      "(cropzone-mf6 reads the time-series files that cropzone-ts writes: run cropzone-ts " +
          std::string(tag) + " first)",
      [&](const TimeSeriesAttributes& attributes) {
        const Where where{path, attributes.namesLine};
        for (std::size_t k = 0; k < attributes.names.size() && k < lands; ++k) {
          if (attributes.names[k] != mf6::seriesName(k + 1, target)) {
            throw RuleError("column " + std::to_string(k + 1) + " is named " +
                                quoted(attributes.names[k]) + ", not " +
                                mf6::seriesName(k + 1, target) + ": " + again(tag),
                            where);
          }
        }
        if (attributes.names.size() != lands) {
          throw RuleError("has " + std::to_string(attributes.names.size()) +
                              " column(s) but the stress table " + std::to_string(lands) +
                              " land unit(s): " + again(tag),
                          where);
        }
        sfac = attributes.sfac;
      },
      [&](const TimeSeriesRow& row) {
        if (period == times.size()) {
          if (times.empty() || row.time != static_cast<double>(endMarker(times.back()))) {
            throw RuleError("has more rows than the stress table's " +
                                std::to_string(times.size()) + " periods: " + again(tag),
                            Where{path, row.line, 1});
          }
          closed = true;
          return true;
        }
        if (row.time != times[period]) {
          throw RuleError("period " + std::to_string(period + 1) + " starts at " +
                              numberToText(row.time) + " here but at " +
                              numberToText(times[period]) + " in the stress table: " + again(tag),
                          Where{path, row.line, 1});
        }
        if (missing != 0) {
          std::size_t at = 0;
          std::size_t land = 0;
          for (std::string_view word = nextTimeSeriesValue(row.values, at);
               !word.empty() && land < lands; word = nextTimeSeriesValue(row.values, at), ++land) {
            if (!wanted[land] || found[land]) continue;
            const double value =
                textToDouble(word, Where{path, row.line, land + 2}) * sfac;
            if (value != 0) {
              found[land] = FirstFlow{period, row.line, value};
              if (--missing == 0) break;
            }
          }
        }
        ++period;
        return true;
      });
  if (!closed) {
    throw RuleError("has " + std::to_string(period) + " period row(s) and no closing row where "
                        "the stress table has " + std::to_string(times.size()) + ": " + again(tag),
                    Where{path});
  }
  return found;
}

void requireReachingFlows(const ModelPlan& plan, const CellsTable& cells,
                          const std::vector<ZoneArray>& zones, const std::vector<double>& times,
                          std::string_view tag, Refusals* refusals) {
  for (const mf6::TargetId target : allIds<mf6::TargetId>()) {
    if (!plan.needed[mf6::kTargets[target].package]) continue;
    std::vector<bool> wanted(plan.lands);
    for (std::size_t land = 1; land <= plan.lands; ++land) {
      const Assignment& a = plan.of(land, target);
      wanted[land - 1] = a.boundaries.empty() && a.leftOutLine == 0 &&
                         !(refusals != nullptr && refusals->isRefused(land, target));
    }
    const std::string path = outputName(kOutputs[mf6::outputOf(target)], tag);
    std::vector<std::optional<FirstFlow>> found;
    if (refusals == nullptr) {
      found = firstFlows(path, target, times, wanted, tag);
    } else if (!refusals->check(RefusalKind::kFlows,
                                [&] { found = firstFlows(path, target, times, wanted, tag); })) {
      // The files are one run's of cropzone-ts: what is wrong with one (not
      // written, not of these periods) is wrong with the others.
      return;
    }
    // The zone array that gives the target's cells, if one does.
    const ZoneArray* zone = nullptr;
    for (const ZoneArray& z : zones) {
      if (std::find(z.targets.begin(), z.targets.end(), target) != z.targets.end()) zone = &z;
    }
    for (std::size_t land = 1; land <= plan.lands; ++land) {
      const std::optional<FirstFlow>& flow = found[land - 1];
      if (!flow) continue;
      const std::string name(mf6::kTargets[target].name);
      const std::string flows = "land unit " + std::to_string(land) + " " +
                                std::string(mf6::kTargets[target].verb) + " " + numberToText(flow->value) +
                                " in period " + std::to_string(flow->period + 1);
      const Where where{path, flow->line, land + 1};
      const RuleError error =
          zone != nullptr
              ? RuleError(flows + " but has no cell of " + name + " in the zone array of --zones " +
                              quoted(zone->option) +
                              " where the model takes water (an active cell without a fixed "
                              "head): its water would not reach the model (give it cells in the "
                              "zone array)",
                          where)
              : RuleError(flows + " but has no " + name + " cell in " + displayName(cells.path) +
                              ": its water would not reach the model (add its cells, or a row \"" +
                              std::to_string(land) + "," + name +
                              "\" with the cell left empty to leave it out on purpose)",
                          where);
      if (refusals == nullptr) throw error;
      refusals->add(RefusalKind::kFlows, error);
    }
  }
}

}  // namespace cropzone::model
