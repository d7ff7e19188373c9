#include "output/file_set.h"

#include <future>
#include <optional>
#include <utility>

#include "errors.h"
#include "platform/platform.h"

namespace cropzone {
namespace {

// Temporary files of this run, removed unless the run commits them.
struct TemporaryFiles {
  std::vector<std::string> paths;
  bool committed = false;
  ~TemporaryFiles() {
    if (committed) return;
    for (const std::string& path : paths) platform::removeFile(path);
  }
};

// A file to write: the final name it goes to, and the temporary file it is
// written to first.
struct Target {
  const std::string* name;
  std::optional<unsigned> keepPermissions;  // those of the file it replaces
  std::string temporary;
  platform::FileHandle file;  // the temporary file, open until written
};

// Creates a new, empty file beside the target's final name that no one else
// uses; its name goes into `temporaries` so that it is removed on failure. A
// failure names the final name: the temporary name means nothing to the user
// and is gone by the time the error is reported.
void createTemporary(Target& target, TemporaryFiles& temporaries) {
  const std::string& finalName = *target.name;
  const std::string stem = finalName + ".tmp-" + std::to_string(platform::processId());
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string path = attempt == 0 ? stem : stem + "-" + std::to_string(attempt);
    if (std::optional<platform::FileHandle> file = platform::createNewFile(path, finalName)) {
      temporaries.paths.push_back(path);
      target.temporary = std::move(path);
      target.file = std::move(*file);
      return;
    }
  }
  throw platform::systemError("Cannot write file", finalName, platform::alreadyExistsError());
}

// A group's files being written in the background: it gives its text back
// for the next group to compose into.
using PendingWrite = std::future<GroupText>;

PendingWrite writeInBackground(std::vector<Target*> files, GroupText text) {
  return std::async(std::launch::async, [files = std::move(files), text = std::move(text)]() mutable {
    for (std::size_t k = 0; k < files.size(); ++k) {
      Target& target = *files[k];
      platform::writeAll(target.file,
                         {text.heads[k], text.body.earlier.view(), text.body.later.view()},
                         *target.name);
      platform::closeFile(target.file, *target.name);
    }
    return std::move(text);
  });
}

}  // namespace

void writeFileSet(const std::vector<FileGroup>& groups) {
  // Declared first so that it goes last: the temporary files are removed
  // after every pending write has finished and every file is closed.
  TemporaryFiles temporaries;
  std::vector<Target> targets;
  for (const FileGroup& group : groups) {
    for (const std::string& name : group.names) targets.push_back({&name, std::nullopt, {}, {}});
  }

  // Earlier files are replaced as if overwritten in place: a final name taken
  // by a directory, or a file this process may not write, is refused before
  // anything is written (the rename would fail late, or pass over the
  // protection), and a replaced file's permissions pass to its successor.
  for (Target& target : targets) {
    const platform::FileStatus status = platform::fileStatus(*target.name);
    if (status.kind == platform::FileStatus::Kind::kDirectory) {
      throw platform::directoryError("Cannot write file", *target.name);
    }
    if (status.kind != platform::FileStatus::Kind::kRegular) continue;
    platform::requireWritable(*target.name);
    target.keepPermissions = status.permissions;
  }

  {
    // Two sets of text buffers take turns: one being written, one composed.
    PendingWrite pending;
    GroupText spare;
    std::size_t next = 0;
    for (const FileGroup& group : groups) {
      GroupText text = std::move(spare);
      text.heads.clear();
      group.compose(text);
      std::vector<Target*> files;
      for (std::size_t k = 0; k < group.names.size(); ++k, ++next) {
        createTemporary(targets[next], temporaries);
        files.push_back(&targets[next]);
      }
      if (pending.valid()) spare = pending.get();
      pending = writeInBackground(std::move(files), std::move(text));
    }
    if (pending.valid()) pending.get();
  }

  // Every file is written and closed: each takes the permissions of the file
  // it replaces (set now, since a read-only one could not have been written).
  for (const Target& target : targets) {
    if (target.keepPermissions) {
      platform::setPermissions(target.temporary, *target.keepPermissions, *target.name);
    }
  }

  // Then put them in place. A name this process may not replace (another
  // user's file in a sticky directory, an immutable file) fails only here;
  // the files placed before it are then put back, so that nothing changes.
  std::vector<platform::Placed> placed;
  try {
    for (const Target& target : targets) {
      placed.push_back(platform::placeFile(target.temporary, *target.name));
    }
  } catch (const FileError&) {
    for (std::size_t k = placed.size(); k-- > 0;) {
      platform::unplaceFile(targets[k].temporary, *targets[k].name, placed[k]);
    }
    throw;
  }
  // The earlier files now stand under the temporary names: remove them.
  for (std::size_t k = 0; k < targets.size(); ++k) {
    if (placed[k] == platform::Placed::kSwapped) platform::removeFile(targets[k].temporary);
  }
  temporaries.committed = true;
}

}  // namespace cropzone
