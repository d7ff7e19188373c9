// Work split in two halves of a text or a table, the later half on a thread
// of its own, with the outcome a single thread would have had. Large stress
// tables are read, and large time-series texts composed, this way.
#pragma once

#include <future>

namespace cropzone {

// Runs `earlier` here and `later` on a thread of its own, and returns when
// both are done. A failure of `earlier` is thrown in preference to one of
// `later`: reading from the top, it is the one met first.
template <class Earlier, class Later>
void runBothHalves(Earlier earlier, Later later) {
  auto second = std::async(std::launch::async, later);
  earlier();  // if this throws, `second` still finishes before unwinding ends
  second.get();
}

}  // namespace cropzone
