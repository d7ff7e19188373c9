// Which failure of several to report. A reader that takes a file a run of
// rows at a time, or two runs at once on two threads, meets failures out of
// the order in which reading every file whole, in order, would meet them;
// it reports the one that comes first in that order. Each failure is given
// its rank in that order (the step that met it, and within a step its run
// when the steps repeat run by run), the lowest rank known is kept, and work
// that could only meet a failure of a higher rank is skipped: the failure
// reported is the first, found without reading anything twice.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>

namespace cropzone {

// The first failure known, and its rank. Shared by the threads of a walk.
class FirstFailure {
 public:
  // Whether a failure of rank `rank` would come before the first one known:
  // whether work that may meet it is still to be done.
  bool earlier(std::uint64_t rank) const { return rank < rank_.load(std::memory_order_acquire); }

  // Keeps the failure being handled (in a catch block) if its rank comes
  // before the first one known.
  void keep(std::uint64_t rank) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (rank < rank_.load(std::memory_order_relaxed)) {
      failure_ = std::current_exception();
      rank_.store(rank, std::memory_order_release);
    }
  }

  // Does `work` if a failure of rank `rank` would come first, keeping what
  // it throws.
  template <class Work>
  void take(std::uint64_t rank, const Work& work) {
    if (!earlier(rank)) return;
    try {
      work();
    } catch (...) {
      keep(rank);
    }
  }

  // Whether a failure is known.
  explicit operator bool() const { return rank_.load(std::memory_order_acquire) != kNone; }

  // Throws the first failure known, if any. Called once every thread that
  // may keep one is done.
  void rethrow() const {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  static constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();
  std::mutex mutex_;  // held while a failure is kept
  std::exception_ptr failure_;
  std::atomic<std::uint64_t> rank_{kNone};
};

}  // namespace cropzone
