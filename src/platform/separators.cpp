// The separator count of a stress table's text: sixteen bytes at a time with
// SSE2 where the processor has it (every x86-64), one byte at a time
// elsewhere. Both give the same counts.
#include "platform/platform.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include <algorithm>

namespace cropzone::platform {
namespace {

// Counts the separators of t[from..] one byte at a time into `n`; byte `from`
// pairs with the byte before it.
void countBytes(std::string_view t, std::size_t from, Separators& n) noexcept {
  for (std::size_t i = from; i < t.size(); ++i) {
    const char c = t[i];
    n.commas += c == ',';
    n.lineFeeds += c == '\n';
    n.carriageReturns += c == '\r';
    n.crLfPairs += c == '\n' && i > 0 && t[i - 1] == '\r';
  }
}

}  // namespace

Separators countSeparatorsBytewise(std::string_view t) noexcept {
  Separators n;
  countBytes(t, 0, n);
  return n;
}

#if defined(__SSE2__) || defined(_M_X64)
// Each compare gives -1 per match, which is subtracted into byte counters;
// those are summed up before they can overflow (255 rounds).
Separators countSeparators(std::string_view t) noexcept {
  Separators n;
  const __m128i comma = _mm_set1_epi8(','), lineFeed = _mm_set1_epi8('\n');
  const __m128i carriageReturn = _mm_set1_epi8('\r');
  const char* p = t.data();
  std::size_t i = 1;  // a block covers bytes i..i+15 and looks back one byte for CR LF
  auto total = [](__m128i counters) {
    const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
    return static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
           static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
  };
  while (i + 16 <= t.size()) {
    __m128i commas = _mm_setzero_si128(), lineFeeds = commas, returns = commas, pairs = commas;
    for (int round = 0; round < 255 && i + 16 <= t.size(); ++round, i += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i - 1));
      const __m128i isLineFeed = _mm_cmpeq_epi8(bytes, lineFeed);
      commas = _mm_sub_epi8(commas, _mm_cmpeq_epi8(bytes, comma));
      lineFeeds = _mm_sub_epi8(lineFeeds, isLineFeed);
      returns = _mm_sub_epi8(returns, _mm_cmpeq_epi8(bytes, carriageReturn));
      pairs = _mm_sub_epi8(pairs, _mm_and_si128(isLineFeed, _mm_cmpeq_epi8(before, carriageReturn)));
    }
    n.commas += total(commas);
    n.lineFeeds += total(lineFeeds);
    n.carriageReturns += total(returns);
    n.crLfPairs += total(pairs);
  }
  // Byte 0 and the tail that fills no block.
  if (!t.empty()) {
    countBytes(t.substr(0, 1), 0, n);
    countBytes(t, std::max<std::size_t>(i, 1), n);
  }
  return n;
}
#else
Separators countSeparators(std::string_view t) noexcept { return countSeparatorsBytewise(t); }
#endif

}  // namespace cropzone::platform
