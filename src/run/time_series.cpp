// The run of cropzone-ts: the scenario walked a few periods at a time
// (streamScenario), each run's series computed, checked to be finite,
// composed and appended to the temporary files of the file set, which puts
// them in place when the last run is written. Only a few runs' rows, series
// and text are held.
//
// The output set's own checks (a stress period to write, the leakage
// fraction, every value finite) come after every failure of the inputs and
// the walk, as when the series are written once they are all computed: a
// failure of them, or of writing a file, stops the writing but not the walk,
// which goes on to find an earlier failure, and is thrown once the walk is
// done.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "errors.h"
#include "inputs/file_names.h"
#include "file_set/file_set.h"
#include "run/run.h"

namespace cropzone {
namespace {

// One thread's series of a run, and their data lines.
struct SeriesRun {
  SeriesTables series;
  ById<SeriesId, Buffer> lines;
  ById<SeriesId, Buffer> closing;
};

// cropzone-ts as a consumer of the walk.
struct TimeSeriesRun {
  explicit TimeSeriesRun(const RunInputs& inputs)
      : in(inputs), leakage(leakageFraction(inputs.parameters)),
        periodsSource(stressFileName(kDatasets[0].name, inputs.tag)) {
    if (leakage.value.error) return;
    files = outputFiles(in.tag, leakage);
    std::vector<std::size_t> place(files->size());
    for (const std::vector<std::size_t>& group : groupsByTable(*files)) {
      for (const std::size_t f : group) {
        place[f] = set.size();
        set.push_back({(*files)[f].name});
      }
    }
    placeInSet = std::move(place);
  }

  // Whether the files can be written at all: a leakage fraction with a
  // finite value (and so finite scale factors).
  bool canWrite() const {
    return files && std::all_of(files->begin(), files->end(),
                                [](const OutputFile& file) { return std::isfinite(file.sfacValue); });
  }

  void compute(const PeriodRun& run) {
    SeriesRun& mine = slots[run.slot];
    computeSeriesRows(run.balance, mine.series);
    if (!files) return;
    if (const std::optional<NonFiniteValue> bad =
            firstNonFiniteValue(mine.series, *files, run.balance.firstPeriod)) {
      keep(*bad, run);
    }
    if (!writing) return;
    for (const SeriesId s : allIds<SeriesId>()) {
      const Table& table = mine.series[s];
      composeRows(table, run.balance.firstPeriod == 0, periodsSource, mine.lines[s]);
      if (run.last) composeClosing(row(table, run.periods - 1), mine.closing[s]);
    }
  }

  void deliver(const PeriodRun& run) {
    if (!writing) return;
    const SeriesRun& mine = slots[run.slot];
    const bool first = run.balance.firstPeriod == 0;
    if (first) {
      for (const OutputFile& file : *files) {
        heads.push_back(composeAttributes(run.balance.lands.size(), file.seriesName, file.sfac));
      }
    }
    try {
      const std::string_view none;
      for (std::size_t f = 0; f < files->size(); ++f) {
        const SeriesId s = (*files)[f].series;
        (*append)(placeInSet[f], {first ? std::string_view(heads[f]) : none, mine.lines[s].view(),
                                  run.last ? mine.closing[s].view() : none});
      }
    } catch (const FileError&) {
      // Every failure of the inputs and of the output set's checks comes
      // before it: the walk goes on to look for them.
      writeFailure = std::current_exception();
      writing = false;
    }
  }

  // The output set's failures, in their order, once the walk is done.
  void finish(const StreamedScenario& walked) const {
    requireStressPeriod(walked.periods, periodsSource);
    leakageFractionValue(leakage);
    if (firstBad) throw nonFiniteValueError(*firstBad, *files, badOrigin);
    if (writeFailure) std::rethrow_exception(writeFailure);
  }

  const RunInputs& in;
  const LeakageFraction leakage;
  const std::string periodsSource;  // the table the stress periods come from
  std::optional<std::vector<OutputFile>> files;  // none when the leakage fraction has no value
  std::vector<FileToWrite> set;  // the file set, by groupsByTable
  std::vector<std::size_t> placeInSet;  // file f's place in it

  const AppendToFile* append = nullptr;  // the file set's, while it is written
  std::vector<std::string> heads;  // each file's attributes block
  std::array<SeriesRun, 2> slots;

  // False once the files can no longer be written (or never could), or are
  // not being written.
  std::atomic<bool> writing = false;
  std::exception_ptr writeFailure;
  std::mutex mutex;  // the first value that is not finite, met by either thread
  std::optional<NonFiniteValue> firstBad;
  std::string badOrigin;

 private:
  // Keeps `bad` if it is written before the first value that is not finite
  // known so far, with where it came from; the files are no longer written.
  void keep(const NonFiniteValue& bad, const PeriodRun& run) {
    writing = false;
    const std::string origin =
        bad.period ? nonFiniteOrigin(run.balance, in.parameters, (*files)[bad.file].series,
                                     *bad.period - run.balance.firstPeriod, bad.land)
                   : "from " + displayName(leakage.source) + ":1";
    const std::lock_guard<std::mutex> lock(mutex);
    if (!firstBad || writtenBefore(bad, *firstBad)) {
      firstBad = bad;
      badOrigin = origin;
    }
  }

};

}  // namespace

void runTimeSeries(const std::string& tag, std::size_t cellsPerRun) {
  const RunInputs in = readParameterInputs(tag);
  TimeSeriesRun run(in);
  const PeriodConsumer consumer{[&](const PeriodRun& periods) { run.compute(periods); },
                                [&](const PeriodRun& periods) { run.deliver(periods); }};
  const auto walk = [&] { run.finish(streamScenario(in, consumer, cellsPerRun)); };
  if (!run.canWrite()) {
    // Without a file that can be written, the walk throws the output set's
    // failure, or an earlier one.
    walk();
    throw std::logic_error("a run whose files cannot be written met no failure");
  }
  bool produced = false;
  try {
    writeFileSet(run.set, [&](const AppendToFile& append) {
      produced = true;
      run.append = &append;
      run.writing = true;
      walk();
    });
  } catch (...) {
    if (produced) throw;
    // The file set failed before anything was written (its lock was not
    // given within the wait allowed, or a name is refused): every failure of
    // the inputs and the output set's checks comes first, as they would
    // when the files are written last.
    const std::exception_ptr failure = std::current_exception();
    walk();
    std::rethrow_exception(failure);
  }
}

}  // namespace cropzone
