#include "output/output_set.h"

#include "errors.h"
#include "numbers/numbers.h"
#include "output/file_set.h"

namespace cropzone {
namespace {

// MODFLOW 6 reads the SFAC word as at most this many characters and cuts a
// longer one without a word.
constexpr std::size_t kModflowWordLength = 40;

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string outputName(const OutputDefinition& definition, std::string_view tag) {
  std::string name(definition.prefix);
  name += tag;
  name += definition.suffix;
  return name;
}

std::string leakageScaleText(std::string_view line, double fraction) {
  std::string_view word = line;
  while (!word.empty() && isSpaceOrTab(word.front())) word.remove_prefix(1);
  while (!word.empty() && isSpaceOrTab(word.back())) word.remove_suffix(1);
  double value;
  const bool readsAsWritten = !word.empty() && word.size() <= kModflowWordLength &&
                              trimWhiteSpace(word).size() == word.size() && parseDouble(word, value);
  return readsAsWritten ? std::string(line) : numberToText(fraction);
}

std::vector<OutputFile> outputFiles(std::string_view tag, const LeakageFraction& leakage) {
  if (!leakage.line) {
    throw missingItem(Where{leakage.source}, Missing::kLine, 0, 1, "the leakage fraction");
  }
  const double fraction = textToDouble(*leakage.line, Where{leakage.source, 1});
  std::vector<OutputFile> files;
  for (const OutputDefinition& output : kOutputs) {
    ScaleFactor sfac = std::int64_t{1};
    if (output.scale == Scale::kLeakageFraction) sfac = leakageScaleText(*leakage.line, fraction);
    if (output.scale == Scale::kOneMinusLeakageFraction) sfac = 1.0 - fraction;
    files.push_back({outputName(output, tag), output.series, output.seriesName, std::move(sfac)});
  }
  return files;
}

void writeOutputSet(SeriesTables& tables, std::string_view tag, const LeakageFraction& leakage,
                    const std::string& periodsSource) {
  // Every table has a row per stress period, and the closing row repeats the
  // last: without a period there is nothing to write.
  if (rowCount(tables[kLeakageRates]) == 0) {
    throw IndexError("has no rows: there is no stress period to write", Where{periodsSource});
  }
  const std::vector<OutputFile> files = outputFiles(tag, leakage);

  // One group per table, in the order the tables are first written: each
  // table's data lines are composed once for all of its files, and its cells
  // released as soon as they are.
  std::vector<FileGroup> groups;
  std::array<bool, kSeriesCount> grouped{};
  for (const OutputFile& first : files) {
    if (grouped[first.series]) continue;
    grouped[first.series] = true;
    FileGroup group;
    std::vector<const OutputFile*> members;
    for (const OutputFile& file : files) {
      if (file.series != first.series) continue;
      group.names.push_back(file.name);
      members.push_back(&file);
    }
    group.compose = [&table = tables[first.series], members](GroupText& text) {
      text.body = composeDataLines(table, members.front()->name, std::move(text.body));
      const std::size_t columns = columnCount(table);
      table = Table{};
      for (const OutputFile* file : members) {
        text.heads.push_back(composeAttributes(columns, file->seriesName, file->sfac));
      }
    };
    groups.push_back(std::move(group));
  }
  writeFileSet(groups);
}

}  // namespace cropzone
