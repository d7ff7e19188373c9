// The names of the input files, all built here: every one begins with
// "input-cropzones-" and lies in the working directory.
#pragma once

#include <string>
#include <string_view>

#include "errors.h"
#include "platform/platform.h"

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

// Why `tag` cannot be a scenario tag, or "" when it can. The tag becomes part
// of every file name, so a "/" in it (on Windows also a backslash or a drive
// colon) would read and write files outside the working directory:
// "the scenario tag must not contain "/": "../S1"".
inline std::string tagProblem(std::string_view tag) {
  const std::size_t at = tag.find_first_of(platform::kTagForbidden);
  if (at == std::string_view::npos) return {};
  return "the scenario tag must not contain " + quoted(tag.substr(at, 1)) + ": " + quoted(tag);
}

// A stress table of a scenario: "input-cropzones-" + dataset + "-" + tag + ".csv".
inline std::string stressFileName(std::string_view dataset, std::string_view tag) {
  return std::string(kInputPrefix) + std::string(dataset) + "-" + std::string(tag) + ".csv";
}

}  // namespace cropzone
