/*
 * Collects the CONTINUOUS blocks of a flow model's observation files by walking its name file's
 * packages in order. An OBS6 entry is read at once; an entry of an observed package type has its
 * own file opened first, to find the observation files its OPTIONS name. Both ways end in
 * readObservationFile, which appends to one shared vector. The loaded texts are dropped after each
 * file, so whatever outlives a file must be copied out of it.
 */
#include "mf6/observation_files.h"

#include <algorithm>

#include "mf6/text.h"

namespace cropzone::mf6 {
namespace {

std::string namedAt(const Where& where) { return "(named at " + placeText(where) + ")"; }

// The CONTINUOUS blocks of the observation file `name`, named at `at`.
void readObservationFile(ModelFiles& files, std::string_view name, const Where& at,
                         std::vector<ObservationOutput>& outputs) {
  const InputText& text = openModelFile(files, name, namedAt(at));
  for (const Block& block : readBlocks(text, files)) {
    if (block.name != "CONTINUOUS") continue;
    ObservationOutput output;
    output.where = Where{text.path, block.begin + 1};
    // The block's words follow its name: for "BEGIN CONTINUOUS FILEOUT heads.csv BINARY" they are
    // FILEOUT, heads.csv and BINARY.
    if (block.words.size() < 2 || !isKeyword(block.words[0], "FILEOUT")) {
      throw RuleError("a CONTINUOUS block names its file: BEGIN CONTINUOUS FILEOUT FILE [BINARY]",
                      output.where);
    }
    output.file = std::string(block.words[1]);
    output.binary = block.words.size() > 2 && isKeyword(block.words[2], "BINARY");
    for (const BlockLine& line : block.lines) {
      std::size_t pos = 0;
      const std::string_view observation = nextWord(line.text, pos);
      // The type only has to be present; neither it nor the ID after it is checked here.
      if (nextWord(line.text, pos).empty()) {
        throw RuleError("the observation " + quoted(observation) +
                            " has no type: a line here is NAME TYPE ID [ID2]",
                        line.where());
      }
      output.names.push_back({upperCase(observation), line.where()});
    }
    outputs.push_back(std::move(output));
  }
}

}  // namespace

std::vector<ObservationOutput> readObservationOutputs(ModelFiles& files, const ModelNameFile& model) {
  std::vector<ObservationOutput> outputs;
  for (const NameFileEntry& entry : model.packages) {
    if (entry.type == "OBS6") {
      readObservationFile(files, entry.file, entry.where, outputs);
      files.texts.clear();
      continue;
    }
    const auto observed = std::find(std::begin(kObservedPackageTypes),
                                    std::end(kObservedPackageTypes), entry.type);
    // Other types, such as DIS6, are skipped without their files being opened.
    if (observed == std::end(kObservedPackageTypes)) continue;
    // The package's own file only for its OPTIONS: "OBS6 FILEIN FILE".
    std::vector<std::pair<std::string, Where>> named;
    {
      // The inner scope ends this reference and the blocks' views along with the texts they point
      // into.
      const InputText& text = openModelFile(files, entry.file, namedAt(entry.where));
      for (const Block& block : readBlocks(text, files)) {
        if (block.name != "OPTIONS") continue;
        for (const BlockLine& line : block.lines) {
          std::size_t pos = 0;
          if (!isKeyword(nextWord(line.text, pos), "OBS6")) continue;
          if (!isKeyword(nextWord(line.text, pos), "FILEIN")) continue;
          const std::string_view file = nextWord(line.text, pos);
          if (file.empty()) {
            throw RuleError("OBS6 FILEIN names no file: it takes the observation file's name",
                            line.where());
          }
          // Copied to a string because the view points into the package's text, which is cleared
          // before the observation file is opened.
          named.emplace_back(std::string(file), line.where());
        }
      }
      files.texts.clear();
    }
    for (const auto& [file, where] : named) {
      readObservationFile(files, file, where, outputs);
      files.texts.clear();
    }
  }
  return outputs;
}

}  // namespace cropzone::mf6
