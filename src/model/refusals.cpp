// The refusals of a cropzone-mf6 run, gathered and listed together.
#include <string>

#include "errors.h"
#include "model/model.h"

namespace cropzone::model {

void Refusals::addReport(RefusalKind kind, std::string report,
                         const std::function<std::exception_ptr()>& error) {
  // Only the first refusal is kept as an exception. `error` must run here, while check() is still
  // inside its catch block, because std::current_exception() is null once the handler ends.
  if (count++ == 0) only = error();
  Kind& k = kinds[kind];
  ++k.count;
  if (k.first.size() < kShownRefusals) k.first.push_back(std::move(report));
}

void Refusals::markRefused(std::optional<std::size_t> land, std::optional<mf6::TargetId> target) {
  const std::size_t lands = refused.size() / mf6::kTargetCount;
  // A land unit outside 1..lands has no slot in `refused`, so it sets `everything`, and isRefused
  // then answers true for whatever it is asked.
  if ((!land && !target) || (land && (*land < 1 || *land > lands))) {
    everything = true;
    return;
  }
  for (std::size_t l = 1; l <= lands; ++l) {
    if (land && l != *land) continue;
    for (const mf6::TargetId t : allIds<mf6::TargetId>()) {
      if (!target || t == *target) refused[(l - 1) * mf6::kTargetCount + indexOf(t)] = true;
    }
  }
}

bool Refusals::isRefused(std::size_t land, mf6::TargetId target) const {
  // A land of 0 wraps to a huge index, so the bounds test below covers it as well as a land past
  // the last.
  const std::size_t at = (land - 1) * mf6::kTargetCount + indexOf(target);
  return everything || (at < refused.size() && refused[at]);
}

void Refusals::throwIfAny() const {
  if (count == 0) return;
  // Rethrowing keeps the error's own type, which a list would lose.
  if (count == 1) std::rethrow_exception(only);
  std::vector<ErrorList::Line> lines;
  for (const RefusalKind k : allIds<RefusalKind>()) {
    const Kind& kind = kinds[k];
    for (const std::string& report : kind.first) lines.push_back({true, report});
    // With 13 refusals of a kind, 10 are listed and `more` is 3.
    if (kind.count > kind.first.size()) {
      const std::size_t more = kind.count - kind.first.size();
      lines.push_back({false, std::to_string(more) + " more refusal" + (more == 1 ? "" : "s") + " [" +
                                  std::string(kRefusalKinds[k]) + "]"});
    }
  }
  lines.push_back({false, std::to_string(count) + " refusals; nothing was written"});
  throw ErrorList(std::move(lines));
}

}  // namespace cropzone::model
