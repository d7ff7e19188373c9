/*
 * Reads, checks and writes the TDIS file of a MODFLOW 6 simulation, and sets its stress periods
 * against the start times of the stress tables. Both readers pass through fromText, which keeps a
 * period's length, step count, multiplier and line at the same index of parallel vectors; the
 * other functions count on that. compareStarts finds where the starts differ and whether one of
 * two common slips explains it, and steadyStateCause and timeUnitCause put its finding into words.
 * Times are sums of period lengths from 0, compared through sameTime.
 */
#include "mf6/tdis.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "errors.h"
#include "inputs/files.h"
#include "mf6/blocks.h"
#include "mf6/text.h"
#include "numbers/numbers.h"

namespace cropzone::mf6 {
namespace {

const std::string kIntegerRange = "from 1 to " + std::to_string(kMaxInteger);

// A whole number from 1 to kMaxInteger, or the error that says what MODFLOW 6
// takes.
std::int64_t countOf(std::string_view word, std::string_view what, std::string_view takes,
                     const Where& where, const InputText& file) {
  const std::optional<std::int64_t> value = readInteger(word);
  if (!value) {
    throw RuleError(std::string(what) + " " + shownWord(word, file) + " is no whole number: MODFLOW 6 "
                        "takes " + std::string(takes) + " as a whole number " + kIntegerRange,
                    where);
  }
  if (*value < 1 || *value > kMaxInteger) {
    // substr(5) drops "from " from the range, leaving "1 to ..." to follow "is outside".
    throw RuleError(std::string(what) + " " + std::string(word) + " is outside " +
                        kIntegerRange.substr(5) + ", " + std::string(takes) + " MODFLOW 6 takes",
                    where);
  }
  return *value;
}

// A finite real, at least `least` (above it when `strictly`).
double realOf(std::string_view word, std::string_view what, double least, bool strictly,
              std::string_view takes, const Where& where, const InputText& file) {
  const std::optional<double> value = readReal(word);
  const std::string fix = ": MODFLOW 6 takes " + std::string(takes);
  if (!value) {
    throw RuleError(std::string(what) + " " + shownWord(word, file) + " is no number" + fix, where);
  }
  // This has to come before the comparison with `least`: a NaN compares false with everything and
  // would pass it.
  if (!std::isfinite(*value)) {
    throw RuleError(std::string(what) + " " + numberToText(*value) + " is not finite" + fix, where);
  }
  if (*value < least || (strictly && *value == least)) {
    throw RuleError(std::string(what) + " " + numberToText(*value) + " is " +
                        (strictly ? "not above " : "below ") + numberToText(least) + fix,
                    where);
  }
  return *value;
}

}  // namespace

// The pointer goes into kTimeUnits. A word that is no unit, the empty one of a file without
// TIME_UNITS included, gives nullptr.
const TimeUnit* timeUnit(std::string_view word) {
  for (const TimeUnit& unit : kTimeUnits) {
    if (isKeyword(word, upperCase(unit.word))) return &unit;
  }
  return nullptr;
}

std::string timeUnitList() {
  std::string list;
  for (const TimeUnit& unit : kTimeUnits) {
    if (!list.empty()) list += ", ";
    list += unit.word;
  }
  return list;
}

namespace {

// Blocks are taken in the order they stand, so NPER is compared with the number of rows only after
// the last block. The words are views into the text and are copied into the result, which outlives
// the text.
TimeDiscretisation fromText(const InputText& text, ModelFiles& files) {
  const std::string& path = text.path;
  TimeDiscretisation tdis;
  tdis.path = path;
  const std::vector<Block> blocks = readBlocks(text, files);
  std::optional<std::int64_t> nper;
  for (const Block& block : blocks) {
    if (block.name == "OPTIONS") {
      for (const BlockLine& line : block.lines) {
        std::size_t pos = 0;
        const std::string_view keyword = nextWord(line.text, pos);
        if (isKeyword(keyword, "TIME_UNITS")) {
          tdis.timeUnits = std::string(nextWord(line.text, pos));
        } else if (isKeyword(keyword, "START_DATE_TIME")) {
          tdis.startDateTime = std::string(nextWord(line.text, pos));
          tdis.startDateWhere = line.where();
        }
      }
    } else if (block.name == "DIMENSIONS") {
      for (const BlockLine& line : block.lines) {
        std::size_t pos = 0;
        if (!isKeyword(nextWord(line.text, pos), "NPER")) continue;
        nper = countOf(nextWord(line.text, pos), "NPER", "the number of stress periods",
                       line.where(), *line.file);
        tdis.nperLine = line.index + 1;
      }
    } else if (block.name == "PERIODDATA") {
      for (const BlockLine& line : block.lines) {
        const Where where = line.where();
        std::size_t pos = 0;
        const std::string_view perlen = nextWord(line.text, pos);
        const std::string_view nstp = nextWord(line.text, pos);
        const std::string_view tsmult = nextWord(line.text, pos);
        // The words are read in order, so an empty third one means a short line; whether the
        // second is empty too tells one value from two. Words after the third are not looked at.
        if (tsmult.empty()) {
          throw RuleError("a period takes three values, PERLEN NSTP TSMULT; this line has " +
                              std::to_string(nstp.empty() ? 1 : 2),
                          where);
        }
        // A length of 0 is accepted here, while a multiplier of 0 is refused below. Each row adds
        // one element to all four vectors, which keeps them in step.
        tdis.lengths.push_back(
            realOf(perlen, "PERLEN", 0, false, "a period length as a finite number from 0", where,
                   *line.file));
        tdis.steps.push_back(countOf(nstp, "NSTP", "the number of time steps", where, *line.file));
        tdis.multipliers.push_back(realOf(tsmult, "TSMULT", 0, true,
                                          "a time-step multiplier as a finite number above 0",
                                          where, *line.file));
        tdis.lines.push_back(line.index + 1);
        // Taken from the line and not from `path`, since PERIODDATA may stand in a file of its
        // own.
        tdis.periodsPath = line.file->path;
      }
    }
  }
  if (tdis.lengths.empty()) {
    throw IndexError("has no PERIODDATA rows (the lengths of the stress periods)", Where{path});
  }
  // A file without NPER passes: its rows alone give the number of periods. countOf has made the
  // value at least 1, so the cast to unsigned keeps it.
  if (nper && static_cast<std::uint64_t>(*nper) != tdis.lengths.size()) {
    throw IndexError("NPER is " + std::to_string(*nper) + " but PERIODDATA has " +
                         std::to_string(tdis.lengths.size()) + " row(s)",
                     Where{path, tdis.nperLine});
  }
  return tdis;
}

}  // namespace

TimeDiscretisation parseTdis(std::string_view text, const std::string& path) {
  ModelFiles files;
  return fromText(files.texts.emplace_back(inputText(text, path)), files);
}

TimeDiscretisation readTdis(const std::string& path, const std::string& directory) {
  ModelFiles files;
  files.directory = directory;
  const InputText& text = files.texts.emplace_back(readInputText(path));
  try {
    return fromText(text, files);
  } catch (const std::bad_alloc&) {
    throw outOfMemoryError(path);
  }
}

// NPER is written from the number of rows, so the result meets the check in fromText. The steps
// and multipliers must be as many as the lengths. The start date is not written.
std::string composeTdis(const TimeDiscretisation& tdis, std::string_view comment) {
  std::string out = commentLines(comment);
  if (!tdis.timeUnits.empty()) {
    out += "BEGIN OPTIONS\n  TIME_UNITS " + tdis.timeUnits + "\nEND OPTIONS\n\n";
  }
  out += "BEGIN DIMENSIONS\n  NPER " + std::to_string(tdis.lengths.size()) +
         "\nEND DIMENSIONS\n\nBEGIN PERIODDATA\n";
  for (std::size_t i = 0; i < tdis.lengths.size(); ++i) {
    out += "  " + numberToText(tdis.lengths[i]) + "  " + std::to_string(tdis.steps[i]) + "  " +
           numberToText(tdis.multipliers[i]) + "\n";
  }
  out += "END PERIODDATA\n";
  return out;
}

// Starts give one length fewer than there are periods: 0, 30 and 61 give 30 and 31, and the third
// has to come from elsewhere. The sources are tried in order: the given length, the TDIS file's,
// the previous period's, then 1. `last` records which was used, so that a caller can tell a known
// length from an assumed one.
PeriodLengths periodLengths(const std::vector<double>& times, std::optional<double> given,
                            const TimeDiscretisation* tdis) {
  PeriodLengths out;
  for (std::size_t i = 0; i + 1 < times.size(); ++i) out.lengths.push_back(times[i + 1] - times[i]);
  if (times.empty()) return out;
  if (given) {
    out.last = LastLength::kGiven;
    out.lengths.push_back(*given);
  } else if (tdis != nullptr && tdis->lengths.size() >= times.size()) {
    out.last = LastLength::kTdis;
    out.lengths.push_back(tdis->lengths[times.size() - 1]);
  } else if (times.size() >= 2) {
    out.last = LastLength::kPrevious;
    out.lengths.push_back(out.lengths.back());
  } else {
    out.last = LastLength::kAssumed;
    out.lengths.push_back(1.0);
  }
  return out;
}

// The tolerance is relative, with a floor of 1e-9 for times below 1: at 86400 it is 8.64e-5. Exact
// equality comes first, which also makes two equal infinities the same time.
bool sameTime(double a, double b) {
  if (a == b) return true;
  // An infinite time is no start of a finite one: scaled by the infinite
  // time itself, the tolerance would take in every number.
  const double scale = std::max({std::fabs(a), std::fabs(b), 1.0});
  return std::isfinite(scale) && std::fabs(a - b) <= 1e-9 * scale;
}

// Only the periods that both sides have are compared. Lengths of 1, 30 and 31 give the starts 0, 1
// and 31; the last length plays no part. At most one of steadyState and unitRatio explains the
// result, and where neither does, the caller has just the differing indexes.
StartsComparison compareStarts(const std::vector<double>& times, const TimeDiscretisation& tdis) {
  StartsComparison out;
  const std::size_t compared = std::min(tdis.lengths.size(), times.size());
  out.starts.assign(compared, 0.0);
  for (std::size_t i = 1; i < compared; ++i) out.starts[i] = out.starts[i - 1] + tdis.lengths[i - 1];
  for (std::size_t i = 0; i < compared; ++i) {
    if (!sameTime(times[i], out.starts[i])) out.differing.push_back(i);
  }
  // With a single start there is no first length to compare and times[1] does not exist.
  if (out.differing.empty() || compared < 2) return out;

  // A common slip: the steady-state first period has another length in the
  // model than in the tables (a nominal day in the one, a whole month in the
  // other, either way round). Then every start from the second on is off by
  // the same amount, and one of the two first lengths is what to change.
  bool steadyState = out.differing.front() == 1;
  const double firstLength = times[1] - times[0];
  // Swaps the model's first length for the tables' and tests every start again. Model lengths of
  // 1, 30 and 31 against table times 0, 31 and 61: the third start, 31 - 1 + 31, is 61 and fits,
  // so the first length explains it all. One start that does not fit ends the loop.
  for (std::size_t i = 1; steadyState && i < compared; ++i) {
    steadyState = sameTime(times[i], out.starts[i] - tdis.lengths[0] + firstLength);
  }
  out.steadyState = steadyState;
  // With two periods the steady-state length explains any difference of the
  // second start, the other time unit too: the unit, when the ratio is one
  // of two units', is the likelier (a steady state of one day against one of
  // 86400 is no slip of the period's length).
  if ((steadyState && compared > 2) || times[0] != 0 || times[1] == 0) return out;

  // Another: the tables count days where the model counts seconds (or any
  // two of its units). Then every start is the table's time times the ratio
  // of the two units.
  const double ratio = out.starts[1] / times[1];
  bool units = false;
  // The ratio is the tables' unit over the model's: days against seconds give 86400 / 1, as a
  // start of 86400 in the model is 1 in the tables. Units without a positive number of seconds
  // cannot take part.
  for (const TimeUnit& a : kTimeUnits) {
    for (const TimeUnit& b : kTimeUnits) {
      if (a.seconds > 0 && b.seconds > 0 && a.seconds != b.seconds &&
          sameTime(ratio, a.seconds / b.seconds)) {
        units = true;
      }
    }
  }
  // The second start alone could match a ratio by chance, so the later ones must follow it too.
  for (std::size_t i = 1; units && i < compared; ++i) units = sameTime(out.starts[i], times[i] * ratio);
  if (units) {
    out.unitRatio = ratio;
    // Reached with steadyState still set only for two periods, where both causes fit; the unit
    // then replaces it.
    out.steadyState = false;
  }
  return out;
}

// `period` and `step` count from 1, and `period` must be one the file has. The steps grow as a
// geometric series whose sum is the period's length: 70 long in 3 steps with multiplier 2 starts
// at 70 * (1 - 2) / (1 - 8) = 10, then 20 and 40, so step 2 ends 30 after the period's start.
double stepEndTime(const TimeDiscretisation& tdis, std::size_t period, std::int64_t step) {
  double start = 0;
  for (std::size_t i = 0; i + 1 < period; ++i) start += tdis.lengths[i];
  const double length = tdis.lengths[period - 1];
  const std::int64_t steps = tdis.steps[period - 1];
  // The last step ends at the period's end exactly, free of the rounding that adding up the steps
  // would bring.
  if (step >= steps) return start + length;
  const double multiplier = tdis.multipliers[period - 1];
  // A multiplier of 1 needs its own case, as the series formula would divide 0 by 0.
  double delta = multiplier == 1 ? length / static_cast<double>(steps)
                                 : length * (1 - multiplier) /
                                       (1 - std::pow(multiplier, static_cast<double>(steps)));
  double time = start;
  for (std::int64_t k = 1; k <= step; ++k, delta *= multiplier) time += delta;
  return time;
}

double simulationEndTime(const TimeDiscretisation& tdis) {
  double end = 0;
  for (const double length : tdis.lengths) end += length;
  return end;
}

// Meant for tables where compareStarts set steadyState, so both have at least two starts. With a
// model length of 1 and table times 0 and 31 the offset is 30: PERLEN becomes 31, or 30 is
// subtracted from the rows from row 2 on, whose first time becomes 0 + 1.
std::string steadyStateCause(const std::vector<double>& times, const TimeDiscretisation& tdis) {
  const double modelLength = tdis.lengths[0];
  const double tableLength = times[1] - times[0];
  const double offset = tableLength - modelLength;
  const bool later = offset > 0;
  return "the steady-state period (stress period 1) is " + numberToText(modelLength) +
         " long here, but the tables start stress period 2 at " + numberToText(times[1]) +
         ", so every later start in the tables is " + roundedText(std::fabs(offset)) +
         (later ? " later" : " earlier") + " than the model's: make PERLEN of stress period 1 " +
         roundedText(tableLength) + " here, or, if the model is right, " +
         (later ? "subtract " : "add ") + roundedText(std::fabs(offset)) +
         (later ? " from" : " to") + " the time of every row from row 2 on in all eight stress " +
         "tables (row 2's time becomes " + roundedText(times[0] + modelLength) + ")";
}

// `ratio` is the unitRatio of compareStarts, a model start over a table time. It passed the same
// test on pairs of units there, so the search further down finds a pair.
std::string timeUnitCause(double ratio, const TimeDiscretisation& tdis) {
  // The model's unit, when it says one, and the tables' then.
  const TimeUnit* model = timeUnit(tdis.timeUnits);
  std::string units;
  if (model != nullptr && model->seconds > 0) {
    for (const TimeUnit& table : kTimeUnits) {
      // The tables' unit follows from the model's: seconds times 86400 gives days.
      if (table.seconds > 0 && sameTime(table.seconds, model->seconds * ratio)) {
        units = "the tables count " + std::string(table.word) + " and the model " +
                std::string(model->word) + " (TIME_UNITS " + tdis.timeUnits + ")";
      }
    }
  }
  // Without a usable TIME_UNITS the ratio fits any pair with the same quotient, so the first one
  // found is shown as a guess only.
  if (units.empty()) {
    for (const TimeUnit& a : kTimeUnits) {
      for (const TimeUnit& b : kTimeUnits) {
        if (units.empty() && a.seconds > 0 && b.seconds > 0 && sameTime(ratio, a.seconds / b.seconds)) {
          units = "the tables count time in other units than the model (" +
                  std::string(a.word) + " against " + std::string(b.word) + ", perhaps)";
        }
      }
    }
  }
  return "every start in the model is " + roundedText(ratio) + " times the tables' time: " +
         units + ": give the tables' times and rates in the model's time unit, or the model's "
         "periods in the tables'";
}

}  // namespace cropzone::mf6
