/*
 * Picks a groundwater flow model out of a simulation name file and reads the files that describe
 * it into one FlowModel. chooseFlowModel gives the entry that readFlowModel takes; readFlowModel
 * then goes from the TDIS file to the model's name file, and from there to the grid, the
 * conductivity and the constant-head cells, in that order because the later packages are read
 * against the grid. The texts opened on the way gather in the caller's ModelFiles and are dropped
 * as the stages finish. constantHeadAt relies on the sorted list, one cell per node, that
 * readFlowModel leaves.
 */
#include "mf6/simulation.h"

#include <algorithm>
#include <new>

#include "inputs/files.h"
#include "mf6/list_package.h"
#include "mf6/text.h"

namespace cropzone::mf6 {
namespace {

// The note handed on with a file's name, so that an error about the file can also point to the
// line that names it.
std::string namedAt(const NameFileEntry& entry) {
  return "(named at " + placeText(entry.where) + ")";
}

}  // namespace

// A binary search, so constantHeads must be sorted by node. With cells at nodes 3, 7 and 9, asking
// for 5 lands on 7, and the equality test turns that into nullptr. The pointer goes into the
// vector and holds only while that is unchanged.
const ConstantHeadCell* FlowModel::constantHeadAt(std::size_t node) const {
  const auto at = std::lower_bound(
      constantHeads.begin(), constantHeads.end(), node,
      [](const ConstantHeadCell& cell, std::size_t n) { return cell.node < n; });
  return at != constantHeads.end() && at->node == node ? &*at : nullptr;
}

std::vector<NameFileEntry> flowModels(const SimulationNameFile& simulation) {
  std::vector<NameFileEntry> models;
  for (const NameFileEntry& entry : simulation.models) {
    if (entry.type == "GWF6") models.push_back(entry);
  }
  return models;
}

NameFileEntry chooseFlowModel(const SimulationNameFile& simulation, std::string_view name,
                              std::string_view option) {
  const std::vector<NameFileEntry> models = flowModels(simulation);
  std::string names;
  for (const NameFileEntry& entry : models) names += (names.empty() ? "" : ", ") + displayName(entry.name);
  const NameFileEntry* chosen = nullptr;
  for (const NameFileEntry& entry : models) {
    // Without a name, an entry matches only when it is the single flow model; with two, neither is
    // taken and the errors below list them.
    if (name.empty() ? models.size() == 1 : upperCase(entry.name) == upperCase(name)) {
      chosen = &entry;
    }
  }
  // Returned by copy, since `chosen` points into the local list.
  if (chosen != nullptr) return *chosen;
  const Where where{simulation.path};
  if (models.empty()) throw RuleError("names no groundwater flow model (GWF6) in its MODELS block", where);
  if (name.empty()) {
    throw RuleError("has " + std::to_string(models.size()) + " groundwater flow models (" + names +
                        "): name the one the scenario feeds with " + std::string(option),
                    where);
  }
  throw RuleError("has no groundwater flow model " + quoted(name) + " (" + std::string(option) +
                      "): its models are " + names,
                  where);
}

FlowModel readFlowModel(ModelFiles& files, const SimulationNameFile& simulation,
                        const NameFileEntry& model, const InterestOf& interest) {
  FlowModel flow;
  flow.simulation = simulation;
  flow.entry = model;
  if (!simulation.tdis) {
    throw RuleError("has no TDIS6 line in its TIMING block, which MODFLOW 6 needs",
                    Where{simulation.path});
  }
  // The TDIS file's PERIODDATA may stand in a file of its own.
  {
    // `text` lives in files.texts, so its path has to be used before the pop. readTdis reads the
    // file again into a ModelFiles of its own.
    const InputText& text = openModelFile(files, simulation.tdis->file, namedAt(*simulation.tdis));
    flow.tdis = readTdis(text.path, files.directory);
    files.texts.pop_back();
  }
  flow.nameFile = readModelNameFile(model.file, files, namedAt(model));
  // These pointers go into flow.nameFile.packages, which must not change until the last package is
  // read. Where several entries qualify, the last one counts for the grid and for NPF, while every
  // CHD6 entry is gathered.
  const NameFileEntry* discretisation = nullptr;
  const NameFileEntry* npf = nullptr;
  std::vector<const NameFileEntry*> constantHeads;
  for (const NameFileEntry& entry : flow.nameFile.packages) {
    if (entry.type == "DIS6" || entry.type == "DISV6" || entry.type == "DISU6") {
      discretisation = &entry;
    } else if (entry.type == "NPF6") {
      npf = &entry;
    } else if (entry.type == "CHD6") {
      constantHeads.push_back(&entry);
    }
  }
  if (discretisation == nullptr || npf == nullptr) {
    throw RuleError(std::string("names no ") +
                        (discretisation == nullptr ? "discretisation (DIS6, DISV6 or DISU6)"
                                                   : "NPF6") +
                        " package in its PACKAGES block, which a flow model needs",
                    Where{flow.nameFile.path});
  }
  // The grid names its own file where memory runs out (what `interest`
  // reads, the scenario's cells, is not the model's).
  flow.grid = readGrid(discretisation->type, discretisation->file, files, namedAt(*discretisation),
                       interest);
  files.texts.clear();
  try {
    flow.conductivity = readConductivity(npf->file, flow.grid, files, namedAt(*npf));
    files.texts.clear();
    for (const NameFileEntry* entry : constantHeads) {
      const ListPackage package = readListPackage(
          entry->file, cellIndexCount(flow.grid.kind), 1, files, namedAt(*entry));
      files.texts.clear();
      // A row's file index counts within its own package, so it is shifted by the files already
      // listed: after a package of two files, file 0 of the next one is place 2.
      const std::size_t first = flow.constantHeadFiles.size();
      flow.constantHeadFiles.insert(flow.constantHeadFiles.end(), package.files.begin(),
                                    package.files.end());
      for (const ListRow& row : package.rows) {
        // A cell outside the grid is the model's own error, which MODFLOW 6
        // reports; it holds none of the grid's cells.
        if (outsideGrid(flow.grid, row.cell)) continue;
        flow.constantHeads.push_back(
            {nodeOf(flow.grid, row.cell), first + row.file, row.line, row.period});
      }
    }
    // The sort must be stable: cells of one node stay in reading order, so the erase below keeps
    // the first place that names the node.
    std::stable_sort(flow.constantHeads.begin(), flow.constantHeads.end(),
                     [](const ConstantHeadCell& a, const ConstantHeadCell& b) { return a.node < b.node; });
    flow.constantHeads.erase(
        std::unique(flow.constantHeads.begin(), flow.constantHeads.end(),
                    [](const ConstantHeadCell& a, const ConstantHeadCell& b) { return a.node == b.node; }),
        flow.constantHeads.end());
  } catch (const std::bad_alloc&) {
    throw outOfMemoryError(flow.nameFile.path);
  }
  return flow;
}

}  // namespace cropzone::mf6
