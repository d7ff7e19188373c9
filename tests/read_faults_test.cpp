// Failures of reading the inputs, at every step of every reader, through a
// file system that fails where it is told (faulty_file_system.h): an input
// that cannot be opened, whose size cannot be looked at, or whose read fails
// ends the run with the system's error naming that input, and reads that
// give fewer bytes than asked (a pipe, a network file system) read the same.
// No root, full disk or failing disk needed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "errors.h"
#include "faulty_file_system.h"
#include "inputs/run_inputs.h"
#include "run/stream.h"
#include "test_scenarios.h"
#include "test_support.h"

namespace cropzone {
namespace {

using testing::Call;

const std::string kTag = "S1";

// The inputs of scenario kTag read through `fileSystem` and walked: the
// parameter files and the season file whole, the stress tables a run of
// rows at a time. Returns every line and cell read, in order.
std::vector<std::string> readThrough(const platform::FileSystem& fileSystem,
                                     std::size_t cellsPerRun = kCellsPerRun) {
  const RunInputs in = readParameterInputs(kTag, fileSystem);
  std::vector<std::string> read;
  for (const LineList& file : in.parameters) read.insert(read.end(), file.lines.begin(), file.lines.end());
  read.insert(read.end(), in.season.lines.begin(), in.season.lines.end());
  const PeriodConsumer consumer{[](const PeriodRun&) {},
                                [&read](const PeriodRun& run) {
                                  for (const StressInput& stress : run.balance.stress) {
                                    for (const double cell : stress.table->cells) {
                                      read.push_back(std::to_string(cell));
                                    }
                                  }
                                }};
  const StreamedScenario walked = streamScenario(in, consumer, cellsPerRun, fileSystem);
  read.push_back(std::to_string(walked.periods) + " periods");
  return read;
}

class ReadFaults : public testing::InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    testing::writeScenario(dir_.path, testing::workedExample(kTag));
  }
};

// Each reader's steps, each failed on the first call about one input of
// the kind: the first parameter file (a missing one names the working
// directory too), a later one, the season file and a stress table.
TEST_F(ReadFaults, AFailureAtEveryStepNamesTheInput) {
  struct Case {
    const char* what;
    std::string file;
    std::vector<Call> steps;  // the calls the reader makes about the file
  };
  const Case kCases[] = {
      {"first parameter file", testing::paramFile("infil_props-irr"),
       {Call::kOpenInput, Call::kSize, Call::kRead}},
      {"a later parameter file", testing::paramFile("et_factor"),
       {Call::kOpenInput, Call::kSize, Call::kRead}},
      {"season file", testing::seasonFile(kTag), {Call::kOpenInput, Call::kSize, Call::kRead}},
      {"first stress table", testing::tableFile("diversion", kTag), {Call::kOpenInput, Call::kRead}},
      {"last stress table", testing::tableFile("et-semi", kTag), {Call::kOpenInput, Call::kRead}},
  };
  for (const Case& c : kCases) {
    for (const Call step : c.steps) {
      const testing::Failure& failure = *std::find_if(
          testing::failures().begin(), testing::failures().end(),
          [step](const testing::Failure& f) { return f.call == step; });
      SCOPED_TRACE(std::string(c.what) + ", " + failure.name);
      testing::Faults faults;
      faults.failCall = step;
      faults.failAt = 1;
      faults.failName = c.file;
      const platform::FileSystem fileSystem = testing::faultyFileSystem(faults);
      const std::string expected =
          platform::systemError(failure.message, c.file, failure.errorNumber).what();
      EXPECT_THAT([&] { readThrough(fileSystem); },
                  ::testing::ThrowsMessage<FileError>(::testing::StrEq(expected)));
      // A read that fails later in the file than its first block.
      if (step == Call::kRead && c.file == testing::tableFile("et-semi", kTag)) {
        faults.calls.clear();
        faults.failAt = 2;
        faults.mostBytesRead = 64;
        EXPECT_THAT([&] { readThrough(fileSystem, 20); },
                    ::testing::ThrowsMessage<FileError>(::testing::StrEq(expected)));
      }
    }
  }
}

// Reads that give a few bytes at a time, cutting lines, line ends and numbers
// anywhere, read what whole reads read.
TEST_F(ReadFaults, ShortReadsReadTheSame) {
  testing::Faults whole;
  const std::vector<std::string> expected = readThrough(testing::faultyFileSystem(whole), 20);
  ASSERT_GT(expected.size(), 20u);
  for (const std::size_t most : {std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{4096}}) {
    SCOPED_TRACE(std::to_string(most) + " bytes a read");
    testing::Faults faults;
    faults.mostBytesRead = most;
    EXPECT_EQ(readThrough(testing::faultyFileSystem(faults), 20), expected);
  }
}

}  // namespace
}  // namespace cropzone
