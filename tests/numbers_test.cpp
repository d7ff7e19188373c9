// The number rules: which texts are numbers, the value each gives, how a
// conversion fails, and how integers and doubles are written back.

#include "numbers/numbers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"
#include "inputs/files.h"
#include "inputs/stress.h"
#include "reference.h"

namespace cropzone {
namespace {

using ::testing::AllOf;
using ::testing::Field;
using ::testing::Property;

constexpr double kInf = std::numeric_limits<double>::infinity();

std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

// `digits` (most significant first) times `factor`, as decimal digits.
std::string timesSmall(const std::string& digits, std::uint64_t factor) {
  std::string out(digits.size(), '0');
  std::uint64_t carry = 0;
  for (std::size_t i = digits.size(); i-- > 0;) {
    const std::uint64_t d = static_cast<std::uint64_t>(digits[i] - '0') * factor + carry;
    out[i] = static_cast<char>('0' + d % 10);
    carry = d / 10;
  }
  for (; carry != 0; carry /= 10) out.insert(out.begin(), static_cast<char>('0' + carry % 10));
  return out;
}

// base^exponent, exactly, as decimal digits.
std::string powerDigits(std::uint64_t base, int exponent) {
  std::string digits = "1";
  for (int i = 0; i < exponent; ++i) digits = timesSmall(digits, base);
  return digits;
}

// The digits with the last one changed by `delta` (which must not carry).
std::string lastDigitPlus(std::string digits, int delta) {
  digits.back() = static_cast<char>(digits.back() + delta);
  return digits;
}

// Every code point of the white-space set, UTF-8 encoded.
const std::vector<std::string> kWhiteSpace = {
    "\t", "\n", "\v", "\f", "\r", " ",
    "\u0085", "\u00A0", "\u1680",
    "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005",
    "\u2006", "\u2007", "\u2008", "\u2009", "\u200A",
    "\u2028", "\u2029", "\u202F", "\u205F", "\u3000", "\uFEFF",
};

// Code points next to the white-space set (one byte apart in UTF-8), or
// white space in other conventions, that are not in it.
const std::vector<std::string> kNotWhiteSpace = {
    "\x1C", "\x1F", "\u0084", "\u0086", "\u009F", "\u00A1", "\u1681",
    "\u180E", "\u200B", "\u2027", "\u202A", "\u202E", "\u2030", "\u205E",
    "\u2060", "\u3001", "\uFEFE", "\uFFFE",
};

// ---------------------------------------------------------------- textToDouble

TEST(NumbersDouble, AcceptedTexts) {
  struct Case {
    std::string text;
    double expected;
  };
  const Case cases[] = {
      {"0", 0.0},
      {"1", 1.0},
      {"-1.5", -1.5},
      {"5.", 5.0},
      {".5", 0.5},
      {"05.250", 5.25},
      {"5.e3", 5000.0},
      {"1e3", 1000.0},
      {"1E3", 1000.0},
      {"1e+3", 1000.0},
      {"2.5e-3", 0.0025},
      {"-0", -0.0},
      {"-0.0", -0.0},
      {"-0e7", -0.0},
      {"-.0", -0.0},
      {"0e999999999999999999", 0.0},     // a zero stays zero under any exponent
      {"-0e999999999999999999", -0.0},
      {"00000000000000000000000000000001", 1.0},
      {"1e-000000000000000001", 0.1},   // 18 exponent digits: the most allowed
      {" 1.5 ", 1.5},
      {"\t1.5", 1.5},
      {"\u00A01.5", 1.5},
      {"\uFEFF1.5", 1.5},
      {"\u3000 \t-2\u2028\u00A0", -2.0},
      {"Infinity", kInf},
      {"-Infinity", -kInf},
      {" Infinity\t", kInf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(cropzone::quoted(c.text));
    double value = 42.0;
    ASSERT_TRUE(parseDouble(c.text, value));
    EXPECT_EQ(bits(value), bits(c.expected));
    EXPECT_EQ(bits(textToDouble(c.text)), bits(c.expected));
  }
  for (const std::string text : {"NaN", "-NaN", " NaN "}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(std::isnan(textToDouble(text)));
  }
}

TEST(NumbersDouble, RejectedTexts) {
  const std::string cases[] = {
      "", "   ", "\u00A0", "\uFEFF",
      // not one number
      "1 5", "1,5", "0,25", "1.2.3", "1\u00A05", "1\u20095", "- 1", "1 e5", "1e 5",
      // a part missing
      "-", ".", "-.", "e5", ".e5", "1e", "1e+", "1e-", "1E", "5.e",
      // signs: one "-" only, no "+"
      "+1", "+.5", "--1", "-+1", "+Infinity", "+NaN", "--Infinity", "1-", "1e+-5",
      // more than 18 exponent digits
      "1e0000000000000000001", "1e-1234567890123456789",
      // spellings other than exactly "Infinity" and "NaN"
      "inf", "-inf", "INF", "infinity", "INFINITY", "Inf", "nan", "NAN", "-nan", "nan(1)",
      "Infinity1", "NaN0", "1NaN", "Infinit", "NaNa",
      // other number notations
      "0x10", "0x1p3", "1_000", "1'000", "1d5", "1.5f", "\u0661", "\uFF11", "\u0663.\u0665",
      // words and stray characters
      "time", "n/a", "\"1\"", "'1'", "(1)", "1;", "1%", "$1",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(cropzone::quoted(text));
    double value = 42.0;
    EXPECT_FALSE(parseDouble(text, value));
    EXPECT_EQ(value, 42.0) << "a rejected text leaves the value alone";
  }
}

TEST(NumbersDouble, ErrorCarriesTheWholeTextAndWhere) {
  struct Case {
    std::string text;
    std::string path;
    std::size_t line;
    std::size_t column;
    std::string report;
  };
  const Case cases[] = {
      {"", "", 0, 0, "Invalid double: \"\""},
      {"   ", "", 0, 0, "Invalid double: \"   \""},
      {" x\t", "input-cropzones-et_factor.dat", 1, 0,
       "input-cropzones-et_factor.dat:1: Invalid double: \" x\\t\""},
      {"n.a", "input-cropzones-et-irr-S1.csv", 3, 5,
       "input-cropzones-et-irr-S1.csv:3:5: Invalid double: \"n.a\""},
      {"\u00A01 5", "p.dat", 0, 0, "p.dat: Invalid double: \"\\u{A0}1 5\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(cropzone::quoted(c.text));
    EXPECT_THAT([&] { textToDouble(c.text, Where{c.path, c.line, c.column}); },
                ::testing::Throws<ConversionError>(AllOf(
                    Field(&ConversionError::message, "Invalid double"),
                    Field(&ConversionError::source, c.text),
                    Field(&ConversionError::position, std::nullopt),
                    Field(&ConversionError::where,
                          AllOf(Field(&Where::path, c.path), Field(&Where::line, c.line),
                                Field(&Where::column, c.column))),
                    Property(&ConversionError::what, ::testing::StrEq(c.report)))));
  }
}

// Values that a converter which is not correctly rounding, or that reads only
// so many digits, gets wrong.
TEST(NumbersDouble, HardValues) {
  const std::string halfMinSubnormal = powerDigits(5, 1075);  // times 10^-1075: 2^-1075 exactly
  const std::string maxMidpoint = timesSmall(powerDigits(2, 970), (std::uint64_t{1} << 54) - 1);
  const std::string tieTail(99980, '0');
  struct Case {
    std::string text;
    std::uint64_t expected;
    const char* reason;
  };
  const Case cases[] = {
      {"0.1", 0x3FB999999999999A, "nearest double to one tenth"},
      {"0.1000000000000000055511151231257827", 0x3FB999999999999A,
       "its 36-digit expansion is the same double"},
      {"0.100000000000000012490009027033011079765856266021728515625", 0x3FB999999999999A,
       "exactly between 0.1 and the next double: ties to the even one"},
      {"0.100000000000000012490009027033011079765856266021728515626", 0x3FB999999999999B,
       "one unit past that tie in the 57th digit rounds up"},
      {"9007199254740993", 0x4340000000000000, "2^53+1, a tie: to even 2^53"},
      {"9007199254740995", 0x4340000000000002, "2^53+3, a tie: to even 2^53+4"},
      {"4503599627370496.5", 0x4330000000000000,
       "2^52 + 1/2 in 17 digits, a tie read in one pass: to even 2^52"},
      {"4503599627370497.5", 0x4330000000000002, "2^52 + 3/2: to even 2^52 + 2"},
      {"4503599627370496.50", 0x4330000000000000, "the same tie with a zero after it"},
      {"4503599627370496.51", 0x4330000000000001, "a hundredth past the tie rounds up"},
      {"4503599627370496.49", 0x4330000000000000, "a hundredth before it rounds down"},
      {"2251799813685248.25", 0x4320000000000000, "2^51 + 1/4, a tie in steps of 1/2: to even"},
      {"2251799813685248.75", 0x4320000000000002, "2^51 + 3/4: to even 2^51 + 1"},
      {"1125899906842624.125", 0x4310000000000000, "2^50 + 1/8 in 19 digits: to even"},
      {"9007199254740993.0", 0x4340000000000000, "2^53 + 1 with a decimal point: to even 2^53"},
      {"9007199254740993." + tieTail + "1", 0x4340000000000001,
       "10^5 digits: a 1 at the far end breaks the 2^53+1 tie upwards"},
      {"9007199254740993." + tieTail + "0", 0x4340000000000000,
       "10^5 digits, all zeros after the tie: still the tie"},
      {"0." + std::string(99999, '0') + "1e100000", 0x3FF0000000000000,
       "10^5 leading zeros made up by the exponent: exactly 1"},
      {"2.2250738585072014e-308", 0x0010000000000000, "smallest normal"},
      {"2.2250738585072011e-308", 0x000FFFFFFFFFFFFF, "largest subnormal"},
      {"2.2250738585072012e-308", 0x0010000000000000,
       "between the two, nearer the normal (the value that once hung converters)"},
      {"4.9406564584124654e-324", 0x0000000000000001, "smallest subnormal"},
      {"5e-324", 0x0000000000000001, "smallest subnormal, shortest text"},
      {halfMinSubnormal + "e-1075", 0x0000000000000000,
       "exactly half the smallest subnormal: ties to zero"},
      {lastDigitPlus(halfMinSubnormal, 1) + "e-1075", 0x0000000000000001,
       "a hair above half the smallest subnormal"},
      {"2.4703282292062328e-324", 0x0000000000000001, "just above half: smallest subnormal"},
      {"2.4703282292062327e-324", 0x0000000000000000, "just below half: underflows to +0"},
      {"-1e-400", 0x8000000000000000, "underflow keeps the sign: -0"},
      {"-2.4703282292062327e-324", 0x8000000000000000, "just below half, negative: -0"},
      {"1e-999999999999999999", 0x0000000000000000, "the smallest exponent allowed"},
      {"1.7976931348623157e308", 0x7FEFFFFFFFFFFFFF, "largest finite double"},
      {"1.7976931348623158e308", 0x7FEFFFFFFFFFFFFF, "above DBL_MAX but below the midpoint"},
      {lastDigitPlus(maxMidpoint, -1), 0x7FEFFFFFFFFFFFFF,
       "one below 2^1024-2^970, the midpoint past DBL_MAX: rounds down"},
      {maxMidpoint, 0x7FF0000000000000,
       "2^1024-2^970 exactly: the tie goes to the even side, which overflows"},
      {"1.7976931348623159e308", 0x7FF0000000000000, "just past the midpoint: +Infinity"},
      {"-1e309", 0xFFF0000000000000, "overflow keeps the sign: -Infinity"},
      {"1e999999999999999999", 0x7FF0000000000000, "the largest exponent allowed"},
      {"1" + std::string(400, '0'), 0x7FF0000000000000, "a 401-digit integer overflows"},
      {"0." + std::string(400, '0') + "1", 0x0000000000000000, "401 zeros after the point"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    double value = 0;
    ASSERT_TRUE(parseDouble(c.text, value)) << cropzone::quoted(c.text);
    EXPECT_EQ(bits(value), c.expected) << cropzone::quoted(c.text);
  }
}

// A stress table is read with the prefix reader in place; it must agree with
// the whole-text reader on where a number ends, and so must the scan that
// only checks a cell.
TEST(NumbersDouble, DecimalPrefixStopsWhereTheNumberEnds) {
  struct Case {
    std::string text;
    std::optional<std::size_t> length;  // none: no number starts here
  };
  const Case cases[] = {
      {"1", 1},        {"-1.5,2", 4},   {"1e5x", 3},  {"1e", 1},    {"1e+", 1},
      {"1.e-3\n", 5},  {".5 ", 2},      {"-0", 2},    {"", {}},     {"-", {}},
      {".", {}},       {"-inf", {}},    {"Infinity", {}},           {"+1", {}},
      {" 1", {}},      {"1e0000000000000000001", {}},              {"e5", {}},
      {"1e-000000000000000001", 21}, {"1E+0000000000000000001", {}}, {"--1", {}},
      {"-.e5", {}},    {"5.", 2},       {"0x10", 1},  {"1.2.3", 3}, {"1e5e5", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(cropzone::quoted(c.text));
    double value = 42.0;
    const char* const end = parseDecimalPrefix(c.text.data(), c.text.data() + c.text.size(), value);
    EXPECT_EQ(skipDecimalPrefix(c.text.data(), c.text.data() + c.text.size()), end);
    if (!c.length) {
      EXPECT_EQ(end, nullptr);
      continue;
    }
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(static_cast<std::size_t>(end - c.text.data()), *c.length);
    EXPECT_EQ(bits(value), bits(textToDouble(c.text.substr(0, *c.length))));
  }
}

// Cells of up to 19 digits are read in one pass, eight bytes at a time, and
// scaled by one division or one product; the same text with "e0" after it
// takes the long way. Every digit count from 1 to 21, with the point at
// every place, followed by a separator, a line end, another byte or nothing
// (so that fewer than eight bytes remain), must read the same double and end
// in the same place; so must a seeded sweep of cells of 15 to 19 digits, the
// values exports hold. tests/numbers_sweep_test.cpp sweeps further.
TEST(NumbersDouble, ShortCellsReadAsTheLongWayReadsThem) {
  std::mt19937_64 random(20);
  // Tails of all kinds, short and long (where 32 bytes follow a cell, the
  // whole and the fraction are read with one load each).
  const std::string longTail = "," + std::string(40, '7');
  const std::string tails[] = {",", "\n1,2", "", "x", "\xFA", "e", ".5", longTail, "e" + longTail,
                               ".5" + longTail, "\n" + longTail};
  for (std::size_t digits = 1; digits <= 21; ++digits) {
    std::vector<std::string> bodies = {std::string(digits, '9'), std::string(digits - 1, '0') + "7"};
    for (int k = 0; k < 3; ++k) {
      std::string body;
      for (std::size_t i = 0; i < digits; ++i) body += static_cast<char>('0' + random() % 10);
      bodies.push_back(body);
    }
    for (const std::string& body : bodies) {
      for (std::size_t point = 0; point <= digits + 1; ++point) {
        std::string number = body;
        if (point <= digits) number.insert(point, ".");  // past the end: no point
        for (const std::string_view sign : {"", "-"}) {
          for (const std::string& tail : tails) {
            if (tail.starts_with(".5") && point > digits) continue;  // it would be the number's point
            const std::string text = std::string(sign) + number + tail;
            const std::string longWay = std::string(sign) + number + "e0";
            SCOPED_TRACE(cropzone::quoted(text));
            double value = 0;
            double expected = 0;
            const char* const end = parseDecimalPrefix(text.data(), text.data() + text.size(), value);
            const char* const longEnd =
                parseDecimalPrefix(longWay.data(), longWay.data() + longWay.size(), expected);
            ASSERT_NE(longEnd, nullptr);
            ASSERT_NE(end, nullptr);
            EXPECT_EQ(skipDecimalPrefix(text.data(), text.data() + text.size()), end);
            EXPECT_EQ(skipDecimalPrefix(longWay.data(), longWay.data() + longWay.size()), longEnd);
            const std::size_t length = sign.size() + number.size();
            // "1." followed by "e" is "1." and an "e" with no exponent.
            EXPECT_EQ(static_cast<std::size_t>(end - text.data()), length);
            EXPECT_EQ(bits(value), bits(expected));
          }
        }
      }
    }
  }
  for (int i = 0; i < 200000; ++i) {
    const std::size_t digits = 15 + random() % 5;
    std::string text = random() % 2 == 0 ? "-" : "";
    const std::size_t point = random() % (digits + 1);
    for (std::size_t d = 0; d < digits; ++d) {
      if (d == point) text += '.';
      text += static_cast<char>('0' + random() % 10);
    }
    const std::string longWay = text + "e0";
    const std::string cell = text + (i % 2 == 0 ? longTail : ",");
    double value = 0;
    double expected = 0;
    ASSERT_EQ(parseDecimalPrefix(cell.data(), cell.data() + cell.size(), value),
              cell.data() + text.size())
        << text;
    ASSERT_NE(parseDecimalPrefix(longWay.data(), longWay.data() + longWay.size(), expected),
              nullptr);
    ASSERT_EQ(bits(value), bits(expected)) << text;
  }
  // The limits of the one-pass way: 2^53 and one past it, 19 and 20 digits,
  // 22 and 23 digits after the point.
  const std::pair<std::string, std::uint64_t> limits[] = {
      {"9007199254740992", 0x4340000000000000},
      {"9007199254740993", 0x4340000000000000},
      {"0.9007199254740993", 0x3FECD2B297D889BD},
      {"1000000000000000000", 0x43ABC16D674EC800},
      {"10000000000000000000", 0x43E158E460913D00},
      {"0.0000000000000000000001", 0x3B5E392010175EE6},
      {"0.00000000000000000000001", 0x3B282DB34012B251},
  };
  for (const auto& [text, expected] : limits) {
    SCOPED_TRACE(text);
    double value = 0;
    ASSERT_TRUE(parseDouble(text, value));
    EXPECT_EQ(bits(value), expected);
  }
}

// --------------------------------------------------------------- white space

TEST(NumbersWhiteSpace, EveryCodePointIsTrimmedAtBothEndsNeverInside) {
  for (const std::string& ws : kWhiteSpace) {
    SCOPED_TRACE(cropzone::quoted(ws));
    EXPECT_EQ(trimWhiteSpace(ws + "x" + ws), "x");
    EXPECT_EQ(trimWhiteSpace(ws + ws + "a" + ws + "b" + ws + ws), "a" + ws + "b");
    EXPECT_EQ(trimWhiteSpace(ws + ws), "");
    EXPECT_EQ(textToDouble(ws + "1.5" + ws), 1.5);
    EXPECT_EQ(textToDouble(ws + "-Infinity" + ws), -kInf);
    EXPECT_EQ(textToInteger(ws + "-7" + ws), -7);
    double value = 0;
    EXPECT_FALSE(parseDouble("1" + ws + "5", value));
    EXPECT_FALSE(parseDouble("-" + ws + "1", value));
    EXPECT_THROW(textToInteger("1" + ws + "5"), ConversionError);
  }
}

TEST(NumbersWhiteSpace, NeighbouringCodePointsAreNotWhiteSpace) {
  for (const std::string& other : kNotWhiteSpace) {
    SCOPED_TRACE(cropzone::quoted(other));
    EXPECT_EQ(trimWhiteSpace(other + "x" + other), other + "x" + other);
    double value = 0;
    EXPECT_FALSE(parseDouble(other + "1", value));
    EXPECT_FALSE(parseDouble("1" + other, value));
  }
}

// -------------------------------------------------------------- textToInteger

TEST(NumbersInteger, AcceptedTexts) {
  struct Case {
    std::string text;
    std::int64_t expected;
  };
  const Case cases[] = {
      {"1", 1},
      {" 1 ", 1},
      {"+1", 1},
      {"001", 1},
      {"-1", -1},
      {"0", 0},
      {"-0", 0},
      {"0x0", 0},
      {"0x1F", 31},
      {"0X1f", 31},
      {"+0x1f", 31},
      {"-0x1f", -31},
      {"0x00000000000000000000001", 1},
      {"\u3000\t42\u00A0", 42},
      {"00000000000000000000000000000000000000009223372036854775807", INT64_MAX},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"0x7FFFFFFFFFFFFFFF", INT64_MAX},
      {"0x8000000000000000", INT64_MIN},  // past 2^63: two's complement
      {"0xFFFFFFFFFFFFFFFF", -1},
      {"+0xFFFFFFFFFFFFFFFE", -2},
      {"-0x8000000000000000", INT64_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(cropzone::quoted(c.text));
    EXPECT_EQ(textToInteger(c.text), c.expected);
  }
}

TEST(NumbersInteger, ErrorsWithTheirPositions) {
  constexpr auto kNumber = "Invalid number";
  constexpr auto kRadix10 = "Invalid radix-10 number";
  constexpr auto kRadix16 = "Invalid radix-16 number";
  constexpr auto kPositive = "Positive input exceeds the limit of integer";
  constexpr auto kNegative = "Negative input exceeds the limit of integer";
  struct Case {
    std::string text;
    const char* message;
    std::optional<std::size_t> position;
  };
  const Case cases[] = {
      {"", kNumber, 0},
      {"   ", kNumber, 3},
      {"\u00A0\u3000", kNumber, 2},  // code points, not the 5 bytes
      {"-", kNumber, 1},
      {"+", kNumber, 1},
      {" - ", kNumber, 2},
      {"\u3000-", kNumber, 2},
      {"0x", kNumber, 2},
      {"0X", kNumber, 2},
      {"-0x", kNumber, 3},
      {"\uFEFF+0x\t", kNumber, 4},
      {"1.0", kRadix10, 0},
      {" 1.0", kRadix10, 1},
      {"-1.0", kRadix10, 1},
      {"\u00A0-1a", kRadix10, 2},
      {"1e3", kRadix10, 0},
      {"1 2", kRadix10, 0},
      {"1\u00A02", kRadix10, 0},
      {"--1", kRadix10, 1},
      {"+-1", kRadix10, 1},
      {"abc", kRadix10, 0},
      {"1_000", kRadix10, 0},
      {"\u0663", kRadix10, 0},  // an Arabic-Indic digit is no decimal digit
      {"00x1", kRadix10, 0},
      {"99999999999999999999x", kRadix10, 0},  // digits are checked before the value
      {"0x1g", kRadix16, 2},
      {"-0xz", kRadix16, 3},
      {"0x-1", kRadix16, 2},
      {"0x 1", kRadix16, 2},
      {"\u2003 0X1.0", kRadix16, 4},
      {"9223372036854775808", kPositive, std::nullopt},
      {"+9223372036854775808", kPositive, std::nullopt},
      {"18446744073709551616", kPositive, std::nullopt},
      {"99999999999999999999999999999", kPositive, std::nullopt},
      {"0x10000000000000000", kPositive, std::nullopt},
      {"-9223372036854775809", kNegative, std::nullopt},
      {"-18446744073709551616", kNegative, std::nullopt},
      {"-0x8000000000000001", kNegative, std::nullopt},
      {"-0xFFFFFFFFFFFFFFFF", kNegative, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(cropzone::quoted(c.text));
    EXPECT_THAT([&] { textToInteger(c.text); },
                ::testing::Throws<ConversionError>(
                    AllOf(Field(&ConversionError::message, c.message),
                          Field(&ConversionError::source, c.text),
                          Field(&ConversionError::position, c.position))));
  }
}

TEST(NumbersInteger, ReportNamesFileLineAndPosition) {
  const Where where{"input-cropzones-irr_season-S1.dat", 2, 0};
  EXPECT_THAT([&] { textToInteger("\t1.0", where); },
              ::testing::Throws<ConversionError>(AllOf(
                  Field(&ConversionError::where, Field(&Where::line, 2u)),
                  Property(&ConversionError::what,
                           ::testing::StrEq("input-cropzones-irr_season-S1.dat:2: Invalid radix-10 "
                                            "number at character 1: \"\\t1.0\" (a season flag "
                                            "is a whole number: 1 or 0, without a decimal "
                                            "point)")))));
  EXPECT_THAT([&] { textToInteger("-9223372036854775809", where); },
              ::testing::ThrowsMessage<ConversionError>(::testing::StrEq(
                  "input-cropzones-irr_season-S1.dat:2: Negative input exceeds the limit of "
                  "integer: \"-9223372036854775809\"")));
}

// --------------------------------------------------------------- numberToText

TEST(NumbersWrite, Integers) {
  struct Case {
    std::int64_t value;
    const char* text;
  };
  const Case cases[] = {
      {0, "0"},          {1, "1"},
      {-7, "-7"},        {99999999, "99999999"},
      {INT64_MAX, "9223372036854775807"},
      {INT64_MIN, "-9223372036854775808"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(numberToText(c.value), c.text);
  }
  EXPECT_EQ(numberToText(150), "150");  // int
  EXPECT_EQ(numberToText(std::size_t{12}), "12");
}

TEST(NumbersWrite, Doubles) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},  // a whole double keeps ".0", so it never reads as an integer
      {31.0, "31.0"},
      {-7.0, "-7.0"},
      {99999999.0, "99999999.0"},
      {0.5, "0.5"},
      {0.1, "0.1"},
      {1.0 - 0.7, "0.30000000000000004"},  // the value computed, not "0.3"
      {0.3, "0.3"},
      {1e22, "1e+22"},
      {1e-7, "1e-07"},
      {5e-324, "5e-324"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},
      {DBL_MAX, "1.7976931348623157e+308"},
      {-DBL_MAX, "-1.7976931348623157e+308"},
      {9007199254740992.0, "9007199254740992.0"},
      {1e-5, "1e-05"},           // scientific once it is the shorter
      {1e-3, "0.001"},           // fixed on a tie of lengths
      {0.0001234, "0.0001234"},  // three zeros after the point, still no longer
      {1e4, "10000.0"},
      {1e5, "1e+05"},
      {123456000.0, "123456000.0"},
      {1.2e16, "1.2e+16"},
      {1152921504606846976.0, "1152921504606846976.0"},  // 2^60: fixed shows the exact digits,
      {123456789012345683968.0, "123456789012345683968.0"},  // not "...847000" nor "...680000"
      {1180591620717411303424.0, "1180591620717411303424.0"},  // 2^70: as long as "1.18...e+21"
      {1e21, "1e+21"},
      {1e23, "1e+23"},  // the double nearest 10^23, just below it: still the shortest "1e+23"
      {1e-323, "1e-323"},  // 2 * 2^-1074: of 9e-324 and 1e-323, the shortest
      {1.5e-323, "1.5e-323"},
      {-1.7976931348623157e308 / 3, "-5.992310449541053e+307"},
      {kInf, "Infinity"},
      {-kInf, "-Infinity"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(numberToText(c.value), c.text);
  }
}

// numberToText writes every double as the standard library's to_chars does
// (with ".0" on whole values), on every build. Here the values where a
// shortest-form writer goes wrong if it goes wrong anywhere: every binary
// exponent with the significands at its ends, powers of ten and their
// neighbours, the subnormals with few digits (several shortest texts to
// choose the nearest from), whole numbers past 2^53 (exact digits), the
// bounds of fixed against scientific notation, a stride through the floats
// and a seeded sweep; tests/numbers_sweep_test.cpp goes through every float.
TEST(NumbersWrite, DoublesAsToCharsWritesThem) {
  auto check = [&](double value) {
    for (const double signed_ : {value, -value}) {
      ASSERT_EQ(numberToText(signed_), reference::toCharsText(signed_))
          << std::hex << bits(signed_);
    }
  };
  std::mt19937_64 random(2802);
  for (std::uint64_t biased = 0; biased < 0x7FF; ++biased) {
    const std::uint64_t ends[] = {0, 1, 2, 3, 4, 5, std::uint64_t{1} << 51, (std::uint64_t{1} << 52) - 1,
                                  (std::uint64_t{1} << 52) - 2, random() >> 12, random() >> 12};
    for (const std::uint64_t fraction : ends) check(std::bit_cast<double>(biased << 52 | fraction));
    if (HasFatalFailure()) return;
  }
  for (int exponent = -323; exponent <= 308; ++exponent) {
    double power = 0;
    ASSERT_TRUE(parseDouble("1e" + std::to_string(exponent), power));
    double below = power, above = power;
    for (int step = 0; step < 3; ++step) {
      check(below = std::nextafter(below, 0.0));
      check(above = std::nextafter(above, kInf));
    }
    check(power);
    for (const int digit : {2, 5, 9}) check(power * digit);
  }
  for (std::uint64_t fraction = 1; fraction < 5000; ++fraction) check(std::bit_cast<double>(fraction));
  for (int shift = 0; shift <= 25; ++shift) {
    for (const std::uint64_t significand :
         {std::uint64_t{1} << 52, (std::uint64_t{1} << 53) - 1, std::uint64_t{4503599627370497},
          std::uint64_t{5000000000000000}, std::uint64_t{9999999999999999}}) {
      check(std::ldexp(static_cast<double>(significand), shift));
    }
  }
  for (std::uint64_t digits = 1; digits <= 99999; digits = digits * 10 + 9) {
    for (int exponent = -30; exponent <= 30; ++exponent) {
      check(static_cast<double>(digits) * std::pow(10.0, exponent));
    }
  }
  for (std::uint32_t floatBits = 0; floatBits < 0x7F800000; floatBits += 65521) {
    check(static_cast<double>(std::bit_cast<float>(floatBits)));
  }
  for (int i = 0; i < 300000; ++i) {
    const double value = std::bit_cast<double>(random() & ~(std::uint64_t{1} << 63));
    if (std::isfinite(value)) check(value);
    if (HasFatalFailure()) return;
  }
}

TEST(NumbersWrite, ColumnNumbers) {
  struct Case {
    std::int64_t column;
    const char* text;
  };
  const Case cases[] = {{1, "01"}, {9, "09"}, {10, "10"}, {99, "99"}, {100, "100"}, {150, "150"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(columnNumberText(c.column), c.text);
  }
}

// Reading back what numberToText wrote gives the same bits: special values,
// then a seeded sweep of random bit patterns (every exponent equally likely).
// A computed number in a message: rounded to the digits that matter, half
// away from zero, written as numberToText writes the rounded decimal.
TEST(NumbersWrite, RoundedForMessages) {
  struct Case {
    double value;
    int digits;
    const char* text;
  };
  const Case cases[] = {
      {0.6 + 0.3, 15, "0.9"},                    // the sum's binary rounding left out
      {1.1 * 1.1, 15, "1.21"},
      {0.1 + 0.2, 17, "0.30000000000000004"},    // 17 digits keep every one
      {-1384.0893854748574, 6, "-1384.09"},
      {9.9999996, 6, "10.0"},                    // a carry into a new digit
      {-0.00012345, 3, "-0.000123"},
      {0.00012355, 4, "0.0001236"},              // half away from zero
      {123456789.0, 3, "1.23e+08"},
      {6.02214076e23, 4, "6.022e+23"},
      {31.0, 15, "31.0"},                        // fewer digits than asked: as it is
      {0.0, 3, "0.0"},
      {std::numeric_limits<double>::infinity(), 6, "Infinity"},
      {std::nan(""), 6, "NaN"},
  };
  for (const Case& c : cases) EXPECT_EQ(roundedText(c.value, c.digits), c.text) << c.value;
  // The digits that tell two numbers apart, from the least asked for.
  EXPECT_EQ(digitsToTell(-1384.0893854748574, -1537.8770949720638, 6), 6);
  EXPECT_EQ(digitsToTell(1.0, 1.0000001, 6), 8);
  EXPECT_EQ(digitsToTell(2.5, 2.5, 6), 6);
  EXPECT_EQ(digitsToTell(1.0, std::nextafter(1.0, 2.0), 6), 17);
}

TEST(NumbersRoundTrip, WrittenDoublesReadBackBitIdentical) {
  auto check = [](double value) {
    const std::string text = numberToText(value);
    ASSERT_LE(text.size(), kMaxNumberText) << std::hex << bits(value);
    double back = 0;
    ASSERT_TRUE(parseDouble(text, back)) << std::hex << bits(value) << " written as " << text;
    if (std::isnan(value)) {
      ASSERT_TRUE(std::isnan(back)) << text;
      return;
    }
    ASSERT_EQ(bits(back), bits(value)) << std::hex << bits(value) << " written as " << text;
    // A double is never written so that it would read as an integer.
    if (std::isfinite(value)) {
      ASSERT_NE(text.find_first_of(".e"), std::string::npos) << text;
    }
  };
  const double specials[] = {
      0.0, -0.0, 5e-324, -5e-324, 2.225073858507201e-308, 2.2250738585072014e-308,
      DBL_MAX, -DBL_MAX, 1e22, 1e23, 0.1, 1.0 - 0.7, 9007199254740993.0, 123456789012345680000.0,
      kInf, -kInf, std::numeric_limits<double>::quiet_NaN(),
  };
  for (const double value : specials) check(value);

  std::mt19937_64 random(20240611);
  for (int i = 0; i < 1'000'000; ++i) {
    check(std::bit_cast<double>(random()));
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// --------------------------------------------------------------------- quoted

TEST(ErrorsQuoted, ShowsEveryCharacter) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"1.5", R"("1.5")"},
      {"a\tb", R"("a\tb")"},
      {"\r\n", R"("\r\n")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\x", R"("C:\\x")"},
      {"\x01\x1F\x7F", R"("\u{1}\u{1F}\u{7F}")"},
      {"\u00A01", R"("\u{A0}1")"},
      {"\uFEFF1", R"("\u{FEFF}1")"},
      {"1\u3000\u2028\u0085", R"("1\u{3000}\u{2028}\u{85}")"},
      {"\u0080\u009F", R"("\u{80}\u{9F}")"},  // C1 controls do not show either
      {"\u00E9\u20AC\U0001D11E", "\"\u00E9\u20AC\U0001D11E\""},  // printable: as they are
      // Format characters hide themselves or turn the text round.
      {"0.2\u200B", R"("0.2\u{200B}")"},           // zero-width space
      {"0.2\u2060", R"("0.2\u{2060}")"},           // word joiner
      {"1\u00AD5", R"("1\u{AD}5")"},               // soft hyphen
      {"\u200E0.5", R"("\u{200E}0.5")"},           // left-to-right mark
      {"\u202E5.0", R"("\u{202E}5.0")"},           // right-to-left override
      {"x\U000E0041", R"("x\u{E0041}")"},          // a tag character
      {"\uFE0F1", R"("\u{FE0F}1")"},               // a variation selector
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(cropzone::quoted(c.text), c.shown);
  }
}

// A file name shows as it is unless a character of it would not, or it holds
// a space: then it is quoted with escapes, whole, so that a report stays one
// line and the name does not run on into the words around it.
TEST(ErrorsQuoted, FileNamesAreEscapedOnlyWhereNeeded) {
  struct Case {
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {"input-cropzones-irr_season-S1.dat", "input-cropzones-irr_season-S1.dat"},
      {"input-cropzones-irr_season-a\"c.dat", "input-cropzones-irr_season-a\"c.dat"},
      {"input-cropzones-irr_season-a b\"c.dat", R"("input-cropzones-irr_season-a b\"c.dat")"},
      {"input-cropzones-irr_season-\u00E9t\u00E9.dat", "input-cropzones-irr_season-\u00E9t\u00E9.dat"},
      {"input-cropzones-irr_season-a\nb.dat", R"("input-cropzones-irr_season-a\nb.dat")"},
      {"mf6-\x1B[31m-x.ts", R"("mf6-\u{1B}[31m-x.ts")"},
      {"mf6-S\u200B1.ts", R"("mf6-S\u{200B}1.ts")"},
      {"mf6-\xFF.ts", R"("mf6-\u{FF}.ts")"},  // not UTF-8, as an argument may be
      // Sequences that are no characters, byte by byte: an overlong U+0005
      // (a control in disguise), a surrogate, a value past U+10FFFF.
      {"a\xC0\x85", R"("a\u{C0}\u{85}")"},
      {"a\xED\xA0\x80", R"("a\u{ED}\u{A0}\u{80}")"},
      {"a\xF4\x90\x80\x80", R"("a\u{F4}\u{90}\u{80}\u{80}")"},
      {"a\tb" + std::string(300, 'x'), "\"a\\tb" + std::string(300, 'x') + "\""},  // never cut
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(displayName(c.name), c.shown);
  }
  EXPECT_EQ(FileError("Cannot open file", "a\nb.dat", 0).what(),
            std::string(R"("a\nb.dat": Cannot open file)"));
  EXPECT_EQ(RuleError("m", Where{"a\rb.csv", 2, 1}).what(), std::string(R"("a\rb.csv":2:1: m)"));
  EXPECT_EQ(RuleError("m", Where{"my cells.csv", 2, 1}).what(), std::string(R"("my cells.csv":2:1: m)"));
}

// What reaches the terminal: a text already escaped passes as it is, and
// anything that would act on the terminal or hide (ESC, a carriage return,
// DEL, a C1 control, a bidirectional control, a malformed byte) is written
// as an escape; line ends only where a summary keeps them.
TEST(ErrorsQuoted, TerminalTextEscapesWhatWouldActOnTheTerminal) {
  const struct {
    std::string text;
    bool keepLineEnds;
    std::string shown;
  } cases[] = {
      {R"(demo.dis:21: END "GRID\u{1B}" where END GRIDDATA is due)", false,
       R"(demo.dis:21: END "GRID\u{1B}" where END GRIDDATA is due)"},
      {"caf\u00E9 \"quoted\" back\\slash", false, "caf\u00E9 \"quoted\" back\\slash"},
      {"flow model x\x1B]52;c;aGk=\x07\rreport.html: 0 findings", false,
       R"(flow model x\u{1B}]52;c;aGk=\u{7}\u{D}report.html: 0 findings)"},
      {"a\x7F\xC2\x9B\xE2\x80\xAE\xE2\x81\xA6" "b\xE9", false, R"(a\u{7F}\u{9B}\u{202E}\u{2066}b\u{E9})"},
      {"line 1\nline 2\n", false, R"(line 1\u{A}line 2\u{A})"},
      {"line 1\nline\t2\n", true, "line 1\nline\\u{9}2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(terminalText(c.text, c.keepLineEnds), c.shown);
  }
}

// The hint that follows the quoted source, for the mistakes people make.
TEST(ErrorsHints, CommonMistakesAreNamed) {
  const std::string kSemicolon = "cells are separated by \",\", not \";\"";
  const std::string kComma = "a decimal comma? numbers take \".\" as the decimal point";
  const std::string kGrouping = "a thousands separator? write numbers without grouping";
  const std::string kDigits = "only the digits 0 to 9, \".\" and \"-\" make a number";
  const std::string kHeader =
      "a header row? stress tables have none: row 1 is the first stress period";
  const std::string kFlag = "a season flag is a whole number: 1 or 0, without a decimal point";
  const std::string kQuotes =
      "quotes? cells are bare numbers: a spreadsheet quotes a cell that holds text or a \",\"; "
      "export the numbers without quotes or thousands separators";
  const std::string kMissing =
      "a missing value? every cell needs a number: fill it in (0 where nothing flows)";
  const std::string kPercent = "a percent sign? write the number alone: 25 % as a fraction is 0.25";
  const std::string kDate =
      "a date or time of day? column 1 holds the model's time, a number: the start of the stress "
      "period in the model's time unit (0.0 for the first)";
  const Where line{"input-cropzones-et_factor.dat", 2, 0};
  const Where timeCell{"input-cropzones-et-irr-S1.csv", 3, 1};
  const Where firstTimeCell{"input-cropzones-et-irr-S1.csv", 1, 1};
  const Where cell{"input-cropzones-et-irr-S1.csv", 3, 2};
  const Where firstRowCell{"input-cropzones-et-irr-S1.csv", 1, 2};
  struct Case {
    const char* text;
    Where where;
    std::string hint;
  };
  const Case doubles[] = {
      {"0.5;0.2", line, kSemicolon},
      {"0.5;0.2", cell, kSemicolon},
      {"0,25", line, kComma},
      {" -1,5 ", line, kComma},
      {"36 000.0", cell, kGrouping},
      {"36\u00A0000", cell, kGrouping},
      {"1'250'000.5", line, kGrouping},
      {"1\u2019250", line, kGrouping},
      {"\u22120.5", line, kDigits},          // the minus sign, not "-"
      {"\u2013" "2", cell, kDigits},         // an en dash
      {"\u0663.5", line, kDigits},           // an Arabic-Indic three
      {"\uFF11", cell, kDigits},             // a full-width one
      {"time", firstRowCell, kHeader},
      {"Inflow (m3/d)", firstRowCell, kHeader},
      // A spreadsheet's export.
      {"\"37650.0\"", cell, kQuotes},
      {"\"1", cell, kQuotes},                // "1,050.0" split at its comma
      {"050.0\"", cell, kQuotes},
      {"\u201C0.5\u201D", line, kQuotes},      // typographic quotes
      {"n/a", cell, kMissing},
      {"n/a", firstRowCell, kMissing},         // a missing value, not a header
      {"NA", firstTimeCell, kMissing},
      {"#N/A", cell, kMissing},
      {" - ", cell, kMissing},
      {"null", line, kMissing},
      {"25%", cell, kPercent},
      {"12.5 %", line, kPercent},
      {"2020-01-31", timeCell, kDate},
      {"31/01/2020", firstTimeCell, kDate},   // a date in row 1 is no header
      {"31.01.2020", timeCell, kDate},
      {"12:00", timeCell, kDate},
      {"2020-01-31 00:00:00", timeCell, kDate},
      // Not the mistakes above: no hint.
      {"time", cell, ""},       // letters below row 1
      {"time", line, ""},       // a parameter line is no header
      {"2020-01-31", cell, ""},  // a date is a mistake of the time column only
      {"1-2", timeCell, ""},     // two groups make no date
      {"nan", cell, ""},        // not spelled as the number "NaN"
      {"", cell, ""},
      {"1 5", line, ""},        // two numbers, not a group of three digits
      {"1234 567", line, ""},   // a first group of four digits
      {"0.5.", line, ""},
  };
  for (const Case& c : doubles) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(conversionHint("Invalid double", c.text, c.where), c.hint);
  }
  const Where season{"input-cropzones-irr_season-S1.dat", 4, 0};
  EXPECT_EQ(conversionHint("Invalid radix-10 number", "1.0", season), kFlag);
  EXPECT_EQ(conversionHint("Invalid radix-10 number", " 1e0", season), kFlag);
  EXPECT_EQ(conversionHint("Invalid radix-10 number", "yes", season), "");
  EXPECT_EQ(conversionHint("Positive input exceeds the limit of integer", "99999999999999999999",
                           season),
            "");
  // A stress-table cell: an empty one takes its hint from its line, any
  // other the cell's hint above, in the whole message.
  const std::string kEmptyLine =
      "an empty line? every line is a stress period: remove empty lines, also at the end of the "
      "file";
  const std::string kCommaRow =
      "a row of empty cells? every line is a stress period: remove rows of commas, which a "
      "spreadsheet writes for an empty row";
  const std::string kTrailing = "a \",\" at the end of the row? it opens one more, empty cell: "
                                "remove it";
  const std::string kEmptyCell =
      "an empty cell? every cell holds a number: write 0 where nothing flows";
  const struct {
    const char* text;
    const char* error;  // the message before the hint
    std::string hint;
  } tables[] = {
      {"0,1\n31,2,\n", "t.csv:2:3: Invalid double: \"\"", kTrailing},
      {"0,1,\r\n", "t.csv:1:3: Invalid double: \"\"", kTrailing},
      {"0,1, \n", "t.csv:1:3: Invalid double: \" \"", kTrailing},
      {"0,1\n31,2\n\n", "t.csv:3:1: Invalid double: \"\"", kEmptyLine},  // a blank last line
      {"0,1\n  \n31,2\n", "t.csv:2:1: Invalid double: \"  \"", kEmptyLine},
      {"0,1\n,,\n31,2\n", "t.csv:2:1: Invalid double: \"\"", kCommaRow},
      {"0,1\n31,,2\n", "t.csv:2:2: Invalid double: \"\"", kEmptyCell},
      {"0,\"37650.0\"\n", "t.csv:1:2: Invalid double: \"\\\"37650.0\\\"\"", kQuotes},
      {"0,1\n2020-02-01,2\n", "t.csv:2:1: Invalid double: \"2020-02-01\"", kDate},
      {"0,n/a\n", "t.csv:1:2: Invalid double: \"n/a\"", kMissing},
  };
  for (const auto& t : tables) {
    SCOPED_TRACE(t.text);
    EXPECT_THAT([&] { parseStressText(t.text, "t.csv"); },
                ::testing::ThrowsMessage<ConversionError>(
                    ::testing::StrEq(std::string(t.error) + " (" + t.hint + ")")));
  }

  // The hint follows the quoted source; the message stays as it was.
  EXPECT_THAT([&] { textToDouble("0,25", line); },
              ::testing::ThrowsMessage<ConversionError>(::testing::StrEq(
                  "input-cropzones-et_factor.dat:2: Invalid double: \"0,25\" (" + kComma + ")")));
}

TEST(ErrorsQuoted, LongTextIsCutInTheMiddleAtCodePoints) {
  const std::string plain(1000, 'a');
  EXPECT_EQ(cropzone::quoted(plain),
            "\"" + std::string(60, 'a') + "\"...\"" + std::string(60, 'a') + "\" (1000 bytes)");

  std::string accents = "a";
  for (int i = 0; i < 100; ++i) accents += "\u00E9";  // byte 60 falls inside one
  const std::string shown = cropzone::quoted(accents);
  EXPECT_TRUE(isValidUtf8(shown)) << shown;
  EXPECT_THAT(shown, ::testing::EndsWith("\" (201 bytes)"));
  EXPECT_THAT(shown, ::testing::StartsWith("\"a\u00E9"));
}

}  // namespace
}  // namespace cropzone
