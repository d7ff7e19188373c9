/*
 * Fills the table of file operations with the platform unit's own functions, so that readers and
 * writers can be handed another table instead. Most entries are the functions themselves; lambdas
 * adapt the others, reordering arguments or joining several calls into one. The table is built on
 * the first call and shared by later ones as a constant.
 */
#include "platform/file_system.h"

namespace cropzone::platform {

const FileSystem& systemFileSystem() {
  static const FileSystem system{
      .lockWorkingDirectory = lockWorkingDirectory,
      .lockHolder = workingDirectoryLockHolder,
      .lockDirectory = [](const std::string& directory,
                          std::optional<std::chrono::milliseconds> within) {
        return lockDirectory(directory, within);
      },
      .directoryLockHolder = directoryLockHolder,
      .status = fileStatus,
      .linkChain = symbolicLinkChain,
      .requireWritable = requireWritable,
      .createNew = [](const std::string& path, unsigned permissions,
                      const std::string& reportAs) { return createNewFile(path, reportAs, permissions); },
      .write = writeAll,
      .finish =
          [](FileHandle& file, const FileStatus* owner, std::optional<unsigned> permissions,
             const std::string& reportAs) {
            // Both changes need the open handle, so the close comes last; a failure in either
            // throws before closeFile is reached.
            if (owner != nullptr) copyOwner(file, *owner, reportAs);
            if (permissions) setPermissions(file, *permissions, reportAs);
            closeFile(file, reportAs);
          },
      .place = placeFile,
      .putBack = unplaceFile,
      .remove = removeFile,
      .openForRewriting = openForRewriting,
      .openInput = [](const std::string& path, bool nameDirectoryIfMissing) {
        return openForReading(path, nameDirectoryIfMissing);
      },
      .size = fileSize,
      .openForReading = openToReadBack,
      .read = readSome,
  };
  return system;
}

}  // namespace cropzone::platform
