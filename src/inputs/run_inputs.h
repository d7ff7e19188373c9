// Everything one run reads, in the order it reads it: the nine parameter
// files, the scalars taken from them, the scenario's season file and its
// stress tables, and the rules the files must meet as they are read.
//
// The files and what each holds are declared once, in the tables below:
// adding a dataset or a parameter file is a row there.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "balance/balance.h"
#include "inputs/file_names.h"
#include "inputs/files.h"
#include "inputs/stress.h"
#include "platform/file_system.h"

namespace cropzone {

// ------------------------------------------------------------ the datasets

// A stress table of the scenario: "input-cropzones-" + name + "-" + tag +
// ".csv", whose cell j+1 gives land unit j the budget term `term`.
struct Dataset {
  std::string_view name;
  double LandStress::*term;
};

// In the order they are read; "diversion" first, since its rows are the
// stress periods and its row lengths the land counts.
inline constexpr std::array<Dataset, kLandStressTerms.size()> kDatasets = {{
    {"diversion", &LandStress::diversion},
    {"et-irr", &LandStress::etIrr},
    {"et-semi", &LandStress::etSemi},
    {"ppt-irr", &LandStress::pptIrr},
    {"ppt-semi", &LandStress::pptSemi},
    {"soil-irr", &LandStress::soilIrr},
    {"soil-semi", &LandStress::soilSemi},
    {"muni_supply-semi", &LandStress::muniSupplySemi},
}};

// Whether each of `fields` is filled by exactly one of `rows` (by the member
// `filled` of a row), and no row fills nothing. The tables below are sized by
// the balance's lists of its terms: a row added here without its field there
// does not compile, and a field added there without its row here fails one
// of these checks, rather than being read as nothing.
template <typename Fields, typename Rows, typename Member>
constexpr bool fillsEachOnce(const Fields& fields, const Rows& rows, Member filled) {
  for (const auto field : fields) {
    std::size_t fillers = 0;
    for (const auto& row : rows) fillers += row.*filled == field ? 1 : 0;
    if (fillers != 1) return false;
  }
  for (const auto& row : rows) {
    if (row.*filled == nullptr) return false;
  }
  return true;
}
static_assert(fillsEachOnce(kLandStressTerms, kDatasets, &Dataset::term),
              "each term of kLandStressTerms needs one row in kDatasets");

// --------------------------------------------------------- parameter files

// The nine parameter files, "input-cropzones-" + key + ".dat", by their
// place in the order they are read.
enum ParameterFileId : std::size_t {
  kInfilPropsIrr,
  kInfilPropsSemi,
  kInfilMaxFactorsIrr,
  kInfilMaxFactorsSemi,
  kLeakageProps,
  kRunoffFactors,
  kLeakageDistribution,  // line 0: the leakage fraction, kept as text for the output
  kEtFactor,
  kSsFactors,
  kParameterFileCount
};

inline constexpr std::array<std::string_view, kParameterFileCount> kParameterKeys = {
    "infil_props-irr",       "infil_props-semi", "infil_max_factors-irr",
    "infil_max_factors-semi", "leakage_props",    "runoff_factors",
    "leakage_distribution",  "et_factor",        "ss_factors",
};

// A scalar line: converted once, right after the ninth parameter file is read.
struct ScalarLine {
  ParameterFileId file;
  std::size_t line;  // from 0
  double Scalars::*value;
  std::string_view purpose;  // named when the line is missing
};

// In the order they are converted.
inline constexpr std::array<ScalarLine, kScalarTerms.size()> kScalarLines = {{
    {kEtFactor, 0, &Scalars::etFactor, "the model-wide scalar"},
    {kLeakageProps, 0, &Scalars::leakageProps, "the model-wide scalar"},
    {kRunoffFactors, 0, &Scalars::runoffFactors, "the model-wide scalar"},
    {kInfilPropsIrr, 0, &Scalars::infilPropsIrr, "the model-wide scalar"},
    {kInfilPropsSemi, 0, &Scalars::infilPropsSemi, "the model-wide scalar"},
    {kInfilMaxFactorsIrr, 0, &Scalars::infilMaxFactorsIrr, "the model-wide scalar"},
    {kInfilMaxFactorsSemi, 0, &Scalars::infilMaxFactorsSemi, "the model-wide scalar"},
    {kSsFactors, 0, &Scalars::ssEtBase, "the steady-state ET factor"},
    {kSsFactors, 1, &Scalars::ssDiversionScale, "the steady-state diversion scale"},
    {kSsFactors, 2, &Scalars::ssRunoffScale, "the steady-state runoff scale"},
}};
static_assert(fillsEachOnce(kScalarTerms, kScalarLines, &ScalarLine::value),
              "each term of kScalarTerms needs one row in kScalarLines");

// A per-land file: line j+1 is land unit j's value, converted when the
// balance first meets the unit.
struct LandLine {
  ParameterFileId file;
  double LandParameters::*value;
};

// In the order a land unit's lines are converted.
inline constexpr std::array<LandLine, kLandParameterTerms.size()> kLandLines = {{
    {kLeakageProps, &LandParameters::leakageProps},
    {kRunoffFactors, &LandParameters::runoffFactors},
    {kInfilPropsIrr, &LandParameters::infilPropsIrr},
    {kInfilPropsSemi, &LandParameters::infilPropsSemi},
    {kInfilMaxFactorsIrr, &LandParameters::infilMaxFactorsIrr},
    {kInfilMaxFactorsSemi, &LandParameters::infilMaxFactorsSemi},
    {kEtFactor, &LandParameters::etFactor},
}};
static_assert(fillsEachOnce(kLandParameterTerms, kLandLines, &LandLine::value),
              "each term of kLandParameterTerms needs one row in kLandLines");

// --------------------------------------------------------------- the run

using ParameterFiles = std::array<LineList, kParameterFileCount>;

struct RunInputs {
  std::string tag;
  ParameterFiles parameters;  // by ParameterFileId
  Scalars scalars;
  LineList season;  // line i: the season flag of stress period i
  std::array<StressTable, kDatasets.size()> stress;  // by place in kDatasets
};

// Converts the scalars in the order of kScalarLines. The first line that
// is missing (IndexError) or no number (ConversionError) ends it.
Scalars convertScalars(const ParameterFiles& files);

// Throws RuleError unless the "diversion" table's rows make stress periods
// MODFLOW 6 can use: at least one land-unit column (in row 1, which every row
// matches), and period times that are finite, increasing and below the
// largest end marker (kLargestEndMarker: the closing row's time lies above
// the last period's). A table without rows passes (a run without a stress
// period is reported where the outputs are planned).
void requirePeriods(const StressTable& diversion);

// The same rule for a run of the table's rows, `rows`, the first of which is
// line `firstLine` of the file `path`: row 1's land-unit column when the run
// starts at line 1, and each time after `before` (the time of the row before
// the run, none for a run at the top). Run after run, from the top, it
// throws what requirePeriods throws for the whole table.
void requirePeriodRows(const Table& rows, const std::string& path, std::size_t firstLine,
                       std::optional<double> before);

// The same rule for the times of a run of rows, `times`, where row 1 has
// `firstRowCells` cells.
void requirePeriodTimes(std::span<const double> times, std::size_t firstRowCells,
                        const std::string& path, std::size_t firstLine, std::optional<double> before);

// The stress periods of a "diversion" table: the time of each row, and the
// cells of row 1 (the time and one per land unit; 0 without rows).
struct PeriodTimes {
  std::vector<double> times;
  std::size_t firstRowCells = 0;
};

// Reads the periods of the "diversion" table at `path` a few rows at a time,
// holding a run's text and the times: the times readStress and then
// requirePeriods take from it, and the first failure they report, in their
// order (one of a step of reading the whole table, such as bytes that are
// not UTF-8 near its end, before one of a later step met earlier, such as a
// cell that is no number in row 2). The cells after the times are checked
// to be numbers but not converted, which is most of the cost of reading a
// table saved.
PeriodTimes readPeriodTimes(const std::string& path);

// Every input of the scenario `tag` from the working directory but the
// stress tables (the nine parameter files, the scalars, the season file),
// one file after another in the fixed order, converting the scalars after
// the ninth parameter file; the stress tables are left empty, for the walk
// (streamScenario) to read. The first failure ends it. A missing first
// parameter file or season file names the working directory too (the usual
// mistakes: the wrong directory, the wrong tag).
// Every file is read through `fileSystem`.
RunInputs readParameterInputs(const std::string& tag,
                              const platform::FileSystem& fileSystem = platform::systemFileSystem());

// Line `index` (from 0) of a line file, which must have it for `purpose`:
// IndexError "has 2 line(s); line 3 (PURPOSE) is missing" otherwise.
std::string_view requireLine(const LineList& file, std::size_t index, std::string_view purpose);

// Line `index` of a parameter file as a double: requireLine's IndexError, or
// "Invalid double" at FILE:LINE.
double doubleLine(const LineList& file, std::size_t index, std::string_view purpose);

// Stress period `period`'s season flag (from 0): line `period` of the season
// file as an integer, or the error to raise where the period is entered:
// requireLine's IndexError, or the integer's ConversionError.
Converted<std::int64_t> seasonFlag(const LineList& season, std::size_t period);

// The values of land units 0 to `lands` - 1: for land unit j, line j + 1 of
// the seven per-land files, in the order of kLandLines, or the error to
// raise where the land unit is first met: the IndexError of the first file
// without the line, or "Invalid double" for the first line that is no
// number. The walk meets every land unit in the first period, in order, so
// the land units after the first with an error are never reached: they keep
// that error rather than being converted. The IndexError of a missing line
// ends with a hint when the first row of `diversionPath` (the "diversion"
// table) reads as a number split at a thousands separator, which makes land
// units that are not there (thousandsSeparatorHint).
std::vector<Converted<LandParameters>> landParameters(const ParameterFiles& files,
                                                      std::size_t lands,
                                                      const std::string& diversionPath = {});

}  // namespace cropzone
