#include "inputs/run_inputs.h"

#include <cmath>

#include "errors.h"
#include "numbers/numbers.h"
#include "output/timeseries.h"  // the end marker

namespace cropzone {

std::string_view requireLine(const LineList& file, std::size_t index, std::string_view purpose) {
  if (index >= file.lines.size()) {
    throw missingItem(Where{file.path}, Missing::kLine, file.lines.size(), index + 1, purpose);
  }
  return file.lines[index];
}

double doubleLine(const LineList& file, std::size_t index, std::string_view purpose) {
  return textToDouble(requireLine(file, index, purpose), Where{file.path, index + 1});
}

Scalars convertScalars(const ParameterFiles& files) {
  Scalars scalars;
  for (const ScalarLine& line : kScalarLines) {
    scalars.*line.value = doubleLine(files[line.file], line.line, line.purpose);
  }
  return scalars;
}

void requirePeriods(const StressTable& diversion) {
  const Table& table = diversion.table;
  if (rowCount(table) == 0) return;
  if (row(table, 0).size() < 2) {
    throw RuleError(
        "no land-unit column: every row needs the period time and one value per land unit",
        Where{diversion.path, 1});
  }
  // Row i's time is the start of stress period i. MODFLOW 6 steps through
  // the rows in order and does not check them: times that do not increase
  // make it apply the wrong row's values without a word.
  for (std::size_t i = 0; i < rowCount(table); ++i) {
    const double time = row(table, i)[0];
    const Where where{diversion.path, i + 1, 1};
    if (!std::isfinite(time)) {
      throw RuleError("period time " + numberToText(time) +
                          " must be a finite number, greater than the previous one and below " +
                          numberToText(kEndMarker),
                      where);
    }
    if (i > 0 && !(time > row(table, i - 1)[0])) {
      throw RuleError("period time " + numberToText(time) + " must be greater than the previous one (" +
                          numberToText(row(table, i - 1)[0]) + ")",
                      where);
    }
    if (!(time < static_cast<double>(kEndMarker))) {
      throw RuleError("period time " + numberToText(time) + " must be below " + numberToText(kEndMarker) +
                          ", the time from which the last values hold",
                      where);
    }
  }
}

RunInputs readParameterInputs(const std::string& tag) {
  RunInputs in;
  in.tag = tag;
  for (std::size_t k = 0; k < kParameterFileCount; ++k) {
    in.parameters[k] = readLines(parameterFileName(kParameterKeys[k]), k == 0);
  }
  in.scalars = convertScalars(in.parameters);
  in.season = readLines(seasonFileName(tag), true);
  return in;
}

RunInputs readRunInputs(const std::string& tag) {
  RunInputs in = readParameterInputs(tag);
  Buffer scratch;  // one read buffer serves the eight tables in turn
  for (std::size_t k = 0; k < kDatasets.size(); ++k) {
    in.stress[k] = readStress(stressFileName(kDatasets[k].name, tag), &scratch);
    if (k == 0) requirePeriods(in.stress[0]);
  }
  return in;
}

}  // namespace cropzone
