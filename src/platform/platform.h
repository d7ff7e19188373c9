// Everything the program asks of the operating system and the processor, in
// one place: memory pages, whole-file reads and writes, file status, names
// that are swapped or replaced, and the one vectorised text scan. The rest of
// the program includes standard headers and this one; porting it to a new
// system means implementing this interface once more (see docs/design.md).
//
// Every failure that the system reports is thrown as a FileError built by
// `systemError`, which carries the path, the system's own message and its
// error number.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"
#include "platform/error_label.h"

namespace cropzone::platform {

// ---------------------------------------------------------------- errors

// The FileError for a failed system call on `path`: `message` ("Cannot open
// file", ...), then the system's text for `errorNumber` and the number.
FileError systemError(std::string message, std::string path, int errorNumber);

// The same for the error the last failed system call left.
FileError lastSystemError(std::string message, std::string path);

// The error of a name taken by a directory where a file is wanted, in the
// system's words ("Is a directory").
FileError directoryError(std::string message, std::string path);

// The error number of a name that is already taken.
int alreadyExistsError();

// The error number of memory that ran out.
int noMemoryError();

// The word for the system's error numbers in a report: kErrorNumberLabel,
// in platform/error_label.h (included above).

// ------------------------------------------------------------- arguments

// The program's arguments after its own name, as UTF-8. On Windows they are
// taken from the wide-character command line, whatever the code page.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// The name the running program was started by, without directory or ".exe"
// ("cropzone-ts"), for the lines it writes on standard error; "cropzone"
// where the system does not tell.
std::string programName();

// The value of the environment variable `name` as UTF-8; none when it is not
// set.
std::optional<std::string> environmentVariable(const char* name);

// The characters that would let a scenario tag, placed inside a file name,
// name a file outside the working directory: a directory separator, and on
// Windows also the drive colon ("C:name" is relative to another directory).
#ifdef _WIN32
inline constexpr std::string_view kTagForbidden = "/\\:";
#else
inline constexpr std::string_view kTagForbidden = "/";
#endif

// Whether scripts for this system are Windows command scripts (.cmd), not
// POSIX shell scripts: what a program that writes a command for another
// program to run (cropzone-pest's model command) writes by default.
#ifdef _WIN32
inline constexpr bool kCommandScripts = true;
#else
inline constexpr bool kCommandScripts = false;
#endif

// ---------------------------------------------------------------- memory

// Whole pages, readable and writable, from the system; large blocks are
// advised to use huge pages. Throws std::bad_alloc.
void* mapPages(std::size_t bytes);

// Gives pages from `mapPages` back.
void unmapPages(void* data, std::size_t bytes) noexcept;

// Grows a block from `mapPages` to `newBytes`, keeping its contents; it may
// move. Throws std::bad_alloc, leaving the old block as it was.
void* remapPages(void* data, std::size_t oldBytes, std::size_t newBytes);

// The most memory this process can have: the machine's physical memory, or
// less where a limit is set on the process (ulimit -v, a job's cap). The
// largest value when the system does not tell.
std::uint64_t memoryBound();

// The size of a page: mapped blocks are a whole number of them.
inline constexpr std::size_t kPageSize = 4096;

// ---------------------------------------------------------------- files

// The characters that end a directory in a path.
#ifdef _WIN32
inline constexpr std::string_view kPathSeparators = "/\\";
#else
inline constexpr std::string_view kPathSeparators = "/";
#endif

// An open file, closed when the object goes (errors on that close are
// ignored: a file being written is closed with `closeFile`, which checks).
struct FileHandle {
  FileHandle() = default;
  explicit FileHandle(std::intptr_t handle) : value(handle) {}
  FileHandle(FileHandle&& other) noexcept : value(other.value) { other.value = kNone; }
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();

  static constexpr std::intptr_t kNone = -1;
  std::intptr_t value = kNone;
};

// Opens an existing regular file for reading. Throws "Cannot open file" when
// it cannot be opened; a directory, a FIFO or a device is refused before it
// is opened (a FIFO that no program writes would keep the open waiting for
// ever, a device such as /dev/zero would be read without end). When the
// file does not exist and `nameDirectoryIfMissing` is set, the report ends
// with the working directory it was looked for in ("in /home/me/model").
FileHandle openForReading(const std::string& path, bool nameDirectoryIfMissing = false);

// Opens a file this program wrote, to read it back. Throws "Cannot open file"
// naming `reportAs` (the name the user knows it by).
FileHandle openToReadBack(const std::string& path, const std::string& reportAs);

// The size of an open file in bytes when the system knows it (not for a
// pipe). Throws "Cannot open file".
std::optional<std::uint64_t> fileSize(const FileHandle& file, const std::string& path);

// Reads up to `capacity` bytes at `into`; 0 at the end of the file. Throws
// "Cannot read file".
std::size_t readSome(FileHandle& file, char* into, std::size_t capacity, const std::string& path);

// Creates `path` for writing when no file has that name yet, with the
// permission bits `permissions` (where the system has them); nothing when the
// name is taken. Throws "Cannot write file" naming `reportAs` for any other
// failure.
std::optional<FileHandle> createNewFile(const std::string& path, const std::string& reportAs,
                                        unsigned permissions);

// Whether a failure to create a file says that its directory takes no new
// files from this process (no permission), as opposed to any other fault.
bool deniesNewFiles(const FileError& error);

// Opens the existing regular file `path` for writing and empties it, keeping
// the file itself (its other names, owner and permissions). A symbolic link
// or anything but a regular file under that name is refused, before it is
// emptied. Throws "Cannot write file" naming `reportAs`.
FileHandle openForRewriting(const std::string& path, const std::string& reportAs);

// Writes `pieces` one after another at the file's current position, all of
// each. Throws "Cannot write file" naming `reportAs`.
void writeAll(FileHandle& file, std::initializer_list<std::string_view> pieces,
              const std::string& reportAs);

// Closes a file that was written, reporting a failure the close reveals.
// Throws "Cannot write file" naming `reportAs`.
void closeFile(FileHandle& file, const std::string& reportAs);

// What a name in the file system stands for, without following a final
// symbolic link.
struct FileStatus {
  enum class Kind { kMissing, kRegular, kDirectory, kSymbolicLink, kDevice, kPipe, kSocket };
  Kind kind = Kind::kMissing;
  unsigned permissions = 0;  // the permission bits (sticky bit included), 0666 or 0444 on Windows
  std::uint64_t links = 0;   // names the file has (hard links)
  std::uint64_t owner = 0;   // the owning user and group, as the system numbers them
  std::uint64_t group = 0;
  // Which file it is: two names with the same device and file number name
  // the same file. 0 where the system does not tell.
  std::uint64_t device = 0;
  std::uint64_t fileNumber = 0;
};
FileStatus fileStatus(const std::string& path);

// When the file at `path` (a symbolic link followed) was last written, in
// nanoseconds from an epoch of the system's: for comparing two files' ages
// (a model's output against the inputs it was made from), not for showing.
// None when the file cannot be looked at. The file system keeps it to its
// own grain (a nanosecond to two seconds).
std::optional<std::int64_t> modificationTime(const std::string& path);

// What a name that is no regular file stands for, in a report's words ("a
// FIFO (named pipe)").
constexpr std::string_view kindText(FileStatus::Kind kind) {
  switch (kind) {
    case FileStatus::Kind::kDirectory: return "a directory";
    case FileStatus::Kind::kSymbolicLink: return "a symbolic link";
    case FileStatus::Kind::kDevice: return "a device";
    case FileStatus::Kind::kPipe: return "a FIFO (named pipe)";
    case FileStatus::Kind::kSocket: return "a socket";
    default: return "not a regular file";
  }
}

// The permission bits that mean "others may write" and "only a file's owner
// may remove or rename it" (the sticky bit of a shared directory).
inline constexpr unsigned kOthersMayWrite = 0002;
inline constexpr unsigned kStickyBit = 01000;

// The symbolic links that a write through `path` follows, in the order the
// system meets them, each a link met as a directory on the way included
// ("d" of "d/file" when "d" is a link), then the name it ends at (which need
// not exist). Each link is named by a path whose directories hold no link,
// so that its own directory can be looked at; the name it ends at holds no
// link in its directories either. Just {path} when no link is met. A
// relative link is taken from the directory of the link. Throws "Cannot
// write file" naming `reportAs` for a loop or an unreadable link.
std::vector<std::string> symbolicLinkChain(const std::string& path, const std::string& reportAs);

// The user this process acts for, as the system numbers users, where the
// system has owners of symbolic links and sticky directories (POSIX); none on
// Windows.
std::optional<std::uint64_t> effectiveUser();

// The permission bits the system gives a new file that asks for 0666: on
// POSIX, 0666 less the process's umask; 0666 on Windows.
unsigned newFilePermissions();

// Gives an open file the owner and group of `like` where this process may
// (silently keeping its own otherwise). Throws "Cannot write file" naming
// `reportAs` when it cannot be asked.
void copyOwner(FileHandle& file, const FileStatus& like, const std::string& reportAs);

// Gives an open file the permission bits `permissions` (after its owner: a
// change of owner clears the set-user-ID bits). Throws "Cannot write file"
// naming `reportAs`.
void setPermissions(FileHandle& file, unsigned permissions, const std::string& reportAs);

// The working directory, for reports; empty when it cannot be had.
std::string currentDirectory();

// The whole path of the directory `path` (relative to the working
// directory or not), its symbolic links resolved where the system has them:
// the directory a program started there sees as its working directory.
// Throws FileError "Cannot open directory" when it cannot be resolved.
std::string resolvedDirectory(const std::string& path);

// Throws "Cannot write file" naming `reportAs` when this process may not
// write the existing file at `path`.
void requireWritable(const std::string& path, const std::string& reportAs);

// Removes a file, ignoring a failure (used to clean up after one).
void removeFile(const std::string& path) noexcept;

// How a file was put under a name that may have been taken.
enum class Placed {
  kSwapped,   // exchanged with the file that was there, which `from` now names
  kNew,       // the name was free
  kReplaced,  // the file that was there is gone: the system cannot exchange names
};

// Puts the file `from` under the name `to`: swapped in one step with a file
// already there where the system can, else taking the name only while it is
// free, else replacing what is there. Throws "Cannot write file" naming
// `reportAs`.
Placed placeFile(const std::string& from, const std::string& to, const std::string& reportAs);

// Undoes `placeFile`, as far as can be: swaps back, or removes the new file.
void unplaceFile(const std::string& from, const std::string& to, Placed how) noexcept;

// ------------------------------------------------------ one writer at a time

// Held while a program writes a set of files into the working directory, so
// that two runs there take turns: the second waits until the first has put
// its set in place (or given up). The system releases it when the process
// ends, however it ends: a killed run leaves nothing held. Where the file
// system cannot lock (some network file systems), it holds nothing and the
// runs are not kept apart.
struct DirectoryLock {
  DirectoryLock() = default;
  explicit DirectoryLock(std::intptr_t handle) : value(handle) {}
  DirectoryLock(DirectoryLock&& other) noexcept : value(other.value) { other.value = kNone; }
  DirectoryLock& operator=(DirectoryLock&&) = delete;
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  ~DirectoryLock();

  static constexpr std::intptr_t kNone = -1;
  std::intptr_t value = kNone;
};

// Takes the working directory's lock, waiting at most `within` while
// another process holds it (as long as it takes without; not at all for 0):
// none when that time has passed. Throws "Cannot lock directory" naming the
// working directory when the directory cannot be locked where its file
// system could lock it (on POSIX, a directory this process may not read:
// the lock is taken on the directory opened for reading).
std::optional<DirectoryLock> lockWorkingDirectory(
    std::optional<std::chrono::milliseconds> within = std::nullopt);

// The same for the directory `directory` (relative to the working directory
// or whole), named by that path where it cannot be locked: a run that writes
// into a file another directory holds (a model's name file) takes that
// directory's turn too.
std::optional<DirectoryLock> lockDirectory(
    const std::string& directory, std::optional<std::chrono::milliseconds> within = std::nullopt);

// The process that holds the working directory's lock, where the system
// tells (Linux, from /proc/locks): its number, the name of its program and
// when it started, each where known. None where the system cannot tell.
struct LockHolder {
  std::uint64_t process = 0;
  std::string program;                 // empty when not known
  std::optional<std::time_t> started;  // when the process started
};
std::optional<LockHolder> workingDirectoryLockHolder();
std::optional<LockHolder> directoryLockHolder(const std::string& directory);

// ----------------------------------------------------------------- interrupts

// Temporary files that an interrupted program removes before it ends: on
// SIGINT, SIGTERM and SIGHUP (on Windows Ctrl+C, Ctrl+Break and closing the
// console) every file registered and not yet forgotten is removed, and the
// program ends as the signal would have ended it (status 130, 143 or 129 in
// a shell). A signal that the program was started to ignore stays ignored.
// `path` is copied; a path too long to be held, or more files at once than
// can be held, is not removed (see kMostInterruptFiles).
void removeOnInterrupt(const std::string& path);
void forgetOnInterrupt(const std::string& path);

// How many files can be registered at once, and how long a path may be.
inline constexpr std::size_t kMostInterruptFiles = 64;
inline constexpr std::size_t kLongestInterruptPath = 4095;

// Between these two calls an interrupt waits: a set of files being put in
// place is put in place whole, then the program ends. They do not nest.
void holdInterrupts();
void releaseInterrupts();

// Whether `placeFile` keeps the file it replaces (Linux's exchange of two
// names, on file systems that have it; Windows' ReplaceFileW with a backup),
// so that a set of files can be put back when one of them cannot be placed.
// POSIX rename alone cannot: there a failure part-way through leaves the
// files placed before it new.
#if defined(_WIN32) || (defined(__linux__) && !defined(CROPZONE_PLAIN_POSIX))
inline constexpr bool kKeepsReplacedFiles = true;
#else
inline constexpr bool kKeepsReplacedFiles = false;
#endif

// ---------------------------------------------------------------- text scan

// How often each separator of a stress table occurs in a text.
struct Separators {
  std::size_t commas = 0, lineFeeds = 0, carriageReturns = 0, crLfPairs = 0;
  bool operator==(const Separators&) const = default;
};

// Counts the commas, line feeds, carriage returns and CR LF pairs of `text`,
// many bytes at a time where the processor allows.
Separators countSeparators(std::string_view text) noexcept;

// The same one byte at a time: what processors without a vector unit use, and
// the reference the vectorised count is tested against.
Separators countSeparatorsBytewise(std::string_view text) noexcept;

}  // namespace cropzone::platform
