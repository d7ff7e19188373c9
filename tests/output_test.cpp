// The MODFLOW 6 time-series files: their text composed in memory and compared
// byte for byte, the eight files of a run and their scale factors, and the
// all-or-nothing writing of the set in a scratch working directory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "memory_inputs.h"
#include "errors.h"
#include "numbers/numbers.h"
#include "output/output_set.h"
#include "output/timeseries.h"

namespace cropzone {
namespace {

namespace fs = std::filesystem;

SeriesTable seriesOf(const std::vector<std::vector<double>>& rows) {
  SeriesTable series;
  for (const auto& r : rows) {
    series.table.cells.insert(series.table.cells.end(), r.begin(), r.end());
    endRow(series.table);
  }
  return series;
}

SeriesTable closedSeriesOf(const std::vector<std::vector<double>>& rows) {
  SeriesTable series = seriesOf(rows);
  closeSeries(series, "input-cropzones-diversion-S1.csv");
  return series;
}

using testing::lineList;

LineList leakageDistribution(std::string_view text) {
  return lineList("input-cropzones-leakage_distribution.dat", text);
}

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
  const SeriesTable series = closedSeriesOf({{0.0, 1.5, 0.25}, {31.0, 2.0, 0.0}});
  const std::string text = composeTS(series, "pump_irr");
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
  EXPECT_EQ(text.size(), 187u);
}

TEST(ComposeTS, NoValueColumns) {
  const SeriesTable series = closedSeriesOf({{0.0}, {31.0}});
  EXPECT_EQ(composeTS(series, "leaka"),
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

TEST(ComposeTS, HundredFiftyColumnsNumberedFrom01To150) {
  std::vector<double> first{0.0};
  for (int i = 1; i <= 150; ++i) first.push_back(i);
  const std::string text = composeTS(seriesOf({first}), "leaka");
  std::string names = "  NAMES  ";
  std::string methods = "  METHODS ";
  std::string data = "  0.0";
  for (int i = 1; i <= 150; ++i) {
    char name[16];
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
  EXPECT_THAT(names, ::testing::HasSubstr(" leaka09 leaka10 "));
  EXPECT_THAT(names, ::testing::HasSubstr(" leaka99 leaka100 "));
  EXPECT_THAT(names, ::testing::EndsWith(" leaka150"));
}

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
    EXPECT_THAT(
        text, ::testing::EndsWith(std::string(c.line) + "\nEND attributes\n\nBEGIN timeseries\n"));
  }
  // The double's text reads back as the same double.
  const std::string text = lineStartingWith(composeAttributes(1, "leakb", 1.0 - 0.7), "  SFAC");
  double back = 0;
  ASSERT_TRUE(parseDouble(text.substr(7), back));
  EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(1.0 - 0.7));
  EXPECT_NE(back, 0.3);
}

TEST(ComposeTS, LaterRowsWrittenWholeWhateverTheirLength) {
  const SeriesTable series = closedSeriesOf({{0.0, 1.0, 2.0}, {1.0, 3.0}, {2.0, 4.0, 5.0, 6.0}});
  EXPECT_EQ(composeTS(series, "infl_irr"),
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

TEST(CloseSeries, RepeatsTheLastRowAfterTheEndMarker) {
  SeriesTable series = seriesOf({{0.0, 1.5}, {31.0, -0.0, 2.5}});
  closeSeries(series, "input-cropzones-diversion-S1.csv");
  EXPECT_TRUE(series.closed);
  ASSERT_EQ(rowCount(series.table), 3u);
  const auto earlier = row(series.table, 1);
  EXPECT_EQ(std::vector<double>(earlier.begin(), earlier.end()),
            (std::vector<double>{31.0, -0.0, 2.5}));
  const auto closing = row(series.table, 2);
  ASSERT_EQ(closing.size(), 3u);
  EXPECT_EQ(closing[0], 99999999.0);
  EXPECT_TRUE(std::signbit(closing[1])) << "the last row's -0.0 is kept";
  EXPECT_EQ(closing[2], 2.5);
  // The end marker is an integer, while a period time of the same value is a
  // double and prints as one.
  EXPECT_EQ(composeTimeseries(series).view(),
            "  0.0  1.5\n  31.0  -0.0  2.5\n  99999999  -0.0  2.5\nEND timeseries");
  EXPECT_EQ(composeTimeseries(seriesOf({{99999999.0, 1.0}})).view(),
            "  99999999.0  1.0\nEND timeseries");

  SeriesTable timeOnly = seriesOf({{5.0}});
  closeSeries(timeOnly, "d.csv");
  EXPECT_EQ(composeTimeseries(timeOnly).view(), "  5.0\n  99999999\nEND timeseries");
}

TEST(CloseSeries, NoStressPeriodIsAnIndexError) {
  SeriesTable empty;
  try {
    closeSeries(empty, "input-cropzones-diversion-S1.csv");
    FAIL() << "did not throw";
  } catch (const IndexError& e) {
    EXPECT_EQ(e.message, "has no rows: there is no stress period to write");
    EXPECT_EQ(e.where.path, "input-cropzones-diversion-S1.csv");
    EXPECT_EQ(e.where.line, 0u);
    EXPECT_STREQ(e.what(),
                 "input-cropzones-diversion-S1.csv: has no rows: there is no stress period to "
                 "write");
  }
  EXPECT_FALSE(empty.closed);
  EXPECT_EQ(rowCount(empty.table), 0u);
}

// A large table's text is composed in two halves on two threads: the text
// must be the one composed row by row from the top, and a row that cannot be
// written must be reported as reading from the top meets it.
TEST(ComposeTS, LargeTableInTwoHalvesReadsAsOne) {
  std::vector<std::vector<double>> rows;
  std::string expected;
  for (int r = 0; r < 3000; ++r) {
    std::vector<double> cells{r * 30.5};
    std::string line = "  " + numberToText(r * 30.5);
    for (int c = 0; c < 20 + r % 5; ++c) {
      const double value = (r % 3 == 0) ? -0.0 : r / 7.0 - c;
      cells.push_back(value);
      line += "  ";
      line += numberToText(value);
    }
    rows.push_back(cells);
    expected += (r > 0 ? "\n" : "") + line;
  }
  SeriesTable series = seriesOf(rows);
  ASSERT_GT(series.table.cells.size(), std::size_t{1} << 16);
  EXPECT_EQ(composeTimeseries(series).view(), expected + "\nEND timeseries");

  rows[2900].clear();
  rows[1000].clear();
  EXPECT_THAT([&] { composeTimeseries(seriesOf(rows)); },
              ::testing::ThrowsMessage<IndexError>(
                  ::testing::StrEq("row 1001 of a time-series table has no time")));
  rows[1000] = {1.0};
  EXPECT_THAT([&] { composeTimeseries(seriesOf(rows)); },
              ::testing::ThrowsMessage<IndexError>(
                  ::testing::StrEq("row 2901 of a time-series table has no time")));
}

TEST(ComposeTS, TablesThatCannotBeWritten) {
  EXPECT_THAT([] { composeTS(SeriesTable{}, "pump_irr"); },
              ::testing::ThrowsMessage<IndexError>(
                  ::testing::StrEq("a time-series table needs at least one row")));
  // A row must hold at least its time.
  SeriesTable noTime = seriesOf({{0.0, 1.0}, {}});
  EXPECT_THAT([&] { composeTS(noTime, "pump_irr"); },
              ::testing::ThrowsMessage<IndexError>(
                  ::testing::StrEq("row 2 of a time-series table has no time")));
  SeriesTable emptyFirst = seriesOf({{}});
  EXPECT_THAT([&] { composeTS(emptyFirst, "pump_irr"); },
              ::testing::ThrowsMessage<IndexError>(
                  ::testing::StrEq("row 1 of a time-series table has no time")));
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
  SeriesTables t;
  t.leakageRates = seriesOf({{0.0, 0.5, 0.25}, {31.0, 0.5, -0.0}});
  t.infiltrationIrr = seriesOf({{0.0, 1.25, 2.0}, {31.0, 2.0, 1.0}});
  t.infiltrationSemi = seriesOf({{0.0, 0.25, 0.5}, {31.0, 0.5, 0.75}});
  t.pumpingIrr = seriesOf({{0.0, 0.0, -1.5}, {31.0, -1.25, -2.0}});
  t.pumpingSemi = seriesOf({{0.0, 0.0, 0.0}, {31.0, 0.0, -0.5}});
  return t;
}

TEST(OutputFiles, NamesTablesSeriesNamesAndScaleFactors) {
  const SeriesTables t = sampleTables();
  const std::vector<OutputFile> files = outputFiles(t, "S1", leakageDistribution("0.25\n"));
  const struct {
    const char* name;
    const SeriesTable* series;
    const char* seriesName;
    ScaleFactor sfac;
  } expected[] = {
      {"mf6-S1-pumping_rates-irr.ts", &t.pumpingIrr, "pump_irr", std::int64_t{1}},
      {"mf6-S1-pumping_rates-semi.ts", &t.pumpingSemi, "pump_sem", std::int64_t{1}},
      {"mf6-S1-canal_leakage_rates-a-canal_dist.ts", &t.leakageRates, "leaka", std::string("0.25")},
      {"mf6-S1-canal_leakage_rates-b-area_dist.ts", &t.leakageRates, "leakb", 0.75},
      {"mf6-S1-infiltration_rates-irr.ts", &t.infiltrationIrr, "infl_irr", std::int64_t{1}},
      {"mf6-S1-infiltration_rates-semi.ts", &t.infiltrationSemi, "infl_sem", std::int64_t{1}},
      {"dummy-S1-infiltration_rates-ex_runoff_irr.txt", &t.infiltrationIrr, "ex_runoff_irr",
       std::int64_t{1}},
      {"dummy-S1-infiltration_rates-ex_runoff_semi.txt", &t.infiltrationSemi, "ex_runoff_semi",
       std::int64_t{1}},
  };
  ASSERT_EQ(files.size(), std::size(expected));
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(files[i].name, expected[i].name);
    EXPECT_EQ(files[i].series, expected[i].series);
    EXPECT_EQ(files[i].seriesName, expected[i].seriesName);
    EXPECT_TRUE(files[i].sfac == expected[i].sfac) << "scale factor kind or value differs";
  }
}

TEST(OutputFiles, LeakageFractionAsTextAndAsOneMinusIt) {
  const SeriesTables t = sampleTables();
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
    const auto files = outputFiles(t, "S1", leakageDistribution(std::string(c.line) + "\n"));
    EXPECT_EQ(std::get<std::string>(files[2].sfac), c.canal);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(std::get<double>(files[3].sfac)),
              std::bit_cast<std::uint64_t>(c.area));
  }
  const auto files = outputFiles(t, "S1", leakageDistribution("0.7\n"));
  EXPECT_EQ(lineStartingWith(composeAttributes(2, "leakb", files[3].sfac), "  SFAC"),
            "  SFAC 0.30000000000000004");
}

TEST(OutputFiles, LeakageFractionMissingOrNoNumber) {
  const SeriesTables t = sampleTables();
  try {
    outputFiles(t, "S1", leakageDistribution(""));
    ADD_FAILURE() << "empty file did not throw";
  } catch (const IndexError& e) {
    EXPECT_EQ(e.message, "has no lines; line 1 (the leakage fraction) is missing");
    EXPECT_EQ(e.where.path, "input-cropzones-leakage_distribution.dat");
    EXPECT_EQ(e.where.line, 0u);
  }
  try {
    outputFiles(t, "S1", leakageDistribution("a quarter\n0.25\n"));
    ADD_FAILURE() << "no number did not throw";
  } catch (const ConversionError& e) {
    EXPECT_EQ(e.message, "Invalid double");
    EXPECT_EQ(e.source, "a quarter");
    EXPECT_EQ(e.where.path, "input-cropzones-leakage_distribution.dat");
    EXPECT_EQ(e.where.line, 1u);
    EXPECT_EQ(e.where.column, 0u);
    EXPECT_STREQ(e.what(),
                 "input-cropzones-leakage_distribution.dat:1: Invalid double: \"a quarter\"");
  }
}

// ---------------------------------------------------------------------------
// Writing to disk, in a scratch working directory.

// Every entry of a directory by name: a file's content, or a mark for
// anything else.
std::map<std::string, std::string> listing(const fs::path& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string content = "<not a regular file>";
    if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      content = text.str();
    }
    entries[entry.path().filename().string()] = content;
  }
  return entries;
}

void writeFile(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  ASSERT_TRUE(out.good()) << path;
}

const char* const kOutputNames[] = {
    "mf6-S1-pumping_rates-irr.ts",
    "mf6-S1-pumping_rates-semi.ts",
    "mf6-S1-canal_leakage_rates-a-canal_dist.ts",
    "mf6-S1-canal_leakage_rates-b-area_dist.ts",
    "mf6-S1-infiltration_rates-irr.ts",
    "mf6-S1-infiltration_rates-semi.ts",
    "dummy-S1-infiltration_rates-ex_runoff_irr.txt",
    "dummy-S1-infiltration_rates-ex_runoff_semi.txt",
};

// A new empty directory that is the working directory for the test's
// duration; the previous one is restored, and the directory removed, however
// the test ends.
class InScratchDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "cropzone-output-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    dir_ = pattern;
    previous_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::current_path(previous_, ignored);
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir_, ignored);
  }

  // Files from an earlier run under every output name, longer than what this
  // run writes, and one file that is not an output.
  void writeEarlierRun() {
    for (const char* name : kOutputNames) {
      writeFile(dir_ / name, "earlier run of " + std::string(name) + "\n" + std::string(4000, '#'));
    }
    writeFile(dir_ / "notes.txt", "not an output\n");
  }

  fs::path dir_;
  fs::path previous_;
};

TEST_F(InScratchDirectory, WriteTSReplacesALongerFileWhole) {
  writeFile(dir_ / "out.ts", std::string(10000, 'x'));
  const SeriesTable series = closedSeriesOf({{0.0, 1.5, 0.25}, {31.0, 2.0, 0.0}});
  writeTS(series, "out.ts", "pump_irr").get();
  const auto files = listing(dir_);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files.at("out.ts"), composeTS(series, "pump_irr"));
  EXPECT_EQ(files.at("out.ts").size(), 187u);
}

TEST_F(InScratchDirectory, WriteTSWithoutRowsCreatesNoFile) {
  EXPECT_THROW(writeTS(SeriesTable{}, "out.ts", "pump_irr"), IndexError);
  EXPECT_TRUE(listing(dir_).empty());
}

TEST_F(InScratchDirectory, WriteTSReportsTheFileThatCannotBeWritten) {
  std::future<void> handle = writeTS(seriesOf({{0.0}}), "no-such-dir/out.ts", "pump_irr");
  try {
    handle.get();
    FAIL() << "did not throw";
  } catch (const FileError& e) {
    EXPECT_EQ(e.message, "Cannot write file");
    EXPECT_EQ(e.path, "no-such-dir/out.ts");
    EXPECT_EQ(e.errorNumber, ENOENT);
  }
}

TEST_F(InScratchDirectory, OutputSetReplacesEarlierRunAndLeavesNoTemporaryFile) {
  writeEarlierRun();
  SeriesTables tables = sampleTables();
  writeOutputSet(tables, "S1", leakageDistribution("0.7\n"));

  const auto files = listing(dir_);
  std::vector<std::string> names;
  for (const auto& [name, content] : files) names.push_back(name);
  std::vector<std::string> expectedNames(std::begin(kOutputNames), std::end(kOutputNames));
  expectedNames.push_back("notes.txt");
  EXPECT_THAT(names, ::testing::UnorderedElementsAreArray(expectedNames));
  EXPECT_EQ(files.at("notes.txt"), "not an output\n");

  // Header lines and data lines, put together as the format lays them out.
  const auto file = [](const std::string& columnNames, const std::string& sfac,
                       const std::string& data) {
    return "BEGIN attributes\n  NAMES  " + columnNames + "\n  METHODS stepwise stepwise\n  SFAC " +
           sfac + "\nEND attributes\n\nBEGIN timeseries\n" + data + "\nEND timeseries";
  };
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
  EXPECT_TRUE(tables.leakageRates.closed);
}

// Each failure below leaves the directory exactly as it was: every earlier
// file byte-identical, no new file, no temporary file.
class OutputSetFailure : public InScratchDirectory {
 protected:
  // Runs `body`, which must throw E, and checks the directory is unchanged.
  template <typename E, typename Body>
  E failsLeavingDirectoryUnchanged(Body body) {
    const auto before = listing(dir_);
    std::optional<E> error;
    try {
      body();
      ADD_FAILURE() << "did not throw";
    } catch (const E& e) {
      error = e;
    } catch (const std::exception& e) {
      ADD_FAILURE() << "threw another error: " << e.what();
    }
    EXPECT_EQ(listing(dir_), before);
    if (!error) throw std::runtime_error("no error of the expected kind");
    return *error;
  }
};

TEST_F(OutputSetFailure, LeakageFractionNoNumber) {
  writeEarlierRun();
  SeriesTables tables = sampleTables();
  const auto e = failsLeavingDirectoryUnchanged<ConversionError>(
      [&] { writeOutputSet(tables, "S1", leakageDistribution("1/4\n")); });
  EXPECT_EQ(e.message, "Invalid double");
  EXPECT_EQ(e.source, "1/4");
  EXPECT_EQ(e.where.path, "input-cropzones-leakage_distribution.dat");
  EXPECT_EQ(e.where.line, 1u);
}

TEST_F(OutputSetFailure, LeakageDistributionEmpty) {
  writeEarlierRun();
  SeriesTables tables = sampleTables();
  const auto e = failsLeavingDirectoryUnchanged<IndexError>(
      [&] { writeOutputSet(tables, "S1", leakageDistribution("")); });
  EXPECT_EQ(e.message, "has no lines; line 1 (the leakage fraction) is missing");
  EXPECT_EQ(e.where.path, "input-cropzones-leakage_distribution.dat");
}

TEST_F(OutputSetFailure, NoStressPeriod) {
  writeEarlierRun();
  SeriesTables tables;
  const auto e = failsLeavingDirectoryUnchanged<IndexError>(
      [&] { writeOutputSet(tables, "S1", leakageDistribution("0.25\n")); });
  EXPECT_EQ(e.message, "has no rows: there is no stress period to write");
  EXPECT_EQ(e.where.path, "input-cropzones-diversion-S1.csv");
}

TEST_F(OutputSetFailure, OutputNameTakenByADirectory) {
  writeEarlierRun();
  fs::remove(dir_ / kOutputNames[5]);
  fs::create_directory(dir_ / kOutputNames[5]);
  SeriesTables tables = sampleTables();
  const auto e = failsLeavingDirectoryUnchanged<FileError>(
      [&] { writeOutputSet(tables, "S1", leakageDistribution("0.25\n")); });
  EXPECT_EQ(e.message, "Cannot write file");
  EXPECT_EQ(e.path, kOutputNames[5]);
  EXPECT_EQ(e.errorNumber, EISDIR);
  EXPECT_TRUE(fs::is_empty(dir_ / kOutputNames[5]));
}

TEST_F(OutputSetFailure, ReadOnlyDirectory) {
  writeEarlierRun();
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                            fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  if (access(dir_.c_str(), W_OK) == 0) {
    std::printf("skipped: the directory stays writable after chmod 0555 (running as root)\n");
    GTEST_SKIP() << "a read-only directory is writable for this user (root)";
  }
  SeriesTables tables = sampleTables();
  const auto e = failsLeavingDirectoryUnchanged<FileError>(
      [&] { writeOutputSet(tables, "S1", leakageDistribution("0.25\n")); });
  EXPECT_EQ(e.message, "Cannot write file");
  EXPECT_EQ(e.path, kOutputNames[0]);
  EXPECT_EQ(e.errorNumber, EACCES);
}

// Holds the process's file size limit low, ignoring the signal that writing
// past it raises, until it goes out of scope.
struct FileSizeLimit {
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved);
    previousHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit low = saved;
    low.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &low);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previousHandler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  rlimit saved{};
  void (*previousHandler)(int) = nullptr;
};

// A write that fails after earlier files of the set have been written (here
// the fifth, past a file size limit that holds for root too) leaves the
// earlier run's files in place and names the file it could not write.
TEST_F(OutputSetFailure, WriteFailingHalfwayThroughTheSet) {
  writeEarlierRun();
  SeriesTables tables = sampleTables();
  std::vector<std::vector<double>> longRows;
  for (int i = 0; i < 20000; ++i) longRows.push_back({double(i), 1.25, 2.0});
  tables.infiltrationIrr = seriesOf(longRows);
  FileError e("", "");
  {
    const FileSizeLimit limit(64 * 1024);
    e = failsLeavingDirectoryUnchanged<FileError>(
        [&] { writeOutputSet(tables, "S1", leakageDistribution("0.25\n")); });
  }
  EXPECT_EQ(e.message, "Cannot write file");
  EXPECT_EQ(e.path, kOutputNames[4]);
  EXPECT_EQ(e.errorNumber, EFBIG);
}

}  // namespace
}  // namespace cropzone
