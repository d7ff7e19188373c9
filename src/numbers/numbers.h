// How numbers are read from text and written back to text. These are the only
// places where the program turns text into numbers or numbers into text, so
// every input file and every output file follows the same rules.
//
// Input texts are UTF-8. White space (ASCII tab to carriage return, space, and
// the Unicode spaces U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000, U+FEFF) is ignored around a number, never inside it.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "errors.h"

namespace cropzone {

// Room that `writeNumber` needs for any double or integer.
inline constexpr std::size_t kMaxNumberText = 32;

// The text with the white space at both ends removed.
std::string_view trimWhiteSpace(std::string_view text) noexcept;

// Reads a double without throwing: true and `value` set when `text` is one,
// false and `value` unchanged otherwise.
// The accepted forms, after optional white space and an optional "-":
//   "Infinity", "NaN" (spelled exactly so), or a decimal number: digits with
//   at most one "." and at least one digit, then optionally "e" or "E", an
//   optional sign and 1 to 18 digits.
// The value is the double nearest to the exact decimal value (ties to even),
// whatever the number of digits. A magnitude past the largest double gives
// an infinity, one below half the smallest subnormal gives a zero of the
// number's sign, as IEEE 754 arithmetic does. "-0" is negative zero.
bool parseDouble(std::string_view text, double& value) noexcept;

// Reads the decimal number (optional "-", no white space, no "Infinity" or
// "NaN") that starts at `first`, under the same grammar and rounding as
// `parseDouble`, and returns its end; nullptr when none starts there. For
// scanning a stress table in one pass: the caller checks what follows.
const char* parseDecimalPrefix(const char* first, const char* last, double& value) noexcept;

// Where `parseDecimalPrefix` would end the number that starts at `first`
// (nullptr where it would find none), without working out its value: for a
// scan that checks cells to be numbers and keeps none of them, at a fraction
// of the cost.
const char* skipDecimalPrefix(const char* first, const char* last) noexcept;

// `parseDouble`, or ConversionError "Invalid double" with `text` as source
// and `where` as the place of the text in its file.
double textToDouble(std::string_view text, const Where& where = {});

// Reads a signed 64-bit integer: optional white space and sign, then decimal
// digits, or "0x"/"0X" and hexadecimal digits. A hexadecimal number without
// "-" may use the whole unsigned 64-bit range and is then taken in two's
// complement. Throws ConversionError with one of "Invalid number",
// "Invalid radix-10 number", "Invalid radix-16 number", "Positive input
// exceeds the limit of integer", "Negative input exceeds the limit of
// integer"; positions count code points from 0.
std::int64_t textToInteger(std::string_view text, const Where& where = {});

// Writes the number's text at `out` and returns the end. `out` must have
// room for kMaxNumberText characters, all of which the double's writer may
// use as scratch past the end it returns. An integer is its plain digits. A
// finite double is the shortest text that reads back as the same double
// (the nearest such digits, laid out as std::to_chars lays them out: fixed
// notation while it is no longer than scientific, exact digits for a whole
// number), with ".0" added where that text would look like an integer (so
// positive zero is "0.0" and a double never reads as an integer); NaN and
// the infinities are "NaN", "Infinity" and "-Infinity", which `parseDouble`
// reads back.
char* writeNumber(char* out, double value) noexcept;
char* writeNumber(char* out, std::int64_t value) noexcept;

// `writeNumber` as a string.
std::string numberToText(double value);
std::string numberToText(std::int64_t value);
template <std::integral T>
std::string numberToText(T value) {
  return numberToText(static_cast<std::int64_t>(value));
}

// The significant digits a computed number is shown with in a message. A
// sum, difference, product or quotient of numbers read from text carries
// the rounding of binary arithmetic in its 16th and 17th digits (0.6 + 0.3
// is 0.8999999999999999): 15 leave it out, and keep every digit a modeller
// types.
inline constexpr int kShownDigits = 15;

// `value` rounded to `digits` significant digits (1 to 17), written as
// `numberToText` writes the double nearest to the rounded decimal: 0.6 + 0.3
// is "0.9" to 15 digits, -1384.0893854748574 is "-1384.09" to 6. The
// shortest digits of `value` are rounded, half away from zero, so every
// build shows the same text. NaN, the infinities and zeros are written as
// they are.
std::string roundedText(double value, int digits = kShownDigits);

// The fewest significant digits, from `least` to 17, that round `a` and
// `b` to different texts (`least` when they are the same double): the
// digits that tell two numbers of a message apart, such as an applied flow
// and the computed one, or a sum and the bound it passed.
int digitsToTell(double a, double b, int least);

// A short hint at the mistake a text that failed to convert shows, or "" when
// it shows none that is common: ";" between cells, a decimal comma, a
// thousands separator, digits or a minus sign that are not ASCII, a header
// row (letters in a cell of row 1), a whole number written with a decimal
// point where an integer is wanted. `message` is the conversion's message,
// `where` the place of the text (a column marks a stress-table cell).
std::string conversionHint(std::string_view message, std::string_view source, const Where& where);

// A column number's text, padded with "0" on the left to two characters:
// 1 gives "01", 10 gives "10", 150 gives "150".
std::string columnNumberText(std::int64_t column);

}  // namespace cropzone
