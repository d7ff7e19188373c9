// The streamed run (streamTimeSeries) against the whole-scenario way it
// stands in for: the same bytes for every well-formed scenario, at any size
// of its runs of periods; and for anything else no change at all, so that
// the whole-scenario way meets it and reports it in its place.
#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "run/run.h"
#include "test_support.h"

namespace cropzone {
namespace {

namespace fs = std::filesystem;
using testing::kTag;
using testing::paramFile;
using testing::ScenarioFiles;
using testing::seasonFile;
using testing::tableFile;

const char* const kDatasetNames[] = {"diversion", "et-irr",  "et-semi",   "ppt-irr",
                                     "ppt-semi",  "soil-irr", "soil-semi", "muni_supply-semi"};

// A scenario of `periods` monthly periods and `lands` land units whose
// cells take every kind of number the tables hold (long fractions, whole
// numbers with and without a point, zeros, negative soil terms) and whose
// season switches on and off, so that every branch of the budget is taken.
ScenarioFiles generated(std::size_t periods, std::size_t lands) {
  ScenarioFiles files;
  const char* const kKeys[] = {"leakage_props",         "runoff_factors",         "infil_props-irr",
                               "infil_props-semi",      "infil_max_factors-irr",  "infil_max_factors-semi",
                               "et_factor"};
  std::size_t k = 0;
  for (const char* key : kKeys) {
    std::string text = std::to_string(0.5 + 0.25 * static_cast<double>(k)) + "\n";
    for (std::size_t j = 0; j < lands; ++j) {
      text += std::to_string((k == 1 ? -0.1 : 0.1) * static_cast<double>((j * 7 + k) % 11)) + "1\n";
    }
    files[paramFile(key)] = text;
    ++k;
  }
  files[paramFile("ss_factors")] = "0.5\n0.75\n1.0\n";
  files[paramFile("leakage_distribution")] = "0.3\n";
  std::string season;
  for (std::size_t i = 0; i < periods; ++i) season += (i % 12 >= 3 && i % 12 <= 8) ? "1\n" : "0\n";
  files[seasonFile(kTag)] = season;
  int d = 0;
  for (const char* dataset : kDatasetNames) {
    std::string text;
    for (std::size_t i = 0; i < periods; ++i) {
      text += std::to_string(i * 30) + ".0";
      for (std::size_t j = 0; j < lands; ++j) {
        const std::size_t v = (i * 31 + j * 17 + static_cast<std::size_t>(d) * 5) % 23;
        text += ",";
        if (v == 0) text += "0";
        else if (v == 1) text += "0.0";
        else if (v == 2) text += "377";
        else if (v < 8 && d == 5) text += "-" + std::to_string(v) + ".123456789012345";
        else text += std::to_string(v) + ".3370000000000" + std::to_string(v % 10);
      }
      text += "\n";
    }
    files[tableFile(dataset, kTag)] = text;
    ++d;
  }
  return files;
}

// Every line end of `text` written as `end`.
std::string withLineEnds(const std::string& text, const std::string& end) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += end;
    else out += c;
  }
  return out;
}

class Streamed : public testing::InTempDir {
 protected:
  // The outputs of the whole-scenario way, for the scenario in the working
  // directory.
  std::map<std::string, std::string> wholeScenarioOutputs() {
    Scenario scenario = loadScenario(kTag);
    writeTimeSeries(scenario);
    return testing::readOutputs(dir_.path, kTag);
  }
  // What the whole-scenario way throws, as reported.
  std::string wholeScenarioFailure() {
    try {
      Scenario scenario = loadScenario(kTag);
      writeTimeSeries(scenario);
    } catch (const std::exception& error) {
      return error.what();
    }
    return "no failure";
  }
};

struct WellFormed {
  const char* name;
  std::function<ScenarioFiles()> files;
};

TEST_F(Streamed, WritesTheBytesOfTheWholeScenarioWayAtAnySizeOfRun) {
  const WellFormed kCases[] = {
      {"worked example", [] { return testing::workedExample(kTag); }},
      {"thirteen periods, five lands", [] { return generated(13, 5); }},
      {"CR LF line ends, a byte-order mark, no last line end",
       [] {
         ScenarioFiles files = generated(13, 5);
         for (const char* dataset : kDatasetNames) {
           std::string& text = files[tableFile(dataset, kTag)];
           text = "\xEF\xBB\xBF" + withLineEnds(text, "\r\n");
           text.resize(text.size() - 2);
         }
         return files;
       }},
      {"other tables with rows and columns more than diversion",
       [] {
         ScenarioFiles files = generated(13, 5);
         files[tableFile("et-irr", kTag)] = generated(15, 5)[tableFile("et-irr", kTag)];
         files[tableFile("ppt-semi", kTag)] = generated(13, 8)[tableFile("ppt-semi", kTag)];
         return files;
       }},
      {"a cell with no-break spaces around its number",
       [] {
         ScenarioFiles files = generated(13, 5);
         std::string& text = files[tableFile("soil-semi", kTag)];
         const std::size_t comma = text.find(',', text.find('\n'));
         text.insert(comma + 1, "\xC2\xA0 ");
         return files;
       }},
  };
  for (const WellFormed& scenario : kCases) {
    for (const std::size_t cellsPerRun : {std::size_t{1}, std::size_t{20}, kCellsPerRun}) {
      SCOPED_TRACE(std::string(scenario.name) + ", " + std::to_string(cellsPerRun) + " cells a run");
      for (const auto& entry : fs::directory_iterator(dir_.path)) fs::remove(entry.path());
      testing::writeScenario(dir_.path, scenario.files());
      testing::writeEarlierOutputs(dir_.path, kTag);
      ASSERT_TRUE(streamTimeSeries(kTag, cellsPerRun));
      const auto streamed = testing::readOutputs(dir_.path, kTag);
      testing::writeEarlierOutputs(dir_.path, kTag);
      EXPECT_EQ(streamed, wholeScenarioOutputs());
    }
  }
}

struct Unusual {
  const char* name;
  std::function<void(ScenarioFiles&)> change;
};

// Replaces line `line` (from 0) of `text` by `replacement`.
void replaceLine(std::string& text, std::size_t line, const std::string& replacement) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < line; ++i) start = text.find('\n', start) + 1;
  text.replace(start, text.find('\n', start) - start, replacement);
}

std::string& table(ScenarioFiles& files, const char* dataset) {
  return files[tableFile(dataset, kTag)];
}

TEST_F(Streamed, GivesUpOnAnythingElseChangingNothingAndTheRunEndsAsEver) {
  const Unusual kCases[] = {
      {"a cell that is no number, late in a table",
       [](ScenarioFiles& f) { replaceLine(table(f, "ppt-semi"), 9, "270.0,1,2,x,4,5"); }},
      {"a row with a cell too few",
       [](ScenarioFiles& f) { replaceLine(table(f, "et-semi"), 7, "210.0,1,2,3,4"); }},
      {"a table a row shorter than diversion",
       [](ScenarioFiles& f) {
         std::string& text = table(f, "soil-irr");
         text.erase(text.rfind('\n', text.size() - 2) + 1);
       }},
      {"a table a column narrower than diversion",
       [](ScenarioFiles& f) { f[tableFile("muni_supply-semi", kTag)] = generated(13, 4)[tableFile("muni_supply-semi", kTag)]; }},
      {"lone carriage returns as line ends",
       [](ScenarioFiles& f) { table(f, "et-irr") = withLineEnds(table(f, "et-irr"), "\r"); }},
      {"a period time no greater than the one before",
       [](ScenarioFiles& f) { replaceLine(table(f, "diversion"), 6, "150.0,1,2,3,4,5"); }},
      {"a season line missing",
       [](ScenarioFiles& f) {
         std::string& text = f[seasonFile(kTag)];
         text.erase(text.rfind('\n', text.size() - 2) + 1);
       }},
      {"a land unit's parameter that is no number",
       [](ScenarioFiles& f) { replaceLine(f[paramFile("et_factor")], 3, "x"); }},
      {"a value MODFLOW 6 cannot read",
       [](ScenarioFiles& f) { replaceLine(table(f, "diversion"), 11, "330.0,1,2,Infinity,4,5"); }},
      {"bytes that are not UTF-8 in the last row",
       [](ScenarioFiles& f) { replaceLine(table(f, "et-irr"), 12, "360.0,1,2,3,4,5\xFF"); }},
      {"no stress period", [](ScenarioFiles& f) { table(f, "diversion").clear(); }},
      {"a missing table", [](ScenarioFiles& f) { f.erase(tableFile("soil-semi", kTag)); }},
  };
  for (const Unusual& scenario : kCases) {
    SCOPED_TRACE(scenario.name);
    for (const auto& entry : fs::directory_iterator(dir_.path)) fs::remove(entry.path());
    ScenarioFiles files = generated(13, 5);
    scenario.change(files);
    testing::writeScenario(dir_.path, files);
    testing::writeEarlierOutputs(dir_.path, kTag);
    const auto before = testing::snapshot(dir_.path);
    EXPECT_FALSE(streamTimeSeries(kTag, 1));
    EXPECT_EQ(testing::snapshot(dir_.path), before);
    const std::string expected = wholeScenarioFailure();
    if (expected == "no failure") {
      // Lone carriage returns end lines as well as any: only the streamed
      // way leaves them to the other.
      const auto outputs = testing::readOutputs(dir_.path, kTag);
      testing::writeEarlierOutputs(dir_.path, kTag);
      runTimeSeries(kTag);
      EXPECT_EQ(testing::readOutputs(dir_.path, kTag), outputs);
      continue;
    }
    try {
      runTimeSeries(kTag);
      ADD_FAILURE() << "the run did not fail";
    } catch (const std::exception& error) {
      EXPECT_EQ(error.what(), expected);
    }
  }
}

// While another holds the directory's lock, the streamed way does not wait:
// it leaves the run to the whole-scenario way, which reads everything first
// and waits only to write.
TEST_F(Streamed, LeavesALockedDirectoryToTheWholeScenarioWay) {
  testing::writeScenario(dir_.path, generated(13, 5));
  const platform::DirectoryLock held = std::move(*platform::lockWorkingDirectory());
  if (held.value == platform::DirectoryLock::kNone) {
    GTEST_SKIP() << "the temporary directory's file system cannot be locked";
  }
  const auto before = testing::snapshot(dir_.path);
  bool streamed = true;
  std::thread other([&] { streamed = streamTimeSeries(kTag); });
  other.join();
  EXPECT_FALSE(streamed);
  EXPECT_EQ(testing::snapshot(dir_.path), before);
}

}  // namespace
}  // namespace cropzone
