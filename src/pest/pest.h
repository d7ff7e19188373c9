// cropzone-pest: a PEST++ case for a scenario and the model it feeds, so
// that pestpp-ies (the iterative ensemble smoother) calibrates the
// land-unit factors against measured heads and flows, and pestpp-swp runs a
// table of parameter sets, serially or on agents spread over many machines.
//
// A case is, beside the scenario's inputs in its folder:
//   pest-TAG-KEY.tpl         a template of a parameter file: each land
//                            unit's line a parameter field
//   pest-TAG-NAME.ins        how PEST++ finds each measured value in a CSV
//                            the forward run leaves (the row of its time)
//   pest-TAG-forward.sh/.cmd the forward run: the last run's outputs
//                            removed, then the checked chain, non-zero on
//                            any failure
//   TAG.pst                  the control file, with PEST++'s own options
//   pest-TAG-parameters.csv, pest-TAG-observations.csv
//                            what each parameter and observation stands
//                            for, to read the results back
//   pest-TAG-commands.txt    the commands that start a master and agents
//
// The numbers PEST++ writes into a template's fields are read back by
// cropzone-ts under its own number rules: every field is kFieldWidth
// characters, in which PEST++ writes every finite double with at least 17
// significant digits, so the file holds the value PEST++ meant to the last
// bit (numbersFromField below says how PEST++ fills a field).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"
#include "inputs/run_inputs.h"
#include "report/report.h"

namespace cropzone::pest {

// ---------------------------------------------------------------- fields

// The width of every parameter field of a template, its two markers
// included. PEST++ (TemplateFile::cast_to_fixed_len_string) writes a value
// into a field of width W in the scientific form ("d.ddde+XX") when its
// magnitude is below 0.01 or at least 100, else in the fixed form, with as
// many digits as the field takes, the number right-aligned: W - 5
// significant digits in the scientific form with a two-digit exponent, one
// fewer for a three-digit exponent and one fewer again for a negative value,
// W - 7 at the least; in the fixed form W - 1 between 1 and 100, W - 2 from
// 0.1, W - 3 from 0.01, less one for a negative value. 24 gives at least 17
// in every case: the double PEST++ holds, written with 17 correctly rounded
// digits and read back with correct rounding, is the same double.
inline constexpr std::size_t kFieldWidth = 24;

// The fewest significant digits PEST++ writes into a field of `width`
// characters, whatever the finite value.
constexpr std::size_t leastDigitsInField(std::size_t width) { return width - 7; }
static_assert(leastDigitsInField(kFieldWidth) >= 17, "a double needs 17 significant digits");

// The longest parameter name a field holds between its two markers.
inline constexpr std::size_t kLongestParameterName = kFieldWidth - 2;

// ------------------------------------------------------------ parameters

// What the report accepts of the value of a parameter file's line, as a
// range of the product of the file's scalar and the line (or of the line
// itself, for a file without land units): the checks of cropzone-report
// (kChecks) and what they stand for.
struct ValueDomain {
  double least = -std::numeric_limits<double>::infinity();  // the range, both ends in it
  double most = std::numeric_limits<double>::infinity();
  std::string_view what;  // "a fraction in [0, 1]", named in errors
  // The check that finds a value outside: kFractions, kCapFactors,
  // kPositiveRunoff; for a factor that scales a stress table (the ET
  // factors, the steady-state scales), kNegativeStress, which finds the
  // negative values such a factor would make of the table's.
  report::CheckId check;
};

// A parameter file as a case takes it: which of its lines are parameters,
// their names and the domain of their values.
struct ParameterFileCase {
  ParameterFileId file;
  std::string_view prefix;  // of its parameters' names: "lkp" gives lkp_1, lkp_2, ...
  bool perLand;             // line j+1 is land unit j's; else lines 0.. `scalarNames`
  std::array<std::string_view, 3> scalarNames;  // !perLand: the names of lines 0, 1, 2
  std::size_t scalarLines;                      // !perLand: how many lines are parameters
  ValueDomain domain;
};

// Every parameter file, in the order of kParameterKeys.
extern const std::array<ParameterFileCase, kParameterFileCount> kParameterFileCases;

// How PEST++ treats a parameter.
enum class Transform {
  kNone,   // adjusted, as it is (not log-transformed: a fraction may be 0)
  kFixed,  // held at its value
  kTied,   // follows its parent: its value over the parent's stays as it is now
};

// A line of a parameter file that a case makes a parameter.
struct Parameter {
  std::string name;   // PEST++'s, in small letters: "lkp_3", "ss_et"
  ParameterFileId file;
  std::size_t line = 0;  // from 0
  std::size_t land = 0;  // from 1; 0 for a line of a file without land units
  double value = 0;      // the line's value now: the initial value
  double lower = 0, upper = 0;
  Transform transform = Transform::kNone;
  std::string parent;  // kTied: the parameter it follows
};

// A land unit's lines held (--fix) or tied to another's (--tie).
struct LandChoice {
  std::vector<std::size_t> fixed;  // land units from 1
  std::vector<std::pair<std::size_t, std::size_t>> tied;  // (land unit, the one it follows)
};

// A row of the bounds file: the bounds of one parameter (by its name) or of
// every parameter of a file (by its key), each optional.
struct BoundsRow {
  std::string target;  // a parameter's name or a file key, as written
  std::optional<double> lower, upper;
  std::size_t line = 0;  // from 1
};

struct BoundsFile {
  std::string path;
  std::vector<BoundsRow> rows;
};

// Reads the bounds file's text: a header "parameter,lower,upper", then a
// row per parameter or file key; an empty cell keeps that bound. Blank lines
// and lines that begin with "#" are skipped. Throws RuleError at the line
// and cell of anything else (a cell that is no number or not finite, a row
// of another width, a target given twice).
BoundsFile parseBounds(std::string_view text, const std::string& path);
BoundsFile readBounds(const std::string& path);

// The parameters of the files `chosen` (in the order of kParameterKeys) of
// a scenario whose inputs `in` holds (readParameterInputs) and which has
// `lands` land units: every land unit's line, and every line of the files
// without land units (the leakage fraction, the steady-state factors).
// Each starts at its line's value, within bounds from its domain (on a side
// the domain leaves open: ten times the value, and at least 1 beyond it),
// narrowed by `bounds`; the land units of `choice` fixed or tied, a
// parent's bounds narrowed so that each line tied to it stays in its own.
// Throws RuleError at the line of a value that is not finite or outside its
// domain (the report would find it: every run would fail), IndexError for a
// missing line, ConversionError for a line that is no number, and RuleError
// at the bounds file's line and cell for a bound outside the domain, bounds
// that leave out the value, or a name that is no parameter.
std::vector<Parameter> planParameters(const RunInputs& in, std::size_t lands,
                                      const std::vector<ParameterFileId>& chosen,
                                      const LandChoice& choice, const BoundsFile* bounds);

// A template of the parameter file `file` (its lines as read), whose
// parameters are those of `parameters` from file `id`: "ptf M",
// then every line, each parameter's line replaced by its field of
// kFieldWidth characters, the others as they are; M, the marker, is the
// first of "~$@%^|" that no line kept holds. Lines end with a line feed, as
// PEST++ writes every line of the file it makes.
std::string composeTemplate(const LineList& file, ParameterFileId id,
                            const std::vector<Parameter>& parameters);

// "pest-TAG-KEY.tpl".
std::string templateName(std::string_view tag, ParameterFileId file);

// ----------------------------------------------------------- observations

// A measured value: a row of the measured-data file.
struct Measurement {
  std::string name;   // as written
  double time = 0;
  double value = 0;
  double weight = 1;
  std::size_t line = 0;  // from 1
};

struct MeasuredFile {
  std::string path;
  std::vector<Measurement> rows;
};

// Reads the measured data: "name,time,value[,weight]" rows after an
// optional header of those words; blank lines and lines that begin with "#"
// are skipped. Throws RuleError at the line and cell of a time or value that
// is no number or not finite, a weight that is not a finite number from 0, a
// row of another width, a name measured twice at one time.
MeasuredFile parseMeasured(std::string_view text, const std::string& path);
MeasuredFile readMeasured(const std::string& path);

// A column of an output CSV that a measured name stands for.
struct Series {
  std::string name;         // the measured name, as the CSV or the report names it
  std::size_t column = 0;   // in the CSV's rows, from 0
  std::size_t rowOffset = 0;  // the row among a time's rows (a land unit of the observation table)
  Where declared;           // where the name is declared (an observation file's line)
};

// A CSV the forward run leaves: a header line, then `rowsPerTime` rows for
// each time of `times`, in order.
struct OutputCsv {
  std::string path;         // from the scenario's folder, as PEST++ opens it
  std::string label;        // its name in messages: the model's file, or the report's
  std::vector<double> times;
  std::size_t rowsPerTime = 1;
  std::string timesAre;     // "the end of each time step", "the start of each stress period"
  std::vector<Series> series;
  bool binary = false;      // written in binary (BINARY): PEST++ cannot read it
  bool fromModel = true;    // a CSV of the model's observations, else of the report
};

// A measured value found: its row and column in an output CSV, and its name
// in PEST++.
struct Observation {
  std::string name;     // PEST++'s: the series and the step or period, "h-3_s12"
  std::string group;    // the series' name, as PEST++'s group
  const Measurement* measured = nullptr;
  std::size_t csv = 0;  // in the output CSVs
  std::size_t row = 0;  // among the CSV's rows, from 0 (the header not counted)
  std::size_t column = 0;
  std::size_t step = 0;  // the time's number, from 1 (a time step, or a period)
};

// Finds every measured value in `csvs`: its name must be a series of one
// (case aside), its time one the CSV holds. Throws RuleError at the
// measured-data file's line and cell, before anything is written: a name no
// CSV has (and the names they have), a name two CSVs have, a time not
// written (the two nearest that are), a value in a binary CSV.
std::vector<Observation> planObservations(const MeasuredFile& measured,
                                          const std::vector<OutputCsv>& csvs);

// The instruction file of output CSV `csv`'s observations (those of
// `observations` with that csv): "pif ~", then a line per row with a value,
// which moves to the row ("l" and the rows from the last) and across the
// row's cells to each value (a "w" per comma: the control file makes the
// comma one of PEST++'s delimiters).
std::string composeInstructions(const std::vector<Observation>& observations, std::size_t csv);

// ------------------------------------------------------------------ case

// The names of a case's files.
std::string controlFileName(std::string_view tag);        // "TAG.pst"
std::string forwardRunName(std::string_view tag, bool windows);  // "pest-TAG-forward.sh"/".cmd"
std::string parametersTableName(std::string_view tag);    // "pest-TAG-parameters.csv"
std::string observationsTableName(std::string_view tag);  // "pest-TAG-observations.csv"
std::string commandsName(std::string_view tag);           // "pest-TAG-commands.txt"

// What a case's files need beyond the parameters and observations.
struct CaseSettings {
  std::string tag;
  std::string simulation;  // the simulation's folder, from the scenario's ("" when one)
  std::string scenario;    // the scenario's folder, from the simulation's ("" when one)
  std::vector<std::string> removed;  // the last run's outputs, from the scenario's folder
  bool landSideTable = false;        // the report's observation table is measured
  std::size_t realizations = 50;
  std::size_t iterations = 3;
  std::string sweepTable;            // pestpp-swp's table of parameter sets
  std::string sweepOutput;           // and what it writes
  std::int64_t port = 4004;
  bool windows = false;  // the model command is the .cmd, not the sh script
};

// The forward run as a POSIX shell script, and as a Windows command script.
std::string composeForwardRunSh(const CaseSettings& settings);
std::string composeForwardRunCmd(const CaseSettings& settings);

// The control file. `templates` and `instructions` pair each file with the
// file PEST++ writes or reads (from the scenario's folder).
std::string composeControlFile(const CaseSettings& settings, const std::vector<Parameter>& parameters,
                               const std::vector<Observation>& observations,
                               const std::vector<std::pair<std::string, std::string>>& templates,
                               const std::vector<std::pair<std::string, std::string>>& instructions);

// The parameters as a table to read results by: name, file, line, land
// unit, value, bounds, how PEST++ treats it.
std::string composeParametersTable(const std::vector<Parameter>& parameters);

// The observations as a table: PEST++'s name, the measured name, time,
// value, weight, group, the CSV PEST++ reads it from and its line and cell
// there, and the line of the measured data it came from.
std::string composeObservationsTable(const std::vector<Observation>& observations,
                                     const std::vector<OutputCsv>& csvs);

// The text of the commands that start a master and its agents.
std::string composeCommands(const CaseSettings& settings);

}  // namespace cropzone::pest

namespace cropzone::pest {

// ------------------------------------------------------------- the whole

// What cropzone-pest is asked for.
struct CaseOptions {
  std::string tag;
  std::string model;      // the simulation's folder (holds mfsim.nam)
  std::string modelName;  // its flow model, when it has more than one
  std::string measured;   // the measured data
  std::optional<std::string> bounds;
  std::vector<ParameterFileId> parameters;  // the files whose lines are parameters
  LandChoice lands;
  std::size_t realizations = 50;
  std::size_t iterations = 3;
  std::string sweepTable;  // empty: pest-TAG-sweep.csv
  std::int64_t port = 4004;
  bool windows = false;  // the model command of the control file is the .cmd
};

// What writeCase wrote.
struct WrittenCase {
  std::string control;
  std::size_t parameters = 0, fixed = 0, tied = 0, templates = 0;
  std::size_t observations = 0, instructions = 0;
};

// Writes the case of scenario `options.tag` into the working directory (the
// scenario's folder), all or nothing: reads the scenario's parameter files
// and its diversion table (the land units and the periods), the model of
// `options.model` (its TDIS, its name file, which must hold the lines
// cropzone-mf6 --wire wrote, and its observation files) and the measured
// data, and checks every measured value before anything is written. Throws
// the first failure: the errors of reading the scenario and the model, of
// planParameters and of planObservations, then the file set's.
WrittenCase writeCase(const CaseOptions& options);

// "pest-TAG-sweep.csv" and "pest-TAG-sweep-out.csv".
std::string sweepTableName(std::string_view tag);
std::string sweepOutputName(std::string_view tag);

}  // namespace cropzone::pest
