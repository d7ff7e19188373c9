// The files an interrupted program removes, held where a signal handler can
// reach them: fixed slots of static memory, taken and given back with atomic
// operations only, so that the handler neither allocates nor takes a lock.
// Each system's platform unit installs its own handler and calls
// `removeRegisteredFiles` from it; this part is the same everywhere.
//
// A slot is free, being filled by the program, in use (its path may be
// removed), or being removed by the handler. The program gives a slot back
// only by turning "in use" into "free"; when the handler holds it, the
// program is ending, so the program waits for that instead of writing over a
// path the handler is reading.
#pragma once

#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "platform/platform.h"

namespace cropzone::platform::interrupts {

enum SlotState : int { kFree, kFilling, kInUse, kRemoving };

struct Slot {
  std::atomic<int> state{kFree};
  char path[kLongestInterruptPath + 1] = {};
};

inline std::array<Slot, kMostInterruptFiles> slots;

// Set while the program puts a set of files in place: the handler then only
// records its signal, and `releaseInterrupts` acts on it afterwards.
inline std::atomic<bool> held{false};
inline std::atomic<int> pending{0};

inline void add(const std::string& path) {
  if (path.size() > kLongestInterruptPath) return;
  for (Slot& slot : slots) {
    int expected = kFree;
    if (!slot.state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.state.store(kInUse);
    return;
  }
}

inline void forget(const std::string& path) {
  for (Slot& slot : slots) {
    if (slot.state.load() != kInUse || path != slot.path) continue;
    for (int expected = kInUse; !slot.state.compare_exchange_strong(expected, kFree);
         expected = kInUse) {
      std::this_thread::yield();  // the handler is removing it: the process is ending
    }
    return;
  }
}

// Removes every file in use with `remove`, which must be safe in a signal
// handler. Called by the handler, and by the program after a held interrupt.
template <class Remove>
void removeRegisteredFiles(Remove remove) noexcept {
  for (Slot& slot : slots) {
    int expected = kInUse;
    if (slot.state.compare_exchange_strong(expected, kRemoving)) remove(slot.path);
  }
}

}  // namespace cropzone::platform::interrupts
