// Fuzzes the readers of MODFLOW 6's files, the model side's untrusted
// input. The first byte picks the reader, the rest is the file:
//   0 blocks           4 DISV grid        8 simulation listing (mfsim.lst)
//   1 real array       5 DISU grid        9 a model's listing
//   2 integer array    6 mfsim.nam       10 observation CSV
//   3 DIS grid (+ K)   7 a model's name  11 TDIS file
//                        file, wired     12 list package (CHD, WEL)
// Files are written into a directory of their own, where OPEN/CLOSE names
// are looked up. What must hold: the reader finishes, or fails with one of
// the program's error kinds in a report of one line that shows as it is on
// a terminal (no control byte, nothing invisible); what it reads keeps its
// own rules (a grid of at most 2147483647 cells, every active cell thicker
// than 0 with K above 0, TDIS lists of one length, a wired name file that
// holds the lines given once and the other lines as they were).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"
#include "mf6/arrays.h"
#include "mf6/blocks.h"
#include "mf6/grid.h"
#include "mf6/list_package.h"
#include "mf6/listing.h"
#include "mf6/name_files.h"
#include "mf6/observations.h"
#include "mf6/tdis.h"
#include "mf6/text.h"
#include "reference.h"

namespace ref = cropzone::reference;
namespace mf6 = cropzone::mf6;

namespace {

// The directory the files are written into, made once.
const std::filesystem::path& workDirectory() {
  static const std::filesystem::path directory = [] {
    // A name of its own, so that fuzzers running side by side (-jobs) do
    // not write each other's files.
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("cropzone-mf6-fuzz-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(path);
    return path;
  }();
  return directory;
}

std::string written(std::string_view name, std::string_view bytes) {
  const std::filesystem::path path = workDirectory() / std::string(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

// A report of one line that shows as it is.
void checkReport(const std::exception& error) {
  const std::string_view what = error.what();
  ref::check(!what.empty(), "an empty report");
  ref::check(cropzone::terminalText(what) == what, "a report that does not show as it is", what);
}

// The cells the DIMENSIONS block asks for, or none when it cannot tell (the
// reader then refuses the file). A grid of more than a few million cells
// within MODFLOW 6's count is a real grid's memory: not fuzzed here.
std::optional<std::uint64_t> askedCells(std::string_view bytes) {
  mf6::ModelFiles files;
  const mf6::InputText& text = files.texts.emplace_back(mf6::inputText(bytes, "g"));
  std::uint64_t cells = 1;
  try {
    const std::vector<mf6::Block> blocks = mf6::readBlocks(text, files);
    const mf6::Block* dimensions = mf6::findBlock(blocks, "DIMENSIONS");
    if (dimensions == nullptr) return std::nullopt;
    for (const mf6::BlockLine& line : dimensions->lines) {
      const std::vector<std::string_view> words = mf6::wordsOf(line.text, 2);
      if (words.size() < 2 || mf6::isKeyword(words[0], "NVERT")) continue;
      const std::optional<std::int64_t> value = mf6::readInteger(words[1]);
      if (!value || *value < 1 || *value > mf6::kMaxInteger) return std::nullopt;
      cells = std::min<std::uint64_t>(cells * static_cast<std::uint64_t>(*value), std::uint64_t{1} << 62);
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return cells;
}

void fuzzGrid(std::string_view type, std::string_view bytes) {
  const std::optional<std::uint64_t> cells = askedCells(bytes);
  if (cells && *cells > (std::uint64_t{1} << 22) && *cells <= mf6::kMaxInteger) return;
  mf6::ModelFiles files;
  files.directory = workDirectory().string();
  written("g.grid", bytes);
  const mf6::Grid grid = mf6::readGrid(type, "g.grid", files, "");
  ref::check(grid.nodes() >= 1 && grid.nodes() <= static_cast<std::size_t>(mf6::kMaxInteger),
             "a grid past MODFLOW 6's count");
  ref::check(grid.bottom.layers.size() == grid.layers, "BOTM of another number of layers");
  ref::check(grid.idomain.layers.empty() || grid.idomain.layers.size() == grid.layers,
             "IDOMAIN of another number of layers");
  for (std::size_t node = 0; node < grid.nodes(); ++node) {
    ref::check(mf6::areaOf(grid, node) > 0, "a cell's area not above 0");
    if (mf6::idomainOf(grid, node) > 0) {
      ref::check(mf6::thicknessOf(grid, node) > 0, "an active cell not thicker than 0");
    }
  }
  files.texts.clear();
  written("g.npf", "BEGIN GRIDDATA\n  K\n    CONSTANT 1.5\nEND GRIDDATA\n");
  const mf6::Conductivity k = mf6::readConductivity("g.npf", grid, files, "");
  for (std::size_t node = 0; node < grid.nodes(); ++node) {
    ref::check(mf6::conductivityOf(grid, k, node) == 1.5, "K not kept as read");
  }
}

void fuzzArray(bool integer, std::string_view bytes) {
  // The array on the block's first line, of a small shape the input's
  // second byte picks: 1 to 4 records of 1 to 8 values, LAYERED in 1 or 2.
  const auto shapeByte = bytes.empty() ? 0u : static_cast<unsigned char>(bytes[0]);
  const std::size_t records = 1 + (shapeByte & 3u), perRecord = 1 + ((shapeByte >> 2) & 7u);
  mf6::ArrayShape shape{records, perRecord, 1 + ((shapeByte >> 5) & 1u), records, perRecord};
  shape.records = records * shape.layers;
  mf6::ModelFiles files;
  files.directory = workDirectory().string();
  const std::string text = "BEGIN GRIDDATA\n" + std::string(bytes.substr(bytes.empty() ? 0 : 1)) +
                           "\nEND GRIDDATA\n";
  const mf6::InputText& input = files.texts.emplace_back(mf6::inputText(text, "a.dis"));
  const std::vector<mf6::Block> blocks = mf6::readBlocks(input, files);
  const mf6::Block* block = mf6::findBlock(blocks, "GRIDDATA");
  if (block == nullptr || block->end <= block->begin + 1) return;
  std::size_t at = block->begin + 1;
  const std::size_t size = integer ? mf6::readIntegerArray(*block, at, shape, "X", files).values.size()
                                   : mf6::readRealArray(*block, at, shape, "X", files).values.size();
  ref::check(size == shape.size(), "an array of another size");
  ref::check(at <= block->end, "an array read past its block");
}

void fuzzNameFiles(bool simulation, std::string_view bytes) {
  mf6::ModelFiles files;
  files.directory = workDirectory().string();
  if (simulation) {
    written("mfsim.nam", bytes);
    mf6::readSimulationNameFile(files);
    return;
  }
  written("m.nam", bytes);
  const mf6::ModelNameFile model = mf6::readModelNameFile("m.nam", files, "");
  // Only the first PACKAGES block is written into.
  std::size_t packageBlocks = 0;
  for (const mf6::Block& block : mf6::readBlocks(files.texts.front(), files)) {
    packageBlocks += block.name == "PACKAGES";
  }
  if (packageBlocks != 1) return;
  // Wired: the lines named cz-* go, two lines come in their place.
  const std::vector<std::string> lines = {"  WEL6  s/mf6-s-pumping.wel  cz-pumping",
                                          "  WEL6  s/mf6-s-canal.wel  cz-canal"};
  const auto ours = [](const mf6::NameFileEntry& entry) {
    return mf6::upperCase(entry.name).starts_with("CZ-");
  };
  const std::string wired = mf6::wireNameFile(files.texts.front(), "PACKAGES", ours, lines, files);
  mf6::ModelFiles again;
  again.directory = files.directory;
  const mf6::InputText& text = again.texts.emplace_back(mf6::inputText(wired, "m.nam"));
  std::vector<std::string> kept, added;
  for (const mf6::NameFileEntry& entry : mf6::nameFileEntries(text, "PACKAGES", again)) {
    (ours(entry) ? added : kept).push_back(entry.type + " " + entry.file + " " + entry.name);
  }
  std::vector<std::string> before;
  for (const mf6::NameFileEntry& entry : model.packages) {
    if (!ours(entry)) before.push_back(entry.type + " " + entry.file + " " + entry.name);
  }
  ref::check(added.size() == lines.size(), "wired lines not there once each", wired);
  ref::check(kept == before, "a line of the user's lost or changed", wired);
}

void fuzzOne(unsigned mode, std::string_view bytes) {
  switch (mode % 13) {
    case 0: {
      mf6::ModelFiles files;
      files.directory = workDirectory().string();
      const mf6::InputText& text = files.texts.emplace_back(mf6::inputText(bytes, "b.txt"));
      for (const mf6::Block& block : mf6::readBlocks(text, files)) {
        ref::check(block.begin < block.end && block.end < text.lines.size(), "a block out of its file");
      }
      return;
    }
    case 1: return fuzzArray(false, bytes);
    case 2: return fuzzArray(true, bytes);
    case 3: return fuzzGrid("DIS6", bytes);
    case 4: return fuzzGrid("DISV6", bytes);
    case 5: return fuzzGrid("DISU6", bytes);
    case 6: return fuzzNameFiles(true, bytes);
    case 7: return fuzzNameFiles(false, bytes);
    case 8: mf6::readSimulationListing(written("mfsim.lst", bytes)); return;
    case 9: mf6::readModelListing(written("m.lst", bytes)); return;
    case 10: mf6::readObservationCsv(written("o.csv", bytes), 64); return;
    case 11: {
      const mf6::TimeDiscretisation tdis = mf6::readTdis(written("t.tdis", bytes), workDirectory().string());
      ref::check(tdis.lengths.size() == tdis.steps.size() &&
                     tdis.steps.size() == tdis.multipliers.size(),
                 "TDIS lists of other lengths");
      for (const double length : tdis.lengths) ref::check(std::isfinite(length) && length >= 0, "a period length");
      return;
    }
    case 12: {
      mf6::ModelFiles files;
      files.directory = workDirectory().string();
      const mf6::InputText& text = files.texts.emplace_back(mf6::inputText(bytes, "p.chd"));
      const mf6::ListPackage package = mf6::parseListPackage(text, 3, 1, files);
      for (const mf6::ListRow& row : package.rows) {
        for (std::size_t i = 0; i < 3; ++i) {
          ref::check(row.cell[i] >= 1 && row.cell[i] <= mf6::kMaxInteger, "a cell past 32 bits");
        }
      }
      return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    fuzzOne(data[0], bytes);
  } catch (const cropzone::ConversionError& error) {
    checkReport(error);
  } catch (const cropzone::FileError& error) {
    checkReport(error);
  } catch (const cropzone::IndexError& error) {
    checkReport(error);
  } catch (const cropzone::RuleError& error) {
    checkReport(error);
  }
  return 0;
}
