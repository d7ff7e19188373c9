#include "output/file_set.h"

#include <future>
#include <optional>
#include <random>
#include <utility>

#include "errors.h"
#include "platform/platform.h"

namespace cropzone {
namespace {

using Kind = platform::FileStatus::Kind;

// A file to write.
struct Target {
  const std::string* name;          // the final name, as given and as reported
  std::string path;                 // where the file is: the name, or where its links end
  platform::FileStatus existing;    // what is there now (kMissing for a new file)
  bool inPlace = false;             // has other names: rewritten where it is, keeping them
  std::string temporary;            // the new text's file beside `path`
  platform::FileHandle file;        // the temporary file, open until written
};

// Temporary files of this run, removed unless the run commits them.
struct TemporaryFiles {
  std::vector<std::string> paths;
  bool committed = false;
  ~TemporaryFiles() {
    if (committed) return;
    for (const std::string& path : paths) platform::removeFile(path);
  }
};

// The directory part of `path`, with its separator ("" for the working
// directory).
std::string directoryOf(const std::string& path) {
  const std::size_t end = path.find_last_of(platform::kPathSeparators);
  return end == std::string::npos ? std::string() : path.substr(0, end + 1);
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

// Creates the target's temporary file beside the file it replaces; its name
// goes into `temporaries` so that it is removed on failure. A failure names
// the final name: the temporary name means nothing to the user and is gone
// by the time the error is reported.
void createTemporary(Target& target, TemporaryFiles& temporaries, std::mt19937& random) {
  const std::string directory = directoryOf(target.path);
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string path = directory + temporaryName(random);
    if (std::optional<platform::FileHandle> file = platform::createNewFile(path, *target.name)) {
      temporaries.paths.push_back(path);
      target.temporary = std::move(path);
      target.file = std::move(*file);
      return;
    }
  }
  throw platform::systemError("Cannot write file", *target.name, platform::alreadyExistsError());
}

// The targets of `groups`, in order, checked: what each name stands for and
// where its file is. A name taken by a directory, or a file this process may
// not write, is refused before anything is written, as an overwrite in place
// would refuse it.
std::vector<Target> planTargets(const std::vector<FileGroup>& groups) {
  std::vector<Target> targets;
  for (const FileGroup& group : groups) {
    for (const std::string& name : group.names) {
      Target target{&name, name, platform::fileStatus(name), false, {}, {}};
      // Written through a symbolic link: the link stays, its file is replaced.
      if (target.existing.kind == Kind::kSymbolicLink) {
        target.path = platform::resolveSymbolicLinks(name, name);
        target.existing = platform::fileStatus(target.path);
      }
      if (target.existing.kind == Kind::kDirectory) {
        throw platform::directoryError("Cannot write file", name);
      }
      if (target.existing.kind == Kind::kRegular) {
        platform::requireWritable(target.path, name);
        target.inPlace = target.existing.links > 1;
      }
      targets.push_back(std::move(target));
    }
  }
  return targets;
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
      // A replacement keeps the owner, group and permissions of what it
      // replaces, as an overwrite in place would.
      if (target.existing.kind == Kind::kRegular) {
        platform::copyOwnerAndPermissions(target.file, target.existing, *target.name);
      }
      platform::closeFile(target.file, *target.name);
    }
    return std::move(text);
  });
}

// Copies the written temporary file into the target's own file, which keeps
// every name it has.
void rewriteInPlace(const Target& target) {
  platform::FileHandle from = platform::openForReading(target.temporary);
  platform::FileHandle to = platform::openForRewriting(target.path, *target.name);
  std::string chunk(std::size_t{1} << 20, '\0');
  while (const std::size_t n = platform::readSome(from, chunk.data(), chunk.size(), *target.name)) {
    platform::writeAll(to, {std::string_view(chunk.data(), n)}, *target.name);
  }
  platform::closeFile(to, *target.name);
}

// When the directory takes no new files but every output exists and may be
// written: everything is composed first (the first group's text already is),
// then each file is rewritten where it is. A failure part-way leaves the
// files before it new.
bool writeEveryFileInPlace(const std::vector<FileGroup>& groups, std::vector<Target>& targets,
                           GroupText& firstText) {
  for (const Target& target : targets) {
    if (target.existing.kind != Kind::kRegular) return false;
  }
  std::vector<GroupText> texts(groups.size());
  texts[0] = std::move(firstText);
  for (std::size_t g = 1; g < groups.size(); ++g) groups[g].compose(texts[g]);
  std::size_t next = 0;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (std::size_t k = 0; k < groups[g].names.size(); ++k, ++next) {
      const Target& target = targets[next];
      platform::FileHandle file = platform::openForRewriting(target.path, *target.name);
      platform::writeAll(file,
                         {texts[g].heads[k], texts[g].body.earlier.view(), texts[g].body.later.view()},
                         *target.name);
      platform::closeFile(file, *target.name);
    }
  }
  return true;
}

}  // namespace

void writeFileSet(const std::vector<FileGroup>& groups) {
  // Declared first so that it goes last: the temporary files are removed
  // after every pending write has finished and every file is closed.
  TemporaryFiles temporaries;
  std::vector<Target> targets = planTargets(groups);
  std::mt19937 random(std::random_device{}());

  {
    // Two sets of text buffers take turns: one being written, one composed.
    PendingWrite pending;
    GroupText spare;
    std::size_t next = 0;
    for (const FileGroup& group : groups) {
      // An earlier group's buffers, emptied: their memory is written over.
      GroupText text = std::move(spare);
      text.heads.clear();
      text.body.earlier.size = 0;
      text.body.later.size = 0;
      group.compose(text);
      std::vector<Target*> files;
      for (std::size_t k = 0; k < group.names.size(); ++k, ++next) {
        try {
          createTemporary(targets[next], temporaries, random);
        } catch (const FileError& error) {
          // The very first file shows whether the directory takes new files.
          if (next == 0 && platform::deniesNewFiles(error) &&
              writeEveryFileInPlace(groups, targets, text)) {
            return;
          }
          throw;
        }
        files.push_back(&targets[next]);
      }
      if (pending.valid()) spare = pending.get();
      pending = writeInBackground(std::move(files), std::move(text));
    }
    if (pending.valid()) pending.get();
  }

  // Every file is written and closed: put them in place. A name this process
  // may not replace (another user's file in a sticky directory, an immutable
  // file) fails only here; the files placed before it are then put back, so
  // that nothing changes.
  std::vector<platform::Placed> placed(targets.size(), platform::Placed::kNew);
  std::size_t done = 0;
  try {
    for (; done < targets.size(); ++done) {
      if (!targets[done].inPlace) {
        placed[done] = platform::placeFile(targets[done].temporary, targets[done].path);
      }
    }
  } catch (const FileError&) {
    for (std::size_t k = done; k-- > 0;) {
      if (!targets[k].inPlace) {
        platform::unplaceFile(targets[k].temporary, targets[k].path, placed[k]);
      }
    }
    throw;
  }
  // The earlier files now stand under the temporary names: remove them.
  for (std::size_t k = 0; k < targets.size(); ++k) {
    if (!targets[k].inPlace && placed[k] == platform::Placed::kSwapped) {
      platform::removeFile(targets[k].temporary);
    }
  }
  // Last, the files with other names are rewritten where they are, so that
  // every name sees the new text.
  for (const Target& target : targets) {
    if (target.inPlace) rewriteInPlace(target);
  }
  temporaries.committed = true;
  for (const Target& target : targets) {
    if (target.inPlace) platform::removeFile(target.temporary);
  }
}

}  // namespace cropzone
