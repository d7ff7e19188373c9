// The MODFLOW 6 files of the model side, from the plan: the TDIS file, the
// list packages with their observation files, and the lines for the name
// files. What goes into them is decided here; how each format is written is
// src/mf6/'s (tdis.h, list_package.h).
#include <cmath>

#include "errors.h"
#include "mf6/list_package.h"
#include "model/model.h"
#include "numbers/numbers.h"

namespace cropzone::model {

using mf6::commentLines;
using mf6::fileNameProblem;
using mf6::fileWord;
using mf6::PackageHead;
using mf6::PackageRow;
using mf6::PeriodLengths;
using mf6::upperCase;

namespace {

// NaN fails the comparison and infinity fails isfinite, so both are refused with the same message
// as zero and negative numbers.
void requireAbove0(double value, std::string_view what, const Where& where) {
  if (value > 0 && std::isfinite(value)) return;
  throw RuleError(std::string(what) + " is " + numberToText(value) +
                      ", which MODFLOW 6 cannot take: give a number above 0",
                  where);
}

// The name a MODFLOW 6 file of the scenario reads `name` by.
std::string named(const ComposeOptions& options, std::string_view name) {
  // Nothing is put between the two parts, so a prefix that isn't empty must end with its own
  // separator, as in "../run/" before a file name.
  return options.prefix + std::string(name);
}

// Every name a file of scenario `tag` gives to MODFLOW 6 to read or write.
std::vector<std::string> namesRead(std::string_view tag) {
  // The plan is not asked which packages it writes or of which kind, so the names can be checked
  // before a plan exists. The price is that names this run will not write are checked too.
  std::vector<std::string> names = {mf6::tdisName(tag), mf6::nameFileLinesName(tag)};
  for (const OutputDefinition& output : kOutputs) names.push_back(outputName(output, tag));
  for (const mf6::PackageId package : allIds<mf6::PackageId>()) {
    for (const mf6::PackageKind kind : {mf6::PackageKind::kWell, mf6::PackageKind::kRecharge}) {
      names.push_back(mf6::packageFileName(tag, package, kind));
      names.push_back(mf6::observationFileName(tag, package, kind));
    }
    names.push_back(mf6::observationCsvName(tag, package));
    names.push_back(mf6::reducedFlowCsvName(tag, package));
  }
  return names;
}

}  // namespace

// Checks each name with its prefix, since the joined path is what MODFLOW 6 has to read: a
// directory it cannot name is refused even when the tag is fine. The first bad name throws, with
// an empty Where because the fault lies in the command line and not in a row of a table.
void requireFileNames(std::string_view tag, const ComposeOptions& options) {
  for (const std::string& name : namesRead(tag)) {
    const std::string problem = fileNameProblem(named(options, name));
    if (problem.empty()) continue;
    throw RuleError("the file name " + quoted(named(options, name)) + " " + problem +
                        ": choose a scenario tag (and, with --model, a directory) that a "
                        "MODFLOW 6 file can name",
                    Where{});
  }
}

// Fills the steps and multipliers in layers, each overwriting the one before: the defaults, then
// the model's values where a period is the same, then the options in the order given. The layers
// must keep this order for an option to win over the model. Whatever breaks a rule throws, so a
// returned plan has one length, step count and multiplier per period.
TdisPlan planTdis(const std::vector<double>& times, const std::string& timesPath,
                  std::optional<double> lastLength, const std::vector<StepOption>& steps,
                  const std::vector<MultiplierOption>& multipliers, std::string timeUnits,
                  const mf6::TimeDiscretisation* modelTdis) {
  TdisPlan plan;
  plan.tdis.timeUnits = std::move(timeUnits);
  const std::size_t periods = times.size();
  // Must come before the first time is read, which an empty table does not have.
  if (periods == 0) throw IndexError("has no rows: there is no stress period to write", Where{timesPath});
  // Compared exactly, without the tolerance that sameTime gives further down: a start slightly off
  // 0 is refused.
  if (times[0] != 0) {
    throw RuleError("the first period starts at " + numberToText(times[0]) +
                        ", but a MODFLOW 6 simulation starts at 0: make the first time 0",
                    Where{timesPath, 1, 1});
  }
  // Checked before periodLengths takes it; when the option is absent, that function settles the
  // last length from the model's TDIS or the table and reports which in `last`.
  if (lastLength) requireAbove0(*lastLength, "the last period's length (--last-length)", Where{});
  PeriodLengths lengths = periodLengths(times, lastLength, modelTdis);
  plan.tdis.lengths = std::move(lengths.lengths);
  plan.last = lengths.last;
  // Sizes both vectors to the table's periods, which the writes by index below rely on.
  plan.tdis.steps.assign(periods, 1);
  plan.tdis.multipliers.assign(periods, 1.0);
  // In place of a model's TDIS, its time unit and, in each period that is
  // the model's (the same start and length), its time steps and multiplier
  // stay, unless an option says otherwise: the file is to change the
  // periods, not how the model steps through them.
  if (modelTdis != nullptr) {
    // An empty string means no unit was asked for; one that was given stays in place of the
    // model's.
    if (plan.tdis.timeUnits.empty()) plan.tdis.timeUnits = modelTdis->timeUnits;
    // The model's file holds lengths, not starts, so each start is summed up here. With model
    // lengths 10, 20, 30 and table starts 0, 10, 25, period 1 matches; period 2 starts alike but
    // lasts 15, not 20, and period 3 starts at 25, not 30, so both keep the defaults.
    double start = 0;
    // Periods are compared by number, up to the shorter of the two lists. A model period that
    // turns up under another number in the table is not looked for.
    for (std::size_t i = 0; i < periods && i < modelTdis->lengths.size(); ++i) {
      if (mf6::sameTime(times[i], start) &&
          mf6::sameTime(plan.tdis.lengths[i], modelTdis->lengths[i])) {
        plan.tdis.steps[i] = modelTdis->steps[i];
        plan.tdis.multipliers[i] = modelTdis->multipliers[i];
      }
      // Added whether or not the period matched, so that a later period can still agree with the
      // model after one that differs.
      start += modelTdis->lengths[i];
    }
  }
  // Periods count from 1 on the command line. This must run before the loops below subtract 1 to
  // index: a period 0 would wrap round to a huge index. An option without a period passes, as it
  // is for the whole table.
  const auto periodOf = [&](std::optional<std::size_t> period, std::string_view option) {
    if (period && (*period < 1 || *period > periods)) {
      throw RuleError(std::string(option) + " names period " + std::to_string(*period) +
                          ", but the stress table has periods 1 to " + std::to_string(periods),
                      Where{timesPath});
    }
  };
  // An option without a period resets all of them, including those set by an earlier option. With
  // three periods, 5 for all and then 10 for period 2 gives 5, 10, 5; the other way round gives 5,
  // 5, 5.
  for (const StepOption& option : steps) {
    periodOf(option.period, "--steps");
    if (option.steps < 1 || option.steps > mf6::kMaxInteger) {
      throw RuleError("--steps gives " + std::to_string(option.steps) +
                          " time steps: a period has 1 to " + std::to_string(mf6::kMaxInteger),
                      Where{});
    }
    if (option.period) {
      plan.tdis.steps[*option.period - 1] = option.steps;
    } else {
      plan.tdis.steps.assign(periods, option.steps);
    }
  }
  // Same order rule as the steps. Multipliers below 1 are accepted, as the only bounds are above 0
  // and finite.
  for (const MultiplierOption& option : multipliers) {
    periodOf(option.period, "--multiplier");
    requireAbove0(option.multiplier, "the time-step multiplier (--multiplier)", Where{});
    if (option.period) {
      plan.tdis.multipliers[*option.period - 1] = option.multiplier;
    } else {
      plan.tdis.multipliers.assign(periods, option.multiplier);
    }
  }
  return plan;
}

std::string composeTdisFile(const TdisPlan& tdis, std::string_view tag, const std::string& timesPath) {
  std::string last;
  // The table gives starts, so the last period's length cannot be read from it: the file's header
  // says where that length came from, for whoever opens it later.
  switch (tdis.last) {
    case mf6::LastLength::kGiven: last = "The last period's length is the one given (--last-length)."; break;
    case mf6::LastLength::kTdis:
      last = "The last period's length is that of the model's TDIS file (no --last-length given).";
      break;
    case mf6::LastLength::kPrevious:
      last = "The last period's length is that of the period before it (no --last-length given).";
      break;
    case mf6::LastLength::kAssumed:
      last = "The only period's length is 1 (no --last-length given).";
      break;
  }
  return mf6::composeTdis(tdis.tdis, mf6::tdisName(tag) + ": the stress periods of scenario " +
                                         std::string(tag) + ", written by cropzone-mf6 from " +
                                         timesPath +
                                         ".\nPeriod i starts at row i's time, where the "
                                         "time-series files change their values.\n" + last);
}

// Builds one package's text from the boundaries of the plan that belong to it. It reads the grid
// and the path of the cells table but not its rows, which the caller may already have freed.
std::string composePackageFile(const ModelPlan& plan, const CellsTable& cells, mf6::PackageId package,
                           std::string_view tag, const ComposeOptions& options) {
  const mf6::PackageKind kind = plan.kinds[package];
  const bool recharge = kind == mf6::PackageKind::kRecharge;
  PackageHead head;
  head.kind = kind;
  head.grid = cells.grid;
  // The zone counts have an entry per zone array, even where no cell was left out, so a list that
  // isn't empty means zone arrays were used. On "mult": a cell with share 0.25 and area 100 has
  // 0.0025 as recharge, and MODFLOW 6 multiplies by 100 to get the 0.25 back; as a well it has
  // 0.25 itself.
  head.comment =
      mf6::packageFileName(tag, package, kind) + ": " + std::string(mf6::kPackages[package].what) +
      ", for scenario " + std::string(tag) + ", written by cropzone-mf6 from " + cells.path +
      (plan.zoneCellsInactive.empty() ? "" : " and zone arrays") +
      ".\nEach row takes its land unit's series (a volume per time) times \"mult\": " +
      (recharge ? "the cell's share over its area, a rate per area that MODFLOW 6 multiplies by "
                  "the cell's area"
                : "the cell's share") +
      ".\nThe boundary name is the land unit's and target's, observed in " +
      mf6::observationFileName(tag, package, kind) + ".";
  // Lists the series files of this package's own targets, by the path MODFLOW 6 opens them with;
  // the header comment above uses the bare names.
  for (const mf6::TargetId t : allIds<mf6::TargetId>()) {
    if (mf6::kTargets[t].package != package) continue;
    head.seriesFiles.push_back(named(options, outputName(kOutputs[mf6::outputOf(t)], tag)));
  }
  head.observationFile = named(options, mf6::observationFileName(tag, package, kind));
  // The reduction applies to pumping alone: for another package the option is passed over and its
  // head stays without a CSV.
  if (package == mf6::PackageId::kPumping && options.autoFlowReduce) {
    head.autoFlowReduce = options.autoFlowReduce;
    head.reducedFlowCsv = named(options, mf6::reducedFlowCsvName(tag, package));
  }
  // In the order of the cells table, so that a row of the package is found
  // beside its row there; a zone array's cells after them.
  std::vector<PackageRow> rows;
  // Counted first so that the rows are allocated once, at their exact number, rather than regrown
  // while a large package is filled.
  std::size_t count = 0;
  for (const Boundary& b : plan.boundaries) count += mf6::kTargets[b.target].package == package;
  rows.reserve(count);
  for (const Boundary& b : plan.boundaries) {
    if (mf6::kTargets[b.target].package == package) rows.push_back({b.cell, b.land, b.target, b.multiplier});
  }
  return mf6::composePackage(head, rows);
}

// Names one observation per pair of land unit and target, by the same boundary name its rows
// carry, so that MODFLOW 6 sums the pair's cells. Land units count from 1.
std::string composeObservations(const ModelPlan& plan, mf6::PackageId package, std::string_view tag,
                                const ComposeOptions& options) {
  const mf6::PackageKind kind = plan.kinds[package];
  std::vector<std::string> names;
  for (std::size_t land = 1; land <= plan.lands; ++land) {
    for (const mf6::TargetId target : allIds<mf6::TargetId>()) {
      // A pair without a boundary has no row in the package, so an observation of it would name a
      // boundary that isn't there.
      if (mf6::kTargets[target].package != package || plan.of(land, target).boundaries.empty()) continue;
      names.push_back(mf6::boundName(land, target));
    }
  }
  return composeObservationFile(
      mf6::observationFileName(tag, package, kind) + ": the flow of each land unit and target in " +
          mf6::packageFileName(tag, package, kind) +
          ", summed over its cells by boundary name, at full precision (no DIGITS), for "
          "cropzone-report --observed.",
      named(options, mf6::observationCsvName(tag, package)), kind, names);
}

// Gives one line per written package: type, file, package name. Both the file of lines to add by
// hand and --wire take them from here, and --wire knows an earlier run's lines by the package name
// and file name, so a change to either affects what it replaces.
std::vector<std::string> packageLines(const ModelPlan& plan, std::string_view tag,
                                      const ComposeOptions& options) {
  std::vector<std::string> lines;
  for (const mf6::PackageId package : allIds<mf6::PackageId>()) {
    if (!plan.written[package]) continue;
    lines.push_back("  " + upperCase(mf6::kindWord(plan.kinds[package])) + "6  " +
                    fileWord(named(options, mf6::packageFileName(tag, package, plan.kinds[package]))) +
                    "  " + std::string(mf6::kPackages[package].packageName));
  }
  return lines;
}

// Shared by the name-file lines and --wire, so both name the TDIS file in the same way.
std::string tdisLine(std::string_view tag, const ComposeOptions& options) {
  return "  TDIS6  " + fileWord(named(options, mf6::tdisName(tag)));
}

std::string composeNameFileLines(const ModelPlan& plan, std::string_view tag, bool withTdis,
                                 const ComposeOptions& options) {
  // An empty prefix means the files lie in the simulation's own directory; otherwise the text
  // shows the path that each name starts with.
  const std::string where =
      options.prefix.empty()
          ? "(TS6 FILEIN, OBS6 FILEIN) and stay beside them."
          : "(TS6 FILEIN, OBS6 FILEIN), each by its path from the simulation's directory,\n"
            "where MODFLOW 6 runs: " + options.prefix;
  std::string out = commentLines(
      mf6::nameFileLinesName(tag) + ": the lines that bring scenario " + std::string(tag) +
      "'s files into a MODFLOW 6 simulation, written by cropzone-mf6.\n"
      "The time-series and observation files are named in the packages' OPTIONS blocks\n" +
      where);
  if (options.simulation) out += mf6::simulationComment(*options.simulation);
  // Without a TDIS file of this run the block is left out, and the model's own TDIS6 line stays as
  // it is.
  if (withTdis) {
    out += commentLines("\nIn the simulation name file (mfsim.nam), block TIMING, as its TDIS6 line:");
    out += tdisLine(tag, options) + "\n";
  }
  out += commentLines("\nIn the groundwater flow model's name file, block PACKAGES (the cells are those\n"
                      "of the model's grid: the cells table's columns name DIS, DISV or DISU):");
  // These lines, like the TDIS6 line, are written bare while the explanations around them are
  // comments, so they can be copied as they stand.
  for (const std::string& line : packageLines(plan, tag, options)) out += line + "\n";
  return out;
}

// Lists the files in the order TDIS, then each written package followed by its observations, then
// the name-file lines. A null `tdis` means the model keeps its own. No file is written here.
std::vector<ModelFile> composeModelFiles(const ModelPlan& plan, const CellsTable& cells,
                                         const TdisPlan* tdis, std::string_view tag,
                                         const std::string& timesPath,
                                         const ComposeOptions& options) {
  std::vector<ModelFile> files;
  if (tdis != nullptr) files.push_back({mf6::tdisName(tag), composeTdisFile(*tdis, tag, timesPath), {}});
  for (const mf6::PackageId package : allIds<mf6::PackageId>()) {
    if (!plan.written[package]) continue;
    // The package's text is left empty and composed when it is asked for, so that large packages
    // need not all be in memory at once. The function holds `plan`, `cells` and `options` by
    // reference, so they must outlive the returned list and stay unchanged until then; the tag is
    // copied because a view might not last that long.
    files.push_back({mf6::packageFileName(tag, package, plan.kinds[package]), {},
                     [&plan, &cells, package, tag = std::string(tag), &options] {
                       return composePackageFile(plan, cells, package, tag, options);
                     }});
    // Small enough to compose at once, unlike the package's text.
    files.push_back({mf6::observationFileName(tag, package, plan.kinds[package]),
                     composeObservations(plan, package, tag, options), {}});
  }
  files.push_back(
      {mf6::nameFileLinesName(tag), composeNameFileLines(plan, tag, tdis != nullptr, options), {}});
  return files;
}

}  // namespace cropzone::model
