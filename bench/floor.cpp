// cropzone-floor: the least work that any correct run of cropzone-ts must do
// on a well-formed scenario, done the cheapest way and with no checks at all.
// It is the benchmark's yardstick, not a second implementation: it trusts
// every byte (LF line ends, rectangular tables, every cell a plain number,
// enough lines everywhere) and stops at nothing.
//
//   cropzone-floor TAG        (in the scenario's directory, like cropzone-ts)
//
// The work it does, and no more:
//   - each of the eight stress tables read whole with one read() and every
//     cell parsed once with std::from_chars into one flat array of doubles;
//     one read buffer serves all eight files in turn;
//   - the per-land parameter lines converted once each, not once per period;
//   - the water balance run once per land unit and period;
//   - each of the five series tables formatted once with std::to_chars into
//     one text buffer that serves all five in turn, the files that share a
//     table sharing its data lines, each table freed once it is formatted;
//   - each of the eight files written with one writev() (attributes + data).
// Large buffers are anonymous mappings with transparent huge pages, so that
// first touches cost one fault per 2 MiB rather than per 4 KiB.
//
// Its output is byte for byte that of cropzone-ts: whole doubles carry ".0"
// ("31.0"), the closing row's time is the integer 99999999 (or the shortest
// run of more nines above a later last time), and the SFAC of the first
// leakage file is the leakage_distribution line as written.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// An anonymous mapping: untouched pages cost no memory, so sizes can be
// generous upper bounds.
struct Block {
  char* data = nullptr;
  std::size_t capacity = 0;
};

Block allocate(std::size_t bytes) {
  bytes = (bytes + 4095) / 4096 * 4096;
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) {
    std::perror("mmap");
    std::exit(1);
  }
  if (bytes >= (std::size_t{4} << 20)) madvise(p, bytes, MADV_HUGEPAGE);
  return {static_cast<char*>(p), bytes};
}

void release(Block& b) {
  if (b.data != nullptr) munmap(b.data, b.capacity);
  b = {};
}

// A whole file in one read.
struct File {
  Block block;
  std::size_t size = 0;
  std::string_view view() const { return {block.data, size}; }
};

// Reads the file into `f`, whose block is reused when it is large enough:
// fresh pages would have to be zeroed by the kernel first.
void readInto(const std::string& path, File& f) {
  const int fd = open(path.c_str(), O_RDONLY);
  struct stat info {};
  fstat(fd, &info);
  f.size = static_cast<std::size_t>(info.st_size);
  if (f.block.capacity < f.size + 1) {
    release(f.block);
    f.block = allocate(f.size + 1);
  }
  const ssize_t n = read(fd, f.block.data, f.size);
  close(fd);
  if (fd < 0 || n != static_cast<ssize_t>(f.size)) {
    std::fprintf(stderr, "cropzone-floor: cannot read %s\n", path.c_str());
    std::exit(1);
  }
}

File readWhole(const std::string& path) {
  File f;
  readInto(path, f);
  return f;
}

// A rectangular table of doubles held flat, row after row.
struct Grid {
  Block block;
  std::size_t rows = 0;
  std::size_t columns = 0;
  const double* row(std::size_t i) const {
    return reinterpret_cast<const double*>(block.data) + i * columns;
  }
  double* row(std::size_t i) { return reinterpret_cast<double*>(block.data) + i * columns; }
};

// Reads a stress table through the shared read buffer `f`.
Grid readTable(const std::string& path, File& f) {
  readInto(path, f);
  const char* p = f.block.data;
  const char* const end = p + f.size;
  Grid g;
  g.columns = 1;
  for (const char* q = p; q != end && *q != '\n'; ++q) g.columns += *q == ',';
  // Every cell takes at least two bytes with its separator.
  g.block = allocate((f.size / 2 + 1) * sizeof(double));
  auto* out = reinterpret_cast<double*>(g.block.data);
  std::size_t cells = 0;
  while (p < end) p = std::from_chars(p, end, out[cells++]).ptr + 1;
  g.rows = cells / g.columns;
  return g;
}

// A parameter or season file's lines.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    out.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

double toDouble(std::string_view s) {
  double v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

// A parameter file: its scalar and the land values 1..n.
struct Parameter {
  double scalar;
  std::vector<double> land;
};

Parameter readParameter(const std::string& key, std::size_t landCount) {
  File f = readWhole("input-cropzones-" + key + ".dat");
  const auto ls = lines(f.view());
  Parameter p{toDouble(ls[0]), std::vector<double>(landCount)};
  for (std::size_t j = 0; j < landCount; ++j) p.land[j] = toDouble(ls[j + 1]);
  release(f.block);
  return p;
}

// The shortest text that reads back as `v`, with ".0" after a whole value.
inline char* writeDouble(char* out, double v) {
  char* const end = std::to_chars(out, out + 32, v).ptr;
  for (const char* p = out; p != end; ++p) {
    if (*p == '.' || *p == 'e') return end;
  }
  end[0] = '.';
  end[1] = '0';
  return end + 2;
}

constexpr std::string_view kEnd = "\nEND timeseries";

// The data lines of a series table, its closing row and "END timeseries",
// composed into `text`, whose block is reused when it is large enough.
void composeBody(const Grid& g, File& text) {
  const std::size_t room = (g.rows + 1) * g.columns * 34 + 64;
  if (text.block.capacity < room) {
    release(text.block);
    text.block = allocate(room);
  }
  char* out = text.block.data;
  char* lastValues = out;  // where the last period row's values start
  for (std::size_t i = 0; i < g.rows; ++i) {
    if (i > 0) *out++ = '\n';
    const double* r = g.row(i);
    *out++ = ' ';
    *out++ = ' ';
    out = writeDouble(out, r[0]);
    lastValues = out;
    for (std::size_t k = 1; k < g.columns; ++k) {
      *out++ = ' ';
      *out++ = ' ';
      out = writeDouble(out, r[k]);
    }
  }
  // The closing row repeats the last period's values after the end marker:
  // eight nines, or as many more as it takes to lie above the last time.
  const auto valuesLength = static_cast<std::size_t>(out - lastValues);
  std::string closing = "\n  99999999";
  for (double marker = 99999999; g.rows > 0 && !(marker > g.row(g.rows - 1)[0]);
       marker = marker * 10 + 9) {
    closing += '9';
  }
  std::memcpy(out, closing.data(), closing.size());
  out += closing.size();
  std::memmove(out, lastValues, valuesLength);
  out += valuesLength;
  std::memcpy(out, kEnd.data(), kEnd.size());
  out += kEnd.size();
  text.size = static_cast<std::size_t>(out - text.block.data);
}

std::string composeHead(std::size_t columns, std::string_view name, std::string_view sfac) {
  std::string h = "BEGIN attributes\n  NAMES  ";
  for (std::size_t i = 1; i <= columns; ++i) {
    if (i > 1) h += ' ';
    h += name;
    if (i < 10) h += '0';
    h += std::to_string(i);
  }
  h += "\n  METHODS ";
  for (std::size_t i = 1; i <= columns; ++i) h += i > 1 ? " stepwise" : "stepwise";
  h += "\n  SFAC ";
  h += sfac;
  h += "\nEND attributes\n\nBEGIN timeseries\n";
  return h;
}

void writeFile(const std::string& path, const std::string& head, const File& body) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  iovec parts[2] = {{const_cast<char*>(head.data()), head.size()}, {body.block.data, body.size}};
  if (fd < 0 || writev(fd, parts, 2) != static_cast<ssize_t>(head.size() + body.size)) {
    std::fprintf(stderr, "cropzone-floor: cannot write %s\n", path.c_str());
    std::exit(1);
  }
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string tag = argv[1];
  auto stressPath = [&](const char* dataset) {
    return std::string("input-cropzones-") + dataset + "-" + tag + ".csv";
  };

  // The scalars and the season flags first; the per-land parameter files are
  // read once the stress tables have given the land count.
  File distribution = readWhole("input-cropzones-leakage_distribution.dat");
  const std::string leakageLine(lines(distribution.view())[0]);
  release(distribution.block);
  File ssFile = readWhole("input-cropzones-ss_factors.dat");
  const auto ssLines = lines(ssFile.view());
  const double ssEtBase = toDouble(ssLines[0]);
  const double ssDiversionScale = toDouble(ssLines[1]);
  const double ssRunoffScale = toDouble(ssLines[2]);
  release(ssFile.block);
  File seasonFile = readWhole("input-cropzones-irr_season-" + tag + ".dat");
  std::vector<double> season;
  for (const std::string_view l : lines(seasonFile.view())) {
    long long flag = 0;
    std::from_chars(l.data(), l.data() + l.size(), flag);
    season.push_back(static_cast<double>(flag));
  }
  release(seasonFile.block);

  File csv;
  Grid diversion = readTable(stressPath("diversion"), csv);
  Grid etIrr = readTable(stressPath("et-irr"), csv);
  Grid etSemi = readTable(stressPath("et-semi"), csv);
  Grid pptIrr = readTable(stressPath("ppt-irr"), csv);
  Grid pptSemi = readTable(stressPath("ppt-semi"), csv);
  Grid soilIrr = readTable(stressPath("soil-irr"), csv);
  Grid soilSemi = readTable(stressPath("soil-semi"), csv);
  Grid muniSemi = readTable(stressPath("muni_supply-semi"), csv);
  release(csv.block);

  const std::size_t periods = diversion.rows;
  const std::size_t columns = diversion.columns;
  const std::size_t landCount = columns - 1;
  const Parameter leakageProps = readParameter("leakage_props", landCount);
  const Parameter runoffFactors = readParameter("runoff_factors", landCount);
  const Parameter infilPropsIrr = readParameter("infil_props-irr", landCount);
  const Parameter infilPropsSemi = readParameter("infil_props-semi", landCount);
  const Parameter infilMaxIrr = readParameter("infil_max_factors-irr", landCount);
  const Parameter infilMaxSemi = readParameter("infil_max_factors-semi", landCount);
  const Parameter etFactor = readParameter("et_factor", landCount);

  // Per-land factors that do not depend on the period, once each.
  std::vector<double> leakageFactor(landCount), runoffFactor(landCount), fractionIrr(landCount),
      fractionSemi(landCount), maxIrr(landCount), maxSemi(landCount);
  for (std::size_t j = 0; j < landCount; ++j) {
    leakageFactor[j] = leakageProps.scalar * leakageProps.land[j];
    const double b = runoffFactors.scalar * runoffFactors.land[j];
    runoffFactor[j] = b > 0 ? 0.0 : b;
    fractionIrr[j] = infilPropsIrr.scalar * infilPropsIrr.land[j];
    fractionSemi[j] = infilPropsSemi.scalar * infilPropsSemi.land[j];
    maxIrr[j] = infilMaxIrr.scalar * infilMaxIrr.land[j];
    maxSemi[j] = infilMaxSemi.scalar * infilMaxSemi.land[j];
  }

  const std::size_t tableBytes = periods * columns * sizeof(double);
  Grid leakageRates{allocate(tableBytes), periods, columns};
  Grid infiltrationIrr{allocate(tableBytes), periods, columns};
  Grid infiltrationSemi{allocate(tableBytes), periods, columns};
  Grid pumpingIrr{allocate(tableBytes), periods, columns};
  Grid pumpingSemi{allocate(tableBytes), periods, columns};

  for (std::size_t i = 0; i < periods; ++i) {
    const double etBase = i == 0 ? ssEtBase : etFactor.scalar;
    const double diversionScale = i == 0 ? ssDiversionScale : 1.0;
    const double runoffScale = i == 0 ? ssRunoffScale : 1.0;
    const double flag = season[i];
    const double* dv = diversion.row(i);
    const double* ei = etIrr.row(i);
    const double* es = etSemi.row(i);
    const double* pi = pptIrr.row(i);
    const double* ps = pptSemi.row(i);
    const double* si = soilIrr.row(i);
    const double* ss = soilSemi.row(i);
    const double* ms = muniSemi.row(i);
    double* oLeak = leakageRates.row(i);
    double* oInfIrr = infiltrationIrr.row(i);
    double* oInfSemi = infiltrationSemi.row(i);
    double* oPumpIrr = pumpingIrr.row(i);
    double* oPumpSemi = pumpingSemi.row(i);
    oLeak[0] = oInfIrr[0] = oInfSemi[0] = oPumpIrr[0] = oPumpSemi[0] = dv[0];
    for (std::size_t j = 0; j < landCount; ++j) {
      const std::size_t c = j + 1;
      const double etF = etBase * etFactor.land[j];
      const double divertedWater = dv[c] * diversionScale;
      const double eIrr = ei[c] * etF;
      const double eSemi = es[c] * etF;
      const double leakage = leakageFactor[j] * divertedWater;
      const double baseIrr = fractionIrr[j] * eIrr * flag;
      const double baseSemi = fractionSemi[j] * eSemi * flag;
      const double r = runoffScale * runoffFactor[j];
      const double runoffFraction = r > 1 ? 1.0 : r;
      const double remainder = divertedWater - leakage - baseIrr - baseSemi - eSemi - eIrr;
      const double y = runoffFraction * remainder;
      const double runoff = (y > 0 || y != y) ? y : 0.0;
      const double available = divertedWater - leakage - runoff;
      const double demandIrr = eIrr + baseIrr - pi[c] - si[c];
      const double supplySemi = ps[c] + ss[c] + ms[c];
      const double demandSemi = eSemi + baseSemi;
      double surplusSemi = 0.0, deficitSemi = 0.0;
      if (supplySemi > demandSemi) {
        surplusSemi = 0.0 + (supplySemi - demandSemi);
      } else {
        deficitSemi = 0.0 + (demandSemi - supplySemi);
      }
      const double weightIrr = demandIrr < 1 ? 1.0 : demandIrr;
      const double weightSemi = deficitSemi < 1 ? 1.0 : deficitSemi;
      const double shareIrr = (available * weightIrr) / (weightIrr + weightSemi);
      const double shareSemi = available - shareIrr;
      const double balanceIrr = shareIrr + pi[c] + si[c] - eIrr - baseIrr;
      const double balanceSemi = shareSemi + ps[c] + ss[c] + ms[c] - eSemi - baseSemi;
      double surplusIrr = 0.0, pumpIrr = 0.0, balSurplusSemi = 0.0, pumpSemi = 0.0;
      if (balanceIrr >= 0) {
        surplusIrr = 0.0 + balanceIrr;
      } else {
        pumpIrr = 0.0 + (balanceIrr * flag);
      }
      if (balanceSemi >= 0) {
        balSurplusSemi = 0.0 + balanceSemi;
      } else {
        pumpSemi = 0.0 + (balanceSemi * flag);
      }
      const double potentialIrr = baseIrr + surplusIrr;
      const double capIrr = maxIrr[j] * baseIrr;
      const double potentialSemi = baseSemi + balSurplusSemi + surplusSemi;
      const double capSemi = maxSemi[j] * baseSemi;
      oLeak[c] = leakage;
      oInfIrr[c] = potentialIrr >= capIrr ? 0.0 + capIrr : 0.0 + potentialIrr;
      oInfSemi[c] = potentialSemi >= capSemi ? 0.0 + capSemi : 0.0 + potentialSemi;
      oPumpIrr[c] = pumpIrr;
      oPumpSemi[c] = pumpSemi;
    }
  }
  for (Grid* g : {&diversion, &etIrr, &etSemi, &pptIrr, &pptSemi, &soilIrr, &soilSemi, &muniSemi}) {
    release(g->block);
  }

  // Each table formatted once, written to every file that shows it, then let go.
  char oneMinus[40];
  *writeDouble(oneMinus, 1.0 - toDouble(leakageLine)) = '\0';
  struct Output {
    const char* prefix;
    const char* suffix;
    const char* name;
    std::string sfac;
  };
  const struct {
    Grid* table;
    std::vector<Output> files;
  } work[] = {
      {&pumpingIrr, {{"mf6-", "-pumping_rates-irr.ts", "pump_irr", "1"}}},
      {&pumpingSemi, {{"mf6-", "-pumping_rates-semi.ts", "pump_sem", "1"}}},
      {&leakageRates,
       {{"mf6-", "-canal_leakage_rates-a-canal_dist.ts", "leaka", leakageLine},
        {"mf6-", "-canal_leakage_rates-b-area_dist.ts", "leakb", oneMinus}}},
      {&infiltrationIrr,
       {{"mf6-", "-infiltration_rates-irr.ts", "infl_irr", "1"},
        {"dummy-", "-infiltration_rates-ex_runoff_irr.txt", "ex_runoff_irr", "1"}}},
      {&infiltrationSemi,
       {{"mf6-", "-infiltration_rates-semi.ts", "infl_sem", "1"},
        {"dummy-", "-infiltration_rates-ex_runoff_semi.txt", "ex_runoff_semi", "1"}}},
  };
  File body;
  for (const auto& w : work) {
    composeBody(*w.table, body);
    release(w.table->block);
    for (const Output& o : w.files) {
      writeFile(o.prefix + tag + o.suffix, composeHead(landCount, o.name, o.sfac), body);
    }
  }
  return 0;
}
