#include "file_set/file_set.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <new>
#include <optional>
#include <random>
#include <utility>

#include "errors.h"
#include "platform/file_system.h"
#include "platform/platform.h"

namespace cropzone {
namespace {

// Every file operation goes through the FileSystem the caller hands in.
// What belongs to the process is asked of platform.h directly: the user it
// acts for and its umask (no file system has them), and its interrupt
// handlers (the table of files an interrupt removes, the hold while a set is
// placed), which a test's file system shares with the system's.
using platform::FileSystem;
using Kind = platform::FileStatus::Kind;

// A file to write.
struct Target {
  const std::string* name;          // the final name, as given and as reported
  std::string path;                 // where the file is: the name, or where its links end
  platform::FileStatus existing;    // what is there now (kMissing for a new file)
  bool linked = false;              // reached through a symbolic link
  unsigned permissions = 0;         // the file's permission bits once it is placed
  bool inPlace = false;             // has other names: rewritten where it is, keeping them
  std::string temporary;            // the new text's file beside `path`
  platform::FileHandle file;        // the temporary file, open until written
  const UsersFile* usersFile = nullptr;  // set for a file of the user's own
};

// Temporary files of this run, removed unless the run commits them, and
// removed by an interrupt until then.
struct TemporaryFiles {
  const FileSystem& fileSystem;
  std::vector<std::string> paths;
  bool committed = false;
  void add(std::string path) {
    platform::removeOnInterrupt(path);
    paths.push_back(std::move(path));
  }
  ~TemporaryFiles() {
    for (const std::string& path : paths) {
      if (!committed) fileSystem.remove(path);
      platform::forgetOnInterrupt(path);
    }
  }
};

// While a set is being put in place, an interrupt waits until it is whole.
struct InterruptsHeld {
  InterruptsHeld() { platform::holdInterrupts(); }
  ~InterruptsHeld() { platform::releaseInterrupts(); }
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;
};

// The directory part of `path`, with its separator ("" for the working
// directory).
std::string directoryOf(const std::string& path) {
  const std::size_t end = path.find_last_of(platform::kPathSeparators);
  return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

// ------------------------------------------------------------- the lock

// The environment variable that bounds the wait for another program's lock
// on the working directory, in whole seconds (0: no wait); unset, a run
// waits as long as it takes.
constexpr const char* kLockWaitVariable = "CROPZONE_LOCK_WAIT";

// How long a run waits for the lock before it says so on standard error.
constexpr std::chrono::seconds kNoticeAfter{2};

// The most seconds to wait, from kLockWaitVariable; none when it is unset.
std::optional<std::chrono::seconds> lockWaitLimit() {
  const std::optional<std::string> text = platform::environmentVariable(kLockWaitVariable);
  if (!text) return std::nullopt;
  // Whole seconds up to about 30 years: digits only, as a person types them.
  constexpr std::size_t kMostDigits = 9;
  if (text->empty() || text->size() > kMostDigits ||
      text->find_first_not_of("0123456789") != std::string::npos) {
    throw ConversionError("Invalid number", *text, std::nullopt, Where{kLockWaitVariable},
                          "the most seconds to wait for another program's lock on the working "
                          "directory: a whole number of up to 9 digits, 0 not to wait");
  }
  return std::chrono::seconds(std::stoll(*text));
}

// A moment as a person reads it: "2024-05-01 13:58:44", local time.
std::string clockText(std::time_t moment) {
  char text[32];
  const std::tm* local = std::localtime(&moment);
  const bool written =
      local != nullptr && std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local) != 0;
  return written ? text : "?";
}

// The program that holds the lock, as far as the system tells:
// "flock (process 4242, started 2024-05-01 13:58:44)", else "another
// program".
std::string holderText(const std::optional<platform::LockHolder>& holder) {
  if (!holder) return "another program";
  std::string text = holder->program.empty() ? "a program" : displayName(holder->program);
  text += " (process " + std::to_string(holder->process);
  if (holder->started) text += ", started " + clockText(*holder->started);
  return text + ")";
}

// The working directory, for a report.
std::string workingDirectoryName() {
  const std::string directory = platform::currentDirectory();
  return directory.empty() ? "." : directory;
}

// Takes the lock of `directory` ("" for the working directory, else a path
// ending in its separator). While another program holds it, says so on
// standard error after a moment (who holds it, and since when this run
// waits) and waits, at most as long as kLockWaitVariable says; past that,
// throws "Cannot lock directory" having written nothing.
platform::DirectoryLock takeLock(const FileSystem& fileSystem, const std::string& directory = {}) {
  using std::chrono::milliseconds;
  const std::optional<std::chrono::seconds> limit = lockWaitLimit();
  const milliseconds first = limit ? std::min<milliseconds>(*limit, kNoticeAfter) : kNoticeAfter;
  const std::time_t began = std::time(nullptr);
  const bool working = directory.empty();
  const auto lockWithin = [&](std::optional<milliseconds> within) {
    return working ? fileSystem.lockWorkingDirectory(within)
                   : fileSystem.lockDirectory(directory, within);
  };
  const auto holder = [&] {
    return working ? fileSystem.lockHolder() : fileSystem.directoryLockHolder(directory);
  };
  if (std::optional<platform::DirectoryLock> lock = lockWithin(first)) return std::move(*lock);
  if (!limit || *limit > first) {
    // A person at the terminal sees why nothing happens.
    std::string notice = "waiting since " + clockText(began) + " for " + holderText(holder()) +
                         (working ? ", which holds the lock of the working directory (another "
                                    "run writing here?); "
                                  : ", which holds the lock of " + displayName(directory) +
                                        " (another run writing there?); ");
    notice += limit ? "at most " + std::to_string(limit->count()) + " s in all, as " +
                          kLockWaitVariable + " says"
                    : std::string(kLockWaitVariable) + "=SECONDS bounds the wait";
    const std::string line = displayName(platform::programName()) + ": " + notice + "\n";
    writeToTerminal(stderr, line);
    const std::optional<milliseconds> rest =
        limit ? std::optional<milliseconds>(*limit - first) : std::nullopt;
    if (std::optional<platform::DirectoryLock> lock = lockWithin(rest)) return std::move(*lock);
  }
  // Only a bounded wait ends without the lock.
  const long long seconds = limit ? limit->count() : 0;
  const std::string allowed = seconds == 0 ? std::string(kLockWaitVariable) + "=0 allows no wait"
                                           : "did not give it up within the " +
                                                 std::to_string(seconds) + " s that " +
                                                 kLockWaitVariable + " allows";
  throw FileError("Cannot lock directory", working ? workingDirectoryName() : directory, 0, {},
                  "(" + holderText(holder()) + " holds the directory's lock and " + allowed +
                      ": nothing was written; run again once it is done)");
}

// The locks a set takes: the working directory's, and that of the directory
// of each file of the user's own, each directory once, taken in one order
// (by the directory's device and file number) by every run, so that two
// runs that need two of the same locks never wait for each other at once.
std::vector<platform::DirectoryLock> takeLocks(const FileSystem& fileSystem,
                                               const std::vector<FileToWrite>& files) {
  struct Wanted {
    std::string directory;  // "" for the working directory
    std::uint64_t device = 0, fileNumber = 0;
  };
  const auto wanted = [&](std::string directory) {
    const platform::FileStatus status = fileSystem.status(directory + ".");
    return Wanted{std::move(directory), status.device, status.fileNumber};
  };
  std::vector<Wanted> all{wanted({})};
  for (const FileToWrite& file : files) {
    if (!file.usersFile) continue;
    Wanted next = wanted(directoryOf(file.name));
    const bool known = next.fileNumber != 0;
    const bool again = std::any_of(all.begin(), all.end(), [&](const Wanted& w) {
      return known ? w.device == next.device && w.fileNumber == next.fileNumber
                   : w.directory == next.directory;
    });
    if (!again) all.push_back(std::move(next));
  }
  std::stable_sort(all.begin(), all.end(), [](const Wanted& a, const Wanted& b) {
    return std::pair(a.device, a.fileNumber) < std::pair(b.device, b.fileNumber);
  });
  std::vector<platform::DirectoryLock> locks;
  locks.reserve(all.size());
  for (const Wanted& w : all) locks.push_back(takeLock(fileSystem, w.directory));
  return locks;
}

// ------------------------------------------------------------ the names

// Refuses to follow the symbolic link `link` (met on the way from the output
// name `name`) where the system's protected symbolic links would: in a
// sticky directory that others may write, a link is followed only for its
// owner or for the directory's owner. Another user may plant a link there
// under an output's name; followed, it would have this run replace any file
// the link points at.
void requireFollowable(const FileSystem& fileSystem, const std::string& link,
                       const std::string& name, std::optional<std::uint64_t> user) {
  if (!user) return;  // no owners of links and directories to judge (Windows)
  const platform::FileStatus status = fileSystem.status(link);
  const platform::FileStatus directory = fileSystem.status(directoryOf(link) + ".");
  const bool shared = (directory.permissions & platform::kStickyBit) != 0 &&
                      (directory.permissions & platform::kOthersMayWrite) != 0;
  if (!shared || status.owner == *user || status.owner == directory.owner) return;
  const std::string which = link == name ? "the symbolic link" : "the symbolic link " + displayName(link);
  throw FileError("Cannot write file", name, 0, {},
                  "(" + which + " belongs to user " + std::to_string(status.owner) +
                      ", in a sticky directory that others may write: such a link is followed "
                      "only for its owner or the directory's owner, as the system's protected "
                      "symbolic links are; remove the link, or let its owner run this)");
}

// Which file a target's name leads to: an existing file by its device and
// file number, a new one by its directory's and its own name, so that two
// paths to one place are one whatever their text.
struct FileIdentity {
  std::uint64_t device = 0, fileNumber = 0;
  // A new file's name in its directory, or its path where the system tells
  // no file numbers.
  std::string name;
  bool operator==(const FileIdentity&) const = default;
};

FileIdentity identityOf(const FileSystem& fileSystem, const Target& target) {
  const platform::FileStatus& file = target.existing;
  if (file.kind != Kind::kMissing && file.fileNumber != 0) {
    return {file.device, file.fileNumber, {}};
  }
  const std::string directory = directoryOf(target.path);
  const platform::FileStatus holder = fileSystem.status(directory + ".");
  if (holder.kind == Kind::kMissing || holder.fileNumber == 0) return {0, 0, target.path};
  return {holder.device, holder.fileNumber, target.path.substr(directory.size())};
}

// Refuses the target `identities.back()` is of when it leads to the same
// file as one of `targets` (each of identities[k]): a link from one output's
// name to another's, or two hard links of one file. The set would hold one
// text where it promises two.
void requireFileOfItsOwn(const std::string& name, bool linked, const std::vector<Target>& targets,
                         const std::vector<FileIdentity>& identities) {
  for (std::size_t k = 0; k + 1 < identities.size(); ++k) {
    if (identities[k] != identities.back()) continue;
    const bool throughLink = linked || targets[k].linked;
    throw FileError("Cannot write file", name, 0, {},
                    "(it and " + displayName(*targets[k].name) + ", both outputs of this run, " +
                        (throughLink ? "lead to one file through a symbolic link"
                                     : "are hard links of one file") +
                        ": each output needs a file of its own; " +
                        (throughLink ? "remove the link)" : "remove one of the two names)"));
  }
}

// The refusal of a file of the user's own that cannot be replaced whole:
// `why` says what stands in the way, `fix` how to clear it.
FileError notReplacedWhole(const Target& target, const std::string& why, const std::string& fix) {
  return FileError("Cannot write file", *target.name, 0, {},
                   "(" + why + ", and a file of yours that this run writes into is replaced "
                   "whole or not at all, never rewritten in place: " + fix +
                   (target.usersFile->otherwise.empty() ? "" : "; " + target.usersFile->otherwise) +
                   "; nothing was written)");
}

// The targets of `names`, in order, checked: what each name stands for and
// where its file is. A name taken by a directory, a device, a FIFO or a
// socket, a link this run may not follow, or a file this process may not
// write is refused before anything is written, as an overwrite in place
// would refuse it.
// `usersFiles`, when given, marks each name that is a file of the user's
// own; such a file with other names is refused here.
std::vector<Target> planTargets(const FileSystem& fileSystem, const std::vector<std::string>& names,
                                const std::vector<const UsersFile*>& usersFiles = {}) {
  const std::optional<std::uint64_t> user = platform::effectiveUser();
  const unsigned newPermissions = platform::newFilePermissions();
  std::vector<Target> targets;
  std::vector<FileIdentity> identities;  // of each target, in order
  for (const std::string& name : names) {
    // Written through a symbolic link: the link stays, its file is replaced.
    const std::vector<std::string> chain = fileSystem.linkChain(name, name);
    for (std::size_t k = 0; k + 1 < chain.size(); ++k) {
      requireFollowable(fileSystem, chain[k], name, user);
    }
    const bool linked = chain.size() > 1;
    Target target{&name, chain.back(), fileSystem.status(chain.back()), linked, 0, false, {}, {},
                  targets.size() < usersFiles.size() ? usersFiles[targets.size()] : nullptr};
    identities.push_back(identityOf(fileSystem, target));
    requireFileOfItsOwn(name, linked, targets, identities);
    switch (target.existing.kind) {
      case Kind::kMissing: target.permissions = newPermissions; break;
      case Kind::kRegular:
        fileSystem.requireWritable(target.path, name);
        target.permissions = target.existing.permissions;
        target.inPlace = target.existing.links > 1;
        if (target.inPlace && target.usersFile != nullptr) {
          // Replaced, it would leave its other names on the old text;
          // rewritten in place, a full disk or a kill would leave it cut.
          throw notReplacedWhole(
              target, "it has " + std::to_string(target.existing.links) + " names (hard links)",
              "make it a file of its own (copy it, and put the copy in its place)");
        }
        break;
      case Kind::kDirectory:
        if (!linked) throw platform::directoryError("Cannot write file", name);
        [[fallthrough]];
      default:
        // Replacing it would turn a device or a pipe into a plain file (a
        // link to /dev/null would take the system's /dev/null away).
        throw FileError("Cannot write file", name, 0, {},
                        linked ? "(it is a symbolic link to " +
                                     std::string(platform::kindText(target.existing.kind)) + ", " +
                                     displayName(target.path) +
                                     ", which is not replaced: remove the link or point it at a "
                                     "regular file)"
                               : "(it is " + std::string(platform::kindText(target.existing.kind)) +
                                     ", which is not replaced: remove it or run elsewhere)");
    }
    targets.push_back(std::move(target));
  }
  return targets;
}

// A short name no other file is likely to have: ".cz-" and six letters or
// digits. It is short whatever the output's name, so that it is legal in
// every directory where that name is.
std::string temporaryName(std::mt19937& random) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
  std::string name = ".cz-";
  for (int i = 0; i < 6; ++i) name += kAlphabet[pick(random)];
  return name;
}

// Creates the target's temporary file beside the file it replaces, readable
// by no one else until it is placed (its own permission bits, if tighter).
// A failure names the final name: the temporary name means nothing to the
// user and is gone by the time the error is reported.
void createTemporary(const FileSystem& fileSystem, Target& target, TemporaryFiles& temporaries,
                     std::mt19937& random) {
  const std::string directory = directoryOf(target.path);
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string path = directory + temporaryName(random);
    if (std::optional<platform::FileHandle> file =
            fileSystem.createNew(path, target.permissions & 0600, *target.name)) {
      temporaries.add(path);
      target.temporary = std::move(path);
      target.file = std::move(*file);
      return;
    }
  }
  throw platform::systemError("Cannot write file", *target.name, platform::alreadyExistsError());
}

// Whether the outputs may be rewritten in place because the working
// directory takes no new files: every output is an existing regular file
// there (its links, if any, lead within it), which this process may write.
bool everyFileWritableInPlace(const std::vector<Target>& targets) {
  for (const Target& target : targets) {
    if (target.existing.kind != Kind::kRegular || !directoryOf(target.path).empty()) return false;
  }
  return true;
}

// Creates every target's temporary file, before any text is composed. When
// the working directory takes no new files and every output may be
// rewritten in place, returns false (with no temporary file left) and the
// files are to be written in place; any other failure is thrown.
bool createTemporaries(const FileSystem& fileSystem, std::vector<Target>& targets,
                       TemporaryFiles& temporaries) {
  std::mt19937 random(std::random_device{}());
  const InterruptsHeld held;  // a file made is a file registered for removal
  for (Target& target : targets) {
    try {
      createTemporary(fileSystem, target, temporaries, random);
    } catch (const FileError& error) {
      if (!platform::deniesNewFiles(error)) throw;
      const std::string directory = directoryOf(target.path);
      const auto users = std::find_if(targets.begin(), targets.end(),
                                      [](const Target& t) { return t.usersFile != nullptr; });
      if (users != targets.end() && (directory.empty() || target.usersFile != nullptr)) {
        // Not rewritten in place: the user's file would be cut by a kill.
        const std::string where = directoryOf(target.path);
        throw notReplacedWhole(*users,
                               (where.empty() ? std::string("the working directory")
                                              : displayName(where)) +
                                   " takes no new files",
                               "allow this user to add files there");
      }
      if (directory.empty()) {
        // The first file of the working directory: none is made yet.
        if (!everyFileWritableInPlace(targets)) throw;
        return false;
      }
      // A link that leads into a directory this process may not add to: the
      // set cannot be written all or nothing there, and is not written.
      throw FileError(error.message, error.path, error.errorNumber, error.systemText,
                      "(it leads into " + displayName(directory) + ", which takes no new files)");
    }
  }
  return true;
}

// Closes a target's written temporary file. A replacement keeps the owner,
// group and permissions of what it replaces, as an overwrite in place would;
// a new file takes those a new file gets. Until now only this process could
// read it.
void finishTarget(const FileSystem& fileSystem, Target& target) {
  const bool replaces = target.existing.kind == Kind::kRegular;
  fileSystem.finish(target.file, replaces ? &target.existing : nullptr, target.permissions,
                    *target.name);
}

// Copies the written temporary file into the target's own file, which keeps
// every name it has.
void rewriteInPlace(const FileSystem& fileSystem, const Target& target) {
  platform::FileHandle from = fileSystem.openForReading(target.temporary, *target.name);
  platform::FileHandle to = fileSystem.openForRewriting(target.path, *target.name);
  std::string chunk(std::size_t{1} << 20, '\0');
  while (const std::size_t n = fileSystem.read(from, chunk.data(), chunk.size(), *target.name)) {
    fileSystem.write(to, {std::string_view(chunk.data(), n)}, *target.name);
  }
  fileSystem.finish(to, nullptr, std::nullopt, *target.name);
}

// When the directory takes no new files but every output exists and may be
// written: the texts, held whole until every piece is produced, are each
// rewritten where they are, with interrupts held. A failure part-way leaves
// the files before it new.
void writeEveryFileInPlace(const FileSystem& fileSystem, const std::vector<Target>& targets,
                           const std::function<void(const AppendToFile&)>& produce) {
  std::vector<std::string> texts(targets.size());
  produce([&](std::size_t index, std::initializer_list<std::string_view> pieces) {
    std::string& text = texts.at(index);
    for (const std::string_view piece : pieces) text += piece;
  });
  const InterruptsHeld held;
  for (std::size_t k = 0; k < targets.size(); ++k) {
    const Target& target = targets[k];
    platform::FileHandle file = fileSystem.openForRewriting(target.path, *target.name);
    fileSystem.write(file, {texts[k]}, *target.name);
    fileSystem.finish(file, nullptr, std::nullopt, *target.name);
  }
}

// Whether two statuses are of one file.
bool sameFile(const platform::FileStatus& a, const platform::FileStatus& b) {
  return a.kind == b.kind && a.device == b.device && a.fileNumber == b.fileNumber;
}

// Puts every written and closed temporary file in place, whole, before an
// interrupt may end the run, and commits the set. A name this process may
// not replace (another user's file in a sticky directory, an immutable file)
// fails only here; the files placed before it are then put back, each only
// while its name still holds the file this run placed there.
void placeTargets(const FileSystem& fileSystem, const std::vector<Target>& targets,
                  TemporaryFiles& temporaries) {
  const InterruptsHeld held;
  // A file of the user's own changed since it was read is not written over.
  for (const Target& target : targets) {
    if (target.usersFile != nullptr && target.usersFile->requireUnchanged) {
      target.usersFile->requireUnchanged();
    }
  }
  std::vector<platform::Placed> placed(targets.size(), platform::Placed::kNew);
  std::vector<platform::FileStatus> placedFiles(targets.size());
  std::size_t done = 0;
  try {
    for (; done < targets.size(); ++done) {
      const Target& target = targets[done];
      if (target.inPlace) continue;
      placed[done] = fileSystem.place(target.temporary, target.path, *target.name);
      placedFiles[done] = fileSystem.status(target.path);
    }
  } catch (const FileError&) {
    for (std::size_t k = done; k-- > 0;) {
      const Target& target = targets[k];
      if (!target.inPlace && sameFile(fileSystem.status(target.path), placedFiles[k])) {
        fileSystem.putBack(target.temporary, target.path, placed[k]);
      }
    }
    throw;
  }
  // The earlier files now stand under the temporary names: remove them.
  for (std::size_t k = 0; k < targets.size(); ++k) {
    if (!targets[k].inPlace && placed[k] == platform::Placed::kSwapped) {
      fileSystem.remove(targets[k].temporary);
    }
  }
  // Last, the files with other names are rewritten where they are, so that
  // every name sees the new text.
  for (const Target& target : targets) {
    if (target.inPlace) rewriteInPlace(fileSystem, target);
  }
  temporaries.committed = true;
  for (const Target& target : targets) {
    if (target.inPlace) fileSystem.remove(target.temporary);
  }
}

}  // namespace

void writeFileSet(const std::vector<FileToWrite>& files,
                  const std::function<void(const AppendToFile&)>& produce,
                  const platform::FileSystem& fileSystem) {
  // Two runs writing into one directory take turns, from the first look at
  // the names to the last file placed, so that neither sees the other's set
  // half placed. Declared first so that it is released last.
  // A file of the user's own is read by its producer: its directory's turn
  // is taken too, before it is read.
  const std::vector<platform::DirectoryLock> locks = takeLocks(fileSystem, files);
  // Declared before the targets so that it goes after them: the temporary
  // files are removed after every file is closed.
  TemporaryFiles temporaries{fileSystem, {}, false};
  std::vector<std::string> names;
  std::vector<const UsersFile*> usersFiles;
  for (const FileToWrite& file : files) {
    names.push_back(file.name);
    usersFiles.push_back(file.usersFile ? &*file.usersFile : nullptr);
  }
  std::vector<Target> targets = planTargets(fileSystem, names, usersFiles);
  if (!createTemporaries(fileSystem, targets, temporaries)) {
    writeEveryFileInPlace(fileSystem, targets, produce);
    return;
  }
  produce([&](std::size_t index, std::initializer_list<std::string_view> pieces) {
    Target& target = targets.at(index);
    fileSystem.write(target.file, pieces, *target.name);
  });
  for (Target& target : targets) finishTarget(fileSystem, target);
  placeTargets(fileSystem, targets, temporaries);
}

void writeFileSet(const std::vector<FileGroup>& groups, const platform::FileSystem& fileSystem) {
  std::vector<FileToWrite> files;
  for (const FileGroup& group : groups) {
    for (const std::string& name : group.names) files.push_back({name, group.usersFile});
  }
  writeFileSet(
      files,
      [&groups](const AppendToFile& append) {
        std::size_t next = 0;
        for (const FileGroup& group : groups) {
          GroupText text;
          try {
            group.compose(text);
          } catch (const std::bad_alloc&) {
            // Reported as the failure to write the group's first file, which
            // names what was being made when memory ran out.
            throw platform::systemError("Cannot write file",
                                        group.names.empty() ? "" : group.names[0],
                                        platform::noMemoryError());
          }
          for (std::size_t k = 0; k < group.names.size(); ++k) append(next + k, {text.heads.at(k)});
          next += group.names.size();
        }
      },
      fileSystem);
}

}  // namespace cropzone
