// The observation input files of a flow model (dfn/utl-obs.dfn): the
// model's own (an OBS6 line of its name file: heads, drawdowns, flows
// between cells) and those of its packages (OBS6 FILEIN in a package's
// OPTIONS: the flows of wells, drains, rivers, our own packages). Each
// CONTINUOUS block names the CSV the model writes while it runs and the
// observations, one column each, in the order of the block's lines:
//
//   BEGIN CONTINUOUS FILEOUT heads.csv
//     h-well-3  HEAD  1 3 4
//   END CONTINUOUS
//
// writes "time,H-WELL-3" and then a row per time step. MODFLOW 6 reads an
// observation's name as a word in capitals, so the CSV's header names it so.
#pragma once

#include <string>
#include <vector>

#include "errors.h"
#include "mf6/blocks.h"
#include "mf6/name_files.h"

namespace cropzone::mf6 {

// One observation: its name as the CSV's header writes it (in capitals) and
// the line that declares it.
struct ObservationName {
  std::string name;
  Where where;
};

// A CONTINUOUS block: the file the model writes its observations to, and
// their names in the order of its columns (after "time").
struct ObservationOutput {
  std::string file;    // as written, a path from the simulation's directory
  bool binary = false;  // BINARY: not a CSV
  Where where;         // its BEGIN line
  std::vector<ObservationName> names;
};

// The package types whose OPTIONS may name an observation file.
inline constexpr std::string_view kObservedPackageTypes[] = {
    "API6", "CHD6", "CSUB6", "DRN6", "EVT6", "GHB6", "LAK6",
    "MAW6", "RCH6", "RIV6",  "SFR6", "UZF6", "WEL6",
};

// Every CONTINUOUS block of the observation files of the flow model whose
// name file is `model`, read from `files.directory` (the simulation's), in
// the order of its name file: a model's OBS6 line where it stands, a
// package's observation file where the package does.
// Throws FileError for a file that cannot be read (naming the line that
// names it), RuleError at the line of a block MODFLOW 6 would refuse (a
// CONTINUOUS block without "FILEOUT FILE", an observation line without a
// type).
std::vector<ObservationOutput> readObservationOutputs(ModelFiles& files, const ModelNameFile& model);

}  // namespace cropzone::mf6
