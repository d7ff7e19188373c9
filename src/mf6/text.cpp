/*
 * Splits lines of MODFLOW 6 input into words, tests words against keywords, converts them to
 * integers and reals, and builds the comment lines and file-name words that go into output. No
 * state is kept between calls: the position in a line lives in the caller's `pos`, which nextWord
 * advances. The number readers report a malformed word by an empty optional rather than by
 * throwing. fileNameProblem comes before fileWord, whose choice of quotes relies on its result.
 */
#include "mf6/text.h"

#include "numbers/numbers.h"

namespace cropzone::mf6 {
namespace {

bool isSeparator(char c) noexcept { return c == ' ' || c == ',' || c == '\t'; }

char upper(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Whether every character of `word` may stand in a number of the program's
// own form: digits, ".", "e", "E" and signs.
bool isPlainNumber(std::string_view word) noexcept {
  // Only the characters are checked, not their order: "1-2e" passes, and so does an empty word,
  // which readReal tests for itself.
  for (const char c : word) {
    if (!isDigit(c) && c != '.' && c != 'e' && c != 'E' && c != '-' && c != '+') return false;
  }
  return true;
}

}  // namespace

bool isCommentLine(std::string_view line) noexcept {
  std::size_t at = 0;
  while (at < line.size() && (isSeparator(line[at]) || line[at] == '\r')) ++at;
  if (at == line.size()) return true;
  // substr stops at the line's end, so a line with one character left compares as unequal to "//"
  // and is not read past.
  return line[at] == '#' || line[at] == '!' || line.substr(at, 2) == "//";
}

// The returned view points into `line`, whose text must outlive it.
std::string_view nextWord(std::string_view line, std::size_t& pos) noexcept {
  while (pos < line.size() && (isSeparator(line[pos]) || line[pos] == '\r')) ++pos;
  if (pos >= line.size()) return {};
  const char first = line[pos];
  if (first == '\'' || first == '"') {
    const std::size_t start = pos + 1;
    const std::size_t end = line.find(first, start);
    if (end == std::string_view::npos) {
      // With no closing quote the word takes the rest of the line, so the carriage return of a
      // CRLF ending has to be cut off here.
      pos = line.size();
      std::string_view word = line.substr(start);
      if (!word.empty() && word.back() == '\r') word.remove_suffix(1);
      return word;
    }
    pos = end + 1;
    return line.substr(start, end - start);
  }
  const std::size_t start = pos;
  while (pos < line.size() && !isSeparator(line[pos]) && line[pos] != '\r') ++pos;
  return line.substr(start, pos - start);
}

bool isKeyword(std::string_view word, std::string_view keyword) noexcept {
  if (word.size() != keyword.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    // Only `word` is folded, so a `keyword` holding small letters would never match.
    if (upper(word[k]) != keyword[k]) return false;
  }
  return true;
}

std::string upperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upper(c);
  return out;
}

std::string lowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<std::int64_t> readInteger(std::string_view word) noexcept {
  std::size_t at = 0;
  bool negative = false;
  if (at < word.size() && (word[at] == '+' || word[at] == '-')) negative = word[at++] == '-';
  // Catches both an empty word and a sign alone.
  if (at == word.size()) return std::nullopt;
  std::int64_t value = 0;
  // Digits past the cap are still checked but no longer added: 99999999999999 stops growing at
  // 99999999999, still out of range and far from overflowing 64 bits.
  for (; at < word.size(); ++at) {
    if (!isDigit(word[at])) return std::nullopt;
    // Past the 32-bit range the value only needs to stay past it.
    if (value <= kMaxInteger * 10) value = value * 10 + (word[at] - '0');
  }
  return negative ? -value : value;
}

std::optional<double> readReal(std::string_view word) noexcept {
  // The common form, digits with a point and an "E" exponent, is the
  // program's own number form: read as it stands (a grid holds hundreds of
  // thousands of them).
  {
    // A leading "+" is dropped, but not before a "-", or "+-5" would pass as -5.
    const std::string_view plain = word.size() > 1 && word[0] == '+' && word[1] != '-' ? word.substr(1) : word;
    double value = 0;
    // The parse must end exactly at the word's end; a word it takes only in part goes on to the
    // fuller rules below.
    if (!plain.empty() && isPlainNumber(plain) &&
        parseDecimalPrefix(plain.data(), plain.data() + plain.size(), value) ==
            plain.data() + plain.size()) {
      return value;
    }
  }
  std::size_t at = 0;
  bool negative = false;
  if (at < word.size() && (word[at] == '+' || word[at] == '-')) negative = word[at++] == '-';
  const std::string rest = upperCase(word.substr(at));
  if (rest == "INF" || rest == "INFINITY" || rest == "NAN") {
    double value = 0;
    parseDouble(rest == "NAN" ? "NaN" : "Infinity", value);
    return negative ? -value : value;
  }
  // The mantissa: digits with at most one point, at least one digit.
  std::string text = negative ? "-" : "";
  // `text` is rebuilt in a form parseDouble takes: "1.5D3" becomes "1.5e3" and "1.5+3" becomes
  // "1.5e+3".
  std::size_t digits = 0;
  bool point = false;
  std::size_t k = 0;
  for (; k < rest.size(); ++k) {
    const char c = rest[k];
    if (isDigit(c)) {
      ++digits;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
    text += c;
  }
  if (digits == 0) return std::nullopt;
  if (k < rest.size()) {
    // The exponent: a letter and an optional sign, or a sign alone.
    if (rest[k] == 'E' || rest[k] == 'D' || rest[k] == 'Q') ++k;
    // An exponent letter with nothing after it, as in "1.5E", is no real.
    if (k == rest.size()) return std::nullopt;
    text += 'e';
    if (rest[k] == '+' || rest[k] == '-') text += rest[k++];
    if (k == rest.size()) return std::nullopt;
    for (; k < rest.size(); ++k) {
      // This also refuses whatever else ended the mantissa, such as the second point of "1.5.3".
      if (!isDigit(rest[k])) return std::nullopt;
      text += rest[k];
    }
  }
  double value = 0;
  if (!parseDouble(text, value)) return std::nullopt;
  return value;
}

std::string commentLines(std::string_view text) {
  std::string out = "# ";
  // A carriage return alone ends a line for MODFLOW 6 too (and stops it).
  for (const char c : text) {
    out += c == '\r' ? '\n' : c;
    // Each half of a CRLF counts as a line end, so "a\r\nb" gets an empty comment line between its
    // two lines.
    if (c == '\n' || c == '\r') out += "# ";
  }
  return out + "\n";
}

std::string fileNameProblem(std::string_view name) {
  if (name.find_first_of("\r\n") != std::string_view::npos) {
    return "holds a line break, and MODFLOW 6 reads a file name as one word of one line";
  }
  if (name.find('\'') != std::string_view::npos && name.find('"') != std::string_view::npos) {
    return "holds both a single and a double quote, and MODFLOW 6 reads a quoted file name "
           "up to the next quote of its kind, so no quoting holds both";
  }
  // A name of exactly 300 bytes still passes; 301 is refused.
  if (name.size() > kMaxFileName) {
    return "is " + std::to_string(name.size()) + " characters long, and MODFLOW 6 reads at most " +
           std::to_string(kMaxFileName) + " of a file name";
  }
  return {};
}

std::string fileWord(std::string_view name) {
  // A quote inside the name needs no quoting, since nextWord looks for one only at a word's start;
  // an empty name is quoted so that it still leaves a word.
  const bool plain = !name.empty() && name.find_first_of(" \t,") == std::string_view::npos &&
                     name.front() != '\'' && name.front() != '"';
  if (plain) return std::string(name);
  const char quote = name.find('\'') == std::string_view::npos ? '\'' : '"';
  return quote + std::string(name) + quote;
}

}  // namespace cropzone::mf6
