// Work on a second thread, with the outcome a single thread would have had:
// a piece of work started in the background and waited for later, and work
// split in two halves of a text or a table. Large stress tables are read,
// large time-series texts composed and the files of a set written this way.
// Where no thread can be started (no memory left for its stack, the system's
// count of threads used up), the work is done on the thread that waits for
// it: the same outcome, later.
#pragma once

#include <future>
#include <memory>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

namespace cropzone {

// A piece of work started by startInBackground. `get` waits for it (doing it
// there when no thread could take it) and returns its result or throws its
// failure, once; the object goes only after its thread has ended, so that
// what the work refers to may go after it.
template <class Result>
struct Background {
  Background() = default;
  Background(Background&&) noexcept = default;
  Background& operator=(Background&& other) noexcept {
    finish();
    task = std::move(other.task);
    outcome = std::move(other.outcome);
    thread = std::move(other.thread);
    return *this;
  }
  ~Background() { finish(); }

  // Whether there is work to wait for.
  bool valid() const { return task != nullptr; }

  Result get() {
    if (thread.joinable()) {
      thread.join();
    } else {
      (*task)();
    }
    task.reset();
    return outcome.get();
  }

  // Waits for a thread still at work, leaving its outcome unread.
  void finish() noexcept {
    if (thread.joinable()) thread.join();
  }

  std::shared_ptr<std::packaged_task<Result()>> task;
  std::future<Result> outcome;
  std::thread thread;
};

// Starts `work` on a thread of its own. std::async is not used: where no
// thread can be started, some standard libraries wait in it for ever
// instead of throwing.
template <class Work>
Background<std::invoke_result_t<Work&>> startInBackground(Work work) {
  using Result = std::invoke_result_t<Work&>;
  Background<Result> started;
  started.task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
  started.outcome = started.task->get_future();
  try {
    started.thread = std::thread([task = started.task] { (*task)(); });
  } catch (const std::system_error&) {
    // No thread: `get` does the work.
  }
  return started;
}

// Runs `earlier` here and `later` on a thread of its own, and returns when
// both are done. A failure of `earlier` is thrown in preference to one of
// `later`: reading from the top, it is the one met first.
template <class Earlier, class Later>
void runBothHalves(Earlier earlier, Later later) {
  Background<void> second = startInBackground(std::move(later));
  earlier();  // if this throws, `second` still finishes before unwinding ends
  second.get();
}

}  // namespace cropzone
