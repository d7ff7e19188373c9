// Reading one code point of a UTF-8 text, for the code that looks at
// characters rather than bytes: reports that escape what does not show, and
// hints that spot digits and signs of other scripts.
#pragma once

#include <cstddef>
#include <string_view>

namespace cropzone {

// The code point that starts at text[i] and the length of its sequence in
// bytes. A byte that starts no complete sequence, or one that is no
// character (an overlong form, such as C0 85 for U+0005; a surrogate; a
// value past U+10FFFF), as malformed text from a command-line argument may
// hold, is taken alone: length 1, the byte itself. A text shown through
// this reader is thus well-formed UTF-8 and hides no control character.
inline std::size_t decodeCodePoint(std::string_view text, std::size_t i, char32_t& codePoint) {
  const auto byte = static_cast<unsigned char>(text[i]);
  std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
  if (i + length > text.size()) length = 1;
  for (std::size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) length = 1;
  }
  codePoint = length == 1 ? byte : byte & (0xFFu >> (length + 1));
  for (std::size_t k = 1; k < length; ++k) {
    codePoint = (codePoint << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
  }
  // The smallest code point that needs each length.
  static constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (length > 1 && (codePoint < kShortest[length] || (codePoint >= 0xD800 && codePoint <= 0xDFFF) ||
                     codePoint > 0x10FFFF)) {
    length = 1;
    codePoint = byte;
  }
  return length;
}

}  // namespace cropzone
