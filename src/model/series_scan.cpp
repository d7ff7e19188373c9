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
#include <cstring>
#include <new>
#include <vector>

#include "errors.h"
#include "inputs/files.h"
#include "model/model.h"
#include "numbers/numbers.h"
#include "output/timeseries.h"
#include "platform/platform.h"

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

// Hands each line of the file at `path` to `onLine(line, lineNumber)`,
// without its line end, until it returns false. The file is read a block at
// a time into one buffer: the time-series files together are as large as a
// run's output, and holding one whole would cost more in fresh pages than
// the reading itself. A line longer than the block grows it. The files are
// cropzone-ts's own, ASCII with "\n" line ends, so no block boundary can
// split a character that matters: a byte outside ASCII fails as the number
// or name it is part of. Memory that runs out meanwhile is the file's
// failure (outOfMemoryError).
template <typename OnLine>
void forEachLine(const std::string& path, std::string_view tag, OnLine onLine) try {
  platform::FileHandle file;
  try {
    file = platform::openForReading(path);
  } catch (const FileError& error) {
    throw FileError(error.message, error.path, error.errorNumber, error.systemText,
                    "(cropzone-mf6 reads the time-series files that cropzone-ts writes: run "
                    "cropzone-ts " + std::string(tag) + " first)");
  }
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  std::vector<char> block(kBlock);
  std::size_t filled = 0, lineNumber = 0;
  for (;;) {
    if (filled == block.size()) block.resize(block.size() * 2);
    const std::size_t got = platform::readSome(file, block.data() + filled,
                                               block.size() - filled, path);
    const std::size_t scanned = filled;  // no line end before it: a partial line
    filled += got;
    std::size_t start = 0;
    const auto lineEnd = [&](std::size_t from) {
      return static_cast<const char*>(std::memchr(block.data() + from, '\n', filled - from));
    };
    for (const char* at = lineEnd(scanned); at != nullptr;
         at = lineEnd(static_cast<std::size_t>(at - block.data()) + 1)) {
      const std::size_t end = static_cast<std::size_t>(at - block.data());
      std::string_view line(block.data() + start, end - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!onLine(line, ++lineNumber)) return;
      start = end + 1;
    }
    if (got == 0) {
      if (start < filled) onLine(std::string_view(block.data() + start, filled - start), ++lineNumber);
      return;
    }
    std::memmove(block.data(), block.data() + start, filled - start);
    filled -= start;
  }
} catch (const std::bad_alloc&) {
  throw outOfMemoryError(path);
}

}  // namespace

std::vector<std::optional<FirstFlow>> firstFlows(const std::string& path, TargetId target,
                                                 const std::vector<double>& times,
                                                 const std::vector<bool>& wanted,
                                                 std::string_view tag) {
  const std::size_t lands = wanted.size();
  std::vector<std::optional<FirstFlow>> found(lands);
  std::size_t missing = 0;  // land units wanted and not yet found
  for (const bool w : wanted) missing += w;

  double sfac = 1;
  bool haveNames = false;
  bool inSeries = false;
  std::size_t period = 0;
  bool closed = false;
  forEachLine(path, tag, [&](std::string_view line, std::size_t lineNumber) {
    std::size_t at = 0;
    const std::string_view first = nextWord(line, at);
    if (first.empty()) return true;
    if (!inSeries) {
      if (first == "NAMES") {
        std::size_t count = 0;
        for (std::string_view name = nextWord(line, at); !name.empty(); name = nextWord(line, at)) {
          ++count;
          if (count <= lands && name != seriesName(count, target)) {
            throw RuleError("column " + std::to_string(count) + " is named " + quoted(name) +
                                ", not " + seriesName(count, target) + ": " + again(tag),
                            Where{spacedName(path), lineNumber});
          }
        }
        if (count != lands) {
          throw RuleError("has " + std::to_string(count) + " column(s) but the stress table " +
                              std::to_string(lands) + " land unit(s): " + again(tag),
                          Where{spacedName(path), lineNumber});
        }
        haveNames = true;
      } else if (first == "SFAC") {
        sfac = textToDouble(nextWord(line, at), Where{spacedName(path), lineNumber});
      } else if (first == "BEGIN" && nextWord(line, at) == "timeseries") {
        if (!haveNames) throw RuleError("has no NAMES line: " + again(tag), Where{spacedName(path), lineNumber});
        inSeries = true;
      }
      return true;
    }
    if (first == "END") return false;
    const double time = textToDouble(first, Where{spacedName(path), lineNumber, 1});
    if (period == times.size()) {
      if (time != static_cast<double>(kEndMarker)) {
        throw RuleError("has more rows than the stress table's " + std::to_string(times.size()) +
                            " periods: " + again(tag),
                        Where{spacedName(path), lineNumber, 1});
      }
      closed = true;
      return true;
    }
    if (time != times[period]) {
      throw RuleError("period " + std::to_string(period + 1) + " starts at " + numberToText(time) +
                          " here but at " + numberToText(times[period]) +
                          " in the stress table: " + again(tag),
                      Where{spacedName(path), lineNumber, 1});
    }
    if (missing != 0) {
      std::size_t land = 0;
      for (std::string_view word = nextWord(line, at); !word.empty() && land < lands;
           word = nextWord(line, at), ++land) {
        if (!wanted[land] || found[land]) continue;
        const double value = textToDouble(word, Where{spacedName(path), lineNumber, land + 2}) * sfac;
        if (value != 0) {
          found[land] = FirstFlow{period, lineNumber, value};
          if (--missing == 0) break;
        }
      }
    }
    ++period;
    return true;
  });
  if (!closed) {
    throw RuleError("has " + std::to_string(period) + " period row(s) and no closing row where "
                        "the stress table has " + std::to_string(times.size()) + ": " + again(tag),
                    Where{spacedName(path)});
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
                          spacedName(cells.path) +
                          ": its water would not reach the model (add its cells, or a row \"" +
                          std::to_string(land) + "," + name +
                          "\" with the cell left empty to leave it out on purpose)",
                      Where{spacedName(path), flow->line, land + 1});
    }
  }
}

}  // namespace cropzone::model
