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
#include <cstdio>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"
#include "inputs/file_names.h"
#include "inputs/run_inputs.h"
#include "mf6/name_files.h"
#include "mf6/text.h"
#include "model/model.h"
#include "numbers/numbers.h"
#include "output/file_set.h"
#include "platform/platform.h"

namespace {

using namespace cropzone;

constexpr int kWritten = 0;
constexpr int kFailure = 1;
constexpr int kUsage = 2;

constexpr std::string_view kUsageText = "usage: cropzone-mf6 [OPTIONS] [--] SCENARIO";

constexpr std::string_view kHelp =
    "\n"
    "Writes the MODFLOW 6 files that bring the time-series files of cropzone-ts into\n"
    "a model, from the scenario's diversion table, the cells table and those files,\n"
    "in the working directory: one list package per group of targets with its\n"
    "observation file (mf6-SCENARIO-NAME.wel or .rch, and .obs), the lines to add\n"
    "to the name files (mf6-SCENARIO-name-file-lines.txt) and, unless the model of\n"
    "--model has its own, the TDIS file (mf6-SCENARIO.tdis). All or none; run it\n"
    "after cropzone-ts.\n"
    "\n"
    "  --cells FILE         the cells table (default input-cropzones-cells.csv)\n"
    "  --model DIR          the simulation the files are for (DIR holds mfsim.nam):\n"
    "                       checks the cells against its grid, active cells and\n"
    "                       fixed heads and the periods against its TDIS (which\n"
    "                       stays the model's), takes recharge areas from the grid,\n"
    "                       and names every file by its path from DIR\n"
    "  --model-name NAME    the flow model of a simulation that has more than one\n"
    "  --zones TARGETS[@LAYER]=ARRAY\n"
    "                       the cells of TARGETS (\",\" between them) from a zone\n"
    "                       array of one layer (default 1): a land unit per cell\n"
    "                       (0: none), from a file, \"OPEN/CLOSE FILE [FACTOR N]\n"
    "                       [(BINARY)]\" or \"CONSTANT N\"; with --model; repeatable\n"
    "  --write-tdis         with --model, write a TDIS file of the tables' periods\n"
    "                       too (to replace the model's)\n"
    "  --wire               with --model, write the packages' lines into the model's\n"
    "                       name file (with --write-tdis, the TDIS line into\n"
    "                       mfsim.nam)\n"
    "  --recharge           write the area leakage and the infiltration as recharge\n"
    "                       (a rate per area: every cell needs its area), not wells\n"
    "  --auto-flow-reduce X let MODFLOW 6 reduce the pumping of wells whose cells run\n"
    "                       dry (AUTO_FLOW_REDUCE X, 0 < X <= 1, and its CSV)\n"
    "  --last-length X      the length of the last stress period (default: the\n"
    "                       model's, else that of the period before it)\n"
    "  --steps N            time steps of every period (default 1); --steps P:N for\n"
    "                       period P alone; may be repeated, a later one wins\n"
    "  --multiplier X       time-step multiplier (TSMULT) of every period (default\n"
    "                       1.0); --multiplier P:X for period P alone\n"
    "  --time-units WORD    the TIME_UNITS of the TDIS file: unknown, seconds,\n"
    "                       minutes, hours, days or years\n"
    "  --                   end of the options: the next argument is the tag\n"
    "  -h, --help           show this help and exit\n"
    "  --version            show the version and exit\n"
    "\n"
    "Exit status: 0 written, 1 an input could not be read or broke a rule, or a file\n"
    "could not be written (nothing is written then), 2 a misused command line.\n"
    "\n"
    "Runs in one directory take turns; CROPZONE_LOCK_WAIT=SECONDS in the environment\n"
    "bounds the wait for another (0: none; unset: as long as it takes).\n";

void report(std::string_view message) {
  std::fprintf(stderr, "cropzone-mf6: error: %.*s\n", static_cast<int>(message.size()),
               message.data());
}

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

struct Parsed {
  std::optional<Options> options;
  std::string problem;
  bool help = false;
  bool version = false;
};

const std::string kStepRange = "from 1 to " + std::to_string(mf6::kMaxInteger);

// "P:VALUE" or "VALUE": the period (from 1) when given, and the value's text.
struct PerPeriod {
  std::optional<std::size_t> period;
  std::string_view value;
};
std::optional<PerPeriod> perPeriod(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return PerPeriod{std::nullopt, text};
  std::int64_t period = 0;
  try {
    period = textToInteger(text.substr(0, colon));
  } catch (const ConversionError&) {
    return std::nullopt;
  }
  if (period < 1 || period > mf6::kMaxInteger) return std::nullopt;
  return PerPeriod{static_cast<std::size_t>(period), text.substr(colon + 1)};
}

// A finite number above 0 (at most `most`), or none.
std::optional<double> positiveNumber(std::string_view text, double most) {
  double value = 0;
  if (!parseDouble(text, value) || !(value > 0) || !(value <= most)) return std::nullopt;
  return value;
}

Parsed parseArguments(const std::vector<std::string>& args) {
  Options options;
  bool haveTag = false;
  bool optionsEnded = false;
  const auto fail = [](std::string problem) { return Parsed{std::nullopt, std::move(problem)}; };
  const double largest = std::numeric_limits<double>::max();
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    if (!optionsEnded && arg.starts_with("-") && arg != "-") {
      if (arg == "--") {
        optionsEnded = true;
        continue;
      }
      if (arg == "-h" || arg == "--help") return Parsed{std::nullopt, {}, true};
      if (arg == "--version") return Parsed{std::nullopt, {}, false, true};
      if (arg == "--recharge" || arg == "--write-tdis" || arg == "--wire") {
        (arg == "--recharge" ? options.recharge : arg == "--wire" ? options.wire : options.writeTdis) = true;
        continue;
      }
      // The options with a value: "--name VALUE" or "--name=VALUE".
      static constexpr std::string_view kWithValue[] = {
          "--cells",  "--last-length", "--steps",      "--multiplier",      "--time-units",
          "--model",  "--model-name",  "--zones",      "--auto-flow-reduce"};
      std::string_view name;
      std::string value;
      for (const std::string_view option : kWithValue) {
        if (arg == option) {
          if (k + 1 == args.size()) return fail(std::string(option) + " needs a value");
          name = option;
          value = args[++k];
        } else if (arg.starts_with(std::string(option) + "=")) {
          name = option;
          value = arg.substr(option.size() + 1);
        }
      }
      if (name.empty()) {
        return fail("unknown option " + quoted(arg) +
                    " (a tag that begins with \"-\" follows \"--\")");
      }
      if (value.empty()) return fail(std::string(name) + " needs a value");
      const std::string bad = std::string(name) + " takes ";
      if (name == "--cells") {
        options.cells = value;
      } else if (name == "--model") {
        options.model = value;
      } else if (name == "--model-name") {
        options.modelName = value;
      } else if (name == "--zones") {
        options.zones.push_back(value);
      } else if (name == "--time-units") {
        if (mf6::timeUnit(value) == nullptr) {
          return fail(bad + "one of the words MODFLOW 6 takes (" + mf6::timeUnitList() + "), not " +
                      quoted(value));
        }
        options.timeUnits = mf6::lowerCase(value);
      } else if (name == "--last-length") {
        options.lastLength = positiveNumber(value, largest);
        if (!options.lastLength) return fail(bad + "a number above 0, not " + quoted(value));
      } else if (name == "--auto-flow-reduce") {
        options.autoFlowReduce = positiveNumber(value, 1.0);
        if (!options.autoFlowReduce) {
          return fail(bad + "the fraction of a cell's thickness over which MODFLOW 6 reduces the "
                            "pumping, above 0 and at most 1, not " + quoted(value));
        }
      } else {
        const std::optional<PerPeriod> split = perPeriod(value);
        if (!split) {
          return fail(bad + "a value or PERIOD:VALUE with a period " + kStepRange + ", not " +
                      quoted(value));
        }
        if (name == "--steps") {
          std::int64_t steps = 0;
          try {
            steps = textToInteger(split->value);
          } catch (const ConversionError&) {
            steps = 0;
          }
          if (steps < 1 || steps > mf6::kMaxInteger) {
            return fail(bad + "a whole number of time steps " + kStepRange +
                        " (MODFLOW 6's integers are 32-bit), not " + quoted(value));
          }
          options.steps.push_back({split->period, steps});
        } else {
          const std::optional<double> multiplier = positiveNumber(split->value, largest);
          if (!multiplier) return fail(bad + "a number above 0, not " + quoted(value));
          options.multipliers.push_back({split->period, *multiplier});
        }
      }
      continue;
    }
    if (haveTag) return fail("one scenario tag only; " + quoted(arg) + " is a second");
    if (std::string problem = tagProblem(arg); !problem.empty()) return fail(std::move(problem));
    if (std::string problem = mf6::fileNameProblem(arg); !problem.empty()) {
      return fail("the scenario tag " + quoted(arg) + " " + problem +
                  ", and every file MODFLOW 6 reads is named after it");
    }
    options.tag = arg;
    haveTag = true;
  }
  if (!haveTag) return fail("the scenario tag is missing");
  if (!options.model) {
    for (const auto& [given, option] : {std::pair{!options.modelName.empty(), "--model-name"},
                                        std::pair{!options.zones.empty(), "--zones"},
                                        std::pair{options.wire, "--wire"}}) {
      if (given) return fail(std::string(option) + " needs --model (the simulation it is for)");
    }
  } else if (!options.writeTdis) {
    const bool tdisOption = options.lastLength || !options.steps.empty() ||
                            !options.multipliers.empty() || !options.timeUnits.empty();
    if (tdisOption) {
      return fail("--last-length, --steps, --multiplier and --time-units shape a TDIS file of "
                  "our own: with --model the model's stays, unless --write-tdis asks for ours");
    }
  }
  return Parsed{options, {}};
}

// The simulation of --model: the flow model named, or its only one.
struct ModelRead {
  mf6::ModelFiles files;
  mf6::FlowModel flow;
};

ModelRead readModel(const Options& options) {
  ModelRead read;
  read.files.directory = *options.model;
  const mf6::SimulationNameFile simulation = mf6::readSimulationNameFile(read.files);
  const std::vector<mf6::NameFileEntry> models = mf6::flowModels(simulation);
  std::string names;
  for (const mf6::NameFileEntry& entry : models) names += (names.empty() ? "" : ", ") + entry.name;
  const mf6::NameFileEntry* chosen = nullptr;
  for (const mf6::NameFileEntry& entry : models) {
    if (options.modelName.empty() ? models.size() == 1
                                  : mf6::upperCase(entry.name) == mf6::upperCase(options.modelName)) {
      chosen = &entry;
    }
  }
  if (chosen == nullptr) {
    const cropzone::Where where{simulation.path};
    if (models.empty()) throw RuleError("names no groundwater flow model (GWF6) in its MODELS block", where);
    if (options.modelName.empty()) {
      throw RuleError("has " + std::to_string(models.size()) + " groundwater flow models (" +
                          names + "): name the one the scenario feeds with --model-name",
                      where);
    }
    throw RuleError("has no groundwater flow model " + quoted(options.modelName) + " (--model-name): "
                        "its models are " + names,
                    where);
  }
  read.flow = mf6::readFlowModel(read.files, simulation, *chosen);
  read.files.texts.clear();
  return read;
}

// The path from the simulation's directory to the working directory, with
// its separator: what every name a MODFLOW 6 file reads begins with.
std::string prefixFrom(const std::string& directory) {
  const std::string path =
      mf6::relativePath(platform::resolvedDirectory(directory), platform::currentDirectory());
  return path.empty() ? path : path + "/";
}

// The name file of the model (and with `tdis` the simulation's) with the
// scenario's lines in place of an earlier run's, as files to write.
std::vector<model::ModelFile> wiredNameFiles(const Options& options, const ModelRead& read,
                                             const model::ModelPlan& plan, bool tdis,
                                             const model::ComposeOptions& compose) {
  std::vector<model::ModelFile> files;
  mf6::ModelFiles texts;
  texts.directory = read.files.directory;
  const auto baseName = [](std::string_view path) {
    const std::size_t slash = path.find_last_of(platform::kPathSeparators);
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
  };
  // This scenario's package files, of either kind: the lines of an earlier
  // run name them.
  std::vector<std::string> ours;
  for (std::size_t p = 0; p < model::kPackageCount; ++p) {
    for (const auto kind : {model::PackageKind::kWell, model::PackageKind::kRecharge}) {
      ours.push_back(model::packageFileName(options.tag, static_cast<model::PackageId>(p), kind));
    }
  }
  const mf6::InputText& names = mf6::openModelFile(texts, read.flow.entry.file, "");
  const std::vector<std::string> lines = model::packageLines(plan, options.tag, compose);
  std::string wired = mf6::wireNameFile(names, "PACKAGES", [&](const mf6::NameFileEntry& entry) {
    const bool earlier = std::find(ours.begin(), ours.end(), baseName(entry.file)) != ours.end();
    if (earlier) return true;
    for (std::size_t p = 0; p < model::kPackageCount; ++p) {
      if (!plan.written[p] ||
          mf6::upperCase(entry.name) != mf6::upperCase(model::kPackages[p].packageName)) {
        continue;
      }
      throw RuleError("package name " + entry.name + " is taken by " + quoted(entry.file) +
                          ", which is not scenario " + options.tag +
                          "'s: a model takes one scenario's packages; remove that line, or "
                          "leave out --wire",
                      entry.where);
    }
    return false;
  }, lines, texts);
  files.push_back({names.path, std::move(wired)});
  if (tdis) {
    const mf6::InputText& simulation = mf6::openModelFile(texts, mf6::kSimulationNameFile, "");
    std::vector<std::string> timing;
    const std::optional<mf6::NameFileEntry>& old = read.flow.simulation.tdis;
    if (old && baseName(old->file) != model::tdisName(options.tag)) {
      timing.push_back("# cropzone-mf6 " + options.tag + " put its TDIS file in place of: TDIS6 " +
                       mf6::fileWord(old->file));
    }
    timing.push_back(model::tdisLine(options.tag, compose));
    files.push_back({simulation.path,
                     mf6::wireNameFile(simulation, "TIMING",
                                       [](const mf6::NameFileEntry& entry) { return entry.type == "TDIS6"; },
                                       timing, texts)});
  }
  return files;
}

// Notes go to standard error after the files' lines, at most this many.
constexpr std::size_t kShownNotes = 10;

void printNotes(const std::vector<model::Note>& notes) {
  for (std::size_t k = 0; k < notes.size() && k < kShownNotes; ++k) {
    std::fprintf(stderr, "cropzone-mf6: note: %s%s\n", wherePrefix(notes[k].where).c_str(),
                 notes[k].text.c_str());
  }
  if (notes.size() > kShownNotes) {
    std::fprintf(stderr, "cropzone-mf6: note: and %zu more like these\n", notes.size() - kShownNotes);
  }
}

int run(const Options& options) {
  // The periods' times and the land units, from "diversion" read a few rows
  // at a time: its values are the balance's business, not the model side's.
  const std::string diversionPath = stressFileName(kDatasets[0].name, options.tag);
  const PeriodTimes periods = readPeriodTimes(diversionPath);
  const std::vector<double>& times = periods.times;
  const std::size_t lands = periods.firstRowCells == 0 ? 0 : periods.firstRowCells - 1;

  std::optional<ModelRead> read;
  model::ComposeOptions compose;
  compose.autoFlowReduce = options.autoFlowReduce;
  if (options.model) {
    read = readModel(options);
    compose.prefix = prefixFrom(*options.model);
  }
  const mf6::FlowModel* flow = read ? &read->flow : nullptr;
  model::requireFileNames(options.tag, compose);
  std::vector<model::Note> notes;
  const bool writeTdis = !flow || options.writeTdis;
  std::optional<model::TdisPlan> tdis;
  if (flow && !options.writeTdis) model::requirePeriodsOfModel(times, diversionPath, flow->tdis);
  if (writeTdis) {
    tdis = model::planTdis(times, diversionPath, options.lastLength, options.steps,
                           options.multipliers, options.timeUnits, flow ? &flow->tdis : nullptr);
  }
  if (flow && options.writeTdis) {
    try {
      model::requirePeriodsOfModel(times, diversionPath, flow->tdis);
    } catch (const RuleError& error) {
      notes.push_back({{}, model::tdisName(options.tag) + " replaces the model's periods, which "
                               "are not the tables': " + std::string(error.what())});
    }
  }
  model::CellsTable cells = model::readCells(options.cells, lands, diversionPath);
  std::vector<model::ZoneArray> zones;
  for (const std::string& zone : options.zones) {
    zones.push_back(model::readZones(zone, flow->grid, lands, diversionPath));
  }
  if (flow) model::requireCellsInModel(cells, *flow);
  const model::ModelPlan plan = model::planModel(cells, zones, lands, options.recharge, flow);
  // The plan holds what the rows said: give their memory back before the
  // files are composed (the table's name and columns stay, for messages).
  cells.rows = std::vector<model::CellRow>();
  model::requireReachingFlows(plan, cells, zones, times, options.tag);
  if (flow) {
    const std::vector<model::Note> weak = model::weakLayerNotes(plan, cells, zones, *flow);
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
      plan, cells, tdis ? &*tdis : nullptr, options.tag, diversionPath, compose);
  std::vector<model::ModelFile> wired;
  if (options.wire) wired = wiredNameFiles(options, *read, plan, options.writeTdis, compose);

  std::vector<FileGroup> groups;
  for (const std::vector<model::ModelFile>* set : {&files, &wired}) {
    for (const model::ModelFile& file : *set) {
      groups.push_back(FileGroup{{file.name}, [&file](GroupText& text) { text.heads.push_back(file.text); }});
    }
  }
  writeFileSet(groups);

  if (flow) {
    const mf6::Grid& grid = flow->grid;
    std::string shape = std::to_string(grid.layers) + " x " + std::to_string(grid.rows) + " x " +
                        std::to_string(grid.columns);
    if (grid.kind == mf6::GridKind::kDisv) shape = std::to_string(grid.layers) + " x " + std::to_string(grid.columns);
    if (grid.kind == mf6::GridKind::kDisu) shape = std::to_string(grid.columns);
    std::printf("%s: flow model %s (%s), grid %s of %s cells; %zu stress periods (%s), %s\n",
                spacedName(flow->simulation.path).c_str(), flow->entry.name.c_str(),
                spacedName(flow->nameFile.path).c_str(), std::string(mf6::gridWord(grid.kind)).c_str(),
                shape.c_str(), flow->tdis.lengths.size(), spacedName(flow->tdis.path).c_str(),
                options.writeTdis ? "replaced by the TDIS file below" : "those of the tables");
  }
  if (tdis) {
    std::string last;
    switch (tdis->last) {
      case mf6::LastLength::kGiven: last = "as given"; break;
      case mf6::LastLength::kTdis: last = "that of the model's"; break;
      case mf6::LastLength::kPrevious:
        last = "that of the period before it; --last-length sets it";
        break;
      case mf6::LastLength::kAssumed: last = "1, for want of --last-length"; break;
    }
    std::printf("%s: %zu stress periods; the last one's length is %s (%s)\n",
                spacedName(files.front().name).c_str(), tdis->tdis.lengths.size(),
                numberToText(tdis->tdis.lengths.back()).c_str(), last.c_str());
  }
  for (std::size_t p = 0; p < model::kPackageCount; ++p) {
    if (!plan.written[p]) continue;
    const model::PackageId package = static_cast<model::PackageId>(p);
    std::size_t boundaries = 0, landUnits = 0;
    for (std::size_t land = 1; land <= lands; ++land) {
      bool any = false;
      for (std::size_t t = 0; t < model::kTargetCount; ++t) {
        if (model::kTargets[t].package != package) continue;
        const std::size_t n = plan.of(land, static_cast<model::TargetId>(t)).boundaries.size();
        boundaries += n;
        any = any || n > 0;
      }
      landUnits += any;
    }
    std::printf("%s: %zu %s of %zu land unit%s, observed in %s\n",
                spacedName(model::packageFileName(options.tag, package, plan.kinds[p])).c_str(),
                boundaries,
                plan.kinds[p] == model::PackageKind::kWell ? "wells" : "recharge cells",
                landUnits, landUnits == 1 ? "" : "s",
                spacedName(model::observationFileName(options.tag, package, plan.kinds[p])).c_str());
  }
  std::printf("%s: the lines to add to the simulation's and the model's name files\n",
              spacedName(files.back().name).c_str());
  for (const model::ModelFile& file : wired) {
    std::printf("%s: the scenario's lines written into it\n", spacedName(file.name).c_str());
  }
  std::fflush(stdout);
  printNotes(notes);
  return kWritten;
}

}  // namespace

int main(int argc, char** argv) {
  const Parsed parsed = parseArguments(platform::commandLineArguments(argc, argv));
  if (parsed.help) {
    std::printf("%.*s\n%.*s", static_cast<int>(kUsageText.size()), kUsageText.data(),
                static_cast<int>(kHelp.size()), kHelp.data());
    return kWritten;
  }
  if (parsed.version) {
    std::printf("cropzone-mf6 %s\n", CROPZONE_VERSION);
    return kWritten;
  }
  if (!parsed.options) {
    report(parsed.problem + " (" + std::string(kUsageText) + ")");
    return kUsage;
  }
  try {
    return run(*parsed.options);
  } catch (const std::bad_alloc&) {
    report("out of memory");
  } catch (const std::exception& error) {
    report(error.what());
  }
  return kFailure;
}
