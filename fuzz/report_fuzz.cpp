// Fuzzes the report on small random scenarios: run inputs built in memory
// as readRunInputs would leave them, through collectReport and the three
// composers. Whatever the values (near the largest double, subnormal, zero,
// negative, infinite, NaN) and whatever the texts from outside (a tag, a
// TDIS file's name and time unit, the leakage fraction's line), the report
// must finish, or fail with one of the program's errors in one line; its
// page must stay within a bound derived from the scenario's size, have one
// chart per row of the chart table, place every SVG coordinate inside the
// drawing, show no control or invisible character, and be the same bytes
// when made again; and the CSV files must hold every sum and volume, exactly.
//
// The input is read from the front, one byte per choice (0 once it has run
// out), so that a seed can be written by hand:
//   - periods (byte % 9), land units (byte % 7), the tag (a length byte % 13,
//     then its bytes; "/" becomes "_"), the first period time, and a step to
//     the next time for each period (a number each);
//   - per stress table in the order of kDatasets: after "diversion" a shape
//     byte (% 9: / 3 rows one fewer, as many or one more than the periods;
//     % 3 cells one fewer, as many or one more than the land units), then a
//     fill byte (even: one number for every value cell; odd: a number for
//     each cell in turn);
//   - per parameter file in the order of kParameterKeys: for the seven
//     per-land files the scalar line, a fill byte (% 4: 0 one number for
//     every land unit; 1 a number for each; 2 as 0, the last line missing;
//     3 as 0, the middle land unit's line no number) and the numbers; for
//     the leakage fraction a byte (% 4: 0 a number; 1 a number followed by
//     U+0085, which reads as white space; 2 an empty file; 3 "35 %"), then
//     the number for 0 and 1; for the steady-state factors three numbers;
//   - the season file: a byte (% 3: 0 every flag 1; 1 a flag byte for each
//     period, % 4 - 1; 2 as 0, the last line missing);
//   - the TDIS file: a byte, odd when given, then its name and its time unit
//     (as the tag), a byte (% 3: one period fewer, as many or one more than
//     the tables, at least one) and a length for each period.
// A number is one byte: below 128 one of kSpecial (byte % its size), else
// the next 8 bytes, most significant first, as a double's bits.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"
#include "inputs/run_inputs.h"
#include "numbers/numbers.h"
#include "reference.h"
#include "report/charts.h"
#include "report/report.h"
#include "run/run.h"

namespace ref = cropzone::reference;
using namespace cropzone;

namespace {

// The choices of a scenario, read from the front of the fuzzer's bytes.
struct Choices {
  std::string_view bytes;
  std::size_t at = 0;

  unsigned byte() { return at < bytes.size() ? static_cast<unsigned char>(bytes[at++]) : 0u; }

  double number() {
    // Values that random bits rarely hit, each there for a reason.
    static constexpr double kSpecial[] = {
        0.0, -0.0, 1.0, 0.5, 0.25, 2.0, 10.0, 31.0, -1.0,
        DBL_MAX,                   // a common no-data value
        -DBL_MAX,
        8e307,                     // from here a round axis above it passed DBL_MAX
        1e300,                     // the largest value a chart draws
        1.0000000000000002e300,    // the next one up, left out
        5e-324,                    // the smallest subnormal: an axis step of 0
        -5e-324,
        2.2250738585072014e-308,   // the smallest normal
        1e-310,
        INFINITY, -INFINITY, NAN,
        99999998.0,                // just below the least end marker, as a time
    };
    const unsigned b = byte();
    if (b < 128) return kSpecial[b % std::size(kSpecial)];
    std::uint64_t bits = 0;
    for (int k = 0; k < 8; ++k) bits = bits << 8 | byte();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

  std::string text() {
    const std::size_t length = byte() % 13;
    std::string out;
    for (std::size_t k = 0; k < length; ++k) out += static_cast<char>(byte());
    return out;
  }
};

// A line file holding `text`, as readLines leaves it.
LineList lineList(const std::string& path, std::string_view text) {
  LineList list{path, allocateBuffer(text.size()), {}};
  std::memcpy(list.bytes.data.get(), text.data(), text.size());
  list.bytes.size = text.size();
  list.lines = splitLines(list.bytes.view());
  return list;
}

std::string line(double value) { return numberToText(value) + "\n"; }

// The scenario of the choices, as readRunInputs would leave it; nullopt
// where it would have refused the inputs (a tag with "/" aside, which is
// mended). Row i of a table past the periods has the time 1e6 + i.
std::optional<RunInputs> scenario(Choices& in, std::optional<report::TimeDiscretisation>& tdis) {
  RunInputs run;
  const std::size_t periods = in.byte() % 9;
  const std::size_t lands = in.byte() % 7;
  run.tag = in.text();
  for (char& c : run.tag) c = c == '/' ? '_' : c;

  std::vector<double> times;
  double time = in.number();
  for (std::size_t i = 0; i < periods; ++i) {
    times.push_back(time);
    time += in.number();
  }
  for (std::size_t k = 0; k < kDatasets.size(); ++k) {
    // "diversion" sets the periods and land units; the others may have a
    // row or a cell fewer or more.
    const unsigned shape = k == 0 ? 4 : in.byte() % 9;
    const std::size_t rows = shape / 3 == 0 ? periods - std::min<std::size_t>(periods, 1)
                                            : periods + shape / 3 - 1;
    const std::size_t cells = lands + shape % 3;  // with the time: lands - 1, lands or lands + 1
    const bool each = in.byte() % 2 == 1;
    const double same = each ? 0.0 : in.number();
    Table& table = run.stress[k].table;
    run.stress[k].path = stressFileName(kDatasets[k].name, run.tag);
    for (std::size_t i = 0; i < rows; ++i) {
      table.cells.push_back(i < times.size() ? times[i] : 1e6 + static_cast<double>(i));
      for (std::size_t j = 1; j < cells; ++j) table.cells.push_back(each ? in.number() : same);
      endRow(table);
    }
    if (k == 0) {
      try {
        requirePeriods(run.stress[0]);
      } catch (const RuleError&) {
        return std::nullopt;
      }
    }
  }

  for (std::size_t k = 0; k < kParameterFileCount; ++k) {
    const std::string path = parameterFileName(kParameterKeys[k]);
    std::string text;
    if (k == kLeakageDistribution) {
      switch (in.byte() % 4) {
        case 0: text = line(in.number()); break;
        case 1: text = numberToText(in.number()) + "\xC2\x85\n"; break;
        case 2: break;
        default: text = "35 %\n";
      }
    } else if (k == kSsFactors) {
      for (int n = 0; n < 3; ++n) text += line(in.number());
    } else {
      text = line(in.number());
      const unsigned fill = in.byte() % 4;
      const double same = fill == 1 ? 0.0 : in.number();
      for (std::size_t j = 0; j < lands; ++j) {
        if (fill == 2 && j + 1 == lands) break;
        text += fill == 3 && j == lands / 2 ? "x\n" : line(fill == 1 ? in.number() : same);
      }
    }
    run.parameters[k] = lineList(path, text);
  }
  try {
    run.scalars = convertScalars(run.parameters);
  } catch (const std::exception&) {
    return std::nullopt;  // the run ends before the report would begin
  }

  std::string season;
  const unsigned seasonFill = in.byte() % 3;
  for (std::size_t i = 0; i < periods; ++i) {
    if (seasonFill == 2 && i + 1 == periods) break;
    season += seasonFill == 0 ? "1\n" : std::to_string(static_cast<int>(in.byte() % 4) - 1) + "\n";
  }
  run.season = lineList(seasonFileName(run.tag), season);

  for (StressTable& table : run.stress) {
    try {
      requireRectangular(table.table, table.path);
    } catch (const RuleError&) {
      return std::nullopt;
    }
  }

  if (in.byte() % 2 == 1) {
    report::TimeDiscretisation t;
    t.path = in.text();
    t.timeUnits = in.text();
    // As many periods as the tables, one fewer or one more; at least one.
    const std::size_t count = std::max<std::size_t>(periods + in.byte() % 3, 2) - 1;
    for (std::size_t i = 0; i < count; ++i) {
      t.lengths.push_back(in.number());
      t.lines.push_back(i + 5);
    }
    tdis = std::move(t);
  }
  return run;
}

// An error must be one of the program's, reported on one line that shows
// every character.
void checkError(const std::exception& error) {
  const bool ours = dynamic_cast<const ConversionError*>(&error) != nullptr ||
                    dynamic_cast<const IndexError*>(&error) != nullptr ||
                    dynamic_cast<const RuleError*>(&error) != nullptr ||
                    dynamic_cast<const FileError*>(&error) != nullptr;
  ref::check(ours, "an error of no kind the program reports", error.what());
  for (const char c : std::string_view(error.what())) {
    ref::check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "control byte in a report",
               error.what());
  }
}

// The most bytes a page of this scenario may take. Every text from outside
// shows in at most 7 characters a byte (a byte 0x1F as "\u{1F}", a quote as
// \&quot;) and 12 for its quotes; the tag and the file names made from it
// appear in at most about a hundred places (ten per check), the TDIS texts
// in a handful. Per period: a column in each per-period chart, a row of the
// closure table; per land unit: a bar in each bar chart; per pair: a run of
// the heat map. Whatever the periods, each chart along the time has its rows
// of period numbers (no more than fit side by side) and of round times
// (about ten): some 6 kB a chart, in the fixed part.
std::size_t pageBound(const report::ReportData& data) {
  std::size_t outside = data.tag.size() * 110 + data.leakageFractionText.size() * 2;
  if (data.tdis) outside += (data.tdis->path.size() + data.tdis->timeUnits.size()) * 6;
  const std::size_t periods = data.periods.size();
  const std::size_t lands = data.landVolumes.size();
  return 110'000 + 7 * outside + periods * 2'500 + lands * 800 + periods * lands * 120;
}

bool sameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

// The CSV text holds `rows` rows after its header, and each holds `values(r)`
// from column `first` on, in a form that reads back to the same bits.
template <class Values>
void checkCsv(std::string_view text, std::size_t rows, std::size_t first, Values values) {
  const std::vector<std::string_view> lines = ref::split(text, "\n");
  ref::check(lines.size() == rows + 2 && lines.back().empty(), "CSV row count", text);
  for (std::size_t r = 0; r < rows; ++r) {
    const std::vector<std::string_view> cells = ref::split(lines[r + 1], ",");
    const std::vector<double> want = values(r);
    ref::check(cells.size() == first + want.size(), "CSV cell count", lines[r + 1]);
    for (std::size_t c = 0; c < want.size(); ++c) {
      double back = 0;
      ref::check(parseDouble(cells[first + c], back) && sameBits(back, want[c]), "CSV value",
                 lines[r + 1]);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Choices choices{std::string_view(reinterpret_cast<const char*>(data), size)};
  std::optional<report::TimeDiscretisation> tdis;
  std::optional<RunInputs> inputs = scenario(choices, tdis);
  if (!inputs) return 0;
  const Scenario loaded = scenarioFrom(std::move(*inputs));

  report::ReportData report;
  try {
    report = report::collectReport(loaded, tdis);
  } catch (const std::exception& error) {
    checkError(error);
    return 0;
  }
  const std::string page = report::composeHtml(report);
  const std::string periods = report::composePeriodsCsv(report);
  const std::string lands = report::composeLandsCsv(report);

  ref::check(page.size() <= pageBound(report), "page larger than its bound",
             std::to_string(page.size()) + " > " + std::to_string(pageBound(report)));
  ref::check(page.starts_with("<!DOCTYPE html>\n") && page.ends_with("</main>\n</body>\n</html>\n"),
             "page not whole");
  std::size_t charts = 0;
  for (std::size_t at = page.find("<svg "); at != std::string::npos; at = page.find("<svg ", at + 1)) {
    ++charts;
  }
  ref::check(charts == report::kChartCount, "chart count", std::to_string(charts));
  if (const std::vector<std::string> bad = ref::badCoordinates(page); !bad.empty()) {
    ref::fail("coordinate outside the drawing", bad.front());
  }
  ref::check(ref::unshownCharacters(page).empty(), "a character that does not show");

  checkCsv(periods, report.periods.size(), 1, [&](std::size_t r) {
    const report::PeriodSums& p = report.periods[r];
    std::vector<double> row{p.time, static_cast<double>(p.seasonFlag)};
    row.insert(row.end(), p.sums.begin(), p.sums.end());
    return row;
  });
  checkCsv(lands, report.landVolumes.size(), 1, [&](std::size_t r) {
    std::vector<double> row(report.landVolumes[r].begin(), report.landVolumes[r].end());
    row.push_back(report.periods.back().length);
    return row;
  });

  // The same inputs give the same bytes.
  const report::ReportData again = report::collectReport(loaded, tdis);
  ref::check(report::composeHtml(again) == page, "page differs when made again");
  ref::check(report::composePeriodsCsv(again) == periods, "periods CSV differs when made again");
  ref::check(report::composeLandsCsv(again) == lands, "lands CSV differs when made again");
  return 0;
}
