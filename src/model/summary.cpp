// What cropzone-mf6 tells of a run once its files are written.
#include <string>
#include <vector>

#include "errors.h"
#include "mf6/text.h"
#include "model/model.h"
#include "numbers/numbers.h"

namespace cropzone::model {
namespace {

// The shape of a grid as its dimensions give it: "3 x 10 x 20".
std::string shapeOf(const mf6::Grid& grid) {
  // For a DISV grid `columns` holds the cells of one layer, and for DISU the cells of the whole
  // grid, so these two print fewer numbers. A DIS grid leaves the switch for the three-number form
  // below it.
  switch (grid.kind) {
    case mf6::GridKind::kDisv: return std::to_string(grid.layers) + " x " + std::to_string(grid.columns);
    case mf6::GridKind::kDisu: return std::to_string(grid.columns);
    case mf6::GridKind::kDis: break;
  }
  return std::to_string(grid.layers) + " x " + std::to_string(grid.rows) + " x " +
         std::to_string(grid.columns);
}

// Where the last period's length of a TDIS file came from.
std::string_view lastLengthCause(mf6::LastLength last) {
  switch (last) {
    case mf6::LastLength::kGiven: return "as given";
    case mf6::LastLength::kTdis: return "that of the model's";
    case mf6::LastLength::kPrevious: return "that of the period before it; --last-length sets it";
    case mf6::LastLength::kAssumed: return "1, for want of --last-length";
  }
  // Reached only by a value outside the cases above, each of which returns; the summary then shows
  // empty parentheses.
  return {};
}

// "3", "3 to 5", "3 to 5, 9, 12 and 3 more": periods (from 0) as the
// summary names them, their runs joined.
std::string periodList(const std::vector<std::size_t>& periods) {
  constexpr std::size_t kShownRuns = 6;
  std::string out;
  std::size_t runs = 0, more = 0;
  // Each pass takes one run of consecutive periods, from k to end, and then jumps past it. The
  // list must be ascending for runs to join: 2, 3, 4, 8 gives "3 to 5, 9".
  for (std::size_t k = 0; k < periods.size();) {
    std::size_t end = k;
    while (end + 1 < periods.size() && periods[end + 1] == periods[end] + 1) ++end;
    // The limit counts runs, not periods: six runs are spelled out however long they are.
    if (runs++ < kShownRuns) {
      if (!out.empty()) out += ", ";
      out += std::to_string(periods[k] + 1);
      if (end > k) out += " to " + std::to_string(periods[end] + 1);
    } else {
      // Past the limit the periods are added up, not the runs: a seventh run of periods 10 to 12
      // adds 3 to the "more" at the end.
      more += end - k + 1;
    }
    k = end + 1;
  }
  if (more > 0) out += " and " + std::to_string(more) + " more";
  return out;
}

// What a TDIS file written in place of the model's `model` changes of it,
// and what it keeps: the number of periods, their lengths, time steps and
// multipliers, the time unit.
std::string tdisChanges(const mf6::TimeDiscretisation& model, const mf6::TimeDiscretisation& written) {
  std::vector<std::string> changed, kept;
  if (model.lengths.size() != written.lengths.size()) {
    changed.push_back("NPER (" + std::to_string(written.lengths.size()) + ", the model's " +
                      std::to_string(model.lengths.size()) + ")");
  }
  std::vector<std::size_t> lengths, steps, multipliers, same;
  for (std::size_t i = 0; i < written.lengths.size(); ++i) {
    // A period the model does not have can't be compared; the NPER entry above already tells of
    // the different count. Periods only the model has are never visited, for the same reason.
    if (i >= model.lengths.size()) continue;
    const bool length = !mf6::sameTime(written.lengths[i], model.lengths[i]);
    const bool step = written.steps[i] != model.steps[i];
    const bool multiplier = written.multipliers[i] != model.multipliers[i];
    if (length) lengths.push_back(i);
    if (step) steps.push_back(i);
    if (multiplier) multipliers.push_back(i);
    // The length plays no part here: a period with a new PERLEN but the same NSTP and TSMULT is
    // listed both as changed and as kept.
    if (!step && !multiplier) same.push_back(i);
  }
  if (!lengths.empty()) changed.push_back("PERLEN of period(s) " + periodList(lengths));
  if (!steps.empty()) changed.push_back("NSTP of period(s) " + periodList(steps));
  if (!multipliers.empty()) changed.push_back("TSMULT of period(s) " + periodList(multipliers));
  // Compared in upper case, so "days" against "DAYS" is no change, while the messages show the
  // units as each file spells them. Two files without units add nothing to either list.
  const std::string units = mf6::upperCase(written.timeUnits);
  const std::string modelUnits = mf6::upperCase(model.timeUnits);
  if (units != modelUnits) {
    changed.push_back("TIME_UNITS (" + (written.timeUnits.empty() ? "none" : written.timeUnits) +
                      ", the model's " + (model.timeUnits.empty() ? "none" : model.timeUnits) + ")");
  } else if (!units.empty()) {
    kept.push_back("TIME_UNITS " + written.timeUnits);
  }
  if (!same.empty()) kept.push_back("NSTP and TSMULT of period(s) " + periodList(same));
  const auto joined = [](const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts) out += (out.empty() ? "" : ", ") + part;
    return out;
  };
  return "against the model's " + displayName(model.path) + ": " +
         (changed.empty() ? "changes nothing" : "changes " + joined(changed)) +
         (kept.empty() ? "" : "; keeps " + joined(kept));
}

}  // namespace

// Builds the text one line per file, in the order the files are composed. `files` must not be
// empty: its last entry is taken as the name-file lines and, when `tdis` is given, its first as
// the TDIS file, so a change of that order would put wrong names in the summary. `model` is null
// for a run without --model, and `tdisReplaced` matters only with one.
std::string summary(const ModelPlan& plan, std::string_view tag, const mf6::FlowModel* model,
                    bool tdisReplaced, const TdisPlan* tdis, const std::vector<ModelFile>& files,
                    const std::vector<ModelFile>& wired) {
  std::string out;
  if (model != nullptr) {
    out += displayName(model->simulation.path) + ": flow model " + displayName(model->entry.name) + " (" +
           displayName(model->nameFile.path) + "), grid " + std::string(mf6::gridWord(model->grid.kind)) +
           " of " + shapeOf(model->grid) + " cells; " + std::to_string(model->tdis.lengths.size()) +
           " stress periods (" + displayName(model->tdis.path) + "), " +
           (tdisReplaced ? "replaced by the TDIS file below" : "those of the tables") + "\n";
  }
  if (tdis != nullptr) {
    // `back()` needs at least one period in the plan.
    out += displayName(files.front().name) + ": " + std::to_string(tdis->tdis.lengths.size()) +
           " stress periods; the last one's length is " + numberToText(tdis->tdis.lengths.back()) +
           " (" + std::string(lastLengthCause(tdis->last)) + ")\n";
    // A TDIS file is also written when there is no model, and then there is nothing to compare it
    // with.
    if (model != nullptr && tdisReplaced) {
      out += displayName(files.front().name) + ": " + tdisChanges(model->tdis, tdis->tdis) + "\n";
    }
  }
  for (const mf6::PackageId package : allIds<mf6::PackageId>()) {
    if (!plan.written[package]) continue;
    std::size_t boundaries = 0, landUnits = 0;
    for (std::size_t land = 1; land <= plan.lands; ++land) {
      bool any = false;
      for (const mf6::TargetId t : allIds<mf6::TargetId>()) {
        // Several targets can share a package, so their boundaries are summed into one line.
        if (mf6::kTargets[t].package != package) continue;
        const std::size_t n = plan.of(land, t).boundaries.size();
        boundaries += n;
        any = any || n > 0;
      }
      // Adds 0 or 1, so a land unit counts once however many targets it has: 2 boundaries under
      // one target and 3 under another make 5 boundaries of 1 land unit.
      landUnits += any;
    }
    out += displayName(mf6::packageFileName(tag, package, plan.kinds[package])) + ": " +
           std::to_string(boundaries) +
           (plan.kinds[package] == mf6::PackageKind::kWell ? " wells" : " recharge cells") + " of " +
           std::to_string(landUnits) + " land unit" + (landUnits == 1 ? "" : "s") +
           ", observed in " + displayName(mf6::observationFileName(tag, package, plan.kinds[package])) + "\n";
  }
  out += displayName(files.back().name) +
         ": the lines to add to the simulation's and the model's name files\n";
  // Empty unless name files were wired, and then no line is added; only the names of these entries
  // are used.
  for (const ModelFile& file : wired) {
    out += displayName(file.name) + ": the scenario's lines written into it\n";
  }
  return out;
}

// Turns the notes into lines to show, each led by its place, in the order given. At most
// `kShownNotes` are written out, plus one closing line.
std::vector<std::string> noteLines(const std::vector<Note>& notes) {
  std::vector<std::string> lines;
  for (std::size_t k = 0; k < notes.size() && k < kShownNotes; ++k) {
    lines.push_back(wherePrefix(notes[k].where) + notes[k].text);
  }
  // With exactly `kShownNotes` notes there is no closing line; with 4 beyond that it reads "and 4
  // more like these".
  if (notes.size() > kShownNotes) {
    lines.push_back("and " + std::to_string(notes.size() - kShownNotes) + " more like these");
  }
  return lines;
}

}  // namespace cropzone::model
