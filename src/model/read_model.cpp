// The simulation a scenario feeds (--model DIR): its flow model, read as
// MODFLOW 6 reads it. cropzone-mf6 and cropzone-report read it the same way.
#include "errors.h"
#include "model/model.h"

namespace cropzone::model {

mf6::FlowModel readModelOf(const std::string& directory, const std::string& modelName,
                           const mf6::InterestOf& interest) {
  mf6::ModelFiles files;
  files.directory = directory;
  const mf6::SimulationNameFile simulation = mf6::readSimulationNameFile(files);
  const mf6::NameFileEntry chosen = mf6::chooseFlowModel(simulation, modelName, "--model-name");
  return mf6::readFlowModel(files, simulation, chosen, interest);
}

}  // namespace cropzone::model
