/*
 * Builds scenarios for the tests in two ways, from the files in the working directory or from
 * texts held in memory, and writes a planned output set whole. Both ways fill a RunInputs, which
 * scenarioFrom turns into a Scenario. On the writing side planOutputSet comes first: it makes the
 * checks and yields the list of files that writeOutputSet then composes from the tables.
 */
#include "test_scenarios.h"

#include <cstring>

#include "inputs/file_names.h"
#include "inputs/files.h"
#include "inputs/stress.h"
#include "file_set/file_set.h"
#include "whole_text.h"

namespace cropzone {

RunInputs readRunInputs(const std::string& tag) {
  RunInputs in = readParameterInputs(tag);
  Buffer scratch;  // one read buffer serves the eight tables in turn
  for (std::size_t k = 0; k < kDatasets.size(); ++k) {
    in.stress[k] = readStress(stressFileName(kDatasets[k].name, tag), &scratch);
    // Checked on the first table alone and before the second is read, so a fault in the periods is
    // thrown ahead of a fault in a later table.
    if (k == 0) requirePeriods(in.stress[0]);
  }
  return in;
}

Scenario loadScenario(const std::string& tag) { return scenarioFrom(readRunInputs(tag)); }

std::vector<OutputFile> planOutputSet(const SeriesTables& tables, std::string_view tag,
                                      const LeakageFraction& leakage,
                                      const std::string& periodsSource) {
  // Every table has a row per stress period, and the closing row repeats the
  // last: without a period there is nothing to write.
  requireStressPeriod(rowCount(tables[SeriesId::kLeakage]), periodsSource);
  return outputFiles(tag, leakage);
}

void writeOutputSet(const SeriesTables& tables, const std::vector<OutputFile>& files) {
  std::vector<FileToWrite> set;
  // Keeps the order of `files`, because append below names a file by its index f.
  for (const OutputFile& file : files) set.push_back({file.name});
  writeFileSet(set, [&](const AppendToFile& append) {
    for (std::size_t f = 0; f < files.size(); ++f) {
      const Table& table = tables[files[f].series];
      append(f, {composeAttributes(columnCount(table), files[f].seriesName, files[f].sfac),
                 testing_text::dataLinesOf(table, files[f].name)});
    }
  });
}

}  // namespace cropzone

namespace cropzone::testing {

LineList lineList(const std::string& path, std::string_view text) {
  LineList list{path, allocateBuffer(text.size()), {}};
  std::memcpy(list.bytes.data.get(), text.data(), text.size());
  list.bytes.size = text.size();
  // Splits the list's own copy, so the bytes and their size must be in place first.
  list.lines = splitLines(list.bytes.view());
  return list;
}

RunInputs runInputsFrom(const ScenarioFiles& files, const std::string& tag) {
  RunInputs in;
  in.tag = tag;
  for (std::size_t k = 0; k < kParameterFileCount; ++k) {
    const std::string name = paramFile(std::string(kParameterKeys[k]));
    // at() throws for a name the scenario lacks, so an incomplete set stops here instead of
    // passing as an empty file.
    in.parameters[k] = lineList(name, files.at(name));
  }
  in.scalars = convertScalars(in.parameters);
  in.season = lineList(seasonFile(tag), files.at(seasonFile(tag)));
  for (std::size_t k = 0; k < kDatasets.size(); ++k) {
    const std::string name = tableFile(std::string(kDatasets[k].name), tag);
    in.stress[k] = {name, parseStressText(files.at(name), name)};
  }
  return in;
}

Scenario scenarioOf(const ScenarioFiles& files, const std::string& tag) {
  return scenarioFrom(runInputsFrom(files, tag));
}

}  // namespace cropzone::testing
