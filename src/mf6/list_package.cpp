/*
 * Reads the rows of a list package's PERIOD blocks, and writes packages and observation files and
 * reads back parts of them. Parsing first takes from OPTIONS how many words a row must have, then
 * walks the PERIOD blocks and keeps each row's cell, name and place in its file, not its values.
 * The composing functions build whole texts in memory and leave writing them to the caller. The
 * small readers after the parser rely on the row layout that composePackage produces: cell
 * numbers, series, multiplier, boundary name.
 */
#include "mf6/list_package.h"

#include <new>

#include "inputs/files.h"
#include "mf6/text.h"
#include "numbers/numbers.h"

namespace cropzone::mf6 {

ListPackage parseListPackage(const InputText& text, std::size_t cellIndices, std::size_t values,
                             ModelFiles& files) {
  const std::vector<Block> blocks = readBlocks(text, files);
  ListPackage package;
  package.files.push_back(text.path);
  // OPTIONS is gone through before any PERIOD block because these two settings decide how a row
  // splits into words.
  std::size_t auxiliary = 0;
  bool boundNames = false;
  if (const Block* options = findBlock(blocks, "OPTIONS")) {
    for (const BlockLine& line : options->lines) {
      const std::vector<std::string_view> words = wordsOf(line.text);
      if (words.empty()) continue;
      if (isKeyword(words[0], "AUXILIARY") || isKeyword(words[0], "AUX")) {
        // The keyword itself is not counted: "AUXILIARY mult depth" has three words and adds 2.
        // Several such lines add up.
        auxiliary += words.size() - 1;
      } else if (isKeyword(words[0], "BOUNDNAMES")) {
        boundNames = true;
      } else if (isKeyword(words[0], "READASARRAYS")) {
        throw RuleError("the package is read as arrays (READASARRAYS), which cropzone-mf6 does not "
                        "read: give its cells as a list",
                        line.where());
      }
    }
  }
  // Gives the place of a path in `package.files`, adding it when new, so a row carries a number
  // instead of its own copy of the path. The search runs from the end because successive rows
  // mostly share the file added last. Place 0 is the package's own file, put there before any row
  // is read.
  const auto fileIndex = [&](const std::string& path) {
    for (std::size_t k = package.files.size(); k-- > 0;) {
      if (package.files[k] == path) return k;
    }
    package.files.push_back(path);
    return package.files.size() - 1;
  };
  for (const Block& block : blocks) {
    if (block.name != "PERIOD") continue;
    const Where begin{text.path, block.begin + 1};
    const std::optional<std::int64_t> period =
        block.words.empty() ? std::nullopt : readInteger(block.words[0]);
    // The range is checked before the cast to an unsigned type below, where a negative number
    // would become a huge period.
    if (!period || *period < 1 || *period > kMaxInteger) {
      throw RuleError("BEGIN PERIOD takes the period's number, a whole number from 1", begin);
    }
    for (const BlockLine& line : block.lines) {
      ListRow row;
      row.period = static_cast<std::size_t>(*period);
      row.file = fileIndex(line.file->path);
      row.line = line.index + 1;
      // `pos` moves along the line with each nextWord, so the cell, the values and the name must
      // be taken in this order.
      std::size_t pos = 0;
      // `cellIndices` may be at most 3, the size of CellId. With 2 (DISV), the row "1 12 -250.0"
      // fills cell[0] and cell[1], and cell[2] stays 0.
      for (std::size_t i = 0; i < cellIndices; ++i) {
        const std::string_view word = nextWord(line.text, pos);
        const std::optional<std::int64_t> index = readInteger(word);
        if (!index || *index < 1 || *index > kMaxInteger) {
          throw RuleError("the row's cell " + std::string(i == 0 ? "begins" : "goes on") +
                              " with " + shownWord(word, *line.file) +
                              ", where MODFLOW 6 reads a whole number "
                              "from 1 (a cell is " + std::to_string(cellIndices) +
                              " of them on this grid)",
                          line.where());
        }
        row.cell[i] = *index;
      }
      // These words are only stepped over, not read as numbers, since a time-series name may stand
      // in place of one. With one value and one auxiliary, "1 3 4 -250.0 0.5 name" passes -250.0
      // and 0.5, which leaves `pos` before the name.
      for (std::size_t k = 0; k < values + auxiliary; ++k) {
        if (nextWord(line.text, pos).empty()) {
          throw RuleError("the row ends before its " + std::to_string(values + auxiliary) +
                              " value(s) after the cell",
                          line.where());
        }
      }
      if (boundNames) row.boundName = std::string(nextWord(line.text, pos));
      package.rows.push_back(std::move(row));
    }
  }
  return package;
}

ListPackage readListPackage(std::string_view name, std::size_t cellIndices, std::size_t values,
                            ModelFiles& files, const std::string& purpose) {
  const InputText& text = openModelFile(files, name, purpose);
  // Running out of memory on a large list is turned into an error that names the package's file.
  try {
    return parseListPackage(text, cellIndices, values, files);
  } catch (const std::bad_alloc&) {
    throw outOfMemoryError(text.path);
  }
}

// The names are copied out of the text as strings, because `files`, which holds that text, ends
// with this call.
std::vector<std::string> boundNamesOf(const std::string& path) {
  ModelFiles files;
  const InputText& text = files.texts.emplace_back(readInputText(path));
  for (const Block& block : readBlocks(text, files)) {
    if (block.name != "PERIOD") continue;
    std::vector<std::string> names;
    for (const BlockLine& line : block.lines) {
      const std::vector<std::string_view> words = wordsOf(line.text);
      names.emplace_back(words.back());
    }
    // Returning inside the loop is what limits the result to the first PERIOD block.
    return names;
  }
  throw RuleError("has no PERIOD block", Where{path});
}

std::vector<ListedCell> listedCellsOf(const std::string& path) {
  ModelFiles files;
  const InputText& text = files.texts.emplace_back(readInputText(path));
  for (const Block& block : readBlocks(text, files)) {
    if (block.name != "PERIOD") continue;
    std::vector<ListedCell> cells;
    for (const BlockLine& line : block.lines) {
      // The cell's numbers, then the series, the multiplier and the name.
      const std::vector<std::string_view> words = wordsOf(line.text);
      if (words.size() < 4) continue;
      // The last three words are the series, the multiplier and the name, so the grid's kind need
      // not be known: six words leave 3 cell numbers, four leave 1.
      const std::size_t indices = words.size() - 3;
      std::string cell;
      for (std::size_t k = 0; k < indices; ++k) cell += (k == 0 ? "" : ",") + std::string(words[k]);
      // A lone number is a DISU node and gets no parentheses.
      cells.push_back({indices == 1 ? cell : "(" + cell + ")", std::string(words.back())});
    }
    return cells;
  }
  throw RuleError("has no PERIOD block", Where{path});
}

namespace {

// The word after FILEOUT on the first line that `matches` of file `path`.
template <class Matches>
std::optional<std::string> fileOutOf(const std::string& path, const Matches& matches) {
  try {
    const InputText text = readInputText(path);
    for (const std::string_view line : text.lines) {
      const std::vector<std::string_view> words = wordsOf(line, 8);
      for (std::size_t k = 0; k + 1 < words.size(); ++k) {
        // `matches` is called only once FILEOUT and a word after it are found, so it can rely on
        // `words` not being empty.
        if (isKeyword(words[k], "FILEOUT") && matches(words)) return std::string(words[k + 1]);
      }
    }
  } catch (const FileError&) {
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> observationCsvOf(const std::string& observationFile) {
  return fileOutOf(observationFile, [](const std::vector<std::string_view>& words) {
    return words.size() >= 2 && isKeyword(words[0], "BEGIN") && isKeyword(words[1], "CONTINUOUS");
  });
}

std::optional<std::string> reducedFlowCsvOf(const std::string& packageFile) {
  return fileOutOf(packageFile, [](const std::vector<std::string_view>& words) {
    return isKeyword(words[0], "AUTO_FLOW_REDUCE_CSV");
  });
}

// Appends the blocks in the order OPTIONS, DIMENSIONS, PERIOD. Each row names a time series as its
// value and carries its multiplier as the auxiliary `mult`, which AUXMULTNAME makes MODFLOW 6
// multiply the value by, so many cells can share one series.
std::string composePackage(const PackageHead& head, const std::vector<PackageRow>& rows) {
  const bool recharge = head.kind == PackageKind::kRecharge;
  std::string out = commentLines(head.comment);
  out += "BEGIN OPTIONS\n  AUXILIARY mult\n  AUXMULTNAME mult\n  BOUNDNAMES\n";
  for (const std::string& file : head.seriesFiles) out += "  TS6 FILEIN " + fileWord(file) + "\n";
  out += "  OBS6 FILEIN " + fileWord(head.observationFile) + "\n";
  // Tests whether a reduction is set, not its size, so a set 0 is written too. The package's kind
  // is not looked at here: the caller leaves this unset for recharge.
  if (head.autoFlowReduce) {
    out += "  AUTO_FLOW_REDUCE " + numberToText(*head.autoFlowReduce) + "\n";
    out += "  AUTO_FLOW_REDUCE_CSV FILEOUT " + fileWord(head.reducedFlowCsv) + "\n";
  }
  out += "END OPTIONS\n\n";
  out += "BEGIN DIMENSIONS\n  MAXBOUND " + std::to_string(rows.size()) + "\nEND DIMENSIONS\n\n";
  out += "BEGIN PERIOD 1\n";
  // Indexed by the value of GridKind, so the order must stay that of the enum: DIS, DISV, DISU.
  static constexpr std::string_view kCellHeads[] = {"layer row column", "layer cell", "node"};
  out += "# " + std::string(kCellHeads[static_cast<std::size_t>(head.grid)]) + "  " +
         (recharge ? "recharge" : "q") + "  mult  boundname\n";
  const std::size_t indexCount = cellIndexCount(head.grid);
  char number[kMaxNumberText];
  // Room for every row at once (a row is rarely 100 characters): a text
  // grown by doubling would copy itself and, while it does, be held twice.
  // Room reserved and never written takes no memory.
  out.reserve(out.size() + rows.size() * 128 + 16);
  // A land unit's cells of a target usually follow one another (a table
  // gives a few to hundreds of each): their names are worked out once.
  std::string series, bound;
  // 0 is no land unit's number, so the first row differs from it and has its names worked out.
  std::size_t namedLand = 0;
  TargetId namedTarget{};
  for (const PackageRow& row : rows) {
    if (row.land != namedLand || row.target != namedTarget) {  // land units count from 1
      series = seriesName(row.land, row.target);
      bound = boundName(row.land, row.target);
      namedLand = row.land;
      namedTarget = row.target;
    }
    out += ' ';
    for (std::size_t i = 0; i < indexCount; ++i) {
      out += ' ';
      // The one buffer serves every number of every row; each is appended to `out` before the next
      // overwrites it.
      out.append(number, writeNumber(number, row.cell[i]));
    }
    out += "  ";
    out += series;
    out += "  ";
    out.append(number, writeNumber(number, row.multiplier));
    out += "  ";
    out += bound;
    out += '\n';
  }
  out += "END PERIOD\n";
  return out;
}

std::string composeObservationFile(std::string_view comment, std::string_view csvFile,
                                   PackageKind kind, const std::vector<std::string>& names) {
  std::string out = commentLines(comment);
  out += "BEGIN CONTINUOUS FILEOUT " + fileWord(csvFile) + "\n";
  const std::string type = upperCase(kindWord(kind));
  // The boundary name stands twice: first as the observation's name, which heads its CSV column,
  // and last as the boundary whose flows MODFLOW 6 adds up.
  for (const std::string& name : names) out += "  " + name + "  " + type + "  " + name + "\n";
  out += "END CONTINUOUS\n";
  return out;
}

}  // namespace cropzone::mf6
