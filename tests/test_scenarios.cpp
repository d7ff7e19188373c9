#include "test_scenarios.h"

#include <cstring>

#include "inputs/files.h"
#include "inputs/stress.h"

namespace cropzone::testing {

LineList lineList(const std::string& path, std::string_view text) {
  LineList list{path, allocateBuffer(text.size()), {}};
  std::memcpy(list.bytes.data.get(), text.data(), text.size());
  list.bytes.size = text.size();
  list.lines = splitLines(list.bytes.view());
  return list;
}

RunInputs runInputsFrom(const ScenarioFiles& files, const std::string& tag) {
  RunInputs in;
  in.tag = tag;
  for (std::size_t k = 0; k < kParameterFileCount; ++k) {
    const std::string name = paramFile(std::string(kParameterKeys[k]));
    in.parameters[k] = lineList(name, files.at(name));
  }
  in.scalars = convertScalars(in.parameters);
  in.season = lineList(seasonFile(tag), files.at(seasonFile(tag)));
  for (std::size_t k = 0; k < kDatasets.size(); ++k) {
    const std::string name = tableFile(std::string(kDatasets[k].name), tag);
    in.stress[k] = {name, parseStressText(files.at(name), name)};
  }
  return in;
}

Scenario scenarioOf(const ScenarioFiles& files, const std::string& tag) {
  return scenarioFrom(runInputsFrom(files, tag));
}

}  // namespace cropzone::testing
