#include "report/observed.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_set>

#include "errors.h"
#include "inputs/file_names.h"
#include "mf6/list_package.h"
#include "mf6/listing.h"
#include "mf6/name_files.h"
#include "mf6/simulation.h"
#include "mf6/tdis.h"
#include "mf6/text.h"
#include "numbers/numbers.h"
#include "platform/platform.h"
#include "report/report.h"
#include "report/svg.h"

namespace cropzone::report {

// The findings of a CSV held apart while whether it is an earlier run's is
// not known.
struct HeldChecks {
  CheckResults checks{};
};

namespace {

// Where the findings of `observed` go: the report's, or its own held apart.
CheckResults& checksOf(ObservedCsv& observed, ReportData& data) {
  return observed.held ? observed.held->checks : data.checks;
}

constexpr CheckId kObservedChecks[] = {
    kObservedRun,        kObservedConvergence, kObservedPackages,     kObservedPeriods,
    kObservedBoundaries, kObservedDry,         kObservedStaleSeries,  kObservedFlows,
    kObservedReduced};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Whether the model applied the computed flow: both are numbers, equal to
// the tolerance. An infinite value is no flow, however large the other.
bool same(double applied, double computed) {
  return std::isfinite(applied) && std::isfinite(computed) &&
         std::fabs(applied - computed) <=
             kObservedTolerance * std::max(std::fabs(applied), std::fabs(computed));
}

bool exists(const std::string& path) {
  return platform::fileStatus(path).kind != platform::FileStatus::Kind::kMissing;
}

// Whether two paths name one file (by its device and number where the
// system tells them, else by the path).
bool sameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  const platform::FileStatus x = platform::fileStatus(a), y = platform::fileStatus(b);
  return x.kind != platform::FileStatus::Kind::kMissing && x.fileNumber != 0 &&
         x.device == y.device && x.fileNumber == y.fileNumber;
}

std::string inDirectory(const std::string& directory, const std::string& name) {
  return directory == "." ? name : directory + "/" + name;
}

// A flow in a message: the digits that show its size. Two flows of one
// message each take the digits that tell them apart.
std::string flowText(double value) { return roundedText(value, 6); }

std::string timeText(double value) { return roundedText(value); }

std::uint64_t reductionKey(std::size_t step, std::size_t land, mf6::TargetId target) {
  return (static_cast<std::uint64_t>(step) << 40) ^ (static_cast<std::uint64_t>(land) << 8) ^
         indexOf(target);
}

// The pumping MODFLOW 6 reduced in each time step, land unit and target, by
// its CSV of reductions (each well found by its row in our package).
std::unordered_map<std::uint64_t, double> readReductions(const std::string& csv,
                                                         const std::string& package,
                                                         const std::vector<double>& times) {
  std::unordered_map<std::uint64_t, double> reductions;
  const std::vector<mf6::ReducedFlow> rows = mf6::readReducedFlowCsv(csv);
  if (rows.empty()) return reductions;
  const std::vector<std::string> names = mf6::boundNamesOf(package);
  const std::size_t steps = times.size();
  for (const mf6::ReducedFlow& r : rows) {
    if (r.bound < 1 || static_cast<std::size_t>(r.bound) > names.size()) {
      throw RuleError("well " + std::to_string(r.bound) + " is past the " +
                          std::to_string(names.size()) + " wells of " + displayName(package) +
                          ": the CSV is not of this package",
                      Where{csv, r.line});
    }
    const mf6::NamedBoundary named =
        mf6::namedBoundary(names[static_cast<std::size_t>(r.bound) - 1], mf6::PackageId::kPumping);
    // The time step it ends, among the observations' (in order).
    std::size_t lo = 0, hi = steps;
    while (lo < hi) {
      const std::size_t mid = (lo + hi) / 2;
      if (times[mid] < r.time && !sameTime(times[mid], r.time)) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    if (named.land == 0 || lo == steps || !sameTime(times[lo], r.time)) continue;
    reductions[reductionKey(lo, named.land, named.target)] += r.actual - r.requested;
  }
  return reductions;
}

// ------------------------------------------------------------------ the run

// The flow model the scenario feeds, among those of a simulation: the one
// whose name file lists a package of ours, else the only one.
struct OurModel {
  mf6::NameFileEntry entry;
  mf6::ModelNameFile nameFile;
};

bool listsPackage(const mf6::ModelNameFile& nameFile, std::string_view tag, mf6::PackageId p) {
  for (const mf6::NameFileEntry& entry : nameFile.packages) {
    if (mf6::upperCase(entry.name) == mf6::upperCase(mf6::kPackages[p].packageName)) return true;
    const std::size_t slash = entry.file.find_last_of("/\\");
    const std::string file = slash == std::string::npos ? entry.file : entry.file.substr(slash + 1);
    for (const mf6::PackageKind kind : {mf6::PackageKind::kWell, mf6::PackageKind::kRecharge}) {
      if (file == mf6::packageFileName(tag, p, kind)) return true;
    }
  }
  return false;
}

std::optional<OurModel> ourModel(mf6::ModelFiles& files, const mf6::SimulationNameFile& simulation,
                                 std::string_view tag) {
  const std::vector<mf6::NameFileEntry> models = mf6::flowModels(simulation);
  std::optional<OurModel> only;
  for (const mf6::NameFileEntry& entry : models) {
    OurModel model{entry, mf6::readModelNameFile(entry.file, files,
                                                 "(named in " + mf6::placeText(entry.where) + ")")};
    for (const mf6::PackageId p : allIds<mf6::PackageId>()) {
      if (listsPackage(model.nameFile, tag, p)) return model;
    }
    if (models.size() == 1) only = std::move(model);
  }
  return only;
}

// The finding of a run that did not reach its end: how it ended, where it
// stopped and the errors it listed.
std::string stoppedText(const mf6::SimulationListing& simulation,
                        const std::optional<mf6::ModelListing>& model,
                        const std::optional<mf6::TimeDiscretisation>& tdis) {
  // MODFLOW 6 stops at an input error with its error report as the
  // listing's last lines, and without the final message.
  std::string text =
      simulation.end == mf6::RunEnd::kPremature
          ? "MODFLOW 6 ended its run early (\"Premature termination of simulation.\")"
      : !simulation.errors.empty()
          ? "MODFLOW 6 stopped at an error (its listing ends with an error report)"
          : "MODFLOW 6's listing ends without its final message (\"Normal termination of "
            "simulation.\"): the run was stopped (killed, or its disk full), or it is still "
            "running";
  const auto stepText = [](const mf6::StepPlace& step) {
    return "time step " + std::to_string(step.step) + " of stress period " +
           std::to_string(step.period);
  };
  if (model && model->finished) {
    const mf6::StepPlace& step = *model->finished;
    text += "; the last time step it finished is " + stepText(step) + " (" +
            mf6::placeText(Where{model->path, step.line}) + ")";
    if (tdis && step.period >= 1 && static_cast<std::size_t>(step.period) <= tdis->lengths.size()) {
      text += ", at time " +
              timeText(mf6::stepEndTime(*tdis, static_cast<std::size_t>(step.period), step.step)) +
              " of a simulation that ends at " + timeText(mf6::simulationEndTime(*tdis));
    }
  } else if (simulation.begun) {
    text += "; it finished no time step (it stopped in " + stepText(*simulation.begun) + ")";
  } else {
    text += "; it stopped before its first time step";
  }
  constexpr std::size_t kShownErrors = 3;
  for (std::size_t k = 0; k < simulation.errors.size() && k < kShownErrors; ++k) {
    text += (k == 0 ? ": " : "; ") + quoted(simulation.errors[k]);
  }
  if (simulation.errors.size() > kShownErrors) {
    text += "; and " + std::to_string(simulation.errors.size() - kShownErrors) + " more";
  }
  return text + ": correct what stopped it and run the model again; no flow is compared with "
                "the balance";
}

// Reads the listings of the run in `simulationDirectory` (and what they need
// of its name files and TDIS) into `comparison`: a run that did not end
// normally is the one finding, and stops the comparison. Returns the model's
// name file, when the scenario's model is found, to tell which packages it
// lists.
// The cells of the wells of our pumping package, by boundary name in
// capitals; none when it cannot be read. (The wells that put water in, along
// the canals and over the land, raise the heads where they are, and are as
// many as the land's cells: their cells are not looked for.)
std::unordered_map<std::string, std::vector<std::string>> wellCellsOf(std::string_view tag) {
  std::unordered_map<std::string, std::vector<std::string>> cells;
  const std::string path =
      mf6::packageFileName(tag, mf6::PackageId::kPumping, mf6::PackageKind::kWell);
  if (!exists(path)) return cells;
  try {
    for (mf6::ListedCell& row : mf6::listedCellsOf(path)) {
      cells[mf6::upperCase(row.boundName)].push_back(std::move(row.cell));
    }
  } catch (const std::runtime_error&) {
    // Not ours to judge here: a package that does not read has no cells.
  }
  return cells;
}

// The finding of a run that went on past time steps it did not solve.
std::string unsolvedText(const mf6::SimulationListing& listing,
                         const std::optional<mf6::TimeDiscretisation>& tdis) {
  constexpr std::size_t kShownSteps = 5;
  const std::size_t count = listing.unconverged.size();
  std::string text = "MODFLOW 6 did not solve " + std::to_string(count) + " time step" +
                     (count == 1 ? "" : "s") +
                     " to its closure criteria (\"did not converge\") and went on, as CONTINUE "
                     "in mfsim.nam lets it, so that the run ended \"normally\": ";
  for (std::size_t k = 0; k < count && k < kShownSteps; ++k) {
    const mf6::StepPlace& step = listing.unconverged[k];
    text += (k == 0 ? "" : ", ") + std::string("time step ") + std::to_string(step.step) +
            " of stress period " + std::to_string(step.period);
    if (tdis && step.period >= 1 && static_cast<std::size_t>(step.period) <= tdis->lengths.size()) {
      text += " (time " +
              timeText(mf6::stepEndTime(*tdis, static_cast<std::size_t>(step.period), step.step)) +
              ")";
    }
  }
  if (count > kShownSteps) text += " and " + std::to_string(count - kShownSteps) + " more";
  return text + ": their heads and flows are no solution of the model, and the flows of those "
                "steps are not held against the balance: give the solver more iterations "
                "(OUTER_MAXIMUM, INNER_MAXIMUM in IMS), shorter time steps or a looser closure "
                "until every step converges, and take CONTINUE out so that a run that does not "
                "stops";
}

std::optional<OurModel> checkRun(ObservedComparison& comparison,
                                 const std::string& simulationDirectory, CheckResult& result,
                                 CheckResult& convergence) {
  mf6::ModelFiles files;
  files.directory = simulationDirectory;
  const std::string listingPath = mf6::pathIn(files, mf6::kSimulationListing);
  if (!exists(listingPath)) {
    comparison.stopped = true;
    addPlace(result, [&] {
      return Finding{Where{listingPath},
                   "is missing: MODFLOW 6 has not run in " + displayName(simulationDirectory) +
                       " (it writes its listing there when a run starts), so no observation "
                       "there is of a run of this scenario: run the model there, then compare"};
    });
    return std::nullopt;
  }
  const mf6::SimulationListing listing = mf6::readSimulationListing(listingPath);
  const bool normal = listing.end == mf6::RunEnd::kNormal;
  // The model's files were read whole by MODFLOW 6 once it began a time
  // step: only then are they read here, so that a run stopped by an input
  // is told as MODFLOW 6 told it.
  std::optional<OurModel> model;
  std::optional<mf6::TimeDiscretisation> tdis;
  std::optional<mf6::ModelListing> modelListing;
  if (normal || listing.begun) {
    const mf6::SimulationNameFile simulation = mf6::readSimulationNameFile(files);
    if (simulation.tdis) {
      tdis = mf6::readTdis(mf6::pathIn(files, simulation.tdis->file), files.directory);
    }
    model = ourModel(files, simulation, comparison.tag);
    if (model) {
      const std::string path = mf6::pathIn(files, mf6::modelListingName(model->entry, model->nameFile));
      if (!normal && exists(path)) modelListing = mf6::readModelListing(path);
      // A run that ended: where its listing says our wells' cells went dry.
      if (normal && exists(path)) {
        comparison.wellCells = wellCellsOf(comparison.tag);
        std::unordered_set<std::string> cells;
        for (const auto& [bound, its] : comparison.wellCells) cells.insert(its.begin(), its.end());
        if (!cells.empty()) modelListing = mf6::readModelListing(path, cells);
        comparison.modelListing = path;
      }
    }
  }
  if (!normal) {
    comparison.stopped = true;
    const std::size_t line =
        listing.errorsLine != 0 ? listing.errorsLine : listing.endLine != 0 ? listing.endLine : listing.lines;
    addPlace(result, [&] {
      return Finding{Where{listing.path, line}, stoppedText(listing, modelListing, tdis)};
    });
    return std::nullopt;
  }
  comparison.normalEnd = true;
  if (tdis) {
    comparison.simulationEnd = mf6::simulationEndTime(*tdis);
    comparison.endSource = tdis->path;
  }
  // The steps and the changes of the listings, at the times the CSVs name
  // the steps by (the steps' ends).
  const auto endOf = [&](const mf6::StepPlace& step) -> std::optional<double> {
    if (!tdis || step.period < 1 || static_cast<std::size_t>(step.period) > tdis->lengths.size() ||
        step.step < 1) {
      return std::nullopt;
    }
    return mf6::stepEndTime(*tdis, static_cast<std::size_t>(step.period), step.step);
  };
  if (!listing.unconverged.empty()) {
    addPlace(convergence, [&] {
      return Finding{Where{listing.path, listing.unconverged.front().line}, unsolvedText(listing, tdis)};
    });
    for (const mf6::StepPlace& step : listing.unconverged) {
      if (const std::optional<double> end = endOf(step)) comparison.unsolved.push_back(*end);
    }
    std::sort(comparison.unsolved.begin(), comparison.unsolved.end());
  }
  if (modelListing) {
    for (const mf6::CellConversion& change : modelListing->conversions) {
      if (const std::optional<double> end = endOf(change.step)) {
        comparison.dryCells[change.cell].push_back({*end, change.dry, change.step.line});
      }
    }
  }
  comparison.tdis = std::move(tdis);
  return model;
}

// The newest of the files the CSV of `package` observes that are there: the
// package, its observation file and the time-series files it takes.
std::optional<std::pair<std::int64_t, std::string>> newestInput(const ObservedComparison& c,
                                                                mf6::PackageId package) {
  std::vector<std::string> inputs;
  for (const mf6::PackageKind kind : {mf6::PackageKind::kWell, mf6::PackageKind::kRecharge}) {
    inputs.push_back(mf6::packageFileName(c.tag, package, kind));
    inputs.push_back(mf6::observationFileName(c.tag, package, kind));
  }
  for (const mf6::TargetId t : allIds<mf6::TargetId>()) {
    if (mf6::kTargets[t].package == package) {
      inputs.push_back(c.files[indexOf(mf6::outputOf(t))].name);
    }
  }
  std::optional<std::pair<std::int64_t, std::string>> newest;
  for (const std::string& input : inputs) {
    const std::optional<std::int64_t> time = platform::modificationTime(input);
    if (time && (!newest || *time > newest->first)) newest = std::pair{*time, input};
  }
  return newest;
}

// What explains a CSV shorter or narrower than the run: the file, when the
// listing says the run reached its end; else the run or the file.
std::string cutText(const ObservedComparison& c) {
  return c.normalEnd ? "MODFLOW 6 ran to its end (" + std::string(mf6::kSimulationListing) +
                           "), so the file was cut short or changed after the run: run the model "
                           "again"
                     : "the model stopped early, or the file was cut short or changed after the "
                       "run";
}

// Checks the CSV's rows before any is compared: a row of values under every
// name of the header, and times that increase (a row whose time is no
// number, or not after the one before, is not compared). Returns whether
// the CSV can be compared.
bool checkRows(const ObservedComparison& c, ObservedCsv& observed, ReportData& data) {
  const std::vector<double>& times = observed.csv.times;
  const std::vector<std::size_t>& cells = observed.csv.cells;
  const std::size_t names = observed.csv.header.size();
  const std::size_t rows = times.size();
  const std::string& path = observed.path;
  if (rows == 0) {
    addPlace(checksOf(observed, data)[kObservedRun], [&] {
      return Finding{Where{path, 1}, "holds no time step, only the names of its header: " + cutText(c)};
    });
    return false;
  }
  std::size_t ragged = 0, first = 0;
  for (std::size_t k = 0; k < rows; ++k) {
    if (cells[k] != names && ragged++ == 0) first = k;
  }
  if (ragged > 0) {
    addPlace(checksOf(observed, data)[kObservedRun], [&] {
      return Finding{Where{path, first + 2},
                   "holds " + std::to_string(cells[first]) +
                       " values where the header names " + std::to_string(names) +
                       " (the time and the observations), in " + std::to_string(ragged) + " of " +
                       std::to_string(rows) + " rows (MODFLOW 6 writes one under every name): " +
                       cutText(c)};
    });
    return false;
  }
  observed.usable.assign(rows, true);
  std::optional<double> last;
  for (std::size_t k = 0; k < rows; ++k) {
    const double time = times[k];
    if (std::isfinite(time) && (!last || (time > *last && !sameTime(time, *last)))) {
      last = time;
      continue;
    }
    observed.usable[k] = false;
    ++observed.unusable;
    addPlace(checksOf(observed, data)[kObservedPeriods], [&] {
      return Finding{Where{path, k + 2, 1},
                   std::isfinite(time)
                       ? "time " + timeText(time) + " is not after the time before it (" +
                             timeText(*last) +
                             "): the file holds rows of two runs, or was changed after the run; "
                             "the row is not compared"
                       : "time " + numberToText(time) +
                             " is no time step's end (MODFLOW 6 writes each step's end time, a "
                             "finite number): the file was changed after the run; the row is "
                             "not compared"};
    });
  }
  return true;
}

// The last row of the CSV that is compared, and its time (none when no row is).
std::optional<std::pair<std::size_t, double>> lastUsable(const ObservedCsv& observed) {
  for (std::size_t k = observed.usable.size(); k > 0; --k) {
    if (observed.usable[k - 1]) return std::pair{k - 1, observed.csv.times[k - 1]};
  }
  return std::nullopt;
}

// Whether the CSV reaches the end of the simulation; a finding when not.
bool reachesEnd(const ObservedComparison& c, ObservedCsv& observed, ReportData& data) {
  const auto last = lastUsable(observed);
  if (!c.simulationEnd || (last && (last->second > *c.simulationEnd ||
                                    sameTime(last->second, *c.simulationEnd)))) {
    return true;
  }
  addPlace(checksOf(observed, data)[kObservedRun], [&] {
    return Finding{Where{observed.path, last ? last->first + 2 : 1},
                 (last ? "ends at time " + timeText(last->second) : std::string("holds no time")) +
                     ", before the end of the simulation at " + timeText(*c.simulationEnd) + " (" +
                     displayName(c.endSource) + "): " + cutText(c)};
  });
  return false;
}

// Reads the header's names: a land unit and target of `package` each, or a
// finding for a name that is none of ours or of a land unit past `lands`.
void nameColumns(const ObservedComparison& c, ObservedCsv& observed, ReportData& data) {
  const std::vector<std::string>& header = observed.csv.header;
  observed.columns.assign(header.size(), ColumnState{});
  for (std::size_t k = 1; k < header.size(); ++k) {
    ColumnState& column = observed.columns[k];
    column.named = mf6::namedBoundary(header[k], observed.package);
    const mf6::NamedBoundary n = column.named;
    if (n.land != 0 && n.land <= c.lands) continue;
    addPlace(checksOf(observed, data)[kObservedBoundaries], [&] {
      return Finding{Where{observed.path, 1, k + 1},
                   n.land == 0
                       ? "observation " + quoted(header[k]) +
                             " is none of cropzone-mf6's: the boundaries of this package are "
                             "named after their land unit and target"
                       : "observation " + quoted(header[k]) + " is of land unit " +
                             std::to_string(n.land) + ", past the " + std::to_string(c.lands) +
                             " land units of " + displayName(c.periodsSource) +
                             ": the package has cells over"};
    });
    column.named.land = 0;
  }
}

// The finding of a differing column, by how it differs.
std::string differenceText(const ColumnState& s, const std::string& name) {
  const std::string who = name + " (land unit " + std::to_string(s.named.land) + ", " +
                          std::string(mf6::kTargets[s.named.target].name) + ")";
  const int digits = digitsToTell(s.firstApplied, s.firstComputed, 6);
  const std::string first = "period " + std::to_string(s.firstPeriod + 1) + ", time " +
                            timeText(s.firstTime) + ": applied " +
                            roundedText(s.firstApplied, digits) + ", computed " +
                            roundedText(s.firstComputed, digits);
  if (s.notFinite > 0) {
    return who + ": the model wrote a value that is no number or infinite in " +
           std::to_string(s.notFinite) + " of " + std::to_string(s.steps) +
           " time steps (first in " + first +
           "): no flow it can have applied; a solution that failed (kept going by CONTINUE), or "
           "a file changed after the run";
  }
  if (s.allTurned) {
    return who + ": the model applies the balance's flow with its sign turned in " +
           std::to_string(s.differing) + " of " + std::to_string(s.steps) + " time steps (" +
           first + "): a multiplier or scale factor below 0, or a series of another target";
  }
  if (s.oneFactor && s.factor && *s.factor == 0) {
    return who + ": the model applies none of the balance's flow (" + first +
           "): its cells are fixed-head (CHD) or inactive cells, where a well or recharge does "
           "nothing, or its multipliers are 0";
  }
  if (s.oneFactor && s.factor) {
    return who + ": the model applies " + shortNumber(*s.factor) +
           " times the balance's flow in every time step with flow (" + first +
           "): cells missing or over, or shares or multipliers (areas, for recharge) that do not "
           "add up to 1";
  }
  return who + ": the model's flow differs from the balance's in " + std::to_string(s.differing) +
         " of " + std::to_string(s.steps) + " time steps, first in " + first +
         ": the model's periods or its series are not the scenario's";
}

// Whether the step that ends at `time` is one the model did not solve.
bool unsolvedAt(const ObservedComparison& c, double time) {
  const auto at = std::lower_bound(c.unsolved.begin(), c.unsolved.end(), time,
                                   [](double a, double b) { return a < b && !sameTime(a, b); });
  return at != c.unsolved.end() && sameTime(*at, time);
}

// The first of `cells` that the model's listing says was dry at the end of
// the step that ends at `time`, and the listing's line; none when none was.
std::optional<std::pair<std::string, std::size_t>> dryCellAt(const ObservedComparison& c,
                                                             const std::vector<std::string>& cells,
                                                             double time) {
  for (const std::string& cell : cells) {
    const auto changes = c.dryCells.find(cell);
    if (changes == c.dryCells.end()) continue;
    const DryChange* last = nullptr;
    for (const DryChange& change : changes->second) {
      if (change.time < time || sameTime(change.time, time)) last = &change;
    }
    if (last != nullptr && last->dry) return std::pair{cell, last->line};
  }
  return std::nullopt;
}

// Compares row `k` of a CSV (a time step of the pending period) with the
// pending period's flows.
void compareRow(ObservedComparison& c, ObservedCsv& observed, std::size_t k,
                ById<mf6::TargetId, double>& sums) {
  if (!observed.values) observed.values = mf6::openObservationRows(observed.csv, c.cellsPerRun);
  const std::span<const double> cells = mf6::observationRow(*observed.values, observed.csv, k);
  const double time = cells[0];
  const std::size_t period = *c.pending;
  ObservedData& o = c.observed;
  for (std::size_t col = 1; col < cells.size(); ++col) {
    ColumnState& s = observed.columns[col];
    if (s.named.land == 0) continue;
    const double applied = cells[col];
    const double expected = c.pendingFlows[s.named.target][s.named.land];
    sums[s.named.target] += applied;
    ++s.steps;
    ++o.compared;
    const auto differs = [&] {
      if (s.differing++ == 0) {
        s.firstLine = k + 2;
        s.firstPeriod = period;
        s.firstTime = time;
        s.firstApplied = applied;
        s.firstComputed = expected;
      }
    };
    if (!std::isfinite(applied)) {
      ++s.notFinite;
      s.oneFactor = false;
      s.allTurned = false;
      o.largestRelative = std::numeric_limits<double>::infinity();
      differs();
      continue;
    }
    if (!observed.reductions.empty() && !same(applied, expected)) {
      const auto reduced = observed.reductions.find(reductionKey(k, s.named.land, s.named.target));
      if (reduced != observed.reductions.end() && same(applied, expected + reduced->second)) {
        if (s.reducedSteps++ == 0) {
          s.firstReducedPeriod = period;
          s.firstReducedTime = time;
        }
        s.reducedVolume += reduced->second * (time - (k == 0 ? 0.0 : observed.csv.times[k - 1]));
        const double scale = std::max(std::fabs(applied), std::fabs(expected + reduced->second));
        if (scale > 0) {
          o.largestRelative =
              std::max(o.largestRelative, std::fabs(applied - expected - reduced->second) / scale);
        }
        continue;
      }
    }
    // What the model tells of the step comes before any other cause: a step
    // it did not solve, a well of the column in a cell dry at its end.
    if (!same(applied, expected)) {
      if (unsolvedAt(c, time)) {
        ++s.unsolvedSteps;
        continue;
      }
      if (s.cells != nullptr) {
        if (const std::optional<std::pair<std::string, std::size_t>> dry = dryCellAt(c, *s.cells, time)) {
          if (s.drySteps++ == 0) {
            observed.firstDry[col] = {period, k + 2, dry->second, time, applied, expected, dry->first};
          }
          continue;
        }
      }
    }
    const double scale = std::max(std::fabs(applied), std::fabs(expected));
    if (scale > 0) o.largestRelative = std::max(o.largestRelative, std::fabs(applied - expected) / scale);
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
    differs();
  }
}

// Takes each CSV's rows of the pending period: those that end after its
// start and, unless it is the last period, at or before `end`, the next
// period's start, where a time step of the model must end.
void takePendingRows(ObservedComparison& c, std::optional<double> end, ReportData& data) {
  const std::size_t period = *c.pending;
  for (ObservedCsv& observed : c.csvs) {
    const std::vector<double>& times = observed.csv.times;
    ById<mf6::TargetId, double> sums{};
    std::size_t steps = 0;
    bool ends = false;
    for (; observed.next < times.size(); ++observed.next) {
      const std::size_t k = observed.next;
      if (!observed.usable[k]) continue;
      const double time = times[k];
      if (end && !(time < *end || sameTime(time, *end))) break;
      if (end && sameTime(time, *end)) ends = true;
      // A step that ends at the first period's start or before belongs to none.
      if (!(time > c.pendingStart) || sameTime(time, c.pendingStart)) continue;
      compareRow(c, observed, k, sums);
      ++steps;
    }
    for (const mf6::TargetId t : allIds<mf6::TargetId>()) {
      if (mf6::kTargets[t].package == observed.package && steps != 0) {
        c.observed.applied[t][period] = sums[t] / static_cast<double>(steps);
      }
    }
    if (!end || ends || c.endMissed[period]) continue;
    // A CSV whose findings are held may turn out an earlier run's: the next
    // one names the period too.
    if (!observed.held) c.endMissed[period] = true;
    addPlace(checksOf(observed, data)[kObservedPeriods], [&] {
      return Finding{Where{observed.path},
                   "no time step of the model ends at " + numberToText(*end) + ", where period " +
                       std::to_string(period + 1) + " ends and period " +
                       std::to_string(period + 2) + " begins in " + displayName(c.periodsSource) +
                       // A row dropped for its time may be that step's: the file
                       // is at fault, not the periods.
                       (observed.unusable > 0
                            ? ": the file's rows whose time is not compared (see their lines) "
                              "may hold it: the file was changed after the run: run the model "
                              "again"
                            : ": the model's stress periods are shifted (its TDIS file is not the "
                              "one cropzone-mf6 wrote from the table's times)")};
    });
  }
}

// Whether a column differs in no shape that names a cause of its own.
bool isGeneric(const ColumnState& s) {
  return s.notFinite == 0 && !s.allTurned && !(s.oneFactor && s.factor);
}

// The finding of a column whose wells' cells the model's listing says went
// dry in the steps where it differs.
std::string dryText(const ObservedComparison& c, const ColumnState& s, const FirstDry& first,
                    const std::string& name) {
  const int digits = digitsToTell(first.applied, first.computed, 6);
  return name + " (land unit " + std::to_string(s.named.land) + ", " +
         std::string(mf6::kTargets[s.named.target].name) + "): the model applied less than the "
         "balance in " + std::to_string(s.drySteps) + " of " + std::to_string(s.steps) +
         " time steps (first in period " + std::to_string(first.period + 1) + ", time " +
         timeText(first.time) + ": applied " + roundedText(first.applied, digits) +
         ", computed " + roundedText(first.computed, digits) + "), where its well's cell " +
         first.cell + " had gone dry (" + mf6::placeText(Where{c.modelListing, first.listingLine}) +
         "): its head fell below the cell's bottom, and a well in a dry cell takes no water: put "
         "the well in a layer or cell that stays wet, pump less, or let MODFLOW 6 reduce the "
         "pumping as the cell dries (cropzone-mf6 --auto-flow-reduce, or NEWTON)";
}

// The newest input of scenario `tag` (a stress table, a parameter file, the
// season file) written after the time-series file `series`, by their file
// times; none when none is, or the series' time is not known.
std::optional<std::string> newerInput(std::string_view tag, const std::string& series) {
  const std::optional<std::int64_t> written = platform::modificationTime(series);
  if (!written) return std::nullopt;
  std::vector<std::string> inputs;
  for (const Dataset& dataset : kDatasets) inputs.push_back(stressFileName(dataset.name, std::string(tag)));
  for (const std::string_view key : kParameterKeys) inputs.push_back(parameterFileName(key));
  inputs.push_back(seasonFileName(std::string(tag)));
  std::optional<std::pair<std::int64_t, std::string>> newest;
  for (const std::string& input : inputs) {
    const std::optional<std::int64_t> time = platform::modificationTime(input);
    if (time && *time > *written && (!newest || *time > newest->first)) newest = std::pair{*time, input};
  }
  if (!newest) return std::nullopt;
  return newest->second;
}

// The one finding of a CSV older than a file it observes that cannot be
// compared, or whose flows differ: it is an earlier run's.
void earlierRun(const ObservedCsv& observed, ReportData& data) {
  addPlace(data.checks[kObservedRun], [&] {
    return Finding{Where{observed.path},
                 "was written before " + displayName(observed.olderThan) +
                     ", one of the files it observes, so by an earlier run of the model: run the "
                     "model again; its flows are not compared"};
  });
}

}  // namespace

void requireObservedDirectory(const std::string& directory) {
  const std::string note =
      "(--observed names the directory where MODFLOW 6 wrote the observation CSVs of "
      "cropzone-mf6's packages: \".\" where the scenario's files are, or the simulation's "
      "directory)";
  platform::FileStatus status = platform::fileStatus(directory);
  // A link is taken for what it leads to.
  if (status.kind == platform::FileStatus::Kind::kSymbolicLink) {
    status = platform::fileStatus(directory + "/.");
    // Not a directory: a link to a file, or to nothing.
    if (status.kind != platform::FileStatus::Kind::kDirectory) {
      status.kind = platform::modificationTime(directory) ? platform::FileStatus::Kind::kRegular
                                                          : platform::FileStatus::Kind::kMissing;
    }
  }
  if (status.kind == platform::FileStatus::Kind::kMissing) {
    throw FileError("Cannot open directory", directory, 0, {}, note);
  }
  if (status.kind != platform::FileStatus::Kind::kDirectory) {
    throw FileError(std::string("Cannot open directory: it is ") +
                        (status.kind == platform::FileStatus::Kind::kRegular
                             ? "a file"
                             : std::string(platform::kindText(status.kind))),
                    directory, 0, {}, note);
  }
}

ObservedComparison beginObserved(const std::string& tag, const LeakageFraction& leakage,
                                 const std::string& directory, std::size_t lands,
                                 const std::string& periodsSource, ReportData& data,
                                 std::size_t cellsPerRun) {
  for (const CheckId id : kObservedChecks) data.checks[id].ran = true;
  requireObservedDirectory(directory);
  ObservedComparison c;
  c.tag = tag;
  c.periodsSource = periodsSource;
  c.lands = lands;
  c.cellsPerRun = cellsPerRun;
  c.files = outputFiles(tag, leakage);
  c.observed.directory = directory;
  c.firstFlows.assign(lands * mf6::kTargetCount, std::nullopt);
  for (auto& flows : c.pendingFlows) flows.assign(lands + 1, 0.0);

  // Where the model ran: the directory of the CSVs when it holds a
  // simulation (MODFLOW 6 writes them where it runs), else where
  // cropzone-mf6 --model recorded it (the CSVs named by their path from
  // there, into the scenario's directory).
  const std::optional<mf6::NameFileLines> lines = mf6::nameFileLines(mf6::nameFileLinesName(tag));
  std::optional<std::string> simulation;
  if (exists(inDirectory(directory, std::string(mf6::kSimulationNameFile)))) {
    simulation = directory;
  } else if (lines && lines->simulation) {
    simulation = *lines->simulation;
  }
  std::optional<OurModel> model;
  if (simulation) {
    model = checkRun(c, *simulation, data.checks[kObservedRun], data.checks[kObservedConvergence]);
    if (c.stopped) return c;
  } else {
    addPlace(data.checks[kObservedRun], [&] {
      return Finding{Where{directory},
                   "holds no simulation (" + std::string(mf6::kSimulationNameFile) + "), and " +
                       mf6::nameFileLinesName(tag) +
                       " records none (cropzone-mf6 --model does): whether the model ran to its "
                       "end is not known: give --observed the directory where MODFLOW 6 ran, or "
                       "run cropzone-mf6 --model again"};
    });
  }

  // Where MODFLOW 6 wrote each CSV: where our observation file (or, for the
  // reductions, our pumping package) names it, from the simulation's
  // directory; DIR's own file of the name where it is the same file, or
  // where DIR is not the simulation's and holds one (CSVs copied there).
  mf6::ModelFiles simulationFiles;
  if (simulation) simulationFiles.directory = *simulation;
  const bool inSimulation = simulation && *simulation == directory;
  const auto writtenAt = [&](const std::string& name, const std::optional<std::string>& named) {
    const std::string here = inDirectory(directory, name);
    if (!simulation || !named) return here;
    const std::string there = mf6::pathIn(simulationFiles, *named);
    if (inSimulation) return exists(here) && sameFile(here, there) ? here : there;
    return exists(here) || !exists(there) ? here : there;
  };
  // The kind of each package cropzone-mf6 wrote last, by the lines it wrote.
  const auto kindOf = [&](mf6::PackageId package) {
    const auto recharge = mf6::PackageKind::kRecharge;
    if (lines) {
      for (const mf6::NameFileEntry& entry : lines->entries) {
        if (mf6::upperCase(entry.name) == mf6::upperCase(mf6::kPackages[package].packageName)) {
          return entry.file.ends_with(".rch") ? recharge : mf6::PackageKind::kWell;
        }
      }
    }
    return exists(mf6::observationFileName(tag, package, mf6::PackageKind::kWell)) ||
                   !exists(mf6::observationFileName(tag, package, recharge))
               ? mf6::PackageKind::kWell
               : recharge;
  };
  std::vector<ObservedCsv> read;
  for (const mf6::PackageId package : allIds<mf6::PackageId>()) {
    const std::string path = writtenAt(
        mf6::observationCsvName(tag, package),
        mf6::observationCsvOf(mf6::observationFileName(tag, package, kindOf(package))));
    const bool listed = !model || listsPackage(model->nameFile, tag, package);
    if (!exists(path)) {
      if (mf6::kPackages[package].optional) continue;
      // A package cropzone-mf6 did not write (every land unit left out of
      // its targets on purpose) has nothing to observe.
      if (lines) {
        bool written = false;
        for (const mf6::NameFileEntry& entry : lines->entries) {
          written = written || mf6::upperCase(entry.name) == mf6::upperCase(mf6::kPackages[package].packageName);
        }
        if (!written) continue;
      }
      c.missing[package] = true;
      c.missingPath[package] = path;
      c.missingWhy[package] =
          listed ? "is its line in the model's name file (" + mf6::nameFileLinesName(tag) +
                       " lists it), and did the model run here?"
                 : "the model's name file (" + displayName(model->nameFile.path) +
                       ") has no line of it: add the line " + mf6::nameFileLinesName(tag) +
                       " lists, and run the model again";
      continue;
    }
    if (!listed) {
      addPlace(data.checks[kObservedPackages], [&] {
        return Finding{Where{path},
                     "is of package " + std::string(mf6::kPackages[package].packageName) +
                         ", which the model's name file (" + displayName(model->nameFile.path) +
                         ") does not list, so this run of the model did not write it: it is an "
                         "earlier run's; add the package's line (" + mf6::nameFileLinesName(tag) +
                         " lists it) and run the model again"};
      });
      continue;
    }
    ObservedCsv observed;
    observed.package = package;
    observed.path = path;
    // Older than a file it observes by the file times: an earlier run's, or
    // a run copied (new times, the same bytes). Its flows tell which.
    const std::optional<std::int64_t> written = platform::modificationTime(path);
    if (const auto newest = newestInput(c, package); written && newest && *written < newest->first) {
      observed.olderThan = newest->second;
      observed.held = std::make_shared<HeldChecks>();
    }
    // The header names the observations; every later row is a time step,
    // its time and then one value per observation: a regional model's CSVs
    // hold tens of millions of values, so only each row's time and cells
    // are kept here, and the values are read again as they are compared.
    if (observed.held) {
      try {
        observed.csv = mf6::readObservationCsv(path, cellsPerRun);
      } catch (const std::runtime_error&) {
        earlierRun(observed, data);
        continue;
      }
    } else {
      observed.csv = mf6::readObservationCsv(path, cellsPerRun);
    }
    if (checkRows(c, observed, data)) {
      read.push_back(std::move(observed));
    } else if (observed.held) {
      earlierRun(observed, data);
    }
  }
  // Without the model's TDIS, every CSV must reach as far as the longest.
  if (!c.simulationEnd) {
    for (const ObservedCsv& observed : read) {
      const auto last = lastUsable(observed);
      if (last && (!c.simulationEnd || last->second > *c.simulationEnd)) {
        c.simulationEnd = last->second;
        c.endSource = observed.path;
      }
    }
  }
  for (ObservedCsv& observed : read) {
    if (!reachesEnd(c, observed, data)) {
      if (observed.held) earlierRun(observed, data);
      continue;
    }
    const mf6::PackageId package = observed.package;
    nameColumns(c, observed, data);
    // The cells of its wells, where the model's listing may name them dry.
    for (ColumnState& column : observed.columns) {
      if (column.named.land == 0) continue;
      const std::string bound = mf6::boundName(column.named.land, column.named.target);
      const auto cells = c.wellCells.find(mf6::upperCase(bound));
      if (cells != c.wellCells.end()) column.cells = &cells->second;
    }
    // The pumping the model reduced, where it was let to (cropzone-mf6
    // --auto-flow-reduce) and did.
    if (package == mf6::PackageId::kPumping) {
      const std::string wells = mf6::packageFileName(tag, package, mf6::PackageKind::kWell);
      const std::string reduced =
          writtenAt(mf6::reducedFlowCsvName(tag, package), mf6::reducedFlowCsvOf(wells));
      if (exists(reduced)) {
        observed.reductions = readReductions(
            reduced, mf6::packageFileName(tag, package, mf6::PackageKind::kWell), observed.csv.times);
      }
    }
    c.observed.read[package] = true;
    c.observed.timeSteps = std::max(c.observed.timeSteps, observed.csv.times.size());
    c.csvs.push_back(std::move(observed));
  }
  return c;
}

void comparePeriod(ObservedComparison& c, ReportData& data, std::size_t period, double start,
                   const ById<SeriesId, std::span<const double>>& rows) {
  if (c.stopped) return;
  if (c.pending) takePendingRows(c, start, data);
  c.pending = period;
  c.pendingStart = start;
  c.starts.push_back(start);
  c.endMissed.push_back(false);
  for (const mf6::TargetId t : allIds<mf6::TargetId>()) {
    const OutputFile& file = c.files[indexOf(mf6::outputOf(t))];
    const std::span<const double> cells = rows[file.series];
    std::vector<double>& flows = c.pendingFlows[t];
    for (std::size_t land = 1; land <= c.lands; ++land) {
      flows[land] = land < cells.size() ? cells[land] * file.sfacValue : 0.0;
      auto& first = c.firstFlows[(land - 1) * mf6::kTargetCount + indexOf(t)];
      if (!first && flows[land] != 0) first = std::pair{period, flows[land]};
    }
    c.observed.applied[t].push_back(kNaN);
  }
}

void endObserved(ObservedComparison& c, ReportData& data) {
  if (!c.stopped && c.pending) takePendingRows(c, std::nullopt, data);
  const auto firstFlow = [&](mf6::TargetId t, std::size_t land) {
    return c.firstFlows[(land - 1) * mf6::kTargetCount + indexOf(t)];
  };
  for (const mf6::PackageId p : allIds<mf6::PackageId>()) {
    if (c.stopped) break;
    if (!c.missing[p]) continue;
    bool anyFlow = false;
    for (const mf6::TargetId t : allIds<mf6::TargetId>()) {
      for (std::size_t land = 1; land <= c.lands; ++land) {
        anyFlow = anyFlow || (mf6::kTargets[t].package == p && firstFlow(t, land).has_value());
      }
    }
    if (!anyFlow) continue;
    addPlace(data.checks[kObservedPackages], [&] {
      return Finding{Where{c.missingPath[p]},
                   "MODFLOW 6 wrote no observations of package " +
                       std::string(mf6::kPackages[p].packageName) + " (" +
                       std::string(mf6::kPackages[p].what) +
                       "), whose flows the balance computes: " + c.missingWhy[p]};
    });
  }
  // The scenario's inputs written after each time-series file, looked at
  // once for a file whose flows differ for no other cause told.
  ById<mf6::TargetId, std::optional<std::optional<std::string>>> newer{};
  ById<mf6::TargetId, bool> staleTold{};
  for (ObservedCsv& observed : c.csvs) {
    CheckResults& checks = checksOf(observed, data);
    const std::vector<std::string>& header = observed.csv.header;
    // Land units whose flow the balance computes and the model does not observe.
    std::vector<bool> seen(c.lands * mf6::kTargetCount);
    for (const ColumnState& column : observed.columns) {
      if (column.named.land == 0) continue;
      seen[(column.named.land - 1) * mf6::kTargetCount + indexOf(column.named.target)] = true;
    }
    for (const mf6::TargetId target : allIds<mf6::TargetId>()) {
      if (mf6::kTargets[target].package != observed.package) continue;
      for (std::size_t land = 1; land <= c.lands; ++land) {
        const auto first = firstFlow(target, land);
        if (seen[(land - 1) * mf6::kTargetCount + indexOf(target)] || !first) continue;
        c.observed.differing.emplace_back(land, target);
        addPlace(checks[kObservedBoundaries], [&] {
          return Finding{Where{observed.path, 1},
                       "land unit " + std::to_string(land) + " " +
                           std::string(mf6::kTargets[target].verb) + " " + flowText(first->second) +
                           " in period " + std::to_string(first->first + 1) + " (" +
                           std::string(mf6::kTargets[target].name) + "), but the model observes no " +
                           mf6::boundName(land, target) +
                           ": its cells are missing from the package, or its observation from "
                           "the observation file"};
        });
      }
    }
    for (std::size_t k = 1; k < header.size(); ++k) {
      const ColumnState& s = observed.columns[k];
      if (s.named.land == 0 || s.reducedSteps == 0) continue;
      addPlace(checks[kObservedReduced], [&] {
        return Finding{Where{observed.path, 1, k + 1},
                     header[k] + " (land unit " + std::to_string(s.named.land) + ", " +
                         std::string(mf6::kTargets[s.named.target].name) + "): the model pumped " +
                         flowText(s.reducedVolume) + " volume units less than the balance in " +
                         std::to_string(s.reducedSteps) + " time step(s), from period " +
                         std::to_string(s.firstReducedPeriod + 1) + " (time " +
                         timeText(s.firstReducedTime) +
                         "), where its wells' cells ran dry (AUTO_FLOW_REDUCE; " +
                         mf6::reducedFlowCsvName(c.tag, observed.package) +
                         " lists each well): the balance's pumping was not all taken"};
      });
    }
    for (std::size_t k = 1; k < header.size(); ++k) {
      const ColumnState& s = observed.columns[k];
      if (s.named.land == 0 || s.drySteps == 0) continue;
      const FirstDry& first = observed.firstDry.at(k);
      addPlace(checks[kObservedDry], [&] {
        return Finding{Where{observed.path, first.line, k + 1}, dryText(c, s, first, header[k])};
      });
    }
    for (std::size_t k = 1; k < header.size(); ++k) {
      const ColumnState& s = observed.columns[k];
      if (s.named.land == 0 || s.differing == 0) continue;
      c.observed.differing.emplace_back(s.named.land, s.named.target);
      // A difference of no shape of its own, where the series are older than
      // an input they came from: the series are an earlier run's.
      if (isGeneric(s)) {
        const mf6::TargetId target = s.named.target;
        const std::string series = c.files[indexOf(mf6::outputOf(target))].name;
        if (!newer[target]) newer[target] = newerInput(c.tag, series);
        if (*newer[target]) {
          if (!staleTold[target]) {
            staleTold[target] = true;
            addPlace(checks[kObservedStaleSeries], [&] {
              return Finding{Where{series},
                           "was written before " + displayName(**newer[target]) +
                               " (by their file times), and the flows the model took from it "
                               "differ from the balance of the inputs as they are now (" +
                               header[k] + ", first in period " +
                               std::to_string(s.firstPeriod + 1) + "): the model applied an "
                               "earlier run's series: run cropzone-ts " + c.tag +
                               " again, then the model"};
            });
          }
          continue;
        }
      }
      addPlace(checks[kObservedFlows], [&] {
        return Finding{Where{observed.path, s.firstLine, k + 1}, differenceText(s, header[k])};
      });
    }
    // A CSV older than a file it observes: an earlier run's when its flows
    // differ, else (a copied run, say) as good as any.
    if (observed.held) {
      if (countOf(observed.held->checks, Severity::kFinding) > 0) {
        earlierRun(observed, data);
      } else {
        for (const CheckId k : allIds<CheckId>()) {
          CheckResult& held = observed.held->checks[k];
          for (Finding& place : held.first) addPlace(data.checks[k], [&] { return std::move(place); });
          data.checks[k].count += held.count - held.first.size();
        }
      }
      observed.held.reset();
    }
  }
  // Periods that are not the model's, by a cause the tables and the TDIS
  // tell: named first, before the steps they move.
  if (c.tdis && c.starts.size() >= 2) {
    const mf6::StartsComparison starts = mf6::compareStarts(c.starts, *c.tdis);
    std::optional<Finding> cause;
    if (starts.steadyState) {
      cause = Finding{Where{c.tdis->periodsFile(), c.tdis->lines.empty() ? 0 : c.tdis->lines[0]},
                    mf6::steadyStateCause(c.starts, *c.tdis)};
    } else if (starts.unitRatio != 0) {
      cause = Finding{Where{c.periodsSource, 2, 1}, mf6::timeUnitCause(starts.unitRatio, *c.tdis)};
    }
    if (cause) {
      CheckResult& periods = data.checks[kObservedPeriods];
      ++periods.count;
      periods.first.insert(periods.first.begin(), std::move(*cause));
      if (periods.first.size() > kShownPlaces) periods.first.pop_back();
    }
  }
  for (auto& applied : c.observed.applied) applied.resize(data.periods.size(), kNaN);
  data.observed = std::move(c.observed);
}

}  // namespace cropzone::report
