// Fuzzes the reading of a whole file's bytes: the UTF-8 check against a
// decode-then-judge reader, the byte-order mark, and line splitting against
// splitting a normalised copy.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"
#include "inputs/files.h"
#include "reference.h"

namespace ref = cropzone::reference;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const bool valid = ref::isValidUtf8(bytes);
  ref::check(cropzone::isValidUtf8(bytes) == valid, "UTF-8 validity", bytes);

  std::string_view text;
  try {
    text = cropzone::decodeUtf8(bytes, "in.dat");
    ref::check(valid, "decodeUtf8 accepted malformed bytes", bytes);
  } catch (const cropzone::FileError& error) {
    ref::check(!valid, "decodeUtf8 refused valid bytes", bytes);
    ref::check(error.message == "Failed to decode data using encoding 'utf-8'" &&
                   error.path == "in.dat" && error.errorNumber == 0,
               "decode error fields", error.what());
    // Line splitting itself holds for any bytes: go on with them.
    text = bytes;
  }
  if (valid) {
    const bool hasMark = bytes.starts_with(ref::kByteOrderMark);
    ref::check(text == (hasMark ? bytes.substr(3) : bytes), "byte-order mark handling", bytes);
  }

  const std::vector<std::string_view> lines = cropzone::splitLines(text);
  const std::vector<std::string> expected = ref::lines(text);
  ref::check(lines.size() == expected.size(), "line count", text);
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    ref::check(line.find_first_of("\r\n") == std::string_view::npos, "line holds a line end", line);
    ref::check(line == expected[i], "line text", line);
    // Lines are views into the text, in order.
    ref::check(line.data() >= text.data() && line.data() + line.size() <= text.data() + text.size(),
               "line outside the text", line);
    if (i > 0) joined += '\n';
    joined += line;
  }
  // Joined with LF the lines give the text with its ends normalised and one
  // final terminator dropped.
  std::string normal = ref::normaliseLineEnds(text);
  if (!normal.empty() && normal.back() == '\n') normal.pop_back();
  ref::check(joined == normal, "joined lines", text);

  // Walking with nextLine visits the same lines.
  std::size_t pos = 0, count = 0;
  while (pos < text.size()) {
    const cropzone::LineSpan span = cropzone::nextLine(text, pos);
    ref::check(span.next > pos && count < lines.size() && span.line == lines[count], "nextLine",
               text);
    pos = span.next;
    ++count;
  }
  ref::check(count == lines.size() && pos == text.size(), "nextLine end", text);
  return 0;
}
