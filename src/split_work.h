// Work split in two halves of a text or a table, the later half on a thread
// of its own, with the outcome a single thread would have had. Large stress
// tables are read, and large time-series texts composed, this way.
#pragma once

#include <future>
#include <system_error>

namespace cropzone {

// Runs `earlier` here and `later` on a thread of its own, and returns when
// both are done. A failure of `earlier` is thrown in preference to one of
// `later`: reading from the top, it is the one met first. Where no thread
// can be started (the memory for its stack, or the system's count of
// threads, is used up), `later` runs here after `earlier`, to the same end.
template <class Earlier, class Later>
void runBothHalves(Earlier earlier, Later later) {
  std::future<void> second;
  try {
    second = std::async(std::launch::async, later);
  } catch (const std::system_error&) {
    earlier();
    later();
    return;
  }
  earlier();  // if this throws, `second` still finishes before unwinding ends
  second.get();
}

}  // namespace cropzone
