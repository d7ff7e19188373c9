// The MODFLOW 6 files of the model side, composed from the plan: the TDIS
// file, the list packages with their observation files, and the lines for
// the name files. Every keyword and block is one of MODFLOW 6's own
// (dfn/sim-tdis.dfn, gwf-wel.dfn, gwf-rch.dfn, utl-obs.dfn); numbers are
// written as every output of the program writes them, the shortest text that
// reads back as the same double.
#include <cmath>

#include "errors.h"
#include "model/model.h"
#include "numbers/numbers.h"

namespace cropzone::model {
namespace {

std::string upper(std::string_view word) {
  std::string out(word);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// A comment line for a MODFLOW 6 file: "# " and `text`, whose line ends are
// made comment lines too.
std::string comment(std::string_view text) {
  std::string out = "# ";
  for (const char c : text) {
    out += c;
    if (c == '\n') out += "# ";
  }
  return out + "\n";
}

void requireAbove0(double value, std::string_view what, const Where& where) {
  if (value > 0 && std::isfinite(value)) return;
  throw RuleError(std::string(what) + " is " + numberToText(value) +
                      ", which MODFLOW 6 cannot take: give a number above 0",
                  where);
}

}  // namespace

std::string modelFileWord(std::string_view name) {
  if (name.find_first_of(" \t") == std::string_view::npos) return std::string(name);
  return "'" + std::string(name) + "'";
}

TdisPlan planTdis(const std::vector<double>& times, const std::string& timesPath,
                  std::optional<double> lastLength, const std::vector<StepOption>& steps,
                  const std::vector<MultiplierOption>& multipliers, std::string timeUnits) {
  TdisPlan plan;
  plan.timeUnits = std::move(timeUnits);
  const std::size_t periods = times.size();
  if (periods == 0) throw IndexError("has no rows: there is no stress period to write", Where{spacedName(timesPath)});
  if (times[0] != 0) {
    throw RuleError("the first period starts at " + numberToText(times[0]) +
                        ", but a MODFLOW 6 simulation starts at 0: make the first time 0",
                    Where{spacedName(timesPath), 1, 1});
  }
  for (std::size_t i = 0; i + 1 < periods; ++i) plan.lengths.push_back(times[i + 1] - times[i]);
  if (lastLength) {
    requireAbove0(*lastLength, "the last period's length (--last-length)", Where{});
    plan.lengths.push_back(*lastLength);
    plan.last = TdisPlan::Last::kGiven;
  } else if (periods >= 2) {
    plan.lengths.push_back(plan.lengths.back());
    plan.last = TdisPlan::Last::kPrevious;
  } else {
    plan.lengths.push_back(1.0);
    plan.last = TdisPlan::Last::kAssumed;
  }
  plan.steps.assign(periods, 1);
  plan.multipliers.assign(periods, 1.0);
  const auto periodOf = [&](std::optional<std::size_t> period, std::string_view option) {
    if (period && (*period < 1 || *period > periods)) {
      throw RuleError(std::string(option) + " names period " + std::to_string(*period) +
                          ", but the stress table has periods 1 to " + std::to_string(periods),
                      Where{spacedName(timesPath)});
    }
  };
  for (const StepOption& option : steps) {
    periodOf(option.period, "--steps");
    if (option.steps < 1) {
      throw RuleError("--steps gives " + std::to_string(option.steps) +
                          " time steps: a period has at least 1",
                      Where{});
    }
    if (option.period) {
      plan.steps[*option.period - 1] = option.steps;
    } else {
      plan.steps.assign(periods, option.steps);
    }
  }
  for (const MultiplierOption& option : multipliers) {
    periodOf(option.period, "--multiplier");
    requireAbove0(option.multiplier, "the time-step multiplier (--multiplier)", Where{});
    if (option.period) {
      plan.multipliers[*option.period - 1] = option.multiplier;
    } else {
      plan.multipliers.assign(periods, option.multiplier);
    }
  }
  return plan;
}

std::string composeTdis(const TdisPlan& tdis, std::string_view tag, const std::string& timesPath) {
  std::string last;
  switch (tdis.last) {
    case TdisPlan::Last::kGiven: last = "The last period's length is the one given (--last-length)."; break;
    case TdisPlan::Last::kPrevious:
      last = "The last period's length is that of the period before it (no --last-length given).";
      break;
    case TdisPlan::Last::kAssumed:
      last = "The only period's length is 1 (no --last-length given).";
      break;
  }
  std::string out = comment(tdisName(tag) + ": the stress periods of scenario " +
                            std::string(tag) + ", written by cropzone-mf6 from " + timesPath +
                            ".\nPeriod i starts at row i's time, where the time-series files "
                            "change their values.\n" + last);
  if (!tdis.timeUnits.empty()) {
    out += "BEGIN OPTIONS\n  TIME_UNITS " + tdis.timeUnits + "\nEND OPTIONS\n\n";
  }
  out += "BEGIN DIMENSIONS\n  NPER " + std::to_string(tdis.lengths.size()) +
         "\nEND DIMENSIONS\n\nBEGIN PERIODDATA\n";
  for (std::size_t i = 0; i < tdis.lengths.size(); ++i) {
    out += "  " + numberToText(tdis.lengths[i]) + "  " + std::to_string(tdis.steps[i]) + "  " +
           numberToText(tdis.multipliers[i]) + "\n";
  }
  out += "END PERIODDATA\n";
  return out;
}

std::string composePackage(const ModelPlan& plan, const CellsTable& cells, PackageId package,
                           std::string_view tag) {
  const PackageKind kind = plan.kinds[package];
  const bool recharge = kind == PackageKind::kRecharge;
  std::string out = comment(
      packageFileName(tag, package, kind) + ": " + std::string(kPackages[package].what) +
      ", for scenario " + std::string(tag) + ", written by cropzone-mf6 from " + cells.path +
      ".\nEach row takes its land unit's series (a volume per time) times \"mult\": " +
      (recharge ? "the cell's share over its area, a rate per area that MODFLOW 6 multiplies by "
                  "the cell's area"
                : "the cell's share") +
      ".\nThe boundary name is the land unit's and target's, observed in " +
      observationFileName(tag, package, kind) + ".");
  out += "BEGIN OPTIONS\n  AUXILIARY mult\n  AUXMULTNAME mult\n  BOUNDNAMES\n";
  std::size_t count = 0;
  for (std::size_t t = 0; t < kTargetCount; ++t) {
    if (kTargets[t].package != package) continue;
    out += "  TS6 FILEIN " + modelFileWord(outputName(kOutputs[kTargets[t].output], tag)) + "\n";
  }
  out += "  OBS6 FILEIN " + modelFileWord(observationFileName(tag, package, kind)) +
         "\nEND OPTIONS\n\n";
  for (const CellRow& row : cells.rows) {
    count += row.hasCell && kTargets[row.target].package == package;
  }
  out += "BEGIN DIMENSIONS\n  MAXBOUND " + std::to_string(count) + "\nEND DIMENSIONS\n\n";
  out += "BEGIN PERIOD 1\n";
  static constexpr std::string_view kCellHeads[] = {"layer row column", "layer cell", "node"};
  out += "# " + std::string(kCellHeads[static_cast<std::size_t>(cells.grid)]) + "  " +
         (recharge ? "recharge" : "q") + "  mult  boundname\n";
  // In the order of the cells table, so that a row of the package is found
  // beside its row there.
  std::vector<double> multiplier(cells.rows.size());
  for (const Assignment& a : plan.assignments) {
    for (const Boundary& b : a.boundaries) multiplier[b.row] = b.multiplier;
  }
  const std::size_t indexCount = cellIndexCount(cells.grid);
  char number[kMaxNumberText];
  for (std::size_t r = 0; r < cells.rows.size(); ++r) {
    const CellRow& row = cells.rows[r];
    if (!row.hasCell || kTargets[row.target].package != package) continue;
    out += ' ';
    for (std::size_t i = 0; i < indexCount; ++i) {
      out += ' ';
      out += std::to_string(row.cell[i]);
    }
    out += "  ";
    out += seriesName(row.land, row.target);
    out += "  ";
    out.append(number, writeNumber(number, multiplier[r]));
    out += "  ";
    out += boundName(row.land, row.target);
    out += '\n';
  }
  out += "END PERIOD\n";
  return out;
}

std::string composeObservations(const ModelPlan& plan, PackageId package, std::string_view tag) {
  const PackageKind kind = plan.kinds[package];
  std::string out = comment(
      observationFileName(tag, package, kind) + ": the flow of each land unit and target in " +
      packageFileName(tag, package, kind) +
      ", summed over its cells by boundary name, at full precision (no DIGITS), for "
      "cropzone-report --observed.");
  out += "BEGIN CONTINUOUS FILEOUT " + modelFileWord(observationCsvName(tag, package)) + "\n";
  const std::string type = upper(kindWord(kind));
  for (std::size_t land = 1; land <= plan.lands; ++land) {
    for (std::size_t t = 0; t < kTargetCount; ++t) {
      const TargetId target = static_cast<TargetId>(t);
      if (kTargets[t].package != package || plan.of(land, target).boundaries.empty()) continue;
      const std::string name = boundName(land, target);
      out += "  " + name + "  " + type + "  " + name + "\n";
    }
  }
  out += "END CONTINUOUS\n";
  return out;
}

std::string composeNameFileLines(const ModelPlan& plan, std::string_view tag) {
  std::string out = comment(
      nameFileLinesName(tag) + ": the lines that bring scenario " + std::string(tag) +
      "'s files into a MODFLOW 6 simulation, written by cropzone-mf6.\n"
      "The time-series and observation files are named in the packages' OPTIONS blocks\n"
      "(TS6 FILEIN, OBS6 FILEIN) and stay beside them.\n\n"
      "In the simulation name file (mfsim.nam), block TIMING, as its TDIS6 line:");
  out += "  TDIS6  " + modelFileWord(tdisName(tag)) + "\n";
  out += comment("\nIn the groundwater flow model's name file, block PACKAGES (the cells are those\n"
                 "of the model's grid: the cells table's columns name DIS, DISV or DISU):");
  for (std::size_t p = 0; p < kPackageCount; ++p) {
    if (!plan.written[p]) continue;
    const PackageId package = static_cast<PackageId>(p);
    out += "  " + upper(kindWord(plan.kinds[p])) + "6  " +
           modelFileWord(packageFileName(tag, package, plan.kinds[p])) + "  " +
           std::string(kPackages[p].packageName) + "\n";
  }
  return out;
}

std::vector<ModelFile> composeModelFiles(const ModelPlan& plan, const CellsTable& cells,
                                         const TdisPlan& tdis, std::string_view tag,
                                         const std::string& timesPath) {
  std::vector<ModelFile> files;
  files.push_back({tdisName(tag), composeTdis(tdis, tag, timesPath)});
  for (std::size_t p = 0; p < kPackageCount; ++p) {
    if (!plan.written[p]) continue;
    const PackageId package = static_cast<PackageId>(p);
    files.push_back({packageFileName(tag, package, plan.kinds[p]),
                     composePackage(plan, cells, package, tag)});
    files.push_back({observationFileName(tag, package, plan.kinds[p]),
                     composeObservations(plan, package, tag)});
  }
  files.push_back({nameFileLinesName(tag), composeNameFileLines(plan, tag)});
  return files;
}

}  // namespace cropzone::model
