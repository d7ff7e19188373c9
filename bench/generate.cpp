// cropzone-generate: writes a synthetic but valid scenario of a chosen size,
// for the benchmark.
//
//   cropzone-generate PERIODS LANDS SEED DIR TAG
//
// Writes into DIR (created if missing) the nine parameter files, the season
// file of TAG and every stress table of TAG, with PERIODS monthly stress
// periods and LANDS land units. The numbers look like those of real model
// exports: most carry 10 to 17 significant digits, some are whole ("0",
// "12", "31.0"), a few are negative. Canals close and the irrigation season
// ends in winter, so the season flags switch on and off and many winter cells
// are zero. The same arguments always give the same bytes.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

// SplitMix64: small, fast, and the same sequence on every platform (the
// standard distributions are not).
struct Rng {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double uniform() { return static_cast<double>(next() >> 11) * 0x1p-53; }
  double between(double low, double high) { return low + (high - low) * uniform(); }
  unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
  bool chance(double p) { return uniform() < p; }
};

// A stream of its own for each use, so that changing one file's recipe does
// not change the numbers of the others.
Rng stream(std::uint64_t seed, std::uint64_t purpose) {
  Rng r{seed * 0x2545F4914F6CDD1Dull + purpose * 0x9E3779B97F4A7C15ull};
  r.next();
  return r;
}

// Output through one large buffer; the file is closed when the writer goes.
struct Writer {
  std::FILE* file;
  std::string path;
  std::vector<char> buffer = std::vector<char>(std::size_t{1} << 20);
  std::size_t used = 0;

  explicit Writer(std::string p) : file(std::fopen(p.c_str(), "wb")), path(std::move(p)) {
    if (file == nullptr) {
      std::perror(path.c_str());
      std::exit(1);
    }
  }
  ~Writer() {
    flush();
    if (std::fclose(file) != 0) {
      std::perror(path.c_str());
      std::exit(1);
    }
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void flush() {
    if (used != 0 && std::fwrite(buffer.data(), 1, used, file) != used) {
      std::perror(path.c_str());
      std::exit(1);
    }
    used = 0;
  }
  // Room for `n` more bytes at the returned pointer; commit with `advance`.
  char* room(std::size_t n) {
    if (buffer.size() - used < n) flush();
    return buffer.data() + used;
  }
  void advance(char* end) { used = static_cast<std::size_t>(end - buffer.data()); }
  void text(std::string_view s) {
    char* p = room(s.size());
    for (const char c : s) *p++ = c;
    advance(p);
  }
};

constexpr std::size_t kMaxCell = 48;

// A whole number, as an export writes an integer column ("12") or a whole
// double ("12.0").
char* writeWhole(char* out, long long value, bool dotZero) {
  out = std::to_chars(out, out + 24, value).ptr;
  if (dotZero) {
    *out++ = '.';
    *out++ = '0';
  }
  return out;
}

// `value` with `digits` significant digits (10 to 17) in plain positional
// notation, the last digit never 0. Digits past the 15th that a double
// cannot carry are drawn at random, as the noise of a longer export would be.
char* writeDigits(char* out, double value, unsigned digits, Rng& rng) {
  if (value < 0) {
    *out++ = '-';
    value = -value;
  }
  if (!(value > 0)) value = 1e-3;
  int order = static_cast<int>(std::floor(std::log10(value))) + 1;  // digits before the point
  std::uint64_t low = 1;
  for (unsigned k = 1; k < digits; ++k) low *= 10;  // 10^(digits-1)
  const std::uint64_t high = low * 10;
  double scaled = value * std::pow(10.0, static_cast<double>(static_cast<int>(digits) - order));
  if (scaled >= static_cast<double>(high)) {
    scaled /= 10;
    ++order;
  }
  std::uint64_t mantissa = static_cast<std::uint64_t>(scaled);
  if (mantissa < low) mantissa = low;
  if (mantissa >= high) mantissa = high - 1;
  if (digits > 15) {
    std::uint64_t noise = 1;
    for (unsigned k = 15; k < digits; ++k) noise *= 10;
    mantissa = mantissa - mantissa % noise + rng.next() % noise;
  }
  if (mantissa % 10 == 0) mantissa += 1 + rng.below(9);
  char text[20];
  const char* const end = std::to_chars(text, text + sizeof text, mantissa).ptr;
  const auto length = static_cast<int>(end - text);
  if (order >= length) {  // whole: the digits then zeros
    for (int k = 0; k < length; ++k) *out++ = text[k];
    for (int k = length; k < order; ++k) *out++ = '0';
    return out;
  }
  if (order > 0) {
    for (int k = 0; k < order; ++k) *out++ = text[k];
    *out++ = '.';
    for (int k = order; k < length; ++k) *out++ = text[k];
    return out;
  }
  *out++ = '0';
  *out++ = '.';
  for (int k = order; k < 0; ++k) *out++ = '0';
  for (int k = 0; k < length; ++k) *out++ = text[k];
  return out;
}

// A decimal cell of 10 to 17 significant digits, most of them with 15 to 17
// as a double written in full, some with fewer as a rounded export.
char* writeDecimal(char* out, double value, Rng& rng) {
  const unsigned digits = rng.chance(0.6) ? 15 + rng.below(3) : 10 + rng.below(5);
  return writeDigits(out, value, digits, rng);
}

char* writeZero(char* out, Rng& rng) { return writeWhole(out, 0, rng.chance(0.5)); }

// What a land unit is like, drawn once.
struct Land {
  bool canal;        // served by a canal at all
  bool winterFlow;   // the canal keeps some water in winter
  bool municipal;    // semi-irrigated land with a municipal supply
  double diversion;  // typical diversion in season
  double et;         // typical evapotranspiration at the height of summer
  double ppt;        // typical precipitation
  double soil;       // typical soil-moisture contribution (may be negative)
  double muni;       // typical municipal supply
};

std::vector<Land> drawLands(std::size_t n, std::uint64_t seed) {
  Rng rng = stream(seed, 1);
  std::vector<Land> lands(n);
  for (Land& l : lands) {
    l.canal = rng.chance(0.85);
    l.winterFlow = rng.chance(0.3);
    l.municipal = rng.chance(0.5);
    l.diversion = rng.between(50, 5000);
    l.et = rng.between(100, 3000);
    l.ppt = rng.between(0, 800);
    l.soil = rng.between(-100, 300);
    l.muni = rng.between(10, 500);
  }
  return lands;
}

// The irrigation season of each year: it starts in March, April or May and
// ends in August, September or October.
std::vector<bool> drawSeason(std::size_t periods, std::uint64_t seed) {
  Rng rng = stream(seed, 2);
  std::vector<bool> on(periods);
  unsigned start = 3, end = 8;
  for (std::size_t i = 0; i < periods; ++i) {
    const unsigned month = static_cast<unsigned>(i % 12);
    if (month == 0) {
      start = 2 + rng.below(3);
      end = 7 + rng.below(3);
    }
    on[i] = month >= start && month <= end;
  }
  return on;
}

// Warmth of a month (0 is January): 0.15 in winter up to 1.0 in midsummer.
double warmth(std::size_t period) {
  const double month = static_cast<double>(period % 12);
  return 0.15 + 0.85 * std::max(0.0, std::sin(3.14159265358979 * (month - 2.0) / 8.0));
}

// The time of each period: days since the start of the model, month by month
// of a 365-day year.
std::vector<long long> periodTimes(std::size_t periods) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  std::vector<long long> t(periods);
  long long day = 0;
  for (std::size_t i = 0; i < periods; ++i) {
    t[i] = day;
    day += kDays[i % 12];
  }
  return t;
}

enum class Dataset { diversion, etIrr, etSemi, pptIrr, pptSemi, soilIrr, soilSemi, muniSemi };

// One cell of a stress table.
char* writeCell(char* out, Dataset d, const Land& l, std::size_t period, bool season, Rng& rng) {
  const double w = warmth(period);
  switch (d) {
    case Dataset::diversion:
      if (!l.canal || (!season && !l.winterFlow)) return writeZero(out, rng);
      return writeDecimal(out, l.diversion * (season ? 1.0 : 0.1) * rng.between(0.6, 1.4), rng);
    case Dataset::etIrr:
      return writeDecimal(out, l.et * w * rng.between(0.8, 1.2), rng);
    case Dataset::etSemi:
      return writeDecimal(out, 0.6 * l.et * w * rng.between(0.8, 1.2), rng);
    case Dataset::pptIrr:
    case Dataset::pptSemi:
      if (rng.chance(0.25)) return writeZero(out, rng);
      return writeDecimal(out, l.ppt * (1.2 - w) * rng.between(0.0, 2.0), rng);
    case Dataset::soilIrr:
    case Dataset::soilSemi:
      if (rng.chance(0.05)) return writeZero(out, rng);
      return writeDecimal(out, l.soil * rng.between(0.5, 1.5), rng);
    case Dataset::muniSemi:
      if (!l.municipal) return writeZero(out, rng);
      if (rng.chance(0.4)) {
        return writeWhole(out, std::llround(l.muni * rng.between(0.8, 1.2)), rng.chance(0.5));
      }
      return writeDecimal(out, l.muni * rng.between(0.8, 1.2), rng);
  }
  return out;
}

void writeStressTable(const std::string& path, Dataset d, const std::vector<Land>& lands,
                      const std::vector<bool>& season, const std::vector<long long>& times,
                      std::uint64_t seed) {
  Rng rng = stream(seed, 100 + static_cast<std::uint64_t>(d));
  Writer w(path);
  for (std::size_t i = 0; i < times.size(); ++i) {
    char* p = w.room(kMaxCell);
    w.advance(writeWhole(p, times[i], true));
    for (const Land& l : lands) {
      p = w.room(kMaxCell);
      *p++ = ',';
      w.advance(writeCell(p, d, l, i, season[i], rng));
    }
    w.text("\n");
  }
}

// A parameter file: the model-wide scalar on line 0, then one value per land
// unit drawn from [low, high]; a share of them whole numbers.
void writeParameterFile(const std::string& path, std::string_view scalar, std::size_t lands,
                        double low, double high, std::uint64_t seed, std::uint64_t purpose) {
  Rng rng = stream(seed, purpose);
  Writer w(path);
  w.text(scalar);
  w.text("\n");
  for (std::size_t j = 0; j < lands; ++j) {
    char* p = w.room(kMaxCell);
    const double value = rng.between(low, high);
    const bool whole = rng.chance(0.05) && std::llround(value) != 0;
    p = whole ? writeWhole(p, std::llround(value), rng.chance(0.5)) : writeDecimal(p, value, rng);
    *p++ = '\n';
    w.advance(p);
  }
}

std::size_t parseCount(const char* text, const char* what) {
  std::size_t value = 0;
  const std::string_view s(text);
  const auto r = std::from_chars(s.data(), s.data() + s.size(), value);
  if (r.ec != std::errc{} || r.ptr != s.data() + s.size()) {
    std::fprintf(stderr, "cropzone-generate: %s must be a whole number: %s\n", what, text);
    std::exit(2);
  }
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: cropzone-generate PERIODS LANDS SEED DIR TAG\n");
    return 2;
  }
  const std::size_t periods = parseCount(argv[1], "PERIODS");
  const std::size_t landCount = parseCount(argv[2], "LANDS");
  const std::uint64_t seed = parseCount(argv[3], "SEED");
  const std::filesystem::path dir = argv[4];
  const std::string tag = argv[5];
  std::filesystem::create_directories(dir);
  auto in = [&](const std::string& name) { return (dir / ("input-cropzones-" + name)).string(); };

  writeParameterFile(in("infil_props-irr.dat"), "1.0", landCount, 0.05, 0.3, seed, 10);
  writeParameterFile(in("infil_props-semi.dat"), "1.0", landCount, 0.03, 0.2, seed, 11);
  writeParameterFile(in("infil_max_factors-irr.dat"), "1", landCount, 1.0, 3.0, seed, 12);
  writeParameterFile(in("infil_max_factors-semi.dat"), "1", landCount, 1.0, 2.5, seed, 13);
  writeParameterFile(in("leakage_props.dat"), "0.85", landCount, 0.05, 0.35, seed, 14);
  writeParameterFile(in("runoff_factors.dat"), "1.0", landCount, -0.3, 0.1, seed, 15);
  { Writer(in("leakage_distribution.dat")).text("0.35\n"); }
  writeParameterFile(in("et_factor.dat"), "1.0", landCount, 0.85, 1.15, seed, 16);
  { Writer(in("ss_factors.dat")).text("0.92\n0.75\n1.0\n"); }

  const std::vector<bool> season = drawSeason(periods, seed);
  {
    Writer w(in("irr_season-" + tag + ".dat"));
    for (const bool on : season) w.text(on ? "1\n" : "0\n");
  }

  const std::vector<Land> lands = drawLands(landCount, seed);
  const std::vector<long long> times = periodTimes(periods);
  const struct {
    const char* name;
    Dataset dataset;
  } tables[] = {
      {"diversion", Dataset::diversion}, {"et-irr", Dataset::etIrr},
      {"et-semi", Dataset::etSemi},      {"ppt-irr", Dataset::pptIrr},
      {"ppt-semi", Dataset::pptSemi},    {"soil-irr", Dataset::soilIrr},
      {"soil-semi", Dataset::soilSemi},  {"muni_supply-semi", Dataset::muniSemi},
  };
  for (const auto& t : tables) {
    writeStressTable(in(std::string(t.name) + "-" + tag + ".csv"), t.dataset, lands, season, times,
                     seed);
  }
  return 0;
}
