// Writing a set of files all or nothing. Everything that can be checked is
// checked before any file is touched; each file is written under a temporary
// name beside its final one; only when every file is written and closed are
// they put under their final names, and if one of those steps fails, the
// ones already put are put back. A failed write leaves every file that
// existed before as it was, and no temporary file behind.
//
// The writer knows no format: a file is a name and the pieces of text its
// producer appends to it, in order, so that no whole text need be held (the
// time-series files of a run are appended a few periods at a time; a page of
// the report is one piece).
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace cropzone {

// A file of the user's own that a run writes into (a model's name file, which
// the user edits too). Its directory's lock is taken with the working
// directory's, before its producer reads it, so that two runs
// writing into it take turns from their reading to their placing. It is
// replaced whole or not at all, never rewritten in place: where it has other
// names (hard links) or its directory takes no new files, the set is
// refused with why and what to do.
struct UsersFile {
  // Throws when the file is no longer what its producer read (an editor or
  // another program changed it meanwhile, without the lock): called just
  // before the set is put in place, with interrupts held.
  std::function<void()> requireUnchanged;
  // What the user can do instead, ending a refusal ("or leave out --wire
  // and add the lines of ... by hand").
  std::string otherwise;
};

// One file of a set: its final name (a path from the working directory), and
// whether it is the user's own.
struct FileToWrite {
  std::string name;
  std::optional<UsersFile> usersFile = std::nullopt;
};

// Appends `pieces`, one after another, to file `index` (a place in the files
// of writeFileSet); throws FileError naming the file's final name.
using AppendToFile =
    std::function<void(std::size_t index, std::initializer_list<std::string_view> pieces)>;

// Writes `files` all or nothing while `produce` composes them: called once,
// with the locks held, it appends each file's text piece by piece, in order
// within a file. Holds the working directory's lock throughout (and the lock
// of the directory of each file of the user's own). While another program
// holds one, it waits, says so on standard error after a moment, and gives
// up after the seconds that the environment variable CROPZONE_LOCK_WAIT
// gives, if set ("Cannot lock directory"), having called nothing.
//
// An existing file under a final name is replaced as if it were overwritten
// in place: a name taken by a directory or by a file this process may not
// write, a symbolic link on the way that this run may not follow, and two
// names that lead to one file are refused before anything is written, and
// the new file takes the old one's permissions; a file with other names
// (hard links) is rewritten where it is, last. Where the working directory
// takes no new files but every file exists there and may be written, the
// pieces are held until `produce` returns and every file is then rewritten
// in place, with interrupts held (a user's own file is never rewritten in
// place: the set is refused with why and what to do).
//
// Throws the first failure (FileError naming the final name, or whatever
// `produce` throws) after removing every temporary file. Every file
// operation is asked of `fileSystem`: the system's, or a test's that fails
// where it is told to.
void writeFileSet(const std::vector<FileToWrite>& files,
                  const std::function<void(const AppendToFile&)>& produce,
                  const platform::FileSystem& fileSystem = platform::systemFileSystem());

// ------------------------------------------------- files composed whole

// The texts of a group of files composed at once: one whole text per name.
struct GroupText {
  std::vector<std::string> heads;
};

// Files whose texts are composed whole, as a group (a file produced in one
// piece is a file with one piece).
struct FileGroup {
  std::vector<std::string> names;  // the final names
  // Fills `text`, which comes empty, with one text per name; called once,
  // when the group's turn comes (a file of the user's own is read there,
  // under its directory's lock), so that it may hand over text it holds.
  std::function<void(GroupText& text)> compose;
  // Set when the group's one file is the user's own.
  std::optional<UsersFile> usersFile = std::nullopt;
};

// Writes the groups' files with writeFileSet, composing one group at a time
// and holding only its texts. Memory that runs out while composing is the
// FileError of the group's first file.
void writeFileSet(const std::vector<FileGroup>& groups,
                  const platform::FileSystem& fileSystem = platform::systemFileSystem());

}  // namespace cropzone
