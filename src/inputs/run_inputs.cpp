#include "inputs/run_inputs.h"

#include "errors.h"
#include "numbers/numbers.h"

namespace cropzone {
namespace {

// Line `index` (from 0) of a parameter file as a double.
double scalarLine(const LineList& file, std::size_t index, std::string_view what) {
  if (index >= file.lines.size()) {
    throw missingItem(file.path, "line", file.lines.size(), index + 1, what);
  }
  return textToDouble(file.lines[index], Where{file.path, index + 1});
}

}  // namespace

std::string parameterFileName(std::string_view key) {
  return "input-cropzones-" + std::string(key) + ".dat";
}

std::string seasonFileName(std::string_view tag) {
  return "input-cropzones-irr_season-" + std::string(tag) + ".dat";
}

Scalars convertScalars(const ParameterFiles& files) {
  Scalars s;
  s.etFactor = scalarLine(files.etFactor, 0, "the model-wide scalar");
  s.leakageProps = scalarLine(files.leakageProps, 0, "the model-wide scalar");
  s.runoffFactors = scalarLine(files.runoffFactors, 0, "the model-wide scalar");
  s.infilPropsIrr = scalarLine(files.infilPropsIrr, 0, "the model-wide scalar");
  s.infilPropsSemi = scalarLine(files.infilPropsSemi, 0, "the model-wide scalar");
  s.infilMaxFactorsIrr = scalarLine(files.infilMaxFactorsIrr, 0, "the model-wide scalar");
  s.infilMaxFactorsSemi = scalarLine(files.infilMaxFactorsSemi, 0, "the model-wide scalar");
  s.ssEtBase = scalarLine(files.ssFactors, 0, "the steady-state ET factor");
  s.ssDiversionScale = scalarLine(files.ssFactors, 1, "the steady-state diversion scale");
  s.ssRunoffScale = scalarLine(files.ssFactors, 2, "the steady-state runoff scale");
  return s;
}

RunInputs readRunInputs(const std::string& tag) {
  RunInputs in;
  in.tag = tag;
  ParameterFiles& p = in.parameters;
  p.infilPropsIrr = readLines(parameterFileName("infil_props-irr"));
  p.infilPropsSemi = readLines(parameterFileName("infil_props-semi"));
  p.infilMaxFactorsIrr = readLines(parameterFileName("infil_max_factors-irr"));
  p.infilMaxFactorsSemi = readLines(parameterFileName("infil_max_factors-semi"));
  p.leakageProps = readLines(parameterFileName("leakage_props"));
  p.runoffFactors = readLines(parameterFileName("runoff_factors"));
  p.leakageDistribution = readLines(parameterFileName("leakage_distribution"));
  p.etFactor = readLines(parameterFileName("et_factor"));
  p.ssFactors = readLines(parameterFileName("ss_factors"));
  in.scalars = convertScalars(p);
  in.season = readLines(seasonFileName(tag));
  StressTables& s = in.stress;
  Buffer scratch;  // one read buffer serves the eight tables in turn
  s.diversion = readStress("diversion", tag, &scratch);
  s.etIrr = readStress("et-irr", tag, &scratch);
  s.etSemi = readStress("et-semi", tag, &scratch);
  s.pptIrr = readStress("ppt-irr", tag, &scratch);
  s.pptSemi = readStress("ppt-semi", tag, &scratch);
  s.soilIrr = readStress("soil-irr", tag, &scratch);
  s.soilSemi = readStress("soil-semi", tag, &scratch);
  s.muniSupplySemi = readStress("muni_supply-semi", tag, &scratch);
  return in;
}

}  // namespace cropzone
