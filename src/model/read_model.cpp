// The simulation a scenario feeds (--model DIR): its flow model, read as
// MODFLOW 6 reads it. cropzone-mf6 and cropzone-report read it the same way.
#include "errors.h"
#include "model/model.h"

namespace cropzone::model {

FlowModel readModelOf(const std::string& directory, const std::string& modelName,
                      const mf6::InterestOf& interest) {
  ModelFiles files;
  files.directory = directory;
  const mf6::SimulationNameFile simulation = mf6::readSimulationNameFile(files);
  const std::vector<mf6::NameFileEntry> models = mf6::flowModels(simulation);
  std::string names;
  for (const mf6::NameFileEntry& entry : models) {
    names += (names.empty() ? "" : ", ") + displayName(entry.name);
  }
  const mf6::NameFileEntry* chosen = nullptr;
  for (const mf6::NameFileEntry& entry : models) {
    if (modelName.empty() ? models.size() == 1
                          : mf6::upperCase(entry.name) == mf6::upperCase(modelName)) {
      chosen = &entry;
    }
  }
  if (chosen == nullptr) {
    const Where where{simulation.path};
    if (models.empty()) throw RuleError("names no groundwater flow model (GWF6) in its MODELS block", where);
    if (modelName.empty()) {
      throw RuleError("has " + std::to_string(models.size()) + " groundwater flow models (" +
                          names + "): name the one the scenario feeds with --model-name",
                      where);
    }
    throw RuleError("has no groundwater flow model " + quoted(modelName) + " (--model-name): "
                        "its models are " + names,
                    where);
  }
  return mf6::readFlowModel(files, simulation, *chosen, interest);
}

}  // namespace cropzone::model
