// cropzone-hard-scenario DIR TAG: writes into DIR a valid scenario whose
// numbers are hard to read and to write back: decimal texts exactly halfway
// between two doubles, subnormals, 17-digit and 800-digit cells, negative
// zeros, whole numbers with and without a point, values that underflow. Two
// builds that read every text to the same double, compute in the same order
// and write the shortest round-trip texts write the same bytes from it; the
// scenario is the input of that comparison between systems and standard
// libraries. The same seed gives the same files everywhere: only the raw
// output of the 64-bit Mersenne Twister is used, which the standard fixes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kPeriods = 30;
constexpr std::size_t kLands = 40;

struct Draw {
  std::mt19937_64 random{20261215};
  std::uint64_t below(std::uint64_t n) { return random() % n; }
};

// A decimal text of `digits` significant digits, the first not zero, with the
// point after `whole` of them (0: "0." first), times 10^exponent when the
// exponent is not zero.
std::string digitsText(Draw& draw, int digits, int whole, int exponent) {
  std::string text;
  if (whole <= 0) text = "0.";
  for (int i = 0; i < digits; ++i) {
    if (i == whole && whole > 0) text += '.';
    text += static_cast<char>('0' + (i == 0 ? 1 + draw.below(9) : draw.below(10)));
  }
  if (exponent != 0) text += "e" + std::to_string(exponent);
  return text;
}

// A hard text for a non-negative stress-table cell or a per-land factor
// around `scale` (a power of ten).
std::string hardValue(Draw& draw, int scale) {
  static const char* const kFixed[] = {
      "9007199254740993",     // 2^53+1: a tie, to even 2^53
      "9007199254740995",     // 2^53+3: a tie, to even 2^53+4
      "0.100000000000000012490009027033011079765856266021728515625",  // a tie after 0.1
      "4.9406564584124654e-324",  // the smallest subnormal
      "2.2250738585072011e-308",  // the largest subnormal
      "2.2250738585072012e-308",  // between it and the smallest normal
      "5e-324",
      "1e-400",  // below every double: +0
      "-0.0",
      "0",
      "0.0",
      "377",
      "359.0",
      "1.e1",
      ".5",
      "1E+2",
      "0.30000000000000004",
      "123456789012345678901234567890",
  };
  switch (draw.below(6)) {
    case 0: return kFixed[draw.below(std::size(kFixed))];
    case 1: {  // 800 digits: the digits far past the 17th decide the rounding
      std::string text = digitsText(draw, 17, 3, 0);
      text += std::string(780, '0');
      text += draw.below(2) ? "1" : "0";
      return text;
    }
    default: {  // 15 to 17 significant digits, as a double written in full
      const int digits = 15 + static_cast<int>(draw.below(3));
      const int whole = static_cast<int>(draw.below(5));
      return digitsText(draw, digits, whole, scale - whole + (draw.below(4) == 0 ? -300 : 0));
    }
  }
}

void writeText(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) {
    std::fprintf(stderr, "cropzone-hard-scenario: cannot write %s\n", file.string().c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: cropzone-hard-scenario DIR TAG\n");
    return 2;
  }
  const fs::path dir = argv[1];
  const std::string tag = argv[2];
  fs::create_directories(dir);
  Draw draw;

  // Per-land factors: a 17-digit scalar on line 1, hard values after it.
  for (const char* key : {"infil_props-irr", "infil_props-semi", "infil_max_factors-irr",
                          "infil_max_factors-semi", "leakage_props", "runoff_factors",
                          "et_factor"}) {
    std::string text = "0.99999999999999989\n";
    for (std::size_t j = 0; j < kLands; ++j) {
      // Runoff factors count only where they are not positive.
      const bool negative = std::string(key) == "runoff_factors" && draw.below(2) == 0;
      text += (negative ? "-" : "") + hardValue(draw, -1) + "\n";
    }
    writeText(dir / ("input-cropzones-" + std::string(key) + ".dat"), text);
  }
  writeText(dir / "input-cropzones-ss_factors.dat",
            "0.50000000000000011\n1.0000000000000002\n0.9999999999999999\n");
  writeText(dir / "input-cropzones-leakage_distribution.dat", "0.3333333333333333\n");

  std::string season;
  for (std::size_t p = 0; p < kPeriods; ++p) season += (p % 12 >= 3 && p % 12 <= 8) ? "1\n" : "0\n";
  writeText(dir / ("input-cropzones-irr_season-" + tag + ".dat"), season);

  for (const char* dataset : {"diversion", "et-irr", "et-semi", "ppt-irr", "ppt-semi", "soil-irr",
                              "soil-semi", "muni_supply-semi"}) {
    std::string text;
    for (std::size_t p = 0; p < kPeriods; ++p) {
      // Times in days, increasing: whole ones, and some with 17 digits.
      text += std::to_string(p * 30 + 100) + ".";
      text += p % 7 == 6 ? digitsText(draw, 14, 14, 0) : "0";
      for (std::size_t j = 0; j < kLands; ++j) text += "," + hardValue(draw, 3);
      text += "\n";
    }
    writeText(dir / ("input-cropzones-" + std::string(dataset) + "-" + tag + ".csv"), text);
  }
  return 0;
}
