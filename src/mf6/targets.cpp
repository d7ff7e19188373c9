/*
 * Turns the tables of targets and packages into the names used in the model's files, and turns
 * boundary names back into a land unit and target. boundName and namedBoundary are a pair: a
 * change to the form of one has to be made in the other, or observations no longer find their land
 * unit.
 */
#include "mf6/targets.h"

#include "numbers/numbers.h"

namespace cropzone::mf6 {

std::string_view kindWord(PackageKind kind) { return kind == PackageKind::kWell ? "wel" : "rch"; }

std::string targetNames() {
  std::string list;
  for (const TargetDefinition& t : kTargets) {
    if (!list.empty()) list += ", ";
    list += t.name;
  }
  return list;
}

std::optional<TargetId> targetNamed(std::string_view name) {
  for (const TargetId t : allIds<TargetId>()) {
    if (kTargets[t].name == name) return t;
  }
  return std::nullopt;
}

// Pads with zeros but never cuts: land unit 3 gives "lu0003_" and 12345 gives "lu12345_".
std::string boundName(std::size_t land, TargetId target) {
  std::string digits = std::to_string(land);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return "lu" + digits + "_" + std::string(kTargets[target].bound);
}

// "LU0012_PUMP_IRR" gives land unit 12 and kPumpingIrr when `package` is the pumping one; for
// another package it gives land 0, as any name that does not fit does.
NamedBoundary namedBoundary(std::string_view name, PackageId package) {
  const std::string text = lowerCase(name);
  if (!text.starts_with("lu")) return {};
  // The first underscore ends the number, as the bound part has underscores of its own. A position
  // below 3 would leave no digit after "lu".
  const std::size_t underscore = text.find('_');
  if (underscore == std::string::npos || underscore < 3) return {};
  std::size_t land = 0;
  for (std::size_t k = 2; k < underscore; ++k) {
    // The limit is tested before the multiplication, so a long run of digits is refused well
    // before it could overflow 64 bits.
    if (text[k] < '0' || text[k] > '9' || land > 1'000'000'000) return {};
    land = land * 10 + static_cast<std::size_t>(text[k] - '0');
  }
  const std::string_view bound = std::string_view(text).substr(underscore + 1);
  for (const TargetId t : allIds<TargetId>()) {
    if (kTargets[t].package == package && kTargets[t].bound == bound) {
      return {land, t};
    }
  }
  return {};
}

std::string seriesName(std::size_t land, TargetId target) {
  return std::string(kOutputs[outputOf(target)].seriesName) +
         columnNumberText(static_cast<std::int64_t>(land));
}

std::string tdisName(std::string_view tag) { return "mf6-" + std::string(tag) + ".tdis"; }

std::string packageFileName(std::string_view tag, PackageId package, PackageKind kind) {
  return "mf6-" + std::string(tag) + "-" + std::string(kPackages[package].name) + "." +
         std::string(kindWord(kind));
}

std::string observationFileName(std::string_view tag, PackageId package, PackageKind kind) {
  return packageFileName(tag, package, kind) + ".obs";
}

std::string observationCsvName(std::string_view tag, PackageId package) {
  return "mf6-" + std::string(tag) + "-" + std::string(kPackages[package].name) + ".obs.csv";
}

std::string reducedFlowCsvName(std::string_view tag, PackageId package) {
  return "mf6-" + std::string(tag) + "-" + std::string(kPackages[package].name) + ".afr.csv";
}

std::string nameFileLinesName(std::string_view tag) {
  return "mf6-" + std::string(tag) + "-name-file-lines.txt";
}

}  // namespace cropzone::mf6
