// The usual run of cropzone-ts: a few stress periods at a time, on two
// threads. A scenario's tables are a gigabyte of text and as much again as
// doubles, but the balance of a period needs only that period's row of each
// table: each thread takes a run of periods in turn, reads those rows of the
// eight tables, converts them, computes their budgets, composes their data
// lines and appends them to the temporary files, while the other thread
// does the same with the next run. Reading and appending take turns in the
// order of the runs; converting, computing and composing, most of the work,
// go on side by side. Each thread's buffers serve run after run, so that no
// memory is faulted in afresh and only a few runs' rows are ever held.
//
// It takes the way only a well-formed scenario takes: whatever it meets that
// would end a run, or that it leaves to the whole-scenario way (a table
// shorter or narrower than "diversion", a lone carriage return, a value
// MODFLOW 6 cannot read, another process writing in the directory), it gives
// up, having changed nothing, and the whole-scenario way then meets the same
// thing and reports it as it always has. So the failures and their order
// stay those of reading every file in order, each table from the top.
#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "errors.h"
#include "inputs/file_names.h"
#include "inputs/stress.h"
#include "numbers/numbers.h"
#include "output/file_set.h"
#include "run/run.h"

namespace cropzone {
namespace {

constexpr std::size_t kTables = kDatasets.size();

// Thrown where the streamed way leaves the scenario to the whole-scenario way.
struct GiveUp {};

// What both threads share: what the first run fixes, the open tables, and
// the turns.
struct Shared {
  const RunInputs& in;
  const std::vector<OutputFile>& files;
  const std::vector<std::size_t>& placeInSet;  // file f's place among the file set's names
  const std::size_t cellsPerRun;
  const AppendToFile* append = nullptr;
  std::array<StressStream, kTables> streams{};

  // Fixed while the first run is read, which holds one period.
  std::size_t rowsPerRun = 1;
  std::array<std::size_t, kTables> widths{};  // cells in each table's rows
  std::vector<Converted<LandParameters>> lands{};
  std::vector<std::string> heads{};  // each file's attributes block

  // The turns: run r is read after run r-1 and appended after it.
  std::mutex mutex{};
  std::condition_variable changed{};
  std::size_t nextRead = 0;
  std::size_t nextAppend = 0;
  std::size_t runs = std::numeric_limits<std::size_t>::max();  // known once the last is read
  std::exception_ptr failure{};  // the first, which ends both threads

  // Kept in the appending turn.
  double lastTime = -std::numeric_limits<double>::infinity();
  bool closed = false;  // the closing lines are written
};

// One thread's buffers, and the run of periods they hold.
struct RunBuffers {
  std::array<Buffer, kTables> text;
  std::array<std::string_view, kTables> rowsText;
  std::array<std::size_t, kTables> firstLine{};  // of the run's first row, from 1
  std::array<std::size_t, kTables> rows{};       // rows read of each table
  std::array<Table, kTables> stress;
  std::size_t firstPeriod = 0;
  std::size_t periods = 0;  // rows of "diversion" in the run
  bool last = false;        // the run holds the last period
  std::vector<Converted<std::int64_t>> seasonFlags;
  SeriesTables series;
  std::array<Buffer, kSeriesCount> lines;
  std::array<Buffer, kSeriesCount> closing;
};

// Cells of the first line of `text`.
std::size_t firstLineCells(std::string_view text) {
  const std::size_t end = text.find('\n');
  const std::string_view line = text.substr(0, end);
  return static_cast<std::size_t>(std::count(line.begin(), line.end(), ',')) + 1;
}

// What the first run (one period) fixes: the tables' widths, the rows of
// later runs, every land unit's parameters and the files' attributes.
void setUp(Shared& shared, const RunBuffers& buffers) {
  if (buffers.periods == 0) throw GiveUp{};  // no stress period
  for (std::size_t k = 0; k < kTables; ++k) {
    shared.widths[k] = buffers.rows[k] == 0 ? 0 : firstLineCells(buffers.rowsText[k]);
    if (shared.widths[k] < shared.widths[0]) throw GiveUp{};  // a missing column
  }
  const std::size_t width = shared.widths[0];
  if (width < 2) throw GiveUp{};  // no land-unit column
  shared.rowsPerRun = std::max<std::size_t>(1, shared.cellsPerRun / width);
  const std::size_t lands = width - 1;
  shared.lands.resize(lands);
  for (std::size_t j = 0; j < lands; ++j) {
    for (const LandLine& line : kLandLines) {
      shared.lands[j].value.*line.value =
          doubleLine(shared.in.parameters[line.file], j + 1, "land unit");
    }
  }
  for (const OutputFile& file : shared.files) {
    shared.heads.push_back(composeAttributes(lands, file.seriesName, file.sfac));
  }
}

// Reads run `run`'s rows of every table; in the reading turn.
void readRun(Shared& shared, std::size_t run, RunBuffers& buffers) {
  const std::size_t rows = run == 0 ? 1 : shared.rowsPerRun;
  buffers.firstPeriod = shared.streams[0].rowsGiven;
  for (std::size_t k = 0; k < kTables; ++k) {
    StressStream& stream = shared.streams[k];
    const std::size_t before = stream.rowsGiven;
    buffers.firstLine[k] = before + 1;
    buffers.rowsText[k] = readStressRows(stream, rows, buffers.text[k]);
    buffers.rows[k] = stream.rowsGiven - before;
  }
  buffers.periods = buffers.rows[0];
  buffers.last = buffers.periods != 0 && exhausted(shared.streams[0]);
  if (run == 0) setUp(shared, buffers);
}

bool allFinite(const Cells& cells) {
  return std::all_of(cells.begin(), cells.end(), [](double cell) { return std::isfinite(cell); });
}

// Converts, checks, computes and composes the run the buffers hold; beside
// the other thread.
void computeRun(const Shared& shared, RunBuffers& buffers) {
  for (std::size_t k = 0; k < kTables; ++k) {
    if (buffers.rows[k] == 0) {
      if (buffers.periods != 0) throw GiveUp{};  // a table shorter than "diversion"
      continue;
    }
    Table& table = buffers.stress[k];
    parseStressRows(buffers.rowsText[k], shared.streams[k].path, buffers.firstLine[k], table);
    // A lone carriage return ends a row the cut did not: the rows no longer
    // line up with the other tables'.
    if (rowCount(table) != buffers.rows[k] || buffers.rows[k] < buffers.periods) throw GiveUp{};
    for (std::size_t i = 0; i < rowCount(table); ++i) {
      if (row(table, i).size() != shared.widths[k]) throw GiveUp{};  // not rectangular
    }
  }
  const std::size_t periods = buffers.periods;
  if (periods == 0) return;
  const Table& diversion = buffers.stress[0];
  for (std::size_t i = 0; i < periods; ++i) {
    const double time = row(diversion, i)[0];
    const bool usable = std::isfinite(time) && time < static_cast<double>(kEndMarker) &&
                        (i == 0 || time > row(diversion, i - 1)[0]);
    if (!usable) throw GiveUp{};
  }
  const LineList& season = shared.in.season;
  buffers.seasonFlags.resize(periods);
  for (std::size_t i = 0; i < periods; ++i) {
    const std::size_t period = buffers.firstPeriod + i;
    buffers.seasonFlags[i] = {
        textToInteger(requireLine(season, period, "stress period"), Where{season.path, period + 1}),
        nullptr};
  }
  BalanceInputs balance;
  balance.scalars = shared.in.scalars;
  for (std::size_t k = 0; k < kTables; ++k) {
    balance.stress.push_back({&buffers.stress[k], shared.streams[k].path, kDatasets[k].term});
  }
  balance.seasonFlags = buffers.seasonFlags;
  balance.lands = shared.lands;
  balance.firstPeriod = buffers.firstPeriod;
  computeSeriesRows(balance, buffers.series);
  for (std::size_t s = 0; s < kSeriesCount; ++s) {
    const Table& table = buffers.series[s];
    if (!allFinite(table.cells)) throw GiveUp{};  // a value MODFLOW 6 cannot read
    const std::string& source = shared.streams[0].path;
    composeRows(table, buffers.firstPeriod == 0, source, buffers.lines[s]);
    if (buffers.last) composeClosing(row(table, periods - 1), buffers.closing[s]);
  }
}

// Appends the run's data lines to every file; in the appending turn.
void appendRun(Shared& shared, const RunBuffers& buffers) {
  if (buffers.periods == 0) return;
  const Table& diversion = buffers.stress[0];
  if (!(row(diversion, 0)[0] > shared.lastTime)) throw GiveUp{};  // times must increase
  shared.lastTime = row(diversion, buffers.periods - 1)[0];
  const std::string_view none;
  for (std::size_t f = 0; f < shared.files.size(); ++f) {
    const std::size_t s = shared.files[f].series;
    (*shared.append)(shared.placeInSet[f],
                     {buffers.firstPeriod == 0 ? std::string_view(shared.heads[f]) : none,
                      buffers.lines[s].view(), buffers.last ? buffers.closing[s].view() : none});
  }
  if (buffers.last) shared.closed = true;
}

// One thread's share: runs `first`, `first` + 2, ... until the last run or
// the first failure of either thread.
void work(Shared& shared, std::size_t first) {
  RunBuffers buffers;
  try {
    for (std::size_t run = first;; run += 2) {
      {
        std::unique_lock<std::mutex> lock(shared.mutex);
        shared.changed.wait(lock, [&] {
          return shared.failure || run >= shared.runs || shared.nextRead == run;
        });
        if (shared.failure || run >= shared.runs) return;
      }
      readRun(shared, run, buffers);
      {
        const std::lock_guard<std::mutex> lock(shared.mutex);
        shared.nextRead = run + 1;
        if (std::all_of(shared.streams.begin(), shared.streams.end(),
                        [](const StressStream& stream) { return exhausted(stream); })) {
          shared.runs = run + 1;
        }
      }
      shared.changed.notify_all();
      computeRun(shared, buffers);
      {
        std::unique_lock<std::mutex> lock(shared.mutex);
        shared.changed.wait(lock, [&] { return shared.failure || shared.nextAppend == run; });
        if (shared.failure) return;
      }
      appendRun(shared, buffers);
      {
        const std::lock_guard<std::mutex> lock(shared.mutex);
        shared.nextAppend = run + 1;
      }
      shared.changed.notify_all();
    }
  } catch (...) {
    {
      const std::lock_guard<std::mutex> lock(shared.mutex);
      if (!shared.failure) shared.failure = std::current_exception();
    }
    shared.changed.notify_all();
  }
}

}  // namespace

bool streamTimeSeries(const std::string& tag, std::size_t cellsPerRun) {
  try {
    const RunInputs in = readParameterInputs(tag);
    const LineList& fraction = in.parameters[kLeakageDistribution];
    const LeakageFraction leakage = leakageFraction(
        fraction.lines.empty() ? std::nullopt : std::optional<std::string>(fraction.lines[0]),
        fraction.path);
    const std::vector<OutputFile> files = outputFiles(in.tag, leakage);
    for (const OutputFile& file : files) {
      if (!std::isfinite(file.sfacValue)) return false;
    }
    // The file set's names as writeOutputSet orders them: by table, in the
    // order the tables are first written.
    std::vector<std::string> names;
    std::vector<std::size_t> placeInSet(files.size());
    std::array<bool, kSeriesCount> named{};
    for (const OutputFile& first : files) {
      if (std::exchange(named[first.series], true)) continue;
      for (std::size_t f = 0; f < files.size(); ++f) {
        if (files[f].series != first.series) continue;
        placeInSet[f] = names.size();
        names.push_back(files[f].name);
      }
    }
    Shared shared{in, files, placeInSet, cellsPerRun};
    for (std::size_t k = 0; k < kTables; ++k) {
      shared.streams[k] = openStressStream(stressFileName(kDatasets[k].name, tag));
    }
    return writeFileSetAsProduced(names, [&](const AppendToFile& append) {
      shared.append = &append;
      std::thread second([&] { work(shared, 1); });
      work(shared, 0);
      second.join();
      if (shared.failure) std::rethrow_exception(shared.failure);
      if (!shared.closed) throw GiveUp{};
    });
  } catch (...) {
    // Whatever it was, the whole-scenario way meets it too, and reports it
    // in its place among the failures.
    return false;
  }
}

void runTimeSeries(const std::string& tag) {
  if (streamTimeSeries(tag)) return;
  Scenario scenario = loadScenario(tag);
  writeTimeSeries(scenario);
}

}  // namespace cropzone
