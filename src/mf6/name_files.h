// The name files of a MODFLOW 6 simulation (dfn/sim-nam.dfn, gwf-nam.dfn):
// the simulation's ("mfsim.nam", in the directory where MODFLOW 6 runs),
// which names the TDIS file and the models, and each model's, which names
// its packages. Read to find a model's files, and written into (the lines of
// a scenario's packages), every other byte left as it was.
//
//   BEGIN TIMING                 BEGIN PACKAGES
//     TDIS6  flow.tdis             DIS6  flow.dis
//   END TIMING                     WEL6  mf6-S1-pumping.wel  cz-pumping
//   BEGIN MODELS                 END PACKAGES
//     GWF6  flow.nam  flow
//   END MODELS
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"
#include "mf6/blocks.h"

namespace cropzone::mf6 {

// The simulation's name file in the directory MODFLOW 6 runs in.
inline constexpr std::string_view kSimulationNameFile = "mfsim.nam";

// A line of a name file's block: a type, a file and a name.
struct NameFileEntry {
  std::string type;  // in capitals: "TDIS6", "GWF6", "DIS6", "WEL6"
  std::string file;  // as written (a path from the simulation's directory)
  std::string name;  // the model's or the package's name; may be empty for a package
  Where where;
};

struct SimulationNameFile {
  std::string path;
  std::optional<NameFileEntry> tdis;  // TIMING's TDIS6 line
  std::vector<NameFileEntry> models;  // MODELS, in order
};

// Reads `files.directory`'s simulation name file. Throws FileError when it
// cannot be read (with a note that the directory should be the one MODFLOW
// 6 runs in), RuleError at the line of a block MODFLOW 6 would not read.
SimulationNameFile readSimulationNameFile(ModelFiles& files);

struct ModelNameFile {
  std::string path;
  std::optional<std::string> list;      // OPTIONS' LIST: the model's listing file
  std::vector<NameFileEntry> packages;  // PACKAGES, in order
};

// Reads the model name file named `name` (by the simulation name file, at
// `purpose`).
ModelNameFile readModelNameFile(std::string_view name, ModelFiles& files,
                                const std::string& purpose);

// The entries of block `block` (capitals) of a name file's text.
std::vector<NameFileEntry> nameFileEntries(const InputText& text, std::string_view block,
                                           ModelFiles& files);

// A file of name-file lines as cropzone-mf6 writes one: comments, and lines
// as a name file's blocks hold them; with --model, a comment that records
// the simulation's directory (simulationComment), where MODFLOW 6 runs and
// writes its listing.
struct NameFileLines {
  std::vector<NameFileEntry> entries;
  std::optional<std::string> simulation;  // from the file's directory
};

// The file of name-file lines at `path`, or none when there is no such file.
std::optional<NameFileLines> nameFileLines(const std::string& path);

// The comment line (with its line end) that records `directory`, the
// simulation's directory from the file's; "" for a directory that no line
// can hold (one with a line break).
std::string simulationComment(std::string_view directory);

// The text of the name file `text` with the lines of block `block` (in
// capitals) for which `replace` holds taken out and `lines` put in their
// place (where the first of them stood, else before the block's END), each
// ending as the file's lines end; every other byte as it was. Throws
// RuleError when the file has no such block, or when its content stands in
// another file (OPEN/CLOSE, which is read from `files`).
std::string wireNameFile(const InputText& text, std::string_view block,
                         const std::function<bool(const NameFileEntry&)>& replace,
                         const std::vector<std::string>& lines, ModelFiles& files);

}  // namespace cropzone::mf6
