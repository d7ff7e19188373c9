// The walk of a scenario a few stress periods at a time, on two threads.
// Each thread takes a run of periods in turn: in its reading turn it cuts
// the run's rows from each open table (one buffer per table and thread,
// reused run after run); then, beside the other thread, it checks them to be
// UTF-8, converts and checks them, and hands them to the consumer to
// compute; in its delivering turn, in the order of the runs, it checks the
// period times against the run before and has the consumer hand the run
// over. Reading and delivering are turns in run order; the rest, most of the
// work, goes on on both cores at once.
//
// A failure is placed by the step of reading every file whole where it
// would have been met (stream.h): a table's open, read, UTF-8 check,
// conversion, rectangular check and period check, table after table, then
// the walk, then the hand-over; within a step, the earlier run first. Once a
// failure is known, a step at or after its place is skipped: later runs read
// only the tables up to the failing one, and check only what comes before
// it. The walk ends when no table still to be read holds anything.
#include "run/stream.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "first_failure.h"
#include "inputs/file_names.h"
#include "inputs/files.h"
#include "inputs/stress.h"

namespace cropzone {
namespace {

constexpr std::size_t kTables = kDatasets.size();

// The steps of reading one table whole, in the order they meet failures: a
// file is opened, read to its end, checked to be UTF-8, converted, checked
// to be rectangular and, for "diversion", to have usable period times.
enum TableStep : std::size_t { kOpen, kRead, kDecode, kConvert, kRectangular, kPeriods, kTableSteps };

constexpr std::size_t stepOf(std::size_t table, TableStep step) { return table * kTableSteps + step; }

// After every table: the walk over the periods, then the hand-over.
constexpr std::size_t kWalkStep = kTables * kTableSteps;
constexpr std::size_t kDeliverStep = kWalkStep + 1;

// A failure's place in the order of reading every file whole and then
// walking: its step and, within the step, its run (a table is read from the
// top, and the walk goes period by period).
struct Place {
  std::size_t step;
  std::size_t run;
};

// The place as one number that orders as places do, the step above the run.
constexpr std::uint64_t orderOf(Place place) {
  return (static_cast<std::uint64_t>(place.step) << 48) | static_cast<std::uint64_t>(place.run);
}

// What both threads share.
struct Shared {
  const RunInputs& in;
  const PeriodConsumer& consumer;
  const std::size_t cellsPerRun;
  const platform::FileSystem& fileSystem;  // what the tables are read through

  // Opened in the first run's reading turn and read in the reading turns;
  // their paths, fixed once opened, are named by every step.
  std::array<StressStream, kTables> streams{};
  std::array<bool, kTables> opened{};
  std::array<bool, kTables> broken{};  // its open or a read failed: it is read no further

  // Fixed in the first run's reading turn, which reads one period.
  std::size_t rowsPerRun = 1;
  std::array<std::size_t, kTables> widths{};  // cells of each table's row 1
  std::vector<Converted<LandParameters>> lands{};

  // Kept in the delivering turn: the time of the last period delivered.
  std::optional<double> lastTime{};

  // The turns: run r is read after run r-1, and delivered after it.
  std::mutex mutex{};
  std::condition_variable changed{};
  std::size_t nextRead = 0;
  std::size_t nextDeliver = 0;
  std::size_t runs = std::numeric_limits<std::size_t>::max();  // known once the last is read
  // The first failure known, ranked by its place, which every step looks
  // at.
  FirstFailure first{};

  // Whether a failure at `place` would come before the first one known:
  // whether the step is still to be taken.
  bool earlier(Place place) const { return first.earlier(orderOf(place)); }
  bool failed() const { return static_cast<bool>(first); }
  // Keeps the failure being handled, if it comes before the first one known.
  void fail(Place place) { first.keep(orderOf(place)); }
};

// One thread's buffers, and the run of periods they hold.
struct RunBuffers {
  std::array<Buffer, kTables> text;
  std::array<std::string_view, kTables> rowsText;
  std::array<std::size_t, kTables> firstLine{};  // of the run's first row, from 1
  std::array<std::size_t, kTables> rows{};       // rows read of each table
  std::array<bool, kTables> read{};              // whether its rows were read
  std::array<bool, kTables> checked{};           // converted and found rectangular
  std::array<Table, kTables> stress;
  std::size_t firstPeriod = 0;
  std::size_t periods = 0;  // rows of "diversion" in the run
  bool last = false;        // the run holds the last period
  std::vector<Converted<std::int64_t>> seasonFlags;
  BalanceInputs balance;
};

// Cells of a row's text: one more than its commas.
std::size_t cellsOf(std::string_view row) {
  return static_cast<std::size_t>(std::count(row.begin(), row.end(), ',')) + 1;
}

// What the first run (one period) fixes: the tables' widths, the rows of
// later runs and every land unit's parameters.
void setUp(Shared& shared, const RunBuffers& buffers) {
  std::size_t widest = 1;
  for (std::size_t k = 0; k < kTables; ++k) {
    shared.widths[k] = buffers.rows[k] == 0 ? 0 : cellsOf(buffers.rowsText[k]);
    widest = std::max(widest, shared.widths[k]);
  }
  shared.rowsPerRun = std::max<std::size_t>(1, shared.cellsPerRun / widest);
  try {
    const std::size_t lands = shared.widths[0] < 2 ? 0 : shared.widths[0] - 1;
    shared.lands = landParameters(shared.in.parameters, lands, shared.streams[0].path);
  } catch (...) {
    shared.fail({kWalkStep, 0});  // memory that runs out for them: the walk's
  }
}

// Reads run `run`'s rows of every table still to be read; in the reading turn.
void readRun(Shared& shared, std::size_t run, RunBuffers& buffers) {
  const std::size_t rows = run == 0 ? 1 : shared.rowsPerRun;
  buffers.firstPeriod = shared.streams[0].rowsGiven;
  buffers.read = {};
  buffers.rows = {};
  for (std::size_t k = 0; k < kTables && shared.earlier({stepOf(k, kOpen), run}); ++k) {
    if (shared.broken[k]) continue;
    StressStream& stream = shared.streams[k];
    try {
      if (!std::exchange(shared.opened[k], true)) {
        stream = openStressStream(stressFileName(kDatasets[k].name, shared.in.tag), shared.fileSystem);
      }
    } catch (...) {
      shared.broken[k] = true;
      shared.fail({stepOf(k, kOpen), run});
      break;
    }
    if (exhausted(stream)) continue;
    const std::size_t before = stream.rowsGiven;
    try {
      buffers.rowsText[k] = readStressRows(stream, rows, buffers.text[k]);
    } catch (...) {
      shared.broken[k] = true;
      shared.fail({stepOf(k, kRead), run});
      break;
    }
    buffers.firstLine[k] = before + 1;
    buffers.rows[k] = stream.rowsGiven - before;
    buffers.read[k] = true;
  }
  buffers.periods = buffers.rows[0];
  buffers.last = buffers.periods != 0 && exhausted(shared.streams[0]);
  if (run == 0) setUp(shared, buffers);
}

// Whether a later run has rows to read.
bool moreToRead(Shared& shared, std::size_t run) {
  for (std::size_t k = 0; k < kTables; ++k) {
    if (shared.broken[k] || !shared.earlier({stepOf(k, kOpen), run + 1})) continue;
    if (!shared.opened[k] || !exhausted(shared.streams[k])) return true;
  }
  return false;
}

// Checks and converts the run's rows, and has the consumer compute the run;
// beside the other thread.
void computeRun(Shared& shared, std::size_t run, std::size_t slot, RunBuffers& buffers) {
  buffers.checked = {};
  for (std::size_t k = 0; k < kTables; ++k) {
    Table& table = buffers.stress[k];
    if (!buffers.read[k]) {
      // Ended, or not read: no rows of it in this run.
      table.cells.clear();
      table.rowStart.assign(1, 0);
      continue;
    }
    const std::string& path = shared.streams[k].path;
    try {
      if (!shared.earlier({stepOf(k, kDecode), run})) break;
      // A check: the text is used as it is.
      decodeUtf8(buffers.rowsText[k], path, TextLayout::kCells, buffers.firstLine[k]);
    } catch (...) {
      shared.fail({stepOf(k, kDecode), run});
      break;
    }
    try {
      if (!shared.earlier({stepOf(k, kConvert), run})) break;
      parseStressRows(buffers.rowsText[k], path, buffers.firstLine[k], table);
      // The rows were cut where the conversion ends them: a run's rows of
      // every table are the same periods.
      if (rowCount(table) != buffers.rows[k]) throw std::logic_error("rows cut and converted differ");
    } catch (...) {
      shared.fail({stepOf(k, kConvert), run});
      break;
    }
    try {
      if (!shared.earlier({stepOf(k, kRectangular), run})) break;
      requireRectangular(table, path, shared.widths[k], buffers.firstLine[k]);
    } catch (...) {
      shared.fail({stepOf(k, kRectangular), run});
      break;
    }
    buffers.checked[k] = true;
  }
  const std::size_t periods = buffers.periods;
  if (periods == 0 || !shared.earlier({kWalkStep, run})) return;
  try {
    const LineList& season = shared.in.season;
    buffers.seasonFlags.resize(periods);
    for (std::size_t i = 0; i < periods; ++i) {
      buffers.seasonFlags[i] = seasonFlag(season, buffers.firstPeriod + i);
    }
    BalanceInputs& balance = buffers.balance;
    balance.scalars = shared.in.scalars;
    balance.stress.clear();
    for (std::size_t k = 0; k < kTables; ++k) {
      balance.stress.push_back({&buffers.stress[k], shared.streams[k].path, kDatasets[k].term});
    }
    balance.seasonFlags = buffers.seasonFlags;
    balance.lands = shared.lands;
    balance.firstPeriod = buffers.firstPeriod;
    shared.consumer.compute(PeriodRun{run, slot, balance, periods, buffers.last});
  } catch (...) {
    shared.fail({kWalkStep, run});
  }
}

// Checks the run's period times, which go on from the run before, and has
// the consumer hand the run over; in the delivering turn.
void deliverRun(Shared& shared, std::size_t run, std::size_t slot, RunBuffers& buffers) {
  const Table& diversion = buffers.stress[0];
  if (buffers.checked[0] && buffers.periods != 0) {
    try {
      if (shared.earlier({stepOf(0, kPeriods), run})) {
        requirePeriodRows(diversion, shared.streams[0].path, buffers.firstLine[0], shared.lastTime);
      }
    } catch (...) {
      shared.fail({stepOf(0, kPeriods), run});
    }
    shared.lastTime = row(diversion, buffers.periods - 1)[0];
  }
  if (buffers.periods == 0 || shared.failed()) return;
  try {
    shared.consumer.deliver(PeriodRun{run, slot, buffers.balance, buffers.periods, buffers.last});
  } catch (...) {
    shared.fail({kDeliverStep, run});
  }
}

// One thread's share: runs `slot`, `slot` + `threads`, ... until the last run.
void work(Shared& shared, std::size_t slot, std::size_t threads) {
  RunBuffers buffers;
  for (std::size_t run = slot;; run += threads) {
    {
      std::unique_lock<std::mutex> lock(shared.mutex);
      shared.changed.wait(lock, [&] { return run >= shared.runs || shared.nextRead == run; });
      if (run >= shared.runs) return;
    }
    readRun(shared, run, buffers);
    const bool more = moreToRead(shared, run);
    {
      const std::lock_guard<std::mutex> lock(shared.mutex);
      shared.nextRead = run + 1;
      if (!more) shared.runs = run + 1;
    }
    shared.changed.notify_all();
    computeRun(shared, run, slot, buffers);
    {
      std::unique_lock<std::mutex> lock(shared.mutex);
      shared.changed.wait(lock, [&] { return shared.nextDeliver == run; });
    }
    deliverRun(shared, run, slot, buffers);
    {
      const std::lock_guard<std::mutex> lock(shared.mutex);
      shared.nextDeliver = run + 1;
    }
    shared.changed.notify_all();
  }
}

}  // namespace

StreamedScenario streamScenario(const RunInputs& in, const PeriodConsumer& consumer,
                                std::size_t cellsPerRun, const platform::FileSystem& fileSystem) {
  Shared shared{in, consumer, cellsPerRun, fileSystem};
  std::thread second;
  try {
    second = std::thread([&] { work(shared, 1, 2); });
  } catch (const std::system_error&) {
    // No thread can be started (no memory left for its stack, the system's
    // count of threads used up): this one takes every run, in order.
    work(shared, 0, 1);
  }
  if (second.joinable()) {
    work(shared, 0, 2);
    second.join();
  }
  shared.first.rethrow();
  StreamedScenario walked{shared.streams[0].rowsGiven, shared.lands.size(), {}};
  for (std::size_t k = 0; k < kTables; ++k) walked.rows[k] = shared.streams[k].rowsGiven;
  return walked;
}

}  // namespace cropzone
