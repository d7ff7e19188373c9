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
    }
  });
  // "N errors encountered." counts the items above it: no error of its own.
  std::erase_if(listing.errors,
                [](const std::string& item) { return item.ends_with(" errors encountered."); });
  return listing;
}

ModelListing readModelListing(const std::string& path) {
  ModelListing listing;
  listing.path = path;
  constexpr std::string_view kSummary = "TIME SUMMARY AT END OF TIME STEP";
  eachLine(path, [&](std::string_view line, std::size_t number) {
    const std::string_view text = trimmed(line);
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
