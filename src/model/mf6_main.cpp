// cropzone-mf6: the MODFLOW 6 side of a scenario. Run after cropzone-ts in
// the scenario's directory, it writes the TDIS file of the stress periods,
// the packages that take the eight time-series files cell by cell, one
// observation file per package, and the lines to add to the name files.
//
//   cropzone-mf6 [OPTIONS] [--] SCENARIO
//
// Reads the scenario's "diversion" table (the periods' times and the land
// units), the cells table and the time-series files. Every check is made
// before anything is written; the files are written all or nothing. Exit
// status: 0 written, 1 an input could not be read, broke a rule or a file
// could not be written (one line on standard error, no file changed), 2 a
// misused command line.
#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "errors.h"
#include "inputs/file_names.h"
#include "inputs/run_inputs.h"
#include "mf6/name_files.h"
#include "mf6/text.h"
#include "model/model.h"
#include "output/file_set.h"
#include "platform/platform.h"

namespace {

using namespace cropzone;
using cli::Kind;

// The words of --time-units: MODFLOW 6's TIME_UNITS.
constexpr auto kTimeUnitWords = [] {
  std::array<std::string_view, std::size(mf6::kTimeUnits)> words{};
  for (std::size_t k = 0; k < words.size(); ++k) words[k] = mf6::kTimeUnits[k].word;
  return words;
}();

constexpr double kLargest = std::numeric_limits<double>::max();
constexpr auto kMaxInteger = static_cast<double>(mf6::kMaxInteger);
static_assert(mf6::kMaxInteger == 2147483647, "the texts of --steps name the range");

constexpr cli::Option kOptions[] = {
    {.name = "--cells", .kind = Kind::kText, .value = "FILE", .takes = "a file name",
     .help = "the cells table (default input-cropzones-cells.csv)"},
    {.name = "--model", .kind = Kind::kText, .value = "DIR", .takes = "a directory",
     .help = "the simulation the files are for (DIR holds mfsim.nam): checks the cells against "
             "its grid, active cells and fixed heads and the periods against its TDIS (which "
             "stays the model's), takes recharge areas from the grid, and names every file by "
             "its path from DIR"},
    {.name = "--model-name", .kind = Kind::kText, .value = "NAME", .takes = "a name",
     .help = "the flow model of a simulation that has more than one"},
    {.name = "--zones", .kind = Kind::kText, .value = "TARGETS[@LAYER]=ARRAY",
     .takes = "a zone array", .repeatable = true,
     .help = "the cells of TARGETS (\",\" between them) from a zone array of one layer (default "
             "1): a land unit per cell (0: none), from a file, \"OPEN/CLOSE FILE [FACTOR N] "
             "[(BINARY)]\" or \"CONSTANT N\"; with --model; repeatable"},
    {.name = "--write-tdis",
     .help = "with --model, write a TDIS file of the tables' periods too (to replace the "
             "model's)"},
    {.name = "--wire",
     .help = "with --model, write the packages' lines into the model's name file (with "
             "--write-tdis, the TDIS line into mfsim.nam)"},
    {.name = "--recharge",
     .help = "write the area leakage and the infiltration as recharge (a rate per area: every "
             "cell needs its area), not wells"},
    {.name = "--auto-flow-reduce", .kind = Kind::kNumber, .value = "X",
     .takes = "the fraction of a cell's thickness over which MODFLOW 6 reduces the pumping, "
              "above 0 and at most 1",
     .above = 0, .most = 1,
     .help = "let MODFLOW 6 reduce the pumping of wells whose cells run dry (AUTO_FLOW_REDUCE X, "
             "0 < X <= 1, and its CSV)"},
    {.name = "--last-length", .kind = Kind::kNumber, .value = "X", .takes = "a number above 0",
     .above = 0, .most = kLargest,
     .help = "the length of the last stress period (default: the model's, else that of the "
             "period before it)"},
    {.name = "--steps", .kind = Kind::kInteger, .value = "N",
     .takes = "a whole number of time steps from 1 to 2147483647 (MODFLOW 6's integers are "
              "32-bit)",
     .above = 0, .most = kMaxInteger, .periods = mf6::kMaxInteger, .repeatable = true,
     .help = "time steps of every period (default 1; with --model, the model's in each period "
             "that is the table's), or with P: of period P alone; may be repeated, a later one "
             "wins"},
    {.name = "--multiplier", .kind = Kind::kNumber, .value = "X", .takes = "a number above 0",
     .above = 0, .most = kLargest, .periods = mf6::kMaxInteger, .repeatable = true,
     .help = "time-step multiplier (TSMULT) of every period (default 1.0; with --model, as "
             "--steps), or with P: of period P alone"},
    {.name = "--time-units", .kind = Kind::kWord, .value = "WORD",
     .takes = "one of the words MODFLOW 6 takes", .words = kTimeUnitWords,
     .help = "the TIME_UNITS of the TDIS file: unknown, seconds, minutes, hours, days or years "
             "(default: with --model, the model's)"},
};

// A tag names every file MODFLOW 6 reads of the scenario.
std::string tagProblem(std::string_view tag) {
  const std::string problem = mf6::fileNameProblem(tag);
  if (problem.empty()) return problem;
  return "the scenario tag " + quoted(tag) + " " + problem +
         ", and every file MODFLOW 6 reads is named after it";
}

constexpr cli::Program kProgram{
    .name = "cropzone-mf6",
    .options = kOptions,
    .about =
        "Writes the MODFLOW 6 files that bring the time-series files of cropzone-ts into\n"
        "a model, from the scenario's diversion table, the cells table and those files,\n"
        "in the working directory: one list package per group of targets with its\n"
        "observation file (mf6-SCENARIO-NAME.wel or .rch, and .obs), the lines to add\n"
        "to the name files (mf6-SCENARIO-name-file-lines.txt) and, unless the model of\n"
        "--model has its own, the TDIS file (mf6-SCENARIO.tdis). All or none; run it\n"
        "after cropzone-ts.\n",
    .after =
        "Exit status: 0 written, 1 an input could not be read or broke a rule, or a file\n"
        "could not be written (nothing is written then), 2 a misused command line.\n",
    .tagProblem = tagProblem,
};

// The place of an option in kOptions: a name that is not there does not
// compile.
consteval std::size_t option(std::string_view name) { return cli::indexOf(kOptions, name); }

struct Options {
  std::string tag;
  std::string cells = std::string(model::kCellsFile);
  bool recharge = false;
  std::optional<double> lastLength;
  std::vector<model::StepOption> steps;
  std::vector<model::MultiplierOption> multipliers;
  std::string timeUnits;
  std::optional<std::string> model;
  std::string modelName;
  std::vector<std::string> zones;
  bool writeTdis = false;
  bool wire = false;
  std::optional<double> autoFlowReduce;
};

// The options of a command line, and the rules between them (UsageError).
Options optionsOf(const cli::CommandLine& line) {
  Options options;
  options.tag = line.tag;
  options.cells = line.text(option("--cells")).value_or(options.cells);
  options.recharge = line.has(option("--recharge"));
  options.lastLength = line.number(option("--last-length"));
  for (const cli::Value& value : line.values(option("--steps"))) {
    options.steps.push_back({value.period, value.integer});
  }
  for (const cli::Value& value : line.values(option("--multiplier"))) {
    options.multipliers.push_back({value.period, value.number});
  }
  options.timeUnits = line.text(option("--time-units")).value_or("");
  options.model = line.text(option("--model"));
  options.modelName = line.text(option("--model-name")).value_or("");
  for (const cli::Value& value : line.values(option("--zones"))) options.zones.push_back(value.text);
  options.writeTdis = line.has(option("--write-tdis"));
  options.wire = line.has(option("--wire"));
  options.autoFlowReduce = line.number(option("--auto-flow-reduce"));
  if (!options.model) {
    for (const auto& [given, name] : {std::pair{!options.modelName.empty(), "--model-name"},
                                      std::pair{!options.zones.empty(), "--zones"},
                                      std::pair{options.wire, "--wire"}}) {
      if (given) throw UsageError(std::string(name) + " needs --model (the simulation it is for)");
    }
  } else if (!options.writeTdis) {
    const bool tdisOption = options.lastLength || !options.steps.empty() ||
                            !options.multipliers.empty() || !options.timeUnits.empty();
    if (tdisOption) {
      throw UsageError("--last-length, --steps, --multiplier and --time-units shape a TDIS file of "
                       "our own: with --model the model's stays, unless --write-tdis asks for ours");
    }
  }
  return options;
}

// The simulation of --model: the flow model named, or its only one.
struct ModelRead {
  mf6::ModelFiles files;
  mf6::FlowModel flow;
};

ModelRead readModel(const Options& options, const mf6::InterestOf& interest) {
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
std::vector<FileGroup> wiredNameFiles(const Options& options, const ModelRead& read,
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
    for (const model::PackageId p : allIds<model::PackageId>()) {
      if (mf6::upperCase(entry.name) != mf6::upperCase(model::kPackages[p].packageName)) continue;
      for (const auto kind : {model::PackageKind::kWell, model::PackageKind::kRecharge}) {
        if (baseName(entry.file) == model::packageFileName(options.tag, p, kind)) return true;
      }
    }
    return false;
  };
  const std::string otherwise = "or leave out --wire and add the lines of " +
                                displayName(model::nameFileLinesName(options.tag)) + " by hand";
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
            for (const model::PackageId p : allIds<model::PackageId>()) {
              if (!plan.written[p] ||
                  mf6::upperCase(entry.name) != mf6::upperCase(model::kPackages[p].packageName)) {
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
    const std::string ours = compose.prefix + model::tdisName(options.tag);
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
    const std::optional<model::TargetId> target =
        mf6::targetNamed(targets.substr(start, comma - start));
    refusals.markRefused(std::nullopt, target);
    if (!target) return;
    start = comma + 1;
  }
}

int run(const Options& options) {
  // The periods' times and the land units, from "diversion" read a few rows
  // at a time: its values are the balance's business, not the model side's.
  const std::string diversionPath = stressFileName(kDatasets[0].name, options.tag);
  const PeriodTimes periods = readPeriodTimes(diversionPath);
  const std::vector<double>& times = periods.times;
  const std::size_t lands = periods.firstRowCells == 0 ? 0 : periods.firstRowCells - 1;

  // Every refusal of the inputs is gathered, so that one run lists them all;
  // nothing is written while there is one. Reading the periods and the
  // model comes first: every check takes them.
  model::Refusals refusals(lands);
  using model::RefusalKind;
  // The cells table and the zone arrays, with the model read once its
  // grid's dimensions are (the zone arrays take their shape), before its
  // arrays: their values are kept only for the cells these name. What they
  // refuse is listed with the rest, by kind, once the model is read; a
  // model that cannot be read stops the run first, as before them.
  std::optional<model::CellsTable> cells;
  std::vector<model::ZoneArray> zones;
  bool cellsRead = false;
  const auto readScenarioCells = [&](const mf6::Grid* grid) {
    cellsRead = true;
    if (!refusals.check(RefusalKind::kCellsTable, [&] {
          cells = model::readCells(options.cells, lands, diversionPath, &refusals);
        })) {
      refusals.markRefused(std::nullopt, std::nullopt);
    }
    for (const std::string& zone : options.zones) {
      if (!refusals.check(RefusalKind::kZones, [&] {
            zones.push_back(model::readZones(zone, *grid, lands, diversionPath));
          })) {
        // Its targets, as far as the option names them, are not checked further.
        markZoneTargets(zone, refusals);
      }
    }
  };
  std::optional<ModelRead> read;
  model::ComposeOptions compose;
  compose.autoFlowReduce = options.autoFlowReduce;
  if (options.model) {
    read = readModel(options, [&](const mf6::Grid& grid) {
      // Without a stress period there is no land unit (below): every cell kept.
      if (times.empty()) return mf6::CellsOfInterest{};
      readScenarioCells(&grid);
      return model::cellsOfInterest(grid, cells ? &*cells : nullptr, zones, options.recharge);
    });
    compose.prefix = prefixFrom(*options.model);
    compose.simulation =
        mf6::relativePath(platform::currentDirectory(), platform::resolvedDirectory(*options.model));
  }
  const mf6::FlowModel* flow = read ? &read->flow : nullptr;
  refusals.check(RefusalKind::kFileNames, [&] { model::requireFileNames(options.tag, compose); });
  std::vector<model::Note> notes;
  const bool writeTdis = !flow || options.writeTdis;
  std::optional<model::TdisPlan> tdis;
  bool periodsAgree = true;
  if (flow && !options.writeTdis) {
    periodsAgree = refusals.check(RefusalKind::kPeriods, [&] {
      model::requirePeriodsOfModel(times, diversionPath, flow->tdis);
    });
  }
  if (writeTdis) {
    periodsAgree = refusals.check(RefusalKind::kPeriods, [&] {
      tdis = model::planTdis(times, diversionPath, options.lastLength, options.steps,
                             options.multipliers, options.timeUnits, flow ? &flow->tdis : nullptr);
    });
  }
  if (periodsAgree && (tdis || flow)) {
    refusals.check(RefusalKind::kPeriods, [&] {
      model::requireSeriesToTheEnd(times, diversionPath, tdis ? tdis->tdis : flow->tdis,
                                   tdis.has_value());
    });
  }
  if (flow && options.writeTdis) {
    try {
      model::requirePeriodsOfModel(times, diversionPath, flow->tdis);
    } catch (const RuleError& error) {
      notes.push_back({{}, model::tdisName(options.tag) + " replaces the model's periods, which "
                               "are not the tables': " + std::string(error.what())});
    }
  }
  // Without a stress period there is no land unit to check anything of.
  if (times.empty()) refusals.throwIfAny();
  if (!cellsRead) readScenarioCells(flow != nullptr ? &flow->grid : nullptr);
  if (flow && cells) model::refuseCellsOutsideModel(*cells, *flow, refusals);
  model::ModelPlan plan;
  if (cells && !refusals.everything) {
    plan = model::planModel(*cells, zones, lands, options.recharge, flow, &refusals);
    // The plan holds what the rows said: give their memory back before the
    // files are composed (the table's name and columns stay, for messages).
    cells->rows = std::vector<model::CellRow>();
    model::requireReachingFlows(plan, *cells, zones, times, options.tag, &refusals);
  }
  refusals.throwIfAny();

  if (flow) {
    const std::vector<model::Note> weak = model::weakLayerNotes(plan, *cells, zones, *flow);
    notes.insert(notes.end(), weak.begin(), weak.end());
    for (std::size_t z = 0; z < zones.size(); ++z) {
      if (plan.zoneCellsInactive[z] + plan.zoneCellsFixedHead[z] == 0) continue;
      notes.push_back({{}, "the zone array of --zones " + quoted(zones[z].option) + " leaves out " +
                               std::to_string(plan.zoneCellsInactive[z]) + " inactive and " +
                               std::to_string(plan.zoneCellsFixedHead[z]) +
                               " fixed-head cell(s), where the model takes no water: its land "
                               "units' water goes to their other cells"});
    }
  }
  std::vector<model::ModelFile> files = model::composeModelFiles(
      plan, *cells, tdis ? &*tdis : nullptr, options.tag, diversionPath, compose);

  // Each text is composed as its file is written, or handed over, never
  // copied: a regional model's well package is tens of megabytes (the
  // summary needs only the names).
  std::vector<FileGroup> groups;
  for (model::ModelFile& file : files) {
    groups.push_back(FileGroup{{file.name}, [&file](GroupText& text) {
                                 text.heads.push_back(model::textOf(file));
                               }});
  }
  std::deque<WiredNameFile> wiredFiles;
  if (options.wire) {
    for (FileGroup& group :
         wiredNameFiles(options, *read, plan, options.writeTdis, compose, wiredFiles)) {
      groups.push_back(std::move(group));
    }
  }
  writeFileSet(groups);
  std::vector<model::ModelFile> wired;
  for (const WiredNameFile& file : wiredFiles) wired.push_back({file.path, {}, {}});

  const std::string summary = model::summary(plan, options.tag, flow, options.writeTdis,
                                             tdis ? &*tdis : nullptr, files, wired);
  writeToTerminal(stdout, summary);
  for (const std::string& note : model::noteLines(notes)) {
    writeToTerminal(stderr, "cropzone-mf6: note: " + terminalText(note) + "\n");
  }
  return cli::kSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  return cli::runProgram(kProgram, argc, argv,
                         [](const cli::CommandLine& line) { return run(optionsOf(line)); });
}
