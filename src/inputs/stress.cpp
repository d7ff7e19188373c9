#include "inputs/stress.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <vector>

#include "errors.h"
#include "inputs/files.h"
#include "numbers/numbers.h"
#include "two_cores.h"

namespace cropzone {
namespace {

bool endsCell(char c) { return c == ',' || c == '\n' || c == '\r'; }

// Below this size a table is read on one thread; above it, in two parts, each
// on a core of its own. Both give the same table and the same first error.
constexpr std::size_t kTwoPartSize = std::size_t{1} << 20;

// A stretch of whole lines of a table's text, and where its cells and rows
// go in the table.
struct Part {
  std::string_view text;
  std::size_t cells = 0;      // exact: every line has one cell more than commas
  std::size_t rows = 0;
  std::size_t firstCell = 0;  // index in the table of the part's first cell
  std::size_t firstRow = 0;
};

// How often each separator occurs in a text.
struct Separators {
  std::size_t commas = 0, lineFeeds = 0, returns = 0, returnLineFeeds = 0;
};

// Counts the separators one byte at a time.
void countBytes(std::string_view t, std::size_t from, Separators& n) {
  for (std::size_t i = from; i < t.size(); ++i) {
    const char c = t[i];
    n.commas += c == ',';
    n.lineFeeds += c == '\n';
    n.returns += c == '\r';
    n.returnLineFeeds += c == '\n' && i > 0 && t[i - 1] == '\r';
  }
}

#ifdef __SSE2__
// The same sixteen bytes at a time: each compare gives -1 per match, which is
// subtracted into byte counters, summed up before they can overflow.
void countSeparators(std::string_view t, Separators& n) {
  const __m128i comma = _mm_set1_epi8(','), lineFeed = _mm_set1_epi8('\n');
  const __m128i carriageReturn = _mm_set1_epi8('\r');
  const char* p = t.data();
  std::size_t i = 1;  // a block covers bytes i..i+15 and looks back one byte for CR LF
  auto total = [](__m128i counters) {
    const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
    return static_cast<std::size_t>(_mm_cvtsi128_si64(sums)) +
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
    n.returns += total(returns);
    n.returnLineFeeds += total(pairs);
  }
  // Byte 0 and the tail that fills no block.
  if (!t.empty()) {
    countBytes(t.substr(0, 1), 0, n);
    countBytes(t, std::max<std::size_t>(i, 1), n);
  }
}
#else
void countSeparators(std::string_view t, Separators& n) { countBytes(t, 0, n); }
#endif

// Counts the cells and rows of a part exactly, so that the table is sized
// once and each part can fill its own share of it.
void count(Part& part) {
  const std::string_view t = part.text;
  Separators n;
  countSeparators(t, n);
  const std::size_t terminators = n.lineFeeds + n.returns - n.returnLineFeeds;
  const bool openLastLine = !t.empty() && t.back() != '\n' && t.back() != '\r';
  part.rows = terminators + openLastLine;
  part.cells = n.commas + part.rows;
}

// Splits a text into parts of whole lines: at most two, cut just after the
// line end nearest past the middle.
std::vector<Part> splitParts(std::string_view text) {
  if (text.size() < kTwoPartSize) return {Part{text}};
  std::size_t cut = text.size() / 2;
  while (cut < text.size() && text[cut] != '\n' && text[cut] != '\r') ++cut;
  if (cut + 1 >= text.size()) return {Part{text}};
  cut += (text[cut] == '\r' && text[cut + 1] == '\n') ? 2 : 1;
  return {Part{text.substr(0, cut)}, Part{text.substr(cut)}};
}

// Runs `work` on every part, two parts on the two cores.
template <class Work>
void forEachPart(std::vector<Part>& parts, Work work) {
  if (parts.size() == 1) {
    work(parts[0]);
    return;
  }
  runBothHalves([&] { work(parts[0]); }, [&] { work(parts[1]); });
}

// Converts the cells of one part into the table's cells and row starts.
void parsePart(const Part& part, Table& table, const std::string& path) {
  const char* const last = part.text.data() + part.text.size();
  const char* p = part.text.data();
  double* cell = table.cells.data() + part.firstCell;
  std::size_t* rowStart = table.rowStart.data() + part.firstRow;
  std::size_t line = part.firstRow + 1;
  while (p != last) {
    *rowStart++ = static_cast<std::size_t>(cell - table.cells.data());
    std::size_t column = 1;
    for (;;) {  // one cell per turn; the line ends at a line end or the text's end
      double value;
      // Most cells are a bare number right up to the comma: read it in place.
      // Anything else (white space, a word, an empty cell) takes the full
      // rules on the cell's whole text.
      const char* end = parseDecimalPrefix(p, last, value);
      if (end == nullptr || (end != last && !endsCell(*end))) {
        end = p;
        while (end != last && !endsCell(*end)) ++end;
        const std::string_view text(p, static_cast<std::size_t>(end - p));
        if (!parseDouble(text, value)) {
          throw ConversionError("Invalid double", text, std::nullopt, Where{path, line, column});
        }
      }
      *cell++ = value;
      p = end;
      if (p == last) break;
      const char separator = *p++;
      if (separator == ',') {
        ++column;
        continue;  // a comma at the very end still opens an (empty) cell
      }
      if (separator == '\r' && p != last && *p == '\n') ++p;
      break;
    }
    ++line;
  }
}

}  // namespace

std::string stressFileName(std::string_view dataset, std::string_view tag) {
  std::string name = "input-cropzones-";
  name += dataset;
  name += '-';
  name += tag;
  name += ".csv";
  return name;
}

Table parseStressText(std::string_view text, const std::string& path) {
  std::vector<Part> parts = splitParts(text);
  forEachPart(parts, count);
  std::size_t cells = 0, rows = 0;
  for (Part& part : parts) {
    part.firstCell = cells;
    part.firstRow = rows;
    cells += part.cells;
    rows += part.rows;
  }
  Table table;
  table.cells.resize(cells);
  table.rowStart.resize(rows + 1);
  table.rowStart[rows] = cells;
  forEachPart(parts, [&](const Part& part) { parsePart(part, table, path); });
  return table;
}

StressTable readStress(std::string_view dataset, std::string_view tag, Buffer* scratch) {
  StressTable stress{stressFileName(dataset, tag), {}};
  Buffer bytes = loadFile(stress.path, scratch != nullptr ? std::move(*scratch) : Buffer{});
  stress.table = parseStressText(decodeUtf8(bytes.view(), stress.path), stress.path);
  if (scratch != nullptr) *scratch = std::move(bytes);
  return stress;
}

}  // namespace cropzone
