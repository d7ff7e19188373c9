// The long sweeps behind the number conversions, on both cores: every double
// a float can be is written as the standard library's to_chars writes it,
// and so are the doubles of a long seeded sweep through every binary
// exponent and every bit pattern; cells of up to 19 digits (the cells the
// one-pass reader takes) read as the C library reads them. A minute or two
// in an optimised build, hence the label slow; the unit tests hold the quick
// part of each.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>

#include "numbers/numbers.h"
#include "reference.h"

namespace cropzone {
namespace {

// Under the sanitizers every step costs several times as much: the sweeps
// take every 64th value there, and all of them in the plain builds.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uint64_t kStride = 64;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::uint64_t kStride = 64;
#else
constexpr std::uint64_t kStride = 1;
#endif
#else
constexpr std::uint64_t kStride = 1;
#endif

constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

// check(i) for every i in [0, count) taken `kStride` at a time, on two
// threads; the smallest i whose check failed, or kNone.
template <typename Check>
std::uint64_t firstFailure(std::uint64_t count, const Check& check) {
  std::atomic<std::uint64_t> first{kNone};
  auto sweep = [&](std::uint64_t begin, std::uint64_t end) {
    for (std::uint64_t i = begin; i < end && i < first.load(std::memory_order_relaxed); i += kStride) {
      if (!check(i)) {
        std::uint64_t seen = first.load();
        while (i < seen && !first.compare_exchange_weak(seen, i)) {
        }
        return;
      }
    }
  };
  const std::uint64_t half = count / 2 / kStride * kStride;
  std::thread second(sweep, half, count);
  sweep(0, half);
  second.join();
  return first.load();
}

// Whether the program writes `value` as to_chars does. (A negative value is
// its magnitude after "-": the unit tests write both signs.)
bool writtenAsToChars(double value) {
  char written[kMaxNumberText];
  char expected[40];
  const char* const end = writeNumber(written, value);
  const char* const expectedEnd = reference::toCharsNumber(expected, value);
  return end - written == expectedEnd - expected &&
         std::memcmp(written, expected, static_cast<std::size_t>(end - written)) == 0;
}

std::uint64_t mix(std::uint64_t x) {  // a bijection of 64-bit numbers
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

TEST(NumbersSweep, EveryFloatIsWrittenAsToCharsWritesIt) {
  constexpr std::uint64_t kFiniteFloats = 0x7F800000;  // the non-negative ones
  const std::uint64_t failed = firstFailure(kFiniteFloats, [](std::uint64_t i) {
    return writtenAsToChars(static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(i))));
  });
  EXPECT_EQ(failed, kNone) << "float bits " << std::hex << failed << ": "
                           << numberToText(std::bit_cast<float>(static_cast<std::uint32_t>(failed)));
}

TEST(NumbersSweep, DoublesOfEveryExponentAreWrittenAsToCharsWritesThem) {
  // 2^14 significands for each of the 2047 binary exponents of the finite
  // doubles, then 2^26 bit patterns: every exponent alike, then every double
  // alike.
  constexpr std::uint64_t kPerExponent = std::uint64_t{1} << 14;
  const std::uint64_t failed = firstFailure(0x7FF * kPerExponent, [](std::uint64_t i) {
    const std::uint64_t biased = i / kPerExponent;
    return writtenAsToChars(std::bit_cast<double>(biased << 52 | (mix(i) >> 12)));
  });
  EXPECT_EQ(failed, kNone) << "step " << failed;
  const std::uint64_t failedBits = firstFailure(std::uint64_t{1} << 26, [](std::uint64_t i) {
    const double value = std::bit_cast<double>(mix(i ^ 0x5DEECE66Dull) >> 1);
    return !std::isfinite(value) || writtenAsToChars(value);
  });
  EXPECT_EQ(failedBits, kNone) << "step " << failedBits;
}

// Cells of 1 to 19 significant digits with the point anywhere (most of them
// of 15 to 19 digits, the values exports hold), read in one pass by the
// program, against the C library's correctly rounded strtod.
TEST(NumbersSweep, PlainCellsReadAsTheCLibraryReadsThem) {
  const std::uint64_t failed = firstFailure(std::uint64_t{1} << 25, [](std::uint64_t i) {
    std::uint64_t bits = mix(i + 0x2800);
    const int digits = bits % 4 == 0 ? 1 + static_cast<int>((bits >> 2) % 19) : 15 + static_cast<int>((bits >> 2) % 5);
    bits = mix(bits);
    char text[80];  // the cell, then a long tail: "," and digits
    int length = 0;
    if (bits & 1) text[length++] = '-';
    const int point = static_cast<int>((bits >> 1) % static_cast<std::uint64_t>(digits + 1));
    std::uint64_t source = mix(bits);
    for (int d = 0; d < digits; ++d) {
      if (d == point) text[length++] = '.';
      text[length++] = static_cast<char>('0' + source % 10);
      source /= 10;
      if (source == 0) source = mix(bits + static_cast<std::uint64_t>(d));
    }
    text[length] = '\0';
    const double expected = std::strtod(text, nullptr);
    // Every other cell is followed by enough bytes for the reader's loads.
    const int tail = (i & 2) != 0 ? 40 : 0;
    text[length] = ',';
    std::memset(text + length + 1, '7', static_cast<std::size_t>(tail));
    double value = 0;
    const char* const end = parseDecimalPrefix(text, text + length + 1 + tail, value);
    return end == text + length && std::bit_cast<std::uint64_t>(value) == std::bit_cast<std::uint64_t>(expected);
  });
  EXPECT_EQ(failed, kNone) << "step " << failed;
}

}  // namespace
}  // namespace cropzone
