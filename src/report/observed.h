// The check that the model applied the balance: the flows MODFLOW 6 wrote
// to the observation CSVs of cropzone-mf6's packages (one observation per
// land unit and target, the sum over its cells) against the balance's own
// series, land unit by land unit, target by target, time step by time step.
//
// A stepwise series holds each period's value over the whole period, and
// the model applies it times the file's scale factor and each cell's
// multiplier, summed over the cells: the two are equal but for rounding and
// the shares' own tolerance (kObservedTolerance).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "mf6/targets.h"
#include "run/run.h"

namespace cropzone::report {

struct ReportData;

// The relative difference up to which an applied flow is the computed one.
// The shares of a land unit and target add up to 1 within 1e-9 (cropzone-mf6
// refuses more), so the sum over the cells may differ from the series by
// that much; the products and the sum of a few thousand cells add some
// 1e-13, and the CSV's 17 significant digits 1e-16. Twice 1e-9 holds all of
// it, and is far below any mistake in a cell, share, area or period.
inline constexpr double kObservedTolerance = 2e-9;

// What the page draws of the observations: for each target, the applied
// flow of each period (the mean over its time steps, summed over the land
// units the model observes), NaN for a period without a time step.
struct ObservedData {
  std::string directory;
  std::array<bool, mf6::kPackageCount> read{};  // whose CSV was read
  std::array<std::vector<double>, mf6::kTargetCount> applied;
  std::size_t timeSteps = 0;   // rows of the CSVs read (the most of any)
  std::size_t compared = 0;    // values compared
  double largestRelative = 0;  // the largest relative difference among them
};

// Reads the observation CSVs of scenario `data.tag` from the directory
// `directory`, compares every value with the balance's series of `scenario`
// (whose stress tables must still be there) and fills data.observed and
// the four observation checks of data.checks. A missing CSV of a package
// that must be there is a finding, as are time steps that do not end at the
// stress periods' ends, boundaries the model lacks or has over, and flows
// that differ (with the sign turned, by a factor, or otherwise). Throws
// FileError when the directory or a CSV cannot be read, ConversionError for
// a value that is no number.
void compareObserved(const Scenario& scenario, const std::string& directory, ReportData& data);

}  // namespace cropzone::report
