#include "report/terminal.h"

#include "errors.h"

namespace cropzone::report {

std::string composeFindingLines(const CheckResults& checks, std::string_view program) {
  std::string out;
  for (const CheckId k : allIds<CheckId>()) {
    const CheckResult& result = checks[k];
    if (result.count == 0) continue;
    const bool note = kChecks[k].severity == Severity::kNote;
    const std::string tail = " [" + std::string(kChecks[k].anchor) + "]\n";
    for (const Finding& place : result.first) {
      // A place without a file is the program's own.
      out += place.where.path.empty() ? std::string(program) + ": " : wherePrefix(place.where);
      out += note ? "note: " : "finding: ";
      // A detail holds texts of the inputs: it is shown as the page shows
      // it, quoted with escapes where a character would not show.
      out += showsAsItself(place.detail) ? place.detail : quoted(place.detail);
      out += tail;
    }
    if (result.count > result.first.size()) {
      const std::size_t more = result.count - result.first.size();
      out += std::string(program) + ": " + std::to_string(more) + " more " +
             (note ? (more == 1 ? "note" : "notes") : (more == 1 ? "finding" : "findings")) + tail;
    }
  }
  return out;
}

}  // namespace cropzone::report
