// Reading inputs: line splitting and UTF-8 on strings, stress-table cells on
// strings, whole-file reads on a handful of tiny files, and the conversion of
// the ten scalars.

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "errors.h"
#include "inputs/files.h"
#include "inputs/run_inputs.h"
#include "inputs/stress.h"
#include "numbers/numbers.h"
#include "table.h"
#include "test_support.h"

namespace cropzone {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::Property;
using ::testing::StrEq;
using ::testing::Throws;
using Lines = std::vector<std::string_view>;
using Rows = std::vector<std::vector<std::uint64_t>>;

constexpr double kInf = std::numeric_limits<double>::infinity();

std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

// The table's rows as bit patterns, so that -0 and NaN compare exactly.
Rows rowBits(const Table& table) {
  Rows rows;
  for (std::size_t i = 0; i < rowCount(table); ++i) {
    std::vector<std::uint64_t> cells;
    for (const double cell : row(table, i)) cells.push_back(bits(cell));
    rows.push_back(cells);
  }
  return rows;
}

// The same for rows written out in a test.
Rows rowBits(const std::vector<std::vector<double>>& table) {
  Rows rows;
  for (const auto& cells : table) {
    rows.emplace_back();
    for (const double cell : cells) rows.back().push_back(bits(cell));
  }
  return rows;
}

// Matches the ConversionError of a stress-table cell or parameter line.
::testing::Matcher<const ConversionError&> invalidDouble(const std::string& source,
                                                         const std::string& path,
                                                         std::size_t line, std::size_t column) {
  return AllOf(Field(&ConversionError::message, "Invalid double"),
               Field(&ConversionError::source, source),
               Field(&ConversionError::position, std::nullopt),
               Field(&ConversionError::where,
                     AllOf(Field(&Where::path, path), Field(&Where::line, line),
                           Field(&Where::column, column))));
}

// ------------------------------------------------------------- line splitting

TEST(InputsSplitLines, Table) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},             // a final terminator starts no further line
      {"a\n\n", {"a", ""}},       // two at the end: one empty last line
      {"\n", {""}},               // a terminator at the start: empty line 0
      {"\na", {"", "a"}},
      {"a\r\nb", {"a", "b"}},     // CRLF is one terminator
      {"a\rb", {"a", "b"}},       // a lone CR ends a line
      {"a\r", {"a"}},
      {"\r\n", {""}},
      {"a\n\rb", {"a", "", "b"}}, // LF CR is two terminators
      {"a\r\r\nb", {"a", "", "b"}},
      {"a\r\n\r\nb\r\n", {"a", "", "b"}},
      {" a \t", {" a \t"}},       // lines are not trimmed
      // No other character ends a line.
      {"a\vb\fc", {"a\vb\fc"}},
      {"a\u0085b\u2028c\u2029d", {"a\u0085b\u2028c\u2029d"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(cropzone::quoted(c.text));
    const Lines lines = splitLines(c.text);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end()), c.lines);
  }
}

TEST(InputsSplitLines, NextLineSaysWhereTheNextOneStarts) {
  struct Case {
    std::string text;
    std::size_t pos;
    std::string line;
    std::size_t next;
  };
  const Case cases[] = {
      {"a", 0, "a", 1},         {"a\nb", 0, "a", 2},    {"a\r\nb", 0, "a", 3},
      {"a\rb", 0, "a", 2},      {"a\r\nb", 3, "b", 4},  {"a\n\rb", 2, "", 3},
      {"ab\r", 1, "b", 3},      {"x\r\n", 1, "", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(cropzone::quoted(c.text) + " from " + std::to_string(c.pos));
    const LineSpan span = nextLine(c.text, c.pos);
    EXPECT_EQ(span.line, c.line);
    EXPECT_EQ(span.next, c.next);
  }
}

TEST(InputsSplitLines, CrLfAndLfGiveTheSameList) {
  const std::string lf = "0.5\n\n 1 \nx\n";
  std::string crlf;
  for (const char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::string cr = lf;
  for (char& c : cr) c = c == '\n' ? '\r' : c;
  EXPECT_EQ(splitLines(crlf), splitLines(lf));
  EXPECT_EQ(splitLines(cr), splitLines(lf));
  EXPECT_THAT(splitLines(lf), ElementsAre("0.5", "", " 1 ", "x"));
}

// ---------------------------------------------------------------------- UTF-8

TEST(InputsUtf8, ValidationTable) {
  struct Case {
    std::string bytes;
    bool valid;
    const char* reason;
  };
  const Case cases[] = {
      {"", true, "empty"},
      {"0.5,1\n", true, "ASCII"},
      {"\xC2\x80", true, "U+0080, smallest two-byte"},
      {"\xDF\xBF", true, "U+07FF, largest two-byte"},
      {"\xE0\xA0\x80", true, "U+0800, smallest three-byte"},
      {"\xED\x9F\xBF", true, "U+D7FF, just below the surrogates"},
      {"\xEE\x80\x80", true, "U+E000, just above the surrogates"},
      {"\xEF\xBB\xBF", true, "U+FEFF, the byte-order mark"},
      {"\xEF\xBF\xBF", true, "U+FFFF, largest three-byte"},
      {"\xF0\x90\x80\x80", true, "U+10000, smallest four-byte"},
      {"\xF4\x8F\xBF\xBF", true, "U+10FFFF, the largest code point"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E", true, "mixed"},
      {"abcdefgh\xC3\xA9" "abcdefgh", true, "multi-byte between ASCII runs"},
      {"\xC0\x80", false, "overlong NUL in two bytes"},
      {"\xC1\xBF", false, "overlong U+007F"},
      {"\xE0\x80\x80", false, "overlong NUL in three bytes"},
      {"\xE0\x9F\xBF", false, "overlong U+07FF"},
      {"\xF0\x80\x80\x80", false, "overlong NUL in four bytes"},
      {"\xF0\x8F\xBF\xBF", false, "overlong U+FFFF"},
      {"\xED\xA0\x80", false, "U+D800, a surrogate"},
      {"\xED\xBF\xBF", false, "U+DFFF, a surrogate"},
      {"\xF4\x90\x80\x80", false, "U+110000, above the largest code point"},
      {"\xF5\x80\x80\x80", false, "lead byte F5"},
      {"\xFE", false, "byte FE"},
      {"\xFF", false, "byte FF"},
      {"\xC3", false, "truncated two-byte at the end"},
      {"\xE2\x82", false, "truncated three-byte at the end"},
      {"\xF0\x9D\x84", false, "truncated four-byte at the end"},
      {"\xE2\x82" "A", false, "three-byte cut short by ASCII"},
      {"\xF0\x9D\x41\x9E", false, "bad third byte"},
      {"\xC3\xC3\xA9", false, "a lead where a continuation belongs"},
      {"\x80", false, "stray continuation"},
      {"a\xBF" "b", false, "stray continuation inside ASCII"},
      {"abcdefg\x80" "abcdefgh", false, "stray continuation at the end of an 8-byte block"},
      {"abcdefghijklmno\xC3", false, "truncated after a long ASCII run"},
      {"\xC3\xA9\x80", false, "continuation after a complete sequence"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    EXPECT_EQ(isValidUtf8(c.bytes), c.valid);
  }
}

TEST(InputsUtf8, ByteOrderMarkSkippedOnlyAtTheVeryStart) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"\xEF\xBB\xBF", ""},
      {"\xEF\xBB\xBF" "1\n", "1\n"},
      {"1\xEF\xBB\xBF", "1\xEF\xBB\xBF"},
      {"\n\xEF\xBB\xBF" "1", "\n\xEF\xBB\xBF" "1"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF" "1", "\xEF\xBB\xBF" "1"},  // only one is skipped
      {" \xEF\xBB\xBF", " \xEF\xBB\xBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(cropzone::quoted(c.bytes));
    EXPECT_EQ(decodeUtf8(c.bytes, "f.dat"), c.text);
  }
}

TEST(InputsUtf8, MalformedBytesNameTheFile) {
  EXPECT_THAT([] { decodeUtf8("1\n\xC0\x80\n", "input-cropzones-et_factor.dat"); },
              Throws<FileError>(AllOf(
                  Field(&FileError::message, "Failed to decode data using encoding 'utf-8'"),
                  Field(&FileError::path, "input-cropzones-et_factor.dat"),
                  Field(&FileError::errorNumber, 0),
                  Property(&FileError::what,
                           StrEq("input-cropzones-et_factor.dat:2: Failed to decode data using "
                                 "encoding 'utf-8'")))));
}

// The report names the line of the first byte that is not UTF-8, counted as
// the lines are split, and in a table also its cell.
TEST(InputsUtf8, MalformedBytesNameTheirLineAndCell) {
  struct Case {
    const char* what;
    std::string_view bytes;
    TextLayout layout;
    std::size_t line, cell;
  };
  const Case cases[] = {
      {"first byte", "\xFF", TextLayout::kLines, 1, 0},
      {"after a byte-order mark", "\xEF\xBB\xBF" "1,\xE9", TextLayout::kCells, 1, 2},
      {"after LF, CRLF and a lone CR", "a\nb\r\nc\rd,e,\xE9t\xE9\n", TextLayout::kCells, 4, 3},
      {"an empty line between LF CR", "1\n\r\xC3", TextLayout::kLines, 3, 0},
      {"a truncated sequence at a line's end", "0,1\n31,2\xE2\x82\n62,3\n", TextLayout::kCells, 2, 2},
      {"valid text before, a lone continuation byte", "0,\xC3\xA9\n\x80", TextLayout::kCells, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THAT([&] { decodeUtf8(c.bytes, "t.csv", c.layout); },
                Throws<FileError>(AllOf(Field(&FileError::line, c.line),
                                        Field(&FileError::column, c.cell))));
  }
}

// -------------------------------------------------------------- stress cells

constexpr auto kCsv = "input-cropzones-et-irr-S1.csv";

TEST(InputsStressText, AcceptedTables) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string text;
    std::vector<std::vector<double>> rows;
  };
  const Case cases[] = {
      {"", {}},
      {"1", {{1}}},
      {"1\n", {{1}}},
      {"1\r\n", {{1}}},
      {" 1 , 2", {{1, 2}}},
      {"0,10.0\n31,5.0\n", {{0, 10}, {31, 5}}},
      {"0,10.0\r\n31,5.0\r\n", {{0, 10}, {31, 5}}},
      {"0,1\r31,2", {{0, 1}, {31, 2}}},
      {"1,2,3\n4\n5,6\n", {{1, 2, 3}, {4}, {5, 6}}},  // rows of different lengths
      {"-0,0,-0.0", {{-0.0, 0.0, -0.0}}},
      {"1e5,1E-2,.5,5.,2.5e-3,-1e+3", {{1e5, 1e-2, 0.5, 5, 2.5e-3, -1e3}}},
      {"Infinity,-Infinity,NaN,-NaN", {{kInf, -kInf, nan, nan}}},
      {"\t1\t,\u00A02.5\u3000,\uFEFF3", {{1, 2.5, 3}}},
      {"1e400,-1e-400", {{kInf, -0.0}}},
      {"0.1000000000000000055511151231257827", {{0.1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(cropzone::quoted(c.text));
    EXPECT_EQ(rowBits(parseStressText(c.text, kCsv)), rowBits(c.rows));
  }
}

TEST(InputsStressText, FirstBadCellEndsTheRead) {
  struct Case {
    std::string text;
    std::string source;
    std::size_t line;
    std::size_t column;
  };
  const Case cases[] = {
      {"1,", "", 1, 2},                 // a trailing comma opens an empty cell
      {"1,\n2", "", 1, 2},
      {",,", "", 1, 1},
      {",1", "", 1, 1},
      {"1,,2", "", 1, 2},
      {"time,a\n0,1", "time", 1, 1},    // a header is no number
      {"0,1\ntime,a", "time", 2, 1},
      {"1,2\n\n3,4", "", 2, 1},         // a blank line is one empty cell
      {"1\n2\n\n", "", 3, 1},           // two terminators at the end
      {"1\r\n2\r\n\r\n", "", 3, 1},
      {"1\n\r2", "", 2, 1},
      {"\n1", "", 1, 1},
      {"\"1\",2", "\"1\"", 1, 1},       // quotes stay part of the cell
      {"1,\"2\"", "\"2\"", 1, 2},
      {"\"1,2\"", "\"1", 1, 1},
      {"0, x ,y", " x ", 1, 2},         // the whole cell, spaces included
      {"0,-inf", "-inf", 1, 2},
      {"0,inf", "inf", 1, 2},
      {"0,1e", "1e", 1, 2},
      {"0,1e,2", "1e", 1, 2},
      {"0,1e5x", "1e5x", 1, 2},
      {"0,1e5x,2", "1e5x", 1, 2},
      {"0,1e+\n", "1e+", 1, 2},
      {"0,1 5", "1 5", 1, 2},
      {"0,1.2.3", "1.2.3", 1, 2},
      {"0,+2", "+2", 1, 2},
      {"0,--2", "--2", 1, 2},
      {"0,1e0000000000000000001", "1e0000000000000000001", 1, 2},
      {"0;1", "0;1", 1, 1},
      {"0,1\n0,1,2,3,\n", "", 2, 5},
      {"0,Infinityx", "Infinityx", 1, 2},
      {"0,1\u00A0\u00A0x", "1\u00A0\u00A0x", 1, 2},
      {"x,y\n", "x", 1, 1},            // reading order: the first one wins
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(cropzone::quoted(c.text));
    EXPECT_THAT([&] { parseStressText(c.text, kCsv); },
                Throws<ConversionError>(invalidDouble(c.source, kCsv, c.line, c.column)));
  }
  EXPECT_THAT([] { parseStressText("0,1\n31,x\n", kCsv); },
              ::testing::ThrowsMessage<ConversionError>(
                  StrEq("input-cropzones-et-irr-S1.csv:2:2: Invalid double: \"x\"")));
}

// A large table is read in two parts of whole lines, on two threads. The
// table and the first error must be those of reading it from start to end,
// whatever the line ends at the cut and whichever part holds the bad cells.
TEST(InputsStressText, TwoPartsReadAsOne) {
  // About 2 MB: rows of different lengths, so that the cut lands anywhere.
  std::vector<std::vector<double>> expected;
  std::string lf, crlf;
  for (int r = 0; r < 40000; ++r) {
    std::vector<double> row{static_cast<double>(r)};
    std::string line = std::to_string(r);
    for (int c = 0; c < 1 + r % 7; ++c) {
      const double value = r * 0.001 + c;
      row.push_back(value);
      line += ',';
      line += numberToText(value);
    }
    expected.push_back(row);
    lf += line + "\n";
    crlf += line + "\r\n";
  }
  ASSERT_GT(lf.size(), std::size_t{1} << 20);
  for (const std::string* text : {&lf, &crlf}) {
    SCOPED_TRACE(text == &lf ? "LF" : "CRLF");
    const Table table = parseStressText(*text, kCsv);
    EXPECT_EQ(rowBits(table), rowBits(expected));
    EXPECT_EQ(table.rowStart.back(), table.cells.size());
    // The readers of a run of rows, in two parts too.
    Table rows;
    parseStressRows(*text, kCsv, 1, rows, kTwoPartSize);
    EXPECT_EQ(rowBits(rows), rowBits(expected));
    RowTimes times;
    parseStressTimes(*text, kCsv, 1, times, kTwoPartSize);
    ASSERT_EQ(times.times.size(), expected.size());
    for (std::size_t r = 0; r < expected.size(); ++r) {
      ASSERT_EQ(times.times[r], expected[r][0]) << r;
      ASSERT_EQ(times.cells[r], expected[r].size()) << r;
    }
  }
  // Bad cells near the end of each part: the one in the first part wins; a
  // bad cell only in the second part reports its line counted from the start.
  auto spoil = [&](std::string text, std::size_t line) {
    std::size_t pos = 0;
    for (std::size_t l = 1; l < line; ++l) pos = text.find('\n', pos) + 1;
    text.replace(pos, text.find(',', pos) - pos, "bad");
    return text;
  };
  const std::string both = spoil(spoil(lf, 39990), 19000);
  const std::string second = spoil(lf, 39990);
  const std::function<void(const std::string&)> readers[] = {
      [](const std::string& text) { parseStressText(text, kCsv); },
      [](const std::string& text) {
        Table rows;
        parseStressRows(text, kCsv, 1, rows, kTwoPartSize);
      },
      [](const std::string& text) {
        RowTimes times;
        parseStressTimes(text, kCsv, 1, times, kTwoPartSize);
      },
  };
  for (const auto& read : readers) {
    EXPECT_THAT([&] { read(both); }, Throws<ConversionError>(invalidDouble("bad", kCsv, 19000, 1)));
    EXPECT_THAT([&] { read(second); }, Throws<ConversionError>(invalidDouble("bad", kCsv, 39990, 1)));
  }
}

// Random texts of digits, points, commas and line ends of every kind, long
// enough to take the block-wise separator count: the table must be the one
// the plain rules give (lines, then cells at every comma, then numbers).
TEST(InputsStressText, AgreesWithThePlainRulesOnRandomTexts) {
  std::mt19937 random(20261215);
  const char* const ends[] = {"\n", "\r", "\r\n"};
  for (int round = 0; round < 3000; ++round) {
    // Lines of numbers with any line end; now and then a defect (an empty
    // cell, an empty line, a stray point) that the rules must reject.
    std::string text;
    for (int line = 0, lines = static_cast<int>(random() % 12); line < lines; ++line) {
      for (int cell = 0, cells = 1 + static_cast<int>(random() % 6); cell < cells; ++cell) {
        if (cell > 0) text += ',';
        text += std::to_string(random() % 100000);
        if (random() % 3 == 0) {
          text += '.';
          text += std::to_string(random() % 1000);
        }
        if (random() % 200 == 0) text += random() % 2 ? "," : ".";
      }
      if (line + 1 < lines || random() % 2) text += ends[random() % 3];
      if (random() % 100 == 0) text += ends[random() % 3];
    }
    if (round % 100 == 0) text = std::string(1 << 20, '1') + "\r\n" + text;  // two parts
    SCOPED_TRACE(cropzone::quoted(text));
    std::vector<std::vector<double>> expected;
    bool valid = true;
    for (const std::string_view line : splitLines(text)) {
      expected.emplace_back();
      std::size_t start = 0;
      for (;;) {
        const std::size_t comma = line.find(',', start);
        double value = 0;
        valid = valid && parseDouble(line.substr(start, comma - start), value);
        expected.back().push_back(value);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
      }
    }
    if (valid) {
      const Table table = parseStressText(text, kCsv);
      ASSERT_EQ(rowBits(table), rowBits(expected));
    } else {
      ASSERT_THROW(parseStressText(text, kCsv), ConversionError);
    }
  }
}

// Most cells are read in place with the decimal prefix reader; the rest take
// the whole-text rules. Both ways must judge every cell alike, wherever in the
// line it stands.
TEST(InputsStressText, InPlaceReadingAgreesWithTheNumberRules) {
  const std::string alphabet = "0019..eE+- x\t";
  const std::string words[] = {"Infinity", "NaN", "\u00A0", "-Infinity"};
  std::mt19937 random(7);
  for (int i = 0; i < 20'000; ++i) {
    std::string cell;
    const auto length = random() % 7;
    for (unsigned k = 0; k < length; ++k) {
      if (random() % 16 == 0) {
        cell += words[random() % std::size(words)];
      } else {
        cell += alphabet[random() % alphabet.size()];
      }
    }
    double expected = 0;
    const bool isNumber = parseDouble(cell, expected);
    struct Placement {
      std::string text;
      std::size_t index;  // of the cell in the table's cells
    };
    const Placement placements[] = {
        {cell, 0}, {cell + ",1", 0}, {"1," + cell + "\n2", 1}, {"1," + cell + "\r\n", 1}};
    for (const Placement& at : placements) {
      if (at.text.empty()) continue;  // an empty text is a table of no rows
      if (isNumber) {
        const Table table = parseStressText(at.text, kCsv);
        ASSERT_EQ(bits(table.cells.at(at.index)), bits(expected)) << cropzone::quoted(at.text);
        continue;
      }
      try {
        parseStressText(at.text, kCsv);
        FAIL() << cropzone::quoted(at.text) << " was read";
      } catch (const ConversionError& error) {
        ASSERT_EQ(error.source, cell) << cropzone::quoted(at.text);
        ASSERT_EQ(error.where.column, at.index + 1) << cropzone::quoted(at.text);
      }
    }
  }
}

// ------------------------------------------------------------------ the files

// Whole-file reads in a fresh working directory.
class InputsFiles : public testing::InTempDir {
 protected:
  const int kMissing = testing::systemErrorNumber(std::errc::no_such_file_or_directory);
  const int kDirectory = testing::systemErrorNumber(std::errc::is_a_directory);
  void write(const std::string& name, const std::string& content) {
    testing::writeFile(dir_.path, name, content);
  }
  static std::vector<std::string> readAll(const std::string& name) {
    const LineList list = readLines(name);
    EXPECT_EQ(list.path, name);
    return {list.lines.begin(), list.lines.end()};
  }
  static std::string osError(std::errc error) { return testing::systemErrorText(error); }
};

TEST_F(InputsFiles, ReadLinesOfTinyFiles) {
  struct Case {
    std::string content;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"\xEF\xBB\xBF", {}},
      {"0.5\n1\n", {"0.5", "1"}},
      {"\xEF\xBB\xBF" "0.5\n1\n", {"0.5", "1"}},  // reads like the file without the mark
      {"0.5\r\n1\r\n", {"0.5", "1"}},             // like the LF file
      {"0.5\n1\n\n", {"0.5", "1", ""}},
      {" 0.5 \n\xEF\xBB\xBFx", {" 0.5 ", "\xEF\xBB\xBFx"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(cropzone::quoted(c.content));
    write("input-cropzones-et_factor.dat", c.content);
    EXPECT_EQ(readAll("input-cropzones-et_factor.dat"), c.lines);
  }
}

TEST_F(InputsFiles, LargerThanAPage) {
  std::string content;
  std::vector<std::string> expected;
  for (int i = 0; i < 5000; ++i) {
    expected.push_back(std::to_string(i * 7) + ".25");
    content += expected.back() + "\n";
  }
  write("big.dat", content);
  EXPECT_EQ(readAll("big.dat"), expected);
  EXPECT_EQ(loadFile("big.dat").view(), content);
}

// A FIFO is refused before it is opened: with no program writing it, the
// open would wait for ever. Windows has no FIFO among the files of a
// directory, but its devices (NUL) are refused alike.
TEST_F(InputsFiles, RefusesAFifoWithoutWaitingForAWriter) {
#ifdef _WIN32
  const std::string name = "NUL", kind = "a device";
#else
  const std::string name = "pipe.csv", kind = "a FIFO (named pipe)";
  ASSERT_EQ(mkfifo(name.c_str(), 0600), 0) << std::strerror(errno);
#endif
  EXPECT_THAT([&] { loadFile(name); },
              Throws<FileError>(Property(
                  &FileError::what,
                  StrEq(name + ": Cannot open file (it is " + kind +
                        ", not a regular file: an input is read whole from a regular file; copy "
                        "it into one)"))));
}

TEST_F(InputsFiles, MissingFile) {
  EXPECT_THAT([] { readLines("input-cropzones-ss_factors.dat"); },
              Throws<FileError>(AllOf(
                  Field(&FileError::message, "Cannot open file"),
                  Field(&FileError::path, "input-cropzones-ss_factors.dat"),
                  Field(&FileError::errorNumber, kMissing),
                  Property(&FileError::what,
                           StrEq("input-cropzones-ss_factors.dat: Cannot open file: " +
                                 osError(std::errc::no_such_file_or_directory))))));
}

TEST_F(InputsFiles, Directory) {
  fs::create_directory("input-cropzones-et_factor.dat");
  EXPECT_THAT([] { readLines("input-cropzones-et_factor.dat"); },
              Throws<FileError>(AllOf(
                  Field(&FileError::message, "Cannot open file"),
                  Field(&FileError::path, "input-cropzones-et_factor.dat"),
                  Field(&FileError::errorNumber, kDirectory),
                  Property(&FileError::what,
                           StrEq("input-cropzones-et_factor.dat: Cannot open file: " +
                                 osError(std::errc::is_a_directory))))));
}

TEST_F(InputsFiles, NotUtf8) {
  write("input-cropzones-et_factor.dat", "1.0\n\xE9t\xE9\n");  // Latin-1
  EXPECT_THAT([] { readLines("input-cropzones-et_factor.dat"); },
              Throws<FileError>(AllOf(
                  Field(&FileError::message, "Failed to decode data using encoding 'utf-8'"),
                  Field(&FileError::path, "input-cropzones-et_factor.dat"),
                  Field(&FileError::errorNumber, 0))));
}

TEST_F(InputsFiles, ReadStress) {
  write("input-cropzones-diversion-S1.csv", "\xEF\xBB\xBF" "0,10.0,3\r\n31,5.0,7\r\n");
  const StressTable table = readStress("input-cropzones-diversion-S1.csv");
  EXPECT_EQ(table.path, "input-cropzones-diversion-S1.csv");
  EXPECT_EQ(rowBits(table.table), rowBits(std::vector<std::vector<double>>{{0, 10, 3}, {31, 5, 7}}));

  // The names of the tables, the empty tag included.
  EXPECT_EQ(stressFileName("diversion", "S1"), "input-cropzones-diversion-S1.csv");
  EXPECT_EQ(stressFileName("et-irr", ""), "input-cropzones-et-irr-.csv");
  EXPECT_EQ(seasonFileName("S 1"), "input-cropzones-irr_season-S 1.dat");
  EXPECT_EQ(parameterFileName("ss_factors"), "input-cropzones-ss_factors.dat");
}

TEST_F(InputsFiles, ReadStressFailures) {
  EXPECT_THAT([] { readStress("input-cropzones-soil-semi-S1.csv"); },
              Throws<FileError>(AllOf(Field(&FileError::message, "Cannot open file"),
                                      Field(&FileError::path, "input-cropzones-soil-semi-S1.csv"),
                                      Field(&FileError::errorNumber, kMissing))));

  write("input-cropzones-ppt-irr-S1.csv", "0,1\n31,\xFF\n");
  EXPECT_THAT([] { readStress("input-cropzones-ppt-irr-S1.csv"); },
              Throws<FileError>(AllOf(
                  Field(&FileError::message, "Failed to decode data using encoding 'utf-8'"),
                  Field(&FileError::path, "input-cropzones-ppt-irr-S1.csv"))));

  write("input-cropzones-et-irr-S1.csv", "0,4.0\r\n31,n/a\r\n");
  EXPECT_THAT([] { readStress("input-cropzones-et-irr-S1.csv"); },
              Throws<ConversionError>(invalidDouble("n/a", "input-cropzones-et-irr-S1.csv", 2, 2)));
}

// A bad cell anywhere is reported before the table's shape: the shape is
// checked once every cell has been read.
TEST_F(InputsFiles, RaggedTableIsCheckedAfterEveryCellIsRead) {
  write("input-cropzones-et-irr-S1.csv", "0,4.0\n31,4.0,36,000.0\n59,x\n");
  EXPECT_THAT([] { readStress("input-cropzones-et-irr-S1.csv"); },
              Throws<ConversionError>(invalidDouble("x", "input-cropzones-et-irr-S1.csv", 3, 2)));
  write("input-cropzones-et-irr-S1.csv", "0,4.0\n31,4.0,36,000.0\n59,1\n");
  EXPECT_THAT([] { readStress("input-cropzones-et-irr-S1.csv"); },
              Throws<RuleError>(Property(
                  &RuleError::what,
                  StrEq("input-cropzones-et-irr-S1.csv:2: row has 4 cell(s); row 1 has 2"))));
}

// The periods read a few rows at a time are those of the whole table read
// and checked, and so is the first failure: one of an earlier step (bytes
// that are not UTF-8, a cell that is no number, a ragged row) met in a later
// run of rows still comes before one of a later step met earlier. Rows of
// 20,000 land units make runs of a few dozen rows.
TEST_F(InputsFiles, PeriodTimesAreThoseOfTheWholeTable) {
  const std::string path = "input-cropzones-diversion-S1.csv";
  std::string values;
  for (int land = 0; land < 20000; ++land) values += land % 3 == 0 ? ",1.5" : ",0";
  // 200 rows at times 0, 10, ...; `edits` replaces whole rows (from 1).
  const auto table = [&](std::vector<std::pair<std::size_t, std::string>> edits) {
    std::string text;
    for (std::size_t r = 1; r <= 200; ++r) {
      std::string line = std::to_string((r - 1) * 10) + values;
      for (const auto& [at, replaced] : edits) {
        if (at == r) line = replaced;
      }
      text += line + (r % 2 == 0 ? "\r\n" : "\n");
    }
    return text;
  };
  // What a call throws, as its type and message; empty when it throws nothing.
  const auto outcome = [](const std::function<void()>& call) -> std::string {
    try {
      call();
    } catch (const RuleError& error) {
      return std::string("RuleError: ") + error.what();
    } catch (const ConversionError& error) {
      return std::string("ConversionError: ") + error.what();
    } catch (const FileError& error) {
      return std::string("FileError: ") + error.what();
    }
    return "";
  };
  const struct {
    const char* name;
    std::string text;
    std::size_t firstRowCells = 0;  // where it is read without a failure
  } cases[] = {
      {"sound", table({}), 20001},
      {"no rows", ""},
      {"a byte-order mark and one row", "\xEF\xBB\xBF" "0,1,2\n", 3},
      {"the time alone", "0\n31\n"},
      {"a time going back late", table({{190, "5" + values}})},
      {"a ragged row after a time going back", table({{20, "0" + values}, {180, "1800,1"}})},
      {"a bad land cell after a ragged row", table({{20, "190,1"}, {180, "1790" + values + "x"}})},
      {"a land cell the prefix reader ends early", table({{150, "1490,1e5e5" + values}})},
      {"bytes that are no UTF-8 after a bad cell", table({{20, "190,x" + values},
                                                         {190, "1890,\xFF" + values}})},
      {"a bad time", table({{100, "n/a" + values}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(path, c.text);
    std::vector<double> expected;
    const std::string whole = outcome([&] {
      const StressTable stress = readStress(path);
      requirePeriods(stress);
      for (std::size_t i = 0; i < rowCount(stress.table); ++i) {
        expected.push_back(row(stress.table, i)[0]);
      }
    });
    PeriodTimes periods;
    EXPECT_EQ(outcome([&] { periods = readPeriodTimes(path); }), whole);
    if (!whole.empty()) continue;
    EXPECT_EQ(periods.times, expected);
    EXPECT_EQ(periods.firstRowCells, c.firstRowCells);
  }
}

// A table read a few rows at a time is cut where splitting the whole file
// ends its lines: at LF, CR LF and a lone CR, never between the CR and the
// LF of a pair, also where a read of the file ends just after a CR. The
// pieces' lines are the whole file's lines, as many as the stream counts.
TEST_F(InputsFiles, StressRowsAreCutWhereTheFileSplitsItsLines) {
  std::mt19937 random(27);
  // Every kind of line end at random places, past the first read (1 MiB),
  // so that later reads of a few kB end anywhere, just after a CR too.
  std::string mixed;
  for (int i = 0; i < 100000; ++i) {
    mixed += std::string(random() % 40, '7');
    const char* const kEnds[] = {"\n", "\r\n", "\r", "\n\r"};
    mixed += kEnds[random() % 4];
  }
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::size_t> rowsAtATime = {1, 3, 1000};
  };
  const Case cases[] = {
      {"empty", ""},
      {"a byte-order mark alone", "\xEF\xBB\xBF"},
      {"a byte-order mark and one line end", "\xEF\xBB\xBF\r\n"},
      {"no last line end", "\xEF\xBB\xBF" "1,2\n3,4"},
      {"a CR at the very end", "1,2\r3,4\r"},
      {"LF CR: an empty line between", "1\n\r2\n"},
      {"every kind of line end, read in pieces", mixed, {50, 1000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write("t.csv", c.text);
    const std::string_view text = decodeUtf8(c.text, "t.csv");
    for (const std::size_t rows : c.rowsAtATime) {
      StressStream stream = openStressStream("t.csv");
      Buffer buffer;
      std::vector<std::string_view> lines;
      std::vector<std::string> pieces;
      std::size_t pieceLines = 0;
      while (!exhausted(stream)) {
        const std::size_t before = stream.rowsGiven;
        pieces.emplace_back(readStressRows(stream, rows, buffer));
        EXPECT_LE(stream.rowsGiven - before, rows);
        EXPECT_EQ(splitLines(pieces.back()).size(), stream.rowsGiven - before);
        pieceLines += splitLines(pieces.back()).size();
      }
      std::string joined;
      for (const std::string& piece : pieces) joined += piece;
      EXPECT_EQ(joined, text);
      EXPECT_EQ(pieceLines, splitLines(text).size());
      EXPECT_EQ(stream.rowsGiven, splitLines(text).size());
    }
  }
}

// ------------------------------------------------------------------ the rules

// `check` accepts when `error` is empty, else throws the RuleError `error`.
void expectRule(const std::function<void()>& check, const std::string& error) {
  if (error.empty()) {
    EXPECT_NO_THROW(check());
  } else {
    EXPECT_THAT(check, Throws<RuleError>(Property(&RuleError::what, StrEq(error))));
  }
}

TEST(InputsRules, StressTablesAreRectangular) {
  const std::string path = "input-cropzones-et-irr-S1.csv";
  const std::string separator = " (a \",\" inside a number, such as a thousands separator?)";
  const struct {
    const char* text;
    std::string error;  // empty: accepted
  } cases[] = {
      {"", ""},
      {"0", ""},
      {"0,1,2\n31,3,4\n59,5,6", ""},
      {"0,1,2\n31,3,4,5\n59,5,6", path + ":2: row has 4 cell(s); row 1 has 3" + separator},
      {"0,1,2\n31,3,4\n59,5", path + ":3: row has 2 cell(s); row 1 has 3 (a \",\" inside a "
                                      "number of row 1, such as a thousands separator?)"},
      {"0,1,2\n31,3,4\n59,5,6,7,8", path + ":3: row has 5 cell(s); row 1 has 3"},
      {"0,1,2\n31", path + ":2: row has 1 cell(s); row 1 has 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Table table = parseStressText(c.text, path);
    expectRule([&] { requireRectangular(table, path); }, c.error);
  }
}

// A row that reads as a number split at a thousands separator: its first
// cell of the two, and the number, or none.
TEST(InputsRules, NumbersSplitAtAThousandsSeparator) {
  const struct {
    const char* row;
    bool leadingZero;
    std::size_t cell;  // 0: none
    const char* number;
  } cases[] = {
      {"0,2,000,1200", true, 2, "2,000"},
      {"0,2,000,1200", false, 2, "2,000"},
      {"0, 12 , 050.25 ,3", true, 2, "12,050.25"},  // spaces around cells, a decimal part
      {"0,-1,000", true, 2, "-1,000"},
      {"0,1,200,500", false, 2, "1,200"},  // may be two values: only when asked
      {"0,1,200,500", true, 0, ""},
      {"0,0,500", false, 0, ""},          // a decimal comma, not a group
      {"0,1234,000", false, 0, ""},       // four digits lead no group
      {"0,2,0000", false, 0, ""},         // a group has three digits
      {"0,2,000x", false, 0, ""},
      {"0,2.5,000", false, 0, ""},
      {"31,000,5", false, 1, "31,000"},   // the time column too
      {"", false, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    const std::optional<SplitNumber> split = splitNumberIn(c.row, c.leadingZero);
    EXPECT_EQ(split ? split->cell : 0u, c.cell);
    EXPECT_EQ(split ? split->number : "", c.number);
  }
}

TEST(InputsRules, PeriodsTheModelCanStepThrough) {
  const std::string path = "input-cropzones-diversion-S1.csv";
  const struct {
    const char* text;
    std::string error;  // empty: accepted
  } cases[] = {
      {"", ""},  // no stress period: reported where the outputs are planned
      {"0,1\n31,2\n59,3", ""},
      {"-10,1\n0.5,2", ""},
      {"99999998.5,1", ""},
      // Past the least end marker: a model in seconds of more than three
      // years, or in days of 270000; the closing row's time lies above.
      {"0,1\n99999999,2", ""},
      {"0,1\n1577880000,2", ""},
      {"0,1\n999999999999999800,2", ""},
      {"0\n31", path + ":1: no land-unit column: every row needs the period time and one value "
                       "per land unit"},
      {"0,1\n59,2\n31,3", path + ":3:1: period time 31.0 must be greater than the previous one "
                                   "(59.0)"},
      {"0,1\n0,2", path + ":2:1: period time 0.0 must be greater than the previous one (0.0)"},
      {"0,1\n-0,2", path + ":2:1: period time -0.0 must be greater than the previous one (0.0)"},
      {"NaN,1", path + ":1:1: period time NaN must be a finite number, greater than the previous "
                       "one and below 999999999999999999"},
      {"0,1\n1e400,2", path + ":2:1: period time Infinity must be a finite number, greater than "
                               "the previous one and below 999999999999999999"},
      // 999999999999999999 reads as 1e18: no marker lies above it.
      {"0,1\n999999999999999999,2",
       path + ":2:1: period time 1e+18 must be below 999999999999999999, the latest time from "
              "which a closing row can hold the last values"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const StressTable table{path, parseStressText(c.text, path)};
    expectRule([&] { requirePeriods(table); }, c.error);
  }
}

// ---------------------------------------------------------------- the scalars

// A parameter file held in memory: its lines point into string literals.
LineList fileOf(std::string_view key, std::vector<std::string_view> lines) {
  return LineList{"input-cropzones-" + std::string(key) + ".dat", {}, std::move(lines)};
}

// Nine valid parameter files whose line 0 values all differ; the per-land
// lines are no numbers, since the scalar step never looks at them.
ParameterFiles validFiles() {
  ParameterFiles p;
  p[kInfilPropsIrr] = fileOf("infil_props-irr", {"0.4", "x"});
  p[kInfilPropsSemi] = fileOf("infil_props-semi", {"0.5", "x"});
  p[kInfilMaxFactorsIrr] = fileOf("infil_max_factors-irr", {"0.6", "x"});
  p[kInfilMaxFactorsSemi] = fileOf("infil_max_factors-semi", {"0.7", "x"});
  p[kLeakageProps] = fileOf("leakage_props", {"0.2", "x"});
  p[kRunoffFactors] = fileOf("runoff_factors", {"0.3", "x"});
  p[kLeakageDistribution] = fileOf("leakage_distribution", {"not converted here"});
  p[kEtFactor] = fileOf("et_factor", {" 0.1\t", "x"});
  p[kSsFactors] = fileOf("ss_factors", {"0.8", "0.9", "1e0", "x"});
  return p;
}

TEST(InputsScalars, ConvertsLineZeroOfEachFileAndThreeSteadyStateLines) {
  const Scalars s = convertScalars(validFiles());
  EXPECT_EQ(s.etFactor, 0.1);
  EXPECT_EQ(s.leakageProps, 0.2);
  EXPECT_EQ(s.runoffFactors, 0.3);
  EXPECT_EQ(s.infilPropsIrr, 0.4);
  EXPECT_EQ(s.infilPropsSemi, 0.5);
  EXPECT_EQ(s.infilMaxFactorsIrr, 0.6);
  EXPECT_EQ(s.infilMaxFactorsSemi, 0.7);
  EXPECT_EQ(s.ssEtBase, 0.8);
  EXPECT_EQ(s.ssDiversionScale, 0.9);
  EXPECT_EQ(s.ssRunoffScale, 1.0);

  ParameterFiles unused = validFiles();
  unused[kLeakageDistribution] = fileOf("leakage_distribution", {});
  unused[kSsFactors] = fileOf("ss_factors", {"0.8", "0.9", "1e0"});  // exactly three lines
  EXPECT_NO_THROW(convertScalars(unused));
}

// The ten lines in the order they are converted: when this one and every
// later one is bad, this one is reported, with its file and line.
TEST(InputsScalars, FirstBadLineInOrderWins) {
  struct Line {
    ParameterFileId file;
    std::size_t index;
  };
  const Line order[] = {
      {kEtFactor, 0},      {kLeakageProps, 0},       {kRunoffFactors, 0},
      {kInfilPropsIrr, 0}, {kInfilPropsSemi, 0},     {kInfilMaxFactorsIrr, 0},
      {kInfilMaxFactorsSemi, 0}, {kSsFactors, 0},    {kSsFactors, 1},
      {kSsFactors, 2},
  };
  const std::string bad[] = {"bad 0", "bad 1", "bad 2", "bad 3", "bad 4",
                             "bad 5", "bad 6", "bad 7", "bad 8", "bad 9"};
  for (std::size_t first = 0; first < std::size(order); ++first) {
    SCOPED_TRACE(bad[first]);
    ParameterFiles files = validFiles();
    for (std::size_t k = first; k < std::size(order); ++k) {
      files[order[k].file].lines[order[k].index] = bad[k];
    }
    const LineList& culprit = files[order[first].file];
    EXPECT_THAT([&] { convertScalars(files); },
                Throws<ConversionError>(
                    invalidDouble(bad[first], culprit.path, order[first].index + 1, 0)));
  }
}

TEST(InputsScalars, MissingLines) {
  {
    ParameterFiles files = validFiles();
    files[kSsFactors] = fileOf("ss_factors", {"0.8", "0.9"});
    EXPECT_THAT([&] { convertScalars(files); },
                Throws<IndexError>(AllOf(
                    Field(&IndexError::where, Field(&Where::path, "input-cropzones-ss_factors.dat")),
                    Property(&IndexError::what,
                             StrEq("input-cropzones-ss_factors.dat: has 2 line(s); line 3 (the "
                                   "steady-state runoff scale) is missing")))));
  }
  {
    // An empty file is met before a bad line in a file converted later.
    ParameterFiles files = validFiles();
    files[kRunoffFactors] = fileOf("runoff_factors", {});
    files[kInfilPropsIrr] = fileOf("infil_props-irr", {"x"});
    EXPECT_THAT([&] { convertScalars(files); },
                Throws<IndexError>(Property(
                    &IndexError::what,
                    StrEq("input-cropzones-runoff_factors.dat: has 0 line(s); line 1 (the "
                          "model-wide scalar) is missing"))));
  }
  {
    // A bad line 2 of "ss_factors" is met before its missing line 3.
    ParameterFiles files = validFiles();
    files[kSsFactors] = fileOf("ss_factors", {"0.8", "?"});
    EXPECT_THAT([&] { convertScalars(files); },
                Throws<ConversionError>(
                    invalidDouble("?", "input-cropzones-ss_factors.dat", 2, 0)));
  }
}

}  // namespace
}  // namespace cropzone
