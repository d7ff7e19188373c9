#include "mf6/listing.h"

#include <functional>

#include "inputs/files.h"
#include "inputs/stress.h"
#include "mf6/text.h"

namespace cropzone::mf6 {
namespace {

// Calls `take` with each line of the file at `path` (without its line end)
// and its number from 1, a few thousand lines at a time: a listing is read
// once, and never held whole.
void eachLine(const std::string& path,
              const std::function<void(std::string_view, std::size_t)>& take) {
  StressStream stream = openStressStream(path);
  Buffer piece;
  std::size_t number = 0;
  while (!exhausted(stream)) {
    const std::string_view text = readStressRows(stream, 4096, piece);
    for (std::size_t pos = 0; pos < text.size();) {
      const LineSpan span = nextLine(text, pos);
      take(span.line, ++number);
      pos = span.next;
    }
  }
}

// The next run of characters of `text` from `pos` between spaces (a cell
// "(1,3,4)" is one), `pos` moved past it; empty at the end.
std::string_view spacedWord(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  const std::size_t start = pos;
  while (pos < text.size() && text[pos] != ' ' && text[pos] != '\t') ++pos;
  return text.substr(start, pos - start);
}

// The word of `text` that starts at `pos`.
std::string_view nextWordAt(std::string_view text, std::size_t pos) { return spacedWord(text, pos); }

std::string_view trimmed(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

// The whole numbers of `line`, in order (at most `most`).
std::vector<std::int64_t> integersOf(std::string_view line, std::size_t most) {
  std::vector<std::int64_t> out;
  std::size_t pos = 0;
  while (out.size() < most) {
    const std::string_view word = nextWord(line, pos);
    if (word.empty()) break;
    if (const std::optional<std::int64_t> value = readInteger(word)) out.push_back(*value);
  }
  return out;
}

// A step's place from the two numbers of a line: `periodFirst` when the
// period comes before the step.
std::optional<StepPlace> stepOf(std::string_view line, std::size_t number, bool periodFirst) {
  const std::vector<std::int64_t> values = integersOf(line, 2);
  if (values.size() != 2) return std::nullopt;
  return periodFirst ? StepPlace{values[0], values[1], number}
                     : StepPlace{values[1], values[0], number};
}

// `text` with every run of spaces made one.
void appendWords(std::string& out, std::string_view text) {
  std::size_t pos = 0;
  while (true) {
    const std::size_t start = text.find_first_not_of(' ', pos);
    if (start == std::string_view::npos) return;
    const std::size_t end = std::min(text.find(' ', start), text.size());
    if (!out.empty()) out += ' ';
    out += text.substr(start, end - start);
    pos = end;
  }
}

// Where the text of an error report's item starts ("  1. List entry ..."),
// or npos for a line that starts none: a number and a "." after spaces.
std::size_t itemText(std::string_view line) {
  std::size_t k = line.find_first_not_of(' ');
  if (k == std::string_view::npos || !(line[k] >= '0' && line[k] <= '9')) return std::string_view::npos;
  while (k < line.size() && line[k] >= '0' && line[k] <= '9') ++k;
  if (k + 1 >= line.size() || line[k] != '.' || line[k + 1] != ' ') return std::string_view::npos;
  return k + 2;
}

}  // namespace

SimulationListing readSimulationListing(const std::string& path) {
  SimulationListing listing;
  listing.path = path;
  // In an error report: the column its items' lines go on from, 0 before
  // the first item.
  bool inReport = false;
  std::size_t itemColumn = 0;
  eachLine(path, [&](std::string_view line, std::size_t number) {
    listing.lines = number;
    const std::string_view text = trimmed(line);
    if (inReport) {
      const std::size_t item = itemText(line);
      if (item != std::string_view::npos) {
        if (listing.errors.empty()) listing.errorsLine = number;
        listing.errors.emplace_back();
        appendWords(listing.errors.back(), line.substr(item));
        itemColumn = line.find('.') + 1;
        return;
      }
      // An item goes on in lines indented past its number.
      if (itemColumn != 0 && !text.empty() && line.find_first_not_of(' ') >= itemColumn) {
        appendWords(listing.errors.back(), text);
        return;
      }
      if (itemColumn != 0 || !text.empty()) inReport = false;
    }
    if (text == "ERROR REPORT:" || text == "UNIT ERROR REPORT:") {
      inReport = true;
      itemColumn = 0;
    } else if (text == "Normal termination of simulation.") {
      listing.end = RunEnd::kNormal;
      listing.endLine = number;
    } else if (text == "Premature termination of simulation.") {
      listing.end = RunEnd::kPremature;
      listing.endLine = number;
    } else if (text.starts_with("Solving:")) {
      if (const std::optional<StepPlace> step = stepOf(text.substr(8), number, true)) {
        listing.begun = step;
      }
    } else if (text.starts_with("Solution ")) {
      // "Solution 1 did not converge for stress period 4 and time step 2";
      // a simulation of several solutions names a step once for each.
      constexpr std::string_view kFailed = "did not converge for stress period";
      const std::size_t at = text.find(kFailed);
      if (at == std::string_view::npos) return;
      const std::optional<StepPlace> step = stepOf(text.substr(at + kFailed.size()), number, true);
      if (!step) return;
      if (!listing.unconverged.empty() && listing.unconverged.back().period == step->period &&
          listing.unconverged.back().step == step->step) {
        return;
      }
      listing.unconverged.push_back(*step);
    }
  });
  // "N errors encountered." counts the items above it: no error of its own.
  std::erase_if(listing.errors,
                [](const std::string& item) { return item.ends_with(" errors encountered."); });
  return listing;
}

ModelListing readModelListing(const std::string& path,
                              const std::unordered_set<std::string>& cells) {
  ModelListing listing;
  listing.path = path;
  constexpr std::string_view kSummary = "TIME SUMMARY AT END OF TIME STEP";
  constexpr std::string_view kConversions = "CELL CONVERSIONS FOR ITER.=";
  // The step of the conversions listed under their heading, while its lines
  // of "DRY CELL" pairs go on.
  std::optional<StepPlace> converting;
  eachLine(path, [&](std::string_view line, std::size_t number) {
    const std::string_view text = trimmed(line);
    if (converting) {
      std::size_t pos = 0;
      const std::string_view first = spacedWord(text, pos);
      if (first == "DRY" || first == "WET") {
        for (std::string_view state = first; !state.empty(); state = spacedWord(text, pos)) {
          const std::string_view cell = spacedWord(text, pos);
          if (cells.count(std::string(cell)) != 0) {
            StepPlace place = *converting;
            place.line = number;
            listing.conversions.push_back({std::string(cell), place, state == "DRY"});
          }
        }
        return;
      }
      converting.reset();
    }
    if (text.starts_with(kConversions)) {
      // "... ITER.=2  STEP=1  PERIOD=4   (NODE or LRC)": the step, then the period.
      const std::size_t stepAt = text.find("STEP=");
      const std::size_t periodAt = text.find("PERIOD=");
      if (cells.empty() || stepAt == std::string_view::npos || periodAt == std::string_view::npos) return;
      const std::optional<std::int64_t> step = readInteger(nextWordAt(text, stepAt + 5));
      const std::optional<std::int64_t> period = readInteger(nextWordAt(text, periodAt + 7));
      if (step && period) converting = StepPlace{*period, *step, number};
      return;
    }
    if (!text.starts_with(kSummary)) return;
    // "... TIME STEP    2 IN STRESS PERIOD    5": the step, then the period.
    if (const std::optional<StepPlace> step = stepOf(text.substr(kSummary.size()), number, false)) {
      listing.finished = step;
    }
  });
  return listing;
}

std::string modelListingName(const NameFileEntry& model, const ModelNameFile& nameFile) {
  if (nameFile.list) return *nameFile.list;
  const std::size_t dot = model.file.rfind('.');
  return (dot == std::string::npos ? model.file : model.file.substr(0, dot)) + ".lst";
}

}  // namespace cropzone::mf6
