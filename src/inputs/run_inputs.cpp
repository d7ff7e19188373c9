#include "inputs/run_inputs.h"

#include "errors.h"
#include "numbers/numbers.h"

namespace cropzone {
namespace {

// Line `index` (from 0) of a line file, which must have it for `purpose`.
std::string_view requireLine(const LineList& file, std::size_t index, std::string_view purpose) {
  if (index >= file.lines.size()) {
    throw missingItem(Where{file.path}, Missing::kLine, file.lines.size(), index + 1, purpose);
  }
  return file.lines[index];
}

// Line `index` of a parameter file as a double.
double doubleLine(const LineList& file, std::size_t index, std::string_view purpose) {
  return textToDouble(requireLine(file, index, purpose), Where{file.path, index + 1});
}

}  // namespace

Scalars convertScalars(const ParameterFiles& files) {
  Scalars scalars;
  for (const ScalarLine& line : kScalarLines) {
    scalars.*line.value = doubleLine(files[line.file], line.line, line.purpose);
  }
  return scalars;
}

RunInputs readRunInputs(const std::string& tag) {
  RunInputs in;
  in.tag = tag;
  for (std::size_t k = 0; k < kParameterFileCount; ++k) {
    in.parameters[k] = readLines(parameterFileName(kParameterKeys[k]));
  }
  in.scalars = convertScalars(in.parameters);
  in.season = readLines(seasonFileName(tag));
  Buffer scratch;  // one read buffer serves the eight tables in turn
  for (std::size_t k = 0; k < kDatasets.size(); ++k) {
    in.stress[k] = readStress(stressFileName(kDatasets[k].name, tag), &scratch);
  }
  return in;
}

BalanceInputs balanceInputs(const RunInputs& in) {
  BalanceInputs balance;
  balance.scalars = in.scalars;
  for (std::size_t k = 0; k < kDatasets.size(); ++k) {
    balance.stress.push_back({&in.stress[k].table, in.stress[k].path, kDatasets[k].term});
  }
  balance.seasonFlag = [&season = in.season](std::size_t period) {
    const std::string_view line =
        requireLine(season, period, "stress period " + std::to_string(period + 1));
    return textToInteger(line, Where{season.path, period + 1});
  };
  balance.landParameters = [&files = in.parameters](std::size_t land) {
    const std::string purpose = "land unit " + std::to_string(land + 1);
    LandParameters values{};
    for (const LandLine& line : kLandLines) {
      values.*line.value = doubleLine(files[line.file], land + 1, purpose);
    }
    return values;
  };
  return balance;
}

}  // namespace cropzone
