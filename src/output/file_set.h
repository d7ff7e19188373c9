// Writing a set of files all or nothing. Everything that can be checked is
// checked before any file is touched; each file is written under a temporary
// name beside its final one; only when every file is written and closed are
// they put under their final names, and if one of those steps fails, the
// ones already put are put back. A failed write leaves every file that
// existed before as it was, and no temporary file behind.
//
// Files come in groups that share a body (two time-series files of the same
// table share their data lines): a group's text is composed when its turn
// comes, while the group before it is written in the background, so that at
// most two groups' texts are held at once.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/timeseries.h"
#include "platform/file_system.h"

namespace cropzone {

// The text of one group: file k is heads[k] followed by the shared body.
struct GroupText {
  std::vector<std::string> heads;
  DataLines body;
};

// A file of the user's own that a run writes into (a model's name file, which
// the user edits too), as a group of one name. Its directory's lock is taken
// with the working directory's, before `compose` reads it, so that two runs
// writing into it take turns from their reading to their placing. It is
// replaced whole or not at all, never rewritten in place: where it has other
// names (hard links) or its directory takes no new files, the set is
// refused with why and what to do.
struct UsersFile {
  // Throws when the file is no longer what `compose` read (an editor or
  // another program changed it meanwhile, without the lock): called just
  // before the set is put in place, with interrupts held.
  std::function<void()> requireUnchanged;
  // What the user can do instead, ending a refusal ("or leave out --wire
  // and add the lines of ... by hand").
  std::string otherwise;
};

struct FileGroup {
  std::vector<std::string> names;  // the final names, in the working directory
  // Fills `text`, which comes empty, with one head per name and the body;
  // called once, so that it may hand over text it holds. Its buffers may
  // keep the memory of a group written earlier, to be written over.
  std::function<void(GroupText& text)> compose;
  // Set when the group's one file is the user's own.
  std::optional<UsersFile> usersFile = std::nullopt;
};

// Writes the groups' files, all or nothing, holding the working directory's
// lock throughout. While another program holds the lock it waits, says so on
// standard error after a moment, and gives up after the seconds that the
// environment variable CROPZONE_LOCK_WAIT gives, if set ("Cannot lock
// directory"). An existing file under a final name is replaced as if it were
// overwritten in place: a name taken by a directory or by a file this
// process may not write, a symbolic link on the way that this run may not
// follow, and two names that lead to one file are refused before anything is
// written, and the new file takes the old one's permissions (a user's own
// file, UsersFile, is never rewritten in place). Throws the
// first failure (FileError naming the final name, or whatever a compose
// function throws; memory that runs out while composing is the FileError of
// the group's first file) after removing every temporary file. Every file
// operation is asked of `fileSystem`: the system's, or a test's that fails
// where it is told to.
void writeFileSet(const std::vector<FileGroup>& groups,
                  const platform::FileSystem& fileSystem = platform::systemFileSystem());

// Appends `pieces`, one after another, to file `index` (a place in the names
// of writeFileSetAsProduced); throws FileError naming the file's final name.
using AppendToFile =
    std::function<void(std::size_t index, std::initializer_list<std::string_view> pieces)>;

// Writes the files `names` all or nothing, as writeFileSet does, while
// `produce` composes them: called once, it appends each file's text piece by
// piece, in order, so that no whole text is ever held. Unlike writeFileSet it
// does not wait while another process holds the working directory's lock,
// and does not rewrite the files in place where the directory takes no new
// files: it then returns false, having called nothing and changed nothing,
// and writeFileSet is the way. Throws the first FileError (naming a final
// name) or whatever `produce` throws, after removing every temporary file.
bool writeFileSetAsProduced(const std::vector<std::string>& names,
                            const std::function<void(const AppendToFile&)>& produce,
                            const platform::FileSystem& fileSystem = platform::systemFileSystem());

}  // namespace cropzone
