// cropzone-generate-model: the model side of a generated scenario, for the
// benchmark of cropzone-mf6 (and, through the observations of the model side
// it writes, of cropzone-report --observed: generate_observations.cpp).
//
//   cropzone-generate-model cells LANDS CELLS FILE
//   cropzone-generate-model model DIR TAG [ROWS]
//
// "cells" writes a cells table for LANDS land units with CELLS cells for
// each land unit and each of the six targets of the pumping, canal and land
// packages, every cell a cell of its own in one layer 400 columns wide
// (LANDS x 6 x CELLS cells in all), shares left out (an even split) and each
// cell's area given (25 m x 25 m), so that --recharge can be measured too.
//
// "model" writes into DIR/model the MODFLOW 6 simulation the cells table is
// for, for cropzone-mf6 --model: a TDIS file of the stress periods of TAG's
// diversion table in DIR, and a flow model of two layers of ROWS rows
// (default 300; at least as many as the cells of DIR's cells table fill) and
// 400 columns (the cells
// table's cells are those of the first layer), its
// arrays as models written by tools hold them: TOP, BOTM (LAYERED), IDOMAIN
// and K (LAYERED) written out value by value (INTERNAL, and BOTM's second
// layer in an OPEN/CLOSE file), fixed heads along the last row of the
// second layer.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <type_traits>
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

// Writes a file, or fails.
void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) fail("cannot write " + path);
}

// `rows` lines of `columns` values, `value(row, column)`.
template <typename Value>
std::string arrayValues(std::size_t rows, std::size_t columns, Value value) {
  std::string text;
  char number[32];
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < columns; ++c) {
      const int n = std::snprintf(number, sizeof number, "%s%g", c == 0 ? "" : " ",
                                  static_cast<double>(value(r, c)));
      text.append(number, static_cast<std::size_t>(n));
    }
    text += '\n';
  }
  return text;
}

// The same as an INTERNAL array (an integer one takes an integer FACTOR).
template <typename Value>
std::string internalArray(std::size_t rows, std::size_t columns, Value value) {
  const bool integer = std::is_integral_v<decltype(value(std::size_t{0}, std::size_t{0}))>;
  return std::string("    INTERNAL FACTOR ") + (integer ? "1" : "1.0") + " IPRN -1\n" +
         arrayValues(rows, columns, value);
}

void model(const std::string& dir, const std::string& tag, std::size_t rows) {
  // `rows` rows, or as many as the cells table's cells fill (400 to a row).
  constexpr std::size_t kColumns = 400;
  std::ifstream cellsTable(dir + "/input-cropzones-cells.csv", std::ios::binary);
  if (!cellsTable) fail("cannot read the cells table in " + dir);
  std::size_t cellRows = 0;
  for (std::string line; std::getline(cellsTable, line);) {
    cellRows += !line.empty() && line[0] >= '0' && line[0] <= '9';
  }
  const std::size_t kRows = std::max<std::size_t>(rows, (cellRows + kColumns - 1) / kColumns);
  const std::string out = dir + "/model";
  std::filesystem::create_directories(out);
  // The periods: the diversion table's times; the last as long as the one before.
  std::ifstream diversion(dir + "/input-cropzones-diversion-" + tag + ".csv", std::ios::binary);
  if (!diversion) fail("cannot read the diversion table in " + dir);
  std::vector<double> times;
  for (std::string line; std::getline(diversion, line);) {
    if (!line.empty()) times.push_back(std::strtod(line.c_str(), nullptr));
  }
  if (times.size() < 2) fail("the diversion table has fewer than two periods");
  std::string tdis = "BEGIN OPTIONS\n  TIME_UNITS days\nEND OPTIONS\nBEGIN DIMENSIONS\n  NPER " +
                     std::to_string(times.size()) + "\nEND DIMENSIONS\nBEGIN PERIODDATA\n";
  for (std::size_t i = 0; i < times.size(); ++i) {
    const double length = i + 1 < times.size() ? times[i + 1] - times[i] : times[i] - times[i - 1];
    tdis += "  " + std::to_string(length) + " 1 1.0\n";
  }
  writeText(out + "/model.tdis", tdis + "END PERIODDATA\n");
  writeText(out + "/mfsim.nam",
            "BEGIN TIMING\n  TDIS6 model.tdis\nEND TIMING\nBEGIN MODELS\n  GWF6 model.nam model\n"
            "END MODELS\nBEGIN EXCHANGES\nEND EXCHANGES\nBEGIN SOLUTIONGROUP 1\n  IMS6 model.ims model\n"
            "END SOLUTIONGROUP\n");
  writeText(out + "/model.nam",
            "BEGIN PACKAGES\n  DIS6 model.dis\n  NPF6 model.npf\n  IC6 model.ic\n  CHD6 model.chd\n"
            "END PACKAGES\n");
  const auto top = [](std::size_t r, std::size_t c) { return 100.0 + 0.01 * static_cast<double>(r + c); };
  writeText(out + "/model.dis",
            "BEGIN DIMENSIONS\n  NLAY 2\n  NROW " + std::to_string(kRows) + "\n  NCOL " +
                std::to_string(kColumns) + "\nEND DIMENSIONS\nBEGIN GRIDDATA\n  DELR\n    CONSTANT 25.0\n"
                "  DELC\n    CONSTANT 25.0\n  TOP\n" + internalArray(kRows, kColumns, top) +
                "  BOTM LAYERED\n" + internalArray(kRows, kColumns, [](std::size_t, std::size_t) { return 40.0; }) +
                "    OPEN/CLOSE model.botm2 FACTOR 1.0\n  IDOMAIN\n" +
                internalArray(2 * kRows, kColumns, [](std::size_t, std::size_t) { return 1; }) +
                "END GRIDDATA\n");
  writeText(out + "/model.botm2",
            arrayValues(kRows, kColumns, [](std::size_t, std::size_t) { return 0.0; }));
  writeText(out + "/model.npf",
            "BEGIN GRIDDATA\n  ICELLTYPE\n    CONSTANT 0\n  K LAYERED\n" +
                internalArray(kRows, kColumns, [](std::size_t r, std::size_t) { return 5.0 + static_cast<double>(r % 7); }) +
                "    CONSTANT 0.01\nEND GRIDDATA\n");
  writeText(out + "/model.ic", "BEGIN GRIDDATA\n  STRT\n    CONSTANT 90.0\nEND GRIDDATA\n");
  std::string chd = "BEGIN DIMENSIONS\n  MAXBOUND " + std::to_string(kColumns) +
                    "\nEND DIMENSIONS\nBEGIN PERIOD 1\n";
  for (std::size_t c = 1; c <= kColumns; ++c) {
    chd += "  2 " + std::to_string(kRows) + " " + std::to_string(c) + " 90.0\n";
  }
  writeText(out + "/model.chd", chd + "END PERIOD\n");
  writeText(out + "/model.ims", "BEGIN OPTIONS\nEND OPTIONS\n");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "cells" && argc == 5) {
    cells(count(argv[2]), count(argv[3]), argv[4]);
  } else if (what == "model" && (argc == 4 || argc == 5)) {
    model(argv[2], argv[3], argc == 5 ? count(argv[4]) : 300);
  } else {
    fail("usage: cropzone-generate-model cells LANDS CELLS FILE | model DIR TAG [ROWS]");
  }
  return 0;
}
