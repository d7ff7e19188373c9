// cropzone-generate-model: the cells table of a generated scenario, for the
// benchmark of cropzone-mf6 (and, through the observations of the model side
// it writes, of cropzone-report --observed: generate_observations.cpp).
//
//   cropzone-generate-model cells LANDS CELLS FILE
//
// "cells" writes a cells table for LANDS land units with CELLS cells for
// each land unit and each of the six targets of the pumping, canal and land
// packages, every cell a cell of its own in one layer 400 columns wide
// (LANDS x 6 x CELLS cells in all), shares left out (an even split) and each
// cell's area given (25 m x 25 m), so that --recharge can be measured too.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// The targets of the pumping, canal and land packages, as the cells table
// names them.
constexpr const char* kTargets[] = {"pumping-irr",  "pumping-semi",     "leakage-canal",
                                    "leakage-area", "infiltration-irr", "infiltration-semi"};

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
    for (const char* target : kTargets) {
      for (std::size_t k = 0; k < perTarget; ++k, ++index) {
        out << land << ',' << target << ",1," << index / 400 + 1 << ',' << index % 400 + 1
            << ",,625\n";
      }
    }
  }
  if (!out) fail("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "cells" && argc == 5) {
    cells(count(argv[2]), count(argv[3]), argv[4]);
  } else {
    fail("usage: cropzone-generate-model cells LANDS CELLS FILE");
  }
  return 0;
}
