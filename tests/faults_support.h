// Helpers shared by the tests that inject faults into whole runs: the eight
// output names, an earlier run's files under them, and the check that a
// failed run left everything as it was.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "test_support.h"

namespace cropzone::testing {

inline const std::string kTag = "T";

// The eight output file names of scenario `tag`, in the order they are written.
inline std::vector<std::string> outputNames(const std::string& tag) {
  return {"mf6-" + tag + "-pumping_rates-irr.ts",
          "mf6-" + tag + "-pumping_rates-semi.ts",
          "mf6-" + tag + "-canal_leakage_rates-a-canal_dist.ts",
          "mf6-" + tag + "-canal_leakage_rates-b-area_dist.ts",
          "mf6-" + tag + "-infiltration_rates-irr.ts",
          "mf6-" + tag + "-infiltration_rates-semi.ts",
          "dummy-" + tag + "-infiltration_rates-ex_runoff_irr.txt",
          "dummy-" + tag + "-infiltration_rates-ex_runoff_semi.txt"};
}

// Content of an output file left by an earlier run: never what a run writes.
inline std::string earlierContent(const std::string& name) {
  return "earlier run's " + name + "\n";
}

// Puts an earlier run's file under every output name.
inline void writeEarlierOutputs(const std::filesystem::path& dir, const std::string& tag) {
  for (const std::string& name : outputNames(tag)) writeFile(dir, name, earlierContent(name));
}

// The outputs of a successful run in `dir`, by name.
inline std::map<std::string, std::string> readOutputs(const std::filesystem::path& dir,
                                                      const std::string& tag) {
  std::map<std::string, std::string> outputs;
  for (const std::string& name : outputNames(tag)) outputs[name] = readFile(dir / name);
  return outputs;
}

// A failed run: status 1, nothing on standard output, exactly the one line
// `message` on standard error, and the directory exactly as it was.
inline void expectFailedAndUntouched(const RunResult& result, const std::string& message,
                                     const std::map<std::string, std::string>& before,
                                     const std::filesystem::path& dir) {
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "cropzone-ts: error: " + message + "\n");
  EXPECT_EQ(snapshot(dir), before);
}

}  // namespace cropzone::testing
