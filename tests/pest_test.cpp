// The PEST++ case's pieces on strings, without PEST++: the fields of a
// template and the digits PEST++ writes into them, the parameters and their
// bounds, the measured data and its checks, the instructions. Running them
// through PEST++ itself is pestpp_test's; the command line is
// pest_cli_test's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "errors.h"
#include "numbers/numbers.h"
#include "pest/pest.h"
#include "test_scenarios.h"

namespace cropzone::pest {
namespace {

using ::testing::HasSubstr;
using testing::lineList;
using testing::paramFile;
using testing::runInputsFrom;
using testing::ScenarioFiles;

// ------------------------------------------------------------- the fields

// How PEST++ 5.2.23 writes a value into a template's field of `width`
// characters (TemplateFile::cast_to_fixed_len_string, without its zero fill
// and forced decimals, which the case does not ask for): the scientific form
// below 0.01 and from 100, else the fixed form, as many digits as fit,
// right-aligned. Its own code, as the model of what cropzone-ts reads.
std::string pestppField(std::size_t width, double value) {
  const int size = static_cast<int>(width);
  int precision = size;
  if (value < 0) --precision;
  std::stringstream ss;
  bool sci = false;
  if (std::abs(value) >= 100 || std::abs(value) < 0.01) {
    ss << std::scientific;
    precision -= 2;
    sci = true;
  } else {
    ss << std::fixed;
  }
  ss.width(size);
  std::string text;
  while (true) {
    ss.str("");
    ss.precision(precision);
    ss << value;
    text = ss.str();
    if (static_cast<int>(text.size()) <= size) break;
    --precision;
    if (precision <= 0) return "";  // PEST++ would refuse: never for our width
  }
  (void)sci;
  return std::string(width - text.size(), ' ') + text;
}

// The significant digits of a number text: from the first digit that is not
// 0 to the last digit before the exponent.
std::size_t significantDigits(std::string_view text) {
  const std::size_t e = text.find_first_of("eE");
  const std::string_view mantissa = text.substr(0, e);
  std::size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return 0;
  std::size_t count = 0;
  for (std::size_t k = first; k < mantissa.size(); ++k) count += mantissa[k] >= '0' && mantissa[k] <= '9';
  return count;
}

double bitsToDouble(std::uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

TEST(Fields, EveryDoublePestppWritesReadsBackToTheSameBits) {
  std::vector<double> values = {
      0.0, -0.0, 0.35, -0.35, 0.1, 1.0 / 3, 0.7, 1.0 - 0.7,  // 0.1 and 1 - 0.7 need 17 digits
      0.01, 0.009999999999999998, 99.99999999999999, 100.0, -99.99999999999999,  // the forms' edges
      9.999999999999999e99, 1.0000000000000002e100, -1.2345678901234567e-150,     // 2 and 3 exponent digits
      5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, -1.7976931348623157e308,
      123456789012345678.0, 0.012345678901234567, -0.098765432109876543};
  std::mt19937_64 random(20251218);
  for (int k = 0; k < 20000; ++k) {
    // Random bit patterns, and random values of the size of factors.
    const double any = bitsToDouble(random());
    if (std::isfinite(any)) values.push_back(any);
    values.push_back(std::ldexp(static_cast<double>(random() >> 11), -53) * 4 - 2);
  }
  std::size_t fewest = 99;
  for (const double value : values) {
    const std::string field = pestppField(kFieldWidth, value);
    ASSERT_EQ(field.size(), kFieldWidth) << value;
    const double read = textToDouble(field);
    ASSERT_EQ(std::signbit(read), std::signbit(value)) << field;
    ASSERT_EQ(read, value) << std::setprecision(17) << value << " written " << field;
    if (value != 0) fewest = std::min(fewest, significantDigits(field));
  }
  EXPECT_EQ(fewest, leastDigitsInField(kFieldWidth));
  // The worst case: a negative value with a three-digit exponent.
  EXPECT_EQ(significantDigits(pestppField(kFieldWidth, -1.2345678901234567e-150)), 17u);
  // One character less could not hold 1 - 0.7, which 16 digits make 0.3.
  EXPECT_NE(textToDouble(pestppField(kFieldWidth - 2, -(1.0 - 0.7) * 1e-150)), -(1.0 - 0.7) * 1e-150);
}

// ---------------------------------------------------------- the parameters

// Three land units, with factors inside what the report accepts.
ScenarioFiles threeLands() {
  ScenarioFiles files = testing::workedExample("T");
  files[paramFile("leakage_props")] = "0.5\n0.2\n0.4\n0.0\n";
  files[paramFile("runoff_factors")] = "1.0\n-0.05\n0\n-0.5\n";
  files[paramFile("infil_props-irr")] = "2.0\n0.25\n0.1\n0.5\n";
  files[paramFile("infil_props-semi")] = "-1.0\n-0.25\n0\n-1\n";
  files[paramFile("infil_max_factors-irr")] = "1.0\n1.25\n1.5\n1\n";
  files[paramFile("infil_max_factors-semi")] = "2.0\n1.0\n0.5\n3\n";
  files[paramFile("et_factor")] = "1.0\n1.0\n0.8\n0.05\n";
  files[paramFile("leakage_distribution")] = "0.35\n";
  files[paramFile("ss_factors")] = "0.8\n0.5\n1.0\n# a note\n";
  files[testing::tableFile("diversion", "T")] = "0,10.0,1,2\n31,5.0,1,2\n";
  return files;
}

const Parameter& named(const std::vector<Parameter>& parameters, std::string_view name) {
  for (const Parameter& p : parameters) {
    if (p.name == name) return p;
  }
  throw std::runtime_error("no parameter " + std::string(name));
}

std::vector<ParameterFileId> allFiles() {
  std::vector<ParameterFileId> files;
  for (std::size_t k = 0; k < kParameterFileCount; ++k) files.push_back(static_cast<ParameterFileId>(k));
  return files;
}

TEST(Parameters, BoundsComeFromWhatTheReportAcceptsOfTheProduct) {
  const RunInputs in = runInputsFrom(threeLands(), "T");
  const std::vector<Parameter> all = planParameters(in, 3, allFiles(), {}, nullptr);
  ASSERT_EQ(all.size(), 7 * 3 + 1 + 3);  // seven per-land files, the fraction, the ss factors
  struct Expected {
    std::string_view name;
    double value, lower, upper;
  };
  for (const Expected& e : std::vector<Expected>{
           {"lkp_1", 0.2, 0, 2},          // a fraction: scalar 0.5 times the line within [0, 1]
           {"lkp_3", 0.0, 0, 2},          // a value at the domain's edge
           {"ipi_2", 0.1, 0, 0.5},        // scalar 2
           {"ips_1", -0.25, -1, 0},       // a negative scalar turns the range round
           {"imi_1", 1.25, 1, 12.5},      // a cap factor: from 1, ten times the value above
           {"ims_2", 0.5, 0.5, 5},        // scalar 2: from 0.5
           {"ims_3", 3, 0.5, 30},
           {"rof_1", -0.05, -1.05, 0},    // runoff: 0 or below, at least 1 below the value
           {"rof_3", -0.5, -5, 0},        //   and ten times it
           {"etf_3", 0.05, 0, 1.05},      // an ET factor: from 0, at least 1 above the value
           {"leakage_fraction", 0.35, 0, 1},
           {"ss_et", 0.8, 0, 8},
           {"ss_runoff", 1.0, 0, 10},
       }) {
    const Parameter& p = named(all, e.name);
    EXPECT_EQ(p.value, e.value) << e.name;
    EXPECT_EQ(p.lower, e.lower) << e.name;
    EXPECT_EQ(p.upper, e.upper) << e.name;
    EXPECT_EQ(p.transform, Transform::kNone) << e.name;
  }
  EXPECT_EQ(named(all, "ss_diversion").line, 1u);
  EXPECT_EQ(named(all, "lkp_3").line, 3u);
  EXPECT_EQ(named(all, "lkp_3").land, 3u);
}

TEST(Parameters, AnEdgeThatRoundsOutsideIsMovedInside) {
  ScenarioFiles files = threeLands();
  files[paramFile("infil_max_factors-irr")] = "49\n0.1\n0.2\n0.3\n";
  const RunInputs in = runInputsFrom(files, "T");
  const Parameter p = planParameters(in, 3, {kInfilMaxFactorsIrr}, {}, nullptr).front();
  // 1/49 times 49 is 0.9999999999999999, a cap below 1: the next double up.
  EXPECT_GE(49 * p.lower, 1.0);
  EXPECT_LT(49 * std::nextafter(p.lower, 0.0), 1.0);
}

TEST(Parameters, FixedAndTiedLandUnits) {
  const RunInputs in = runInputsFrom(threeLands(), "T");
  LandChoice choice;
  choice.fixed = {2};
  choice.tied = {{3, 1}};
  const std::vector<Parameter> all = planParameters(in, 3, {kLeakageProps, kEtFactor}, choice, nullptr);
  EXPECT_EQ(named(all, "lkp_2").transform, Transform::kFixed);
  EXPECT_EQ(named(all, "etf_2").transform, Transform::kFixed);
  // lkp_3 (0.0) follows lkp_1 (0.2): a ratio of 0.
  EXPECT_EQ(named(all, "lkp_3").transform, Transform::kTied);
  EXPECT_EQ(named(all, "lkp_3").parent, "lkp_1");
  // etf_3 (0.05) follows etf_1 (1.0): within etf_1's own [0, 10], etf_3
  // stays within its [0, 1.05] (at most 0.5).
  const Parameter& etf1 = named(all, "etf_1");
  EXPECT_EQ(etf1.lower, 0);
  EXPECT_EQ(etf1.upper, 10);
  LandChoice other;
  other.tied = {{1, 3}};  // etf_1 (1.0) follows etf_3 (0.05): 20 times it, at most 10
  const std::vector<Parameter> back = planParameters(in, 3, {kEtFactor}, other, nullptr);
  EXPECT_EQ(named(back, "etf_3").upper, 0.5);
}

TEST(Parameters, TheBoundsFileNarrowsWithinTheDomain) {
  const RunInputs in = runInputsFrom(threeLands(), "T");
  const BoundsFile bounds = parseBounds("parameter,lower,upper\n"
                                        "leakage_props,0.1,\n"  // every line of the file, lower only
                                        "LKP_3,,0.5\n"          // one line: its own row wins
                                        "imi_1,,100\n",         // an open side may widen
                                        "bounds.csv");
  EXPECT_THAT([&] { planParameters(in, 3, {kLeakageProps}, {}, &bounds); },
              ::testing::ThrowsMessage<RuleError>(
                  "bounds.csv:2:2: the bounds [0.1, 2.0] of lkp_3 leave out the value 0.0 of "
                  "input-cropzones-leakage_props.dat:4, where PEST++ starts: widen them, or change "
                  "the value first"));
  const BoundsFile fine = parseBounds("parameter,lower,upper\nleakage_props,,1\nLKP_3,0,0.5\nimi_1,,100\n",
                                      "bounds.csv");
  const std::vector<Parameter> all = planParameters(in, 3, {kLeakageProps, kInfilMaxFactorsIrr}, {}, &fine);
  EXPECT_EQ(named(all, "lkp_1").upper, 1);
  EXPECT_EQ(named(all, "lkp_3").upper, 0.5);
  EXPECT_EQ(named(all, "imi_1").upper, 100);
}

TEST(Parameters, Errors) {
  const auto planned = [](ScenarioFiles files, std::string bounds, std::vector<ParameterFileId> chosen) {
    const RunInputs in = runInputsFrom(files, "T");
    const BoundsFile parsed = parseBounds(bounds, "b.csv");
    planParameters(in, 3, chosen, {}, bounds.empty() ? nullptr : &parsed);
  };
  struct Case {
    std::string_view name;
    std::string key, text, bounds;
    ParameterFileId file;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {"outside", "leakage_props", "1.0\n0.2\n1.5\n0\n", "", kLeakageProps,
            "input-cropzones-leakage_props.dat:3: the value 1.5 is not a fraction in [0, 1], so every "
            "run would be refused (the report's check [fractions]): correct it first, the bounds are "
            "made around it"},
           {"scaled", "infil_max_factors-semi", "2.0\n1.0\n0.4\n3\n", "", kInfilMaxFactorsSemi,
            "input-cropzones-infil_max_factors-semi.dat:3: the value 0.4, times the scalar 2.0 on line "
            "1, is not a cap factor of 1 or more (the cap is that many times the infiltration base), "
            "so every run would be refused (the report's check [cap-factors]): correct it first, the "
            "bounds are made around it"},
           {"not finite", "et_factor", "1.0\n1\nInfinity\n1\n", "", kEtFactor,
            "input-cropzones-et_factor.dat:3: the value Infinity is not finite: PEST++ starts each "
            "parameter at its value"},
           {"bound below", "leakage_props", "1.0\n0.2\n0.3\n0\n", "lkp_1,-0.1,\n", kLeakageProps,
            "b.csv:1:2: the lower bound -0.1 is below [0.0, 1.0], where a line of leakage_props is a "
            "fraction in [0, 1]"},
           {"bound above", "runoff_factors", "2.0\n-0.1\n0\n0\n", "runoff_factors,,1\n", kRunoffFactors,
            "b.csv:1:3: the upper bound 1.0 of rof_1 is above (..., 0.0], where a line of "
            "runoff_factors, times the scalar 2.0 on line 1, is a runoff factor of 0 or below (a "
            "positive one counts as 0)"},
           {"unknown", "leakage_props", "1.0\n0.2\n0.3\n0\n", "lkp_9,0,1\n", kLeakageProps,
            "b.csv:1:1: \"lkp_9\" is no parameter of this case: a row names a parameter (such as "
            "lkp_1) or the key of a parameter file the case takes (--parameters)"},
           {"missing line", "et_factor", "1.0\n1\n1\n", "", kEtFactor,
            "input-cropzones-et_factor.dat: has 3 line(s); line 4 (land unit 3) is missing"},
       }) {
    ScenarioFiles files = threeLands();
    files[paramFile(c.key)] = c.text;
    try {
      planned(files, c.bounds, {c.file});
      ADD_FAILURE() << c.name << ": no error";
    } catch (const std::exception& error) {
      EXPECT_EQ(error.what(), c.message) << c.name;
    }
  }
}

TEST(Templates, EachParameterLineIsAFieldAndTheRestStays) {
  const RunInputs in = runInputsFrom(threeLands(), "T");
  const std::vector<Parameter> all = planParameters(in, 3, {kLeakageProps, kSsFactors}, {}, nullptr);
  EXPECT_EQ(composeTemplate(in.parameters[kLeakageProps], kLeakageProps, all),
            "ptf ~\n"
            "0.5\n"
            "~lkp_1                 ~\n"
            "~lkp_2                 ~\n"
            "~lkp_3                 ~\n");
  // A line the run does not read keeps its text; a "~" there takes the next
  // marker.
  const LineList ss = lineList("input-cropzones-ss_factors.dat", "0.8\n0.5\n1.0\n~ from 2024\n");
  EXPECT_EQ(composeTemplate(ss, kSsFactors, all),
            "ptf $\n"
            "$ss_et                 $\n"
            "$ss_diversion          $\n"
            "$ss_runoff             $\n"
            "~ from 2024\n");
  for (const Parameter& p : all) EXPECT_LE(p.name.size(), kLongestParameterName);
}

// ----------------------------------------------------------- observations

// The CSVs of a model with a heads file (three time steps) and the report's
// tables of two periods and two land units.
std::vector<OutputCsv> outputs() {
  OutputCsv heads;
  heads.path = "../heads.csv";
  heads.label = "heads.csv";
  heads.times = {1.0, 11.0, 31.0};
  heads.timesAre = "the end of each time step";
  heads.series = {{"H-1", 1, 0, Where{"flow.obs", 3}}, {"H-2", 2, 0, Where{"flow.obs", 4}},
                  {"FLOW-IN", 3, 0, Where{"flow.obs", 5}}};
  OutputCsv binary = heads;
  binary.path = "../fast.bsv";
  binary.label = "fast.bsv";
  binary.binary = true;
  binary.series = {{"Q-3", 1, 0, Where{"wel.obs", 7}}};
  OutputCsv table;
  table.path = "balance-T-observations.csv";
  table.label = table.path;
  table.times = {0.0, 31.0};
  table.rowsPerTime = 2;
  table.timesAre = "the start of each stress period";
  table.fromModel = false;
  table.series = {{"pump_irr:1", 22, 0, {}}, {"pump_irr:2", 22, 1, {}}};
  return {heads, binary, table};
}

TEST(Observations, EachValueIsFoundByItsRowAndColumn) {
  const MeasuredFile measured =
      parseMeasured("name,time,value,weight\n"
                    "h-2,11,101.5\n"
                    "# the inflow, recorded only\n"
                    "Flow-In,11.0,-3e2,0\n"
                    "h-1, 1.0000000001 ,100.25,2\n"  // the same time to 1e-9
                    "pump_irr:2,31,-40\n",
                    "measured.csv");
  const std::vector<OutputCsv> csvs = outputs();
  const std::vector<Observation> found = planObservations(measured, csvs);
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0].name, "h-2_s2");
  EXPECT_EQ(found[0].row, 1u);
  EXPECT_EQ(found[1].name, "flow-in_s2");
  EXPECT_EQ(found[1].measured->weight, 0);
  EXPECT_EQ(found[2].name, "h-1_s1");
  EXPECT_EQ(found[3].name, "pump_irr_2_p2");
  EXPECT_EQ(found[3].row, 3u);  // period 2's second land unit
  EXPECT_EQ(composeInstructions(found, 0),
            "pif ~\n"
            "l2 w !h-1_s1!\n"
            "l1 w w !h-2_s2! w !flow-in_s2!\n");
  std::string across;  // the 22 cells before the term's column
  for (int k = 0; k < 22; ++k) across += " w";
  EXPECT_EQ(composeInstructions(found, 2), "pif ~\nl5" + across + " !pump_irr_2_p2!\n");
}

TEST(Observations, Errors) {
  struct Case {
    std::string_view name;
    std::string text;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {"unknown", "h-9,1,5\n",
            "m.csv:1:1: \"h-9\" is no observation of the model (its observation files name H-1, H-2, "
            "FLOW-IN and Q-3) and no term of the report (such as pump_irr:1 and pump_irr:2, or "
            "TERM:LAND for one land unit)"},
           {"between", "H-1,5,100\n",
            "m.csv:1:2: the time 5.0 is not a time heads.csv writes H-1 at (the end of each time "
            "step): the nearest are 1.0 and 11.0"},
           {"after", "H-1,40,100\n",
            "m.csv:1:2: the time 40.0 is not a time heads.csv writes H-1 at (the end of each time "
            "step): the last is 31.0"},
           {"before the first period", "pump_irr:1,-1,0\n",
            "m.csv:1:2: the time -1.0 is not a time balance-T-observations.csv writes pump_irr:1 at "
            "(the start of each stress period): the first is 0.0"},
           {"binary", "q-3,1,0\n",
            "m.csv:1:1: \"q-3\" is written to fast.bsv in binary (BINARY, wel.obs:7), which PEST++ "
            "cannot read: write that block as a CSV"},
           {"not finite", "h-1,1,NaN\n", "m.csv:1:3: the value NaN is not finite: give a number"},
           {"no number", "h-1,one,1\n", "m.csv:1:2: Invalid double: \"one\""},
           {"weight", "h-1,1,1,-1\n",
            "m.csv:1:4: the weight -1.0 is below 0: a weight is 0 (recorded, not fitted) or more"},
           {"width", "h-1,1\n", "m.csv:1: has 2 cell(s): a row is name,time,value[,weight]"},
           {"twice", "h-1,1,1\nH-1,1.0,2\n",
            "m.csv:2:2: \"H-1\" is measured at time 1.0 on line 1 already"},
       }) {
    try {
      planObservations(parseMeasured(c.text, "m.csv"), outputs());
      ADD_FAILURE() << c.name << ": no error";
    } catch (const std::exception& error) {
      EXPECT_EQ(error.what(), c.message) << c.name;
    }
  }
}

}  // namespace
}  // namespace cropzone::pest
