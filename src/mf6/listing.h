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
//   Solution 1 did not converge for stress period 4 and time step 2 (mfsim.lst)
//   CELL CONVERSIONS FOR ITER.=2  STEP=1  PERIOD=4   (NODE or LRC)  (a model's)
//        DRY            (1,1,22) DRY            (1,1,23)
//
// A run that failed to converge in a time step goes on where mfsim.nam says
// CONTINUE, and ends "normally"; a cell whose head fell below its bottom
// goes dry (the standard formulation), and a well there takes nothing.
// A listing is read a piece at a time: a regional model's runs to gigabytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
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
  // The time steps a solution did not converge in, in order, each once.
  std::vector<StepPlace> unconverged;
};

// Reads the simulation's listing at `path`. Throws FileError when it cannot
// be read.
SimulationListing readSimulationListing(const std::string& path);

// A cell that went dry, or wet again, in a time step (where the listing
// names it; the last of a step is how the step ended).
struct CellConversion {
  std::string cell;  // as the listing writes it: "(1,3,4)" (DIS), "(1,12)" (DISV), "17" (DISU)
  StepPlace step;
  bool dry = true;
};

struct ModelListing {
  std::string path;
  std::optional<StepPlace> finished;  // the last time step it sums up
  std::vector<CellConversion> conversions;  // of the cells asked for, in order
};

// Reads a model's listing at `path`, keeping the conversions of the cells
// in `cells` (as the listing writes them; none when it is empty). Throws
// FileError when it cannot be read.
ModelListing readModelListing(const std::string& path,
                              const std::unordered_set<std::string>& cells = {});

// The name of model `model`'s listing, as MODFLOW 6 names it: the LIST
// option of its name file, else the name file's name with ".lst" in place
// of what follows its last "." (dfn/gwf-nam.dfn; NumericalModel.f90's
// create_lstfile), from the simulation's directory.
std::string modelListingName(const NameFileEntry& model, const ModelNameFile& nameFile);

}  // namespace cropzone::mf6
