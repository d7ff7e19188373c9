#include "inputs/files.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "platform/platform.h"

namespace cropzone {

FileError outOfMemoryError(const std::string& path) {
  return platform::systemError("Cannot read file", path, platform::noMemoryError());
}

Buffer loadFile(const std::string& path, Buffer reuse, bool nameDirectoryIfMissing,
                const platform::FileSystem& fileSystem) {
  platform::FileHandle file = fileSystem.openInput(path, nameDirectoryIfMissing);
  // One byte more than the file's size, so that a single read normally sees
  // the whole file and the next read confirms its end. Files whose size is
  // not known beforehand (pipes) grow the buffer as they go.
  const std::size_t expected =
      static_cast<std::size_t>(fileSystem.size(file, path).value_or(0));
  Buffer bytes = std::move(reuse);
  bytes.size = 0;
  try {
    if (bytes.capacity() < expected + 1) bytes = allocateBuffer(expected + 1);
    for (;;) {
      if (bytes.size == bytes.capacity()) growBuffer(bytes, bytes.capacity() * 2);
      const std::size_t n =
          fileSystem.read(file, bytes.data.get() + bytes.size, bytes.capacity() - bytes.size, path);
      if (n == 0) break;
      bytes.size += n;
    }
  } catch (const std::bad_alloc&) {
    throw outOfMemoryError(path);
  }
  return bytes;
}

std::size_t firstMalformedUtf8(std::string_view bytes) noexcept {
  const auto* const begin = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* p = begin;
  const auto* const end = p + bytes.size();
  const auto at = [&] { return static_cast<std::size_t>(p - begin); };
  while (p != end) {
    // Stress tables are ASCII almost throughout: pass eight bytes at a time.
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      if ((word & 0x8080808080808080ull) != 0) break;
      p += 8;
    }
    if (p == end) break;
    const unsigned b0 = *p;
    if (b0 < 0x80) {
      ++p;
      continue;
    }
    std::size_t length;
    unsigned low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      length = 3;
      if (b0 == 0xE0) low = 0xA0;        // overlong
      else if (b0 == 0xED) high = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      length = 4;
      if (b0 == 0xF0) low = 0x90;        // overlong
      else if (b0 == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
      return at();  // a continuation byte, an overlong lead (C0, C1) or F5..FF
    }
    if (static_cast<std::size_t>(end - p) < length) return at();
    if (p[1] < low || p[1] > high) return at();
    for (std::size_t k = 2; k < length; ++k) {
      if ((p[k] & 0xC0) != 0x80) return at();
    }
    p += length;
  }
  return std::string_view::npos;
}

std::string_view decodeUtf8(std::string_view bytes, const std::string& path, TextLayout layout,
                            std::size_t firstLine) {
  if (const std::size_t bad = firstMalformedUtf8(bytes); bad != std::string_view::npos) {
    // Off the fast path: the lines (and cells) before the fault are counted
    // only when there is one.
    std::size_t line = firstLine, start = 0;
    for (std::size_t pos = 0; pos < bad;) {
      const LineSpan span = nextLine(bytes, pos);
      if (span.next > bad) break;
      ++line;
      pos = start = span.next;
    }
    const std::size_t cell = layout == TextLayout::kCells
                                 ? 1 + static_cast<std::size_t>(std::count(
                                           bytes.begin() + static_cast<std::ptrdiff_t>(start),
                                           bytes.begin() + static_cast<std::ptrdiff_t>(bad), ','))
                                 : 0;
    throw FileError("Failed to decode data using encoding 'utf-8'", path, 0, {}, {}, line, cell);
  }
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  return bytes;
}

LineSpan nextLine(std::string_view text, std::size_t pos) noexcept {
  std::size_t end = pos;
  while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
  std::size_t next = end;
  if (next < text.size()) {
    next += (text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n') ? 2 : 1;
  }
  return {text.substr(pos, end - pos), next};
}

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t pos = 0; pos < text.size();) {
    const LineSpan span = nextLine(text, pos);
    lines.push_back(span.line);
    pos = span.next;
  }
  return lines;
}

LineList readLines(const std::string& path, bool nameDirectoryIfMissing,
                   const platform::FileSystem& fileSystem) {
  LineList list{path, loadFile(path, {}, nameDirectoryIfMissing, fileSystem), {}};
  try {
    list.lines = splitLines(decodeUtf8(list.bytes.view(), path));
  } catch (const std::bad_alloc&) {
    throw outOfMemoryError(path);  // a file of millions of short lines
  }
  return list;
}

}  // namespace cropzone
