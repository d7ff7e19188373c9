// The observations of a case: the measured data, where the forward run
// leaves each value, and the instructions by which PEST++ finds it.
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>

#include "inputs/files.h"
#include "mf6/text.h"
#include "numbers/numbers.h"
#include "pest/pest.h"
#include "mf6/blocks.h"
#include "pest/text_table.h"

namespace cropzone::pest {

namespace {

// A name as PEST++ may hold it: small letters, digits and "_.-", every
// other character "_" (PEST++ refuses brackets, parentheses, the markers
// and spaces in an instruction's observation name).
std::string pestWord(std::string_view text) {
  // Lowering the case first lets the test below look for small letters only. "Head (1)" becomes
  // "head__1_". Different names can end up alike, which planObservations settles when it names the
  // observations.
  std::string out = mf6::lowerCase(text);
  for (char& c : out) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
    if (!kept) c = '_';
  }
  return out;
}

// "A, B, C and 9 more", the first few of `names`.
std::string someNames(const std::vector<std::string>& names) {
  constexpr std::size_t kShown = 6;
  std::string text;
  for (std::size_t k = 0; k < names.size() && k < kShown; ++k) {
    // "and" stands before the last name only when the whole list is shown. Nine names give six
    // joined by commas, then "and 3 more"; an empty list gives an empty text.
    text += (k == 0 ? "" : k + 1 == names.size() ? " and " : ", ") + names[k];
  }
  if (names.size() > kShown) text += " and " + std::to_string(names.size() - kShown) + " more";
  return text;
}

}  // namespace

// Checks each row as it is read and throws a RuleError at the first one that is wrong, with its
// line and cell. Whether a name exists in the model is left to planObservations.
MeasuredFile parseMeasured(std::string_view text, const std::string& path) {
  MeasuredFile measured;
  measured.path = path;
  const TextTable table = readTextTable(text, path, {"name", "time", "value", "weight"}, 3);
  // Holds the line of the first row for each name and time, so that the message on a duplicate can
  // point to it.
  std::map<std::pair<std::string, double>, std::size_t> seen;
  for (const TextRow& row : table.rows) {
    Measurement m;
    m.line = row.line;
    m.name = std::string(row.cells[0]);
    if (m.name.empty()) {
      throw RuleError("names nothing: a row is the name of what was measured, its time and value",
                      Where{path, row.line, 1});
    }
    m.time = tableNumber(row.cells[1], "time", Where{path, row.line, 2});
    m.value = tableNumber(row.cells[2], "value", Where{path, row.line, 3});
    // The weight may be missing or empty, in which case the Measurement keeps its default.
    if (row.cells.size() > 3 && !row.cells[3].empty()) {
      m.weight = tableNumber(row.cells[3], "weight", Where{path, row.line, 4});
      // Written as a negated comparison so that a weight that is not a number is refused too.
      if (!(m.weight >= 0)) {
        throw RuleError("the weight " + numberToText(m.weight) +
                            " is below 0: a weight is 0 (recorded, not fitted) or more",
                        Where{path, row.line, 4});
      }
    }
    // Names are compared in capitals, so "Well1" and "WELL1" at time 10 are duplicates, while the
    // times must be exactly equal. When the key exists, emplace changes nothing and returns the
    // earlier entry.
    const auto [at, inserted] = seen.emplace(std::pair{mf6::upperCase(m.name), m.time}, m.line);
    if (!inserted) {
      throw RuleError(quoted(m.name) + " is measured at time " + numberToText(m.time) +
                          " on line " + std::to_string(at->second) + " already",
                      Where{path, row.line, 2});
    }
    measured.rows.push_back(std::move(m));
  }
  return measured;
}

MeasuredFile readMeasured(const std::string& path) {
  // The buffer has to stay alive while its view is parsed.
  const Buffer text = loadFile(path);
  return parseMeasured(text.view(), path);
}

// Turns each measurement into one observation, in the order of the rows, or throws at the first
// that cannot be found. The observations point into `measured`, so the caller must keep it alive
// and leave its rows unchanged for as long as they are used.
std::vector<Observation> planObservations(const MeasuredFile& measured,
                                          const std::vector<OutputCsv>& csvs) {
  // Every series by its name in capitals: MODFLOW 6 reads names so.
  std::map<std::string, std::vector<std::pair<std::size_t, std::size_t>>> byName;
  std::vector<std::string> modelNames, reportNames;
  for (std::size_t c = 0; c < csvs.size(); ++c) {
    for (std::size_t s = 0; s < csvs[c].series.size(); ++s) {
      auto& found = byName[mf6::upperCase(csvs[c].series[s].name)];
      // The names are gathered only for the error message below: each once, in the spelling met
      // first, apart for the model and the report.
      if (found.empty()) (csvs[c].fromModel ? modelNames : reportNames).push_back(csvs[c].series[s].name);
      found.emplace_back(c, s);
    }
  }
  std::vector<Observation> observations;
  std::set<std::string> taken;
  for (const Measurement& m : measured.rows) {
    const auto it = byName.find(mf6::upperCase(m.name));
    if (it == byName.end()) {
      throw RuleError(
          quoted(m.name) + " is no observation of the model" +
              (modelNames.empty() ? std::string(" (its observation files name none)")
                                  : " (its observation files name " + someNames(modelNames) + ")") +
              " and no term of the report (such as " +
              (reportNames.empty() ? std::string("pump_irr") : someNames(reportNames)) +
              ", or TERM:LAND for one land unit)",
          Where{measured.path, m.line, 1});
    }
    // A name that occurs twice is refused only when it is measured, as otherwise nothing depends
    // on which series is meant.
    if (it->second.size() > 1) {
      const OutputCsv& a = csvs[it->second[0].first];
      const OutputCsv& b = csvs[it->second[1].first];
      throw RuleError(quoted(m.name) + " is observed in " + displayName(a.label) + " (" +
                          mf6::placeText(a.series[it->second[0].second].declared) + ") and in " +
                          displayName(b.label) + " (" +
                          mf6::placeText(b.series[it->second[1].second].declared) +
                          "): give each observation a name of its own",
                      Where{measured.path, m.line, 1});
    }
    const auto [c, s] = it->second.front();
    const OutputCsv& csv = csvs[c];
    const Series& series = csv.series[s];
    // As with double names, a binary file matters only when a measured series is in it.
    if (csv.binary) {
      throw RuleError(quoted(m.name) + " is written to " + displayName(csv.label) +
                          " in binary (BINARY, " + mf6::placeText(series.declared) +
                          "), which PEST++ cannot read: write that block as a CSV",
                      Where{measured.path, m.line, 1});
    }
    // The time: one the CSV holds (to 1e-9 of the larger, as periods are
    // compared), else the two nearest.
    const auto after = std::lower_bound(csv.times.begin(), csv.times.end(), m.time);
    std::optional<std::size_t> step;
    if (after != csv.times.end() && mf6::sameTime(*after, m.time)) step = after - csv.times.begin();
    // lower_bound, which needs the times in ascending order, gives the first one not before the
    // measured time, but rounding can put the match just below it. With times 10, 20 and 30 and a
    // measured 20.000000001, `after` is at 30 and this test finds 20, which is step index 1.
    if (!step && after != csv.times.begin() && mf6::sameTime(*(after - 1), m.time)) {
      step = after - csv.times.begin() - 1;
    }
    if (!step) {
      std::string nearest;
      // `after` also gives the neighbours for the message; the ends are handled first, because
      // there one neighbour does not exist.
      if (csv.times.empty()) {
        nearest = "it writes none";
      } else if (after == csv.times.begin()) {
        nearest = "the first is " + numberToText(csv.times.front());
      } else if (after == csv.times.end()) {
        nearest = "the last is " + numberToText(csv.times.back());
      } else {
        nearest = "the nearest are " + numberToText(*(after - 1)) + " and " + numberToText(*after);
      }
      throw RuleError("the time " + numberToText(m.time) + " is not a time " + displayName(csv.label) +
                          " writes " + series.name + " at (" + csv.timesAre + "): " + nearest,
                      Where{measured.path, m.line, 2});
    }
    Observation o;
    o.measured = &m;
    o.csv = c;
    o.column = series.column;
    // A time can take several rows: with 4 rows per time, step index 2 and offset 3 the row is 2 *
    // 4 + 3 = 11, counted from 0 below the header.
    o.row = *step * csv.rowsPerTime + series.rowOffset;
    o.step = *step + 1;
    o.group = pestWord(series.name);
    // The step in the name counts from 1, so the third time of a model series "Well 1" is
    // "well_1_s3". The letter keeps model and report series of the same spelling apart.
    std::string name = o.group + (csv.fromModel ? "_s" : "_p") + std::to_string(o.step);
    // PEST++'s names are its own: two series that differ only in a
    // character PEST++ does not take get a number more.
    if (!taken.insert(name).second) {
      // A numbered name may be taken as well, so the count goes on until one is free: "a b" and
      // "a_b" at the first step give "a_b_s1" and "a_b_s1_2". Their group stays the same for both.
      for (std::size_t k = 2;; ++k) {
        const std::string other = name + "_" + std::to_string(k);
        if (taken.insert(other).second) {
          name = other;
          break;
        }
      }
    }
    o.name = std::move(name);
    observations.push_back(std::move(o));
  }
  return observations;
}

// Composes the instruction file for the CSV with index `csv`, taking only the observations planned
// for it. If there are none, the header line alone is returned.
std::string composeInstructions(const std::vector<Observation>& observations, std::size_t csv) {
  std::vector<const Observation*> mine;
  for (const Observation& o : observations) {
    if (o.csv == csv) mine.push_back(&o);
  }
  // PEST++ reads an output file forwards, so the observations must come by row and, within a row,
  // from left to right, whatever the order of the measurements.
  std::sort(mine.begin(), mine.end(), [](const Observation* a, const Observation* b) {
    return a->row != b->row ? a->row < b->row : a->column < b->column;
  });
  // The header names "~" as the marker character, which pestWord keeps out of the observation
  // names.
  std::string out = "pif ~\n";
  // The header is line 1; row r is line r + 2. The first advance counts
  // from just above line 1.
  std::size_t line = 0;
  for (std::size_t k = 0; k < mine.size();) {
    const std::size_t row = mine[k]->row;
    out += "l" + std::to_string(row + 2 - line);
    line = row + 2;
    std::size_t column = 0;  // the cursor is before the row's first cell
    for (; k < mine.size() && mine[k]->row == row; ++k) {
      // The column carries on from the previous observation in the row: columns 2 and 5 give two
      // "w", the first name, three more "w" and the second name.
      for (; column < mine[k]->column; ++column) out += " w";
      out += " !" + mine[k]->name + "!";
    }
    out += '\n';
  }
  return out;
}

}  // namespace cropzone::pest
