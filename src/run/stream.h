// A scenario walked a few stress periods at a time. Its tables are a
// gigabyte of text and as much again as doubles, but the balance of a period
// needs only that period's row of each table: the walk reads a run of
// periods' rows of the eight tables, converts and checks them, and hands
// them to a consumer, which computes what it needs (cropzone-ts its series,
// composed as it goes) while the other thread does the same with the next
// run. Only a few runs' rows are ever held.
//
// The failures, and which of several is reported, are those of reading every
// file whole, in order, before the walk: the nine parameter files, the
// season file and the eight tables, each read (opened, read, decoded,
// converted) and checked (rectangular; for "diversion", usable period times)
// before the next is opened, then the walk over every period and land unit.
// Each failure met is placed in that order, and the walk goes on reading
// only what could still hold an earlier one (the rest of the tables before
// it, and of its own table what is checked before it), so that the failure
// reported is the first, found without reading anything twice.
#pragma once

#include <array>
#include <cstddef>
#include <functional>

#include "balance/balance.h"
#include "inputs/run_inputs.h"
#include "platform/file_system.h"

namespace cropzone {

// A run of stress periods as the walk hands it to its consumer.
struct PeriodRun {
  std::size_t index;  // the run's place, from 0
  std::size_t slot;   // the thread that holds it (0 or 1): a consumer's state for it is its own
  // The run's rows of the eight tables, in the order of kDatasets, their
  // periods' season flags and every land unit's parameters (each a value or
  // the error the walk raises); `firstPeriod` is the run's first period.
  const BalanceInputs& balance;
  std::size_t periods;  // rows of "diversion" in the run, at least one
  bool last;            // whether the run holds the last stress period
};

// What a consumer of the walk does with each run of periods.
struct PeriodConsumer {
  // Computes what the run gives, beside the other thread, as long as no
  // failure that comes before the walk is known: typically walkBudgets over
  // run.balance. What it throws is taken as the walk's failure (it comes
  // after every failure of the files, and before those of later runs).
  std::function<void(const PeriodRun&)> compute;
  // Hands the computed run over, in the order of the runs, as long as no
  // failure is known. What it throws comes after every other failure.
  std::function<void(const PeriodRun&)> deliver;
};

// What the walk met: the stress periods (rows of "diversion") and land units
// (cells of its rows after the time).
struct StreamedScenario {
  std::size_t periods = 0;
  std::size_t lands = 0;
  std::array<std::size_t, kDatasets.size()> rows{};  // of each table, in the order of kDatasets
};

// A run of periods holds `cellsPerRun` cells of each table (at least one
// row; the first run holds one period, which fixes the tables' widths): its
// rows, doubles and text stay small (about 10 MB a thread), and the turns
// between the threads few (bench/README.md, "Thresholds").
inline constexpr std::size_t kCellsPerRun = std::size_t{1} << 15;

// Walks the eight stress tables of the scenario whose other inputs `in`
// holds (readParameterInputs), run by run on two threads, and hands every
// run with periods to `consumer`. Throws the first failure in the order of
// reading every file whole and then walking; otherwise returns what it met,
// every run computed and delivered.
// The tables are read through `fileSystem`.
StreamedScenario streamScenario(const RunInputs& in, const PeriodConsumer& consumer,
                                std::size_t cellsPerRun = kCellsPerRun,
                                const platform::FileSystem& fileSystem = platform::systemFileSystem());

}  // namespace cropzone
