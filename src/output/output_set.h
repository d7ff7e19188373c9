// The output set of a run: its files (kOutputs, outputs.h) with their scale
// factors, and its own checks (a stress period to write, the leakage
// fraction, every value finite). Writing them is the run's
// (src/run/time_series.cpp), through the file set (all or nothing).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "balance/balance.h"
#include "output/outputs.h"
#include "output/timeseries.h"

namespace cropzone {

// The leakage fraction as the output stage receives it: line 1 of its file,
// as read (none when the file has no line), the file's name, and the line
// converted to a number, or the error that conversion raised.
struct LeakageFraction {
  std::optional<std::string> line;
  std::string source;
  Converted<double> value;
};

// The leakage fraction of line `line` of the file `source` (none when the
// file has no line), converted once: its error (IndexError when there is no
// line, "Invalid double" when it is no number) is kept for the output stage.
LeakageFraction convertLeakageFraction(std::optional<std::string> line, std::string source);

// One output file, ready to be composed.
struct OutputFile {
  std::string name;
  SeriesId series;
  std::string_view seriesName;
  ScaleFactor sfac;
  double sfacValue;  // the number the scale factor stands for
};

// The SFAC text of the canal-distribution leakage file. The leakage line is
// kept as written wherever MODFLOW 6 reads it so: a number word of at most 40
// characters with only spaces and tabs around it. Otherwise (a longer word,
// which the model would cut; other white space, which it rejects) the
// fraction's own number text, so that the file always means the fraction.
std::string leakageScaleText(std::string_view line, double fraction);

// Throws the IndexError of a run with no stress period to write (no row in
// `periodsSource`, the table the periods come from).
void requireStressPeriod(std::size_t periods, const std::string& periodsSource);

// The leakage fraction's value, or its error: IndexError when its file has no
// line, "Invalid double" when the line is no number.
double leakageFractionValue(const LeakageFraction& leakage);

// The files for the scenario `tag` in their order, with their scale factors.
// IndexError when the leakage fraction has no line, "Invalid double" when it
// is no number.
std::vector<OutputFile> outputFiles(std::string_view tag, const LeakageFraction& leakage);

// Where a value that MODFLOW 6 cannot read (NaN or an infinity) would be
// written: in file `file` (an index of `files`), its scale factor when
// `period` is none, else the value of land unit `land` in that period (from
// 0), whose time is `time`.
struct NonFiniteValue {
  std::size_t file;
  std::optional<std::size_t> period;
  std::size_t land;
  double value;
  double time = 0;
};

// Whether `a` is written before `b`: the files in order, in each its scale
// factor, then the rows from the top and the cells from the left.
bool writtenBefore(const NonFiniteValue& a, const NonFiniteValue& b);

// The first value to be written that is not finite, taking the files in
// order and in each its scale factor, then the rows from the top and the
// cells from the left; none when every value is finite. The tables' first
// row is stress period `firstPeriod` (more than 0 where they hold a later
// run of the periods).
std::optional<NonFiniteValue> firstNonFiniteValue(const SeriesTables& tables,
                                                  const std::vector<OutputFile>& files,
                                                  std::size_t firstPeriod = 0);

// The RuleError for `bad`: "FILE: period R (time T), column NAME: the value
// is NaN, which MODFLOW 6 cannot read", then `origin` in parentheses when
// given (where the value came from).
RuleError nonFiniteValueError(const NonFiniteValue& bad, const std::vector<OutputFile>& files,
                              const std::string& origin);

// The files grouped by the table they write, in the order the tables are
// first written (each group's files by their place in `files`): a group's
// files share their data lines, and the file set takes the names in this
// order.
std::vector<std::vector<std::size_t>> groupsByTable(const std::vector<OutputFile>& files);

}  // namespace cropzone
