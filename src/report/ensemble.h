// The results of a PEST++ case of cropzone-pest, as the report page shows
// them (cropzone-report --pest DIR): what pestpp-ies wrote in DIR (the
// objective function of every realization by iteration, the prior and the
// posterior parameter ensembles, the simulated values of both) beside what
// cropzone-pest wrote of the case (each parameter's file, land unit and
// bounds, each observation's measured name, time, value and weight).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "report/markup.h"

namespace cropzone::report {

// The objective function ("actual": the measured values as given) of one
// iteration: its summary and each realization's.
struct PhiIteration {
  int iteration = 0;
  double mean = 0, smallest = 0, largest = 0;
  std::vector<double> members;  // every realization's, NaN where it has none
};

// A parameter: its bounds and value in the case, and its values in the prior
// and the posterior ensembles.
struct EnsembleParameter {
  std::string name;
  std::string file;  // the parameter file
  std::string land;  // the land unit, or empty
  std::string transform;  // "none", "fixed", "tied"
  double value = 0, lower = 0, upper = 0;
  std::vector<double> prior, posterior;
};

// A measured value and what the prior and the posterior realizations made
// of it.
struct EnsembleObservation {
  std::string name;      // PEST++'s
  std::string measured;  // as the measured data names it
  std::string group;
  double time = 0, value = 0, weight = 0;
  std::vector<double> prior, posterior;
};

struct EnsembleData {
  std::string directory;  // where PEST++ ran (as given)
  std::string tag;
  std::vector<PhiIteration> phi;  // by iteration, from 0
  int posteriorIteration = 0;     // the last with a parameter ensemble
  std::size_t priorRealizations = 0, posteriorRealizations = 0;
  std::vector<EnsembleParameter> parameters;
  std::vector<EnsembleObservation> observations;
  std::size_t missingValues = 0;  // cells of PEST++'s CSVs that held no number
};

// Reads the results of case `tag` from `directory`: TAG.phi.actual.csv,
// TAG.0.par.csv and TAG.0.obs.csv, the parameter and observation ensembles
// of the last iteration the objective function names (TAG.N.par.csv,
// TAG.N.obs.csv), and cropzone-pest's pest-TAG-parameters.csv and
// pest-TAG-observations.csv. Throws FileError for a file that cannot be
// read (saying that pestpp-ies writes it), RuleError at the file and line of
// a table without the columns it takes or a name the case does not have.
EnsembleData readEnsemble(const std::string& directory, const std::string& tag);

// The chart ids of the ensemble section, in the order of the page
// ("figure-ID", "chart-ID").
inline constexpr std::string_view kEnsembleCharts[] = {"ensemble-phi", "ensemble-parameters",
                                                       "ensemble-observations"};

// The page's section "Ensemble": what was read, the objective function by
// iteration, each parameter's prior against its posterior, and the measured
// values against the simulated ones of both ensembles.
Markup ensembleSection(const EnsembleData& data);

}  // namespace cropzone::report
