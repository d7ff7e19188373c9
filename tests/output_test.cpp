// The MODFLOW 6 time-series files: their text composed in memory and compared
// byte for byte, the eight files of a run and their scale factors, and the
// all-or-nothing writing of the set in a scratch working directory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "errors.h"
#include "numbers/numbers.h"
#include "file_set/file_set.h"
#include "output/output_set.h"
#include "output/timeseries.h"
#include "test_scenarios.h"
#include "test_support.h"
#include "whole_text.h"

namespace cropzone {
namespace {

namespace fs = std::filesystem;
using testing::outputNames;
using testing::snapshot;

// Flattens the rows into the table's single run of cells and closes each with endRow. Rows may
// differ in length or be empty, which the tests on uneven and unwritable tables depend on.
Table seriesOf(const std::vector<std::vector<double>>& rows) {
  Table table;
  for (const auto& r : rows) {
    table.cells.insert(table.cells.end(), r.begin(), r.end());
    // Closes the row even when nothing was appended, so an empty inner list still counts as a row,
    // one without a time.
    endRow(table);
  }
  return table;
}

// The whole text of a file for `table`, as the output set composes it.
std::string fileText(const Table& table, std::string_view seriesName,
                     const ScaleFactor& sfac = std::int64_t{1}) {
  // The header's column count is taken from the table, while the rows are composed separately. The
  // default scale factor is an integer, so it prints as 1 and not 1.0.
  return testing_text::wholeFileText(composeAttributes(columnCount(table), seriesName, sfac), table,
                                     "out.ts");
}

// Leaves out the attributes block: the text starts at the first row and runs through the closing
// line to the end marker of the block.
std::string dataText(const Table& table) {
  return testing_text::dataLinesOf(table, "out.ts");
}

// An empty optional stands for an input file without a first line. The path given here is the one
// that conversion errors carry.
LeakageFraction leakageLine(std::optional<std::string> line) {
  return convertLeakageFraction(std::move(line), "input-cropzones-leakage_distribution.dat");
}

// Returns the first matching line without its newline but with trailing blanks intact. When
// nothing matches it returns a sentence naming the prefix, so a failed comparison shows what was
// sought.
std::string lineStartingWith(const std::string& text, std::string_view start) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(start)) return line;
  }
  return "<no line starting with \"" + std::string(start) + "\">";
}

// ---------------------------------------------------------------------------
// Composing one file.

TEST(ComposeTS, ExampleByteForByte) {
  // Three cells a row are one time and two values, hence two names and two methods in the header.
  const Table table = seriesOf({{0.0, 1.5, 0.25}, {31.0, 2.0, 0.0}});
  const std::string text = fileText(table, "pump_irr");
  EXPECT_EQ(text,
            "BEGIN attributes\n"
            "  NAMES  pump_irr01 pump_irr02\n"
            "  METHODS stepwise stepwise\n"
            "  SFAC 1\n"
            "END attributes\n"
            "\n"
            "BEGIN timeseries\n"
            "  0.0  1.5  0.25\n"
            "  31.0  2.0  0.0\n"
            "  99999999  2.0  0.0\n"
            "END timeseries");
  // The exact size also pins the end of the text: the last line carries no newline.
  EXPECT_EQ(text.size(), 187u);
}

// With a time column alone the name and method lists are empty, yet their lines stay, including
// the blanks after each keyword.
TEST(ComposeTS, NoValueColumns) {
  EXPECT_EQ(fileText(seriesOf({{0.0}, {31.0}}), "leaka"),
            "BEGIN attributes\n"
            "  NAMES  \n"
            "  METHODS \n"
            "  SFAC 1\n"
            "END attributes\n"
            "\n"
            "BEGIN timeseries\n"
            "  0.0\n"
            "  31.0\n"
            "  99999999\n"
            "END timeseries");
}

// Column numbers are padded to at least two digits and grow to three from 100 on, without padding
// the earlier ones to match.
TEST(ComposeTS, HundredFiftyColumnsNumberedFrom01To150) {
  std::vector<double> first{0.0};
  // Column i holds the value i, so a shifted, dropped or repeated column changes the expected data
  // line.
  for (int i = 1; i <= 150; ++i) first.push_back(i);
  const std::string text = fileText(seriesOf({first}), "leaka");
  std::string names = "  NAMES  ";
  std::string methods = "  METHODS ";
  std::string data = "  0.0";
  for (int i = 1; i <= 150; ++i) {
    char name[16];
    // The 02 is a minimum width: 9 gives leaka09, 10 gives leaka10 and 150 gives leaka150.
    std::snprintf(name, sizeof name, "leaka%02d", i);
    if (i > 1) names += ' ';
    names += name;
    methods += i > 1 ? " stepwise" : "stepwise";
    data += "  ";
    data += std::to_string(i);
    data += ".0";
  }
  EXPECT_EQ(lineStartingWith(text, "  NAMES"), names);
  EXPECT_EQ(lineStartingWith(text, "  METHODS"), methods);
  EXPECT_EQ(lineStartingWith(text, "  0.0"), data);
  // These look at the expected line itself, which was just found equal to the composed one, at the
  // places where the number's width changes: 9 to 10 and 99 to 100.
  EXPECT_THAT(names, ::testing::HasSubstr(" leaka09 leaka10 "));
  EXPECT_THAT(names, ::testing::HasSubstr(" leaka99 leaka100 "));
  EXPECT_THAT(names, ::testing::EndsWith(" leaka150"));
}

// The kind held by the scale factor decides its text: an integer prints without a decimal point, a
// double with one, and a string goes out as it stands, blanks included.
TEST(ComposeTS, ScaleFactorKinds) {
  const struct {
    const char* name;
    ScaleFactor sfac;
    const char* line;
  } cases[] = {
      {"default integer", std::int64_t{1}, "  SFAC 1"},
      {"double one keeps its kind", 1.0, "  SFAC 1.0"},
      {"text with a leading space", std::string(" 0.25"), "  SFAC  0.25"},
      {"text with a trailing tab", std::string("0.25\t"), "  SFAC 0.25\t"},
      // 1.0 - 0.7 in doubles is 0.30000000000000004, not the double nearest 0.3.
      {"double 1.0 - 0.7", 1.0 - 0.7, "  SFAC 0.30000000000000004"},
      {"double 1.0 - 1.25", 1.0 - 1.25, "  SFAC -0.25"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = composeAttributes(2, "leakb", c.sfac);
    EXPECT_EQ(lineStartingWith(text, "  SFAC"), c.line);
    // SFAC is the last attribute, and the header ends with the newline after BEGIN timeseries, so
    // the first row can follow directly.
    EXPECT_THAT(
        text, ::testing::EndsWith(std::string(c.line) + "\nEND attributes\n\nBEGIN timeseries\n"));
  }
  // The double's text reads back as the same double.
  const std::string text = lineStartingWith(composeAttributes(1, "leakb", 1.0 - 0.7), "  SFAC");
  double back = 0;
  // Seven characters are skipped: two spaces, the four letters of SFAC and one space.
  ASSERT_TRUE(parseDouble(text.substr(7), back));
  // Comparing the bit patterns demands the very same double; the line after it shows that the
  // result was not rounded to 0.3.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(1.0 - 0.7));
  EXPECT_NE(back, 0.3);
}

TEST(ComposeTS, LaterRowsWrittenWholeWhateverTheirLength) {
  // The first row sets the header: three cells give two names, although the third row holds three
  // values. The closing line repeats that longer last row in full.
  const Table table = seriesOf({{0.0, 1.0, 2.0}, {1.0, 3.0}, {2.0, 4.0, 5.0, 6.0}});
  EXPECT_EQ(fileText(table, "infl_irr"),
            "BEGIN attributes\n"
            "  NAMES  infl_irr01 infl_irr02\n"
            "  METHODS stepwise stepwise\n"
            "  SFAC 1\n"
            "END attributes\n"
            "\n"
            "BEGIN timeseries\n"
            "  0.0  1.0  2.0\n"
            "  1.0  3.0\n"
            "  2.0  4.0  5.0  6.0\n"
            "  99999999  4.0  5.0  6.0\n"
            "END timeseries");
}

TEST(ComposeTS, ClosingLineRepeatsTheLastRowAfterTheEndMarker) {
  const Table table = seriesOf({{0.0, 1.5}, {31.0, -0.0, 2.5}});
  // A copy taken before composing, so that an end marker written into the table's last row in
  // place of its time would be noticed.
  const std::vector<double> cellsBefore(table.cells.begin(), table.cells.end());
  // The end marker is an integer, while a period time of the same value is a
  // double and prints as one; the last row's -0.0 is kept.
  EXPECT_EQ(dataText(table), "  0.0  1.5\n  31.0  -0.0  2.5\n  99999999  -0.0  2.5\nEND timeseries");
  EXPECT_EQ(std::vector<double>(table.cells.begin(), table.cells.end()), cellsBefore)
      << "composing leaves the table as it was";
  EXPECT_EQ(rowCount(table), 2u);
  // A last row with nothing but its time yields a closing line with nothing but the end marker.
  EXPECT_EQ(dataText(seriesOf({{5.0}})), "  5.0\n  99999999\nEND timeseries");
}

// The end marker lies above the last period's time: eight nines for every
// table whose times stay below them, more for a long model in seconds. The
// closing line composed whole and composed alone (a file written a few
// rows at a time) agree.
TEST(ComposeTS, TheEndMarkerLiesAboveTheLastTime) {
  const struct {
    double last;
    const char* marker;
  } cases[] = {
      {99999998.5, "99999999"},
      {99999999.0, "999999999"},          // a period at the least marker: one nine more
      {1577880000.0, "9999999999"},       // fifty years in seconds
      {1e16, "99999999999999999"},        // 16 nines read as 1e16, not above it
      {9.9e17, "999999999999999999"},     // the largest
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.marker);
    // The expected time text comes from numberToText, so this test checks the marker and does not
    // fix how large doubles are printed.
    const std::string last = numberToText(c.last);
    // The marker must be strictly greater than the last time. For 1577880000.0 nine nines are too
    // small and ten are enough; for 99999998.5 the usual eight still do.
    EXPECT_EQ(dataText(seriesOf({{0.0, 1.0}, {c.last, 2.0}})),
              "  0.0  1.0\n  " + last + "  2.0\n  " + c.marker + "  2.0\nEND timeseries");
    Buffer closing;
    const double lastRow[] = {c.last, 2.0};
    // The row is passed with its time, since the marker's length depends on it. The result opens
    // with a newline because the last data line is left without one.
    composeClosing(lastRow, closing);
    EXPECT_EQ(closing.view(), "\n  " + std::string(c.marker) + "  2.0\nEND timeseries");
  }
}

TEST(ComposeTS, TablesThatCannotBeWritten) {
  // fileText composes the attributes first, so a table without rows has to pass through
  // columnCount and composeAttributes before the error naming out.ts is raised.
  EXPECT_THAT([] { fileText(Table{}, "pump_irr"); },
              ::testing::ThrowsMessage<IndexError>(
                  ::testing::StrEq("out.ts: a time-series table needs at least one row")));
  // A row must hold at least its time.
  EXPECT_THAT([] { fileText(seriesOf({{0.0, 1.0}, {}}), "pump_irr"); },
              ::testing::ThrowsMessage<IndexError>(
                  ::testing::StrEq("out.ts: row 2 of a time-series table has no time")));
  // The first row also sets the column count, so an empty one must still end in this message. Rows
  // are numbered from 1 in the text.
  EXPECT_THAT([] { fileText(seriesOf({{}}), "pump_irr"); },
              ::testing::ThrowsMessage<IndexError>(
                  ::testing::StrEq("out.ts: row 1 of a time-series table has no time")));
}

// ---------------------------------------------------------------------------
// The scale factor of the canal-distribution leakage file.

TEST(LeakageScaleText, VerbatimOnlyWhereTheModelReadsItAsWritten) {
  const struct {
    const char* why;
    std::string line;
    const char* expected;
  } cases[] = {
      {"plain", "0.25", "0.25"},
      {"a leading space is kept", " 0.25", " 0.25"},
      {"tabs and spaces are kept", "\t0.25 \t", "\t0.25 \t"},
      {"0.7 is kept, not rewritten", "0.7", "0.7"},
      {"40 characters: read whole", "2.5000000000000000000000000000000000e-01",
       "2.5000000000000000000000000000000000e-01"},
      {"41 characters: the model would cut it to 2.5", "2.50000000000000000000000000000000000e-01",
       "0.25"},
      {"41 characters after a space", " 2.50000000000000000000000000000000000e-01", "0.25"},
      {"no-break space before", "\u00A00.25", "0.25"},
      {"no-break space after", "0.25\u00A0", "0.25"},
      {"byte-order mark before", "\uFEFF0.25", "0.25"},
      {"byte-order mark after", "0.25\uFEFF", "0.25"},
      {"vertical tab after", "0.25\v", "0.25"},
      {"no-break space inside the spaces", " \u00A00.25 ", "0.25"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(leakageScaleText(c.line, textToDouble(c.line)), c.expected);
  }
}

// ---------------------------------------------------------------------------
// The eight files of a run.

SeriesTables sampleTables() {
  // Two periods of two values for each of the five series that feed the eight files. No two tables
  // are alike, so a file composed from the wrong one shows. The -0.0 in the last leakage row must
  // survive in both the row and the closing line.
  SeriesTables t;
  t[SeriesId::kLeakage] = seriesOf({{0.0, 0.5, 0.25}, {31.0, 0.5, -0.0}});
  t[SeriesId::kInfilIrr] = seriesOf({{0.0, 1.25, 2.0}, {31.0, 2.0, 1.0}});
  t[SeriesId::kInfilSemi] = seriesOf({{0.0, 0.25, 0.5}, {31.0, 0.5, 0.75}});
  t[SeriesId::kPumpIrr] = seriesOf({{0.0, 0.0, -1.5}, {31.0, -1.25, -2.0}});
  t[SeriesId::kPumpSemi] = seriesOf({{0.0, 0.0, 0.0}, {31.0, 0.0, -0.5}});
  return t;
}

TEST(OutputFiles, NamesTablesSeriesNamesAndScaleFactors) {
  const std::vector<OutputFile> files = outputFiles("S1", leakageLine("0.25"));
  const struct {
    SeriesId series;
    const char* seriesName;
    ScaleFactor sfac;
  } expected[] = {
      {SeriesId::kPumpIrr, "pump_irr", std::int64_t{1}},
      {SeriesId::kPumpSemi, "pump_sem", std::int64_t{1}},
      {SeriesId::kLeakage, "leaka", std::string("0.25")},
      {SeriesId::kLeakage, "leakb", 0.75},
      {SeriesId::kInfilIrr, "infl_irr", std::int64_t{1}},
      {SeriesId::kInfilSemi, "infl_sem", std::int64_t{1}},
      {SeriesId::kInfilIrr, "ex_runoff_irr", std::int64_t{1}},
      {SeriesId::kInfilSemi, "ex_runoff_semi", std::int64_t{1}},
  };
  const std::vector<std::string> names = outputNames("S1");
  // Stops the test on a differing count, since the loop below indexes all three lists by the same
  // position.
  ASSERT_EQ(files.size(), std::size(expected));
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(files[i].name, names[i]);
    EXPECT_EQ(files[i].series, expected[i].series);
    EXPECT_EQ(files[i].seriesName, expected[i].seriesName);
    // Equality covers the kind as well as the value: a double 1.0 would not equal the integer 1.
    EXPECT_TRUE(files[i].sfac == expected[i].sfac) << "scale factor kind or value differs";
  }
}

// A fraction above one is accepted and gives a negative remainder, 1 - 1.25 = -0.25. Negative zero
// keeps its text in the third file and gives 1.0 in the fourth.
TEST(OutputFiles, LeakageFractionAsTextAndAsOneMinusIt) {
  const struct {
    const char* line;
    std::string canal;  // file 3's text
    double area;        // file 4's double
  } cases[] = {
      {"0.7", "0.7", 1.0 - 0.7}, {" 0.25", " 0.25", 0.75},
      {"1.25", "1.25", -0.25},   {"2.50000000000000000000000000000000000e-01", "0.25", 0.75},
      {"-0", "-0", 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto files = outputFiles("S1", leakageLine(c.line));
    // std::get throws when another kind is held, so these two checks also require text in the
    // third file and a double in the fourth.
    EXPECT_EQ(std::get<std::string>(files[2].sfac), c.canal);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(std::get<double>(files[3].sfac)),
              std::bit_cast<std::uint64_t>(c.area));
  }
  const auto files = outputFiles("S1", leakageLine("0.7"));
  // Follows the remainder through to its printed form: 1.0 - 0.7 keeps all its digits in the
  // header.
  EXPECT_EQ(lineStartingWith(composeAttributes(2, "leakb", files[3].sfac), "  SFAC"),
            "  SFAC 0.30000000000000004");
}

TEST(OutputFiles, LeakageFractionMissingOrNoNumber) {
  EXPECT_THAT([] { outputFiles("S1", leakageLine(std::nullopt)); },
              ::testing::Throws<IndexError>(::testing::AllOf(
                  ::testing::Field(&IndexError::where,
                                   ::testing::Field(&Where::path,
                                                    "input-cropzones-leakage_distribution.dat")),
                  ::testing::Property(&IndexError::what,
                                      ::testing::StrEq("input-cropzones-leakage_distribution.dat: "
                                                       "has 0 line(s); line 1 (the leakage "
                                                       "fraction) is missing")))));
  try {
    outputFiles("S1", leakageLine("a quarter"));
    ADD_FAILURE() << "no number did not throw";
  } catch (const ConversionError& e) {
    EXPECT_EQ(e.message, "Invalid double");
    EXPECT_EQ(e.source, "a quarter");
    EXPECT_EQ(e.where.path, "input-cropzones-leakage_distribution.dat");
    // Lines count from 1, and the column of 0 does not appear in the message, which goes from path
    // and line straight to the text.
    EXPECT_EQ(e.where.line, 1u);
    EXPECT_EQ(e.where.column, 0u);
    EXPECT_STREQ(e.what(),
                 "input-cropzones-leakage_distribution.dat:1: Invalid double: \"a quarter\"");
  }
}

// The first value MODFLOW 6 cannot read, in the order the files are written:
// a file's scale factor before its rows, rows from the top, cells from the
// left; the time column is checked where it is read.
TEST(OutputFiles, FirstNonFiniteValueInWritingOrder) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const std::vector<OutputFile> plain = outputFiles("S1", leakageLine("0.25"));
  // The sample tables contain a -0.0, which is finite and must not be reported.
  EXPECT_FALSE(firstNonFiniteValue(sampleTables(), plain));

  SeriesTables tables = sampleTables();
  // Two bad values in one table, the first in the earlier row. They come into play once the
  // leakage table has been put back.
  tables[SeriesId::kInfilSemi] = seriesOf({{0.0, 0.25, kInf}, {31.0, -kInf, 0.75}});
  tables[SeriesId::kLeakage] = seriesOf({{0.0, 0.5, 0.25}, {31.0, kNaN, -0.0}});
  // Leakage (files 3 and 4) comes before semi-irrigated infiltration (file 6).
  std::optional<NonFiniteValue> bad = firstNonFiniteValue(tables, plain);
  ASSERT_TRUE(bad);
  // Files, periods and lands are indexed from 0 here, while the message counts from 1: period
  // index 1 is printed as period 2 and land index 0 as column 01. The fourth file shares this
  // table, but the third is named because it comes first.
  EXPECT_EQ(bad->file, 2u);
  EXPECT_EQ(bad->period, 1u);
  EXPECT_EQ(bad->land, 0u);
  EXPECT_EQ(nonFiniteValueError(*bad, plain, "").what(),
            std::string("mf6-S1-canal_leakage_rates-a-canal_dist.ts: period 2 (time 31.0), column "
                        "leaka01: the value is NaN, which MODFLOW 6 cannot read"));

  // With the leakage table restored the search moves on to the sixth file, where the Infinity in
  // the first row is met before the -Infinity in the second.
  tables[SeriesId::kLeakage] = sampleTables()[SeriesId::kLeakage];
  bad = firstNonFiniteValue(tables, plain);
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->file, 5u);
  // A non-empty last argument is appended in parentheses; the empty one above added nothing.
  EXPECT_EQ(nonFiniteValueError(*bad, plain, "from somewhere").what(),
            std::string("mf6-S1-infiltration_rates-semi.ts: period 1 (time 0.0), column "
                        "infl_sem02: the value is Infinity, which MODFLOW 6 cannot read (from "
                        "somewhere)"));

  // A leakage fraction that is no finite number: the canal file's scale
  // factor, before the leakage rows.
  tables[SeriesId::kLeakage] = seriesOf({{0.0, kNaN}});
  // The text 1e999 is a well-formed number too large for a double, so it has to be reported here
  // and not as a conversion error.
  for (const char* line : {"NaN", "-Infinity", "1e999"}) {
    SCOPED_TRACE(line);
    const std::vector<OutputFile> files = outputFiles("S1", leakageLine(line));
    bad = firstNonFiniteValue(tables, files);
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->file, 2u);
    // An empty period marks the scale factor as the bad value. The table's first row holds a NaN
    // as well, so this also shows that the scale factor is looked at first.
    EXPECT_FALSE(bad->period);
    EXPECT_THAT(nonFiniteValueError(*bad, files, "").what(),
                ::testing::StartsWith("mf6-S1-canal_leakage_rates-a-canal_dist.ts: scale factor "
                                      "(SFAC): the value is "));
  }
}

// ---------------------------------------------------------------------------
// Writing to disk, in a scratch working directory.

class OutputSet : public testing::InTempDir {
 protected:
  // Files from an earlier run under every output name, longer than what this
  // run writes, and one file that is not an output.
  void writeEarlierRun() {
    for (const std::string& name : outputNames("S1")) {
      // Each file carries its own name, so old contents that were swapped between files would show
      // when snapshots are compared.
      testing::writeFile(dir_.path, name, "earlier run of " + name + "\n" + std::string(4000, '#'));
    }
    testing::writeFile(dir_.path, "notes.txt", "not an output\n");
  }
  // The leakage line and the plan are dealt with before writeOutputSet is called, and both steps
  // get the same tables. The diversion path passed here is the one named when there are no rows.
  void write(SeriesTables& tables, std::optional<std::string> leakage) {
    const std::vector<OutputFile> files = planOutputSet(
        tables, "S1", leakageLine(std::move(leakage)), "input-cropzones-diversion-S1.csv");
    writeOutputSet(tables, files);
  }
};

TEST_F(OutputSet, ReplacesEarlierRunWholeAndLeavesNoTemporaryFile) {
  writeEarlierRun();
  SeriesTables tables = sampleTables();
  write(tables, "0.7");

  const auto files = snapshot(dir_.path);
  std::vector<std::string> names;
  for (const auto& [name, content] : files) names.push_back(name);
  std::vector<std::string> expectedNames = outputNames("S1");
  expectedNames.push_back("notes.txt");
  // The match is exact, so a leftover temporary file fails it just as a missing output does.
  EXPECT_THAT(names, ::testing::UnorderedElementsAreArray(expectedNames));
  EXPECT_EQ(files.at("notes.txt"), "not an output\n");

  // Header lines and data lines, put together as the format lays them out.
  const auto file = [](const std::string& columnNames, const std::string& sfac,
                       const std::string& data) {
    return "BEGIN attributes\n  NAMES  " + columnNames + "\n  METHODS stepwise stepwise\n  SFAC " +
           sfac + "\nEND attributes\n\nBEGIN timeseries\n" + data + "\nEND timeseries";
  };
  // Both leakage files carry these same rows and differ in their column names and scale factor.
  const std::string leakage = "  0.0  0.5  0.25\n  31.0  0.5  -0.0\n  99999999  0.5  -0.0";
  const std::string infilIrr = "  0.0  1.25  2.0\n  31.0  2.0  1.0\n  99999999  2.0  1.0";
  const std::string infilSemi = "  0.0  0.25  0.5\n  31.0  0.5  0.75\n  99999999  0.5  0.75";
  const std::map<std::string, std::string> expected = {
      {"mf6-S1-pumping_rates-irr.ts",
       file("pump_irr01 pump_irr02", "1",
            "  0.0  0.0  -1.5\n  31.0  -1.25  -2.0\n  99999999  -1.25  -2.0")},
      {"mf6-S1-pumping_rates-semi.ts",
       file("pump_sem01 pump_sem02", "1",
            "  0.0  0.0  0.0\n  31.0  0.0  -0.5\n  99999999  0.0  -0.5")},
      {"mf6-S1-canal_leakage_rates-a-canal_dist.ts", file("leaka01 leaka02", "0.7", leakage)},
      {"mf6-S1-canal_leakage_rates-b-area_dist.ts",
       file("leakb01 leakb02", "0.30000000000000004", leakage)},
      {"mf6-S1-infiltration_rates-irr.ts", file("infl_irr01 infl_irr02", "1", infilIrr)},
      {"mf6-S1-infiltration_rates-semi.ts", file("infl_sem01 infl_sem02", "1", infilSemi)},
      {"dummy-S1-infiltration_rates-ex_runoff_irr.txt",
       file("ex_runoff_irr01 ex_runoff_irr02", "1", infilIrr)},
      {"dummy-S1-infiltration_rates-ex_runoff_semi.txt",
       file("ex_runoff_semi01 ex_runoff_semi02", "1", infilSemi)},
  };
  for (const auto& [name, content] : expected) {
    SCOPED_TRACE(name);
    EXPECT_EQ(files.at(name), content);
  }
}

TEST_F(OutputSet, FileSetNamesTheFileThatCannotBeWritten) {
  // One group of one file, whose callback supplies one head as its text. The parent directory does
  // not exist, so the file cannot be created.
  const std::vector<FileGroup> groups = {
      {{"no-such-dir/out.ts"}, [](GroupText& text) { text.heads.push_back("x"); }}};
  try {
    writeFileSet(groups);
    FAIL() << "did not throw";
  } catch (const FileError& e) {
    EXPECT_EQ(e.message, "Cannot write file");
    EXPECT_EQ(e.path, "no-such-dir/out.ts");
#ifdef _WIN32
    EXPECT_EQ(e.errorNumber, 3);  // ERROR_PATH_NOT_FOUND: Windows tells a missing directory apart
#else
    EXPECT_EQ(e.errorNumber, ENOENT);
#endif
  }
  // The failed write must neither create the missing directory's file nor leave a temporary one
  // behind.
  EXPECT_TRUE(snapshot(dir_.path).empty());
}

// Each failure below leaves the directory exactly as it was: every earlier
// file byte-identical, no new file, no temporary file.
class OutputSetFailure : public OutputSet {
 protected:
  // Runs `body`, which must throw E, and checks the directory is unchanged.
  template <typename E, typename Body>
  E failsLeavingDirectoryUnchanged(Body body) {
    const auto before = snapshot(dir_.path);
    std::optional<E> error;
    try {
      body();
      ADD_FAILURE() << "did not throw";
    } catch (const E& e) {
      error = e;
    } catch (const std::exception& e) {
      // An error of another kind is recorded without leaving the function, so the directory is
      // still compared afterwards.
      ADD_FAILURE() << "threw another error: " << e.what();
    }
    EXPECT_EQ(snapshot(dir_.path), before);
    // Without an error of type E there is nothing to return; throwing ends the test before its
    // checks on the error's fields.
    if (!error) throw std::runtime_error("no error of the expected kind");
    return *error;
  }
};

TEST_F(OutputSetFailure, LeakageFractionNoNumber) {
  writeEarlierRun();
  SeriesTables tables = sampleTables();
  // A quotient is not worked out: 1/4 is rejected as a whole, and the error keeps it as its
  // source.
  const auto e = failsLeavingDirectoryUnchanged<ConversionError>(
      [&] { write(tables, "1/4"); });
  EXPECT_EQ(e.message, "Invalid double");
  EXPECT_EQ(e.source, "1/4");
  EXPECT_EQ(e.where.path, "input-cropzones-leakage_distribution.dat");
  EXPECT_EQ(e.where.line, 1u);
}

TEST_F(OutputSetFailure, LeakageDistributionEmpty) {
  writeEarlierRun();
  SeriesTables tables = sampleTables();
  const auto e = failsLeavingDirectoryUnchanged<IndexError>(
      [&] { write(tables, std::nullopt); });
  EXPECT_EQ(e.message, "has 0 line(s); line 1 (the leakage fraction) is missing");
  EXPECT_EQ(e.where.path, "input-cropzones-leakage_distribution.dat");
}

TEST_F(OutputSetFailure, NoStressPeriod) {
  writeEarlierRun();
  // The tables are left without rows while the leakage line is valid, so the error has to come
  // from the missing periods. It names the input file, not an output.
  SeriesTables tables;
  const auto e = failsLeavingDirectoryUnchanged<IndexError>(
      [&] { write(tables, "0.25"); });
  EXPECT_EQ(e.message, "has no rows: there is no stress period to write");
  EXPECT_EQ(e.where.path, "input-cropzones-diversion-S1.csv");
}

TEST_F(OutputSetFailure, OutputNameTakenByADirectory) {
  writeEarlierRun();
  // Index 5 is the sixth of the eight names, so the obstacle lies in the middle of the set and the
  // files before it must stay unchanged too.
  const std::string taken = outputNames("S1")[5];
  // The earlier run's file has to go first, because a directory cannot be created under a name
  // that a regular file holds.
  fs::remove(dir_.path / taken);
  fs::create_directory(dir_.path / taken);
  SeriesTables tables = sampleTables();
  const auto e = failsLeavingDirectoryUnchanged<FileError>(
      [&] { write(tables, "0.25"); });
  EXPECT_EQ(e.message, "Cannot write file");
  EXPECT_EQ(e.path, taken);
  EXPECT_EQ(e.errorNumber, testing::systemErrorNumber(std::errc::is_a_directory));
  EXPECT_TRUE(fs::is_empty(dir_.path / taken));
}

#ifndef _WIN32

// Holds the process's file size limit low, ignoring the signal that writing
// past it raises, until it goes out of scope.
struct FileSizeLimit {
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved);
    // By default this signal ends the process. With it ignored, a write past the limit fails with
    // EFBIG instead, so it is set before the limit is lowered.
    previousHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit low = saved;
    // Lowers the soft limit alone. The hard limit stays as read, which is what lets an
    // unprivileged process raise the soft one again in the destructor.
    low.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &low);
  }
  ~FileSizeLimit() {
    // Undone in reverse order: the limit is raised before the signal gets its earlier handler
    // back, so no write can meet the low limit with the signal active.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previousHandler);
  }
  // A copy would restore the process-wide limit and handler a second time, at the end of its own
  // life.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  rlimit saved{};
  void (*previousHandler)(int) = nullptr;
};

#endif

// A write that fails after earlier files of the set have been written (here
// the fifth, past a file size limit that holds for root too) leaves the
// earlier run's files in place and names the file it could not write.
TEST_F(OutputSetFailure, WriteFailingHalfwayThroughTheSet) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no file size limit for a process to fail a write with";
#else
  writeEarlierRun();
  SeriesTables tables = sampleTables();
  std::vector<std::vector<double>> longRows;
  // A row takes at least 17 bytes with its newline, as in "  0.0  1.25  2.0", so 20000 rows need
  // over 340000 bytes against a limit of 65536. The first four files come from the small sample
  // tables and fit.
  for (int i = 0; i < 20000; ++i) longRows.push_back({double(i), 1.25, 2.0});
  tables[SeriesId::kInfilIrr] = seriesOf(longRows);
  // Declared outside the block so that the error outlives the limit; the empty values are replaced
  // by the assignment inside.
  FileError e("", "");
  {
    // The limit holds for the whole process, so the block is kept to the failing write and the two
    // snapshots around it. The earlier run's files were written before it.
    const FileSizeLimit limit(64 * 1024);
    e = failsLeavingDirectoryUnchanged<FileError>(
        [&] { write(tables, "0.25"); });
  }
  EXPECT_EQ(e.message, "Cannot write file");
  // The long table feeds the fifth and the seventh file; the fifth is reached first. The error
  // gives the output's own name.
  EXPECT_EQ(e.path, outputNames("S1")[4]);
  EXPECT_EQ(e.errorNumber, EFBIG);
#endif
}

}  // namespace
}  // namespace cropzone
