// cropzone-generate-model: the model side of a generated scenario, for the
// benchmark of cropzone-mf6 (and, through the observations of the model side
// it writes, of cropzone-report --observed: generate_observations.cpp).
//
//   cropzone-generate-model cells LANDS CELLS FILE
//   cropzone-generate-model model DIR TAG [ROWS]
//   cropzone-generate-model grid DIR TAG ROWS COLUMNS PATTERN
//
// "cells" writes a cells table for LANDS land units with CELLS cells for
// each land unit and each of the six targets of the pumping, canal and land
// packages, every cell a cell of its own in one layer 400 columns wide
// (LANDS x 6 x CELLS cells in all), shares left out (an even split) and each
// cell's area given (25 m x 25 m), so that --recharge can be measured too.
//
// "grid" writes, for the map of cropzone-report --model, a flow model of
// one layer of ROWS x COLUMNS cells of 25 m into DIR/grid (a TDIS file of
// the periods of TAG's diversion table in DIR; IDOMAIN active within an
// ellipse; fixed heads along the active area's left edge), a zone array
// DIR/zones.txt of the land units (as many as the diversion table's) over
// the active cells, and a cells table DIR/input-cropzones-cells.csv of two
// wells per land unit and a canal along the middle row. PATTERN "patches"
// gives each land unit the cells nearest a point of its own (a land-use map
// of a few hundred regions); "checker" gives neighbouring cells different
// land units, the most edges a map can have.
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
#include <array>
#include <charconv>
#include <cstdint>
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

// The diversion table's times and land units.
struct Periods {
  std::vector<double> times;
  std::size_t lands = 0;
};

Periods periodsOf(const std::string& dir, const std::string& tag) {
  std::ifstream diversion(dir + "/input-cropzones-diversion-" + tag + ".csv", std::ios::binary);
  if (!diversion) fail("cannot read the diversion table in " + dir);
  Periods periods;
  for (std::string line; std::getline(diversion, line);) {
    if (line.empty()) continue;
    periods.times.push_back(std::strtod(line.c_str(), nullptr));
    periods.lands = static_cast<std::size_t>(std::count(line.begin(), line.end(), ','));
  }
  if (periods.times.size() < 2) fail("the diversion table has fewer than two periods");
  return periods;
}

std::string tdisOf(const std::vector<double>& times) {
  std::string tdis = "BEGIN OPTIONS\n  TIME_UNITS days\n  START_DATE_TIME 2001-01-01\nEND OPTIONS\n"
                     "BEGIN DIMENSIONS\n  NPER " + std::to_string(times.size()) +
                     "\nEND DIMENSIONS\nBEGIN PERIODDATA\n";
  for (std::size_t i = 0; i < times.size(); ++i) {
    const double length = i + 1 < times.size() ? times[i + 1] - times[i] : times[i] - times[i - 1];
    tdis += "  " + std::to_string(length) + " 1 1.0\n";
  }
  return tdis + "END PERIODDATA\n";
}

void grid(const std::string& dir, const std::string& tag, std::size_t rows, std::size_t columns,
          const std::string& pattern) {
  if (pattern != "patches" && pattern != "checker") fail("a pattern is patches or checker");
  const Periods periods = periodsOf(dir, tag);
  const std::size_t lands = periods.lands;
  const std::string out = dir + "/grid";
  std::filesystem::create_directories(out);
  writeText(out + "/grid.tdis", tdisOf(periods.times));
  writeText(out + "/mfsim.nam",
            "BEGIN TIMING\n  TDIS6 grid.tdis\nEND TIMING\nBEGIN MODELS\n  GWF6 grid.nam grid\n"
            "END MODELS\n");
  writeText(out + "/grid.nam",
            "BEGIN PACKAGES\n  DIS6 grid.dis\n  NPF6 grid.npf\n  CHD6 grid.chd\nEND PACKAGES\n");
  // Active within the ellipse that touches the grid's sides.
  const auto active = [&](std::size_t r, std::size_t c) {
    const double y = (static_cast<double>(r) + 0.5) / static_cast<double>(rows) * 2 - 1;
    const double x = (static_cast<double>(c) + 0.5) / static_cast<double>(columns) * 2 - 1;
    return x * x + y * y <= 1.0;
  };
  std::vector<std::size_t> firstActive(rows, columns);
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < columns; ++c) {
      if (active(r, c)) {
        firstActive[r] = c;
        break;
      }
    }
  }
  writeText(out + "/grid.dis",
            "BEGIN OPTIONS\n  LENGTH_UNITS meters\nEND OPTIONS\nBEGIN DIMENSIONS\n  NLAY 1\n  NROW " +
                std::to_string(rows) + "\n  NCOL " + std::to_string(columns) +
                "\nEND DIMENSIONS\nBEGIN GRIDDATA\n  DELR\n    CONSTANT 25.0\n  DELC\n    CONSTANT 25.0\n"
                "  TOP\n    CONSTANT 100.0\n  BOTM\n    CONSTANT 0.0\n  IDOMAIN\n" +
                internalArray(rows, columns, [&](std::size_t r, std::size_t c) { return active(r, c) ? 1 : 0; }) +
                "END GRIDDATA\n");
  writeText(out + "/grid.npf", "BEGIN GRIDDATA\n  ICELLTYPE\n    CONSTANT 0\n  K\n    CONSTANT 5.0\nEND GRIDDATA\n");
  std::string chd = "BEGIN PERIOD 1\n";
  for (std::size_t r = 0; r < rows; ++r) {
    if (firstActive[r] < columns) {
      chd += "  1 " + std::to_string(r + 1) + " " + std::to_string(firstActive[r] + 1) + " 90.0\n";
    }
  }
  writeText(out + "/grid.chd", chd + "END PERIOD\n");

  // The land units: each the cells nearest its own point, or a checkerboard.
  std::vector<std::array<double, 2>> points;
  std::uint64_t state = 12345;
  const auto next = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  for (std::size_t land = 0; land < lands; ++land) {
    points.push_back({next() * static_cast<double>(rows), next() * static_cast<double>(columns)});
  }
  const auto landOf = [&](std::size_t r, std::size_t c) -> std::size_t {
    if (!active(r, c) || firstActive[r] == c) return 0;
    if (pattern == "checker") return (r + c) % lands + 1;
    std::size_t best = 0;
    double nearest = 1e300;
    for (std::size_t k = 0; k < points.size(); ++k) {
      const double dr = points[k][0] - static_cast<double>(r), dc = points[k][1] - static_cast<double>(c);
      if (dr * dr + dc * dc < nearest) {
        nearest = dr * dr + dc * dc;
        best = k + 1;
      }
    }
    return best;
  };
  std::string zones;
  std::vector<std::size_t> landRow(rows * columns);
  char number[24];
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < columns; ++c) {
      landRow[r * columns + c] = landOf(r, c);
      const int n = std::snprintf(number, sizeof number, c == 0 ? "%zu" : " %zu", landRow[r * columns + c]);
      zones.append(number, static_cast<std::size_t>(n));
    }
    zones += '\n';
  }
  writeText(dir + "/zones.txt", zones);
  // Two wells per land unit, at the first two of its cells from its point's
  // row; a canal along the middle row.
  std::string cells = "land_unit,target,layer,row,column\n";
  std::vector<std::size_t> wells(lands + 1);
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < columns; ++c) {
      const std::size_t land = landRow[r * columns + c];
      if (land == 0 || wells[land] == 2 || (r + c) % 7 != 3) continue;
      ++wells[land];
      cells += std::to_string(land) + ",pumping-irr,1," + std::to_string(r + 1) + "," + std::to_string(c + 1) + "\n";
    }
  }
  const std::size_t middle = rows / 2;
  for (std::size_t c = 0; c < columns; ++c) {
    const std::size_t land = landRow[middle * columns + c];
    if (land != 0) cells += std::to_string(land) + ",leakage-canal,1," + std::to_string(middle + 1) + "," + std::to_string(c + 1) + "\n";
  }
  for (std::size_t land = 1; land <= lands; ++land) {
    if (wells[land] == 0) cells += std::to_string(land) + ",pumping-irr,,,\n";
  }
  writeText(dir + "/input-cropzones-cells.csv", cells);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "cells" && argc == 5) {
    cells(count(argv[2]), count(argv[3]), argv[4]);
  } else if (what == "model" && (argc == 4 || argc == 5)) {
    model(argv[2], argv[3], argc == 5 ? count(argv[4]) : 300);
  } else if (what == "grid" && argc == 7) {
    grid(argv[2], argv[3], count(argv[4]), count(argv[5]), argv[6]);
  } else {
    fail("usage: cropzone-generate-model cells LANDS CELLS FILE | model DIR TAG [ROWS] | grid DIR TAG "
         "ROWS COLUMNS PATTERN");
  }
  return 0;
}
