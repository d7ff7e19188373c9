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
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"
#include "inputs/file_names.h"
#include "inputs/run_inputs.h"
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
    "in the working directory: the TDIS file (mf6-SCENARIO.tdis), one list package\n"
    "per group of targets with its observation file (mf6-SCENARIO-NAME.wel or .rch,\n"
    "and .obs), and the lines to add to the name files\n"
    "(mf6-SCENARIO-name-file-lines.txt). All or none; run it after cropzone-ts.\n"
    "\n"
    "  --cells FILE         the cells table (default input-cropzones-cells.csv)\n"
    "  --recharge           write the area leakage and the infiltration as recharge\n"
    "                       (a rate per area: every cell needs its area), not wells\n"
    "  --last-length X      the length of the last stress period (default: that of\n"
    "                       the period before it)\n"
    "  --steps N            time steps of every period (default 1); --steps P:N for\n"
    "                       period P alone; may be repeated, a later one wins\n"
    "  --multiplier X       time-step multiplier (TSMULT) of every period (default\n"
    "                       1.0); --multiplier P:X for period P alone\n"
    "  --time-units WORD    the TIME_UNITS of the TDIS file (days, seconds, ...)\n"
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
};

struct Parsed {
  std::optional<Options> options;
  std::string problem;
  bool help = false;
  bool version = false;
};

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
  if (period < 1) return std::nullopt;
  return PerPeriod{static_cast<std::size_t>(period), text.substr(colon + 1)};
}

Parsed parseArguments(const std::vector<std::string>& args) {
  Options options;
  bool haveTag = false;
  bool optionsEnded = false;
  const auto fail = [](std::string problem) { return Parsed{std::nullopt, std::move(problem)}; };
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    if (!optionsEnded && arg.starts_with("-") && arg != "-") {
      if (arg == "--") {
        optionsEnded = true;
        continue;
      }
      if (arg == "-h" || arg == "--help") return Parsed{std::nullopt, {}, true};
      if (arg == "--version") return Parsed{std::nullopt, {}, false, true};
      if (arg == "--recharge") {
        options.recharge = true;
        continue;
      }
      // The options with a value: "--name VALUE" or "--name=VALUE".
      static constexpr std::string_view kWithValue[] = {"--cells", "--last-length", "--steps",
                                                        "--multiplier", "--time-units"};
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
      } else if (name == "--time-units") {
        options.timeUnits = value;
      } else if (name == "--last-length") {
        double length = 0;
        if (!parseDouble(value, length)) return fail(bad + "a number, not " + quoted(value));
        options.lastLength = length;
      } else {
        const std::optional<PerPeriod> split = perPeriod(value);
        if (!split) {
          return fail(bad + "a value or PERIOD:VALUE with a period from 1, not " + quoted(value));
        }
        if (name == "--steps") {
          std::int64_t steps = 0;
          try {
            steps = textToInteger(split->value);
          } catch (const ConversionError&) {
            return fail(bad + "a whole number of time steps, not " + quoted(value));
          }
          options.steps.push_back({split->period, steps});
        } else {
          double multiplier = 0;
          if (!parseDouble(split->value, multiplier)) {
            return fail(bad + "a number, not " + quoted(value));
          }
          options.multipliers.push_back({split->period, multiplier});
        }
      }
      continue;
    }
    if (haveTag) return fail("one scenario tag only; " + quoted(arg) + " is a second");
    if (std::string problem = tagProblem(arg); !problem.empty()) return fail(std::move(problem));
    options.tag = arg;
    haveTag = true;
  }
  if (!haveTag) return fail("the scenario tag is missing");
  return Parsed{options, {}};
}

// The periods' times: column 0 of the rows of "diversion".
std::vector<double> periodTimes(const Table& table) {
  std::vector<double> times;
  times.reserve(rowCount(table));
  for (std::size_t i = 0; i < rowCount(table); ++i) times.push_back(row(table, i)[0]);
  return times;
}

int run(const Options& options) {
  StressTable diversion = readStress(stressFileName(kDatasets[0].name, options.tag));
  requirePeriods(diversion);
  const std::vector<double> times = periodTimes(diversion.table);
  const std::size_t lands = rowCount(diversion.table) == 0 ? 0 : row(diversion.table, 0).size() - 1;
  const model::TdisPlan tdis = model::planTdis(times, diversion.path, options.lastLength,
                                               options.steps, options.multipliers, options.timeUnits);
  diversion.table = {};
  const model::CellsTable cells = model::readCells(options.cells, lands, diversion.path);
  const model::ModelPlan plan = model::planModel(cells, lands, options.recharge);
  model::requireReachingFlows(plan, cells, times, options.tag);
  const std::vector<model::ModelFile> files =
      model::composeModelFiles(plan, cells, tdis, options.tag, diversion.path);

  std::vector<FileGroup> groups;
  for (const model::ModelFile& file : files) {
    groups.push_back(FileGroup{{file.name}, [&file](GroupText& text) { text.heads.push_back(file.text); }});
  }
  writeFileSet(groups);

  std::string last;
  switch (tdis.last) {
    case model::TdisPlan::Last::kGiven: last = "as given"; break;
    case model::TdisPlan::Last::kPrevious:
      last = "that of the period before it; --last-length sets it";
      break;
    case model::TdisPlan::Last::kAssumed: last = "1, for want of --last-length"; break;
  }
  std::printf("%s: %zu stress periods; the last one's length is %s (%s)\n",
              spacedName(files.front().name).c_str(), tdis.lengths.size(),
              numberToText(tdis.lengths.back()).c_str(), last.c_str());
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
