/*
 * Turns name files into NameFileEntry values and writes new lines into one. Reading goes through
 * readBlocks, then entryOf, which makes an entry from one line and keeps its place for later
 * messages. The simulation's file comes first, because its entries give the model files that
 * readModelNameFile opens. Files of bare name-file lines have no blocks, so nameFileLines walks
 * their lines itself. wireNameFile uses parsed entries only to choose lines, and builds its result
 * from byte ranges of the original text.
 */
#include "mf6/name_files.h"

#include "mf6/text.h"
#include "platform/platform.h"

namespace cropzone::mf6 {
namespace {

// Takes the first three words and ignores what follows them. Only the type is put in capitals,
// since callers compare it with fixed words; file and name keep their case. A missing name stays
// empty, but "WEL6" alone throws.
NameFileEntry entryOf(const BlockLine& line) {
  std::size_t pos = 0;
  NameFileEntry entry;
  entry.type = upperCase(nextWord(line.text, pos));
  entry.file = std::string(nextWord(line.text, pos));
  entry.name = std::string(nextWord(line.text, pos));
  entry.where = line.where();
  if (entry.file.empty()) {
    throw RuleError(shownWord(entry.type, *line.file) + " names no file: a line here is TYPE FILE [NAME]",
                    entry.where);
  }
  return entry;
}

}  // namespace

// A block that occurs more than once gives its entries in file order; a block that is absent gives
// an empty vector, not an error.
std::vector<NameFileEntry> nameFileEntries(const InputText& text, std::string_view block,
                                           ModelFiles& files) {
  std::vector<NameFileEntry> entries;
  for (const Block& b : readBlocks(text, files)) {
    if (b.name != block) continue;
    for (const BlockLine& line : b.lines) entries.push_back(entryOf(line));
  }
  return entries;
}

SimulationNameFile readSimulationNameFile(ModelFiles& files) {
  const InputText* text = nullptr;
  try {
    text = &openModelFile(files, kSimulationNameFile, "");
  } catch (const FileError& error) {
    // The path, error number and system text are passed on unchanged; only the note about the
    // directory is new.
    throw FileError(error.message, error.path, error.errorNumber, error.systemText,
                    "(--model names the directory where MODFLOW 6 runs, which holds " +
                        std::string(kSimulationNameFile) + ")");
  }
  SimulationNameFile simulation;
  simulation.path = text->path;
  for (const Block& block : readBlocks(*text, files)) {
    for (const BlockLine& line : block.lines) {
      if (block.name == "TIMING") {
        std::size_t pos = 0;
        // Other TIMING lines are passed over, and a second TDIS6 line would replace the first.
        if (isKeyword(nextWord(line.text, pos), "TDIS6")) simulation.tdis = entryOf(line);
      } else if (block.name == "MODELS") {
        simulation.models.push_back(entryOf(line));
      }
    }
  }
  return simulation;
}

ModelNameFile readModelNameFile(std::string_view name, ModelFiles& files,
                                const std::string& purpose) {
  const InputText& text = openModelFile(files, name, purpose);
  ModelNameFile model;
  model.path = text.path;
  for (const Block& block : readBlocks(text, files)) {
    if (block.name == "PACKAGES") {
      for (const BlockLine& line : block.lines) model.packages.push_back(entryOf(line));
    } else if (block.name == "OPTIONS") {
      for (const BlockLine& line : block.lines) {
        std::size_t pos = 0;
        if (!isKeyword(nextWord(line.text, pos), "LIST")) continue;
        const std::string_view file = nextWord(line.text, pos);
        if (file.empty()) throw RuleError("LIST names no file: it takes the listing's name", line.where());
        model.list = std::string(file);
      }
    }
  }
  return model;
}

namespace {

// What begins the comment that records the simulation's directory.
constexpr std::string_view kSimulationLead =
    "# The simulation's directory (where MODFLOW 6 runs), from this file's: ";

}  // namespace

// An empty directory is written as ".", so nameFileLines reads back a usable path. A line break
// would end the comment early and leave the rest to be read as an entry.
std::string simulationComment(std::string_view directory) {
  if (directory.find_first_of("\r\n") != std::string_view::npos) return {};
  return std::string(kSimulationLead) + std::string(directory.empty() ? "." : directory) + "\n";
}

std::optional<NameFileLines> nameFileLines(const std::string& path) {
  if (platform::fileStatus(path).kind == platform::FileStatus::Kind::kMissing) return std::nullopt;
  const InputText text = readInputText(path, true);
  NameFileLines lines;
  for (std::size_t k = 0; k < text.lines.size(); ++k) {
    const std::string_view line = text.lines[k];
    // Tested before isCommentLine, because the lead itself begins with "#" and the directory would
    // be lost among the ordinary comments.
    if (line.starts_with(kSimulationLead)) {
      lines.simulation = std::string(line.substr(kSimulationLead.size()));
    } else if (!isCommentLine(line)) {
      lines.entries.push_back(entryOf({line, &text, k}));
    }
  }
  return lines;
}

std::string wireNameFile(const InputText& text, std::string_view block,
                         const std::function<bool(const NameFileEntry&)>& replace,
                         const std::vector<std::string>& lines, ModelFiles& files) {
  const std::vector<Block> blocks = readBlocks(text, files);
  const Block* found = findBlock(blocks, block);
  if (found == nullptr) {
    throw RuleError("has no " + std::string(block) + " block to add the lines to",
                    Where{text.path});
  }
  bool elsewhere = false;
  // A line's file is compared by address. This has to come before any use of startOf, whose
  // pointer subtraction has meaning only within this text's own bytes.
  for (const BlockLine& line : found->lines) elsewhere = elsewhere || line.file != &text;
  if (elsewhere) {
    throw RuleError("the " + std::string(block) + " block's lines stand in another file "
                        "(OPEN/CLOSE): add the lines there by hand",
                    Where{text.path, found->begin + 1});
  }
  const std::string_view all = text.bytes.view();
  // Where each line of the file starts, and the line end the file uses.
  const auto startOf = [&](std::size_t index) {
    return static_cast<std::size_t>(text.lines[index].data() - all.data());
  };
  // The END line follows at least the BEGIN line, whose end it takes.
  const std::size_t endLineStart = startOf(found->end);
  // With "BEGIN PACKAGES\r\n" at the top of the file and END next, END starts at byte 16 and bytes
  // 14 and 15 decide.
  const std::string_view newline =
      endLineStart >= 2 && all.substr(endLineStart - 2, 2) == "\r\n" ? "\r\n" : "\n";
  std::string inserted;
  for (const std::string& line : lines) inserted += line + std::string(newline);

  std::string out;
  out.reserve(all.size() + inserted.size());
  std::size_t copied = 0;
  bool placed = false;
  // `copied` is the first byte not yet dealt with. With lines at 20, 30 and 40, END at 50, and the
  // first and third replaced: bytes 0-19 are copied, the new lines go in, 30-39 are copied, and
  // `copied` ends at 50.
  for (const BlockLine& line : found->lines) {
    if (!replace(entryOf(line))) continue;
    const std::size_t start = startOf(line.index);
    const std::size_t next =
        line.index + 1 < text.lines.size() ? startOf(line.index + 1) : all.size();
    out.append(all.substr(copied, start - copied));
    if (!placed) out += inserted;
    placed = true;
    copied = next;
  }
  // When nothing was replaced, `copied` is still 0, so this copies all that precedes END and the
  // new lines follow it.
  out.append(all.substr(copied, endLineStart - copied));
  if (!placed) out += inserted;
  out.append(all.substr(endLineStart));
  return out;
}

}  // namespace cropzone::mf6
