// The report's Ensemble section: PEST++'s results of a case read back (a
// calibration of the bundled example by pestpp-ies, tests/fixtures/pest),
// what the section says of them, and the files it refuses. The browser
// test opens the section with the rest of the page.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "errors.h"
#include "report/ensemble.h"
#include "test_support.h"

namespace cropzone::report {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::readFile;
using testing::writeFile;

const std::string kFixture = std::string(CROPZONE_SOURCE_DIR) + "/tests/fixtures/pest";

TEST(Ensemble, ReadsTheResultsOfACalibration) {
  const EnsembleData data = readEnsemble(kFixture, "demo");
  ASSERT_EQ(data.phi.size(), 3u);
  EXPECT_EQ(data.phi[2].iteration, 2);
  EXPECT_EQ(data.phi[0].mean, 8.47388e+06);
  EXPECT_EQ(data.phi[0].members.size(), 20u);
  EXPECT_EQ(data.posteriorIteration, 2);
  EXPECT_EQ(data.priorRealizations, 20u);
  ASSERT_EQ(data.parameters.size(), 4u);
  EXPECT_EQ(data.parameters[2].name, "lkp_3");
  EXPECT_EQ(data.parameters[2].land, "3");
  EXPECT_EQ(data.parameters[2].upper, 1.0);
  EXPECT_EQ(data.parameters[2].prior.size(), 20u);
  EXPECT_EQ(data.parameters[2].posterior.size(), 20u);
  ASSERT_EQ(data.observations.size(), 18u);
  EXPECT_EQ(data.observations[0].measured, "H_R2C3");
  EXPECT_EQ(data.observations[0].time, 90.0);
  EXPECT_EQ(data.observations[0].weight, 100.0);
  EXPECT_EQ(data.observations[0].posterior.size(), 20u);
  EXPECT_EQ(data.missingValues, 0u);

  const std::string section = ensembleSection(data).text;
  for (const std::string_view id : kEnsembleCharts) {
    EXPECT_THAT(section, HasSubstr("id=\"figure-" + std::string(id) + "\"")) << id;
    EXPECT_THAT(section, HasSubstr("id=\"chart-" + std::string(id) + "\"")) << id;
  }
  EXPECT_THAT(section, HasSubstr("<th>Reduction</th><td class=\"number\">99.9952 %</td>"));
  EXPECT_THAT(section, HasSubstr(">lkp_4</text>"));
  EXPECT_THAT(section, HasSubstr(">lu0003_leak_canal</text>"));
}

// `text` (a CSV) with the cell of `line` and `cell` (from 1) replaced.
std::string withCell(const std::string& text, std::size_t line, std::size_t cell, const std::string& value) {
  std::size_t start = 0;
  for (std::size_t k = 1; k < line; ++k) start = text.find('\n', start) + 1;
  for (std::size_t k = 1; k < cell; ++k) start = text.find(',', start) + 1;
  const std::size_t end = text.find_first_of(",\n", start);
  return text.substr(0, start) + value + text.substr(end);
}

class EnsembleFiles : public testing::InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    for (const auto& entry : fs::directory_iterator(kFixture)) {
      fs::copy_file(entry.path(), dir_.path / entry.path().filename());
    }
  }
};

TEST_F(EnsembleFiles, AFailedRealizationAndAHostileNameAreShownAsTheyAre) {
  // A realization without an objective function (its run failed) and a
  // value PEST++ could not have; a folder whose name HTML would take as
  // markup.
  writeFile(dir_.path, "demo.phi.actual.csv",
            withCell(readFile(dir_.path / "demo.phi.actual.csv"), 4, 26, ""));
  writeFile(dir_.path, "demo.2.obs.csv", withCell(readFile(dir_.path / "demo.2.obs.csv"), 2, 2, "nan"));
  fs::create_directory(dir_.path / "a&b");
  for (const auto& entry : fs::directory_iterator(dir_.path)) {
    if (entry.is_regular_file()) fs::copy_file(entry.path(), dir_.path / "a&b" / entry.path().filename());
  }
  const EnsembleData data = readEnsemble("a&b", "demo");
  EXPECT_EQ(data.missingValues, 1u);  // the "nan": an empty cell is a run that failed
  EXPECT_TRUE(std::isnan(data.phi[2].members.back()));
  const std::string section = ensembleSection(data).text;
  EXPECT_THAT(section, HasSubstr("<code>a&amp;b</code>"));
  EXPECT_THAT(section, HasSubstr("1 value(s) of PEST++'s tables held no number"));
}

TEST_F(EnsembleFiles, WhatCannotBeReadIsNamed) {
  fs::remove(dir_.path / "demo.2.par.csv");
  EXPECT_THAT([&] { readEnsemble(".", "demo"); },
              ::testing::ThrowsMessage<FileError>(
                  "demo.2.par.csv: Cannot open file: " + testing::systemErrorText(std::errc::no_such_file_or_directory) +
                  " (pestpp-ies demo.pst writes it)"));
  writeFile(dir_.path, "pest-demo-parameters.csv", "name,file\nlkp_1,input-cropzones-leakage_props.dat\n");
  EXPECT_THAT([&] { readEnsemble(".", "demo"); },
              ::testing::ThrowsMessage<RuleError>("pest-demo-parameters.csv:1: has no column \"land_unit\" in its header"));
  EXPECT_THAT([&] { readEnsemble(".", "other"); },
              ::testing::ThrowsMessage<FileError>(
                  "other.phi.actual.csv: Cannot open file: " +
                  testing::systemErrorText(std::errc::no_such_file_or_directory) + " (pestpp-ies other.pst writes it)"));
}

}  // namespace
}  // namespace cropzone::report
