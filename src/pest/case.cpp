// A case as a whole: what is read, checked and written, in order.
#include <algorithm>
#include <utility>

#include "inputs/file_names.h"
#include "mf6/listing.h"
#include "mf6/name_files.h"
#include "mf6/observation_files.h"
#include "mf6/simulation.h"
#include "mf6/targets.h"
#include "mf6/text.h"
#include "file_set/file_set.h"
#include "output/output_set.h"
#include "pest/pest.h"
#include "platform/platform.h"

namespace cropzone::pest {

std::string sweepTableName(std::string_view tag) { return "pest-" + std::string(tag) + "-sweep.csv"; }
std::string sweepOutputName(std::string_view tag) {
  return "pest-" + std::string(tag) + "-sweep-out.csv";
}

namespace {

// The parts of a path, "." left out and ".." taking the part before it
// where there is one.
std::vector<std::string> normalParts(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find_first_of(platform::kPathSeparators, start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else {
        parts.emplace_back(part);
      }
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    start = end + 1;
  }
  return parts;
}

std::string joinParts(const std::vector<std::string>& parts, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t k = from; k < to; ++k) out += (k == from ? "" : "/") + parts[k];
  return out;
}

bool isAbsolute(std::string_view path) {
  return (!path.empty() && platform::kPathSeparators.find(path.front()) != std::string_view::npos) ||
         (path.size() > 1 && path[1] == ':');
}

// Where the simulation and the scenario are, from each other and from the
// folder that holds both.
struct Places {
  std::string here;        // the scenario's folder, whole
  std::string simulation;  // the simulation's folder, whole
  std::string toSimulation;  // from the scenario's folder: "" or "..", "../model"
  std::string scenarioInCopy;  // the scenario's folder from the one that holds both

  // The path from the scenario's folder of `name`, a file a MODFLOW 6 file
  // names (from the simulation's folder).
  std::string fromHere(std::string_view name) const {
    if (isAbsolute(name)) return std::string(name);
    std::vector<std::string> parts = normalParts(simulation + "/" + std::string(name));
    const std::string file = parts.empty() ? std::string() : parts.back();
    if (!parts.empty()) parts.pop_back();
    std::string directory = "/" + joinParts(parts, 0, parts.size());
    if (simulation.size() > 1 && simulation[1] == ':') directory = joinParts(parts, 0, parts.size());
    const std::string path = mf6::relativePath(here, directory);
    return path.empty() ? file : path + "/" + file;
  }
};

Places placesOf(const std::string& model) {
  Places places;
  places.here = platform::currentDirectory();
  places.simulation = platform::resolvedDirectory(model);
  places.toSimulation = mf6::relativePath(places.here, places.simulation);
  // The scenario's folder lies as many parts below the folder that holds
  // both as the path to the simulation climbs.
  const std::vector<std::string> up = normalParts(places.toSimulation);
  std::size_t climbs = 0;
  while (climbs < up.size() && up[climbs] == "..") ++climbs;
  const std::vector<std::string> here = normalParts(places.here);
  places.scenarioInCopy = joinParts(here, here.size() - std::min(climbs, here.size()), here.size());
  return places;
}

// Why PEST++ cannot take `name` in its control file or scripts, or "": its
// lines are split at spaces, its quotes dropped.
std::string pestNameProblem(std::string_view name) {
  for (const char c : name) {
    if (c == ' ' || c == '\t' || c == '"' || c == '\'' || static_cast<unsigned char>(c) < 0x20) {
      return "holds a space, a quote or a control character, which PEST++ cannot take in a file "
             "name (it splits its control file's lines at spaces)";
    }
  }
  return {};
}

// The report's CSVs, as outputs the measured values may be read from: its
// periods table (every term summed over the land units), and its
// observation table (every term of each land unit, "TERM:LAND").
void addReportCsvs(std::vector<OutputCsv>& csvs, const std::string& tag,
                   const std::vector<double>& times, std::size_t lands) {
  OutputCsv periods;
  periods.path = report::periodsCsvName(tag);
  periods.label = periods.path;
  periods.times = times;
  periods.timesAre = "the start of each stress period";
  periods.fromModel = false;
  std::size_t k = 0;
  for (const report::TermId term : report::kTermIds) {
    periods.series.push_back({std::string(report::kTerms[term].column), 3 + k++, 0, Where{}});
  }
  csvs.push_back(std::move(periods));
  OutputCsv table;
  table.path = report::observationsCsvName(tag);
  table.label = table.path;
  table.times = times;
  table.rowsPerTime = lands;
  table.timesAre = "the start of each stress period";
  table.fromModel = false;
  for (std::size_t land = 1; land <= lands; ++land) {
    k = 0;
    for (const report::TermId term : report::kTermIds) {
      table.series.push_back({std::string(report::kTerms[term].column) + ":" + std::to_string(land),
                              3 + k++, land - 1, Where{}});
    }
  }
  csvs.push_back(std::move(table));
}

// A file's name for an instruction file: "heads" of "../heads.csv".
std::string stemOf(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (base.size() > 4 && base.substr(base.size() - 4) == ".csv") base.remove_suffix(4);
  std::string out;
  for (const char c : base) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '-' || c == '.';
    out += kept ? c : '_';
  }
  return out;
}

}  // namespace

WrittenCase writeCase(const CaseOptions& options) {
  const std::string& tag = options.tag;
  // The scenario: its parameter files, and the periods and land units of
  // its diversion table.
  const RunInputs in = readParameterInputs(tag);
  const std::string diversionPath = stressFileName(kDatasets[0].name, tag);
  const PeriodTimes periods = readPeriodTimes(diversionPath);
  const std::size_t lands = periods.firstRowCells == 0 ? 0 : periods.firstRowCells - 1;
  if (periods.times.empty()) {
    throw IndexError("has no rows: there is no stress period to calibrate", Where{diversionPath});
  }

  // The model: its periods, its name file wired by cropzone-mf6, and its
  // observation files.
  const Places places = placesOf(options.model);
  mf6::ModelFiles files;
  files.directory = options.model;
  const mf6::SimulationNameFile simulation = mf6::readSimulationNameFile(files);
  const mf6::NameFileEntry model = mf6::chooseFlowModel(simulation, options.modelName, "--model-name");
  if (!simulation.tdis) {
    throw RuleError("has no TDIS6 line in its TIMING block, which MODFLOW 6 needs",
                    Where{simulation.path});
  }
  const mf6::TimeDiscretisation tdis = [&] {
    const mf6::InputText& text = mf6::openModelFile(
        files, simulation.tdis->file, "(named at " + mf6::placeText(simulation.tdis->where) + ")");
    const std::string path = text.path;
    files.texts.clear();
    return mf6::readTdis(path, options.model);
  }();
  const mf6::ModelNameFile nameFile = mf6::readModelNameFile(
      model.file, files, "(named at " + mf6::placeText(model.where) + ")");
  files.texts.clear();
  const std::string linesName = mf6::nameFileLinesName(tag);
  const std::optional<mf6::NameFileLines> wired = mf6::nameFileLines(linesName);
  if (!wired) {
    throw RuleError("is missing: run cropzone-mf6 --model " + displayName(options.model) +
                        " --wire " + tag + " first, which writes the packages that bring the "
                        "scenario into the model and wires them into its name file",
                    Where{linesName});
  }
  for (const mf6::NameFileEntry& entry : wired->entries) {
    if (entry.type == "TDIS6") continue;
    const bool listed = std::any_of(nameFile.packages.begin(), nameFile.packages.end(),
                                    [&](const mf6::NameFileEntry& p) { return p.file == entry.file; });
    if (!listed) {
      throw RuleError("the model's name file " + displayName(nameFile.path) + " has no line for " +
                          displayName(entry.file) + ", so the model would not take the scenario: "
                          "run cropzone-mf6 --model " + displayName(options.model) + " --wire " + tag +
                          " (or add the line by hand)",
                      entry.where);
    }
  }
  const std::vector<mf6::ObservationOutput> outputs = mf6::readObservationOutputs(files, nameFile);

  // The CSVs a run leaves: the model's (a row per time step), then the
  // report's (a row per period, or per period and land unit).
  std::vector<double> stepEnds;
  for (std::size_t p = 0; p < tdis.steps.size(); ++p) {
    for (std::int64_t s = 1; s <= tdis.steps[p]; ++s) stepEnds.push_back(mf6::stepEndTime(tdis, p + 1, s));
  }
  std::vector<OutputCsv> csvs;
  for (const mf6::ObservationOutput& output : outputs) {
    OutputCsv csv;
    csv.path = places.fromHere(output.file);
    csv.label = output.file;
    csv.times = stepEnds;
    csv.timesAre = "the end of each time step";
    csv.binary = output.binary;
    for (std::size_t k = 0; k < output.names.size(); ++k) {
      csv.series.push_back({output.names[k].name, k + 1, 0, output.names[k].where});
    }
    csvs.push_back(std::move(csv));
  }
  addReportCsvs(csvs, tag, periods.times, lands);

  // The measured values, each found before anything is written.
  const MeasuredFile measured = readMeasured(options.measured);
  const std::vector<Observation> observations = planObservations(measured, csvs);
  bool landSideTable = false;
  std::vector<std::size_t> read;  // the CSVs with values, in order
  for (const Observation& o : observations) {
    if (std::find(read.begin(), read.end(), o.csv) == read.end()) read.push_back(o.csv);
    landSideTable = landSideTable || csvs[o.csv].path == report::observationsCsvName(tag);
  }
  std::sort(read.begin(), read.end());
  for (const std::size_t c : read) {
    const std::string problem = pestNameProblem(csvs[c].path);
    if (problem.empty()) continue;
    const Observation& first = *std::find_if(observations.begin(), observations.end(),
                                             [&](const Observation& o) { return o.csv == c; });
    throw RuleError(quoted(first.measured->name) + " is written to " + displayName(csvs[c].path) +
                        ", whose name " + problem + ": rename that file in the observation file",
                    Where{measured.path, first.measured->line, 1});
  }

  // The parameters.
  std::optional<BoundsFile> bounds;
  if (options.bounds) bounds = readBounds(*options.bounds);
  const std::vector<Parameter> parameters =
      planParameters(in, lands, options.parameters, options.lands, bounds ? &*bounds : nullptr);

  CaseSettings settings;
  settings.tag = tag;
  settings.simulation = places.toSimulation;
  settings.scenario = places.scenarioInCopy;
  settings.landSideTable = landSideTable;
  settings.realizations = options.realizations;
  settings.iterations = options.iterations;
  settings.sweepTable = options.sweepTable.empty() ? sweepTableName(tag) : options.sweepTable;
  settings.sweepOutput = sweepOutputName(tag);
  settings.port = options.port;
  settings.windows = options.windows;
  if (const std::string problem = pestNameProblem(settings.sweepTable); !problem.empty()) {
    throw UsageError("--sweep " + quoted(settings.sweepTable) + " " + problem);
  }
  // The last run's outputs: the time-series files, the report's, every
  // observation CSV of the model, the CSVs of reduced pumping and the
  // listings, which the last step reads.
  for (const OutputDefinition& output : kOutputs) settings.removed.push_back(outputName(output, tag));
  for (const std::string& name : {report::htmlName(tag), report::periodsCsvName(tag),
                                  report::landsCsvName(tag), report::observationsCsvName(tag)}) {
    settings.removed.push_back(name);
  }
  for (const OutputCsv& csv : csvs) {
    if (csv.fromModel) settings.removed.push_back(csv.path);
  }
  for (const mf6::PackageId p : allIds<mf6::PackageId>()) {
    const std::string name = mf6::reducedFlowCsvName(tag, p);
    if (std::find(settings.removed.begin(), settings.removed.end(), name) == settings.removed.end()) {
      settings.removed.push_back(name);
    }
  }
  settings.removed.push_back(places.fromHere(mf6::kSimulationListing));
  settings.removed.push_back(places.fromHere(mf6::modelListingName(model, nameFile)));
  // Each path stands in double quotes in the Windows forward run, where a
  // double quote in a name would end it and let the rest be a command.
  std::vector<std::string> named = settings.removed;
  named.push_back(settings.simulation);
  for (const std::string& path : named) {
    const bool unsafe = std::any_of(path.begin(), path.end(), [](char c) {
      return c == '"' || static_cast<unsigned char>(c) < 0x20;
    });
    if (unsafe) {
      throw RuleError("the model names the file " + quoted(path) +
                          ", which holds a double quote or a control character: the forward run "
                          "for Windows cannot name it safely; rename it in the model",
                      Where{nameFile.path});
    }
  }

  // The files, all or none.
  std::vector<std::pair<std::string, std::string>> templates, instructions;
  std::vector<std::pair<std::string, std::string>> texts;  // name, text
  for (const ParameterFileId file : options.parameters) {
    templates.emplace_back(templateName(tag, file), parameterFileName(kParameterKeys[file]));
    texts.emplace_back(templates.back().first, composeTemplate(in.parameters[file], file, parameters));
  }
  std::vector<std::string> stems;
  for (const std::size_t c : read) {
    std::string stem = stemOf(csvs[c].path);
    if (std::find(stems.begin(), stems.end(), stem) != stems.end()) stem += "-" + std::to_string(c + 1);
    stems.push_back(stem);
    const std::string name = "pest-" + tag + "-" + stem + ".ins";
    instructions.emplace_back(name, csvs[c].path);
    texts.emplace_back(name, composeInstructions(observations, c));
  }
  texts.emplace_back(forwardRunName(tag, false), composeForwardRunSh(settings));
  texts.emplace_back(forwardRunName(tag, true), composeForwardRunCmd(settings));
  texts.emplace_back(parametersTableName(tag), composeParametersTable(parameters));
  texts.emplace_back(observationsTableName(tag), composeObservationsTable(observations, csvs));
  texts.emplace_back(commandsName(tag), composeCommands(settings));
  texts.emplace_back(controlFileName(tag),
                     composeControlFile(settings, parameters, observations, templates, instructions));
  std::vector<FileGroup> groups;
  // Each file's text by a reference of its own: clang 14 captures no
  // structured binding.
  for (auto& file : texts) {
    std::string& text = file.second;
    groups.push_back(FileGroup{{file.first}, [&text](GroupText& group) { group.heads.push_back(std::move(text)); }});
  }
  writeFileSet(groups);

  WrittenCase written;
  written.control = controlFileName(tag);
  written.parameters = parameters.size();
  for (const Parameter& p : parameters) {
    written.fixed += p.transform == Transform::kFixed ? 1 : 0;
    written.tied += p.transform == Transform::kTied ? 1 : 0;
  }
  written.templates = templates.size();
  written.observations = observations.size();
  written.instructions = instructions.size();
  return written;
}

}  // namespace cropzone::pest
