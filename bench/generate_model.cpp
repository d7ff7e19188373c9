// cropzone-generate-model: the model side of a generated scenario, for the
// benchmark of cropzone-mf6 and cropzone-report --observed.
//
//   cropzone-generate-model cells LANDS CELLS FILE
//   cropzone-generate-model observations DIR TAG
//
// "cells" writes a cells table for LANDS land units with CELLS cells for
// each land unit and each of the six targets of the pumping, canal and land
// packages, every cell a cell of its own in one layer 400 columns wide
// (LANDS x 6 x CELLS cells in all), shares left out (an even split) and each
// cell's area given (25 m x 25 m), so that --recharge can be measured too.
//
// "observations" writes into DIR/obs the three observation CSVs MODFLOW 6
// writes from cropzone-mf6's observation files (one time step per stress
// period, every land unit and target observed), from the time-series files
// of TAG in DIR that cropzone-ts wrote: each value the series' value times
// its file's scale factor, with 17 significant digits as MODFLOW 6 writes
// them. The report then finds the model applied the balance: the benchmark
// measures the comparison at full size with nothing to report.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Target {
  const char* name;
  const char* file;   // the time-series file's middle part
  const char* bound;  // the boundary name's end
  int package;        // 0 pumping, 1 canal, 2 land
};

constexpr Target kTargets[] = {
    {"pumping-irr", "pumping_rates-irr.ts", "pump_irr", 0},
    {"pumping-semi", "pumping_rates-semi.ts", "pump_semi", 0},
    {"leakage-canal", "canal_leakage_rates-a-canal_dist.ts", "leak_canal", 1},
    {"leakage-area", "canal_leakage_rates-b-area_dist.ts", "leak_area", 2},
    {"infiltration-irr", "infiltration_rates-irr.ts", "infl_irr", 2},
    {"infiltration-semi", "infiltration_rates-semi.ts", "infl_semi", 2},
};
constexpr const char* kPackages[] = {"pumping", "canal", "land"};

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "cropzone-generate-model: %s\n", message.c_str());
  std::exit(2);
}

std::size_t count(const char* text) {
  std::size_t value = 0;
  const char* end = text + std::char_traits<char>::length(text);
  if (std::from_chars(text, end, value).ptr != end || value == 0) fail("not a count: " + std::string(text));
  return value;
}

void cells(std::size_t lands, std::size_t perTarget, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "land_unit,target,layer,row,column,share,area\n";
  std::size_t index = 0;
  for (std::size_t land = 1; land <= lands; ++land) {
    for (const Target& t : kTargets) {
      for (std::size_t k = 0; k < perTarget; ++k, ++index) {
        out << land << ',' << t.name << ",1," << index / 400 + 1 << ',' << index % 400 + 1
            << ",,625\n";
      }
    }
  }
  if (!out) fail("cannot write " + path);
}

// A time-series file as cropzone-ts writes it: its scale factor, and per
// row the time and the values.
struct Series {
  double sfac = 1;
  std::vector<double> times;
  std::vector<std::vector<double>> rows;
};

Series readSeries(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path);
  Series s;
  std::string line;
  bool data = false;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string first;
    if (!(words >> first)) continue;
    if (!data) {
      if (first == "SFAC") words >> s.sfac;
      if (first == "BEGIN" && line.find("timeseries") != std::string::npos) data = true;
      continue;
    }
    if (first == "END") break;
    const double time = std::strtod(first.c_str(), nullptr);
    if (time >= 99999999) continue;
    s.times.push_back(time);
    std::vector<double> values;
    double v = 0;
    while (words >> v) values.push_back(v * s.sfac);
    s.rows.push_back(std::move(values));
  }
  return s;
}

void observations(const std::string& dir, const std::string& tag) {
  std::vector<Series> series;
  for (const Target& t : kTargets) series.push_back(readSeries(dir + "/mf6-" + tag + "-" + t.file));
  const std::size_t periods = series[0].times.size();
  const std::size_t lands = periods == 0 ? 0 : series[0].rows[0].size();
  std::filesystem::create_directories(dir + "/obs");
  for (int p = 0; p < 3; ++p) {
    const std::string path = dir + "/obs/mf6-" + tag + "-" + kPackages[p] + ".obs.csv";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) fail("cannot write " + path);
    std::fputs("time", out);
    for (std::size_t land = 1; land <= lands; ++land) {
      for (const Target& t : kTargets) {
        if (t.package == p) std::fprintf(out, ",LU%04zu_%s", land, t.bound);
      }
    }
    std::fputc('\n', out);
    for (std::size_t i = 0; i < periods; ++i) {
      const std::vector<double>& times = series[0].times;
      const double end = i + 1 < periods ? times[i + 1] : times[i] + (times[i] - (i > 0 ? times[i - 1] : 0));
      std::fprintf(out, "%.10f", end);
      for (std::size_t land = 0; land < lands; ++land) {
        for (std::size_t t = 0; t < std::size(kTargets); ++t) {
          if (kTargets[t].package == p) std::fprintf(out, ",%.17g", series[t].rows[i][land]);
        }
      }
      std::fputc('\n', out);
    }
    std::fclose(out);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "cells" && argc == 5) {
    cells(count(argv[2]), count(argv[3]), argv[4]);
  } else if (what == "observations" && argc == 4) {
    observations(argv[2], argv[3]);
  } else {
    fail("usage: cropzone-generate-model cells LANDS CELLS FILE | observations DIR TAG");
  }
  return 0;
}
