// The platform unit on POSIX systems. Linux gets its fast paths (mremap,
// transparent huge pages, writev, renameat2's exchange); other POSIX systems
// (macOS, the BSDs) take plain POSIX calls. A Linux build with
// CROPZONE_PLAIN_POSIX defined takes the plain calls too, so that this path
// is built and tested where no other system is at hand.
#include "platform/platform.h"

#if defined(__linux__) && !defined(CROPZONE_PLAIN_POSIX)
#define CROPZONE_LINUX_CALLS 1
#endif

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef CROPZONE_LINUX_CALLS
#include <sys/sysmacros.h>
#include <sys/uio.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "platform/interrupts.h"

namespace cropzone::platform {
namespace {

// Blocks of this size or more are advised to use transparent huge pages:
// a table of a hundred megabytes otherwise costs tens of thousands of page
// faults as it is first touched (bench/README.md, "Thresholds").
[[maybe_unused]] constexpr std::size_t kHugePageAdviceSize = std::size_t{4} << 20;

void adviseHugePages([[maybe_unused]] void* data, [[maybe_unused]] std::size_t bytes) {
#if defined(CROPZONE_LINUX_CALLS) && defined(MADV_HUGEPAGE)
  if (bytes >= kHugePageAdviceSize) madvise(data, bytes, MADV_HUGEPAGE);
#endif
}

int descriptor(const FileHandle& file) { return static_cast<int>(file.value); }

// What a file of mode `mode` is.
FileStatus::Kind kindOf(mode_t mode) {
  using Kind = FileStatus::Kind;
  return S_ISREG(mode)    ? Kind::kRegular
         : S_ISDIR(mode)  ? Kind::kDirectory
         : S_ISLNK(mode)  ? Kind::kSymbolicLink
         : S_ISFIFO(mode) ? Kind::kPipe
         : S_ISSOCK(mode) ? Kind::kSocket
                          : Kind::kDevice;
}

// Refuses an input that is no regular file: a directory with the system's
// own words, anything else saying what it is.
void requireRegularInput(mode_t mode, const std::string& path) {
  const FileStatus::Kind kind = kindOf(mode);
  if (kind == FileStatus::Kind::kRegular) return;
  if (kind == FileStatus::Kind::kDirectory) throw directoryError("Cannot open file", path);
  throw FileError("Cannot open file", path, 0, {},
                  "(it is " + std::string(kindText(kind)) +
                      ", not a regular file: an input is read whole from a regular file; "
                      "copy it into one)");
}

}  // namespace

// ---------------------------------------------------------------- errors

FileError systemError(std::string message, std::string path, int errorNumber) {
  return FileError(std::move(message), std::move(path), errorNumber, std::strerror(errorNumber));
}

FileError lastSystemError(std::string message, std::string path) {
  return systemError(std::move(message), std::move(path), errno);
}

FileError directoryError(std::string message, std::string path) {
  return systemError(std::move(message), std::move(path), EISDIR);
}

int alreadyExistsError() { return EEXIST; }

int noMemoryError() { return ENOMEM; }

// ------------------------------------------------------------- arguments

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  // The bytes as the shell passed them: UTF-8 in any usual locale.
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

std::string programName() {
#if defined(__GLIBC__)
  return program_invocation_short_name;
#elif defined(__APPLE__) || defined(__FreeBSD__) || defined(__NetBSD__) || defined(__OpenBSD__)
  return getprogname();
#else
  return "cropzone";
#endif
}

std::optional<std::string> environmentVariable(const char* name) {
  const char* const value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// ---------------------------------------------------------------- memory

void* mapPages(std::size_t bytes) {
  void* data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (data == MAP_FAILED) throw std::bad_alloc();
  adviseHugePages(data, bytes);
  return data;
}

void unmapPages(void* data, std::size_t bytes) noexcept { munmap(data, bytes); }

void* remapPages(void* data, std::size_t oldBytes, std::size_t newBytes) {
#ifdef CROPZONE_LINUX_CALLS
  void* moved = mremap(data, oldBytes, newBytes, MREMAP_MAYMOVE);
  if (moved == MAP_FAILED) throw std::bad_alloc();
  adviseHugePages(moved, newBytes);
  return moved;
#else
  void* moved = mapPages(newBytes);
  std::memcpy(moved, data, std::min(oldBytes, newBytes));
  unmapPages(data, oldBytes);
  return moved;
#endif
}

// ---------------------------------------------------------------- files

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (value != kNone) close(descriptor(*this));
    value = std::exchange(other.value, kNone);
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (value != kNone) close(descriptor(*this));
}

FileHandle openForReading(const std::string& path, bool nameDirectoryIfMissing) {
  // What the name stands for is looked at before it is opened: opening a
  // FIFO waits for a program to write it, opening a device may act on it.
  struct stat before {};
  if (stat(path.c_str(), &before) == 0) requireRegularInput(before.st_mode, path);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    FileError error = lastSystemError("Cannot open file", path);
    const std::string directory =
        error.errorNumber == ENOENT && nameDirectoryIfMissing ? currentDirectory() : "";
    if (!directory.empty()) {
      error = FileError(error.message, error.path, error.errorNumber, error.systemText,
                        "in " + displayName(directory));
    }
    throw error;
  }
  FileHandle file(fd);
  struct stat info {};
  if (fstat(fd, &info) != 0) throw lastSystemError("Cannot open file", path);
  // Once more on what was opened, in case the name changed meanwhile.
  requireRegularInput(info.st_mode, path);
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    throw lastSystemError("Cannot open file", path);
  }
  return file;
}

FileHandle openToReadBack(const std::string& path, const std::string& reportAs) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw lastSystemError("Cannot open file", reportAs);
  return FileHandle(fd);
}

std::optional<std::uint64_t> fileSize(const FileHandle& file, const std::string& path) {
  struct stat info {};
  if (fstat(descriptor(file), &info) != 0) throw lastSystemError("Cannot open file", path);
  if (!S_ISREG(info.st_mode) || info.st_size < 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

std::size_t readSome(FileHandle& file, char* into, std::size_t capacity, const std::string& path) {
  for (;;) {
    const ssize_t n = read(descriptor(file), into, capacity);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) throw lastSystemError("Cannot read file", path);
  }
}

std::optional<FileHandle> createNewFile(const std::string& path, const std::string& reportAs,
                                        unsigned permissions) {
  // O_EXCL: never a file that is there already, nor through a symbolic link.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                      static_cast<mode_t>(permissions & 07777));
  if (fd >= 0) return FileHandle(fd);
  if (errno == EEXIST) return std::nullopt;
  throw lastSystemError("Cannot write file", reportAs);
}

bool deniesNewFiles(const FileError& error) {
  return error.errorNumber == EACCES || error.errorNumber == EPERM;
}

FileHandle openForRewriting(const std::string& path, const std::string& reportAs) {
  // Not through a link, and without blocking on a FIFO: what the name holds
  // is looked at before anything is emptied.
  const int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw lastSystemError("Cannot write file", reportAs);
  FileHandle file(fd);
  struct stat info {};
  if (fstat(fd, &info) != 0) throw lastSystemError("Cannot write file", reportAs);
  if (!S_ISREG(info.st_mode)) throw systemError("Cannot write file", reportAs, EINVAL);
  if (ftruncate(fd, 0) != 0) throw lastSystemError("Cannot write file", reportAs);
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    throw lastSystemError("Cannot write file", reportAs);
  }
  return file;
}

void writeAll(FileHandle& file, std::initializer_list<std::string_view> pieces,
              const std::string& reportAs) {
#ifdef CROPZONE_LINUX_CALLS
  // One system call for the head and both halves of a file's data lines.
  std::vector<iovec> parts;
  for (const std::string_view piece : pieces) {
    if (!piece.empty()) parts.push_back({const_cast<char*>(piece.data()), piece.size()});
  }
  std::size_t next = 0;
  while (next < parts.size()) {
    const int count = static_cast<int>(std::min<std::size_t>(parts.size() - next, IOV_MAX));
    const ssize_t n = writev(descriptor(file), parts.data() + next, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw lastSystemError("Cannot write file", reportAs);
    }
    // Move past what was written; a short write continues where it stopped.
    auto done = static_cast<std::size_t>(n);
    while (next < parts.size() && done >= parts[next].iov_len) done -= parts[next++].iov_len;
    if (next < parts.size()) {
      parts[next].iov_base = static_cast<char*>(parts[next].iov_base) + done;
      parts[next].iov_len -= done;
    }
  }
#else
  for (std::string_view piece : pieces) {
    while (!piece.empty()) {
      const ssize_t n = write(descriptor(file), piece.data(), piece.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        throw lastSystemError("Cannot write file", reportAs);
      }
      piece.remove_prefix(static_cast<std::size_t>(n));
    }
  }
#endif
}

void closeFile(FileHandle& file, const std::string& reportAs) {
  const int fd = descriptor(file);
  file.value = FileHandle::kNone;
  if (close(fd) != 0) throw lastSystemError("Cannot write file", reportAs);
}

FileStatus fileStatus(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return {};
  FileStatus status;
  status.kind = kindOf(info.st_mode);
  status.permissions = static_cast<unsigned>(info.st_mode & 07777);
  status.links = static_cast<std::uint64_t>(info.st_nlink);
  status.owner = static_cast<std::uint64_t>(info.st_uid);
  status.group = static_cast<std::uint64_t>(info.st_gid);
  status.device = static_cast<std::uint64_t>(info.st_dev);
  status.fileNumber = static_cast<std::uint64_t>(info.st_ino);
  return status;
}

std::optional<std::int64_t> modificationTime(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
#ifdef __APPLE__
  const struct timespec& written = info.st_mtimespec;
#else
  const struct timespec& written = info.st_mtim;
#endif
  return static_cast<std::int64_t>(written.tv_sec) * 1'000'000'000 +
         static_cast<std::int64_t>(written.tv_nsec);
}

namespace {

// The text of the symbolic link `link`. Throws "Cannot write file" naming
// `reportAs`.
std::string readLinkText(const std::string& link, const std::string& reportAs) {
  std::string target(PATH_MAX, '\0');
  const ssize_t n = readlink(link.c_str(), target.data(), target.size());
  if (n < 0) throw lastSystemError("Cannot write file", reportAs);
  if (static_cast<std::size_t>(n) == target.size()) {
    throw systemError("Cannot write file", reportAs, ENAMETOOLONG);
  }
  target.resize(static_cast<std::size_t>(n));
  return target;
}

// Puts the parts of `path` between its separators on `parts` so that the
// first is last, to be taken from the back.
void pushParts(std::vector<std::string>& parts, std::string_view path) {
  std::vector<std::string> in;
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) in.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  parts.insert(parts.end(), in.rbegin(), in.rend());
}

// `directory` (a path "" for the working directory, "/" for the root,
// else without a final separator) with `part` added.
std::string joined(const std::string& directory, const std::string& part) {
  if (directory.empty()) return part;
  return directory.ends_with('/') ? directory + part : directory + "/" + part;
}

}  // namespace

std::vector<std::string> symbolicLinkChain(const std::string& path, const std::string& reportAs) {
  // As many links as the system itself follows before it calls it a loop.
  constexpr int kMostLinks = 40;
  std::vector<std::string> chain;
  // The path walked so far, no link among its parts, and the parts still to
  // walk, the next one last: each part is looked at as the system would
  // look at it, and a link's text takes its place.
  std::string walked = path.starts_with('/') ? "/" : "";
  std::vector<std::string> parts;
  pushParts(parts, path);
  int followed = 0;
  while (!parts.empty()) {
    const std::string part = std::move(parts.back());
    parts.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      // Up from a directory walked to: its parent, a name less. Past the
      // start of a relative path, or after something that is no directory
      // (which the system will refuse), the part stays as it is.
      const std::size_t slash = walked.rfind('/');
      const std::string last = slash == std::string::npos ? walked : walked.substr(slash + 1);
      if (walked == "/") continue;
      if (walked.empty() || last == ".." ||
          fileStatus(walked).kind != FileStatus::Kind::kDirectory) {
        walked = joined(walked, "..");
      } else {
        walked = slash == std::string::npos ? "" : slash == 0 ? "/" : walked.substr(0, slash);
      }
      continue;
    }
    std::string next = joined(walked, part);
    if (fileStatus(next).kind != FileStatus::Kind::kSymbolicLink) {
      walked = std::move(next);
      continue;
    }
    if (++followed > kMostLinks) throw systemError("Cannot write file", reportAs, ELOOP);
    const std::string target = readLinkText(next, reportAs);
    chain.push_back(std::move(next));
    // An absolute link starts again from the root; a relative one goes on
    // from the directory that holds it.
    if (target.starts_with('/')) walked = "/";
    pushParts(parts, target);
  }
  chain.push_back(walked.empty() ? "." : walked);
  return chain;
}

std::optional<std::uint64_t> effectiveUser() { return static_cast<std::uint64_t>(geteuid()); }

unsigned newFilePermissions() {
  // The umask can only be read by setting it: set it back at once. Called
  // before a set of files is written, while no other thread makes files.
  const mode_t mask = umask(022);
  umask(mask);
  return 0666u & ~static_cast<unsigned>(mask);
}

void copyOwner(FileHandle& file, const FileStatus& like, const std::string&) {
  // Only root may give a file away; anyone may keep the group where they
  // belong to it. A file that cannot take the owner stays this process's.
  if (fchown(descriptor(file), static_cast<uid_t>(like.owner), static_cast<gid_t>(like.group)) != 0) {
    (void)fchown(descriptor(file), static_cast<uid_t>(-1), static_cast<gid_t>(like.group));
  }
}

void setPermissions(FileHandle& file, unsigned permissions, const std::string& reportAs) {
  if (fchmod(descriptor(file), static_cast<mode_t>(permissions & 07777)) != 0) {
    throw lastSystemError("Cannot write file", reportAs);
  }
}

std::string currentDirectory() {
  std::string path(PATH_MAX, '\0');
  if (getcwd(path.data(), path.size()) == nullptr) return {};
  path.resize(std::strlen(path.c_str()));
  return path;
}

std::string resolvedDirectory(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) throw lastSystemError("Cannot open directory", path);
  std::string out(resolved);
  std::free(resolved);
  return out;
}

void requireWritable(const std::string& path, const std::string& reportAs) {
  if (access(path.c_str(), W_OK) != 0) throw lastSystemError("Cannot write file", reportAs);
}

void removeFile(const std::string& path) noexcept { unlink(path.c_str()); }

Placed placeFile(const std::string& from, const std::string& to, const std::string& reportAs) {
  const char* const source = from.c_str();
  const char* const target = to.c_str();
#ifdef CROPZONE_LINUX_CALLS
  // A name that another program takes or gives up in between is tried
  // again, so that the file lands whichever way the name goes.
  constexpr int kAttempts = 8;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (renameat2(AT_FDCWD, source, AT_FDCWD, target, RENAME_EXCHANGE) == 0) return Placed::kSwapped;
    if (errno != ENOENT) break;
    // The name is free, or `from` is gone: take the name only while free.
    if (renameat2(AT_FDCWD, source, AT_FDCWD, target, RENAME_NOREPLACE) == 0) return Placed::kNew;
    if (errno != EEXIST) break;
  }
  // A file system that cannot exchange names: replace instead.
  if ((errno == EINVAL || errno == ENOSYS) && rename(source, target) == 0) return Placed::kReplaced;
#else
  const bool taken = fileStatus(to).kind != FileStatus::Kind::kMissing;
  if (rename(source, target) == 0) return taken ? Placed::kReplaced : Placed::kNew;
#endif
  throw lastSystemError("Cannot write file", reportAs);
}

void unplaceFile([[maybe_unused]] const std::string& from, const std::string& to,
                 Placed how) noexcept {
  switch (how) {
    case Placed::kSwapped:  // only where names can be exchanged
#ifdef CROPZONE_LINUX_CALLS
      renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE);
#endif
      break;
    case Placed::kNew: unlink(to.c_str()); break;
    case Placed::kReplaced: break;  // the earlier file is gone
  }
}

// ------------------------------------------------------ one writer at a time

DirectoryLock::~DirectoryLock() {
  if (value != kNone) close(static_cast<int>(value));  // releases the lock
}

std::optional<DirectoryLock> lockWorkingDirectory(std::optional<std::chrono::milliseconds> within) {
  return lockDirectory(".", within);
}

std::optional<DirectoryLock> lockDirectory(const std::string& path,
                                           std::optional<std::chrono::milliseconds> within) {
  // flock on the directory itself: no lock file to make, to plant or to
  // leave behind, and a directory that takes no new files can be locked too.
  // It needs the directory open for reading: no other call of the system
  // locks a directory this process may only search.
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    const std::string directory = path == "." ? currentDirectory() : path;
    const FileError error =
        lastSystemError("Cannot lock directory", directory.empty() ? "." : directory);
    throw FileError(error.message, error.path, error.errorNumber, error.systemText,
                    "(a program that writes here locks the directory, so that two runs take "
                    "turns, and must read it for that: allow reading it (chmod u+r), or run "
                    "elsewhere)");
  }
  DirectoryLock lock(fd);
  if (!within) {
    while (flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) return DirectoryLock();  // a file system that cannot lock
    }
    return std::optional<DirectoryLock>(std::move(lock));
  }
  // No flock waits a given time: try, and try again after a pause that
  // grows, so that a short wait ends soon after the other run.
  const auto deadline = std::chrono::steady_clock::now() + *within;
  std::chrono::milliseconds pause(2);
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return std::optional<DirectoryLock>(std::move(lock));
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return DirectoryLock();
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::nullopt;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

#ifdef CROPZONE_LINUX_CALLS
namespace {

// The first line of a file of /proc, empty when it cannot be read (another
// user's process, a system that hides them).
std::string firstLine(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

// When the process `process` started: its stat line's field 22 counts clock
// ticks from the system's start, which /proc/stat gives as "btime".
std::optional<std::time_t> processStart(const std::string& process) {
  const std::string stat = firstLine("/proc/" + process + "/stat");
  // Field 2, the command, is in parentheses and may hold spaces.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  for (int k = 3; k < 22; ++k) fields >> field;
  unsigned long long ticks = 0;
  if (!(fields >> ticks)) return std::nullopt;
  std::ifstream system("/proc/stat");
  std::string key;
  long long boot = 0;
  while (system >> key) {
    if (key == "btime" && system >> boot) {
      const long perSecond = sysconf(_SC_CLK_TCK);
      if (perSecond <= 0) return std::nullopt;
      return static_cast<std::time_t>(
          boot + static_cast<long long>(ticks / static_cast<unsigned long long>(perSecond)));
    }
  }
  return std::nullopt;
}

}  // namespace
#endif

std::optional<LockHolder> workingDirectoryLockHolder() { return directoryLockHolder("."); }

std::optional<LockHolder> directoryLockHolder(const std::string& path) {
#ifdef CROPZONE_LINUX_CALLS
  // /proc/locks has a line for each lock, "1: FLOCK  ADVISORY  WRITE 4242
  // fe:00:247066 0 EOF": the process that took it and the file, as the
  // device's major and minor numbers in hexadecimal and the file number. A
  // process that waits for a lock has "->" after the first word.
  struct stat directory {};
  if (stat(path.c_str(), &directory) != 0) return std::nullopt;
  char file[64];
  std::snprintf(file, sizeof file, "%02x:%02x:%llu", major(directory.st_dev),
                minor(directory.st_dev), static_cast<unsigned long long>(directory.st_ino));
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream words(line);
    std::string number, type, mode, access, process, where;
    words >> number >> type >> mode >> access >> process >> where;
    if (type != "FLOCK" || where != file) continue;
    LockHolder holder;
    holder.process = std::strtoull(process.c_str(), nullptr, 10);
    holder.program = firstLine("/proc/" + process + "/comm");
    holder.started = processStart(process);
    return holder;
  }
#else
  (void)path;
#endif
  return std::nullopt;
}

std::uint64_t memoryBound() {
  std::uint64_t bound = ~std::uint64_t{0};
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages > 0 && pageSize > 0) {
    bound = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
  }
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    struct rlimit limit {};
    if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
      bound = std::min(bound, static_cast<std::uint64_t>(limit.rlim_cur));
    }
  }
  return bound;
}

// ----------------------------------------------------------------- interrupts

namespace {

// The signals that ask a program to end, which a user or a session sends.
constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

void removeForSignal(const char* path) { unlink(path); }

// Removes this run's temporary files, then ends the process by the signal
// itself, so that whoever started it sees how it ended (128 + N in a shell).
[[noreturn]] void endBySignal(int signal) {
  interrupts::removeRegisteredFiles(removeForSignal);
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  sigaction(signal, &plain, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  _exit(128 + signal);  // not reached: the signal ends the process
}

void onInterrupt(int signal) {
  interrupts::pending.store(signal);
  if (interrupts::held.load()) return;  // acted on when released
  endBySignal(signal);
}

void installInterruptHandlers() {
  static const bool installed = [] {
    for (const int signal : kInterrupts) {
      struct sigaction current {};
      if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
      struct sigaction handler {};
      handler.sa_handler = onInterrupt;
      sigemptyset(&handler.sa_mask);
      for (const int other : kInterrupts) sigaddset(&handler.sa_mask, other);
      handler.sa_flags = SA_RESTART;
      sigaction(signal, &handler, nullptr);
    }
    return true;
  }();
  (void)installed;
}

}  // namespace

void removeOnInterrupt(const std::string& path) {
  installInterruptHandlers();
  interrupts::add(path);
}

void forgetOnInterrupt(const std::string& path) { interrupts::forget(path); }

void holdInterrupts() {
  installInterruptHandlers();
  interrupts::held.store(true);
}

void releaseInterrupts() {
  interrupts::held.store(false);
  if (const int signal = interrupts::pending.exchange(0)) endBySignal(signal);
}

}  // namespace cropzone::platform
