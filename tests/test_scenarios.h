// Run inputs and scenarios built in memory from file texts (test_support.h's
// ScenarioFiles), as if read from disk: for the tests of the balance, the
// run and the report, which link the programs' code.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "inputs/run_inputs.h"
#include "output/output_set.h"
#include "run/run.h"
#include "test_support.h"

// A scenario read and written whole, the plain way the tests hold the
// program's walk to (it reads a few periods at a time and composes its files
// as it goes).
namespace cropzone {

// Reads every input of the scenario `tag` from the working directory, one
// file after another in the fixed order (readParameterInputs, then the eight
// stress tables whole), checking the periods right after "diversion" is
// read. The first failure ends it.
RunInputs readRunInputs(const std::string& tag);

// Reads every input of the scenario `tag` (readRunInputs) and converts its
// lines.
Scenario loadScenario(const std::string& tag);

// The output set's own checks, in order, and its files: IndexError naming
// `periodsSource` (the table the stress periods came from) when there is no
// stress period, then the leakage fraction's errors of `outputFiles`.
std::vector<OutputFile> planOutputSet(const SeriesTables& tables, std::string_view tag,
                                      const LeakageFraction& leakage,
                                      const std::string& periodsSource);

// Writes the planned files into the working directory through the file set,
// each composed whole from its table. Throws the first failure.
void writeOutputSet(const SeriesTables& tables, const std::vector<OutputFile>& files);

}  // namespace cropzone

namespace cropzone::testing {

// The run inputs of scenario `tag` from file texts, as if read from disk (the
// scalars converted); every file of the scenario must be in `files`.
RunInputs runInputsFrom(const ScenarioFiles& files, const std::string& tag);

// The same, with what a run takes from the lines converted.
Scenario scenarioOf(const ScenarioFiles& files, const std::string& tag);

// A line list holding `text`, as if read from the file `path`.
LineList lineList(const std::string& path, std::string_view text);

}  // namespace cropzone::testing
