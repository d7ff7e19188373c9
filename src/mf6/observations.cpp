#include "mf6/observations.h"

#include <cmath>
#include <new>
#include <optional>

#include "errors.h"
#include "inputs/files.h"
#include "inputs/stress.h"
#include "mf6/text.h"
#include "numbers/numbers.h"

namespace cropzone::mf6 {
namespace {

std::vector<std::string_view> splitCsv(std::string_view line) {
  std::vector<std::string_view> cells;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = line.find(',', start);
    cells.push_back(line.substr(start, comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return cells;
}

constexpr std::string_view kReducedFlowHeader =
    "time,period,step,boundnumber,cellnumber,rate-requested,rate-actual,wel-reduction";

}  // namespace

ObservationCsv readObservationCsv(const std::string& path, Buffer& reuse) {
  ObservationCsv csv;
  csv.path = path;
  reuse = loadFile(path, std::move(reuse));
  const std::string_view text = decodeUtf8(reuse.view(), path);
  if (text.empty()) return csv;
  const LineSpan header = nextLine(text, 0);
  try {
    for (const std::string_view name : splitCsv(header.line)) csv.header.emplace_back(name);
    csv.values = parseStressText(text.substr(header.next), path, kTwoPartSize, 2);
  } catch (const std::bad_alloc&) {
    throw outOfMemoryError(path);
  }
  return csv;
}

std::vector<ReducedFlow> readReducedFlowCsv(const std::string& path) {
  const Buffer bytes = loadFile(path);
  const std::vector<std::string_view> lines = splitLines(decodeUtf8(bytes.view(), path));
  if (lines.empty() || trimWhiteSpace(lines[0]) != kReducedFlowHeader) {
    throw RuleError("is no CSV of reduced pumping: its first line is not \"" +
                        std::string(kReducedFlowHeader) + "\", as MODFLOW 6 writes it",
                    Where{path, 1});
  }
  std::vector<ReducedFlow> rows;
  for (std::size_t k = 1; k < lines.size(); ++k) {
    if (lines[k].empty()) continue;
    const std::vector<std::string_view> cells = splitCsv(lines[k]);
    const Where where{path, k + 1};
    if (cells.size() != 8) {
      throw RuleError("the row has " + std::to_string(cells.size()) +
                          " cells where the header names 8",
                      where);
    }
    ReducedFlow row;
    row.line = k + 1;
    const auto real = [&](std::size_t c) {
      const std::optional<double> value = readReal(trimWhiteSpace(cells[c]));
      if (!value || !std::isfinite(*value)) {
        throw RuleError("cell " + std::to_string(c + 1) + " " + quoted(cells[c]) +
                            " is no finite number",
                        where);
      }
      return *value;
    };
    const auto integer = [&](std::size_t c) {
      const std::optional<std::int64_t> value = readInteger(trimWhiteSpace(cells[c]));
      if (!value || *value < 1) {
        throw RuleError("cell " + std::to_string(c + 1) + " " + quoted(cells[c]) +
                            " is no whole number from 1",
                        where);
      }
      return *value;
    };
    row.time = real(0);
    row.period = integer(1);
    row.step = integer(2);
    row.bound = integer(3);
    row.requested = real(5);
    row.actual = real(6);
    rows.push_back(row);
  }
  return rows;
}

}  // namespace cropzone::mf6
