// The listing files MODFLOW 6 writes as it runs: the simulation's
// ("mfsim.lst", in the directory it runs in), which says how the run ended
// and lists its errors, and each model's, which sums up every time step the
// model finished. Read to tell a run that reached its end from one that
// stopped, and where it stopped.
//
// What is read, as MODFLOW 6 writes it (src/Utilities/Sim.f90, Message.f90,
// src/Timing/tdis.f90):
//
//       Solving:  Stress period:     5    Time step:     2        (mfsim.lst)
//   ERROR REPORT:                                                  (mfsim.lst)
//
//     1. List entry 5 contains cellid (1,9,7) but this cellid is invalid for
//        model with shape (1,6,8)
//    Premature termination of simulation.                         (or Normal)
//
//            TIME SUMMARY AT END OF TIME STEP    2 IN STRESS PERIOD    5
//                                                                  (a model's)
// A listing is read a piece at a time: a regional model's runs to gigabytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mf6/name_files.h"

namespace cropzone::mf6 {

// The simulation's listing, beside its name file.
inline constexpr std::string_view kSimulationListing = "mfsim.lst";

// A time step of a stress period (both from 1), and the listing line that
// names it.
struct StepPlace {
  std::int64_t period = 0;
  std::int64_t step = 0;
  std::size_t line = 0;
};

// How a simulation's run ended, by its listing.
enum class RunEnd {
  kNone,       // no final message: the run was stopped (killed, a full disk) or is running
  kNormal,     // "Normal termination of simulation."
  kPremature,  // "Premature termination of simulation." (a solution that did not converge)
};

struct SimulationListing {
  std::string path;
  RunEnd end = RunEnd::kNone;
  std::size_t endLine = 0;  // the final message's line
  // The items of its error reports ("ERROR REPORT:", "UNIT ERROR REPORT:"),
  // each on one line with its spaces run together, in order.
  std::vector<std::string> errors;
  std::size_t errorsLine = 0;     // the first item's line
  std::optional<StepPlace> begun;  // the last time step it began solving
  std::size_t lines = 0;
};

// Reads the simulation's listing at `path`. Throws FileError when it cannot
// be read.
SimulationListing readSimulationListing(const std::string& path);

struct ModelListing {
  std::string path;
  std::optional<StepPlace> finished;  // the last time step it sums up
};

// Reads a model's listing at `path`. Throws FileError when it cannot be read.
ModelListing readModelListing(const std::string& path);

// The name of model `model`'s listing, as MODFLOW 6 names it: the LIST
// option of its name file, else the name file's name with ".lst" in place
// of what follows its last "." (dfn/gwf-nam.dfn; NumericalModel.f90's
// create_lstfile), from the simulation's directory.
std::string modelListingName(const NameFileEntry& model, const ModelNameFile& nameFile);

}  // namespace cropzone::mf6
