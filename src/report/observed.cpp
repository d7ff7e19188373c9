#include "report/observed.h"

#include "mf6/list_package.h"
#include "mf6/name_files.h"
#include "mf6/text.h"
#include "mf6/observations.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <unordered_map>

#include "errors.h"
#include "inputs/files.h"
#include "inputs/stress.h"
#include "numbers/numbers.h"
#include "platform/platform.h"
#include "report/report.h"
#include "report/svg.h"

namespace cropzone::report {
namespace {

constexpr CheckId kObservedChecks[] = {kObservedPackages, kObservedPeriods, kObservedBoundaries,
                                       kObservedFlows, kObservedReduced};

bool same(double applied, double computed) {
  return std::fabs(applied - computed) <=
         kObservedTolerance * std::max(std::fabs(applied), std::fabs(computed));
}

// How one observed column compares with the balance's series.
struct ColumnState {
  mf6::NamedBoundary named;
  std::size_t differing = 0;
  std::size_t steps = 0;
  std::size_t firstLine = 0, firstPeriod = 0;
  double firstTime = 0, firstApplied = 0, firstComputed = 0;
  bool allTurned = true;   // every differing step is the computed flow with its sign turned
  bool oneFactor = true;   // every step is the computed flow times one factor
  std::optional<double> factor;
  // Steps whose pumping the model reduced (AUTO_FLOW_REDUCE) by what its
  // CSV of reductions says, and the volume not pumped.
  std::size_t reducedSteps = 0, firstReducedPeriod = 0;
  double reducedVolume = 0, firstReducedTime = 0;
};

// The pumping MODFLOW 6 reduced in each time step, land unit and target, by
// its CSV of reductions (each well's row found in our package by the well's
// place there), keyed by reductionKey.
using Reductions = std::unordered_map<std::uint64_t, double>;

std::uint64_t reductionKey(std::size_t step, std::size_t land, mf6::TargetId target) {
  return (static_cast<std::uint64_t>(step) << 40) ^ (static_cast<std::uint64_t>(land) << 8) ^ target;
}

Reductions readReductions(const std::string& csv, const std::string& package, const Table& values) {
  Reductions reductions;
  const std::vector<mf6::ReducedFlow> rows = mf6::readReducedFlowCsv(csv);
  if (rows.empty()) return reductions;
  const std::vector<std::string> names = mf6::boundNamesOf(package);
  const std::size_t steps = rowCount(values);
  for (const mf6::ReducedFlow& r : rows) {
    if (r.bound < 1 || static_cast<std::size_t>(r.bound) > names.size()) {
      throw RuleError("well " + std::to_string(r.bound) + " is past the " +
                          std::to_string(names.size()) + " wells of " + displayName(package) +
                          ": the CSV is not of this package",
                      Where{csv, r.line});
    }
    const mf6::NamedBoundary named = mf6::namedBoundary(names[static_cast<std::size_t>(r.bound) - 1], mf6::kPumping);
    // The time step it ends, among the observations' (in order).
    std::size_t lo = 0, hi = steps;
    while (lo < hi) {
      const std::size_t mid = (lo + hi) / 2;
      if (row(values, mid)[0] < r.time && !sameTime(row(values, mid)[0], r.time)) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    if (named.land == 0 || lo == steps || !sameTime(row(values, lo)[0], r.time)) continue;
    reductions[reductionKey(lo, named.land, named.target)] += r.actual - r.requested;
  }
  return reductions;
}

std::string flowText(double value) { return numberToText(value); }

}  // namespace

void compareObserved(const Scenario& scenario, const std::string& directory, ReportData& data) {
  for (const CheckId id : kObservedChecks) data.checks[id].ran = true;
  ObservedData observed;
  observed.directory = directory;
  if (platform::fileStatus(directory).kind == platform::FileStatus::Kind::kMissing) {
    throw FileError("Cannot open directory", directory, 0, {},
                    "(--observed names the directory where MODFLOW 6 wrote the observation "
                    "CSVs of cropzone-mf6's packages)");
  }
  const std::string& tag = scenario.inputs.tag;
  const std::vector<OutputFile> files = outputFiles(tag, scenario.leakage);
  const SeriesTables tables = computeSeriesTables(balanceInputs(scenario));
  const Table& diversion = scenario.inputs.stress[0].table;
  const std::size_t periods = rowCount(diversion);
  const std::size_t lands = data.landUnits;
  std::vector<double> starts(periods);
  for (std::size_t i = 0; i < periods; ++i) starts[i] = row(diversion, i)[0];
  const auto computed = [&](mf6::TargetId target, std::size_t period, std::size_t land) {
    const OutputFile& file = files[mf6::kTargets[target].output];
    const std::span<const double> cells = row(tables[file.series], period);
    return land < cells.size() ? cells[land] * file.sfacValue : 0.0;  // land from 1
  };
  // The period whose time steps end at `time`: the last that starts before
  // it. The starts increase (a table whose times do not is refused before
  // this), so those periods are a prefix, found by halving: a model of daily
  // periods over decades has thousands of periods and of time steps.
  const auto periodAt = [&](double time) -> std::optional<std::size_t> {
    const auto end = std::partition_point(starts.begin(), starts.end(), [&](double start) {
      return start < time && !sameTime(start, time);
    });
    if (end == starts.begin()) return std::nullopt;
    return static_cast<std::size_t>(end - starts.begin()) - 1;
  };
  for (std::size_t t = 0; t < mf6::kTargetCount; ++t) {
    observed.applied[t].assign(periods, std::numeric_limits<double>::quiet_NaN());
  }
  bool periodsChecked = false;

  // The packages cropzone-mf6 wrote, by the lines it listed for the name
  // files (in the working directory, where it ran).
  const std::optional<std::vector<mf6::NameFileEntry>> writtenLines =
      mf6::nameFileLines(mf6::nameFileLinesName(tag));
  // One buffer for the CSVs' text, each read into the memory of the one
  // before: tens of megabytes of fresh pages cost as much as reading them.
  Buffer bytes;
  for (std::size_t p = 0; p < mf6::kPackageCount; ++p) {
    const mf6::PackageId package = static_cast<mf6::PackageId>(p);
    const std::string name = mf6::observationCsvName(tag, package);
    const std::string path = directory == "." ? name : directory + "/" + name;
    // The first flow the balance computes for each land unit and target of
    // the package, if any.
    const auto firstFlow = [&](mf6::TargetId target, std::size_t land)
        -> std::optional<std::size_t> {
      for (std::size_t i = 0; i < periods; ++i) {
        if (computed(target, i, land) != 0) return i;
      }
      return std::nullopt;
    };
    if (platform::fileStatus(path).kind == platform::FileStatus::Kind::kMissing) {
      if (mf6::kPackages[p].optional) continue;
      // A package cropzone-mf6 did not write (every land unit left out of
      // its targets on purpose) has nothing to observe.
      if (writtenLines) {
        bool listed = false;
        for (const mf6::NameFileEntry& entry : *writtenLines) {
          listed = listed || mf6::upperCase(entry.name) == mf6::upperCase(mf6::kPackages[p].packageName);
        }
        if (!listed) continue;
      }
      bool anyFlow = false;
      for (std::size_t t = 0; t < mf6::kTargetCount && !anyFlow; ++t) {
        if (mf6::kTargets[t].package != package) continue;
        for (std::size_t land = 1; land <= lands && !anyFlow; ++land) {
          anyFlow = firstFlow(static_cast<mf6::TargetId>(t), land).has_value();
        }
      }
      if (!anyFlow) continue;
      addPlace(data.checks[kObservedPackages], [&] {
        return Place{Where{path},
                     "MODFLOW 6 wrote no observations of package " +
                         std::string(mf6::kPackages[p].packageName) + " (" +
                         std::string(mf6::kPackages[p].what) +
                         "), whose flows the balance computes: is its line in the model's name "
                         "file (" + mf6::nameFileLinesName(tag) + " lists it), and did the "
                         "model run here?"};
      });
      continue;
    }
    // The header names the observations; every later row is a time step,
    // its time and then one value per observation: a regional model's CSVs
    // hold millions of values.
    const mf6::ObservationCsv csv = mf6::readObservationCsv(path, bytes);
    if (csv.header.empty()) {
      addPlace(data.checks[kObservedPackages], [&] {
        return Place{Where{path}, "is empty: the model stopped before its first time step"};
      });
      continue;
    }
    const Table& values = csv.values;
    observed.read[p] = true;
    // The pumping the model reduced, where it was let to (cropzone-mf6
    // --auto-flow-reduce) and did.
    Reductions reductions;
    if (package == mf6::kPumping) {
      const std::string reduced = directory == "." ? mf6::reducedFlowCsvName(tag, package)
                                                   : directory + "/" + mf6::reducedFlowCsvName(tag, package);
      if (platform::fileStatus(reduced).kind != platform::FileStatus::Kind::kMissing) {
        reductions = readReductions(reduced,
                                    mf6::packageFileName(tag, package, mf6::PackageKind::kWell),
                                    values);
      }
    }
    const std::vector<std::string>& header = csv.header;
    std::vector<ColumnState> columns(header.size());
    std::vector<bool> seen(lands * mf6::kTargetCount);
    for (std::size_t c = 1; c < header.size(); ++c) {
      columns[c].named = mf6::namedBoundary(header[c], package);
      const mf6::NamedBoundary& n = columns[c].named;
      if (n.land == 0 || n.land > lands) {
        addPlace(data.checks[kObservedBoundaries], [&] {
          return Place{Where{path, 1, c + 1},
                       n.land == 0
                           ? "observation " + quoted(header[c]) +
                                 " is none of cropzone-mf6's: the boundaries of this package are "
                                 "named after their land unit and target"
                           : "observation " + quoted(header[c]) + " is of land unit " +
                                 std::to_string(n.land) + ", past the " + std::to_string(lands) +
                                 " land units of " + displayName(scenario.inputs.stress[0].path) +
                                 ": the package has cells over"};
        });
        columns[c].named.land = 0;
        continue;
      }
      seen[(n.land - 1) * mf6::kTargetCount + n.target] = true;
    }
    // Land units whose flow the balance computes and the model does not observe.
    for (std::size_t t = 0; t < mf6::kTargetCount; ++t) {
      if (mf6::kTargets[t].package != package) continue;
      const mf6::TargetId target = static_cast<mf6::TargetId>(t);
      for (std::size_t land = 1; land <= lands; ++land) {
        if (seen[(land - 1) * mf6::kTargetCount + t]) continue;
        const std::optional<std::size_t> first = firstFlow(target, land);
        if (!first) continue;
        addPlace(data.checks[kObservedBoundaries], [&] {
          return Place{Where{path, 1},
                       "land unit " + std::to_string(land) + " " +
                           std::string(mf6::kTargets[t].verb) + " " +
                           flowText(computed(target, *first, land)) + " in period " +
                           std::to_string(*first + 1) + " (" +
                           std::string(mf6::kTargets[t].name) + "), but the model observes no " +
                           mf6::boundName(land, target) +
                           ": its cells are missing from the package, or its observation from "
                           "the observation file"};
        });
      }
    }
    // The values, time step by time step.
    std::vector<double> stepTimes;
    std::array<std::vector<double>, mf6::kTargetCount> appliedSums;
    std::vector<std::size_t> stepsInPeriod(periods);
    for (auto& sums : appliedSums) sums.assign(periods, 0.0);
    const std::size_t steps = rowCount(values);
    stepTimes.reserve(steps);
    for (std::size_t k = 0; k < steps; ++k) {
      const std::span<const double> cells = row(values, k);
      const std::size_t line = k + 2;
      const double time = cells[0];
      stepTimes.push_back(time);
      const std::optional<std::size_t> period = periodAt(time);
      if (!period) continue;
      ++stepsInPeriod[*period];
      for (std::size_t c = 1; c < header.size(); ++c) {
        ColumnState& s = columns[c];
        if (s.named.land == 0) continue;
        if (c >= cells.size()) {
          throw IndexError("row has no cell " + std::to_string(c + 1) + " (" +
                               std::string(header[c]) + ")",
                           Where{path, line});
        }
        const double applied = cells[c];
        const double expected = computed(s.named.target, *period, s.named.land);
        appliedSums[s.named.target][*period] += applied;
        ++s.steps;
        ++observed.compared;
        if (!reductions.empty() && !same(applied, expected)) {
          const auto reduced = reductions.find(reductionKey(k, s.named.land, s.named.target));
          if (reduced != reductions.end() && same(applied, expected + reduced->second)) {
            if (s.reducedSteps++ == 0) {
              s.firstReducedPeriod = *period;
              s.firstReducedTime = time;
            }
            s.reducedVolume += reduced->second * (time - (k == 0 ? 0.0 : row(values, k - 1)[0]));
            const double scale = std::max(std::fabs(applied), std::fabs(expected + reduced->second));
            if (scale > 0) {
              observed.largestRelative = std::max(
                  observed.largestRelative, std::fabs(applied - expected - reduced->second) / scale);
            }
            continue;
          }
        }
        const double scale = std::max(std::fabs(applied), std::fabs(expected));
        if (scale > 0) {
          observed.largestRelative =
              std::max(observed.largestRelative, std::fabs(applied - expected) / scale);
        }
        // The factor between the two, where the balance has a flow.
        if (expected != 0) {
          const double factor = applied / expected;
          if (!s.factor) {
            s.factor = factor;
          } else if (!same(factor, *s.factor)) {
            s.oneFactor = false;
          }
        } else if (applied != 0) {
          s.oneFactor = false;
        }
        if (same(applied, expected)) continue;
        if (!(expected != 0 && same(applied, -expected))) s.allTurned = false;
        if (s.differing++ == 0) {
          s.firstLine = line;
          s.firstPeriod = *period;
          s.firstTime = time;
          s.firstApplied = applied;
          s.firstComputed = expected;
        }
      }
    }
    observed.timeSteps = std::max(observed.timeSteps, stepTimes.size());
    for (std::size_t t = 0; t < mf6::kTargetCount; ++t) {
      if (mf6::kTargets[t].package != package) continue;
      for (std::size_t i = 0; i < periods; ++i) {
        if (stepsInPeriod[i] != 0) {
          observed.applied[t][i] = appliedSums[t][i] / static_cast<double>(stepsInPeriod[i]);
        }
      }
    }
    // Every period but the last ends where the next begins: a time step of
    // the model ends there when its stress periods are the table's.
    if (!periodsChecked) {
      periodsChecked = true;
      // The step times in order, so that each period's end looks only at the
      // nearest on either side: the times within sameTime of a start form
      // one run around it. An infinite time is within sameTime of every
      // start; a NaN of none.
      std::vector<double> sorted;
      sorted.reserve(stepTimes.size());
      bool infinite = false;
      for (const double time : stepTimes) {
        infinite = infinite || std::isinf(time);
        if (std::isfinite(time)) sorted.push_back(time);
      }
      std::sort(sorted.begin(), sorted.end());
      for (std::size_t i = 1; i < periods; ++i) {
        const auto next = std::lower_bound(sorted.begin(), sorted.end(), starts[i]);
        const bool ends = infinite || (next != sorted.end() && sameTime(*next, starts[i])) ||
                          (next != sorted.begin() && sameTime(*(next - 1), starts[i]));
        if (ends) continue;
        addPlace(data.checks[kObservedPeriods], [&] {
          return Place{Where{path},
                       "no time step of the model ends at " + numberToText(starts[i]) +
                           ", where period " + std::to_string(i) + " ends and period " +
                           std::to_string(i + 1) + " begins in " +
                           displayName(scenario.inputs.stress[0].path) +
                           ": the model's stress periods are shifted (its TDIS file is not the "
                           "one cropzone-mf6 wrote from the table's times)"};
        });
      }
    }
    for (std::size_t c = 1; c < header.size(); ++c) {
      const ColumnState& s = columns[c];
      if (s.named.land == 0 || s.reducedSteps == 0) continue;
      addPlace(data.checks[kObservedReduced], [&] {
        return Place{Where{path, 1, c + 1},
                     std::string(header[c]) + " (land unit " + std::to_string(s.named.land) + ", " +
                         std::string(mf6::kTargets[s.named.target].name) +
                         "): the model pumped " + flowText(s.reducedVolume) +
                         " volume units less than the balance in " +
                         std::to_string(s.reducedSteps) + " time step(s), from period " +
                         std::to_string(s.firstReducedPeriod + 1) + " (time " +
                         numberToText(s.firstReducedTime) +
                         "), where its wells' cells ran dry (AUTO_FLOW_REDUCE; " +
                         mf6::reducedFlowCsvName(tag, package) +
                         " lists each well): the balance's pumping was not all taken"};
      });
    }
    for (std::size_t c = 1; c < header.size(); ++c) {
      const ColumnState& s = columns[c];
      if (s.named.land == 0 || s.differing == 0) continue;
      addPlace(data.checks[kObservedFlows], [&] {
        const std::string who = std::string(header[c]) + " (land unit " +
                                std::to_string(s.named.land) + ", " +
                                std::string(mf6::kTargets[s.named.target].name) + ")";
        const std::string first = "period " + std::to_string(s.firstPeriod + 1) + ", time " +
                                  numberToText(s.firstTime) + ": applied " +
                                  flowText(s.firstApplied) + ", computed " +
                                  flowText(s.firstComputed);
        std::string detail;
        if (s.allTurned) {
          detail = who + ": the model applies the balance's flow with its sign turned in " +
                   std::to_string(s.differing) + " of " + std::to_string(s.steps) +
                   " time steps (" + first +
                   "): a multiplier or scale factor below 0, or a series of another target";
        } else if (s.oneFactor && s.factor && *s.factor == 0) {
          detail = who + ": the model applies none of the balance's flow (" + first +
                   "): its cells are fixed-head (CHD) or inactive cells, where a well or "
                   "recharge does nothing, or its multipliers are 0";
        } else if (s.oneFactor && s.factor) {
          detail = who + ": the model applies " + shortNumber(*s.factor) +
                   " times the balance's flow in every time step with flow (" + first +
                   "): cells missing or over, or shares or multipliers (areas, for recharge) "
                   "that do not add up to 1";
        } else {
          detail = who + ": the model's flow differs from the balance's in " +
                   std::to_string(s.differing) + " of " + std::to_string(s.steps) +
                   " time steps, first in " + first +
                   ": the model's periods or its series are not the scenario's";
        }
        return Place{Where{path, s.firstLine, c + 1}, detail};
      });
    }
  }
  data.observed = std::move(observed);
}

}  // namespace cropzone::report
