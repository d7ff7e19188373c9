// The run of cropzone-mf6, from its options to the files written: the
// scenario's periods and the model read, every check gathered into one list
// of refusals, the plan, the notes, and the files written all or nothing
// (with --wire, the model's name files among them, read and composed in the
// file set's turn).
#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors.h"
#include "inputs/file_names.h"
#include "inputs/run_inputs.h"
#include "inputs/stress.h"
#include "mf6/name_files.h"
#include "mf6/text.h"
#include "model/model.h"
#include "file_set/file_set.h"
#include "platform/platform.h"

namespace cropzone::model {

namespace {

// The simulation of --model: the flow model named, or its only one.
struct ModelRead {
  mf6::ModelFiles files;
  mf6::FlowModel flow;
};

ModelRead readModel(const RunOptions& options, const mf6::InterestOf& interest) {
  ModelRead read;
  read.files.directory = *options.model;
  read.flow = model::readModelOf(*options.model, options.modelName, interest);
  return read;
}

// The path from the simulation's directory to the working directory, with
// its separator: what every name a MODFLOW 6 file reads begins with.
std::string prefixFrom(const std::string& directory) {
  const std::string path =
      mf6::relativePath(platform::resolvedDirectory(directory), platform::currentDirectory());
  return path.empty() ? path : path + "/";
}

// A name file that --wire writes the scenario's lines into: read, composed
// and checked in the file set's turn, under its directory's lock, so that
// two runs wiring one model take turns from their reading to their placing;
// placed only while it is still what was read.
struct WiredNameFile {
  std::string path;  // from the working directory
  std::string read;  // its bytes, as the turn read them
};

// The groups that write the scenario's lines into the model's name file
// (and with `tdis` the TDIS line into the simulation's), each composed from
// the file as it stands when the file set's turn comes. `wired` receives the
// files, which must outlive the groups.
std::vector<FileGroup> wiredNameFiles(const RunOptions& options, const ModelRead& read,
                                      const model::ModelPlan& plan, bool tdis,
                                      const model::ComposeOptions& compose,
                                      std::deque<WiredNameFile>& wired) {
  // The lines an earlier run of this scenario wrote, by what it wrote: a
  // package's name with the file that package is written to (from this
  // folder or another). A line of another name is the user's, whatever its
  // file, and stays.
  const auto baseName = [](std::string_view path) {
    const std::size_t slash = path.find_last_of(platform::kPathSeparators);
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
  };
  const auto earlierRun = [&options, baseName](const mf6::NameFileEntry& entry) {
    for (const mf6::PackageId p : allIds<mf6::PackageId>()) {
      if (mf6::upperCase(entry.name) != mf6::upperCase(mf6::kPackages[p].packageName)) continue;
      for (const auto kind : {mf6::PackageKind::kWell, mf6::PackageKind::kRecharge}) {
        if (baseName(entry.file) == mf6::packageFileName(options.tag, p, kind)) return true;
      }
    }
    return false;
  };
  const std::string otherwise = "or leave out --wire and add the lines of " +
                                displayName(mf6::nameFileLinesName(options.tag)) + " by hand";
  // Reads the name file `name` in the turn, and keeps its bytes.
  const auto readInTurn = [&read](WiredNameFile& file, const std::string& name,
                                  mf6::ModelFiles& texts) -> const mf6::InputText& {
    texts.directory = read.files.directory;
    const mf6::InputText& text = mf6::openModelFile(texts, name, "");
    file.read = std::string(text.bytes.view());
    return text;
  };
  const auto unchanged = [](const WiredNameFile* file) {
    return [file] {
      const Buffer now = mf6::loadModelFile(file->path);
      if (now.view() == file->read) return;
      throw FileError("Cannot write file", file->path, 0, {},
                      "(it changed while this run wrote the scenario's lines into it, by another "
                      "program than cropzone-mf6: it is left as it is now, and nothing was "
                      "written; run again)");
    };
  };

  std::vector<FileGroup> groups;
  {
    WiredNameFile& file = wired.emplace_back();
    file.path = mf6::pathIn(read.files, read.flow.entry.file);
    const std::string name = read.flow.entry.file;
    groups.push_back(FileGroup{
        {file.path},
        [&options, &plan, &compose, &file, name, readInTurn, earlierRun](GroupText& text) {
          mf6::ModelFiles texts;
          const mf6::InputText& names = readInTurn(file, name, texts);
          const std::vector<std::string> lines = model::packageLines(plan, options.tag, compose);
          text.heads.push_back(mf6::wireNameFile(names, "PACKAGES", [&](const mf6::NameFileEntry& entry) {
            if (earlierRun(entry)) return true;
            for (const mf6::PackageId p : allIds<mf6::PackageId>()) {
              if (!plan.written[p] ||
                  mf6::upperCase(entry.name) != mf6::upperCase(mf6::kPackages[p].packageName)) {
                continue;
              }
              throw RuleError("package name " + displayName(entry.name) + " is taken by " +
                                  quoted(entry.file) + ", which is not scenario " + options.tag +
                                  "'s: a model takes one scenario's packages; remove that line, or "
                                  "leave out --wire",
                              entry.where);
            }
            return false;
          }, lines, texts));
        },
        UsersFile{unchanged(&file), otherwise}});
  }
  if (tdis) {
    WiredNameFile& file = wired.emplace_back();
    file.path = mf6::pathIn(read.files, mf6::kSimulationNameFile);
    const std::string ours = compose.prefix + mf6::tdisName(options.tag);
    groups.push_back(FileGroup{
        {file.path},
        [&options, &compose, &file, ours, readInTurn](GroupText& text) {
          mf6::ModelFiles texts;
          const mf6::InputText& simulation =
              readInTurn(file, std::string(mf6::kSimulationNameFile), texts);
          // The model's own TDIS line, as it stands now, is kept as a
          // comment above ours; an earlier run's line (ours) is replaced.
          std::vector<std::string> timing;
          for (const mf6::NameFileEntry& entry : mf6::nameFileEntries(simulation, "TIMING", texts)) {
            if (entry.type != "TDIS6" || entry.file == ours) continue;
            timing.push_back("# cropzone-mf6 " + options.tag +
                             " put its TDIS file in place of: TDIS6 " + mf6::fileWord(entry.file));
          }
          timing.push_back(model::tdisLine(options.tag, compose));
          text.heads.push_back(mf6::wireNameFile(
              simulation, "TIMING",
              [](const mf6::NameFileEntry& entry) { return entry.type == "TDIS6"; }, timing, texts));
        },
        UsersFile{unchanged(&file), otherwise}});
  }
  return groups;
}

// Marks the targets a --zones option names (before its "@" or "=") as
// refused, every one when a name is none.
void markZoneTargets(std::string_view option, model::Refusals& refusals) {
  const std::string_view targets = option.substr(0, std::min(option.find('='), option.find('@')));
  for (std::size_t start = 0; start <= targets.size();) {
    const std::size_t comma = std::min(targets.find(',', start), targets.size());
    const std::optional<mf6::TargetId> target =
        mf6::targetNamed(targets.substr(start, comma - start));
    refusals.markRefused(std::nullopt, target);
    if (!target) return;
    start = comma + 1;
  }
}

// The scenario's side of a run: the periods' times and the land units,
// from "diversion" read a few rows at a time (its values are the balance's
// business, not the model side's), and with --model the simulation read and
// how the files name each other from there.
struct ScenarioSide {
  std::string diversionPath;
  std::vector<double> times;
  std::size_t lands = 0;
  std::optional<ModelRead> read;
  ComposeOptions compose;

  const mf6::FlowModel* flow() const { return read ? &read->flow : nullptr; }
};

ScenarioSide readPeriods(const RunOptions& options) {
  ScenarioSide side;
  side.diversionPath = stressFileName(kDatasets[0].name, options.tag);
  PeriodTimes periods = readPeriodTimes(side.diversionPath);
  side.times = std::move(periods.times);
  side.lands = periods.firstRowCells == 0 ? 0 : periods.firstRowCells - 1;
  side.compose.autoFlowReduce = options.autoFlowReduce;
  return side;
}

// What the checks leave to write: the TDIS plan (when one is written), the
// cells table and zone arrays (once read: `cellsRead`), the plan made of
// them, and the notes so far.
struct Checked {
  std::optional<TdisPlan> tdis;
  bool cellsRead = false;
  std::optional<CellsTable> cells;
  std::vector<ZoneArray> zones;
  ModelPlan plan;
  std::vector<Note> notes;
};

// The cells table and the zone arrays (these take the shape of `grid`),
// what they refuse gathered with the rest.
void readScenarioCells(const RunOptions& options, const ScenarioSide& side, const mf6::Grid* grid,
                       Refusals& refusals, Checked& checked) {
  checked.cellsRead = true;
  if (!refusals.check(RefusalKind::kCellsTable, [&] {
        checked.cells = readCells(options.cells, side.lands, side.diversionPath, &refusals);
      })) {
    refusals.markRefused(std::nullopt, std::nullopt);
  }
  for (const std::string& zone : options.zones) {
    if (!refusals.check(RefusalKind::kZones, [&] {
          checked.zones.push_back(readZones(zone, *grid, side.lands, side.diversionPath));
        })) {
      // Its targets, as far as the option names them, are not checked further.
      markZoneTargets(zone, refusals);
    }
  }
}

// With --model, the simulation, and how the files name each other from
// there. The cells table and the zone arrays are read once the grid's
// dimensions are (the zone arrays take their shape) and before its arrays,
// whose values are then kept only for the cells these name; what they
// refuse is listed with the rest, by kind, and a model that cannot be read
// stops the run first.
void readModelSide(const RunOptions& options, ScenarioSide& side, Refusals& refusals,
                   Checked& checked) {
  if (!options.model) return;
  side.read = readModel(options, [&](const mf6::Grid& grid) {
    // Without a stress period there is no land unit (below): every cell kept.
    if (side.times.empty()) return mf6::CellsOfInterest{};
    readScenarioCells(options, side, &grid, refusals, checked);
    return cellsOfInterest(grid, checked.cells ? &*checked.cells : nullptr, checked.zones,
                           options.recharge);
  });
  side.compose.prefix = prefixFrom(*options.model);
  side.compose.simulation =
      mf6::relativePath(platform::currentDirectory(), platform::resolvedDirectory(*options.model));
}

// The periods against the model's, the TDIS plan, and the series' closing
// rows against the simulation's end (only where the periods agree).
void checkPeriods(const RunOptions& options, const ScenarioSide& side, Refusals& refusals,
                  Checked& checked) {
  const mf6::FlowModel* flow = side.flow();
  const bool writeTdis = !flow || options.writeTdis;
  bool periodsAgree = true;
  if (flow && !options.writeTdis) {
    periodsAgree = refusals.check(RefusalKind::kPeriods, [&] {
      requirePeriodsOfModel(side.times, side.diversionPath, flow->tdis);
    });
  }
  if (writeTdis) {
    periodsAgree = refusals.check(RefusalKind::kPeriods, [&] {
      checked.tdis = planTdis(side.times, side.diversionPath, options.lastLength, options.steps,
                              options.multipliers, options.timeUnits, flow ? &flow->tdis : nullptr);
    });
  }
  if (periodsAgree && (checked.tdis || flow)) {
    refusals.check(RefusalKind::kPeriods, [&] {
      requireSeriesToTheEnd(side.times, side.diversionPath,
                            checked.tdis ? checked.tdis->tdis : flow->tdis,
                            checked.tdis.has_value());
    });
  }
  if (flow && options.writeTdis) {
    try {
      requirePeriodsOfModel(side.times, side.diversionPath, flow->tdis);
    } catch (const RuleError& error) {
      checked.notes.push_back({{}, mf6::tdisName(options.tag) + " replaces the model's periods, which "
                                       "are not the tables': " + std::string(error.what())});
    }
  }
}

// Every refusal of the inputs is gathered in `refusals`, so that one run
// lists them all; nothing is written while there is one. Reading the periods
// and the model comes first: every check takes them.
void checkAndPlan(const RunOptions& options, const ScenarioSide& side, Refusals& refusals,
                  Checked& checked) {
  const mf6::FlowModel* flow = side.flow();
  refusals.check(RefusalKind::kFileNames, [&] { requireFileNames(options.tag, side.compose); });
  checkPeriods(options, side, refusals, checked);
  // Without a stress period there is no land unit to check anything of.
  if (side.times.empty()) refusals.throwIfAny();
  if (!checked.cellsRead) {
    readScenarioCells(options, side, flow != nullptr ? &flow->grid : nullptr, refusals, checked);
  }
  if (flow && checked.cells) refuseCellsOutsideModel(*checked.cells, *flow, refusals);
  if (checked.cells && !refusals.everything) {
    checked.plan = planModel(*checked.cells, checked.zones, side.lands, options.recharge, flow,
                             &refusals);
    // The plan holds what the rows said: give their memory back before the
    // files are composed (the table's name and columns stay, for messages).
    checked.cells->rows = std::vector<CellRow>();
    requireReachingFlows(checked.plan, *checked.cells, checked.zones, side.times, options.tag,
                         &refusals);
  }
  refusals.throwIfAny();
}

// The notes of a checked run on a model: wells in weak layers, and the
// cells a zone array leaves out.
void addModelNotes(const mf6::FlowModel& flow, Checked& checked) {
  const std::vector<Note> weak = weakLayerNotes(checked.plan, *checked.cells, checked.zones, flow);
  checked.notes.insert(checked.notes.end(), weak.begin(), weak.end());
  for (std::size_t z = 0; z < checked.zones.size(); ++z) {
    const std::size_t inactive = checked.plan.zoneCellsInactive[z];
    const std::size_t fixedHead = checked.plan.zoneCellsFixedHead[z];
    if (inactive + fixedHead == 0) continue;
    checked.notes.push_back(
        {{}, "the zone array of --zones " + quoted(checked.zones[z].option) + " leaves out " +
                 std::to_string(inactive) + " inactive and " + std::to_string(fixedHead) +
                 " fixed-head cell(s), where the model takes no water: its land "
                 "units' water goes to their other cells"});
  }
}

}  // namespace

WrittenModel writeModelFiles(const RunOptions& options) {
  ScenarioSide side = readPeriods(options);
  Refusals refusals(side.lands);
  Checked checked;
  readModelSide(options, side, refusals, checked);
  checkAndPlan(options, side, refusals, checked);
  const mf6::FlowModel* flow = side.flow();
  if (flow) addModelNotes(*flow, checked);
  const TdisPlan* tdis = checked.tdis ? &*checked.tdis : nullptr;
  std::vector<ModelFile> files = composeModelFiles(checked.plan, *checked.cells, tdis, options.tag,
                                                   side.diversionPath, side.compose);

  // Each text is composed as its file is written, or handed over, never
  // copied: a regional model's well package is tens of megabytes (the
  // summary needs only the names).
  std::vector<FileGroup> groups;
  for (ModelFile& file : files) {
    groups.push_back(FileGroup{{file.name}, [&file](GroupText& text) {
                                 text.heads.push_back(textOf(file));
                               }});
  }
  std::deque<WiredNameFile> wiredFiles;
  if (options.wire) {
    for (FileGroup& group : wiredNameFiles(options, *side.read, checked.plan, options.writeTdis,
                                           side.compose, wiredFiles)) {
      groups.push_back(std::move(group));
    }
  }
  writeFileSet(groups);
  std::vector<ModelFile> wired;
  for (const WiredNameFile& file : wiredFiles) wired.push_back({file.path, {}, {}});

  return {summary(checked.plan, options.tag, flow, options.writeTdis, tdis, files, wired),
          std::move(checked.notes)};
}

}  // namespace cropzone::model
