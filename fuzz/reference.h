// Plain, slow reference versions of the text rules, written apart from the
// program's code so that a fuzz target can hold one against the other. They
// favour being obviously right over being fast: lists instead of byte tables,
// a decode-then-check UTF-8 reader, line splitting by normalising first.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cropzone::reference {

// Stops the fuzzer with a finding; libFuzzer saves the input that led here.
[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "reference mismatch: %s [%.*s]\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

inline void check(bool condition, const char* what, std::string_view detail = {}) {
  if (!condition) fail(what, detail);
}

// The UTF-8 encodings of every white-space code point that is ignored
// around a number.
inline constexpr std::array<std::string_view, 25> kWhiteSpace = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",      // next line
    "\xC2\xA0",      // no-break space
    "\xE1\x9A\x80",  // ogham space mark
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
    "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
    "\xE2\x80\x8A",  // en quad to hair space
    "\xE2\x80\xA8",  // line separator
    "\xE2\x80\xA9",  // paragraph separator
    "\xE2\x80\xAF",  // narrow no-break space
    "\xE2\x81\x9F",  // medium mathematical space
    "\xE3\x80\x80",  // ideographic space; the byte-order mark follows
};
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The text without white space at either end.
inline std::string_view strip(std::string_view text) {
  auto stripOne = [&](bool front) {
    auto matches = [&](std::string_view space) {
      return front ? text.starts_with(space) : text.ends_with(space);
    };
    auto drop = [&](std::size_t n) { front ? text.remove_prefix(n) : text.remove_suffix(n); };
    for (const std::string_view space : kWhiteSpace) {
      if (matches(space)) return drop(space.size()), true;
    }
    if (matches(kByteOrderMark)) return drop(kByteOrderMark.size()), true;
    return false;
  };
  while (stripOne(true)) {
  }
  while (stripOne(false)) {
  }
  return text;
}

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The form of a number text under the double grammar.
enum class DoubleForm { kNone, kInfinity, kNaN, kDecimal };

// Classifies `text` (white space around it allowed): an optional "-", then
// "Infinity", "NaN", or digits with at most one "." and at least one digit,
// then optionally "e"/"E", an optional sign and 1 to 18 digits.
inline DoubleForm doubleForm(std::string_view text) {
  text = strip(text);
  if (text.starts_with('-')) text.remove_prefix(1);
  if (text == "Infinity") return DoubleForm::kInfinity;
  if (text == "NaN") return DoubleForm::kNaN;
  std::size_t i = 0, digits = 0, points = 0;
  for (; i < text.size() && (isDigit(text[i]) || text[i] == '.'); ++i) {
    if (text[i] == '.')
      ++points;
    else
      ++digits;
  }
  if (digits == 0 || points > 1) return DoubleForm::kNone;
  if (i == text.size()) return DoubleForm::kDecimal;
  if (text[i] != 'e' && text[i] != 'E') return DoubleForm::kNone;
  ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t exponentDigits = 0;
  for (; i < text.size() && isDigit(text[i]); ++i) ++exponentDigits;
  return i == text.size() && exponentDigits >= 1 && exponentDigits <= 18 ? DoubleForm::kDecimal
                                                                         : DoubleForm::kNone;
}

// The correctly rounded value of a decimal number text (grammar already
// checked), from the C library, which rounds exactly for any digit count.
inline double decimalValue(std::string_view text) {
  const std::string copy(strip(text));
  return std::strtod(copy.c_str(), nullptr);
}

// The text a double is written as: the standard library's shortest form
// (std::to_chars with no format), ".0" added where it would read as an
// integer, and the words "NaN", "Infinity" and "-Infinity". Needs 40 bytes
// at `out`; returns the end.
inline char* toCharsNumber(char* out, double value) {
  const std::string_view word = value != value                    ? "NaN"
                                : value > 1.7976931348623157e308  ? "Infinity"
                                : value < -1.7976931348623157e308 ? "-Infinity"
                                                                  : "";
  if (!word.empty()) return std::copy(word.begin(), word.end(), out);
  char* const end = std::to_chars(out, out + 38, value).ptr;
  if (std::find_if(out, end, [](char c) { return c == '.' || c == 'e'; }) != end) return end;
  end[0] = '.';
  end[1] = '0';
  return end + 2;
}

inline std::string toCharsText(double value) {
  char text[40];
  return {text, toCharsNumber(text, value)};
}

// Well-formed UTF-8, decoded one code point at a time and then judged by
// its value: the shortest form, no surrogate, nothing above U+10FFFF.
inline bool isValidUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    std::uint32_t codePoint;
    if ((lead & 0xE0) == 0xC0)
      length = 2, codePoint = lead & 0x1Fu;
    else if ((lead & 0xF0) == 0xE0)
      length = 3, codePoint = lead & 0x0Fu;
    else if ((lead & 0xF8) == 0xF0)
      length = 4, codePoint = lead & 0x07u;
    else
      return false;
    if (i + length > bytes.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      codePoint = (codePoint << 6) | (next & 0x3Fu);
    }
    const std::uint32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (codePoint < smallest || codePoint > 0x10FFFF) return false;
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return false;
    i += length;
  }
  return true;
}

// Code points of valid UTF-8 text.
inline std::size_t codePoints(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) >> 6) != 2;
  return count;
}

// The time of a closing row after a last period at `lastTime`: nines, eight
// at least, one more while the number they read as (by the C library) is
// not above the time, eighteen at most.
inline std::string endMarkerText(double lastTime) {
  std::string marker = "99999999";
  while (!(decimalValue(marker) > lastTime) && marker.size() < 18) marker += '9';
  return marker;
}

// The text with every CRLF and lone CR turned into LF.
inline std::string normaliseLineEnds(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Lines by the file rules: normalise the ends, drop one final LF, split at
// every LF; an empty text has no lines.
inline std::vector<std::string> lines(std::string_view text) {
  std::string normal = normaliseLineEnds(text);
  std::vector<std::string> result;
  if (normal.empty()) return result;
  if (normal.back() == '\n') normal.pop_back();
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = normal.find('\n', start);
    result.push_back(normal.substr(start, end - start));
    if (end == std::string::npos) return result;
    start = end + 1;
  }
}

// Pieces of `text` between the separators, empty ones included.
inline std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const std::size_t end = text.find(separator);
    pieces.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return pieces;
    text.remove_prefix(end + separator.size());
  }
}

// What converting a text to an integer must give: a value, or a message and
// maybe a code point position.
struct IntegerOutcome {
  std::optional<std::int64_t> value;
  std::string message;
  std::optional<std::size_t> position;
};

inline IntegerOutcome integerOutcome(std::string_view text) {
  if (text.empty()) return {{}, "Invalid number", 0};
  const std::string_view number = strip(text);
  if (number.empty()) return {{}, "Invalid number", codePoints(text)};
  const std::size_t start = static_cast<std::size_t>(number.data() - text.data());
  std::size_t i = 0;
  const bool negative = number[0] == '-';
  if (number[0] == '-' || number[0] == '+') ++i;
  auto at = [&](std::size_t k) { return std::optional(codePoints(text.substr(0, start + k))); };
  if (i == number.size()) return {{}, "Invalid number", at(i)};
  bool hex = false;
  if (number.substr(i).starts_with("0x") || number.substr(i).starts_with("0X")) {
    hex = true;
    i += 2;
    if (i == number.size()) return {{}, "Invalid number", at(i)};
  }
  for (std::size_t k = i; k < number.size(); ++k) {
    const char c = number[k];
    const bool digit = isDigit(c) || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
    if (!digit) return {{}, hex ? "Invalid radix-16 number" : "Invalid radix-10 number", at(i)};
  }
  // The limits are compared as digit strings: the significant digits (no
  // leading zeros) against 2^63, by length first and then digit by digit.
  std::string_view digits = number.substr(i);
  while (!digits.empty() && digits.front() == '0') digits.remove_prefix(1);
  const std::string_view twoTo63 = hex ? "8000000000000000" : "9223372036854775808";
  const auto compareWithTwoTo63 = [&] {
    if (digits.size() != twoTo63.size()) return digits.size() < twoTo63.size() ? -1 : 1;
    return digits < twoTo63 ? -1 : digits == twoTo63 ? 0 : 1;
  };
  const bool fitsUnsigned = hex ? digits.size() <= 16 : compareWithTwoTo63() <= 0;
  const std::uint64_t magnitude =
      digits.empty() || !fitsUnsigned ? 0 : std::stoull(std::string(digits), nullptr, hex ? 16 : 10);
  if (negative) {
    if (!fitsUnsigned || compareWithTwoTo63() > 0) {
      return {{}, "Negative input exceeds the limit of integer", {}};
    }
    return {static_cast<std::int64_t>(0 - magnitude), "", {}};
  }
  // A hexadecimal number may use all 64 bits, taken in two's complement.
  if (hex ? !fitsUnsigned : compareWithTwoTo63() >= 0) {
    return {{}, "Positive input exceeds the limit of integer", {}};
  }
  return {static_cast<std::int64_t>(magnitude), "", {}};
}

// ---------------------------------------------------------- the report page

// The values of the SVG attributes of a page that place or size something
// (x, y, width, height, d, transform, viewBox, ...) holding text that is no
// number ("nan", "inf") or a number more than 100000 in size, each with its
// attribute's name: a chart draws within a page's width, and a coordinate
// past it is a value that escaped the axis.
inline std::vector<std::string> badCoordinates(std::string_view page) {
  std::vector<std::string> bad;
  for (const std::string_view name : {"x", "y", "x1", "y1", "x2", "y2", "width", "height", "d",
                                      "transform", "viewBox"}) {
    const std::string start = " " + std::string(name) + "=\"";
    for (std::size_t at = page.find(start); at != std::string_view::npos;
         at = page.find(start, at + 1)) {
      const std::size_t from = at + start.size();
      const std::string value(page.substr(from, page.find('"', from) - from));
      std::string lower = value;
      for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
      bool ok = lower.find("nan") == std::string::npos && lower.find("inf") == std::string::npos;
      // Every number in it: a run of digits, signs, points and exponents
      // that starts with a digit, a sign or a point.
      for (std::size_t i = 0; ok && i < value.size();) {
        if (!(isDigit(value[i]) || value[i] == '-' || value[i] == '+' || value[i] == '.')) {
          ++i;
          continue;
        }
        std::size_t end = i + 1;
        while (end < value.size() && std::string_view("0123456789.eE+-").find(value[end]) !=
                                         std::string_view::npos) {
          ++end;
        }
        const double number = std::strtod(value.substr(i, end - i).c_str(), nullptr);
        ok = number <= 100000 && number >= -100000;
        i = end;
      }
      if (!ok) bad.push_back(std::string(name) + "=\"" + value + "\"");
    }
  }
  return bad;
}

// The code points of a page that do not show: C0 controls but the line
// feed, DEL, C1 controls, and the zero-width, bidirectional and other format
// characters that hide or reorder text. Malformed UTF-8 is found too, as
// U+FFFD.
inline std::vector<char32_t> unshownCharacters(std::string_view page) {
  std::vector<char32_t> found;
  const auto* p = reinterpret_cast<const unsigned char*>(page.data());
  const auto* const end = p + page.size();
  while (p != end) {
    char32_t c = *p;
    std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (length == 0 || static_cast<std::size_t>(end - p) < length) {
      found.push_back(0xFFFD);
      ++p;
      continue;
    }
    if (length > 1) c &= 0x3Fu >> (length - 1);
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (p[k] & 0x3Fu);
    p += length;
    if ((c < 0x20 && c != '\n') || (c >= 0x7F && c <= 0x9F) || c == 0xAD ||
        (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
        (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xE0000 && c <= 0xE007F)) {
      found.push_back(c);
    }
  }
  return found;
}

}  // namespace cropzone::reference
