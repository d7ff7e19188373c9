// The blocks of a MODFLOW 6 input file ("BEGIN NAME ... END NAME"), read as
// its block parser reads them (text.h has the rules of lines and words).
// The content of any block but GRIDDATA may instead stand in another file,
// named on the block's first line ("OPEN/CLOSE FILE"); file names are
// relative to the simulation's directory, where MODFLOW 6 runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "buffer.h"
#include "errors.h"
#include "platform/platform.h"

namespace cropzone::mf6 {

// One input file's text, split into lines (as every input is split).
struct InputText {
  std::string path;  // as opened, and as reports name it
  Buffer bytes;
  std::vector<std::string_view> lines;
  // Named from outside the simulation's directory (a whole path, or one
  // that climbs out of it with ".."): MODFLOW 6 reads it, and so do we, but
  // a report names its lines without showing their text (see shownWord).
  bool outside = false;
};

// Loads and splits the file at `path` as MODFLOW 6 reads a file: bytes, in
// any encoding (a comment or a name in Latin-1 is read as it stands; a
// byte-order mark at the start is skipped), or with `utf8` as strict UTF-8,
// the rule of the files cropzone-mf6 writes and reads back (a decoding
// error names the line). The file is read as it stands: one that holds more
// than its size (a file of /proc, which never ends) is refused, "Cannot
// read file". FileError as for every input, out of memory named with the
// file.
InputText readInputText(const std::string& path, bool utf8 = false);

// The bytes of the model file at `path`, read as readInputText reads them.
Buffer loadModelFile(const std::string& path);

// The same from a text in memory, for the tests.
InputText inputText(std::string_view text, std::string path);

// The refusal of a model file that holds more than the `size` bytes its
// size says: a file of the system such as those of /proc, which never
// ends, or one still being written.
FileError pastItsSize(const std::string& path, std::uint64_t size);

// The files of one model as they are read: the directory their names are
// relative to, and the texts read so far (kept while views into them are).
struct ModelFiles {
  std::string directory;  // "" or "." for the working directory
  std::deque<InputText> texts;
};

// The path of `name` (as a MODFLOW 6 file names it) from the working
// directory: `name` itself when it is absolute, else joined to the
// directory.
std::string pathIn(const ModelFiles& files, std::string_view name);

// The path from the directory `from` to the directory `to`, both whole
// paths ("../cropzone" from "/m/model" to "/m/cropzone"); "" when they are
// one; `to` itself when they share no root (two Windows drives). Separated
// by "/", which MODFLOW 6 reads on every system.
std::string relativePath(std::string_view from, std::string_view to);

// Reads the file that a MODFLOW 6 file names as `name` (see pathIn) and
// keeps its text in `files`. `purpose` ends a missing file's report: what
// named it ("(named in flow.nam, line 7)").
const InputText& openModelFile(ModelFiles& files, std::string_view name, std::string purpose);

// A model file read a piece at a time (about 1 MiB), its lines split as
// readInputText splits them: the values of an OPEN/CLOSE array, which need
// not fit in memory at once. `text` holds the path, whether the file is
// outside the simulation's directory, and the lines of the piece at hand
// (a line is never cut between two pieces).
struct ModelFileLines {
  InputText text;
  std::size_t firstLine = 0;  // the place in the file (from 0) of text.lines[0]
  platform::FileHandle file;
  std::uint64_t size = 0;     // as the system gives it
  std::uint64_t read = 0;     // bytes read so far
  std::size_t rest = 0;       // where the unfinished line after the piece starts in text.bytes
  bool ended = false;
};

// Opens the file that a MODFLOW 6 file names as `name` (see pathIn) to read
// its lines a piece at a time, with no piece read yet. FileError as
// openModelFile throws it.
ModelFileLines openModelFileLines(const ModelFiles& files, std::string_view name, std::string purpose);

// Reads the next piece of lines into `stream.text.lines`: false at the
// file's end. A file that holds more than its size is refused as
// readInputText refuses it; memory that runs out is the file's.
bool nextLines(ModelFileLines& stream);

// A line of a block's content and where it stands.
struct BlockLine {
  std::string_view text;
  const InputText* file;
  std::size_t index;  // in file->lines, from 0

  Where where() const { return Where{file->path, index + 1}; }
};

// A block: "BEGIN NAME WORDS..." to "END NAME".
struct Block {
  std::string name;                     // in capitals
  std::vector<std::string_view> words;  // after the name on its BEGIN line ("1" of "PERIOD 1")
  const InputText* file = nullptr;
  std::size_t begin = 0;  // the BEGIN line (index in file->lines)
  std::size_t end = 0;    // the END line
  // Its content lines, comments and empty lines left out: those between
  // BEGIN and END, or those of the file its first line opens.
  std::vector<BlockLine> lines;
};

// The blocks of `text`, in order. Throws RuleError at the line for a BEGIN
// without a block name, a BEGIN before the END of the block before it, a
// block without END, and an END of another block; loads a block's
// OPEN/CLOSE file into `files` (FileError when it cannot be read).
std::vector<Block> readBlocks(const InputText& text, ModelFiles& files);

// The first block named `name` (capitals), or nullptr.
const Block* findBlock(const std::vector<Block>& blocks, std::string_view name);

// "flow.dis:10": a file and line as a report names them in its text.
std::string placeText(const Where& where);

// `word`, of a line of `file`, as a message shows it: quoted, or for a file
// outside the simulation's directory not at all, only said to be there.
std::string shownWord(std::string_view word, const InputText& file);

// The words of a line, up to `most` of them.
std::vector<std::string_view> wordsOf(std::string_view line, std::size_t most = 64);

}  // namespace cropzone::mf6
