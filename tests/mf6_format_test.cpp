// MODFLOW 6's formats as src/mf6/ and the time-series reader read and write
// them: words and numbers as the model's block parser reads them, file
// names as it reads them back, the TDIS file with what MODFLOW 6 refuses,
// arrays in every form, list packages, name files written into, and round
// trips: what is written reads back the same. Reading the models of
// MODFLOW 6's authors and running the model is mf6_test's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "errors.h"
#include "mf6/arrays.h"
#include "mf6/blocks.h"
#include "mf6/grid.h"
#include "mf6/list_package.h"
#include "mf6/name_files.h"
#include "mf6/tdis.h"
#include "whole_text.h"
#include "mf6/text.h"
#include "numbers/numbers.h"
#include "output/timeseries.h"
#include "test_support.h"

namespace cropzone::mf6 {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

// Tests that read files from a fresh working directory.
class Mf6Files : public testing::InTempDir {};

// --------------------------------------------------------------- the text

std::vector<std::string> wordsIn(std::string_view line) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  for (std::string_view word = nextWord(line, pos); !word.empty(); word = nextWord(line, pos)) {
    out.emplace_back(word);
  }
  return out;
}

TEST(Text, WordsAsTheBlockParserSplitsThem) {
  EXPECT_THAT(wordsIn("  TS6 FILEIN 'my file, #1.ts'  "), ElementsAre("TS6", "FILEIN", "my file, #1.ts"));
  EXPECT_THAT(wordsIn("1,2\t3 , 4"), ElementsAre("1", "2", "3", "4"));
  EXPECT_THAT(wordsIn("a \"it's\" b"), ElementsAre("a", "it's", "b"));
  EXPECT_THAT(wordsIn("31.0 1 1.0 # a comment is words nobody reads"),
              ElementsAre("31.0", "1", "1.0", "#", "a", "comment", "is", "words", "nobody", "reads"));
  EXPECT_THAT(wordsIn("'runs to the end\r"), ElementsAre("runs to the end"));
  for (const char* comment : {"", "   ", "# note", " ,\t! note", "// note"}) {
    EXPECT_TRUE(isCommentLine(comment)) << comment;
  }
  for (const char* content : {"BEGIN x", "  1 # not a comment", "/ x"}) {
    EXPECT_FALSE(isCommentLine(content)) << content;
  }
  EXPECT_TRUE(isKeyword("PeriodData", "PERIODDATA"));
  EXPECT_FALSE(isKeyword("PERIODDATAX", "PERIODDATA"));
}

// Fortran's reals and integers, as MODFLOW 6 reads a number word.
TEST(Text, NumbersAsFortranReadsThem) {
  const struct {
    const char* word;
    std::optional<double> value;
  } kReals[] = {
      {"31", 31.0},      {"-2.5", -2.5},    {"+.5", 0.5},       {"5.", 5.0},
      {"3.1D1", 31.0},   {"2.8d+1", 28.0},  {"1E-3", 1e-3},     {"1.5+3", 1500.0},
      {"2q2", 200.0},    {"0.1", 0.1},      {"x", std::nullopt}, {"1.0e", std::nullopt},
      {"1..0", std::nullopt}, {"", std::nullopt}, {"1,0", std::nullopt},
  };
  for (const auto& c : kReals) EXPECT_EQ(readReal(c.word), c.value) << c.word;
  EXPECT_TRUE(std::isinf(*readReal("-Infinity")));
  EXPECT_TRUE(std::isnan(*readReal("nan")));
  EXPECT_EQ(readInteger("+12"), 12);
  EXPECT_EQ(readInteger("2147483648"), 2147483648);  // refused by the caller, with the range
  EXPECT_EQ(readInteger("13.0"), std::nullopt);
  EXPECT_EQ(readInteger("1e3"), std::nullopt);
}

// A file name is written as MODFLOW 6 reads it back: quoted where it is not
// one plain word, with the quote it does not hold; refused where nothing
// can stand for it.
TEST(Text, FileNamesStandAsWritten) {
  const struct {
    const char* name;
    const char* word;
  } kWords[] = {
      {"mf6-S1.tdis", "mf6-S1.tdis"},
      {"mf6-dry year.ts", "'mf6-dry year.ts'"},
      {"mf6-a,b.ts", "'mf6-a,b.ts'"},
      {"mf6-tab\there.ts", "'mf6-tab\there.ts'"},
      {"mf6-it's.ts", "mf6-it's.ts"},  // a quote opens a word only at its start
      {"it's a.ts", "\"it's a.ts\""},
      {"'quoted'.ts", "\"'quoted'.ts\""},
      {"mf6-#1!.ts", "mf6-#1!.ts"},  // "#" and "!" start a comment only at a line's start
  };
  for (const auto& c : kWords) {
    EXPECT_EQ(fileNameProblem(c.name), "") << c.name;
    EXPECT_EQ(fileWord(c.name), c.word);
    std::size_t pos = 0;
    EXPECT_EQ(nextWord(fileWord(c.name), pos), c.name);  // read back
  }
  EXPECT_THAT(fileNameProblem("mf6-a\nb.ts"), HasSubstr("holds a line break"));
  EXPECT_THAT(fileNameProblem("mf6-a\rb.ts"), HasSubstr("holds a line break"));
  EXPECT_THAT(fileNameProblem("mf6-'a\".ts"), HasSubstr("both a single and a double quote"));
  EXPECT_THAT(fileNameProblem(std::string(301, 'a')),
              HasSubstr("is 301 characters long, and MODFLOW 6 reads at most 300"));
  EXPECT_EQ(commentLines("a\nb\rc"), "# a\n# b\n# c\n");
}

TEST(Paths, FromTheSimulationToTheScenario) {
  EXPECT_EQ(relativePath("/m/model", "/m/model"), "");
  EXPECT_EQ(relativePath("/m/model", "/m/model/cropzone"), "cropzone");
  EXPECT_EQ(relativePath("/m/model/", "/m/scenarios/dry"), "../scenarios/dry");
  EXPECT_EQ(relativePath("/m/model/sim", "/m"), "../..");
#ifdef _WIN32
  EXPECT_EQ(relativePath("C:\\m\\model", "D:\\s"), "D:/s");
  EXPECT_EQ(relativePath("C:\\m\\model", "C:\\m\\s"), "../s");
#endif
}

// ------------------------------------------------------------------- TDIS

struct TdisCase {
  const char* name;
  std::string text;
  std::vector<double> lengths;
  std::string timeUnits;
};

void PrintTo(const TdisCase& c, std::ostream* os) { *os << c.name; }

const TdisCase kTdisCases[] = {
    {"Plain",
     "BEGIN OPTIONS\n  TIME_UNITS days\nEND OPTIONS\nBEGIN DIMENSIONS\n  NPER 2\nEND DIMENSIONS\n"
     "BEGIN PERIODDATA\n  1.0 1 1.0\n  31.0 1 1.0\nEND PERIODDATA\n",
     {1.0, 31.0}, "days"},
    {"LowerCaseCommentsAndCommas",
     "# a model\nbegin options\nend options\nbegin perioddata  ! lengths\n"
     "  # steady state\n  1.0,1,1.0\n\n  28.5\t1\t1.0 ! February\nend perioddata\n",
     {1.0, 28.5}, ""},
    {"FortranExponent", "BEGIN PERIODDATA\n 3.1D1 1 1.0\n 2.8d+1 1 1.0\nEND PERIODDATA\n",
     {31.0, 28.0}, ""},
    {"CrLfLineEnds", "BEGIN PERIODDATA\r\n 31 1 1.0\r\nEND PERIODDATA\r\n", {31.0}, ""},
    {"WordsAfterThePeriodsAreNotRead",
     "BEGIN PERIODDATA\n   1.00000000    1   1.00000000      Items: PERLEN NSTP TSMULT\nEND PERIODDATA\n",
     {1.0}, ""},
};

class TdisReads : public ::testing::TestWithParam<TdisCase> {};

TEST_P(TdisReads, LengthsAndTimeUnit) {
  const TimeDiscretisation tdis = parseTdis(GetParam().text, "sim.tdis");
  EXPECT_EQ(tdis.lengths, GetParam().lengths);
  EXPECT_EQ(tdis.timeUnits, GetParam().timeUnits);
}

INSTANTIATE_TEST_SUITE_P(Mf6, TdisReads, ::testing::ValuesIn(kTdisCases),
                         [](const auto& test) { return std::string(test.param.name); });

// The periods may stand in a file of their own, whose quoted name may hold
// a "#": no comment begins inside a word.
TEST_F(Mf6Files, TdisPeriodsInAFileOfTheirOwn) {
  testing::writeFile(".", "periods #1.txt", "# lengths\n 1.0 1 1.0\n 31.0 2 1.5\n");
  const TimeDiscretisation tdis =
      parseTdis("BEGIN PERIODDATA\n  OPEN/CLOSE 'periods #1.txt'\nEND PERIODDATA\n", "sim.tdis");
  EXPECT_THAT(tdis.lengths, ElementsAre(1.0, 31.0));
  EXPECT_THAT(tdis.steps, ElementsAre(1, 2));
  EXPECT_THAT(tdis.multipliers, ElementsAre(1.0, 1.5));
  EXPECT_EQ(tdis.periodsFile(), "periods #1.txt");
  EXPECT_THAT(tdis.lines, ElementsAre(2, 3));
}

struct TdisRefusal {
  const char* name;
  std::string text;
  std::string message;
};

void PrintTo(const TdisRefusal& c, std::ostream* os) { *os << c.name; }

std::string periods(const std::string& rows, const std::string& nper = "") {
  return (nper.empty() ? "" : "BEGIN DIMENSIONS\n  NPER " + nper + "\nEND DIMENSIONS\n") +
         "BEGIN PERIODDATA\n" + rows + "END PERIODDATA\n";
}

// What MODFLOW 6 does not take, each with the file, the line and what it
// takes: numbers that are not finite or out of range, an NPER that is no
// whole number (no season-file hint), rows and blocks of the wrong shape.
const TdisRefusal kTdisRefusals[] = {
    {"PerlenInfinity", periods(" 31.0 1 1.0\n Infinity 1 1.0\n"),
     "sim.tdis:3: PERLEN Infinity is not finite: MODFLOW 6 takes a period length as a finite "
     "number from 0"},
    {"PerlenNaN", periods(" NaN 1 1.0\n"),
     "sim.tdis:2: PERLEN NaN is not finite: MODFLOW 6 takes a period length as a finite number "
     "from 0"},
    {"PerlenNegative", periods(" 31.0 1 1.0\n -31.0 1 1.0\n"),
     "sim.tdis:3: PERLEN -31.0 is below 0.0: MODFLOW 6 takes a period length as a finite number "
     "from 0"},
    {"DecimalComma", periods(" 31,0 1 1.0\n"),
     "sim.tdis:2: NSTP 0 is outside 1 to 2147483647, the number of time steps MODFLOW 6 takes"},
    {"NperWithADecimalPoint", periods(" 31.0 1 1.0\n", "13.0"),
     "sim.tdis:2: NPER \"13.0\" is no whole number: MODFLOW 6 takes the number of stress "
     "periods as a whole number from 1 to 2147483647"},
    {"NperZero", periods(" 31.0 1 1.0\n", "0"),
     "sim.tdis:2: NPER 0 is outside 1 to 2147483647, the number of stress periods MODFLOW 6 "
     "takes"},
    {"NstpPast32Bits", periods(" 31.0 2147483648 1.0\n"),
     "sim.tdis:2: NSTP 2147483648 is outside 1 to 2147483647, the number of time steps MODFLOW "
     "6 takes"},
    {"TsmultZero", periods(" 31.0 1 0\n"),
     "sim.tdis:2: TSMULT 0.0 is not above 0.0: MODFLOW 6 takes a time-step multiplier as a "
     "finite number above 0"},
    {"ARowWithoutTsmult", periods(" 31.0 1\n"),
     "sim.tdis:2: a period takes three values, PERLEN NSTP TSMULT; this line has 2"},
    {"NoEnd", "BEGIN PERIODDATA\n 1.0 1 1.0\n",
     "sim.tdis:1: BEGIN PERIODDATA has no END PERIODDATA"},
    {"NoPeriods", "BEGIN OPTIONS\nEND OPTIONS\n",
     "sim.tdis: has no PERIODDATA rows (the lengths of the stress periods)"},
    {"NperAgainstTheRows", periods(" 1 1 1\n 2 1 1\n", "3"),
     "sim.tdis:2: NPER is 3 but PERIODDATA has 2 row(s)"},
};

class TdisRefuses : public ::testing::TestWithParam<TdisRefusal> {};

TEST_P(TdisRefuses, WhatModflowDoesNotTake) {
  try {
    parseTdis(GetParam().text, "sim.tdis");
    FAIL() << "read";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), GetParam().message);
  }
}

INSTANTIATE_TEST_SUITE_P(Mf6, TdisRefuses, ::testing::ValuesIn(kTdisRefusals),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(Tdis, WrittenReadsBackTheSame) {
  TimeDiscretisation written;
  written.timeUnits = "days";
  written.lengths = {1.0, 31.0, 0.1 + 0.2, 1e-7};
  written.steps = {1, 3, 2147483647, 1};
  written.multipliers = {1.0, 1.2, 1.0 / 3, 1.0};
  const TimeDiscretisation read = parseTdis(composeTdis(written, "a\nb"), "t.tdis");
  EXPECT_EQ(read.timeUnits, written.timeUnits);
  EXPECT_EQ(read.lengths, written.lengths);
  EXPECT_EQ(read.steps, written.steps);
  EXPECT_EQ(read.multipliers, written.multipliers);
}

TEST(Tdis, OneRuleForTheLastLength) {
  TimeDiscretisation model;
  model.lengths = {1, 31, 30};
  EXPECT_EQ(periodLengths({0, 1, 32}, 9.0, &model).lengths.back(), 9.0);
  EXPECT_EQ(periodLengths({0, 1, 32}, std::nullopt, &model).last, LastLength::kTdis);
  EXPECT_EQ(periodLengths({0, 1, 32}, std::nullopt, &model).lengths.back(), 30.0);
  EXPECT_EQ(periodLengths({0, 1, 32, 62}, std::nullopt, &model).last, LastLength::kPrevious);
  EXPECT_EQ(periodLengths({0}, std::nullopt, nullptr).last, LastLength::kAssumed);
}

// ------------------------------------------------------------ time series

TEST(TimeSeries, WrittenReadsBackTheSame) {
  testing::TempDir dir;
  Table table;
  const std::vector<std::vector<double>> rows = {{0.0, 1.5, -0.0}, {31.0, 0.1 + 0.2, 5e-324}};
  for (const auto& r : rows) {
    table.cells.insert(table.cells.end(), r.begin(), r.end());
    table.rowStart.push_back(table.cells.size());
  }
  const std::string text =
      testing_text::wholeFileText(composeAttributes(2, "pump_irr", 0.35), table, "x");
  testing::writeFile(dir.path, "s.ts", text);
  TimeSeriesAttributes attributes;
  std::vector<std::vector<double>> read;
  readTimeSeries((dir.path / "s.ts").string(), "", [&](const TimeSeriesAttributes& a) { attributes = a; },
                 [&](const TimeSeriesRow& row) {
                   std::vector<double> values{row.time};
                   std::size_t pos = 0;
                   for (std::string_view v = nextTimeSeriesValue(row.values, pos); !v.empty();
                        v = nextTimeSeriesValue(row.values, pos)) {
                     values.push_back(textToDouble(v));
                   }
                   read.push_back(values);
                   return true;
                 });
  EXPECT_THAT(attributes.names, ElementsAre("pump_irr01", "pump_irr02"));
  EXPECT_EQ(attributes.sfac, 0.35);
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0], rows[0]);
  EXPECT_TRUE(std::signbit(read[0][2]));
  EXPECT_EQ(read[1], rows[1]);
  EXPECT_EQ(read[2][0], static_cast<double>(kEndMarker));
}

// ------------------------------------------------------------------ arrays

// One GRIDDATA block holding array X of 2 rows and 3 columns (or
// `shape`), in `form`.
ArrayValues<double> readForm(const std::string& form, ModelFiles& files,
                             const ArrayShape& shape = {2, 3}) {
  files.texts.push_back(inputText("BEGIN GRIDDATA\n  X\n" + form + "END GRIDDATA\n", "g.dis"));
  const std::vector<Block> blocks = readBlocks(files.texts.back(), files);
  std::size_t at = blocks[0].begin + 1;
  return readRealArray(blocks[0], at, shape, "X", files);
}

struct ArrayForm {
  const char* name;
  std::string form;
};

void PrintTo(const ArrayForm& c, std::ostream* os) { *os << c.name; }

// Every form gives the values 1 2 3 / 4 5 6.
const ArrayForm kArrayForms[] = {
    {"Internal", "    INTERNAL FACTOR 1.0 IPRN 0\n1 2 3\n4 5 6\n"},
    {"InternalAcrossLines", "    INTERNAL\n1\n2,3 99 99\n4 5\n6\n"},  // a row's line's rest is unread
    {"InternalWithFactor", "    INTERNAL FACTOR 2\n0.5 1 1.5\n2 2.5 3\n"},
    {"FactorZeroIsOne", "    internal factor 0\n1 2 3\n4 5 6\n"},
    {"RepeatCounts", "    INTERNAL\n1 2 3\n4 2*5.5\n"},
    {"OpenClose", "    OPEN/CLOSE 'x values.txt' FACTOR 1 IPRN 5 rows of x\n"},
    {"OpenCloseBinary", "    OPEN/CLOSE x.bin (BINARY)\n"},
};

class Arrays : public testing::InTempDir, public ::testing::WithParamInterface<ArrayForm> {};

TEST_P(Arrays, EveryFormReadsTheSameValues) {
  testing::writeFile(".", "x values.txt", "1 2 3\n4 5 6\n");
  testing::writeFile(".", "x.bin", binaryArray(std::vector<double>{1, 2, 3, 4, 5, 6}, 3, 2));
  ModelFiles files;
  std::vector<double> expected = {1, 2, 3, 4, 5, 6};
  if (std::string(GetParam().name) == "RepeatCounts") expected = {1, 2, 3, 4, 5.5, 5.5};
  EXPECT_EQ(readForm(GetParam().form, files).values, expected);
}

INSTANTIATE_TEST_SUITE_P(Mf6, Arrays, ::testing::ValuesIn(kArrayForms),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(Mf6Files, LayeredArraysTakeAControlRecordPerLayer) {
  testing::writeFile(".", "layer.txt", "7 7 99\n7 7\n");  // a row to a line
  ModelFiles files;
  files.texts.push_back(inputText(
      "BEGIN GRIDDATA\n  IDOMAIN LAYERED\n    CONSTANT 1\n    OPEN/CLOSE layer.txt\n"
      "    INTERNAL\n 0 1\n -1 1\nEND GRIDDATA\n",
      "g.dis"));
  const std::vector<Block> blocks = readBlocks(files.texts.back(), files);
  std::size_t at = 1;
  const ArrayShape shape{1, 12, 3, 2, 2};  // 3 layers of 2 rows of 2 columns
  const ArrayValues<std::int32_t> idomain = readIntegerArray(blocks[0], at, shape, "IDOMAIN", files);
  EXPECT_THAT(idomain.values, ElementsAre(1, 1, 1, 1, 7, 7, 7, 7, 0, 1, -1, 1));
  ASSERT_EQ(idomain.parts.size(), 3u);
  EXPECT_EQ(idomain.parts[1].valuesFile, "layer.txt");
  EXPECT_EQ(at, 7u);  // END GRIDDATA
}

TEST_F(Mf6Files, ArraysRefuseWhatModflowDoesNot) {
  testing::writeFile(".", "short.bin", binaryArray(std::vector<double>{1, 2, 3}, 3, 1));
  const struct {
    std::string form;
    std::string message;
  } kCases[] = {
      {"    INTERNAL\n1 2 3\n4 5\n", "g.dis:6: X has 5 of its 6 values here: MODFLOW 6 reads 6 "
                                     "(2 rows of 3, each row from a new line)"},
      {"    INTERNAL\n1 2 3\n4 x 6\n", "g.dis:5: X holds \"x\", which is no number: MODFLOW 6 "
                                        "reads a real there"},
      {"    INTERNAL\n1 2 3\n4 Infinity 6\n",
       "g.dis:5: X holds \"Infinity\", which is not a finite number: give every value of X as a "
       "number"},
      {"    CONSTANT 1e400\n", "g.dis:3: X holds \"1e400\", which is not a finite number: give "
                                "every value of X as a number"},
      {"    INTERNAL\n1 2 /\n", "g.dis:4: X: a \"/\" ends the values of an array early, which "
                                   "cropzone-mf6 does not read: give every value"},
      {"    NETCDF\n", "g.dis:3: X is read from a NetCDF file, which cropzone-mf6 does not read: "
                        "give it as CONSTANT, INTERNAL or OPEN/CLOSE"},
      {"    ARRAY 1\n", "g.dis:3: X: \"ARRAY\" is no control record: MODFLOW 6 reads CONSTANT, "
                         "INTERNAL or OPEN/CLOSE here"},
      {"    OPEN/CLOSE short.bin (BINARY)\n",
       "short.bin: is 76 bytes long, but X read from it as binary takes 100 (a header of 52 "
       "bytes and 6 values of 8 bytes), as MODFLOW 6 requires"},
  };
  for (const auto& c : kCases) {
    ModelFiles files;
    try {
      readForm(c.form, files);
      ADD_FAILURE() << c.form;
    } catch (const RuleError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

// An OPEN/CLOSE array's file is read a piece of a megabyte at a time: its
// values, and the line of a value it refuses, are those of the whole file,
// whatever its line ends (a CRLF whose CR ends the first piece included).
TEST_F(Mf6Files, AnArraysFileIsReadAPieceAtATime) {
  constexpr std::size_t kRows = 12000;
  std::vector<double> expected;
  for (std::size_t r = 0; r < kRows; ++r) expected.insert(expected.end(), {double(r % 10), 1, 2});
  for (const std::string end : {"\n", "\r\n", "\r"}) {
    // Lines of 100 characters; a byte-order mark and 14 spaces put a CR at
    // the first megabyte's last byte: 3 + 14 + 102 x 10279 + 100 = 1048575.
    std::string text = "\xEF\xBB\xBF" + std::string(14, ' ');
    for (std::size_t r = 0; r < kRows; ++r) {
      text += static_cast<char>('0' + r % 10);
      text += " 1 2" + std::string(95, ' ') + end;
    }
    testing::writeFile(".", "big.txt", text);
    ModelFiles files;
    const ArrayShape shape{kRows, 3};
    EXPECT_EQ(readForm("    OPEN/CLOSE big.txt\n", files, shape).values, expected);
    text.replace(text.size() - end.size() - 100, 1, "x");
    testing::writeFile(".", "big.txt", text);
    EXPECT_THAT([&] { readForm("    OPEN/CLOSE big.txt\n", files, shape); },
                ThrowsMessage<RuleError>("big.txt:12000: X holds \"x\", which is no number: "
                                         "MODFLOW 6 reads a real there"));
  }
}

// ------------------------------------------------------------------ grids

// A grid of two layers of 2 x 3 cells whose TOP, BOTM and IDOMAIN stand in
// the order of `order`, each array's lines given; the line of BOTM's first
// control record (at `bottomAt`, the number of its line in the file).
std::string gridText(const std::vector<std::vector<std::string>>& arrays,
                     std::size_t bottom, std::size_t& bottomAt) {
  std::string text = "BEGIN DIMENSIONS\n  NLAY 2\n  NROW 2\n  NCOL 3\nEND DIMENSIONS\n"
                     "BEGIN GRIDDATA\n  DELR\n    CONSTANT 1.0\n  DELC\n    CONSTANT 1.0\n";
  std::size_t line = 11;
  for (std::size_t a = 0; a < arrays.size(); ++a) {
    if (a == bottom) bottomAt = line + 1;
    for (const std::string& l : arrays[a]) text += l + "\n";
    line += arrays[a].size();
  }
  return text + "END GRIDDATA\n";
}

// MODFLOW 6 refuses the first active cell 0 thick or less: found as the
// arrays are read, in whichever order they stand, the cells 0 thick or
// less before IDOMAIN is read looked at once it is, and a cell's top and
// bottom told as the arrays give them (read again, where they were not
// kept).
TEST_F(Mf6Files, ThicknessIsCheckedInAnyOrderOfTheArrays) {
  const std::vector<std::string> top = {"  TOP", "    INTERNAL", "5 5 5", "5 5 5"};
  // Cell (1,1,2) is 0 thick or less, but inactive.
  const std::vector<std::string> idomain = {"  IDOMAIN LAYERED", "    INTERNAL", "1 0 1", "1 1 1",
                                            "    CONSTANT 1"};
  const struct {
    std::vector<std::string> bottom;
    std::size_t layer;  // of BOTM's control record named
    std::string refusal;
  } kCases[] = {
      {{"  BOTM LAYERED", "    INTERNAL", "4 6 4", "4 4 4", "    INTERNAL", "3 3 3", "3 3 5.5"}, 2,
       "cell (2,2,3) a thickness of -1.5 (top 4.0, bottom 5.5)"},
      {{"  BOTM LAYERED", "    INTERNAL", "4 6 4", "4 4 7", "    INTERNAL", "3 3 3", "3 3 3"}, 1,
       "cell (1,2,3) a thickness of -2.0 (top 5.0, bottom 7.0)"},
      {{"  BOTM LAYERED", "    INTERNAL", "4 6 4", "4 4 4", "    CONSTANT 4.5"}, 2,
       "cell (2,1,1) a thickness of -0.5 (top 4.0, bottom 4.5)"},
  };
  for (const auto& c : kCases) {
    std::vector<std::size_t> order = {0, 1, 2};
    do {
      const std::vector<std::string>* arrays[] = {&top, &c.bottom, &idomain};
      std::vector<std::vector<std::string>> inOrder;
      std::size_t bottom = 0;
      for (const std::size_t k : order) {
        if (k == 1) bottom = inOrder.size();
        inOrder.push_back(*arrays[k]);
      }
      std::size_t bottomAt = 0;
      testing::writeFile(".", "g.dis", gridText(inOrder, bottom, bottomAt));
      const std::size_t at = bottomAt + (c.layer == 1 ? 0 : 3);
      ModelFiles files;
      EXPECT_THAT([&] { readGrid("DIS6", "g.dis", files, ""); },
                  ThrowsMessage<RuleError>("g.dis:" + std::to_string(at) + ": BOTM of g.dis gives " +
                                           c.refusal +
                                           ", and MODFLOW 6 refuses an active cell 0 thick or "
                                           "less: give each cell's bottom below its top"))
          << order[0] << order[1] << order[2];
    } while (std::next_permutation(order.begin(), order.end()));
  }
}

// A grid keeps IDOMAIN whole, in a byte a cell while its values fit one,
// and TOP, BOTM and K given a value per cell only for the cells of
// interest; a layer given as CONSTANT is its value in every cell.
TEST_F(Mf6Files, AGridKeepsTheValuesOfTheCellsOfInterest) {
  testing::writeFile(".", "g.dis",
                     "BEGIN DIMENSIONS\n  NLAY 2\n  NROW 2\n  NCOL 3\nEND DIMENSIONS\n"
                     "BEGIN GRIDDATA\n  DELR\n    CONSTANT 1.0\n  DELC\n    CONSTANT 1.0\n"
                     "  TOP\n    INTERNAL\n10 11 12\n13 14 15\n"
                     "  BOTM LAYERED\n    INTERNAL\n5.1 5.2 5.3\n5.4 5.5 5.6\n    CONSTANT 0.0\n"
                     "  IDOMAIN\n    INTERNAL\n1 -1 300\n1 1 1\n1 1 1\n0 0 0\nEND GRIDDATA\n");
  testing::writeFile(".", "g.npf",
                     "BEGIN GRIDDATA\n  K LAYERED\n    INTERNAL\n1 2 3\n4 5 6\n    CONSTANT 7.0\n"
                     "END GRIDDATA\n");
  ModelFiles files;
  // Cell (row 2, column 2) of each layer.
  const Grid grid = readGrid("DIS6", "g.dis", files, "", [](const Grid&) {
    return CellsOfInterest{false, {4}};
  });
  files.texts.clear();
  const Conductivity k = readConductivity("g.npf", grid, files, "");
  std::vector<std::int32_t> idomain;
  for (std::size_t node = 0; node < grid.nodes(); ++node) idomain.push_back(idomainOf(grid, node));
  EXPECT_THAT(idomain, ElementsAre(1, -1, 300, 1, 1, 1, 1, 1, 1, 0, 0, 0));
  EXPECT_EQ(thicknessOf(grid, 4), 14 - 5.5);
  EXPECT_EQ(thicknessOf(grid, 10), 5.5);
  EXPECT_TRUE(std::isnan(thicknessOf(grid, 0)));
  EXPECT_EQ(conductivityOf(grid, k, 4), 5.0);
  EXPECT_EQ(conductivityOf(grid, k, 6), 7.0);
  EXPECT_TRUE(std::isnan(conductivityOf(grid, k, 5)));
}

// ----------------------------------------------------------- list packages

TEST_F(Mf6Files, ListPackagesWrittenReadBackTheirCellsAndNames) {
  PackageHead head;
  head.comment = "ours";
  head.grid = GridKind::kDisv;
  head.seriesFiles = {"cz/mf6-S 1-pumping_rates-irr.ts"};
  head.observationFile = "cz/mf6-S 1-pumping.wel.obs";
  head.autoFlowReduce = 0.1;
  head.reducedFlowCsv = "cz/mf6-S 1-pumping.afr.csv";
  const std::vector<PackageRow> rows = {{{2, 17, 0}, 3, TargetId::kPumpingIrr, 0.25},
                                        {{1, 4, 0}, 12, TargetId::kPumpingSemi, 1.0 / 3}};
  const std::string text = composePackage(head, rows);
  EXPECT_THAT(text, HasSubstr("  TS6 FILEIN 'cz/mf6-S 1-pumping_rates-irr.ts'\n"));
  EXPECT_THAT(text, HasSubstr("  AUTO_FLOW_REDUCE 0.1\n  AUTO_FLOW_REDUCE_CSV FILEOUT "
                              "'cz/mf6-S 1-pumping.afr.csv'\n"));
  ModelFiles files;
  const InputText& input = files.texts.emplace_back(inputText(text, "p.wel"));
  const ListPackage read = parseListPackage(input, 2, 1, files);
  ASSERT_EQ(read.rows.size(), 2u);
  EXPECT_EQ(read.rows[0].cell, (CellId{2, 17, 0}));
  EXPECT_EQ(read.rows[0].boundName, "lu0003_pump_irr");
  EXPECT_EQ(read.rows[1].boundName, "lu0012_pump_semi");
  EXPECT_EQ(read.rows[1].period, 1u);
  EXPECT_EQ(namedBoundary("LU0012_PUMP_SEMI", PackageId::kPumping).land, 12u);
  EXPECT_EQ(namedBoundary("LU0012_PUMP_SEMI", PackageId::kPumping).target, TargetId::kPumpingSemi);
  EXPECT_EQ(namedBoundary("lu0012_pump_semi", PackageId::kCanal).land, 0u);

  // A constant-head package whose second period's rows stand in a file.
  testing::writeFile(".", "heads 2.txt", "# north\n 1 1 1  10.0\n");
  ModelFiles chdFiles;
  const InputText& chd = chdFiles.texts.emplace_back(inputText(
      "BEGIN OPTIONS\n  AUXILIARY c1 c2\n  BOUNDNAMES\nEND OPTIONS\nBEGIN PERIOD 1\n"
      "  1 2 3  5.0  0 0  river\nEND PERIOD\nBEGIN PERIOD 2\n  OPEN/CLOSE 'heads 2.txt'\nEND PERIOD\n",
      "f.chd"));
  EXPECT_THAT([&] { parseListPackage(chd, 3, 1, chdFiles); },
              ThrowsMessage<RuleError>("\"heads 2.txt\":2: the row ends before its 3 value(s) after the cell"));
  testing::writeFile(".", "heads 2.txt", "# north\n 1 1 1  10.0 0 0 north\n");
  ModelFiles again;
  const InputText& chd2 = again.texts.emplace_back(inputText(std::string(chd.bytes.view()), "f.chd"));
  const ListPackage heads = parseListPackage(chd2, 3, 1, again);
  ASSERT_EQ(heads.rows.size(), 2u);
  EXPECT_EQ(heads.rows[1].period, 2u);
  EXPECT_EQ(heads.rows[1].boundName, "north");
  EXPECT_EQ(heads.whereOf(heads.rows[1]).path, "heads 2.txt");
  EXPECT_EQ(heads.whereOf(heads.rows[1]).line, 2u);
}

// -------------------------------------------------------------- name files

// The scenario's lines go where an earlier run's stood (or before END);
// every other byte, comments and line ends included, stays.
TEST(NameFiles, WiringKeepsEveryOtherByte) {
  const std::string before =
      "# the model\r\nBEGIN OPTIONS\r\nEND OPTIONS\r\n\r\nBEGIN PACKAGES\r\n  DIS6  flow.dis\r\n"
      "  WEL6  old/mf6-S1-pumping.wel  cz-pumping  # from last year\r\n  CHD6 flow.chd\r\n"
      "END PACKAGES\r\n# after\r\n";
  const InputText text = inputText(before, "flow.nam");
  ModelFiles files;
  const std::string wired = wireNameFile(
      text, "PACKAGES", [](const NameFileEntry& e) { return e.file.ends_with("mf6-S1-pumping.wel"); },
      {"  WEL6  cz/mf6-S1-pumping.wel  cz-pumping", "  WEL6  cz/mf6-S1-canal.wel  cz-canal"}, files);
  EXPECT_EQ(wired,
            "# the model\r\nBEGIN OPTIONS\r\nEND OPTIONS\r\n\r\nBEGIN PACKAGES\r\n  DIS6  flow.dis\r\n"
            "  WEL6  cz/mf6-S1-pumping.wel  cz-pumping\r\n  WEL6  cz/mf6-S1-canal.wel  cz-canal\r\n"
            "  CHD6 flow.chd\r\nEND PACKAGES\r\n# after\r\n");
  // Read back: the packages are the model's and ours.
  const InputText& again = files.texts.emplace_back(inputText(wired, "flow.nam"));
  const std::vector<NameFileEntry> packages = nameFileEntries(again, "PACKAGES", files);
  ASSERT_EQ(packages.size(), 4u);
  EXPECT_EQ(packages[1].file, "cz/mf6-S1-pumping.wel");
  EXPECT_EQ(packages[2].name, "cz-canal");
  // Without an earlier run's lines, before END, in the file's own line ends.
  EXPECT_EQ(wireNameFile(inputText("BEGIN PACKAGES\n  DIS6 a.dis\nEND PACKAGES", "m.nam"), "PACKAGES",
                         [](const NameFileEntry&) { return false; }, {"  WEL6 b.wel"}, files),
            "BEGIN PACKAGES\n  DIS6 a.dis\n  WEL6 b.wel\nEND PACKAGES");
  EXPECT_THAT([&] {
    wireNameFile(inputText("BEGIN OPTIONS\nEND OPTIONS\n", "m.nam"), "PACKAGES",
                 [](const NameFileEntry&) { return false; }, {}, files);
  }, ThrowsMessage<RuleError>("m.nam: has no PACKAGES block to add the lines to"));
}

}  // namespace
}  // namespace cropzone::mf6
