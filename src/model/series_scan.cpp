// The time-series files cropzone-ts wrote, read back only as far as the
// model side needs them: their columns and times against the stress
// periods, and where a land unit without cells first has water.
//
// The values come from the files rather than from a new walk of the
// balance: the walk needs every stress table read and converted (most of
// what cropzone-ts spends), while the files need their times read and, only
// for the few land units without cells, their values: the model side stays
// a small part of a run (bench/README.md measures it).
#include <cmath>
#include <new>

#include "errors.h"
#include "inputs/files.h"
#include "model/model.h"
#include "numbers/numbers.h"
#include "output/timeseries.h"

namespace cropzone::model {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The next word of `line` from `pos`, which is moved past it; empty at the end.
std::string_view nextWord(std::string_view line, std::size_t& pos) {
  while (pos < line.size() && isBlank(line[pos])) ++pos;
  const std::size_t start = pos;
  while (pos < line.size() && !isBlank(line[pos])) ++pos;
  return line.substr(start, pos - start);
}

std::string again(std::string_view tag) {
  return "the time-series files are not those of the stress table: run cropzone-ts " +
         std::string(tag) + " again";
}

}  // namespace

std::vector<std::optional<FirstFlow>> firstFlows(const std::string& path, TargetId target,
                                                 const std::vector<double>& times,
                                                 const std::vector<bool>& wanted,
                                                 std::string_view tag) {
  Buffer bytes;
  try {
    bytes = loadFile(path);
  } catch (const FileError& error) {
    throw FileError(error.message, error.path, error.errorNumber, error.systemText,
                    "(cropzone-mf6 reads the time-series files that cropzone-ts writes: run "
                    "cropzone-ts " + std::string(tag) + " first)");
  }
  const std::string_view text = decodeUtf8(bytes.view(), path);
  const std::size_t lands = wanted.size();
  std::vector<std::optional<FirstFlow>> found(lands);
  std::size_t missing = 0;  // land units wanted and not yet found
  for (const bool w : wanted) missing += w;

  double sfac = 1;
  bool haveNames = false;
  bool inSeries = false;
  std::size_t period = 0;
  bool closed = false;
  std::size_t pos = 0, lineNumber = 0;
  while (pos < text.size()) {
    const LineSpan span = nextLine(text, pos);
    pos = span.next;
    ++lineNumber;
    const std::string_view line = span.line;
    std::size_t at = 0;
    const std::string_view first = nextWord(line, at);
    if (first.empty()) continue;
    if (!inSeries) {
      if (first == "NAMES") {
        std::size_t count = 0;
        for (std::string_view name = nextWord(line, at); !name.empty(); name = nextWord(line, at)) {
          ++count;
          if (count <= lands && name != seriesName(count, target)) {
            throw RuleError("column " + std::to_string(count) + " is named " + quoted(name) +
                                ", not " + seriesName(count, target) + ": " + again(tag),
                            Where{path, lineNumber});
          }
        }
        if (count != lands) {
          throw RuleError("has " + std::to_string(count) + " column(s) but the stress table " +
                              std::to_string(lands) + " land unit(s): " + again(tag),
                          Where{path, lineNumber});
        }
        haveNames = true;
      } else if (first == "SFAC") {
        sfac = textToDouble(nextWord(line, at), Where{path, lineNumber});
      } else if (first == "BEGIN" && nextWord(line, at) == "timeseries") {
        if (!haveNames) throw RuleError("has no NAMES line: " + again(tag), Where{path, lineNumber});
        inSeries = true;
      }
      continue;
    }
    if (first == "END") break;
    const double time = textToDouble(first, Where{path, lineNumber, 1});
    if (period == times.size()) {
      if (time != static_cast<double>(kEndMarker)) {
        throw RuleError("has more rows than the stress table's " + std::to_string(times.size()) +
                            " periods: " + again(tag),
                        Where{path, lineNumber, 1});
      }
      closed = true;
      continue;
    }
    if (time != times[period]) {
      throw RuleError("period " + std::to_string(period + 1) + " starts at " + numberToText(time) +
                          " here but at " + numberToText(times[period]) +
                          " in the stress table: " + again(tag),
                      Where{path, lineNumber, 1});
    }
    if (missing != 0) {
      std::size_t land = 0;
      for (std::string_view word = nextWord(line, at); !word.empty() && land < lands;
           word = nextWord(line, at), ++land) {
        if (!wanted[land] || found[land]) continue;
        const double value = textToDouble(word, Where{path, lineNumber, land + 2}) * sfac;
        if (value != 0) {
          found[land] = FirstFlow{period, lineNumber, value};
          if (--missing == 0) break;
        }
      }
    }
    ++period;
  }
  if (!closed) {
    throw RuleError("has " + std::to_string(period) + " period row(s) and no closing row where "
                        "the stress table has " + std::to_string(times.size()) + ": " + again(tag),
                    Where{path});
  }
  return found;
}

void requireReachingFlows(const ModelPlan& plan, const CellsTable& cells,
                          const std::vector<double>& times, std::string_view tag) {
  for (std::size_t t = 0; t < kTargetCount; ++t) {
    const TargetId target = static_cast<TargetId>(t);
    if (!plan.needed[kTargets[t].package]) continue;
    std::vector<bool> wanted(plan.lands);
    for (std::size_t land = 1; land <= plan.lands; ++land) {
      const Assignment& a = plan.of(land, target);
      wanted[land - 1] = a.boundaries.empty() && a.leftOutLine == 0;
    }
    const std::string path = outputName(kOutputs[kTargets[t].output], tag);
    const std::vector<std::optional<FirstFlow>> found = firstFlows(path, target, times, wanted, tag);
    for (std::size_t land = 1; land <= plan.lands; ++land) {
      const std::optional<FirstFlow>& flow = found[land - 1];
      if (!flow) continue;
      const std::string name(kTargets[t].name);
      throw RuleError("land unit " + std::to_string(land) + " " + std::string(kTargets[t].verb) +
                          " " + numberToText(flow->value) + " in period " +
                          std::to_string(flow->period + 1) + " but has no " + name + " cell in " +
                          displayName(cells.path) +
                          ": its water would not reach the model (add its cells, or a row \"" +
                          std::to_string(land) + "," + name +
                          "\" with the cell left empty to leave it out on purpose)",
                      Where{path, flow->line, land + 1});
    }
  }
}

}  // namespace cropzone::model
