// Reading input files: whole-file loads, strict UTF-8 and line splitting.
// Splitting is kept apart from loading so that the text rules can be tested
// on strings.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "buffer.h"
#include "errors.h"
#include "platform/file_system.h"

namespace cropzone {

// The error of memory that ran out while the file at `path` was read or
// split into lines or cells: FileError "Cannot read file" with the system's
// words for it, so that the report names the file that was too large for
// the memory at hand. The readers below throw it in place of std::bad_alloc.
FileError outOfMemoryError(const std::string& path);

// Reads the whole file at `path` (relative to the working directory) with as
// few reads as it takes. Throws FileError "Cannot open file" with the OS error
// when it cannot be opened (a directory included, EISDIR), and "Cannot read
// file" when a read fails after it was opened or the memory for the bytes
// runs out (outOfMemoryError).
// The bytes go into `reuse` when it has room for them: a run that reads
// table after table keeps one buffer instead of having fresh pages zeroed
// for every file.
// With `nameDirectoryIfMissing`, a missing file's report names the working
// directory.
Buffer loadFile(const std::string& path, Buffer reuse = {}, bool nameDirectoryIfMissing = false,
                const platform::FileSystem& fileSystem = platform::systemFileSystem());

// Where the first byte of `bytes` that is not well-formed UTF-8 is (an
// overlong form, a surrogate, a code point above U+10FFFF, a truncated
// sequence), or std::string_view::npos when there is none.
std::size_t firstMalformedUtf8(std::string_view bytes) noexcept;

// Whether `bytes` is well-formed UTF-8.
inline bool isValidUtf8(std::string_view bytes) noexcept {
  return firstMalformedUtf8(bytes) == std::string_view::npos;
}

// How a decoding error places its fault: by line, or by line and cell in a
// table of comma-separated cells.
enum class TextLayout { kLines, kCells };

// The text of a file's bytes: checks UTF-8 and skips a byte-order mark at the
// very start. Throws FileError "Failed to decode data using encoding 'utf-8'"
// naming `path` and the line (with kCells also the cell) of the first byte
// that is not UTF-8; the lines of `bytes` are counted from `firstLine` (a
// part of a file that starts on a later line).
std::string_view decodeUtf8(std::string_view bytes, const std::string& path,
                            TextLayout layout = TextLayout::kLines, std::size_t firstLine = 1);

// Splits a text into lines. A line ends at LF, CRLF or a lone CR; LF CR is
// two ends with an empty line between. A terminator at the very end starts no
// further line; an empty text has no lines.
std::vector<std::string_view> splitLines(std::string_view text);

// The line that starts at `pos`, and where the next one starts (text.size()
// after the last). For walking a text without building a list.
struct LineSpan {
  std::string_view line;
  std::size_t next;
};
LineSpan nextLine(std::string_view text, std::size_t pos) noexcept;

// A parameter file or the season file: its text held once, its lines as
// views into it, unchanged (no trimming).
struct LineList {
  std::string path;
  Buffer bytes;
  std::vector<std::string_view> lines;
};

// Loads, decodes and splits the file at `path`; with `nameDirectoryIfMissing`,
// a missing file's report names the working directory. Memory that runs out
// is reported as outOfMemoryError.
LineList readLines(const std::string& path, bool nameDirectoryIfMissing = false,
                   const platform::FileSystem& fileSystem = platform::systemFileSystem());

}  // namespace cropzone
