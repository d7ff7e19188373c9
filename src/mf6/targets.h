// The MODFLOW 6 side of a scenario, declared once: the targets (one
// per time-series file) that land units send water to, the packages that
// take them, and every name the model files use: boundary names, series
// names and file names. cropzone-mf6 writes the model's files from these
// tables, and cropzone-report --observed reads the model's observations
// back through the same names.
//
// Grouping: a time-series file attaches to one package only, so every file
// goes to exactly one package, and a package takes the files whose water
// the model applies in the same way.
//   pumping    pumping of irrigated and semi-irrigated land: wells
//   canal      the leakage placed along the canals: wells in the canal cells
//   land       the leakage spread over the land and the infiltration under
//              irrigated and semi-irrigated land: wells, or recharge
//   ex-runoff  the dummy files, the same infiltration under other names, for
//              a second package that takes it: wells, or recharge; written
//              only when the cells table maps them
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "mf6/text.h"
#include "output/outputs.h"

namespace cropzone::mf6 {

// The packages, each named after the water it takes.
enum class PackageId : std::size_t { kPumping, kCanal, kLand, kExRunoff, kCount };
inline constexpr std::size_t kPackageCount = kIdCount<PackageId>;

struct PackageDefinition {
  std::string_view name;         // in file names: "mf6-TAG-" + name + ".wel"
  std::string_view packageName;  // in the model's name file (at most 16 characters)
  bool mayRecharge;              // written as recharge with --recharge
  bool optional;                 // written only when the cells table maps its targets
  std::string_view what;         // what it carries, for the files' comments and the guide
};

inline constexpr ById<PackageId, PackageDefinition> kPackages = {{{
    {"pumping", "cz-pumping", false, false,
     "pumping of irrigated and semi-irrigated land (negative: taken from the aquifer)"},
    {"canal", "cz-canal", false, false, "canal leakage placed along the canals"},
    {"land", "cz-land", true, false,
     "canal leakage spread over the land, and infiltration under irrigated and "
     "semi-irrigated land"},
    {"ex-runoff", "cz-ex-runoff", true, true,
     "the infiltration of the dummy files, for a second package that takes it"},
}}};

// The targets, each named after its name in the cells table.
enum class TargetId : std::size_t {
  kPumpingIrr,
  kPumpingSemi,
  kLeakageCanal,
  kLeakageArea,
  kInfiltrationIrr,
  kInfiltrationSemi,
  kExRunoffIrr,
  kExRunoffSemi,
  kCount
};
inline constexpr std::size_t kTargetCount = kIdCount<TargetId>;

// A target: where the water of one time-series file goes. A land unit's
// series value (times the file's scale factor) is a volume per time, split
// over the land unit's cells for this target.
struct TargetDefinition {
  std::string_view name;    // in the cells table's "target" column
  OutputId output;          // its time-series file
  PackageId package;
  std::string_view bound;   // boundary names are "lu" + land unit + "_" + bound
  std::string_view verb;    // "land unit 7 pumps 1250.0 in period 4"
};

// Every target, in the order of the output files.
inline constexpr ById<TargetId, TargetDefinition> kTargets = {{{
    {"pumping-irr", OutputId::kPumpingRatesIrr, PackageId::kPumping, "pump_irr", "pumps"},
    {"pumping-semi", OutputId::kPumpingRatesSemi, PackageId::kPumping, "pump_semi", "pumps"},
    {"leakage-canal", OutputId::kCanalLeakageA, PackageId::kCanal, "leak_canal", "leaks"},
    {"leakage-area", OutputId::kCanalLeakageB, PackageId::kLand, "leak_area", "leaks"},
    {"infiltration-irr", OutputId::kInfiltrationRatesIrr, PackageId::kLand, "infl_irr",
     "infiltrates"},
    {"infiltration-semi", OutputId::kInfiltrationRatesSemi, PackageId::kLand, "infl_semi",
     "infiltrates"},
    {"ex-runoff-irr", OutputId::kExRunoffRatesIrr, PackageId::kExRunoff, "exro_irr", "infiltrates"},
    {"ex-runoff-semi", OutputId::kExRunoffRatesSemi, PackageId::kExRunoff, "exro_semi",
     "infiltrates"},
}}};

// The time-series file of target `target`.
constexpr OutputId outputOf(TargetId target) { return kTargets[target].output; }

// Each target has a file of its own, in the order of the files.
constexpr bool targetsFollowOutputs() {
  for (const TargetId t : allIds<TargetId>()) {
    if (indexOf(outputOf(t)) != indexOf(t)) return false;
  }
  return kOutputs.size() == kTargetCount;
}
static_assert(targetsFollowOutputs());

// "pumping-irr, pumping-semi, ...": the targets' names, for reports.
std::string targetNames();

// The target named `name` in the cells table; none when no target is.
std::optional<TargetId> targetNamed(std::string_view name);

// How a package applies its water: a volume per time at each cell (wells),
// or a rate per area that MODFLOW 6 multiplies by the cell's area (recharge).
enum class PackageKind { kWell, kRecharge };

// "wel" or "rch": the file extension, and the package's type in a name file
// ("WEL6", "RCH6") and the observation type ("WEL", "RCH") in capitals.
std::string_view kindWord(PackageKind kind);

// "lu0003_pump_irr": the boundary name of land unit `land` (from 1) and
// target `target`, with at least four digits. It is also the observation's
// name and a column of the observation CSV.
std::string boundName(std::size_t land, TargetId target);

// The land unit and target of a boundary or observation name as boundName
// writes it, in any case (MODFLOW 6 writes the observations' names in
// capitals), among the targets of `package`.
struct NamedBoundary {
  std::size_t land = 0;  // from 1; 0 when the name is none of ours
  TargetId target = TargetId::kPumpingIrr;
};
NamedBoundary namedBoundary(std::string_view name, PackageId package);

// "pump_irr03": the series of land unit `land` (from 1) in its time-series
// file, as cropzone-ts names the column (at least two digits).
std::string seriesName(std::size_t land, TargetId target);

// The files of scenario `tag`: "mf6-TAG.tdis"; "mf6-TAG-NAME.wel" (or .rch)
// and its observation file "mf6-TAG-NAME.wel.obs"; the CSV MODFLOW 6 writes
// from it, "mf6-TAG-NAME.obs.csv" (the same for either kind, so that the
// report finds it); the CSV of the pumping MODFLOW 6 reduced,
// "mf6-TAG-NAME.afr.csv"; "mf6-TAG-name-file-lines.txt".
std::string tdisName(std::string_view tag);
std::string packageFileName(std::string_view tag, PackageId package, PackageKind kind);
std::string observationFileName(std::string_view tag, PackageId package, PackageKind kind);
std::string observationCsvName(std::string_view tag, PackageId package);
std::string reducedFlowCsvName(std::string_view tag, PackageId package);
std::string nameFileLinesName(std::string_view tag);

}  // namespace cropzone::mf6
