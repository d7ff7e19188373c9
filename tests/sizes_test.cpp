// Whole runs on inputs of hostile sizes: lines of ten million characters, a
// cell of a hundred thousand digits, a file of 100 MB on one line, a million
// empty lines, a file past 2^31 bytes. Each is handled correctly or refused
// with a clear error, never a crash or a hang. The inputs are made at test
// time; the runs take seconds to minutes, hence the label slow.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace cropzone::testing {
namespace {

namespace fs = std::filesystem;

// Each run is watched: one that takes ten minutes fails.

#ifdef _WIN32
const std::vector<std::string> kWatchdog = {};  // no timeout command to run the program with
#else
const std::vector<std::string> kWatchdog = {"timeout", "-s", "KILL", "600"};
#endif

// A scenario of the worked example's land unit with one stress period only,
// so that every stress table may be a single line.
void writeOnePeriodExample(const fs::path& dir, const std::string& tag) {
  writeScenario(dir, workedExample(tag));
  writeFile(dir, "input-cropzones-irr_season-" + tag + ".dat", "1\n");
  for (const std::string dataset : {"diversion", "et-irr", "et-semi", "ppt-irr", "ppt-semi",
                                    "soil-irr", "soil-semi", "muni_supply-semi"}) {
    const fs::path file = dir / ("input-cropzones-" + dataset + "-" + tag + ".csv");
    const std::string text = readFile(file);
    writeFile(dir, file.filename().string(), text.substr(0, text.find('\n')));
  }
}

// Runs the scenario in `dir` and expects the outputs of the same scenario
// with the plain inputs, run in `plain`.
void expectSameOutputs(const fs::path& dir, const fs::path& plain) {
  const RunResult expected = runProgram(plain, {kTag});
  ASSERT_EQ(expected.exitStatus, 0) << expected.err;
  const RunResult result = runProgram(dir, {kTag}, kWatchdog);
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(readOutputs(dir, kTag), readOutputs(plain, kTag));
}

TEST(HostileSizes, TenMillionCharacterLineReadsAsItsValue) {
  TempDir dir, plain;
  writeScenario(dir.path, workedExample(kTag));
  writeScenario(plain.path, workedExample(kTag));
  // 1 followed by ten million zeros after the point: exactly 1.0.
  writeFile(dir.path, "input-cropzones-et_factor.dat",
            "1." + std::string(10'000'000 - 2, '0') + "\n1.0\n");
  expectSameOutputs(dir.path, plain.path);
}

TEST(HostileSizes, TenMillionCharacterCellIsRefusedOnOneLine) {
  TempDir dir;
  writeScenario(dir.path, workedExample(kTag));
  writeEarlierOutputs(dir.path, kTag);
  writeFile(dir.path, "input-cropzones-et-semi-T.csv",
            "0," + std::string(10'000'000, 'x') + "\n31,2.0\n");
  const auto before = snapshot(dir.path);
  const std::string shown = std::string(60, 'x');
  expectFailedAndUntouched(runProgram(dir.path, {kTag}, kWatchdog),
                           "input-cropzones-et-semi-T.csv:1:2: Invalid double: \"" + shown +
                               "\"...\"" + shown +
                               "\" (10000000 bytes) (a header row? stress tables have none: row "
                               "1 is the first stress period)",
                           before, dir.path);
}

TEST(HostileSizes, HundredThousandDigitCellIsCorrectlyRounded) {
  // 1 + 2^-53 lies halfway between the doubles 1 and 1 + 2^-52. Exactly
  // halfway it goes to the even 1; a 1 in the 100000th digit tips it up.
  struct Case {
    const char* name;
    std::string cell;
    std::string time;  // the period time as every output writes it
  };
  const std::string half = "1.00000000000000011102230246251565404236316680908203125";
  const std::string zeros(100'001 - half.size() - 1, '0');
  const Case cases[] = {
      {"tie to even", half + zeros + "0", "1.0"},
      {"just above the tie", half + zeros + "1", "1.0000000000000002"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.cell.size(), 100'001u);  // 100000 digits and the point
    TempDir dir;
    writeScenario(dir.path, workedExample(kTag));
    writeFile(dir.path, "input-cropzones-diversion-T.csv", c.cell + ",10.0\n31,5.0\n");
    const RunResult result = runProgram(dir.path, {kTag}, kWatchdog);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    for (const std::string& name : outputNames(kTag)) {
      const std::string text = readFile(dir.path / name);
      EXPECT_NE(text.find("BEGIN timeseries\n  " + c.time + "  "), std::string::npos) << name;
    }
  }
}

TEST(HostileSizes, HundredMegabyteSingleLineFile) {
  // The one-period "et-irr" table on one line of 100 MB: 25 million cells,
  // of which the balance uses the first land unit's.
  TempDir dir, plain;
  writeOnePeriodExample(dir.path, kTag);
  writeOnePeriodExample(plain.path, kTag);
  std::string line = "0,4.0";
  line.reserve(100'000'005);
  while (line.size() < 100'000'000) line += ",4.0";
  writeFile(dir.path, "input-cropzones-et-irr-T.csv", line);
  std::string().swap(line);
  expectSameOutputs(dir.path, plain.path);
}

TEST(HostileSizes, MillionEmptyLines) {
  const std::string empty(1'000'000, '\n');
  {
    SCOPED_TRACE("after the used lines of the season file: never read");
    TempDir dir, plain;
    writeScenario(dir.path, workedExample(kTag));
    writeScenario(plain.path, workedExample(kTag));
    writeFile(dir.path, "input-cropzones-irr_season-T.dat", "1\n1\n" + empty);
    expectSameOutputs(dir.path, plain.path);
  }
  struct Case {
    const char* file;
    std::string content;
    const char* error;
  };
  const Case refused[] = {
      {"input-cropzones-et_factor.dat", empty,
       "input-cropzones-et_factor.dat:1: Invalid double: \"\""},
      {"input-cropzones-soil-irr-T.csv", "0,0.5\n31,0.5\n" + empty,
       "input-cropzones-soil-irr-T.csv:3:1: Invalid double: \"\" (an empty line? every line is a "
       "stress period: remove empty lines, also at the end of the file)"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    writeScenario(dir.path, workedExample(kTag));
    writeEarlierOutputs(dir.path, kTag);
    writeFile(dir.path, c.file, c.content);
    const auto before = snapshot(dir.path);
    expectFailedAndUntouched(runProgram(dir.path, {kTag}, kWatchdog), c.error, before, dir.path);
  }
}

TEST(HostileSizes, FileOfMoreThanTwoGigabytes) {
  // A cell padded with 2^31 spaces: every size and count past 32 bits.
  constexpr std::uint64_t kPadding = std::uint64_t{1} << 31;
  TempDir dir, plain;
  const std::uint64_t available = fs::space(dir.path).available;
  if (available < 2 * kPadding + (std::uint64_t{1} << 30)) {
    GTEST_SKIP() << "the temporary directory has " << (available >> 20)
                 << " MB free; this test needs 5 GB";
  }
  writeScenario(dir.path, workedExample(kTag));
  writeScenario(plain.path, workedExample(kTag));
  {
    std::ofstream out(dir.path / "input-cropzones-et-irr-T.csv",
                      std::ios::binary | std::ios::trunc);
    out << "0,4.0\n31,";
    const std::string spaces(1 << 20, ' ');
    for (std::uint64_t written = 0; written < kPadding; written += spaces.size()) out << spaces;
    out << "4.0\n";
    ASSERT_TRUE(out.good());
  }
  ASSERT_GT(fs::file_size(dir.path / "input-cropzones-et-irr-T.csv"), kPadding);
  expectSameOutputs(dir.path, plain.path);
}

}  // namespace
}  // namespace cropzone::testing
