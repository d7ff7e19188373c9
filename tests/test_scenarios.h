// Run inputs and scenarios built in memory from file texts (test_support.h's
// ScenarioFiles), as if read from disk: for the tests of the balance, the
// run and the report, which link the programs' code.
#pragma once

#include <string>
#include <string_view>

#include "inputs/run_inputs.h"
#include "run/run.h"
#include "test_support.h"

namespace cropzone::testing {

// The run inputs of scenario `tag` from file texts, as if read from disk (the
// scalars converted); every file of the scenario must be in `files`.
RunInputs runInputsFrom(const ScenarioFiles& files, const std::string& tag);

// The same, with what a run takes from the lines converted.
Scenario scenarioOf(const ScenarioFiles& files, const std::string& tag);

// A line list holding `text`, as if read from the file `path`.
LineList lineList(const std::string& path, std::string_view text);

}  // namespace cropzone::testing
