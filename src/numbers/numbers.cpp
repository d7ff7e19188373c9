#include "numbers/numbers.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>

#ifdef CROPZONE_READ_WITH_FAST_FLOAT
#include <fast_float/fast_float.h>
#endif

#include "numbers/wide.h"
#include "utf8.h"

namespace cropzone {
namespace {

bool isAsciiSpace(unsigned char byte) { return byte == ' ' || (byte >= '\t' && byte <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Byte length of the white-space code point that starts `text`, or 0.
std::size_t leadingSpaceLength(std::string_view text) noexcept {
  if (text.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 < 0x80) return isAsciiSpace(b0) ? 1 : 0;
  if (text.size() >= 2 && b0 == 0xC2) {
    const auto b1 = static_cast<unsigned char>(text[1]);
    return b1 == 0x85 || b1 == 0xA0 ? 2 : 0;
  }
  if (text.size() < 3) return 0;
  const auto b1 = static_cast<unsigned char>(text[1]);
  const auto b2 = static_cast<unsigned char>(text[2]);
  switch (b0) {
    case 0xE1: return b1 == 0x9A && b2 == 0x80 ? 3 : 0;                    // U+1680
    case 0xE2:
      if (b1 == 0x80) {
        return (b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF ? 3 : 0;
      }
      return b1 == 0x81 && b2 == 0x9F ? 3 : 0;                             // U+205F
    case 0xE3: return b1 == 0x80 && b2 == 0x80 ? 3 : 0;                    // U+3000
    case 0xEF: return b1 == 0xBB && b2 == 0xBF ? 3 : 0;                    // U+FEFF
    default: return 0;
  }
}

// Byte length of the white-space code point that ends `text`, or 0.
std::size_t trailingSpaceLength(std::string_view text) noexcept {
  if (text.empty()) return 0;
  const auto last = static_cast<unsigned char>(text.back());
  if (last < 0x80) return isAsciiSpace(last) ? 1 : 0;
  for (std::size_t length = 2; length <= 3 && length <= text.size(); ++length) {
    if (leadingSpaceLength(text.substr(text.size() - length)) == length) return length;
  }
  return 0;
}

// Code points in `bytes`: every byte that is not a continuation byte.
std::size_t codePointCount(std::string_view bytes) noexcept {
  std::size_t count = 0;
  for (const char c : bytes) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

// Whether a decimal number text (grammar already checked, no sign, not zero)
// is at least 1: its decimal order, the count of digits before the point
// (without leading zeros) plus the exponent, is positive. Tells overflow from
// underflow when a value is outside the double range.
bool isAtLeastOne(std::string_view body) noexcept {
  std::size_t i = 0;
  while (i < body.size() && body[i] == '0') ++i;
  std::int64_t order = 0;
  if (i < body.size() && isDigit(body[i])) {
    while (i < body.size() && isDigit(body[i])) ++i, ++order;
    if (i < body.size() && body[i] == '.') ++i;
    while (i < body.size() && isDigit(body[i])) ++i;
  } else {
    if (i < body.size() && body[i] == '.') ++i;
    while (i < body.size() && body[i] == '0') ++i, --order;
    while (i < body.size() && isDigit(body[i])) ++i;
  }
  if (i < body.size()) {  // the exponent: at most 18 digits, so it fits
    ++i;
    const bool negative = body[i] == '-';
    if (body[i] == '+' || body[i] == '-') ++i;
    std::int64_t exponent = 0;
    for (; i < body.size(); ++i) exponent = exponent * 10 + (body[i] - '0');
    order += negative ? -exponent : exponent;
  }
  return order > 0;
}

// The powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// How many of eight bytes (in memory order) are digits before the first that
// is not (8 when all are), given `values`, the bytes less "0" as one 64-bit
// subtraction: a digit is then 0 to 9, any other byte has its top bit set
// either as it is or once 0x76 is added to it. A byte below "0" borrows from
// the bytes after it, and a byte above "9" may carry into them, but only
// bytes after the first that is no digit change, so the count is exact.
int leadingDigits(std::uint64_t values) {
  const std::uint64_t notDigit = (values | (values + 0x7676767676767676ull)) & 0x8080808080808080ull;
  return notDigit == 0 ? 8 : std::countr_zero(notDigit) / 8;
}

// The number of eight digit values (bytes 0 to 9), the first in the lowest
// byte: pairs, then quadruples, then the whole, in three multiplications.
std::uint64_t eightDigitsValue(std::uint64_t values) {
  values = (values * 10) + (values >> 8);
  return (((values & 0x000000FF000000FFull) * 0x000F424000000064ull) +
          (((values >> 16) & 0x000000FF000000FFull) * 0x0000271000000001ull)) >>
         32;
}

constexpr std::uint64_t kWholePowersOfTen[] = {1,      10,      100,      1000,     10000,
                                               100000, 1000000, 10000000, 100000000};

// Appends the digits at `p` to `value`, counting them into `digits`, and
// returns where they end. Where eight bytes can be read, a run of up to eight
// digits costs one load and a few operations, whatever its length, as long
// as the count stays within 19 (so `value` cannot overflow); past that, and
// in a text's last bytes, digit by digit.
[[gnu::always_inline]] inline const char* appendDigits(const char* p, const char* last, std::uint64_t& value, std::size_t& digits) {
  std::uint64_t v = value;
  std::size_t count = digits;
  if constexpr (std::endian::native == std::endian::little) {
    while (last - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      const std::uint64_t values = word - 0x3030303030303030ull;
      const int n = leadingDigits(values);
      if (n == 0) break;
      if (count + static_cast<std::size_t>(n) > 19) break;
      // The n digits moved to the top, zeros before them.
      v = v * kWholePowersOfTen[n] + eightDigitsValue(values << (8 * (8 - n)));
      p += n;
      count += static_cast<std::size_t>(n);
      if (n < 8) {
        value = v;
        digits = count;
        return p;
      }
    }
  }
  while (p != last && isDigit(*p)) {
    v = v * 10 + static_cast<unsigned>(*p - '0');
    ++p;
    ++count;
  }
  value = v;
  digits = count;
  return p;
}

// 1 / 5^f for f = 1 to 19 as 128-bit numbers, rounded up: ceil(2^(128 + L) /
// 5^f), where 2^L <= 5^f < 2^(L + 1), so that each lies in [2^127, 2^128).
struct Reciprocal {
  std::uint64_t high;
  std::uint64_t low;
  int scale;  // L
};

constexpr int kMaxScaledDigits = 19;

// Long division of 2^(128 + L) by 5^f, one bit at a time (at compile time).
constexpr std::array<Reciprocal, kMaxScaledDigits + 1> makeReciprocals() {
  std::array<Reciprocal, kMaxScaledDigits + 1> table{};
  std::uint64_t power = 1;
  for (int f = 1; f <= kMaxScaledDigits; ++f) {
    power *= 5;
    const int scale = static_cast<int>(std::bit_width(power)) - 1;
    std::uint64_t high = 0, low = 0, remainder = 1;  // the numerator's leading 1
    for (int bit = 0; bit < 128 + scale; ++bit) {
      remainder <<= 1;
      const bool one = remainder >= power;
      if (one) remainder -= power;
      high = (high << 1) | (low >> 63);
      low = (low << 1) | (one ? 1 : 0);
    }
    // 5^f is odd and above 1, so the division never comes out even.
    if (++low == 0) ++high;
    table[static_cast<std::size_t>(f)] = {high, low, scale};
  }
  return table;
}

constexpr std::array<Reciprocal, kMaxScaledDigits + 1> kReciprocals = makeReciprocals();

// w / 10^f correctly rounded, for w of at most 19 digits and f from 1 to 19.
// w / 10^f is w / 5^f times 2^-f, and w times 1/5^f (rounded up, above) is
// within 2^-126 of w / 5^f relatively. A quotient that is not exactly a
// midpoint between two doubles lies farther from every midpoint than that:
// at least 2^-54 / 5^f of itself (w * 2^j and an odd multiple of 5^f differ
// by at least 1), so the product rounds as the quotient does. Only an exact
// midpoint, whose product lands at most 2^64 above it, is not told apart:
// false then, and the caller reads the text in full.
bool scaleDown(std::uint64_t w, std::size_t f, double& value) noexcept {
  const Reciprocal& reciprocal = kReciprocals[f];
  const int leadingZeros = std::countl_zero(w);
  const std::uint64_t normalized = w << leadingZeros;
  // The top 128 bits of the 192-bit product (and the lowest 64, dropped).
  const numbers::Wide high = numbers::multiply(normalized, reciprocal.high);
  const numbers::Wide low = numbers::multiply(normalized, reciprocal.low);
  std::uint64_t top = high.high;
  std::uint64_t middle = high.low + low.high;
  if (middle < high.low) ++top;
  // The product is at least 2^190: at most one bit to shift in.
  const int shift = top >> 63 == 0 ? 1 : 0;
  if (shift != 0) {
    top = (top << 1) | (middle >> 63);
    middle = (middle << 1) | (low.low >> 63);
  }
  // top's 53 high bits are the significand; bit 10 is the round bit.
  if ((top & 0x7FF) == 0x400 && middle <= 1) return false;  // at a midpoint, or within 2^65 above
  std::uint64_t significand = (top >> 11) + ((top >> 10) & 1);
  // value = significand * 2^(11 - leadingZeros - scale - shift - f)
  int exponent = 11 - leadingZeros - reciprocal.scale - shift - static_cast<int>(f);
  if (significand >> 53 != 0) {  // rounded up to the next power of two
    significand >>= 1;
    ++exponent;
  }
  constexpr std::uint64_t kHiddenBit = std::uint64_t{1} << 52;
  const auto biased = static_cast<std::uint64_t>(exponent + 52 + 1023);
  value = std::bit_cast<double>((biased << 52) | (significand - kHiddenBit));
  return true;
}

std::uint64_t loadEight(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

// The digits of the cells exports are full of, up to seven before the point
// and up to 15 after it, read with one load of eight bytes for the whole
// part and one or two for the fraction, where at least 32 bytes follow;
// nullptr for any other text or place, which the caller reads eight digits
// at a time in a loop. On success `mantissa` holds the digits as one number
// (which more than 19 digits overflow: the caller refuses those by their
// count), `digits` their count, `fraction` the count after the point, and
// the return value is where the digits end.
[[gnu::always_inline]] inline const char* readCommonDigits(const char* p, const char* last, std::uint64_t& mantissa,
                                                           std::size_t& digits, std::size_t& fraction) {
  constexpr std::uint64_t kZeros = 0x3030303030303030ull;
  if constexpr (std::endian::native != std::endian::little) return nullptr;
  if (last - p < 32) return nullptr;
  std::uint64_t values = loadEight(p) - kZeros;
  const int whole = leadingDigits(values);
  if (whole == 8) return nullptr;
  std::uint64_t number = whole == 0 ? 0 : eightDigitsValue(values << (8 * (8 - whole)));
  p += whole;
  int after = 0;
  if (*p == '.') {
    ++p;
    values = loadEight(p) - kZeros;
    after = leadingDigits(values);
    if (after == 8) {
      number = number * 100000000 + eightDigitsValue(values);
      values = loadEight(p + 8) - kZeros;
      const int more = leadingDigits(values);
      if (more == 8) return nullptr;
      if (more != 0) number = number * kWholePowersOfTen[more] + eightDigitsValue(values << (8 * (8 - more)));
      after = 8 + more;
    } else if (after != 0) {
      number = number * kWholePowersOfTen[after] + eightDigitsValue(values << (8 * (8 - after)));
    }
    p += after;
  }
  mantissa = number;
  digits = static_cast<std::size_t>(whole + after);
  fraction = static_cast<std::size_t>(after);
  return p;
}

// A decimal number of at most 19 digits and no exponent, the cells that fill
// stress tables, read in one pass: the digits as one integer, eight at a
// time, then one division for a value and a power of ten that are both
// exact doubles (the fast path of every correctly rounding reader), else one
// product with the power's reciprocal (scaleDown). Returns the end, or
// nullptr for any other text, which the caller reads in full: more digits,
// an exponent, or a value exactly between two doubles. `first` is past the
// sign.
const char* readPlainDecimal(const char* first, const char* last, double& value) noexcept {
  std::uint64_t mantissa = 0;
  std::size_t digits = 0;
  std::size_t fraction = 0;
  const char* p = readCommonDigits(first, last, mantissa, digits, fraction);
  if (p == nullptr) {
    p = appendDigits(first, last, mantissa, digits);
    if (p != last && *p == '.') {
      const std::size_t whole = digits;
      p = appendDigits(p + 1, last, mantissa, digits);
      fraction = digits - whole;
    }
  }
  if (digits == 0 || digits > kMaxScaledDigits) return nullptr;
  if (p != last && (*p == 'e' || *p == 'E')) return nullptr;
  constexpr std::uint64_t kExactWholeNumbers = std::uint64_t{1} << 53;
  if (mantissa <= kExactWholeNumbers) {
    value = static_cast<double>(mantissa) / kExactPowersOfTen[fraction];
  } else if (fraction == 0) {
    value = static_cast<double>(mantissa);  // rounded once, as the conversion does
  } else if (!scaleDown(mantissa, fraction, value)) {
    return nullptr;
  }
  return p;
}

}  // namespace

std::string_view trimWhiteSpace(std::string_view text) noexcept {
  while (const std::size_t n = leadingSpaceLength(text)) text.remove_prefix(n);
  while (const std::size_t n = trailingSpaceLength(text)) text.remove_suffix(n);
  return text;
}

bool parseDouble(std::string_view text, double& value) noexcept {
  text = trimWhiteSpace(text);
  if (text.empty()) return false;
  const bool negative = text.front() == '-';
  const std::string_view body = negative ? text.substr(1) : text;
  if (body == "Infinity") {
    value = negative ? -std::numeric_limits<double>::infinity()
                     : std::numeric_limits<double>::infinity();
    return true;
  }
  if (body == "NaN") {
    value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  // Read into a local: a text that is a number only in part (like "1e") must
  // leave `value` as it was.
  double parsed = 0.0;
  const char* const end = parseDecimalPrefix(text.data(), text.data() + text.size(), parsed);
  if (end != text.data() + text.size()) return false;
  value = parsed;
  return true;
}

const char* parseDecimalPrefix(const char* first, const char* last, double& value) noexcept {
  // The grammar: digits with at most one ".", at least one digit, then an
  // optional exponent ("e" or "E", an optional sign, 1 to 18 digits); an "e"
  // without a valid exponent ends the number before it. from_chars reads
  // exactly that, rounding correctly whatever the number of digits, except
  // that it also takes "inf" and "nan" (kept out by the first character) and
  // exponents of any length (checked after). Where the standard library has
  // no from_chars for double (libc++ before version 17), fast_float's takes
  // its place: the algorithm inside libstdc++'s, and like every correctly
  // rounding reader it gives every text the same double.
  const bool negative = first != last && *first == '-';
  const char* const body = first + negative;
  if (body == last || !(isDigit(*body) || *body == '.')) return nullptr;
  double parsed = 0.0;
  if (const char* end = readPlainDecimal(body, last, parsed)) {
    value = negative ? -parsed : parsed;
    return end;
  }
#ifdef CROPZONE_READ_WITH_FAST_FLOAT
  const auto [end, error] = fast_float::from_chars(first, last, parsed);
#else
  const auto [end, error] = std::from_chars(first, last, parsed);
#endif
  if (error == std::errc::invalid_argument) return nullptr;  // a point and no digit
  constexpr std::ptrdiff_t kMaxExponentDigits = 18;
  if (end - body > kMaxExponentDigits + 2) {  // only long numbers can hold a long exponent
    const char* p = end;
    while (p != body && isDigit(p[-1])) --p;
    const std::ptrdiff_t exponentDigits = end - p;
    if (p != body && (p[-1] == '+' || p[-1] == '-')) --p;
    if (p != body && (p[-1] == 'e' || p[-1] == 'E') && exponentDigits > kMaxExponentDigits) {
      return nullptr;  // no number at all, not a shorter one
    }
  }
  if (error == std::errc::result_out_of_range) {
    // std::from_chars (and some fast_float versions) reports a value past the
    // double range instead of giving it: the IEEE result is an infinity on
    // overflow and a zero of the number's sign on underflow.
    parsed = isAtLeastOne({body, static_cast<std::size_t>(end - body)})
                 ? std::numeric_limits<double>::infinity()
                 : 0.0;
    if (negative) parsed = -parsed;
  }
  value = parsed;
  return end;
}

const char* skipDecimalPrefix(const char* first, const char* last) noexcept {
  // The grammar of parseDecimalPrefix, step by step: digits with at most
  // one "." and at least one digit; an exponent of 1 to 18 digits after "e"
  // or "E" and an optional sign, where an "e" without digits ends the number
  // before it and one with more digits makes it no number.
  const char* p = first;
  if (p != last && *p == '-') ++p;
  const char* const body = p;
  while (p != last && isDigit(*p)) ++p;
  std::ptrdiff_t digits = p - body;
  if (p != last && *p == '.') {
    const char* const fraction = ++p;
    while (p != last && isDigit(*p)) ++p;
    digits += p - fraction;
  }
  if (digits == 0) return nullptr;
  if (p == last || (*p != 'e' && *p != 'E')) return p;
  const char* q = p + 1;
  if (q != last && (*q == '+' || *q == '-')) ++q;
  const char* const exponent = q;
  while (q != last && isDigit(*q)) ++q;
  constexpr std::ptrdiff_t kMaxExponentDigits = 18;
  if (q == exponent) return p;
  return q - exponent > kMaxExponentDigits ? nullptr : q;
}

double textToDouble(std::string_view text, const Where& where) {
  double value = 0.0;
  if (!parseDouble(text, value)) {
    throw ConversionError("Invalid double", text, std::nullopt, where,
                          conversionHint("Invalid double", text, where));
  }
  return value;
}

std::int64_t textToInteger(std::string_view text, const Where& where) {
  auto fail = [&](const char* message, std::optional<std::string_view> before) -> std::int64_t {
    std::optional<std::size_t> position;
    if (before) position = codePointCount(*before);
    throw ConversionError(message, text, position, where, conversionHint(message, text, where));
  };
  if (text.empty()) return fail("Invalid number", text);
  const std::string_view trimmed = trimWhiteSpace(text);
  if (trimmed.empty()) return fail("Invalid number", text);
  const std::size_t start = static_cast<std::size_t>(trimmed.data() - text.data());
  std::size_t i = start;
  const std::size_t end = start + trimmed.size();
  const bool negative = text[i] == '-';
  if (text[i] == '+' || text[i] == '-') ++i;
  if (i == end) return fail("Invalid number", text.substr(0, i));
  unsigned base = 10;
  if (end - i >= 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
    if (i == end) return fail("Invalid number", text.substr(0, i));
  }
  const std::string_view digits = text.substr(i, end - i);
  // Every character must be a digit of the base before the value is looked at.
  for (const char c : digits) {
    const bool ok = base == 10 ? isDigit(c) : std::isxdigit(static_cast<unsigned char>(c)) != 0;
    if (!ok) {
      return fail(base == 10 ? "Invalid radix-10 number" : "Invalid radix-16 number",
                  text.substr(0, i));
    }
  }
  // Accumulate the magnitude in 64 unsigned bits; past them the value is out
  // of every range the integer may take.
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t magnitude = 0;
  bool overflow = false;
  for (const char c : digits) {
    const unsigned digit = isDigit(c) ? static_cast<unsigned>(c - '0')
                                      : static_cast<unsigned>((c | 0x20) - 'a' + 10);
    if (magnitude > (kMax - digit) / base) {
      overflow = true;
      break;
    }
    magnitude = magnitude * base + digit;
  }
  constexpr std::uint64_t kPositiveLimit = std::numeric_limits<std::int64_t>::max();
  if (negative) {
    if (overflow || magnitude > kPositiveLimit + 1) {
      return fail("Negative input exceeds the limit of integer", std::nullopt);
    }
    return static_cast<std::int64_t>(0 - magnitude);  // two's complement, INT64_MIN included
  }
  if (overflow || (base == 10 && magnitude > kPositiveLimit)) {
    return fail("Positive input exceeds the limit of integer", std::nullopt);
  }
  return static_cast<std::int64_t>(magnitude);  // hexadecimal past 2^63 wraps to negative
}

char* writeNumber(char* out, std::int64_t value) noexcept {
  return std::to_chars(out, out + kMaxNumberText, value).ptr;
}

std::string numberToText(double value) {
  std::array<char, kMaxNumberText> buffer;
  return {buffer.data(), writeNumber(buffer.data(), value)};
}

std::string numberToText(std::int64_t value) {
  std::array<char, kMaxNumberText> buffer;
  return {buffer.data(), writeNumber(buffer.data(), value)};
}

std::string roundedText(double value, int digits) {
  std::array<char, kMaxNumberText> buffer;
  const std::string_view text(buffer.data(),
                              static_cast<std::size_t>(writeNumber(buffer.data(), value) - buffer.data()));
  if (!std::isfinite(value) || value == 0) return std::string(text);
  // The written form's digits and the power of ten of their point: value =
  // 0.DIGITS x 10^point, read from the fixed or the scientific layout.
  std::string significant;
  int point = -1;
  int exponent = 0;
  for (std::size_t k = value < 0 ? 1 : 0; k < text.size(); ++k) {
    const char c = text[k];
    if (c == '.') {
      point = static_cast<int>(significant.size());
    } else if (c == 'e') {
      exponent = static_cast<int>(textToInteger(text.substr(k + 1)));
      break;
    } else {
      significant += c;
    }
  }
  if (point < 0) point = static_cast<int>(significant.size());
  const std::size_t leading = significant.find_first_not_of('0');
  significant.erase(0, leading);
  point -= static_cast<int>(leading);
  while (!significant.empty() && significant.back() == '0') significant.pop_back();
  const std::size_t kept = static_cast<std::size_t>(std::clamp(digits, 1, 17));
  if (significant.size() <= kept) return std::string(text);
  const bool up = significant[kept] >= '5';
  significant.resize(kept);
  if (up) {
    std::size_t k = kept;
    while (k > 0 && significant[k - 1] == '9') significant[--k] = '0';
    if (k == 0) {
      significant.insert(significant.begin(), '1');
      ++point;
    } else {
      ++significant[k - 1];
    }
  }
  const std::string rounded = std::string(value < 0 ? "-0." : "0.") + significant + "e" +
                              std::to_string(point + exponent);
  double result = value;
  parseDouble(rounded, result);
  return numberToText(result);
}

int digitsToTell(double a, double b, int least) {
  for (int digits = least; digits < 17; ++digits) {
    if (roundedText(a, digits) != roundedText(b, digits)) return digits;
  }
  return a == b ? least : 17;
}

namespace {

// Decimal digits other than "0" to "9" (Arabic-Indic, Devanagari, full-width
// and the other scripts' digits): each block starts at its zero.
bool isOtherDecimalDigit(char32_t c) {
  static constexpr char32_t kZeros[] = {
      0x0660, 0x06F0, 0x07C0, 0x0966, 0x09E6, 0x0A66, 0x0AE6, 0x0B66, 0x0BE6, 0x0C66,
      0x0CE6, 0x0D66, 0x0DE6, 0x0E50, 0x0ED0, 0x0F20, 0x1040, 0x1090, 0x17E0, 0x1810,
      0x1946, 0x19D0, 0x1A80, 0x1A90, 0x1B50, 0x1BB0, 0x1C40, 0x1C50, 0xA620, 0xA8D0,
      0xA900, 0xA9D0, 0xA9F0, 0xAA50, 0xABF0, 0xFF10};
  for (const char32_t zero : kZeros) {
    if (c >= zero && c <= zero + 9) return true;
  }
  return c >= 0x1D7CE && c <= 0x1D7FF;  // mathematical digits
}

// Dashes that look like a minus sign but are not "-".
bool isOtherMinus(char32_t c) {
  return c == 0x2212 || c == 0x2010 || c == 0x2011 || c == 0x2012 || c == 0x2013 ||
         c == 0x2014 || c == 0xFE63 || c == 0xFF0D;
}

// Characters used to group thousands: space, no-break spaces, apostrophes.
bool isGroupSeparator(char32_t c) {
  return c == ' ' || c == 0xA0 || c == 0x202F || c == 0x2009 || c == '\'' || c == 0x2019;
}

// Digits grouped in threes ("36 000", "1'250'000.5", "-12 500"), at least
// one group after the first.
bool isGroupedNumber(std::string_view s) {
  if (!s.empty() && s.front() == '-') s.remove_prefix(1);
  std::size_t lead = 0;
  while (lead < s.size() && isDigit(s[lead])) ++lead;
  if (lead == 0 || lead > 3) return false;
  std::size_t i = lead, groups = 0;
  while (i < s.size()) {
    std::size_t length = 0;
    char32_t c = 0;
    length = decodeCodePoint(s, i, c);
    if (!isGroupSeparator(c)) break;
    i += length;
    std::size_t digits = 0;
    while (i < s.size() && isDigit(s[i]) && digits < 4) ++i, ++digits;
    if (digits != 3) return false;
    ++groups;
  }
  if (groups == 0) return false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i])) ++i;
  }
  return i == s.size();
}

// Digits, one ",", digits: "0,25", "-1,5".
bool isDecimalCommaNumber(std::string_view s) {
  if (!s.empty() && s.front() == '-') s.remove_prefix(1);
  const std::size_t comma = s.find(',');
  if (comma == 0 || comma == std::string_view::npos || comma + 1 == s.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i != comma && !isDigit(s[i])) return false;
  }
  return true;
}

// Words a spreadsheet or a person writes for a value that is missing.
bool isMissingValueWord(std::string_view s) {
  static constexpr std::string_view kWords[] = {"n/a", "na", "#n/a", "-", "--", "null", "none",
                                                "nil", "missing", "?"};
  std::string lower(s);
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return std::find(std::begin(kWords), std::end(kWords), lower) != std::end(kWords);
}

// Double quotes at either end, straight or typographic: a cell a spreadsheet
// quoted ("37650.0", or "1 of "1,050.0" split at its comma).
bool isQuoted(std::string_view s) {
  for (const std::string_view quote : {"\"", "\u201C", "\u201D"}) {
    if (s.starts_with(quote) || s.ends_with(quote)) return true;
  }
  return false;
}

// A date or a time of day: digits in three groups joined by "-", "/" or "."
// (2020-01-31, 31/01/2020, 31.01.2020), or digits on both sides of ":"
// (12:00, 2020-01-31 00:00:00).
bool looksLikeDateOrTime(std::string_view s) {
  for (std::size_t i = 1; i + 1 < s.size(); ++i) {
    if (s[i] == ':' && isDigit(s[i - 1]) && isDigit(s[i + 1])) return true;
  }
  for (const char separator : {'-', '/', '.'}) {
    std::size_t groups = 0, i = 0;
    while (i < s.size() && groups < 3) {
      std::size_t digits = 0;
      while (i < s.size() && isDigit(s[i])) ++i, ++digits;
      if (digits == 0) break;
      ++groups;
      if (i == s.size() || s[i] != separator) break;
      ++i;
    }
    if (groups == 3) return true;
  }
  return false;
}

// The hints at what a spreadsheet's export puts in a cell, or "".
std::string spreadsheetHint(std::string_view s, const Where& where) {
  if (isQuoted(s)) {
    return "quotes? cells are bare numbers: a spreadsheet quotes a cell that holds text or a "
           "\",\"; export the numbers without quotes or thousands separators";
  }
  if (isMissingValueWord(s)) {
    return "a missing value? every cell needs a number: fill it in (0 where nothing flows)";
  }
  if (s.find('%') != std::string_view::npos) {
    return "a percent sign? write the number alone: 25 % as a fraction is 0.25";
  }
  // Cell 1 of a stress-table row is the period's time.
  if (where.column == 1 && looksLikeDateOrTime(s)) {
    return "a date or time of day? column 1 holds the model's time, a number: the start of the "
           "stress period in the model's time unit (0.0 for the first)";
  }
  return {};
}

}  // namespace

std::string conversionHint(std::string_view message, std::string_view source, const Where& where) {
  const std::string_view s = trimWhiteSpace(source);
  double value = 0.0;
  if (message == "Invalid radix-10 number" && parseDouble(s, value)) {
    return "a season flag is a whole number: 1 or 0, without a decimal point";
  }
  if (s.find(';') != std::string_view::npos) return "cells are separated by \",\", not \";\"";
  if (isDecimalCommaNumber(s)) return "a decimal comma? numbers take \".\" as the decimal point";
  if (isGroupedNumber(s)) return "a thousands separator? write numbers without grouping";
  for (std::size_t i = 0; i < s.size();) {
    std::size_t length = 0;
    char32_t c = 0;
    length = decodeCodePoint(s, i, c);
    if (isOtherDecimalDigit(c) || isOtherMinus(c)) {
      return "only the digits 0 to 9, \".\" and \"-\" make a number";
    }
    i += length;
  }
  if (std::string hint = spreadsheetHint(s, where); !hint.empty()) return hint;
  const bool hasLetter = std::any_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
  if (where.line == 1 && where.column != 0 && hasLetter) {
    return "a header row? stress tables have none: row 1 is the first stress period";
  }
  return {};
}

std::string columnNumberText(std::int64_t column) {
  std::string text = numberToText(column);
  if (text.size() < 2) text.insert(0, 2 - text.size(), '0');
  return text;
}

}  // namespace cropzone
