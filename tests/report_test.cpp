// The water-balance report, from run inputs built in memory: each check of
// the inputs on the boundaries of what it looks for, the TDIS reader, the
// period sums and land volumes against the worked example computed by hand,
// the two CSV texts, and the page's structure and size.
#include "report/report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "errors.h"
#include "report/charts.h"
#include "report/markup.h"
#include "report/svg.h"
#include "report/terminal.h"
#include "mf6/tdis.h"
#include "reference.h"
#include "test_scenarios.h"

namespace cropzone::report {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using reference::badCoordinates;
using reference::unshownCharacters;
using testing::paramFile;
using testing::ScenarioFiles;
using testing::seasonFile;
using testing::tableFile;

const std::string kTag = "S1";

// The worked example with a runoff factor of 0, so that no check finds
// anything in it.
ScenarioFiles cleanExample() {
  ScenarioFiles files = testing::workedExample(kTag);
  files[paramFile("runoff_factors")] = "1.0\n0.0\n";
  return files;
}

ReportData reportOf(const ScenarioFiles& files, std::optional<std::string> tdisText = {}) {
  const Scenario scenario = testing::scenarioOf(files, kTag);
  std::optional<TimeDiscretisation> tdis;
  if (tdisText) tdis = mf6::parseTdis(*tdisText, "sim.tdis");
  return collectReport(scenario, std::move(tdis));
}

// A TDIS file with these PERLEN texts, one period per line from line 5.
std::string tdisText(const std::vector<std::string>& lengths) {
  std::string text = "BEGIN options\n  TIME_UNITS days\nEND options\nBEGIN perioddata\n";
  for (const std::string& length : lengths) text += "  " + length + " 1 1.0\n";
  return text + "END perioddata\n";
}

std::string placeOf(const Finding& place) {
  std::string text = wherePrefix(place.where);
  return text.substr(0, text.size() - 2);
}

// ----------------------------------------------------------------- checks

struct CheckCase {
  const char* name;
  std::function<void(ScenarioFiles&)> change;  // applied to cleanExample()
  std::optional<std::string> tdis;
  CheckId check;      // the one check that finds something; kCount: none
  std::size_t count;  // how many places it finds
  std::string first;  // the first place, file:line[:cell]
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

void set(ScenarioFiles& files, const std::string& name, const std::string& text) {
  files.at(name) = text;
}

const CheckCase kCheckCases[] = {
    {"CleanExample", [](ScenarioFiles&) {}, {}, CheckId::kCount, 0, ""},
    // 0.5 x 2.0 is exactly 1: on the boundary, accepted.
    {"LeakageProductOfOne",
     [](ScenarioFiles& f) { set(f, paramFile("leakage_props"), "0.5\n2.0\n"); }, {},
     CheckId::kCount,
     0, ""},
    {"LeakageProductAboveOne",
     [](ScenarioFiles& f) { set(f, paramFile("leakage_props"), "0.5\n2.5\n"); }, {}, kFractions,
     1, "input-cropzones-leakage_props.dat:2"},
    {"InfiltrationFractionBelowZero",
     [](ScenarioFiles& f) { set(f, paramFile("infil_props-irr"), "1.0\n-0.5\n"); }, {},
     kFractions, 1, "input-cropzones-infil_props-irr.dat:2"},
    // A negative scalar and a negative land value make a fraction in range.
    {"InfiltrationFractionOfTwoNegatives",
     [](ScenarioFiles& f) { set(f, paramFile("infil_props-semi"), "-1.0\n-0.25\n"); }, {},
     CheckId::kCount, 0, ""},
    {"LeakageFractionAboveOne",
     [](ScenarioFiles& f) { set(f, paramFile("leakage_distribution"), "1.5\n"); }, {},
     kFractions, 1, "input-cropzones-leakage_distribution.dat:1"},
    {"LeakageFractionOfZero",
     [](ScenarioFiles& f) { set(f, paramFile("leakage_distribution"), "0\n"); }, {},
     CheckId::kCount,
     0, ""},
    {"CapFactorBelowOne",
     [](ScenarioFiles& f) { set(f, paramFile("infil_max_factors-semi"), "1.0\n0.999\n"); }, {},
     kCapFactors, 1, "input-cropzones-infil_max_factors-semi.dat:2"},
    {"SeasonFlagTwo", [](ScenarioFiles& f) { set(f, seasonFile(kTag), "1\n2\n"); }, {},
     kSeasonFlags, 1, "input-cropzones-irr_season-S1.dat:2"},
    {"SeasonFlagMinusOne", [](ScenarioFiles& f) { set(f, seasonFile(kTag), "-1\n0\n"); }, {},
     kSeasonFlags, 1, "input-cropzones-irr_season-S1.dat:1"},
    {"NegativeEtInSecondPeriod",
     [](ScenarioFiles& f) { set(f, tableFile("et-semi", kTag), "0,2.0\n31,-2.0\n"); }, {},
     kNegativeStress, 1, "input-cropzones-et-semi-S1.csv:2:2"},
    // -0.0 is no negative amount of water.
    {"NegativeZeroDiversion",
     [](ScenarioFiles& f) { set(f, tableFile("diversion", kTag), "0,-0.0\n31,5.0\n"); }, {},
     CheckId::kCount, 0, ""},
    {"NegativeMunicipalSupplyInBothPeriods",
     [](ScenarioFiles& f) { set(f, tableFile("muni_supply-semi", kTag), "0,-1\n31,-1\n"); }, {},
     kNegativeStress, 2, "input-cropzones-muni_supply-semi-S1.csv:1:2"},
    {"NotANumberCell",
     [](ScenarioFiles& f) { set(f, tableFile("ppt-irr", kTag), "0,NaN\n31,0.5\n"); }, {},
     kNotFinite, 1, "input-cropzones-ppt-irr-S1.csv:1:2"},
    {"InfiniteLandValue",
     [](ScenarioFiles& f) { set(f, paramFile("et_factor"), "1.0\nInfinity\n"); }, {}, kNotFinite,
     1, "input-cropzones-et_factor.dat:2"},
    {"NotANumberSteadyStateScale",
     [](ScenarioFiles& f) { set(f, paramFile("ss_factors"), "0.5\nNaN\n1.0\n"); }, {},
     kNotFinite, 1, "input-cropzones-ss_factors.dat:2"},
    {"PositiveRunoffProduct",
     [](ScenarioFiles& f) { set(f, paramFile("runoff_factors"), "1.0\n0.3\n"); }, {},
     kPositiveRunoff, 1, "input-cropzones-runoff_factors.dat:2"},
    // Two negatives make a positive product, which counts as 0 as well.
    {"PositiveRunoffProductOfTwoNegatives",
     [](ScenarioFiles& f) { set(f, paramFile("runoff_factors"), "-1.0\n-0.3\n"); }, {},
     kPositiveRunoff, 1, "input-cropzones-runoff_factors.dat:2"},
    // Every table starts at 1: one finding, in diversion.
    {"FirstTimeNotZero",
     [](ScenarioFiles& f) {
       for (auto& [name, text] : f) {
         if (name.ends_with(".csv")) text[0] = '1';
       }
     },
     {}, kFirstTime, 1, "input-cropzones-diversion-S1.csv:1:1"},
    {"ExtraRowInATable",
     [](ScenarioFiles& f) { set(f, tableFile("et-irr", kTag), "0,4.0\n31,4.0\n59,4.0\n"); }, {},
     kUnused, 1, "input-cropzones-et-irr-S1.csv:3"},
    {"ExtraCellInARow",
     [](ScenarioFiles& f) { set(f, tableFile("ppt-semi", kTag), "0,0.5,9\n31,0.5\n"); }, {},
     kUnused, 1, "input-cropzones-ppt-semi-S1.csv:1:3"},
    {"ExtraSeasonLine", [](ScenarioFiles& f) { set(f, seasonFile(kTag), "1\n1\n0\n"); }, {},
     kUnused, 1, "input-cropzones-irr_season-S1.dat:3"},
    {"ExtraLandLine",
     [](ScenarioFiles& f) { set(f, paramFile("leakage_props"), "0.5\n0.2\nspare\n"); }, {},
     kUnused, 1, "input-cropzones-leakage_props.dat:3"},
    {"ExtraSteadyStateLine",
     [](ScenarioFiles& f) { set(f, paramFile("ss_factors"), "0.5\n0.5\n1.0\n2.0\n"); }, {},
     kUnused, 1, "input-cropzones-ss_factors.dat:4"},
    // Column 0 of every table against diversion's times.
    {"TimeOfAnotherTableDiffers",
     [](ScenarioFiles& f) { set(f, tableFile("soil-semi", kTag), "0,0.25\n30,0.25\n"); }, {},
     kTableTimes, 1, "input-cropzones-soil-semi-S1.csv:2:1"},
    // A time past the doubles reads as infinite: no start of any period.
    {"TimeOfAnotherTableInfinite",
     [](ScenarioFiles& f) { set(f, tableFile("et-irr", kTag), "0,4.0\n1e400,4.0\n"); }, {},
     kTableTimes, 1, "input-cropzones-et-irr-S1.csv:2:1"},
    // The same start written otherwise, and a time past the periods (a
    // note of its own), are no finding.
    {"TimeWrittenOtherwise",
     [](ScenarioFiles& f) { set(f, tableFile("et-irr", kTag), "0.0e0,4.0\n3.1e1,4.0\n"); }, {},
     CheckId::kCount, 0, ""},
    // Wider than diversion in every row: a finding, and no note per row.
    {"TableWiderInEveryRow",
     [](ScenarioFiles& f) { set(f, tableFile("et-semi", kTag), "0,2,0.0\n31,2,0.0\n"); }, {},
     kTableWidths, 1, "input-cropzones-et-semi-S1.csv:1:3"},
    {"DiversionNarrowerThanEveryTable",
     [](ScenarioFiles& f) {
       for (const char* dataset : {"et-irr", "et-semi", "ppt-irr", "ppt-semi", "soil-irr",
                                   "soil-semi", "muni_supply-semi"}) {
         set(f, tableFile(dataset, kTag), "0,1.0,1.0\n31,1.0,1.0\n");
       }
     },
     {}, kTableWidths, 1, "input-cropzones-diversion-S1.csv:1"},
    {"TdisThatMatches", [](ScenarioFiles&) {}, tdisText({"31.0", "30.0"}), CheckId::kCount, 0, ""},
    {"TdisWithAPeriodMore", [](ScenarioFiles&) {}, tdisText({"31.0", "30.0", "31.0"}),
     kTdisPeriodCount, 1, "sim.tdis"},
    // The nominal steady-state length: the finding names line 5, the first
    // PERLEN, as the one to change.
    {"TdisWithAOneDaySteadyState", [](ScenarioFiles&) {}, tdisText({"1.0", "30.0"}),
     kTdisStarts, 1, "sim.tdis:5"},
};

class Checks : public ::testing::TestWithParam<CheckCase> {};

TEST_P(Checks, FindOnlyWhatIsThere) {
  const CheckCase& c = GetParam();
  ScenarioFiles files = cleanExample();
  c.change(files);
  const ReportData data = reportOf(files, c.tdis);
  for (const CheckId k : allIds<CheckId>()) {
    SCOPED_TRACE(std::string(kChecks[k].title));
    EXPECT_EQ(data.checks[k].ran,
              !kChecks[k].needsObserved && (!kChecks[k].needsTdis || c.tdis.has_value()));
    if (k != c.check) {
      EXPECT_EQ(data.checks[k].count, 0u);
      continue;
    }
    EXPECT_EQ(data.checks[k].count, c.count);
    ASSERT_FALSE(data.checks[k].first.empty());
    EXPECT_EQ(placeOf(data.checks[k].first[0]), c.first);
  }
}

INSTANTIATE_TEST_SUITE_P(Report, Checks, ::testing::ValuesIn(kCheckCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(Checks, SayWhatTheyFound) {
  ScenarioFiles files = cleanExample();
  set(files, paramFile("leakage_props"), "0.5\n2.5\n");
  set(files, seasonFile(kTag), "1\n7\n");
  const ReportData data = reportOf(files, tdisText({"1.0", "30.0"}));
  EXPECT_EQ(data.checks[kFractions].first[0].detail, "land unit 1: 0.5 x 2.5 = 1.25");
  // A product shown with the digits its factors carry, not 1.2100000000000002.
  set(files, paramFile("leakage_props"), "1.1\n1.1\n");
  EXPECT_EQ(reportOf(files).checks[kFractions].first[0].detail, "land unit 1: 1.1 x 1.1 = 1.21");
  EXPECT_EQ(data.checks[kSeasonFlags].first[0].detail, "flag 7 (stress period 2)");
  EXPECT_EQ(data.checks[kTdisStarts].first[0].detail,
            "the steady-state period (stress period 1) is 1.0 long here, but the tables start "
            "stress period 2 at 31.0, so every later start in the tables is 30.0 later than the "
            "model's: make PERLEN of stress period 1 31.0 here, or, if the model is right, "
            "subtract 30.0 from the time of every row from row 2 on in all eight stress tables "
            "(row 2's time becomes 1.0)");
}

// The first period longer in the model than in the tables: the same cause,
// named once, the other way round; a start off by another amount as well is
// listed period by period.
TEST(TdisStarts, NameTheSteadyStateLengthEitherWay) {
  TimeDiscretisation tdis;
  tdis.path = "sim.tdis";
  tdis.lengths = {31, 28, 31, 30};
  tdis.lines = {5, 6, 7, 8};
  CheckResults results{};
  checkAgainstTdis({0, 1, 29, 60}, "div.csv", tdis, results);
  ASSERT_EQ(results[kTdisStarts].count, 1u);
  EXPECT_EQ(placeOf(results[kTdisStarts].first[0]), "sim.tdis:5");
  EXPECT_EQ(results[kTdisStarts].first[0].detail,
            "the steady-state period (stress period 1) is 31.0 long here, but the tables start "
            "stress period 2 at 1.0, so every later start in the tables is 30.0 earlier than the "
            "model's: make PERLEN of stress period 1 1.0 here, or, if the model is right, add "
            "30.0 to the time of every row from row 2 on in all eight stress tables (row 2's "
            "time becomes 31.0)");
  CheckResults other{};
  checkAgainstTdis({0, 1, 29, 61}, "div.csv", tdis, other);
  EXPECT_EQ(other[kTdisStarts].count, 3u);
}

// Tables in days against a model in seconds: every start is 86400 times the
// table's, one finding that names the two units.
TEST(TdisStarts, NameTheTimeUnits) {
  TimeDiscretisation tdis;
  tdis.path = "sim.tdis";
  tdis.timeUnits = "SECONDS";
  tdis.lengths = {31 * 86400.0, 28 * 86400.0, 31 * 86400.0};
  tdis.lines = {5, 6, 7};
  CheckResults results{};
  checkAgainstTdis({0, 31, 59}, "div.csv", tdis, results);
  ASSERT_EQ(results[kTdisStarts].count, 1u);
  EXPECT_EQ(placeOf(results[kTdisStarts].first[0]), "div.csv:2:1");
  EXPECT_EQ(results[kTdisStarts].first[0].detail,
            "every start in the model is 86400.0 times the tables' time: the tables count days "
            "and the model seconds (TIME_UNITS SECONDS): give the tables' times and rates in the "
            "model's time unit, or the model's periods in the tables'");
  // Two periods of a year: another steady-state length would explain the
  // second start as well, but not as likely as a ratio of two units.
  tdis.lengths = {31557600, 31557600};
  tdis.lines = {5, 6};
  CheckResults two{};
  checkAgainstTdis({0, 365.25}, "div.csv", tdis, two);
  ASSERT_EQ(two[kTdisStarts].count, 1u);
  EXPECT_EQ(two[kTdisStarts].first[0].detail, results[kTdisStarts].first[0].detail);
}

TEST(Checks, KeepTheFirstPlacesAndCountTheRest) {
  ScenarioFiles files = cleanExample();
  std::string rows;
  for (int i = 0; i < 2; ++i) {
    rows += std::to_string(i * 31);
    for (int j = 0; j < 12; ++j) rows += ",-1";
    rows += '\n';
  }
  // Twelve land units, every soil cell negative in both periods.
  for (const auto& [name, text] : files) {
    if (name.ends_with(".csv")) {
      files[name] = name == tableFile("soil-irr", kTag) ? rows : "";
    }
  }
  std::string ones;
  for (int i = 0; i < 12; ++i) ones += "0.5,";
  ones.pop_back();
  for (const std::string dataset :
       {"diversion", "et-irr", "et-semi", "ppt-irr", "ppt-semi", "soil-semi", "muni_supply-semi"}) {
    files[tableFile(dataset, kTag)] = "0," + ones + "\n31," + ones + "\n";
  }
  for (const char* key : {"leakage_props", "runoff_factors", "infil_props-irr", "infil_props-semi",
                          "infil_max_factors-irr", "infil_max_factors-semi", "et_factor"}) {
    std::string lines = "1.0\n";
    for (int j = 0; j < 12; ++j) lines += "1.0\n";
    files[paramFile(key)] = lines;
  }
  set(files, paramFile("runoff_factors"), "1.0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n");
  const ReportData data = reportOf(files);
  const CheckResult& negative = data.checks[kNegativeStress];
  EXPECT_EQ(negative.count, 24u);
  ASSERT_EQ(negative.first.size(), kShownPlaces);
  // In the walk's order: period by period, land unit by land unit.
  EXPECT_EQ(placeOf(negative.first[0]), "input-cropzones-soil-irr-S1.csv:1:2");
  EXPECT_EQ(placeOf(negative.first[9]), "input-cropzones-soil-irr-S1.csv:1:11");
  // The terminal's lines: the same places in the same order, the rest counted.
  const std::string lines = composeFindingLines(data.checks, "cropzone-report");
  EXPECT_THAT(lines, ::testing::StartsWith(
                         "input-cropzones-soil-irr-S1.csv:1:2: finding: -1.0 (land unit 1, stress "
                         "period 1) [negative-stress]\n"));
  EXPECT_THAT(lines, ::testing::HasSubstr(
                         "input-cropzones-soil-irr-S1.csv:1:11: finding: -1.0 (land unit 10, "
                         "stress period 1) [negative-stress]\n"
                         "cropzone-report: 14 more findings [negative-stress]\n"));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'),
            static_cast<std::ptrdiff_t>(countOf(data.checks, Severity::kFinding) -
                                        negative.count + kShownPlaces + 1 +
                                        countOf(data.checks, Severity::kNote)));
}

// A mismatch that the first period's length does not explain is listed
// period by period, at the period's time in the table.
TEST(TdisStarts, ListEachStartThatDiffers) {
  TimeDiscretisation tdis;
  tdis.path = "sim.tdis";
  tdis.lengths = {31, 30, 31, 30};
  tdis.lines = {5, 6, 7, 8};
  CheckResults results{};
  checkAgainstTdis({0, 31, 59, 90}, "div.csv", tdis, results);
  // Starts under the model: 0, 31, 61, 92.
  EXPECT_EQ(results[kTdisPeriodCount].count, 0u);
  ASSERT_EQ(results[kTdisStarts].count, 2u);
  EXPECT_EQ(placeOf(results[kTdisStarts].first[0]), "div.csv:3:1");
  EXPECT_EQ(results[kTdisStarts].first[0].detail,
            "time 59.0; the model starts stress period 3 at 61.0");
  EXPECT_EQ(placeOf(results[kTdisStarts].first[1]), "div.csv:4:1");
}

TEST(TdisStarts, AgreeToOnePartInABillion) {
  EXPECT_TRUE(sameTime(0, 0));
  EXPECT_TRUE(sameTime(1e6, 1e6 + 1e-4));   // 1e-10 of it
  EXPECT_FALSE(sameTime(1e6, 1e6 + 1e-2));  // 1e-8 of it
  EXPECT_FALSE(sameTime(0, 1e-6));          // near zero, against 1
}


// -------------------------------------------------------------- the sums

// Every term takes its value from exactly one place: a quantity of the
// budget, a cell of the stress tables, or a function of the budget.
TEST(Terms, EachTakesItsValueFromOnePlace) {
  for (const TermDefinition& term : kTerms) {
    SCOPED_TRACE(std::string(term.column));
    EXPECT_EQ((term.budget != nullptr) + (term.stress != nullptr) + (term.derived != nullptr), 1);
  }
}

// The worked example's two periods (values by hand, from the budget of its
// one land unit), with a second land unit whose every value is 0: the sums
// are the first unit's values, and the second unit's volumes are 0.
ScenarioFiles exampleWithZeroUnit() {
  ScenarioFiles files = testing::workedExample(kTag);
  for (auto& [name, text] : files) {
    if (name.ends_with(".csv")) {
      std::string out;
      for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        out += text.substr(at, end - at) + ",0\n";
      }
      text = out;
    }
  }
  for (const char* key : {"leakage_props", "runoff_factors", "infil_props-irr", "infil_props-semi",
                          "infil_max_factors-irr", "infil_max_factors-semi", "et_factor"}) {
    files[paramFile(key)] += "0\n";
  }
  return files;
}

// By hand, per period: the terms in the order of kTerms. The leakage
// fraction is 0.25.
const Terms kPeriod0 = {5.0,  0.5, 0.125, 0.375, 0.0,  4.5,  3.0, 1.5, 2.0, 1.0, 0.5, 0.5,
                        0.5,  0.25, 1.0,  1.0,   0.25, 1.25, 0.25, 0.0, 0.0, 0.75, 2.5};
const Terms kPeriod1 = {5.0, 0.5,  0.125, 0.375, 0.0, 4.5,  3.75, 0.75, 4.0, 2.0,   0.5, 0.5,
                        0.5, 0.25, 1.0,   2.0,   0.5, 2.0,  0.5,  -1.25, 0.0, 0.0, 0.0};

TEST(Sums, PerPeriodAreTheLandUnitsValuesAdded) {
  const ReportData data = reportOf(exampleWithZeroUnit());
  ASSERT_EQ(data.periods.size(), 2u);
  EXPECT_EQ(data.landUnits, 2u);
  for (const TermId k : kTermIds) {
    SCOPED_TRACE(std::string(kTerms[k].column));
    EXPECT_EQ(data.periods[0].sums[k], kPeriod0[k]);
    EXPECT_EQ(data.periods[1].sums[k], kPeriod1[k]);
  }
  EXPECT_EQ(data.periods[1].time, 31.0);
  EXPECT_EQ(data.periods[1].seasonFlag, 1);
}

TEST(Sums, PerLandAreVolumesOverTheRun) {
  // Without a TDIS file the last period is as long as the one before: 31.
  const ReportData data = reportOf(exampleWithZeroUnit());
  ASSERT_EQ(data.landVolumes.size(), 2u);
  EXPECT_EQ(data.lastLength, LastLength::kPrevious);
  for (const TermId k : kTermIds) {
    SCOPED_TRACE(std::string(kTerms[k].column));
    EXPECT_EQ(data.landVolumes[0][k], kPeriod0[k] * 31 + kPeriod1[k] * 31);
    EXPECT_EQ(data.landVolumes[1][k], 0.0);
  }
  // With one, the last period takes its PERLEN.
  const ReportData withTdis = reportOf(exampleWithZeroUnit(), tdisText({"31", "30"}));
  EXPECT_EQ(withTdis.lastLength, LastLength::kTdis);
  EXPECT_EQ(withTdis.landVolumes[0][kPumpIrr], -1.25 * 30);
  EXPECT_EQ(withTdis.landVolumes[0][kDiverted], 5.0 * 31 + 5.0 * 30);
}

TEST(Sums, OnePeriodWithoutTdisCountsOneTimeUnit) {
  ScenarioFiles files = testing::workedExample(kTag);
  files[tableFile("diversion", kTag)] = "0,10.0\n";
  const ReportData data = reportOf(files);
  EXPECT_EQ(data.lastLength, LastLength::kAssumed);
  EXPECT_EQ(data.landVolumes[0][kDiverted], 5.0);
}

TEST(Csv, PeriodsHaveAHeaderAndARowEach) {
  const ReportData data = reportOf(exampleWithZeroUnit());
  EXPECT_EQ(composePeriodsCsv(data),
            "period,time,season_flag,diverted,leakage,leakage_canal,leakage_area,runoff,"
            "available,share_irr,share_semi,et_irr,et_semi,ppt_irr,ppt_semi,soil_irr,soil_semi,"
            "muni_supply_semi,infil_base_irr,infil_base_semi,infil_irr,infil_semi,pump_irr,"
            "pump_semi,above_cap_irr,above_cap_semi\n"
            "1,0.0,1,5.0,0.5,0.125,0.375,0.0,4.5,3.0,1.5,2.0,1.0,0.5,0.5,0.5,0.25,1.0,1.0,0.25,"
            "1.25,0.25,0.0,0.0,0.75,2.5\n"
            "2,31.0,1,5.0,0.5,0.125,0.375,0.0,4.5,3.75,0.75,4.0,2.0,0.5,0.5,0.5,0.25,1.0,2.0,0.5,"
            "2.0,0.5,-1.25,0.0,0.0,0.0\n");
}

TEST(Csv, LandsSayWhereTheLastLengthCameFrom) {
  const ReportData data = reportOf(exampleWithZeroUnit(), tdisText({"31", "30"}));
  const std::string text = composeLandsCsv(data);
  EXPECT_THAT(text, ::testing::StartsWith("land_unit,diverted,leakage,"));
  EXPECT_THAT(text, HasSubstr(",above_cap_semi,last_period_length (from the TDIS file)\n"));
  // 5 x 31 + 5 x 30 diverted, ..., -1.25 x 30 pumped, 2.5 x 31 above the cap.
  EXPECT_THAT(text, HasSubstr("\n1,305.0,30.5,7.625,22.875,0.0,274.5,205.5,69.0,182.0,91.0,30.5,"
                              "30.5,30.5,15.25,61.0,91.0,22.75,98.75,22.75,-37.5,0.0,23.25,77.5,"
                              "30.0\n"));
  EXPECT_THAT(text, HasSubstr("\n2,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,"
                              "0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,30.0\n"));
}

// ---------------------------------------------------------------- the page

// How many times `part` occurs in `text`.
std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The start of the SVG element of chart `id`.
std::string chartStart(std::string_view id) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" id=\"chart-" + std::string(id) +
         "\"";
}

// The SVG element of chart `id` in `page`, or "" when there is none.
std::string_view chartOf(std::string_view page, std::string_view id) {
  const std::size_t at = page.find(chartStart(id));
  if (at == std::string_view::npos) return {};
  return page.substr(at, page.find("</svg>", at) - at);
}

TEST(Page, HasEverySectionChartAndCheckAndNothingFromOutside) {
  const std::string page = composeHtml(reportOf(exampleWithZeroUnit()));
  for (const char* id : {"summary", "checks", "charts", "closure", "largest-residual"}) {
    EXPECT_THAT(page, HasSubstr("id=\"" + std::string(id) + "\"")) << id;
  }
  // One figure per chart, in the order of the table, each holding its chart.
  std::size_t previous = 0;
  for (const ChartDefinition& chart : kCharts) {
    SCOPED_TRACE(std::string(chart.id));
    const std::size_t figure = page.find("<figure id=\"figure-" + std::string(chart.id) + "\">");
    ASSERT_NE(figure, std::string::npos);
    EXPECT_GT(figure, previous);
    EXPECT_EQ(page.compare(page.find("<svg ", figure), chartStart(chart.id).size(),
                           chartStart(chart.id)),
              0);
    EXPECT_THAT(chartOf(page, chart.id), HasSubstr(">" + std::string(chart.title) + "</title>"));
    previous = figure;
  }
  EXPECT_EQ(occurrences(page, "<svg "), kChartCount);
  for (const CheckDefinition& check : kChecks) {
    EXPECT_THAT(page, HasSubstr("<tr id=\"check-" + std::string(check.anchor) + "\">"));
  }
  for (const char* outside : {"<script", "src=", "href=\"http", "@import", "url(", "<link"}) {
    EXPECT_THAT(page, Not(HasSubstr(outside))) << outside;
  }
}

// Each chart's legend names its terms by their labels, each beside a swatch
// of its term's colour: the colours are the term table's, in every chart.
TEST(Page, ChartsDrawEachTermInItsColourUnderItsLabel) {
  const std::string page = composeHtml(reportOf(exampleWithZeroUnit()));
  for (const ChartDefinition& chart : kCharts) {
    const std::string_view svg = chartOf(page, chart.id);
    for (const TermId term : chart.terms) {
      SCOPED_TRACE(std::string(chart.id) + ": " + std::string(kTerms[term].column));
      const std::string swatch = "fill=\"" + std::string(kTerms[term].colour) +
                                 "\" stroke=\"#555\" stroke-width=\"0.5\"/>";
      const std::size_t at = svg.find(swatch);
      ASSERT_NE(at, std::string_view::npos);
      const std::size_t end = svg.find("</text>", at);
      const std::size_t start = svg.rfind('>', end) + 1;
      EXPECT_EQ(svg.substr(start, end - start), kTerms[term].label);
    }
    // No swatch but those of its terms (the pumping map's are its shades).
    if (chart.terms.count > 0) {
      EXPECT_EQ(occurrences(svg, "stroke=\"#555\" stroke-width=\"0.5\"/>"), chart.terms.count);
    }
  }
}

TEST(Page, ClosureShowsTheLargestRelativeResidual) {
  ReportData data = reportOf(exampleWithZeroUnit());
  // A period whose parts miss a hundredth of its diversion.
  data.periods[1].sums[kRunoff] = 0.05;
  const std::string page = composeHtml(data);
  EXPECT_THAT(page, HasSubstr("Largest relative residual: <strong>0.00990099</strong> (stress "
                              "period 2)"));
}

struct OutsideTextCase {
  const char* name;
  std::function<void(ReportData&)> change;
  std::string shown;  // how the page shows it
};

void PrintTo(const OutsideTextCase& c, std::ostream* os) { *os << c.name; }

TimeDiscretisation tdisOf(std::string path, std::string timeUnits) {
  TimeDiscretisation tdis;
  tdis.path = std::move(path);
  tdis.timeUnits = std::move(timeUnits);
  tdis.lengths = {31, 30};
  tdis.lines = {5, 6};
  return tdis;
}

// Every text from outside the program (a tag, a file name, a line of an
// input, a detail of a check) with a character that does not show: a
// terminal escape, DEL, a C1 control, a bidirectional override, a
// zero-width space. The page shows it as the error reports do, in quotes
// with escapes, and HTML-escaped on top.
const OutsideTextCase kOutsideTexts[] = {
    {"TagInTheTitle", [](ReportData& d) { d.tag = "S\x1B]0;x\a"; },
     "<title>Water balance of scenario &quot;S\\u{1B}]0;x\\u{7}&quot;</title>"},
    {"TagInTheHeading", [](ReportData& d) { d.tag = "a<b\x1B"; },
     "<h1>Water balance of scenario <code>&quot;a&lt;b\\u{1B}&quot;</code></h1>"},
    {"TagInAFileName", [](ReportData& d) { d.tag = "S\x7F"; },
     "<code>&quot;balance-S\\u{7F}-periods.csv&quot;</code>"},
    {"TdisFileName", [](ReportData& d) { d.tdis = tdisOf("sim\xC2\x9B.tdis", ""); },
     "<code>&quot;sim\\u{9B}.tdis&quot;</code>: 2 stress periods"},
    {"TdisTimeUnit", [](ReportData& d) { d.tdis = tdisOf("sim.tdis", "days\xE2\x80\xAE"); },
     "time unit &quot;days\\u{202E}&quot;"},
    {"LeakageFractionLine", [](ReportData& d) { d.leakageFractionText = "0.25\xC2\x85"; },
     "<code>&quot;0.25\\u{85}&quot;</code>"},
    {"DetailOfACheck",
     [](ReportData& d) {
       d.checks[kUnused] = {true, 1, {Finding{Where{"a.csv", 1}, "x\xE2\x80\x8By\tz"}}};
     },
     "<code>a.csv:1</code> &quot;x\\u{200B}y\\tz&quot;"},
    // Quoted once: the place's file name is already shown as the reports show it.
    {"FileOfACheck",
     [](ReportData& d) { d.checks[kUnused] = {true, 1, {Finding{Where{"a\x1B.csv", 2}, "n"}}}; },
     "<code>&quot;a\\u{1B}.csv&quot;:2</code> n"},
};

class OutsideText : public ::testing::TestWithParam<OutsideTextCase> {};

TEST_P(OutsideText, ShowsAsTheErrorReportsShowIt) {
  ReportData data = reportOf(exampleWithZeroUnit());
  GetParam().change(data);
  const std::string page = composeHtml(data);
  EXPECT_THAT(page, HasSubstr(GetParam().shown));
  EXPECT_THAT(unshownCharacters(page), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Page, OutsideText, ::testing::ValuesIn(kOutsideTexts),
                         [](const auto& test) { return std::string(test.param.name); });

// Every text from outside the program that reaches the page: where it goes
// in ReportData.
struct PageText {
  const char* name;
  void (*set)(ReportData&, const std::string&);
  // The text as the page shows it before escaping: a file name of a place is
  // shown as the messages show names.
  std::string (*shown)(std::string_view) = [](std::string_view t) { return std::string(t); };
};

void PrintTo(const PageText& p, std::ostream* os) { *os << p.name; }

const PageText kPageTexts[] = {
    {"Tag", [](ReportData& d, const std::string& t) { d.tag = t; }},
    {"TdisFileName", [](ReportData& d, const std::string& t) { d.tdis = tdisOf(t, "days"); }},
    // In the summary and in the title of the volume axes.
    {"TdisTimeUnit", [](ReportData& d, const std::string& t) { d.tdis = tdisOf("sim.tdis", t); }},
    {"LeakageFractionLine", [](ReportData& d, const std::string& t) { d.leakageFractionText = t; }},
    {"FileOfACheck",
     [](ReportData& d, const std::string& t) {
       d.checks[kUnused] = {true, 1, {Finding{Where{t, 2}, "n"}}};
     },
     displayName},
    {"DetailOfACheck",
     [](ReportData& d, const std::string& t) {
       d.checks[kFractions] = {true, 1, {Finding{Where{"a.csv", 1}, t}}};
     }},
};

// Texts that would be markup, or would not show, if they reached the page as
// they are.
struct HostileText {
  const char* name;
  std::string text;
};

void PrintTo(const HostileText& h, std::ostream* os) { *os << h.name; }

const HostileText kHostileTexts[] = {
    {"Markup", "<script>alert(\"1\" & '2')</script></code>"},
    {"Controls", "a\x1B[2J</code>\xE2\x80\xAE\""},
};

class MarkupInText : public ::testing::TestWithParam<std::tuple<PageText, HostileText>> {};

// The page shows the text escaped, as escapeHtml writes it, and has not one
// tag, attribute or quote more than with a harmless text in its place.
TEST_P(MarkupInText, IsEscapedEverywhere) {
  const auto& [place, hostile] = GetParam();
  ReportData harmless = reportOf(exampleWithZeroUnit());
  place.set(harmless, "x");
  ReportData data = reportOf(exampleWithZeroUnit());
  place.set(data, hostile.text);
  const std::string expected = composeHtml(harmless);
  const std::string page = composeHtml(data);
  EXPECT_THAT(page, HasSubstr(escapeHtml(place.shown(hostile.text)).text));
  EXPECT_THAT(page, Not(HasSubstr("<script")));
  for (const char* c : {"<", ">", "\"", "'"}) {
    EXPECT_EQ(occurrences(page, c), occurrences(expected, c)) << c;
  }
  EXPECT_THAT(unshownCharacters(page), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Page, MarkupInText,
                         ::testing::Combine(::testing::ValuesIn(kPageTexts),
                                            ::testing::ValuesIn(kHostileTexts)),
                         [](const auto& test) {
                           return std::string(std::get<0>(test.param).name) +
                                  std::get<1>(test.param).name;
                         });

// A page of many periods and land units, the pumping map as mottled as it
// can be, and a map of a million cells each of a kind drawn at random
// (inactive, active, a cell of one of 23 land units), drawn in blocks of
// cells: still under 5 MB.
TEST(Page, StaysSmallAtAnySize) {
  ReportData data = reportOf(exampleWithZeroUnit());
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> value(-1e6, 1e6);
  const std::size_t periods = 20000, lands = 50000;
  data.periods.clear();
  for (std::size_t i = 0; i < periods; ++i) {
    PeriodSums p{i, 31.0 * static_cast<double>(i), 31.0, 1, lands, {}};
    for (double& s : p.sums) s = value(random);
    data.periods.push_back(p);
  }
  data.landVolumes.assign(lands, Terms{});
  for (Terms& land : data.landVolumes) {
    for (double& v : land) v = value(random);
  }
  PumpingMap& map = data.pumping;
  map = {kMaxMapBins, kMaxMapBins, periods, lands, {}, {}};
  for (std::size_t k = 0; k < kMaxMapBins * kMaxMapBins; ++k) {
    map.sum.push_back(value(random));
    map.count.push_back(1);
  }
  data.landUnits = lands;
  data.fewestLandUnits = lands;
  ModelMap& model = data.map.emplace();
  mf6::Grid& grid = model.grid;
  grid.rows = grid.columns = 1000;
  grid.delr.assign(1000, 10.0);
  grid.delc.assign(1000, 10.0);
  std::vector<std::int32_t> idomain(grid.nodes());
  std::uniform_int_distribution<std::size_t> land(0, 24);
  for (std::size_t node = 0; node < grid.nodes(); ++node) {
    const std::size_t kind = land(random);  // inactive, active, or a land unit's cell
    idomain[node] = kind == 0 ? 0 : 1;
    if (kind > 1) model.cells.push_back({node, kind - 1, mf6::TargetId::kInfiltrationIrr, 1e-6});
  }
  grid.idomain = mf6::layeredArray(idomain, grid.cellsPerLayer());
  model.fixedHead.assign(grid.nodes(), false);
  const std::string page = composeHtml(data);
  EXPECT_LT(page.size(), 5'000'000u);
  EXPECT_THAT(page, HasSubstr("all others (49950 land units)"));
  EXPECT_THAT(page, HasSubstr("drawn in blocks of "));
}

// ----------------------------------------------------------------- markup

// Text appended to markup is escaped and markup is appended as it is; no
// string becomes markup without an explicit conversion.
TEST(Markup, EscapesTextAndKeepsMarkup) {
  static_assert(!std::is_convertible_v<std::string, Markup>);
  static_assert(!std::is_convertible_v<const char*, Markup>);
  static_assert(!std::is_convertible_v<std::string_view, MarkupLiteral>);
  Markup page = "<p>"_html;
  page += "<a href='x'>&\"</a>";
  page += escapeHtml("1 < 2") + "</p>"_html;
  EXPECT_EQ(page.text, "<p>&lt;a href=&#39;x&#39;&gt;&amp;&quot;&lt;/a&gt;1 &lt; 2</p>");
  // As the error reports show it, in quotes with escapes, then escaped.
  EXPECT_EQ((Markup() + std::string("<\x1B>")).text, "&quot;&lt;\\u{1B}&gt;&quot;");
}

// ---------------------------------------------------------- chart helpers

// Every text a chart is given (id, title, axis titles, labels, colours, the
// heat map's unit) reaches its SVG escaped.
TEST(Svg, ChartsEscapeEveryTextTheyAreGiven) {
  const std::string t = "<script>'&\"";
  const ChartText text{t, t, t, t};
  const std::vector<Series> series = {{t, t, {1.0, 2.0}}};
  const TimeColumns time{{0, 1, 2}, {1, 2}};
  const HeatMapData map{1, 2, {1.0, 2.0}, {true, true}, {1}, time, t};
  for (const Markup& svg : {stackedSteps(text, time, series), stepLines(text, time, series),
                            horizontalBars(text, {t, t}, series, false), heatMap(text, map)}) {
    EXPECT_THAT(svg.text, Not(HasSubstr("<script")));
    EXPECT_THAT(svg.text, HasSubstr(escapeHtml(t).text));
  }
}

TEST(Svg, AxesCoverTheDataInRoundSteps) {
  struct Case {
    double lo, hi;
    Axis axis;
  } cases[] = {
      {0, 0, {0, 1, 0.2}},                 // nothing to show
      {0, 97, {0, 100, 20}},
      {-3, 41, {-10, 50, 10}},             // zero always inside
      {12, 13, {0, 14, 5}},
      {0, 2.5e7, {0, 2.5e7, 5e6}},
  };
  for (const Case& c : cases) {
    const Axis axis = niceAxis(c.lo, c.hi);
    EXPECT_EQ(axis.lo, c.axis.lo) << c.lo << ".." << c.hi;
    EXPECT_EQ(axis.step, c.axis.step) << c.lo << ".." << c.hi;
  }
}

// One format per axis or legend: plain digits grouped by a space up to a million, the engineering form past it and below 0.001, the
// decimals the step needs on ticks and 3 significant digits on legends.
TEST(Svg, NumbersReadAlikeAlongAnAxisOrLegend) {
  const std::string g = " ";  // the group separator
  struct Case {
    double value;
    NumberFormat format;
    std::string text;
  } cases[] = {
      {0.6000000000000001, tickFormat({0, 1, 0.2}), "0.6"},
      {-20, tickFormat({-40, 20, 10}), "-20"},
      {5e6, tickFormat({0, 2.5e7, 5e6}), "5×10⁶"},  // not 5000000 beside 1.00e+07
      {1e7, tickFormat({0, 2.5e7, 5e6}), "10×10⁶"},
      {250000, tickFormat({0, 1e6 - 1, 2.5e5}), "250" + g + "000"},
      {2e-4, tickFormat({0, 1e-3 - 1e-12, 2e-4}), "200×10⁻⁶"},
      {0.0, tickFormat({-1, 1, 0.5}), "0"},
      {-0.0, legendFormat(27609.9), "0"},
      // The heat map's legend: every bound in the format of the largest.
      {5521.99, legendFormat(27609.9), "5" + g + "500"},
      {27609.9, legendFormat(27609.9), "27" + g + "600"},
      {43762958, legendFormat(43762958), "43.8×10⁶"},
      {1.5, legendFormat(3), "1.50"},
      {DBL_MAX, legendFormat(DBL_MAX), "180×10³⁰⁶"},
      {5e-324, legendFormat(5e-324), "4.94×10⁻³²⁴"},
      {NAN, legendFormat(1), "NaN"},
      {-INFINITY, legendFormat(1), "-Infinity"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatNumber(c.value, c.format), c.text) << c.value;
  EXPECT_EQ(shortNumber(43762958.4), "43" + g + "762" + g + "958");
  EXPECT_EQ(shortNumber(-0.0), "0");
  EXPECT_EQ(shortNumber(1234.5678), "1" + g + "234.57");
  EXPECT_EQ(shortNumber(0.000123456789), "0.000123457");
}

// Rates are steps over the model's time: each period as wide as its length
// (a 1-day first period a sliver before a month), each step level, and never
// a slope from one period to the next. Times that give no usable axis draw
// the columns equally wide, without a time row.
TEST(Svg, RatesAreStepsOverTheModelsTime) {
  const ChartText text{"c", "C", "model time", "rate"};
  const TimeColumns time{{0, 1, 32, 60}, {1, 2, 3}};
  const std::string lines = stepLines(text, time, {{"a", "#000", {5, 10, 10}}}).text;
  // Plot from x 96 to 840 over 60 time units: period 1 ends at 108.4.
  EXPECT_THAT(lines, HasSubstr("d=\"M96 "));
  EXPECT_THAT(lines, HasSubstr("H108.4V"));
  EXPECT_THAT(lines, Not(HasSubstr("L")));
  const std::string stacked = stackedSteps(text, time, {{"a", "#000", {5, 10, 10}}}).text;
  EXPECT_THAT(stacked, HasSubstr("M96 "));
  EXPECT_THAT(stacked, HasSubstr("h12.4"));  // period 1: 1 of 60 time units
  for (const std::string& svg : {lines, stacked}) {
    EXPECT_THAT(svg, HasSubstr("class=\"row\">time</text>"));
    EXPECT_THAT(svg, HasSubstr("class=\"period\">2</text>"));
    EXPECT_THAT(badCoordinates(svg), IsEmpty());
  }
  const TimeColumns unusable[] = {
      {{0, 5, 5}, {1, 2}},               // a period of no length
      {{0, NAN, 2}, {1, 2}},             // no number
      {{-DBL_MAX, 0, DBL_MAX}, {1, 2}},  // a span past the largest double
      {{0, 1}, {1, 2}},                  // one edge short
  };
  for (const TimeColumns& columns : unusable) {
    const std::string svg = stepLines(text, columns, {{"a", "#000", {1, 2}}}).text;
    EXPECT_THAT(badCoordinates(svg), IsEmpty());
    EXPECT_THAT(svg, HasSubstr("H468V"));  // two equal columns
    EXPECT_THAT(svg, Not(HasSubstr("class=\"row\">time</text>")));
  }
}

// Ranges at the edges of the doubles. Near the largest one (a common no-data
// value; from about 8e307 the axis's end was rounded up to infinity and the
// tick loop never ended), both signs of it (a span past the largest double),
// subnormal ones (a step of 0), and no numbers at all.
TEST(Svg, AxesStayFiniteAtTheEdgesOfTheDoubles) {
  const std::pair<double, double> ranges[] = {
      {0, DBL_MAX}, {-DBL_MAX, DBL_MAX}, {0, 8e307},    {-8e307, 0},        {0, 5e-324},
      {-5e-324, 0}, {0, 1e-310},         {0, 1e-300},   {NAN, 1},           {-INFINITY, INFINITY},
  };
  for (const auto& [lo, hi] : ranges) {
    const Axis axis = niceAxis(lo, hi);
    SCOPED_TRACE(std::to_string(lo) + " to " + std::to_string(hi));
    ASSERT_TRUE(std::isfinite(axis.lo) && std::isfinite(axis.hi) && std::isfinite(axis.step));
    EXPECT_GT(axis.step, 0);
    EXPECT_LE(axis.lo, 0);
    EXPECT_GE(axis.hi, 0);
    EXPECT_LE((axis.hi - axis.lo) / axis.step, 7);
  }
}

// How many values a chart leaves out: beyond 1e300 of zero, infinite or NaN;
// the limit itself and subnormal values are drawn.
TEST(Svg, ChartsCountWhatTheyLeaveOut) {
  const ChartText text{"c", "C", "period", "rate"};
  const struct {
    double value;
    const char* note;  // nullptr: no note
  } cases[] = {
      {kLargestDrawn, nullptr},
      {-kLargestDrawn, nullptr},
      {5e-324, nullptr},
      {std::nextafter(kLargestDrawn, INFINITY), ">1 value is not drawn: too large (beyond ±1e300), "
                                                "infinite or not a number. The CSV files hold "
                                                "them.</text>"},
      {DBL_MAX, ">1 value is not drawn"},
      {-INFINITY, ">1 value is not drawn"},
      {NAN, ">1 value is not drawn"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string svg =
        stackedSteps(text, {{0, 1, 2}, {1, 2}}, {{"a", "#000", {c.value, 1.0}}}).text;
    EXPECT_THAT(badCoordinates(svg), IsEmpty());
    if (c.note) {
      EXPECT_THAT(svg, HasSubstr(c.note));
    } else {
      EXPECT_THAT(svg, Not(HasSubstr("not drawn")));
    }
  }
}

// Every kind of chart over values it cannot draw, near the largest double
// alone and two of them stacked (a sum past it), with the limit and a
// subnormal value that it can: each finishes, keeps every coordinate a number
// inside the drawing, and counts what it left out.
TEST(Svg, ChartsFinishOverValuesTheyCannotDraw) {
  const ChartText text{"c", "C", "x", "y"};
  const std::vector<std::string> labels = {"1", "2", "3", "4", "5"};
  const std::vector<Series> series = {
      {"a", "#000", {DBL_MAX, 1.0, kLargestDrawn, INFINITY, 2.0}},
      {"b", "#111", {DBL_MAX, -DBL_MAX, -kLargestDrawn, NAN, 5e-324}},
  };
  const TimeColumns time{{0, 1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}};
  const std::string charts[] = {stackedSteps(text, time, series).text,
                                stepLines(text, time, series).text,
                                horizontalBars(text, labels, series, false).text};
  for (const std::string& svg : charts) {
    EXPECT_THAT(badCoordinates(svg), IsEmpty());
    EXPECT_THAT(svg, HasSubstr(">5 values are not drawn"));
  }
  // A last bar that sums all other land units to past the largest double is
  // cut at the edge as any other.
  const std::string rest =
      horizontalBars(text, {"1", "all others"}, {{"a", "#000", {1.0, DBL_MAX}},
                                                 {"b", "#111", {1.0, DBL_MAX}}},
                     true)
          .text;
  EXPECT_THAT(badCoordinates(rest), IsEmpty());
  EXPECT_THAT(rest, HasSubstr("off the scale: Infinity"));
  EXPECT_THAT(rest, Not(HasSubstr("not drawn")));
}

// The area shapes of a chart that reach outside its plot's frame, each as
// "x y width height".
std::vector<std::string> shapesOutsideTheFrame(const std::string& svg) {
  double left = 0, top = 0, width = 0, height = 0;
  const std::size_t frame = svg.find("class=\"frame\"");
  EXPECT_NE(frame, std::string::npos);
  if (frame == std::string::npos) return {};
  std::sscanf(svg.c_str() + frame, "class=\"frame\" x=\"%lf\" y=\"%lf\" width=\"%lf\" height=\"%lf\"",
              &left, &top, &width, &height);
  std::vector<std::string> outside;
  const std::string area = "<path fill=\"#";
  for (std::size_t at = svg.find(area); at != std::string::npos; at = svg.find(area, at + 1)) {
    const std::size_t d = svg.find(" d=\"", at) + 4;
    const std::string path = svg.substr(d, svg.find('"', d) - d);
    for (std::size_t piece = path.find('M'); piece != std::string::npos; piece = path.find('M', piece + 1)) {
      double x = 0, y = 0, w = 0, h = 0;
      if (std::sscanf(path.c_str() + piece, "M%lf %lfh%lfv%lf", &x, &y, &w, &h) != 4) continue;
      constexpr double kRounding = 0.1;  // coordinates are written with one decimal
      if (x < left - kRounding || x + w > left + width + kRounding || y < top - kRounding ||
          y + h > top + height + kRounding) {
        outside.push_back(std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) +
                          " " + std::to_string(h));
      }
    }
  }
  return outside;
}

// Values that are each drawable may stack past kLargestDrawn (four land
// units' diversions of 9e299): the axis covers the stack, up and down, and
// no shape leaves the plot.
TEST(Svg, StacksPastTheLargestDrawnValueStayInTheirFrame) {
  const ChartText text{"c", "C", "x", "y"};
  std::vector<Series> series;
  for (const char* colour : {"#000", "#111", "#222", "#333"}) {
    series.push_back({"a", colour, {9e299, -9e299, 1.0}});
  }
  const std::string charts[] = {
      stackedSteps(text, {{0, 1, 2, 3}, {1, 2, 3}}, series).text,
      horizontalBars(text, {"1", "2", "3"}, series, false).text,
  };
  for (const std::string& svg : charts) {
    EXPECT_THAT(shapesOutsideTheFrame(svg), IsEmpty());
    EXPECT_THAT(badCoordinates(svg), IsEmpty());
    EXPECT_THAT(svg, Not(HasSubstr("not drawn")));
  }
}

// The heat map's shades go up to the largest value, even the largest double:
// its legend divides before it multiplies.
TEST(Svg, HeatMapLegendReachesTheLargestDouble) {
  const HeatMapData map{1, 2, {DBL_MAX, 1.0}, {true, true}, {1}, {{0, 1, 2}, {1, 2}}, "rate"};
  const std::string svg = heatMap({"m", "M", "period", "land unit"}, map).text;
  EXPECT_THAT(svg, HasSubstr(">180×10³⁰⁶</text>"));
  EXPECT_THAT(svg, Not(HasSubstr("Infinity")));
  EXPECT_THAT(badCoordinates(svg), IsEmpty());
}

// The bar that sums all other land units does not set the scale: it is cut
// at the edge and its total written on it.
TEST(Svg, TheRestIsCutAtTheEdge) {
  const ChartText text{"bars", "Bars", "volume", "land unit"};
  const std::vector<std::string> labels = {"land unit 2", "land unit 1", "all others"};
  const std::string rest =
      horizontalBars(text, labels, {{"a", "#000", {40, 30, 5000}}}, true).text;
  EXPECT_THAT(rest, HasSubstr("off the scale: 5 000"));
  EXPECT_THAT(rest, HasSubstr(">40</text>"));  // the scale ends at the largest own bar
  EXPECT_THAT(rest, Not(HasSubstr(">5000</text>")));
  const std::string all = horizontalBars(text, labels, {{"a", "#000", {40, 30, 35}}}, true).text;
  EXPECT_THAT(all, Not(HasSubstr("off the scale")));
}

}  // namespace
}  // namespace cropzone::report
