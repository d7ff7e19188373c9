/*
 * Turns the text of a TDIS file into period lengths, their line numbers and the time unit. Each
 * line is cut into items, and a loop that remembers the open block decides what they mean. Faults
 * that only the whole text can show, such as an unclosed block or an NPER that differs from the
 * rows, are looked for after the loop, so an item that fails to convert is reported ahead of them.
 */
#include "report/tdis.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>

#include "errors.h"
#include "inputs/files.h"
#include "numbers/numbers.h"

namespace cropzone::report {
namespace {

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r'; }

// The items of one line, up to a comment.
std::vector<std::string_view> items(std::string_view line) {
  // A comment sign ends the line even inside an item: "31.0#x" gives the one item "31.0".
  const std::size_t comment = line.find_first_of("#!");
  if (comment != std::string_view::npos) line = line.substr(0, comment);
  // The items are views into the caller's text, which must outlive them.
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && isSeparator(line[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && !isSeparator(line[pos])) ++pos;
    if (pos > start) out.push_back(line.substr(start, pos - start));
  }
  return out;
}

std::string upper(std::string_view word) {
  std::string out(word);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// A Fortran real: "D" or "d" may stand for the exponent's "E".
double fortranReal(std::string_view item, const Where& where) {
  std::string text(item);
  const std::size_t d = text.find_first_of("dD");
  // Only the first D changes: "3.1D1" becomes "3.1e1", which is 31. A leading one has no digits
  // before it and stays.
  if (d != std::string::npos && d > 0) text[d] = 'e';
  double value;
  if (parseDouble(text, value)) return value;
  return textToDouble(item, where);  // throws "Invalid double" with the item as written
}

}  // namespace

TimeDiscretisation parseTdis(std::string_view text, const std::string& path) {
  TimeDiscretisation tdis;
  tdis.path = path;
  std::optional<std::int64_t> nper;
  std::size_t nperLine = 0;
  bool sawPeriodData = false;
  std::string block;           // the block being read; empty between blocks
  std::size_t blockLine = 0;   // where it began
  const std::vector<std::string_view> lines = splitLines(text);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::size_t lineNumber = k + 1;
    const std::vector<std::string_view> words = items(lines[k]);
    if (words.empty()) continue;
    const std::string keyword = upper(words[0]);
    if (block.empty()) {
      if (keyword == "BEGIN" && words.size() >= 2) {
        block = upper(words[1]);
        blockLine = lineNumber;
        if (block == "PERIODDATA") sawPeriodData = true;
      }
      continue;  // text between blocks is not the model's either
    }
    // Tested before the block's own rows, so that END is not read as a period length.
    if (keyword == "END") {
      block.clear();
      continue;
    }
    if (block == "OPTIONS" && keyword == "TIME_UNITS" && words.size() >= 2) {
      tdis.timeUnits = std::string(words[1]);
    } else if (block == "DIMENSIONS" && keyword == "NPER" && words.size() >= 2) {
      nper = textToInteger(words[1], Where{path, lineNumber});
      nperLine = lineNumber;
    } else if (block == "PERIODDATA") {
      // Only the row's first item is used. Length and line are appended together, so one index
      // means the same period in both lists.
      tdis.lengths.push_back(fortranReal(words[0], Where{path, lineNumber}));
      tdis.lines.push_back(lineNumber);
    }
  }
  if (!block.empty()) {
    throw IndexError("BEGIN " + block + " at line " + std::to_string(blockLine) +
                         " has no END " + block,
                     Where{path});
  }
  if (!sawPeriodData || tdis.lengths.empty()) {
    throw IndexError("has no PERIODDATA rows (the lengths of the stress periods)", Where{path});
  }
  // A negative NPER counts as 0 and cannot match, since at least one row exists here; cast
  // directly, -1 would become a huge count. Without an NPER nothing is compared.
  if (nper && static_cast<std::uint64_t>(std::max<std::int64_t>(*nper, 0)) != tdis.lengths.size()) {
    throw IndexError("NPER is " + std::to_string(*nper) + " but PERIODDATA has " +
                         std::to_string(tdis.lengths.size()) + " row(s)",
                     Where{path, nperLine});
  }
  return tdis;
}

TimeDiscretisation readTdis(const std::string& path) {
  const Buffer bytes = loadFile(path);
  // Loading stands outside the try: only memory that runs out in decoding or parsing is reported
  // this way.
  try {
    return parseTdis(decodeUtf8(bytes.view(), path), path);
  } catch (const std::bad_alloc&) {
    throw outOfMemoryError(path);
  }
}

}  // namespace cropzone::report
