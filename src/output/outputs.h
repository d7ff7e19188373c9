// The time-series files of a run as a table: which series each writes, under
// which name, with which column names and scale factor, declared once in
// kOutputs. The model side names its targets after them, without the rest
// of the output set (output_set.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "balance/balance.h"

namespace cropzone {

// The scale factor a file takes.
enum class Scale {
  kOne,                   // the integer 1
  kLeakageFraction,       // the leakage fraction, as its line is written
  kOneMinusLeakageFraction,  // 1.0 minus the leakage fraction, a double
};

// The output files, in the order they are written, each named after its file.
enum class OutputId : std::size_t {
  kPumpingRatesIrr,
  kPumpingRatesSemi,
  kCanalLeakageA,
  kCanalLeakageB,
  kInfiltrationRatesIrr,
  kInfiltrationRatesSemi,
  kExRunoffRatesIrr,
  kExRunoffRatesSemi,
  kCount
};

// One output file: prefix + scenario tag + suffix, holding the series `series`
// with columns named `seriesName` + 01, 02, ...
struct OutputDefinition {
  std::string_view prefix;
  std::string_view suffix;
  SeriesId series;
  std::string_view seriesName;
  Scale scale;
};

// Every output file, in the order they are written.
inline constexpr ById<OutputId, OutputDefinition> kOutputs = {{{
    {"mf6-", "-pumping_rates-irr.ts", SeriesId::kPumpIrr, "pump_irr", Scale::kOne},
    {"mf6-", "-pumping_rates-semi.ts", SeriesId::kPumpSemi, "pump_sem", Scale::kOne},
    {"mf6-", "-canal_leakage_rates-a-canal_dist.ts", SeriesId::kLeakage, "leaka",
     Scale::kLeakageFraction},
    {"mf6-", "-canal_leakage_rates-b-area_dist.ts", SeriesId::kLeakage, "leakb",
     Scale::kOneMinusLeakageFraction},
    {"mf6-", "-infiltration_rates-irr.ts", SeriesId::kInfilIrr, "infl_irr", Scale::kOne},
    {"mf6-", "-infiltration_rates-semi.ts", SeriesId::kInfilSemi, "infl_sem", Scale::kOne},
    {"dummy-", "-infiltration_rates-ex_runoff_irr.txt", SeriesId::kInfilIrr, "ex_runoff_irr",
     Scale::kOne},
    {"dummy-", "-infiltration_rates-ex_runoff_semi.txt", SeriesId::kInfilSemi, "ex_runoff_semi",
     Scale::kOne},
}}};

// The series output `output` writes.
constexpr SeriesId seriesOf(OutputId output) { return kOutputs[output].series; }

// The name of output `definition` for the scenario `tag`.
std::string outputName(const OutputDefinition& definition, std::string_view tag);

}  // namespace cropzone
