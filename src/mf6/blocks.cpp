#include "mf6/blocks.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "inputs/files.h"
#include "mf6/text.h"
#include "platform/platform.h"

namespace cropzone::mf6 {
namespace {

bool isAbsolute(std::string_view name) {
  if (!name.empty() && platform::kPathSeparators.find(name.front()) != std::string_view::npos) {
    return true;
  }
  // A drive ("C:\", "C:/") on Windows.
  return name.size() >= 3 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) &&
         (name[2] == '/' || name[2] == '\\');
}

// A block's name as a message shows it: as it is when it shows as itself
// (BEGIN OPTIONS), else escaped; none of a file outside the simulation's
// directory.
std::string shownName(std::string_view name, const InputText& file) {
  if (file.outside) return "(a name not shown: the file is outside the simulation's directory)";
  return displayName(name);
}

// The content lines of a block whose first line may open another file.
void fillLines(Block& block, ModelFiles& files) {
  const InputText& text = *block.file;
  for (std::size_t k = block.begin + 1; k < block.end; ++k) {
    if (!isCommentLine(text.lines[k])) block.lines.push_back({text.lines[k], &text, k});
  }
  if (block.name == "GRIDDATA" || block.lines.empty()) return;
  const BlockLine first = block.lines.front();
  std::size_t pos = 0;
  if (!isKeyword(nextWord(first.text, pos), "OPEN/CLOSE")) return;
  const std::string_view name = nextWord(first.text, pos);
  for (std::string_view word = nextWord(first.text, pos); !word.empty();
       word = nextWord(first.text, pos)) {
    if (isKeyword(word, "(BINARY)")) {
      throw RuleError("the " + shownName(block.name, text) + " block's content stands in the binary file " +
                          shownWord(name, text) +
                          ", which cropzone-mf6 does not read: give it as text (OPEN/CLOSE "
                          "without (BINARY), or in the block itself)",
                      first.where());
    }
  }
  const InputText& opened = openModelFile(
      files, name, "(opened by the " + shownName(block.name, text) + " block of " + displayName(text.path) +
                       ", line " + std::to_string(first.index + 1) + ")");
  // The opened file's lines, then (as MODFLOW 6 goes back to the block's
  // file at the end of the other) any left before END.
  std::vector<BlockLine> lines;
  for (std::size_t k = 0; k < opened.lines.size(); ++k) {
    if (!isCommentLine(opened.lines[k])) lines.push_back({opened.lines[k], &opened, k});
  }
  lines.insert(lines.end(), block.lines.begin() + 1, block.lines.end());
  block.lines = std::move(lines);
}

// The bytes a piece of a file read a piece at a time takes at least.
constexpr std::size_t kPiece = std::size_t{1} << 20;

}  // namespace

FileError pastItsSize(const std::string& path, std::uint64_t size) {
  return FileError("Cannot read file", path, 0, {},
                   "(it holds more than the " + std::to_string(size) +
                       " bytes its size says, as a file of the system such as those of /proc "
                       "does, or a file still being written: a model's file is read as it "
                       "stands)");
}

Buffer loadModelFile(const std::string& path) {
  platform::FileHandle file = platform::openForReading(path);
  // The size the system gives, and one byte more, to see the end; a file
  // that goes on past it is no file as it stands.
  const std::uint64_t size = platform::fileSize(file, path).value_or(0);
  if (size >= std::numeric_limits<std::size_t>::max()) throw outOfMemoryError(path);
  Buffer bytes;
  try {
    bytes = allocateBuffer(static_cast<std::size_t>(size) + 1);
  } catch (const std::bad_alloc&) {
    throw outOfMemoryError(path);
  }
  while (bytes.size < bytes.capacity()) {
    const std::size_t n =
        platform::readSome(file, bytes.data.get() + bytes.size, bytes.capacity() - bytes.size, path);
    if (n == 0) break;
    bytes.size += n;
  }
  if (bytes.size > size) throw pastItsSize(path, size);
  return bytes;
}

InputText readInputText(const std::string& path, bool utf8) {
  InputText text;
  text.path = path;
  text.bytes = loadModelFile(path);
  try {
    std::string_view all = text.bytes.view();
    if (utf8) {
      all = decodeUtf8(all, path);
    } else if (all.starts_with("\xEF\xBB\xBF")) {
      all.remove_prefix(3);
    }
    text.lines = splitLines(all);
  } catch (const std::bad_alloc&) {
    throw outOfMemoryError(path);
  }
  return text;
}

InputText inputText(std::string_view content, std::string path) {
  InputText text;
  text.path = std::move(path);
  text.bytes = allocateBuffer(content.size());
  std::copy(content.begin(), content.end(), text.bytes.data.get());
  text.bytes.size = content.size();
  text.lines = splitLines(text.bytes.view());
  return text;
}

std::string pathIn(const ModelFiles& files, std::string_view name) {
  if (files.directory.empty() || files.directory == "." || isAbsolute(name)) {
    return std::string(name);
  }
  std::string path = files.directory;
  if (platform::kPathSeparators.find(path.back()) == std::string::npos) path += '/';
  return path + std::string(name);
}

std::string relativePath(std::string_view from, std::string_view to) {
  const auto parts = [](std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= path.size()) {
      const std::size_t end = std::min(path.find_first_of(platform::kPathSeparators, start), path.size());
      if (end > start) out.push_back(path.substr(start, end - start));
      start = end + 1;
    }
    return out;
  };
  const std::vector<std::string_view> a = parts(from), b = parts(to);
  // A path's root: "" on POSIX systems; a drive ("C:") on Windows.
  if (a.empty() || b.empty() || (a.front() != b.front() && a.front().ends_with(':'))) {
    std::string out(to);
    for (char& c : out) c = c == '\\' ? '/' : c;
    return out;
  }
  std::size_t common = 0;
  while (common < a.size() && common < b.size() && a[common] == b[common]) ++common;
  std::string out;
  for (std::size_t k = common; k < a.size(); ++k) out += out.empty() ? ".." : "/..";
  for (std::size_t k = common; k < b.size(); ++k) {
    if (!out.empty()) out += '/';
    out += b[k];
  }
  return out;
}

namespace {

// Whether a file named `name` lies outside the simulation's directory, by
// its name: a whole path, or one that climbs out with "..".
bool isOutside(std::string_view name) {
  if (isAbsolute(name)) return true;
  // Down a directory for each name, up for each "..": below 0 is outside.
  long depth = 0;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find_first_of(platform::kPathSeparators, start), name.size());
    const std::string_view part = name.substr(start, end - start);
    if (part == "..") {
      if (--depth < 0) return true;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace

namespace {

// Does `open`; a FileError that has no note of its own takes `purpose`
// (what named the file).
template <class Open>
auto namedBy(std::string purpose, Open open) -> decltype(open()) {
  try {
    return open();
  } catch (const FileError& error) {
    if (!error.note.empty()) throw;
    throw FileError(error.message, error.path, error.errorNumber, error.systemText,
                    std::move(purpose));
  }
}

}  // namespace

const InputText& openModelFile(ModelFiles& files, std::string_view name, std::string purpose) {
  const std::string path = pathIn(files, name);
  files.texts.push_back(namedBy(std::move(purpose), [&] { return readInputText(path); }));
  files.texts.back().outside = isOutside(name);
  return files.texts.back();
}

ModelFileLines openModelFileLines(const ModelFiles& files, std::string_view name,
                                  std::string purpose) {
  ModelFileLines stream;
  stream.text.path = pathIn(files, name);
  stream.text.outside = isOutside(name);
  stream.file = namedBy(std::move(purpose), [&] { return platform::openForReading(stream.text.path); });
  stream.size = platform::fileSize(stream.file, stream.text.path).value_or(0);
  return stream;
}

bool nextLines(ModelFileLines& stream) {
  InputText& text = stream.text;
  const std::string& path = text.path;
  stream.firstLine += text.lines.size();
  text.lines.clear();
  try {
    Buffer& bytes = text.bytes;
    if (bytes.capacity() == 0) bytes = allocateBuffer(kPiece);
    // The unfinished line of the piece before comes first.
    const std::size_t kept = bytes.size - stream.rest;
    std::memmove(bytes.data.get(), bytes.data.get() + stream.rest, kept);
    bytes.size = kept;
    stream.rest = 0;
    const bool first = stream.read == 0;
    for (;;) {
      if (!stream.ended) {
        if (bytes.size == bytes.capacity()) growBuffer(bytes, bytes.capacity() * 2);
        const std::size_t n = platform::readSome(stream.file, bytes.data.get() + bytes.size,
                                                 bytes.capacity() - bytes.size, path);
        stream.read += n;
        if (stream.read > stream.size) throw pastItsSize(path, stream.size);
        stream.ended = n == 0;
        bytes.size += n;
      }
      std::string_view all = bytes.view();
      // A piece ends after its last line end; a CR at the very end may be
      // the first half of a CRLF, until the file is seen to end.
      std::size_t end = all.size();
      if (!stream.ended && all.back() != '\n') {
        const std::size_t last =
            all.size() < 2 ? std::string_view::npos : all.find_last_of("\r\n", all.size() - 2);
        if (last == std::string_view::npos) continue;  // a line longer than the piece: read on
        end = last + 1;
      }
      std::size_t start = 0;
      if (first && all.starts_with("\xEF\xBB\xBF")) start = 3;
      text.lines = splitLines(all.substr(start, end - std::min(start, end)));
      stream.rest = end;
      return !text.lines.empty() || !stream.ended;
    }
  } catch (const std::bad_alloc&) {
    throw outOfMemoryError(path);
  }
}

std::string shownWord(std::string_view word, const InputText& file) {
  if (!file.outside) return quoted(word);
  return "a word (not shown: the file is outside the simulation's directory)";
}

std::vector<Block> readBlocks(const InputText& text, ModelFiles& files) {
  std::vector<Block> blocks;
  bool open = false;
  for (std::size_t k = 0; k < text.lines.size(); ++k) {
    const std::string_view line = text.lines[k];
    if (isCommentLine(line)) continue;
    std::size_t pos = 0;
    const std::string_view first = nextWord(line, pos);
    const Where where{text.path, k + 1};
    if (isKeyword(first, "BEGIN")) {
      if (open) {
        throw RuleError("BEGIN before END " + shownName(blocks.back().name, text) + " (line " +
                            std::to_string(blocks.back().begin + 1) + "): END " +
                            shownName(blocks.back().name, text) + " must end the block first",
                        where);
      }
      const std::string_view name = nextWord(line, pos);
      if (name.empty()) throw RuleError("BEGIN names no block", where);
      Block block;
      block.name = upperCase(name);
      block.file = &text;
      block.begin = k;
      for (std::string_view word = nextWord(line, pos); !word.empty(); word = nextWord(line, pos)) {
        block.words.push_back(word);
      }
      blocks.push_back(std::move(block));
      open = true;
    } else if (isKeyword(first, "END") && open) {
      const std::string_view name = nextWord(line, pos);
      if (upperCase(name) != blocks.back().name) {
        throw RuleError("END " + shownName(name, text) + " where END " +
                            shownName(blocks.back().name, text) +
                            " (of line " + std::to_string(blocks.back().begin + 1) +
                            ") is due",
                        where);
      }
      blocks.back().end = k;
      fillLines(blocks.back(), files);
      open = false;
    }
    // Any other line between blocks is not read by MODFLOW 6 either.
  }
  if (open) {
    throw RuleError("BEGIN " + shownName(blocks.back().name, text) + " has no END " +
                        shownName(blocks.back().name, text),
                    Where{text.path, blocks.back().begin + 1});
  }
  return blocks;
}

const Block* findBlock(const std::vector<Block>& blocks, std::string_view name) {
  for (const Block& block : blocks) {
    if (block.name == name) return &block;
  }
  return nullptr;
}

std::string placeText(const Where& where) {
  std::string text = wherePrefix(where);
  if (text.size() >= 2) text.resize(text.size() - 2);
  return text;
}

std::vector<std::string_view> wordsOf(std::string_view line, std::size_t most) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  for (std::string_view word = nextWord(line, pos); !word.empty() && words.size() < most;
       word = nextWord(line, pos)) {
    words.push_back(word);
  }
  return words;
}

}  // namespace cropzone::mf6
