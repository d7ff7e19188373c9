// Writing a double in its shortest exact form: the fewest significant digits
// that read back as the same double, of those the digits nearest to it (ties
// to an even last digit), laid out as the standard library's to_chars lays
// them out, so that every build writes the same bytes whatever its library.
//
// The digits come from the Schubfach method (R. Giulietti, "The Schubfach way
// to render doubles", 2020). A double v = c * 2^q rounds from every real in
// its rounding interval, which is 2^q wide (3/4 of that just above a power of
// two). With k = floor(log10(2^q)), 10^k is no wider than the interval and
// 10^(k+1) is wider: the interval holds one or two multiples of 10^k, and at
// most one of 10^(k+1). The shortest digits are that one multiple of 10^(k+1)
// when the interval holds it, else the multiple of 10^k nearest to v. Each
// test needs the interval's ends times 10^-k only to the nearest integer and
// whether they are one: a 126-bit multiple of 10^-k (one product of 64 by 128
// bits per end) gives exactly that, rounded to odd, for every double.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "numbers/numbers.h"
#include "numbers/wide.h"

namespace cropzone {
namespace {

using numbers::multiply;

// The binary64 format.
constexpr int kSignificandBits = 52;
constexpr int kExponentBias = 1075;  // v = c * 2^(biased exponent - kExponentBias)
constexpr int kMinExponent = -1074;  // q of the subnormals
constexpr int kMaxExponent = 971;    // q of the largest doubles
constexpr std::uint64_t kHiddenBit = std::uint64_t{1} << kSignificandBits;

// floor(log10(2^e)), floor(log10(3/4 * 2^e)) and floor(log2(10^e)), exact
// for |e| up to a few thousand, far more than a double's exponents need.
constexpr int floorLog10Pow2(int e) {
  return static_cast<int>((std::int64_t{e} * 661971961083) >> 41);
}
constexpr int floorLog10ThreeQuartersPow2(int e) {
  return static_cast<int>((std::int64_t{e} * 661971961083 - 274743187321) >> 41);
}
constexpr int floorLog2Pow10(int e) {
  return static_cast<int>((std::int64_t{e} * 913124641741) >> 38);
}

constexpr int kMinK = floorLog10Pow2(kMinExponent);  // -324
constexpr int kMaxK = floorLog10Pow2(kMaxExponent);  // 292

// g = floor(10^-k * 2^(125 - floorLog2Pow10(-k))) + 1, a 126-bit number just
// above 10^-k scaled into [2^125, 2^126), kept as high * 2^63 + low.
struct ScaledPower {
  std::uint64_t high;  // g >> 63
  std::uint64_t low;   // g mod 2^63
};

// A natural number of 36 limbs of 32 bits, least significant first: room for
// 10^324 (1077 bits) and 2^1024; only for building the table at compile time.
struct Natural {
  std::array<std::uint32_t, 36> limbs{};

  constexpr void multiplyBy(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : limbs) {
      const std::uint64_t product = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
  }
  constexpr void divideBy(std::uint32_t divisor) {
    std::uint64_t remainder = 0;
    for (std::size_t i = limbs.size(); i-- > 0;) {
      const std::uint64_t current = (remainder << 32) | limbs[i];
      limbs[i] = static_cast<std::uint32_t>(current / divisor);
      remainder = current % divisor;
    }
  }
  constexpr int bitLength() const {
    for (std::size_t i = limbs.size(); i-- > 0;) {
      if (limbs[i] != 0) return static_cast<int>(32 * i + std::bit_width(limbs[i]));
    }
    return 0;
  }
  // Bits [from, from + count) as a number (count at most 63); bits below
  // bit 0 are zeros, so a negative `from` shifts the number left.
  constexpr std::uint64_t bits(int from, int count) const {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
      const int bit = from + i;
      const bool set = bit >= 0 && ((limbs[static_cast<std::size_t>(bit / 32)] >> (bit % 32)) & 1) != 0;
      value = (value << 1) | (set ? 1 : 0);
    }
    return value;
  }
};

// The 126 bits of `n` from bit `from` on, plus one.
constexpr ScaledPower topBitsPlusOne(const Natural& n, int from) {
  ScaledPower g{n.bits(from + 63, 63), n.bits(from, 63) + 1};
  if (g.low >> 63 != 0) {  // the one carried into the high part
    g.low = 0;
    ++g.high;
  }
  return g;
}

// g for every k from kMinK to kMaxK. For 10^m with m = -k >= 0, the exact
// power's top 126 bits plus one. For m < 0, floor(2^(125 - e) / 10^-m) with
// e = floorLog2Pow10(m) is floor(2^(125 - e + m) / 5^-m), taken from
// floor(2^1024 / 5^-m), which dividing 2^1024 by 5 again and again gives
// exactly (the floor of a floor divided by an integer is the floor of the
// quotient).
constexpr std::array<ScaledPower, kMaxK - kMinK + 1> makeScaledPowers() {
  std::array<ScaledPower, kMaxK - kMinK + 1> table{};
  Natural power;  // 10^m
  power.limbs[0] = 1;
  for (int m = 0; m <= -kMinK; ++m) {
    table[static_cast<std::size_t>(-m - kMinK)] = topBitsPlusOne(power, power.bitLength() - 1 - 125);
    power.multiplyBy(10);
  }
  constexpr int kNumeratorBits = 1024;
  Natural quotient;  // floor(2^1024 / 5^m)
  quotient.limbs[kNumeratorBits / 32] = 1;
  for (int m = 1; m <= kMaxK; ++m) {
    quotient.divideBy(5);
    const int shift = kNumeratorBits - (125 - floorLog2Pow10(-m) - m);
    table[static_cast<std::size_t>(m - kMinK)] = topBitsPlusOne(quotient, shift);
  }
  return table;
}

constexpr std::array<ScaledPower, kMaxK - kMinK + 1> kScaledPowers = makeScaledPowers();
static_assert(kScaledPowers[-kMinK].high == std::uint64_t{1} << 62 &&
                  kScaledPowers[-kMinK].low == 1,
              "10^0 scales to 2^125, plus one");

// g * x / 2^127 rounded to odd: its integer part, with the lowest bit set
// when the quotient is not a whole number. x is below 2^63.
std::uint64_t roundToOdd(const ScaledPower& g, std::uint64_t x) {
  constexpr std::uint64_t kLow63 = (std::uint64_t{1} << 63) - 1;
  const std::uint64_t lowProduct = multiply(g.low, x).high;
  const numbers::Wide highProduct = multiply(g.high, x);
  const std::uint64_t middle = (highProduct.low >> 1) + lowProduct;
  const std::uint64_t whole = highProduct.high + (middle >> 63);
  return whole | (((middle & kLow63) + kLow63) >> 63);
}

// A positive decimal: significand * 10^exponent.
struct Decimal {
  std::uint64_t significand;
  int exponent;
};

// The shortest decimal of c * 2^q that reads back as the same double, nearest
// to it of those, ties to an even significand; the significand may end in
// zeros.
Decimal shortestDecimal(std::uint64_t c, int q) {
  const std::uint64_t open = c & 1;  // an odd significand's interval excludes its ends
  const std::uint64_t center = c << 2;
  const std::uint64_t right = center + 2;
  std::uint64_t left;
  int k;
  if (c != kHiddenBit || q == kMinExponent) {
    left = center - 2;
    k = floorLog10Pow2(q);
  } else {  // just above a power of two the double below is half as far
    left = center - 1;
    k = floorLog10ThreeQuartersPow2(q);
  }
  const int shift = q + floorLog2Pow10(-k) + 2;
  const ScaledPower& g = kScaledPowers[static_cast<std::size_t>(k - kMinK)];
  // 4 * v * 10^-k and the interval's ends, rounded to odd: compared with a
  // multiple of 4 they order as the exact values do.
  const std::uint64_t v = roundToOdd(g, center << shift);
  const std::uint64_t low = roundToOdd(g, left << shift);
  const std::uint64_t high = roundToOdd(g, right << shift);
  const std::uint64_t s = v >> 2;
  if (s >= 10) {
    // A multiple of 10^(k+1) in the interval: at most one fits, and it is
    // the shortest.
    const std::uint64_t down = s / 10 * 10;
    const std::uint64_t up = down + 10;
    const bool downIn = low + open <= down << 2;
    const bool upIn = (up << 2) + open <= high;
    if (downIn != upIn) return {downIn ? down : up, k};
  }
  const std::uint64_t t = s + 1;
  const bool sIn = low + open <= s << 2;
  const bool tIn = (t << 2) + open <= high;
  if (sIn != tIn) return {sIn ? s : t, k};
  // Both are in: the nearer to v, the even one on a tie.
  const auto toMidpoint = static_cast<std::int64_t>(v - ((s + t) << 1));
  return {toMidpoint < 0 || (toMidpoint == 0 && (s & 1) == 0) ? s : t, k};
}

constexpr std::uint64_t kPowersOfTen[] = {1,
                                          10,
                                          100,
                                          1000,
                                          10000,
                                          100000,
                                          1000000,
                                          10000000,
                                          100000000,
                                          1000000000,
                                          10000000000,
                                          100000000000,
                                          1000000000000,
                                          10000000000000,
                                          100000000000000,
                                          1000000000000000,
                                          10000000000000000,
                                          100000000000000000};

// The number of decimal digits of `n`, 1 to 17.
int digitCount(std::uint64_t n) {
  const int guess = (static_cast<int>(std::bit_width(n | 1)) * 1233) >> 12;  // bits * log10(2), at most one short
  return guess + (n >= kPowersOfTen[guess] ? 1 : 0);
}

// The eight digits of `value` (below 10^8) as eight bytes, the first digit in
// the lowest: the halves, quarters and digits split in parallel lanes, each
// division by 100 or 10 a multiplication that is exact in its range.
std::uint64_t eightDigits(std::uint64_t value) {
  std::uint64_t lanes = (value / 10000) | ((value % 10000) << 32);
  const std::uint64_t hundreds = ((lanes * 10486) >> 20) & 0x0000007F0000007Full;
  lanes = hundreds | ((lanes - hundreds * 100) << 16);
  const std::uint64_t tens = ((lanes * 103) >> 10) & 0x000F000F000F000Full;
  lanes = tens | ((lanes - tens * 10) << 8);
  return lanes + 0x3030303030303030ull;
}

void storeEightDigits(char* out, std::uint64_t value) {
  std::uint64_t text = eightDigits(value);
  if constexpr (std::endian::native == std::endian::big) {
    std::uint64_t swapped = 0;
    for (int i = 0; i < 8; ++i, text >>= 8) swapped = (swapped << 8) | (text & 0xFF);
    text = swapped;
  }
  std::memcpy(out, &text, 8);
}

// Room for 17 digits, and for 24 bytes to be copied from any of them.
constexpr std::size_t kDigitsRoom = 40;
constexpr int kMaxDigits = 17;

// Writes the `count` digits of `n` so that the last lands at index 16 of
// `buffer`, and returns where the first is.
const char* writeDigits(char* buffer, std::uint64_t n, int count) {
  if (count <= 8) {
    storeEightDigits(buffer + 9, n);
  } else {
    const std::uint64_t upper = n / 100000000;
    buffer[0] = static_cast<char>('0' + upper / 100000000);
    storeEightDigits(buffer + 1, upper % 100000000);
    storeEightDigits(buffer + 9, n % 100000000);
  }
  return buffer + kMaxDigits - count;
}

template <std::size_t N>
void copyBytes(char* out, const char* from) {
  std::memcpy(out, from, N);
}

// The exact digits of the whole number c * 2^q (q >= 0, below 10^23),
// doubling a decimal q times: a whole double past 2^53 written without an
// exponent shows its exact value, as printf's "%f" would, rather than its
// shortest digits followed by zeros.
char* writeWholeNumber(char* out, std::uint64_t c, int q) {
  std::array<std::uint8_t, 32> digits{};  // least significant first
  std::size_t count = 0;
  for (; c != 0; c /= 10) digits[count++] = static_cast<std::uint8_t>(c % 10);
  for (int i = 0; i < q; ++i) {
    unsigned carry = 0;
    for (std::size_t j = 0; j < count; ++j) {
      const unsigned doubled = digits[j] * 2u + carry;
      digits[j] = static_cast<std::uint8_t>(doubled % 10);
      carry = doubled / 10;
    }
    if (carry != 0) digits[count++] = static_cast<std::uint8_t>(carry);
  }
  while (count > 0) *out++ = static_cast<char>('0' + digits[--count]);
  return out;
}

// Lays out significand * 10^exponent (trailing zeros allowed) as to_chars
// does with no format given: fixed notation when it is no longer than
// scientific, else scientific with at least two exponent digits. `c` and `q`
// are the double's own, for whole numbers past 2^53. Adds ".0" where the
// text would read as an integer. Writes at most 30 bytes from `out`.
char* layOut(char* out, std::uint64_t significand, int exponent, std::uint64_t c, int q) {
  while (significand % 10 == 0) {
    significand /= 10;
    ++exponent;
  }
  const int count = digitCount(significand);
  const int scientificExponent = exponent + count - 1;
  const int scientificLength = count + (count > 1 ? 1 : 0) + 2 +
                               (scientificExponent >= 100 || scientificExponent <= -100 ? 3 : 2);
  const int fixedLength = exponent >= 0           ? count + exponent
                          : count + exponent > 0  ? count + 1
                                                  : 2 - exponent;
  char buffer[kDigitsRoom];
  const char* const digits = writeDigits(buffer, significand, count);
  if (fixedLength <= scientificLength) {
    if (exponent >= 0) {  // a whole number: at most 22 digits
      if (exponent > 0 && q >= 0) {
        out = writeWholeNumber(out, c, q);
      } else {
        copyBytes<24>(out, digits);
        std::memcpy(out + count, "00000000", 8);  // exponent is at most 5 here
        out += count + exponent;
      }
      std::memcpy(out, ".0", 2);
      return out + 2;
    }
    const int whole = count + exponent;
    if (whole > 0) {  // the point among the digits
      const int fraction = -exponent;
      copyBytes<16>(out, digits);
      out[whole] = '.';
      if (fraction > 8) {
        copyBytes<16>(out + whole + 1, digits + whole);
      } else {
        copyBytes<8>(out + whole + 1, digits + whole);
      }
      return out + count + 1;
    }
    const int zeros = -whole;  // "0." and at most 3 zeros before the digits
    std::memcpy(out, "0.000000", 8);
    copyBytes<24>(out + 2 + zeros, digits);
    return out + 2 + zeros + count;
  }
  out[0] = digits[0];
  if (count > 1) {
    out[1] = '.';
    copyBytes<16>(out + 2, digits + 1);
    out += count + 1;
  } else {
    out += 1;
  }
  out[0] = 'e';
  out[1] = scientificExponent < 0 ? '-' : '+';
  auto magnitude = static_cast<unsigned>(scientificExponent < 0 ? -scientificExponent : scientificExponent);
  out += 2;
  if (magnitude >= 100) {
    *out++ = static_cast<char>('0' + magnitude / 100);
    magnitude %= 100;
  }
  out[0] = static_cast<char>('0' + magnitude / 10);
  out[1] = static_cast<char>('0' + magnitude % 10);
  return out + 2;
}

}  // namespace

char* writeNumber(char* out, double value) noexcept {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const auto biased = static_cast<int>((bits >> kSignificandBits) & 0x7FF);
  const std::uint64_t fraction = bits & (kHiddenBit - 1);
  if (biased == 0x7FF) {
    const std::string_view text = fraction != 0 ? "NaN" : (bits >> 63) != 0 ? "-Infinity" : "Infinity";
    return std::copy(text.begin(), text.end(), out);
  }
  if ((bits >> 63) != 0) *out++ = '-';
  if (biased == 0) {
    if (fraction == 0) {
      std::memcpy(out, "0.0", 3);
      return out + 3;
    }
    const Decimal d = shortestDecimal(fraction, kMinExponent);  // subnormal
    return layOut(out, d.significand, d.exponent, fraction, kMinExponent);
  }
  const std::uint64_t c = kHiddenBit | fraction;
  const int q = biased - kExponentBias;
  // A whole number below 2^53 is its own shortest decimal.
  if (q < 0 && q > -(kSignificandBits + 1)) {
    const std::uint64_t whole = c >> -q;
    if (whole << -q == c) return layOut(out, whole, 0, c, q);
  }
  const Decimal d = shortestDecimal(c, q);
  return layOut(out, d.significand, d.exponent, c, q);
}

}  // namespace cropzone
