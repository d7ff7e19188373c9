// What cropzone-mf6 tells of a run once its files are written.
#include <string>
#include <vector>

#include "errors.h"
#include "model/model.h"
#include "numbers/numbers.h"

namespace cropzone::model {
namespace {

// The shape of a grid as its dimensions give it: "3 x 10 x 20".
std::string shapeOf(const Grid& grid) {
  switch (grid.kind) {
    case GridKind::kDisv: return std::to_string(grid.layers) + " x " + std::to_string(grid.columns);
    case GridKind::kDisu: return std::to_string(grid.columns);
    case GridKind::kDis: break;
  }
  return std::to_string(grid.layers) + " x " + std::to_string(grid.rows) + " x " +
         std::to_string(grid.columns);
}

// Where the last period's length of a TDIS file came from.
std::string_view lastLengthCause(LastLength last) {
  switch (last) {
    case LastLength::kGiven: return "as given";
    case LastLength::kTdis: return "that of the model's";
    case LastLength::kPrevious: return "that of the period before it; --last-length sets it";
    case LastLength::kAssumed: return "1, for want of --last-length";
  }
  return {};
}

}  // namespace

std::string summary(const ModelPlan& plan, std::string_view tag, const FlowModel* model,
                    bool tdisReplaced, const TdisPlan* tdis, const std::vector<ModelFile>& files,
                    const std::vector<ModelFile>& wired) {
  std::string out;
  if (model != nullptr) {
    out += displayName(model->simulation.path) + ": flow model " + displayName(model->entry.name) + " (" +
           displayName(model->nameFile.path) + "), grid " + std::string(gridWord(model->grid.kind)) +
           " of " + shapeOf(model->grid) + " cells; " + std::to_string(model->tdis.lengths.size()) +
           " stress periods (" + displayName(model->tdis.path) + "), " +
           (tdisReplaced ? "replaced by the TDIS file below" : "those of the tables") + "\n";
  }
  if (tdis != nullptr) {
    out += displayName(files.front().name) + ": " + std::to_string(tdis->tdis.lengths.size()) +
           " stress periods; the last one's length is " + numberToText(tdis->tdis.lengths.back()) +
           " (" + std::string(lastLengthCause(tdis->last)) + ")\n";
  }
  for (const PackageId package : allIds<PackageId>()) {
    if (!plan.written[package]) continue;
    std::size_t boundaries = 0, landUnits = 0;
    for (std::size_t land = 1; land <= plan.lands; ++land) {
      bool any = false;
      for (const TargetId t : allIds<TargetId>()) {
        if (kTargets[t].package != package) continue;
        const std::size_t n = plan.of(land, t).boundaries.size();
        boundaries += n;
        any = any || n > 0;
      }
      landUnits += any;
    }
    out += displayName(packageFileName(tag, package, plan.kinds[package])) + ": " +
           std::to_string(boundaries) +
           (plan.kinds[package] == PackageKind::kWell ? " wells" : " recharge cells") + " of " +
           std::to_string(landUnits) + " land unit" + (landUnits == 1 ? "" : "s") +
           ", observed in " + displayName(observationFileName(tag, package, plan.kinds[package])) + "\n";
  }
  out += displayName(files.back().name) +
         ": the lines to add to the simulation's and the model's name files\n";
  for (const ModelFile& file : wired) {
    out += displayName(file.name) + ": the scenario's lines written into it\n";
  }
  return out;
}

std::vector<std::string> noteLines(const std::vector<Note>& notes) {
  std::vector<std::string> lines;
  for (std::size_t k = 0; k < notes.size() && k < kShownNotes; ++k) {
    lines.push_back(wherePrefix(notes[k].where) + notes[k].text);
  }
  if (notes.size() > kShownNotes) {
    lines.push_back("and " + std::to_string(notes.size() - kShownNotes) + " more like these");
  }
  return lines;
}

}  // namespace cropzone::model
