// The file operations that reading the inputs and writing a set of files ask
// of the system, as a table of functions. The file-set writer
// (file_set/file_set.h) and the input readers (inputs/files.h, inputs/stress.h)
// take one, the system's by default; tests hand them one that passes each
// call on to the system's and fails a chosen one, so that every path of the
// writer's rollback and of its rewriting in place, and every failure of a
// read, runs on every system, without root, full disks, read-only mounts or
// failing disks.
//
// It holds exactly what the writer and the readers ask for, each call about
// one whole file or one block of it (never a call per byte). What belongs to the process rather than to a
// file system (the user it acts for, its umask, its interrupt handlers) is
// asked of platform.h directly. Every failure is a FileError built by
// `systemError`, naming the name given as `reportAs`.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace cropzone::platform {

struct FileSystem {
  // Takes the working directory's lock, waiting at most `within` while
  // another process holds it (as long as it takes without, not at all for
  // 0): none when that time has passed. Throws "Cannot lock directory" when
  // the directory cannot be locked (where the file system cannot lock, the
  // lock holds nothing).
  std::function<std::optional<DirectoryLock>(std::optional<std::chrono::milliseconds> within)>
      lockWorkingDirectory;
  // The process that holds the working directory's lock, where the system
  // tells; throws nothing.
  std::function<std::optional<LockHolder>()> lockHolder;
  // The same for another directory (where a file of the set is the user's
  // own, a model's name file), named by its path.
  std::function<std::optional<DirectoryLock>(const std::string& directory,
                                              std::optional<std::chrono::milliseconds> within)>
      lockDirectory;
  std::function<std::optional<LockHolder>(const std::string& directory)> directoryLockHolder;

  // What the name `path` stands for, a final symbolic link not followed;
  // throws nothing (kMissing when the name cannot be looked at).
  std::function<FileStatus(const std::string& path)> status;

  // The symbolic links a write through `path` follows, then the name it ends
  // at; throws "Cannot write file" for a loop or an unreadable link.
  std::function<std::vector<std::string>(const std::string& path, const std::string& reportAs)>
      linkChain;

  // Throws "Cannot write file" when this process may not write the existing
  // file `path`.
  std::function<void(const std::string& path, const std::string& reportAs)> requireWritable;

  // Creates the file `path` with the permission bits `permissions` when the
  // name is free, nothing when it is taken; throws "Cannot write file" for
  // any other failure (deniesNewFiles tells a directory that takes no new
  // files).
  std::function<std::optional<FileHandle>(const std::string& path, unsigned permissions,
                                          const std::string& reportAs)>
      createNew;

  // Writes `pieces` one after another, all of each, without copying them;
  // throws "Cannot write file".
  std::function<void(FileHandle& file, std::initializer_list<std::string_view> pieces,
                     const std::string& reportAs)>
      write;

  // Closes a written file, first giving it the owner and group of `owner`
  // (where this process may) and the permission bits `permissions`, each
  // when given; throws "Cannot write file".
  std::function<void(FileHandle& file, const FileStatus* owner, std::optional<unsigned> permissions,
                     const std::string& reportAs)>
      finish;

  // Puts the file `from` under the name `to`, as placeFile does; throws
  // "Cannot write file".
  std::function<Placed(const std::string& from, const std::string& to, const std::string& reportAs)>
      place;

  // Undoes `place` as far as it can (swaps back, or removes the new file);
  // throws nothing.
  std::function<void(const std::string& from, const std::string& to, Placed how)> putBack;

  // Removes a file; throws nothing (a file that cannot be removed stays).
  std::function<void(const std::string& path)> remove;

  // Opens the existing regular file `path` for writing and empties it,
  // keeping its other names, owner and permissions; throws "Cannot write
  // file", refusing a link or anything but a regular file before emptying it.
  std::function<FileHandle(const std::string& path, const std::string& reportAs)> openForRewriting;

  // Opens an input, an existing regular file, to read it, as
  // platform::openForReading does; throws "Cannot open file" (naming the
  // working directory too when `nameDirectoryIfMissing` and it is missing).
  std::function<FileHandle(const std::string& path, bool nameDirectoryIfMissing)> openInput;

  // The size of an open input in bytes, where the system knows it (not for a
  // pipe); throws "Cannot open file".
  std::function<std::optional<std::uint64_t>(const FileHandle& file, const std::string& path)>
      size;

  // Opens a file this run wrote, to read it back; throws "Cannot open file".
  std::function<FileHandle(const std::string& path, const std::string& reportAs)> openForReading;

  // Reads up to `capacity` bytes at `into` (an input, or a file read back),
  // 0 at the end of the file, possibly fewer than asked before it; throws
  // "Cannot read file".
  std::function<std::size_t(FileHandle& file, char* into, std::size_t capacity,
                            const std::string& reportAs)>
      read;
};

// The system's own file operations: the functions of platform.h.
const FileSystem& systemFileSystem();

}  // namespace cropzone::platform
