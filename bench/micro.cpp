// Micro-benchmarks of the two conversions that dominate a run: reading a
// stress-table cell and writing a series value. Each is set beside the bare
// standard-library call that the floor program uses, so that the cost of the
// program's own rules (grammar check, white space, ".0" on whole values) is
// visible on its own.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "numbers/numbers.h"

namespace {

std::uint64_t mix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Cells as the tables hold them: mostly 10 to 17 significant digits, some
// whole numbers and zeros, a few negative.
std::vector<std::string> sampleCells() {
  std::vector<std::string> cells;
  std::uint64_t state = 42;
  for (int i = 0; i < 4096; ++i) {
    const std::uint64_t r = mix(state);
    if (r % 10 == 0) {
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
  const auto cells = sampleCells();
  for (auto _ : state) {
    for (const std::string& c : cells) {
      double v;
      benchmark::DoNotOptimize(cropzone::parseDecimalPrefix(c.data(), c.data() + c.size(), v));
      benchmark::DoNotOptimize(v);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(cells.size()));
}
BENCHMARK(BM_CellProgram);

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
  const auto cells = sampleCells();
  for (auto _ : state) {
    for (const std::string& c : cells) {
      double v;
      benchmark::DoNotOptimize(std::from_chars(c.data(), c.data() + c.size(), v).ptr);
      benchmark::DoNotOptimize(v);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(cells.size()));
}
BENCHMARK(BM_CellFromChars);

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

}  // namespace

BENCHMARK_MAIN();
