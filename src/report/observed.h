// The check that the model applied the balance: the flows MODFLOW 6 wrote
// to the observation CSVs of cropzone-mf6's packages (one observation per
// land unit and target, the sum over its cells) against the balance's own
// series, land unit by land unit, target by target, time step by time step.
//
// A stepwise series holds each period's value over the whole period, and
// the model applies it times the file's scale factor and each cell's
// multiplier, summed over the cells: the two are equal but for rounding and
// the shares' own tolerance (kObservedTolerance).
//
// Before any value is compared, the run itself is checked: the simulation's
// listing must end in normal termination (a run that stopped is one finding,
// with the listing's own errors and the time it reached, and nothing is
// compared), and each CSV must be this run's, whole: by a model whose name
// file lists its package, a row of values under every name of its header,
// to the end of the simulation. A CSV older than the files it observes (by
// their file times) is an earlier run's only when its flows differ too: a
// copied run has new times and the same flows.
//
// Where a flow differs, what the model itself tells comes before the
// periods or the series are blamed: time steps its listing says it did not
// solve (a run kept going by CONTINUE), wells whose cells its listing says
// went dry, pumping it reduced (AUTO_FLOW_REDUCE), and time-series files
// older than the inputs they came from (cropzone-ts not run again).
//
// The CSVs are found where the model wrote them: by the names of the
// observation files, from the simulation's directory (DIR when it holds
// mfsim.nam), so that DIR may be the model's directory or the scenario's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "balance/balance.h"
#include "mf6/observations.h"
#include "mf6/targets.h"
#include "mf6/tdis.h"
#include "output/output_set.h"
#include "run/run.h"

namespace cropzone::report {

struct ReportData;
struct HeldChecks;  // findings held apart (observed.cpp)

// The relative difference up to which an applied flow is the computed one.
// The shares of a land unit and target add up to 1 within 1e-9 (cropzone-mf6
// refuses more), so the sum over the cells may differ from the series by
// that much; the products and the sum of a few thousand cells add some
// 1e-13, and the CSV's 17 significant digits 1e-16. Twice 1e-9 holds all of
// it, and is far below any mistake in a cell, share, area or period.
inline constexpr double kObservedTolerance = 2e-9;

// What the page draws of the observations: for each target, the applied
// flow of each period (the mean over its time steps, summed over the land
// units the model observes), NaN for a period without a time step.
struct ObservedData {
  std::string directory;
  ById<mf6::PackageId, bool> read{};  // whose CSV was read
  ById<mf6::TargetId, std::vector<double>> applied;
  std::size_t timeSteps = 0;   // rows of the CSVs read (the most of any)
  std::size_t compared = 0;    // values compared
  double largestRelative = 0;  // the largest relative difference among them
  // The land units (from 1) and targets whose applied flow differs from the
  // balance, or that the model does not observe though they have a flow:
  // what the map marks.
  std::vector<std::pair<std::size_t, mf6::TargetId>> differing;
};

// Throws FileError, with what --observed takes, when `directory` is missing
// or is no directory (a file given in its place).
void requireObservedDirectory(const std::string& directory);

// How one observed column compares with the balance's series.
struct ColumnState {
  mf6::NamedBoundary named;  // land 0: not compared
  std::size_t differing = 0;
  std::size_t steps = 0;
  std::size_t firstLine = 0, firstPeriod = 0;
  double firstTime = 0, firstApplied = 0, firstComputed = 0;
  bool allTurned = true;     // every differing step is the computed flow with its sign turned
  bool oneFactor = true;     // every step is the computed flow times one factor
  std::optional<double> factor;
  std::size_t notFinite = 0;  // steps whose value is NaN or infinite
  // Steps whose pumping the model reduced (AUTO_FLOW_REDUCE) by what its
  // CSV of reductions says, and the volume not pumped.
  std::size_t reducedSteps = 0, firstReducedPeriod = 0;
  double reducedVolume = 0, firstReducedTime = 0;
  // The cells of its wells, as the model's listing names them (none when
  // the listing is not read), the differing steps in which one of them was
  // dry by the listing, and those the model did not solve. (A regional
  // model's CSVs have tens of thousands of columns: what is rare is kept
  // apart, FirstDry.)
  const std::vector<std::string>* cells = nullptr;
  std::uint32_t drySteps = 0, unsolvedSteps = 0;
};

// The first differing step of a column in which a cell of its wells was
// dry: its period, time, CSV line and flows, the cell and the listing's line.
struct FirstDry {
  std::size_t period = 0, line = 0, listingLine = 0;
  double time = 0, applied = 0, computed = 0;
  std::string cell;
};

// A cell going dry (or wet again) at the end of a time step, by the model's
// listing: the step's end time, and the listing's line.
struct DryChange {
  double time = 0;
  bool dry = true;
  std::size_t line = 0;
};

// One package's observation CSV being compared: its rows are taken in
// order of time, each with the period it ends in. The CSV is read twice: a
// run of rows at a time to check its shape (csv: each row's time and cells,
// no value), then again as its rows are taken, for their values.
struct ObservedCsv {
  mf6::PackageId package{};
  std::string path;
  mf6::ObservationCsv csv;
  std::optional<mf6::ObservationRows> values;  // open from the first row taken
  std::vector<ColumnState> columns;  // by the header's cells; 0 is the time
  std::vector<bool> usable;          // rows with a time after the one before
  std::size_t unusable = 0;          // rows that are not
  std::size_t next = 0;              // the first row not yet taken
  // The pumping the model reduced in each time step, land unit and target
  // (a rate), by reductionKey.
  std::unordered_map<std::uint64_t, double> reductions;
  // When its file times say it is older than a file it observes: that
  // file. Its findings are held apart, and become the one finding that it
  // is an earlier run's if any, or are kept if its flows agree.
  std::string olderThan;
  std::shared_ptr<HeldChecks> held;
  std::unordered_map<std::size_t, FirstDry> firstDry;  // by column
};

// The comparison, fed a stress period at a time: the CSVs, each checked
// from its first row to its last first (its values not kept), then for each
// period its computed flows and the CSV rows of its time steps, read again. A program that walks the scenario a few periods at a time
// feeds each period as it comes (the report's consumer of the walk).
struct ObservedComparison {
  std::string tag;
  std::string periodsSource;  // the "diversion" table, as the findings name it
  std::size_t lands = 0;
  std::size_t cellsPerRun = mf6::kObservationCellsPerRun;  // of a CSV's rows read at a time
  std::vector<OutputFile> files;  // the series' scale factors
  bool stopped = false;  // the run did not reach its end: nothing is compared
  bool normalEnd = false;  // the listing says the run ended normally
  std::optional<double> simulationEnd;  // by the model's TDIS
  std::string endSource;                // where that end comes from
  std::optional<mf6::TimeDiscretisation> tdis;  // the model's, when its run is known
  std::vector<double> unsolved;  // the end times of the steps it did not solve, in order
  // The changes of each well cell of ours that went dry, by the listing's
  // cell text, in order of time.
  std::unordered_map<std::string, std::vector<DryChange>> dryCells;
  std::string modelListing;  // its path, where the dry cells are named
  // The cells of the wells of our pumping package, by boundary name in
  // capitals (as the observation CSVs name them), as the model's listing
  // names them.
  std::unordered_map<std::string, std::vector<std::string>> wellCells;
  std::vector<ObservedCsv> csvs;
  // The period whose rows are still to be taken (they end at the next
  // period's start): its index, start and flows (series x scale factor), by
  // target then land unit from 1.
  std::optional<std::size_t> pending;
  double pendingStart = 0;
  ById<mf6::TargetId, std::vector<double>> pendingFlows;
  std::vector<double> starts;  // of every period fed
  // The first period in which each land unit and target has a flow, and
  // that flow, by (land - 1) * kTargetCount + target.
  std::vector<std::optional<std::pair<std::size_t, double>>> firstFlows;
  std::vector<bool> endMissed;  // period ends no step reached, by period
  // The packages whose CSV is missing though cropzone-mf6 wrote them, and
  // why, as far as is known: a finding where the balance has a flow for
  // them.
  ById<mf6::PackageId, bool> missing{};
  ById<mf6::PackageId, std::string> missingWhy;
  ById<mf6::PackageId, std::string> missingPath;  // where the model would have written it
  ObservedData observed;
};

// Reads the model's listings and the observation CSVs of scenario `tag`
// from `directory`, makes the findings of the run and of each CSV's shape
// and age, and returns the comparison to feed. The CSVs are read
// `cellsPerRun` cells at a time, here and again as their rows are compared. `lands` is the most land
// units of a period, `leakage` the leakage fraction (for the scale
// factors), `periodsSource` the diversion table's file. Throws FileError
// when the directory, a listing or a CSV cannot be read, RuleError or
// ConversionError for a file that is no listing or CSV of MODFLOW 6, what
// the model's name files and TDIS throw (mf6::readSimulationNameFile).
ObservedComparison beginObserved(const std::string& tag, const LeakageFraction& leakage,
                                 const std::string& directory, std::size_t lands,
                                 const std::string& periodsSource, ReportData& data,
                                 std::size_t cellsPerRun = mf6::kObservationCellsPerRun);

// Feeds stress period `period` (from 0, in order), which starts at `start`:
// `rows` holds its row of each series table (time, then one value per land
// unit), as computeSeriesTables makes them. The period before it is
// compared now that its end is known (findings into data.checks), its
// rows' values read from the CSVs. Throws FileError when a CSV cannot be
// read again, or changed since beginObserved read it.
void comparePeriod(ObservedComparison& comparison, ReportData& data, std::size_t period,
                   double start, const ById<SeriesId, std::span<const double>>& rows);

// Takes the last period's rows and makes the findings of the comparison:
// fills data.observed and the observation checks of data.checks. Throws
// what comparePeriod throws.
void endObserved(ObservedComparison& comparison, ReportData& data);

}  // namespace cropzone::report
