// Reading a time-series file back, as the model side does with the files
// cropzone-ts wrote. Kept apart from the writer so that cropzone-ts, which
// never reads one, does not link it.
#include <cstring>
#include <new>
#include <vector>

#include "errors.h"
#include "numbers/numbers.h"
#include "output/timeseries.h"
#include "platform/platform.h"

namespace cropzone {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The next word of `line` from `pos`, which is moved past it; empty at the end.
std::string_view nextWord(std::string_view line, std::size_t& pos) {
  while (pos < line.size() && isBlank(line[pos])) ++pos;
  const std::size_t start = pos;
  while (pos < line.size() && !isBlank(line[pos])) ++pos;
  return line.substr(start, pos - start);
}

// Hands each line of the file at `path` to `onLine(line, lineNumber)`,
// without its line end, until it returns false. The file is read a block at
// a time into one buffer; a line longer than the block grows it. The files
// are ASCII with "\n" line ends, so no block boundary can split a character
// that matters: a byte outside ASCII fails as the number or name it is part
// of. Memory that runs out meanwhile is the file's failure.
template <typename OnLine>
void forEachLine(const std::string& path, std::string_view missingNote, OnLine onLine) try {
  platform::FileHandle file;
  try {
    file = platform::openForReading(path);
  } catch (const FileError& error) {
    throw FileError(error.message, error.path, error.errorNumber, error.systemText,
                    std::string(missingNote));
  }
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  std::vector<char> block(kBlock);
  std::size_t filled = 0, lineNumber = 0;
  for (;;) {
    if (filled == block.size()) block.resize(block.size() * 2);
    const std::size_t got = platform::readSome(file, block.data() + filled,
                                               block.size() - filled, path);
    const std::size_t scanned = filled;  // no line end before it: a partial line
    filled += got;
    std::size_t start = 0;
    const auto lineEnd = [&](std::size_t from) {
      return static_cast<const char*>(std::memchr(block.data() + from, '\n', filled - from));
    };
    for (const char* at = lineEnd(scanned); at != nullptr;
         at = lineEnd(static_cast<std::size_t>(at - block.data()) + 1)) {
      const std::size_t end = static_cast<std::size_t>(at - block.data());
      std::string_view line(block.data() + start, end - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!onLine(line, ++lineNumber)) return;
      start = end + 1;
    }
    if (got == 0) {
      if (start < filled) onLine(std::string_view(block.data() + start, filled - start), ++lineNumber);
      return;
    }
    std::memmove(block.data(), block.data() + start, filled - start);
    filled -= start;
  }
} catch (const std::bad_alloc&) {
  throw platform::systemError("Cannot read file", path, platform::noMemoryError());
}

}  // namespace

std::string_view nextTimeSeriesValue(std::string_view values, std::size_t& pos) {
  return nextWord(values, pos);
}

void readTimeSeries(const std::string& path, std::string_view missingNote,
                    const std::function<void(const TimeSeriesAttributes&)>& onAttributes,
                    const std::function<bool(const TimeSeriesRow&)>& onRow) {
  namespace words = timeseries_words;
  TimeSeriesAttributes attributes;
  bool haveNames = false;
  bool inSeries = false;
  forEachLine(path, missingNote, [&](std::string_view line, std::size_t lineNumber) {
    std::size_t at = 0;
    const std::string_view first = nextWord(line, at);
    if (first.empty()) return true;
    if (!inSeries) {
      if (first == words::kNames) {
        for (std::string_view name = nextWord(line, at); !name.empty(); name = nextWord(line, at)) {
          attributes.names.emplace_back(name);
        }
        attributes.namesLine = lineNumber;
        haveNames = true;
      } else if (first == words::kScaleFactor) {
        attributes.sfac = textToDouble(nextWord(line, at), Where{path, lineNumber});
      } else if (first == "BEGIN" && nextWord(line, at) == words::kTimeseries) {
        if (!haveNames) {
          throw RuleError("has no " + std::string(words::kNames) + " line before its " +
                              std::string(words::kTimeseries) + " block",
                          Where{path, lineNumber});
        }
        onAttributes(attributes);
        inSeries = true;
      }
      return true;
    }
    if (first == "END") return false;
    TimeSeriesRow row;
    row.line = lineNumber;
    row.time = textToDouble(first, Where{path, lineNumber, 1});
    row.values = line.substr(at);
    return onRow(row);
  });
}

}  // namespace cropzone
