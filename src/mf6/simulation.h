// A groundwater flow model of a MODFLOW 6 simulation, as far as the land
// side needs to know it: the simulation's periods (TDIS), the model's grid
// with its active cells and layers, what each cell passes (NPF's K), and the
// cells its constant-head packages (CHD) hold at a fixed head. Every file is
// found as MODFLOW 6 finds it, from the simulation's directory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "mf6/blocks.h"
#include "mf6/grid.h"
#include "mf6/name_files.h"
#include "mf6/tdis.h"

namespace cropzone::mf6 {

// A cell a constant-head package holds: where, first, it names it.
struct ConstantHeadCell {
  std::size_t node = 0;
  std::size_t file = 0;  // a place in FlowModel::constantHeadFiles
  std::size_t line = 0;  // from 1
  std::size_t period = 0;
};

struct FlowModel {
  SimulationNameFile simulation;
  NameFileEntry entry;     // the model's line in the simulation name file
  ModelNameFile nameFile;
  TimeDiscretisation tdis;
  Grid grid;
  Conductivity conductivity;
  std::vector<std::string> constantHeadFiles;
  std::vector<ConstantHeadCell> constantHeads;  // by node, one per node

  // The constant-head cell at `node`, or nullptr.
  const ConstantHeadCell* constantHeadAt(std::size_t node) const;
};

// The groundwater flow models (GWF6) of a simulation, in order.
std::vector<NameFileEntry> flowModels(const SimulationNameFile& simulation);

// The flow model of `simulation` named `name` (in any case), or its only
// one when `name` is empty. Throws RuleError at the simulation name file
// when it has none, more than one and no name is given (naming them, and
// the option that chooses: `option`), or none of that name.
NameFileEntry chooseFlowModel(const SimulationNameFile& simulation, std::string_view name,
                              std::string_view option);

// Reads the flow model `model` of `simulation` (files from
// `files.directory`): the TDIS file, the model's name file, its
// discretisation, NPF and CHD packages. `interest` names the cells whose
// TOP, BOTM and K are kept (readGrid; none given: every cell). Throws
// RuleError at the file and line of anything missing (no TDIS6 line, no
// discretisation or NPF package) or unreadable, FileError for a file that
// cannot be read (naming the line that names it).
FlowModel readFlowModel(ModelFiles& files, const SimulationNameFile& simulation,
                        const NameFileEntry& model, const InterestOf& interest = {});

}  // namespace cropzone::mf6
