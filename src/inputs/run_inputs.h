// Everything one run reads, in the order it reads it: the nine parameter
// files, the ten scalars taken from them, the scenario's season file and its
// eight stress tables.
#pragma once

#include <string>
#include <string_view>

#include "inputs/files.h"
#include "inputs/stress.h"

namespace cropzone {

// The model-wide factors: line 0 of seven parameter files, and the three
// steady-state factors (lines 0 to 2 of "ss_factors") of the first period.
struct Scalars {
  double etFactor = 0;
  double leakageProps = 0;
  double runoffFactors = 0;
  double infilPropsIrr = 0;
  double infilPropsSemi = 0;
  double infilMaxFactorsIrr = 0;
  double infilMaxFactorsSemi = 0;
  double ssEtBase = 0;          // takes the place of etFactor in the first period
  double ssDiversionScale = 0;  // scales the diverted water in the first period
  double ssRunoffScale = 0;     // scales the runoff factor in the first period
};

// Parameter files: line 0 the model-wide scalar, line j+1 land unit j.
struct ParameterFiles {
  LineList infilPropsIrr;
  LineList infilPropsSemi;
  LineList infilMaxFactorsIrr;
  LineList infilMaxFactorsSemi;
  LineList leakageProps;
  LineList runoffFactors;
  LineList leakageDistribution;  // line 0: the leakage fraction, kept as text
  LineList etFactor;
  LineList ssFactors;
};

// The eight stress tables of a scenario, by dataset.
struct StressTables {
  StressTable diversion;
  StressTable etIrr;
  StressTable etSemi;
  StressTable pptIrr;
  StressTable pptSemi;
  StressTable soilIrr;
  StressTable soilSemi;
  StressTable muniSupplySemi;
};

struct RunInputs {
  std::string tag;
  ParameterFiles parameters;
  Scalars scalars;
  LineList season;  // line i: the season flag of stress period i
  StressTables stress;
};

// "input-cropzones-" + key + ".dat".
std::string parameterFileName(std::string_view key);

// "input-cropzones-irr_season-" + tag + ".dat".
std::string seasonFileName(std::string_view tag);

// Converts the ten scalars in their fixed order: line 0 of "et_factor",
// "leakage_props", "runoff_factors", "infil_props-irr", "infil_props-semi",
// "infil_max_factors-irr", "infil_max_factors-semi", then lines 0 to 2 of
// "ss_factors". The first line that is missing (IndexError) or no number
// (ConversionError) ends it.
Scalars convertScalars(const ParameterFiles& files);

// Reads every input of the scenario `tag` from the working directory, one
// file after another in the fixed order, converting the scalars after the
// ninth parameter file. The first failure ends it.
RunInputs readRunInputs(const std::string& tag);

}  // namespace cropzone
