// The eight time-series files of a run, written all or nothing: everything
// that can fail is checked and composed before an existing file is touched,
// each file is written under a temporary name beside its final one, and only
// when all eight are written are they renamed over their final names. A
// failed run leaves every file that existed before it as it was.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "balance/balance.h"
#include "inputs/files.h"
#include "output/timeseries.h"

namespace cropzone {

// One output file: where it goes, which table it writes and how.
struct OutputFile {
  std::string name;
  const SeriesTable* series;
  std::string seriesName;
  ScaleFactor sfac;
};

// Appends the closing row to a series table: the end marker as its time, then
// the values of its last row. IndexError (naming the "diversion" table at
// `diversionPath`) when there is no stress period at all.
void closeSeries(SeriesTable& series, const std::string& diversionPath);

// The SFAC text of the canal-distribution leakage file. The leakage line is
// kept as written wherever MODFLOW 6 reads it so: a number word of at most 40
// characters with only spaces and tabs around it. Otherwise (a longer word,
// which the model would cut; other white space, which it rejects) the
// fraction's own number text, so that the file always means the fraction.
std::string leakageScaleText(std::string_view line, double fraction);

// The eight files for `tables` in their fixed order, with their names for the
// scenario `tag` and their scale factors; the leakage fraction is line 0 of
// `leakageDistribution` (IndexError when the file has no line, "Invalid
// double" when it is no number).
std::vector<OutputFile> outputFiles(const SeriesTables& tables, std::string_view tag,
                                    const LineList& leakageDistribution);

// Closes the five tables and writes the eight files into the working
// directory, all or nothing. Each table's cells are released once its files'
// text is composed. Throws the first failure (IndexError,
// ConversionError or FileError) after removing every temporary file.
void writeOutputSet(SeriesTables& tables, std::string_view tag,
                    const LineList& leakageDistribution);

}  // namespace cropzone
