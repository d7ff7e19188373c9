// The names of the input files, all built here: every one begins with
// "input-cropzones-" and lies in the working directory.
#pragma once

#include <string>
#include <string_view>

#include "scenario_tag.h"

namespace cropzone {

inline constexpr std::string_view kInputPrefix = "input-cropzones-";

// A parameter file: "input-cropzones-" + key + ".dat".
inline std::string parameterFileName(std::string_view key) {
  return std::string(kInputPrefix) + std::string(key) + ".dat";
}

// The season file of a scenario: "input-cropzones-irr_season-" + tag + ".dat".
inline std::string seasonFileName(std::string_view tag) {
  return std::string(kInputPrefix) + "irr_season-" + std::string(tag) + ".dat";
}

// A stress table of a scenario: "input-cropzones-" + dataset + "-" + tag + ".csv".
inline std::string stressFileName(std::string_view dataset, std::string_view tag) {
  return std::string(kInputPrefix) + std::string(dataset) + "-" + std::string(tag) + ".csv";
}

}  // namespace cropzone
