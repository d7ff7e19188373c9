/*
 * Wraps the real file system so that a test can see the calls made through it and have a chosen
 * one fail. Wrapped calls are first logged in the shared Faults, which also says which kind of
 * call fails, at which occurrence and for which name. If the call is not the one, it goes on to
 * the system's own function; if it is, a table supplies the message and error number to throw.
 * Writing and finishing do part or all of the real work before they throw, and other settings in
 * Faults refuse new files, replace instead of exchanging, or shorten reads.
 */
#include "faulty_file_system.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "test_support.h"

namespace cropzone::testing {
namespace {

// The error numbers of the failures below, as each system numbers them.
#ifdef _WIN32
constexpr int kLoop = ERROR_CANT_RESOLVE_FILENAME;
constexpr int kBusy = ERROR_SHARING_VIOLATION;  // held open by a program that does not share it
constexpr int kDiskFull = ERROR_DISK_FULL;
constexpr int kWriteFault = ERROR_WRITE_FAULT;
constexpr int kDenied = ERROR_ACCESS_DENIED;
constexpr int kTooManyOpen = ERROR_TOO_MANY_OPEN_FILES;
constexpr int kReadFault = ERROR_READ_FAULT;
#else
constexpr int kLoop = ELOOP;
constexpr int kBusy = EACCES;
constexpr int kDiskFull = ENOSPC;
constexpr int kWriteFault = EIO;  // a close that reveals a failed write (NFS, a quota)
constexpr int kDenied = EPERM;    // another user's file in a sticky directory
constexpr int kTooManyOpen = EMFILE;
// The same number as kWriteFault on this side, so only the message tells a failed read from a
// failed finish.
constexpr int kReadFault = EIO;
#endif

// Kinds missing from the table, such as kLock, kStatus, kPutBack and kRemove, are logged but not
// made to fail, even when failCall names them.
bool canFail(Call call) {
  return std::any_of(failures().begin(), failures().end(),
                     [call](const Failure& failure) { return failure.call == call; });
}

// The result of the search is dereferenced unchecked, so `call` must be in the table. Callers get
// here only after failsNow() returned true, which requires canFail(). The reference stays valid
// because the table is static.
const Failure& failureOf(Call call) {
  return *std::find_if(failures().begin(), failures().end(),
                       [call](const Failure& failure) { return failure.call == call; });
}

// Records a call; whether it is the one to fail (then another program has
// had its turn).
bool failsNow(Faults& faults, Call call, const std::string& name) {
  bool fail = false;
  {
    // The log and the count taken from it share one lock, so two threads cannot both find
    // themselves to be the same occurrence.
    const std::lock_guard<std::mutex> lock(faults.mutex);
    // Logged before the count below, so the current call counts itself and failAt starts at 1. A
    // call that fails is in the log too.
    faults.calls.push_back({call, name});
    // A failAt of 0 turns failing off, and an empty failName matches any name.
    if (call == faults.failCall && faults.failAt > 0 && canFail(call) &&
        (faults.failName.empty() || faults.failName == name)) {
      const auto made = std::count_if(
          faults.calls.begin(), faults.calls.end(), [&faults, call](const CallRecord& record) {
            return record.call == call && (faults.failName.empty() || faults.failName == record.name);
          });
      // Equality makes just one call fail, and later ones pass. With failCall kCreate, failName
      // "a" and failAt 2, creating a, b, a gives counts of 1, none and 2, so the third call fails;
      // another create of a counts 3 and succeeds.
      fail = made == faults.failAt;
    }
  }
  // Runs after the lock is released, because the callback may itself use this file system or
  // countOf(), and locking a std::mutex twice in one thread is undefined.
  if (fail && faults.beforeFailing) faults.beforeFailing();
  return fail;
}

// The failure of `call`, as the system reports it.
FileError failure(Call call, const std::string& name) {
  const Failure& kind = failureOf(call);
  return platform::systemError(kind.message, name, kind.errorNumber);
}

// Records a call and throws when it is the one to fail, before it is made.
void enter(Faults& faults, Call call, const std::string& name) {
  if (failsNow(faults, call, name)) throw failure(call, name);
}

// The directory part of `path`, with its separator ("" for the working
// directory), as the writer names directories.
std::string directoryOf(const std::string& path) {
  // For example, "out/a.png" gives "out/" and "a.png" gives "".
  const std::size_t end = path.find_last_of(platform::kPathSeparators);
  return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

}  // namespace

const std::vector<Failure>& failures() {
  // A new kind of failure needs only a row here: canFail() and failureOf() both search this table.
  // Keep one row per call, since failureOf() takes the first match.
  static const std::vector<Failure> kFailures = {
      {Call::kLinkChain, "link chain", "Cannot write file", kLoop},
      {Call::kRequireWritable, "require writable", "Cannot write file", kBusy},
      {Call::kCreate, "create", "Cannot write file", kDiskFull},  // out of inodes
      {Call::kWrite, "write", "Cannot write file", kDiskFull},
      {Call::kFinish, "finish", "Cannot write file", kWriteFault},
      {Call::kPlace, "place", "Cannot write file", kDenied},
      {Call::kOpenForReading, "open to read back", "Cannot open file", kTooManyOpen},
      {Call::kOpenForRewriting, "open for rewriting", "Cannot write file", kBusy},
      {Call::kRead, "read", "Cannot read file", kReadFault},
      {Call::kOpenInput, "open an input", "Cannot open file", kTooManyOpen},
      {Call::kSize, "size of an input", "Cannot open file", kReadFault},
  };
  return kFailures;
}

// Counts calls under any name, including those that failed. It takes the lock, so it must not be
// called while holding faults.mutex.
std::size_t countOf(Faults& faults, Call call) {
  const std::lock_guard<std::mutex> lock(faults.mutex);
  return static_cast<std::size_t>(std::count_if(
      faults.calls.begin(), faults.calls.end(), [call](const CallRecord& record) { return record.call == call; }));
}

platform::FileSystem faultyFileSystem(Faults& faults) {
  const platform::FileSystem& system = platform::systemFileSystem();
  // The lambdas outlive this function, so they copy this pointer. The Faults must live, at the
  // same address, as long as the returned file system is used.
  Faults* const f = &faults;
  return {
      .lockWorkingDirectory =
          [f, &system](std::optional<std::chrono::milliseconds> within) {
            // Logged under an empty name, as there is no path. The two lock holder functions are
            // passed on unwrapped and leave no record.
            enter(*f, Call::kLock, "");
            return system.lockWorkingDirectory(within);
          },
      .lockHolder = system.lockHolder,
      .lockDirectory =
          [f, &system](const std::string& directory, std::optional<std::chrono::milliseconds> within) {
            enter(*f, Call::kLock, directory);
            return system.lockDirectory(directory, within);
          },
      .directoryLockHolder = system.directoryLockHolder,
      .status =
          [f, &system](const std::string& path) {
            enter(*f, Call::kStatus, path);
            return system.status(path);
          },
      .linkChain =
          [f, &system](const std::string& path, const std::string& reportAs) {
            // Where a call takes reportAs, that is the name logged and matched against failName,
            // not the path really touched. Calls without it use their path.
            enter(*f, Call::kLinkChain, reportAs);
            return system.linkChain(path, reportAs);
          },
      .requireWritable =
          [f, &system](const std::string& path, const std::string& reportAs) {
            enter(*f, Call::kRequireWritable, reportAs);
            system.requireWritable(path, reportAs);
          },
      .createNew =
          [f, &system](const std::string& path, unsigned permissions, const std::string& reportAs) {
            enter(*f, Call::kCreate, reportAs);
            // Checked after enter(), so a refused creation is still logged and counted. Entries
            // must be spelt as directoryOf() returns them: with the trailing separator, or "" for
            // the working directory.
            if (f->noNewFilesIn.contains(directoryOf(path))) {
              throw platform::systemError("Cannot write file", reportAs,
                                          systemErrorNumber(std::errc::permission_denied));
            }
            return system.createNew(path, permissions, reportAs);
          },
      .write =
          [f, &system](platform::FileHandle& file, std::initializer_list<std::string_view> pieces,
                       const std::string& reportAs) {
            // A failing write writes the first half of its bytes, as a disk
            // that fills up part-way does.
            if (!failsNow(*f, Call::kWrite, reportAs)) return system.write(file, pieces, reportAs);
            // Pieces of 3 and 7 bytes give a half of 5: the first is written whole, leaving 2,
            // then 2 bytes of the second. An odd total rounds down, and once half is 0 the
            // remaining pieces are written as empty parts.
            std::size_t half = 0;
            for (const std::string_view piece : pieces) half += piece.size();
            half /= 2;
            for (const std::string_view piece : pieces) {
              const std::string_view part = piece.substr(0, std::min(half, piece.size()));
              system.write(file, {part}, reportAs);
              half -= part.size();
            }
            throw failure(Call::kWrite, reportAs);
          },
      .finish =
          [f, &system](platform::FileHandle& file, const platform::FileStatus* owner,
                       std::optional<unsigned> permissions, const std::string& reportAs) {
            // The file is closed, and the close reports the failure.
            const bool failing = failsNow(*f, Call::kFinish, reportAs);
            system.finish(file, owner, permissions, reportAs);
            if (failing) throw failure(Call::kFinish, reportAs);
          },
      .place =
          [f, &system](const std::string& from, const std::string& to, const std::string& reportAs) {
            enter(*f, Call::kPlace, reportAs);
            // Imitates a system that can only rename over an existing file: the old target is lost
            // and kReplaced tells the caller so. A missing target takes the normal route. The
            // status is asked of the real system, so it adds no kStatus record.
            if (f->cannotExchangeNames &&
                system.status(to).kind != platform::FileStatus::Kind::kMissing) {
              std::filesystem::rename(utf8Path(from), utf8Path(to));
              return platform::Placed::kReplaced;
            }
            return system.place(from, to, reportAs);
          },
      .putBack =
          [f, &system](const std::string& from, const std::string& to, platform::Placed how) {
            // Logged under the destination, the name being restored.
            enter(*f, Call::kPutBack, to);
            system.putBack(from, to, how);
          },
      .remove =
          [f, &system](const std::string& path) {
            enter(*f, Call::kRemove, path);
            system.remove(path);
          },
      .openForRewriting =
          [f, &system](const std::string& path, const std::string& reportAs) {
            enter(*f, Call::kOpenForRewriting, reportAs);
            return system.openForRewriting(path, reportAs);
          },
      .openInput =
          [f, &system](const std::string& path, bool nameDirectoryIfMissing) {
            enter(*f, Call::kOpenInput, path);
            return system.openInput(path, nameDirectoryIfMissing);
          },
      .size =
          [f, &system](const platform::FileHandle& file, const std::string& path) {
            enter(*f, Call::kSize, path);
            return system.size(file, path);
          },
      .openForReading =
          [f, &system](const std::string& path, const std::string& reportAs) {
            enter(*f, Call::kOpenForReading, reportAs);
            return system.openForReading(path, reportAs);
          },
      .read =
          [f, &system](platform::FileHandle& file, char* into, std::size_t capacity,
                       const std::string& reportAs) {
            enter(*f, Call::kRead, reportAs);
            // A cap of 0 means no limit. With a cap of 3, a request for 4096 bytes returns at most
            // 3, so the caller meets short reads. Each read is logged, so a small cap also raises
            // the number of kRead calls that failAt counts through.
            const std::size_t most = f->mostBytesRead;
            return system.read(file, into, most != 0 ? std::min(capacity, most) : capacity,
                               reportAs);
          },
  };
}

}  // namespace cropzone::testing
