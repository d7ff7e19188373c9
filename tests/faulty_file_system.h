// A file system for the file-set writer and the input readers that passes
// every call on to the system's and fails where a test tells it to: the N-th call of a chosen kind
// throws the FileError the system would throw there, with an error number the
// system gives for such a failure (a full disk, no permission, an I/O error).
// It also stands in for what a test cannot easily make: a directory that
// takes no new files (without dropping root), a file system that cannot
// exchange two names (without a FAT or network mount), and another program
// that writes an output's name just before the failure. Every call is
// recorded, so that a first run counts the calls of each kind and a test can
// then fail each of them in turn.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace cropzone::testing {

// The calls of platform::FileSystem, one kind per member.
enum class Call {
  kLock, kStatus, kLinkChain, kRequireWritable, kCreate, kWrite, kFinish, kPlace, kPutBack,
  kRemove, kOpenForRewriting, kOpenForReading, kRead, kOpenInput, kSize,
};

// A kind of call that can fail, and how the system reports its failure.
struct Failure {
  Call call;
  const char* name;      // for test traces: "write", "place", ...
  const char* message;   // "Cannot write file", ...
  int errorNumber;       // a number the system gives for such a failure
};

// Every kind of call that throws, in the order the writer first makes them.
// Looking at a name, putting a file back, removing one and taking the lock
// throw nothing and are not among them.
const std::vector<Failure>& failures();

// One call the writer made: its kind and the name it is about (the name an
// error would report, or the path for calls that report none).
struct CallRecord {
  Call call;
  std::string name;
};

// What a faulty file system does besides passing calls on, and what it saw.
// Shared by the writer's two threads: `calls` is guarded by `mutex`.
struct Faults {
  // The call to fail: the `failAt`-th (from 1) of kind `failCall`, among
  // those about the name `failName` when it is set; none at 0.
  Call failCall = Call::kWrite;
  int failAt = 0;
  std::string failName;
  // When set, a read gives at most this many bytes, as a pipe or a network
  // file system may.
  std::size_t mostBytesRead = 0;
  // Runs just before the failure is thrown: what another program does then.
  std::function<void()> beforeFailing;
  // Directories ("" is the working directory, else with their separator)
  // where a new file is refused as the system refuses it without write
  // permission on the directory.
  std::set<std::string> noNewFilesIn;
  // A name that is taken is replaced rather than exchanged (Placed::kReplaced),
  // as on a file system without an exchange of names: the earlier file is gone.
  bool cannotExchangeNames = false;

  std::mutex mutex;
  std::vector<CallRecord> calls;
};

// A file system that records each call in `faults`, fails as `faults` says,
// and otherwise does what the system's does. `faults` must outlive it.
platform::FileSystem faultyFileSystem(Faults& faults);

// How many calls of `call` were made.
std::size_t countOf(Faults& faults, Call call);

}  // namespace cropzone::testing
