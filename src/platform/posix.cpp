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
#include <sys/stat.h>
#include <unistd.h>
#ifdef CROPZONE_LINUX_CALLS
#include <sys/uio.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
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

// ------------------------------------------------------------- arguments

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  // The bytes as the shell passed them: UTF-8 in any usual locale.
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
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
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
  // Opening a directory for reading succeeds on POSIX; reading it does not.
  if (S_ISDIR(info.st_mode)) throw directoryError("Cannot open file", path);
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
  using Kind = FileStatus::Kind;
  status.kind = S_ISREG(info.st_mode)    ? Kind::kRegular
                : S_ISDIR(info.st_mode)  ? Kind::kDirectory
                : S_ISLNK(info.st_mode)  ? Kind::kSymbolicLink
                : S_ISFIFO(info.st_mode) ? Kind::kPipe
                : S_ISSOCK(info.st_mode) ? Kind::kSocket
                                         : Kind::kDevice;
  status.permissions = static_cast<unsigned>(info.st_mode & 07777);
  status.links = static_cast<std::uint64_t>(info.st_nlink);
  status.owner = static_cast<std::uint64_t>(info.st_uid);
  status.group = static_cast<std::uint64_t>(info.st_gid);
  status.device = static_cast<std::uint64_t>(info.st_dev);
  status.fileNumber = static_cast<std::uint64_t>(info.st_ino);
  return status;
}

std::vector<std::string> symbolicLinkChain(const std::string& path, const std::string& reportAs) {
  // As many links as the system itself follows before it calls it a loop.
  constexpr int kMostLinks = 40;
  std::vector<std::string> chain = {path};
  for (int followed = 0; followed < kMostLinks; ++followed) {
    const std::string& current = chain.back();
    if (fileStatus(current).kind != FileStatus::Kind::kSymbolicLink) return chain;
    std::string target(PATH_MAX, '\0');
    const ssize_t n = readlink(current.c_str(), target.data(), target.size());
    if (n < 0) throw lastSystemError("Cannot write file", reportAs);
    if (static_cast<std::size_t>(n) == target.size()) {
      throw systemError("Cannot write file", reportAs, ENAMETOOLONG);
    }
    target.resize(static_cast<std::size_t>(n));
    if (!target.starts_with('/')) {
      const std::size_t slash = current.rfind('/');
      if (slash != std::string::npos) target = current.substr(0, slash + 1) + target;
    }
    chain.push_back(std::move(target));
  }
  throw systemError("Cannot write file", reportAs, ELOOP);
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

DirectoryLock lockWorkingDirectory() {
  // flock on the directory itself: no lock file to make, to plant or to
  // leave behind, and a directory that takes no new files can be locked too.
  const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {};  // a directory this process may not read: not kept apart
  DirectoryLock lock(fd);
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return {};  // a file system that cannot lock
  }
  return lock;
}

std::optional<DirectoryLock> tryLockWorkingDirectory() {
  const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return DirectoryLock();
  DirectoryLock lock(fd);
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::nullopt;
    if (errno != EINTR) return DirectoryLock();
  }
  return lock;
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
