// Micro-benchmarks of the two conversions that dominate a run: reading a
// stress-table cell and writing a series value. Each is set beside the bare
// standard-library call that the floor program uses, so that the cost of the
// program's own rules (grammar check, white space, ".0" on whole values) is
// visible on its own. Then the measurements behind the tuning thresholds
// (bench/README.md, "Thresholds"): what handing half the work to a second
// thread costs, reading and composing tables just below and at the sizes
// where they are split in two, and whole pages against heap memory.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "buffer.h"
#include "inputs/stress.h"
#include "numbers/numbers.h"
#include "output/timeseries.h"
#include "platform/platform.h"
#include "split_work.h"

namespace {

std::uint64_t mix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Cells as the tables hold them: mostly 10 to 17 significant digits, some
// whole numbers and zeros, a few negative. With `long_` every cell is a
// double's shortest text of 16 or 17 digits (a computed value written out),
// whose value is no exact double: the cells a short-cell path gives up on.
std::vector<std::string> sampleCells(bool long_ = false) {
  std::vector<std::string> cells;
  std::uint64_t state = 42;
  for (int i = 0; i < 4096; ++i) {
    const std::uint64_t r = mix(state);
    if (long_) {
      const double value = static_cast<double>(r >> 11) * 0x1p-53 * 5000.0 / 3.0 * ((r & 1) != 0 ? -1 : 1);
      char text[64];
      const char* end = std::to_chars(text, text + sizeof text, value).ptr;
      cells.emplace_back(static_cast<const char*>(text), end);
    } else if (r % 10 == 0) {
      cells.push_back(r % 20 == 0 ? "0" : "0.0");
    } else if (r % 10 == 1) {
      cells.push_back(std::to_string(r % 1000));
    } else {
      const int digits = 10 + static_cast<int>((r >> 8) % 8);
      const double value = static_cast<double>((r >> 12) % 100000000) / 1e4 * ((r >> 40) % 7 == 0 ? -1 : 1);
      char text[64];
      const char* end =
          std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits - 4).ptr;
      cells.emplace_back(static_cast<const char*>(text), end);
    }
  }
  return cells;
}

// Values as the series tables hold them: products and quotients of cells,
// with the zeros that the clamps give.
std::vector<double> sampleValues() {
  std::vector<double> values;
  std::uint64_t state = 7;
  for (int i = 0; i < 4096; ++i) {
    const std::uint64_t r = mix(state);
    if (r % 4 == 0) {
      values.push_back(0.0);
    } else {
      values.push_back(static_cast<double>(r >> 11) * 0x1p-53 * 3000.0 * 0.17 / 1.3);
    }
  }
  return values;
}

void BM_CellProgram(benchmark::State& state) {
  const auto cells = sampleCells(state.range(0) != 0);
  for (auto _ : state) {
    for (const std::string& c : cells) {
      double v;
      benchmark::DoNotOptimize(cropzone::parseDecimalPrefix(c.data(), c.data() + c.size(), v));
      benchmark::DoNotOptimize(v);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(cells.size()));
}
BENCHMARK(BM_CellProgram)->Arg(0)->Arg(1);  // typical cells, long cells

void BM_CellFullRules(benchmark::State& state) {
  const auto cells = sampleCells();
  for (auto _ : state) {
    for (const std::string& c : cells) {
      double v;
      benchmark::DoNotOptimize(cropzone::parseDouble(c, v));
      benchmark::DoNotOptimize(v);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(cells.size()));
}
BENCHMARK(BM_CellFullRules);

void BM_CellFromChars(benchmark::State& state) {
  const auto cells = sampleCells(state.range(0) != 0);
  for (auto _ : state) {
    for (const std::string& c : cells) {
      double v;
      benchmark::DoNotOptimize(std::from_chars(c.data(), c.data() + c.size(), v).ptr);
      benchmark::DoNotOptimize(v);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(cells.size()));
}
BENCHMARK(BM_CellFromChars)->Arg(0)->Arg(1);  // typical cells, long cells

void BM_ValueProgram(benchmark::State& state) {
  const auto values = sampleValues();
  char out[cropzone::kMaxNumberText];
  for (auto _ : state) {
    for (const double v : values) benchmark::DoNotOptimize(cropzone::writeNumber(out, v));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}
BENCHMARK(BM_ValueProgram);

void BM_ValueToChars(benchmark::State& state) {
  const auto values = sampleValues();
  char out[cropzone::kMaxNumberText];
  for (auto _ : state) {
    for (const double v : values) benchmark::DoNotOptimize(std::to_chars(out, out + sizeof out, v).ptr);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}
BENCHMARK(BM_ValueToChars);

// ---------------------------------------------------------------- thresholds

// Starting a second thread for an empty half and waiting for it.
void BM_HandOffToSecondThread(benchmark::State& state) {
  for (auto _ : state) cropzone::runBothHalves([] {}, [] {});
}
BENCHMARK(BM_HandOffToSecondThread)->UseRealTime();

// A stress table's text of about `bytes` bytes: 200 cells a row, as exported.
std::string tableText(std::size_t bytes) {
  const auto cells = sampleCells();
  std::string text;
  std::size_t k = 0;
  while (text.size() < bytes) {
    text += std::to_string(text.size());
    for (int c = 0; c < 200; ++c) text += "," + cells[k++ % cells.size()];
    text += '\n';
  }
  // Cut back to whole lines at or below `bytes`.
  text.resize(text.rfind('\n', bytes - 1) + 1);
  return text;
}

// Reading a table of range(0) bytes in one part (range(1) = 0) or in two
// parts on two threads (range(1) = 1). Each read sizes fresh cells, as a run
// does once per table.
void BM_ReadTable(benchmark::State& state) {
  const std::string text = tableText(static_cast<std::size_t>(state.range(0)));
  const std::size_t twoPartSize = state.range(1) != 0 ? 0 : SIZE_MAX;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cropzone::parseStressText(text, "t.csv", twoPartSize));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadTable)
    ->ArgsProduct({{64 << 10, 256 << 10, 1 << 20, 4 << 20, 16 << 20}, {0, 1}})
    ->UseRealTime();

// Composing the data lines of a run of periods of range(0) cells, as
// cropzone-ts does on each of its two threads (composeRows).
void BM_ComposeRows(benchmark::State& state) {
  const auto values = sampleValues();
  cropzone::Table table;
  const auto cells = static_cast<std::size_t>(state.range(0));
  for (std::size_t k = 0; k < cells; ++k) {
    if (k % 101 == 0 && k != 0) cropzone::endRow(table);
    table.cells.push_back(k % 101 == 0 ? static_cast<double>(k / 101) : values[k % values.size()]);
  }
  cropzone::endRow(table);
  cropzone::Buffer into;
  for (auto _ : state) {
    cropzone::composeRows(table, false, "t.ts", into);
    benchmark::DoNotOptimize(into.data.get());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(cells));
}
BENCHMARK(BM_ComposeRows)->Arg(4 << 10)->Arg(32 << 10)->Arg(256 << 10)->UseRealTime();

// A block of `bytes`, every page written once, then freed: whole pages from
// the system (from 4 MiB on advised to use huge pages) against the heap,
// which gives a freed block back to the next request of its size.
void BM_PagesFromSystem(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    auto* p = static_cast<char*>(cropzone::platform::mapPages(bytes));
    for (std::size_t i = 0; i < bytes; i += cropzone::platform::kPageSize) p[i] = 1;
    benchmark::DoNotOptimize(p);
    cropzone::platform::unmapPages(p, bytes);
  }
}
BENCHMARK(BM_PagesFromSystem)
    ->Arg(256 << 10)
    ->Arg(1 << 20)
    ->Arg((4 << 20) - 4096)  // just below the huge-page advice
    ->Arg(4 << 20)
    ->Arg(16 << 20);

void BM_PagesFromHeap(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    auto* p = static_cast<char*>(::operator new(bytes));
    for (std::size_t i = 0; i < bytes; i += cropzone::platform::kPageSize) p[i] = 1;
    benchmark::DoNotOptimize(p);
    ::operator delete(p);
  }
}
BENCHMARK(BM_PagesFromHeap)->Arg(256 << 10)->Arg(1 << 20)->Arg(16 << 20);

}  // namespace

BENCHMARK_MAIN();
