// cropzone-generate-observations: the observation CSVs MODFLOW 6 writes for
// a scenario's model side, as if the model had applied the balance exactly,
// for the benchmark of cropzone-report --observed.
//
//   cropzone-generate-observations DIR TAG OUT
//
// Reads, in DIR, what a MODFLOW 6 simulation would read of the model side
// that cropzone-mf6 wrote for TAG: the time steps of the TDIS file
// (mf6-TAG.tdis), and for each package file (mf6-TAG-*.wel, mf6-TAG-*.rch)
// its time-series files, its observation file and its rows (the series each
// boundary name takes). Writes into OUT each observation file's CSV: the
// header "time" and the observation names (in capitals, as MODFLOW 6 keeps
// them), then one row per time step: the time step's end and, for each
// observation, the flow of its boundary name, which is the series' value for
// the stress period times its file's scale factor (the cells' multipliers
// add up to 1). Numbers are written as MODFLOW 6 writes them: the time as
// Fortran's G20.13, the values as G0 (17 significant digits), both without
// the blanks around them.
//
// Beside them it writes what a finished run leaves where MODFLOW 6 ran, for
// the report's check of the run: the simulation's name file, naming a copy
// of the TDIS file, and its listing, ending in normal termination.
//
// It reads the files as MODFLOW 6 reads them, word by word, and shares no
// code with the programs it feeds.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "cropzone-generate-observations: %s\n", message.c_str());
  std::exit(2);
}

std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

double number(const std::string& word, const std::string& where) {
  char* end = nullptr;
  const double value = std::strtod(word.c_str(), &end);
  if (word.empty() || *end != '\0') fail(where + ": not a number: " + word);
  return value;
}

// The lines of a MODFLOW 6 input file without comments and blank lines.
std::vector<std::vector<std::string>> inputLines(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path.string());
  std::vector<std::vector<std::string>> lines;
  for (std::string line; std::getline(in, line);) {
    const std::size_t comment = line.find_first_of("#!");
    std::vector<std::string> w = words(line.substr(0, comment));
    if (!w.empty()) lines.push_back(std::move(w));
  }
  return lines;
}

// The end of every time step, and its stress period, from the TDIS file's
// PERIODDATA (PERLEN NSTP TSMULT), as MODFLOW 6 steps through them.
struct TimeStep {
  double end;
  std::size_t period;
};

std::vector<TimeStep> timeSteps(const fs::path& tdis) {
  std::vector<TimeStep> steps;
  bool inPeriods = false;
  double total = 0;
  std::size_t period = 0;
  for (const auto& w : inputLines(tdis)) {
    if (upper(w[0]) == "BEGIN" && w.size() > 1 && upper(w[1]) == "PERIODDATA") inPeriods = true;
    else if (upper(w[0]) == "END") inPeriods = false;
    else if (inPeriods) {
      if (w.size() < 3) fail(tdis.string() + ": a PERIODDATA row needs PERLEN NSTP TSMULT");
      const double length = number(w[0], tdis.string());
      const auto count = static_cast<std::size_t>(number(w[1], tdis.string()));
      const double multiplier = number(w[2], tdis.string());
      double step = multiplier == 1.0
                        ? length / static_cast<double>(count)
                        : length * (1.0 - multiplier) / (1.0 - std::pow(multiplier, static_cast<double>(count)));
      for (std::size_t i = 0; i < count; ++i) {
        total += step;
        steps.push_back({total, period});
        step *= multiplier;
      }
      ++period;
    }
  }
  return steps;
}

// A time-series file read one data row at a time: its scale factor, its
// names, and the values of the current row.
struct SeriesFile {
  std::ifstream in;
  std::string path;
  double factor = 1;
  std::map<std::string, std::size_t> columns;  // NAMES, in capitals
  std::vector<double> row;

  explicit SeriesFile(const fs::path& file) : in(file, std::ios::binary), path(file.string()) {
    if (!in) fail("cannot read " + path);
    for (std::string line; std::getline(in, line);) {
      const std::vector<std::string> w = words(line);
      if (w.empty()) continue;
      const std::string key = upper(w[0]);
      if (key == "NAMES") {
        for (std::size_t i = 1; i < w.size(); ++i) columns[upper(w[i])] = i - 1;
      } else if (key == "SFAC" && w.size() > 1) {
        factor = number(w[1], path);
      } else if (key == "BEGIN" && w.size() > 1 && upper(w[1]) == "TIMESERIES") {
        return;
      }
    }
    fail(path + ": no timeseries block");
  }

  // The next data row's values, without its time.
  void next() {
    std::string line;
    if (!std::getline(in, line)) fail(path + ": fewer rows than stress periods");
    row.clear();
    const char* p = line.c_str();
    char* end = nullptr;
    std::strtod(p, &end);  // the time
    for (p = end;; p = end) {
      const double value = std::strtod(p, &end);
      if (end == p) break;
      row.push_back(value);
    }
  }
};

// One observation: the series value it takes, by file and column.
struct Observed {
  std::string name;
  SeriesFile* file;
  std::size_t column;
};

// Fortran's G editing of `value` with `digits` significant digits, as
// gfortran writes it, without the blanks: fixed notation while the rounded
// value is at least 0.1 and below 10^digits, else "0.ddd" and the exponent
// (G0: "E" and its digits; Gw.d: "E" and two digits, or three digits
// without the "E").
std::string fortranG(double value, int digits, bool minimalExponent) {
  std::string out = std::signbit(value) ? "-" : "";
  value = std::fabs(value);
  if (value == 0) return out + "0." + std::string(static_cast<std::size_t>(digits - 1), '0');
  char text[64];
  const char* end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, digits - 1).ptr;
  // "d.ddd...e+XX"
  std::string mantissa;
  for (const char* p = text; p != end && *p != 'e'; ++p) {
    if (*p != '.') mantissa += *p;
  }
  const char* e = text;
  while (*e != 'e') ++e;
  int exponent = 0;
  std::from_chars(e + (e[1] == '+' ? 2 : 1), end, exponent);
  const int whole = exponent + 1;  // 10^(whole - 1) <= value < 10^whole
  if (whole >= 0 && whole <= digits) {
    if (whole == 0) return out + "0." + mantissa;
    return out + mantissa.substr(0, static_cast<std::size_t>(whole)) + "." +
           mantissa.substr(static_cast<std::size_t>(whole));
  }
  out += "0." + mantissa;
  const int shown = whole;
  const std::string magnitude = std::to_string(std::abs(shown));
  const char sign = shown < 0 ? '-' : '+';
  if (minimalExponent) return out + "E" + sign + magnitude;
  if (magnitude.size() <= 2) return out + "E" + sign + (magnitude.size() == 1 ? "0" : "") + magnitude;
  return out + sign + magnitude;
}

void generate(const fs::path& dir, const std::string& tag, const fs::path& out) {
  const std::vector<TimeStep> steps = timeSteps(dir / ("mf6-" + tag + ".tdis"));
  std::error_code error;
  fs::create_directories(out, error);
  if (error) fail("cannot make " + out.string() + ": " + error.message());
  const std::string prefix = "mf6-" + tag + "-";
  std::vector<fs::path> packages;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    const std::string extension = entry.path().extension().string();
    if (name.rfind(prefix, 0) == 0 && (extension == ".wel" || extension == ".rch")) {
      packages.push_back(entry.path());
    }
  }
  if (packages.empty()) fail("no package files " + prefix + "*.wel or *.rch in " + dir.string());
  for (const fs::path& package : packages) {
    // OPTIONS: TS6 FILEIN and OBS6 FILEIN; PERIOD 1: each row's series name
    // (its third word from the end) and boundary name (its last).
    std::vector<std::unique_ptr<SeriesFile>> files;
    std::string observationFile;
    std::map<std::string, std::string> seriesOf;  // boundary name -> series name, in capitals
    std::string block;
    for (const auto& w : inputLines(package)) {
      const std::string key = upper(w[0]);
      if (key == "BEGIN" && w.size() > 1) block = upper(w[1]);
      else if (key == "END") block.clear();
      else if (block == "OPTIONS" && key == "TS6" && w.size() > 2) files.push_back(std::make_unique<SeriesFile>(dir / w[2]));
      else if (block == "OPTIONS" && key == "OBS6" && w.size() > 2) observationFile = w[2];
      else if (block == "PERIOD" && w.size() >= 4) seriesOf[upper(w.back())] = upper(w[w.size() - 3]);
    }
    if (observationFile.empty()) continue;
    std::string csv;
    std::vector<Observed> observed;
    for (const auto& w : inputLines(dir / observationFile)) {
      const std::string key = upper(w[0]);
      if (key == "BEGIN" && w.size() > 3 && upper(w[1]) == "CONTINUOUS") csv = w[3];
      else if (key != "END" && w.size() >= 3) {
        const auto series = seriesOf.find(upper(w[2]));
        if (series == seriesOf.end()) fail(observationFile + ": no row of boundary name " + w[2]);
        Observed o{upper(w[0]), nullptr, 0};
        for (const auto& file : files) {
          if (const auto column = file->columns.find(series->second); column != file->columns.end()) {
            o.file = file.get();
            o.column = column->second;
          }
        }
        if (o.file == nullptr) fail("no time-series file of " + package.string() + " has " + series->second);
        observed.push_back(std::move(o));
      }
    }
    std::FILE* target = std::fopen((out / csv).string().c_str(), "wb");
    if (target == nullptr) fail("cannot write " + (out / csv).string());
    std::string line = "time";
    for (const Observed& o : observed) line += "," + o.name;
    line += '\n';
    std::size_t rowsRead = 0;  // of each time-series file: row i is stress period i's
    for (const TimeStep& step : steps) {
      for (; rowsRead <= step.period; ++rowsRead) {
        for (const auto& file : files) file->next();
      }
      line += fortranG(step.end, 13, false);
      for (const Observed& o : observed) {
        if (o.column >= o.file->row.size()) fail(o.file->path + ": a row shorter than its NAMES");
        line += ',';
        line += fortranG(o.file->row[o.column] * o.file->factor, 17, true);
      }
      line += '\n';
      if (std::fwrite(line.data(), 1, line.size(), target) != line.size()) fail("cannot write " + csv);
      line.clear();
    }
    if (std::fclose(target) != 0) fail("cannot write " + csv);
  }
  // The run that wrote them: the report reads the simulation in OUT, since
  // it holds mfsim.nam, and compares nothing unless its listing ended well.
  const std::string tdis = "mf6-" + tag + ".tdis";
  fs::copy_file(dir / tdis, out / tdis, fs::copy_options::overwrite_existing, error);
  if (error) fail("cannot copy " + (dir / tdis).string() + ": " + error.message());
  const auto writeText = [&](const std::string& name, const std::string& text) {
    std::FILE* file = std::fopen((out / name).string().c_str(), "wb");
    if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size() ||
        std::fclose(file) != 0) {
      fail("cannot write " + (out / name).string());
    }
  };
  writeText("mfsim.nam", "BEGIN OPTIONS\nEND OPTIONS\n\nBEGIN TIMING\n  TDIS6 " + tdis +
                             "\nEND TIMING\n\nBEGIN MODELS\nEND MODELS\n");
  writeText("mfsim.lst", " Written by cropzone-generate-observations for the benchmark.\n\n"
                         " Normal termination of simulation.\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) fail("usage: cropzone-generate-observations DIR TAG OUT");
  generate(argv[1], argv[2], argv[3]);
  return 0;
}
