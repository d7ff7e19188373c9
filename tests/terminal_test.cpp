// Nothing a file holds acts on the terminal: names, words, block names and
// values from input files and models, sent through every kind of message of
// the three programs (errors, notes, summaries on standard output), arrive
// escaped. The texts tried are what moves a terminal: ESC sequences (OSC 52
// writes the clipboard, CSI moves the cursor and erases lines), a carriage
// return and backspace that write over a line, DEL, the C1 control CSI, and
// bidirectional controls that turn the text around (U+202E, U+2066).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"

namespace cropzone::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Control characters, ESC sequences and bidirectional controls, as bytes.
const std::string kHostile =
    "x\x1b]52;c;aGk=\x07\x1b[2K\x1b[1A\x08\x7f\xc2\x9b\xe2\x80\xae\xe2\x81\xa6y";

// The first byte of `text` that acts on a terminal or turns text around,
// or npos: a C0 control but the line end, DEL, a C1 control (U+0080 to
// U+009F), and the bidirectional marks, embeddings, overrides and isolates.
std::size_t firstActing(std::string_view text) {
  for (std::size_t k = 0; k < text.size(); ++k) {
    const auto c = static_cast<unsigned char>(text[k]);
    if ((c < 0x20 && c != '\n') || c == 0x7F) return k;
    const std::string_view rest = text.substr(k);
    if (c == 0xC2 && rest.size() > 1 && static_cast<unsigned char>(rest[1]) >= 0x80 &&
        static_cast<unsigned char>(rest[1]) <= 0x9F) {
      return k;
    }
    for (const std::string_view bidi :
         {"\xe2\x80\x8e", "\xe2\x80\x8f", "\xe2\x80\xaa", "\xe2\x80\xab", "\xe2\x80\xac",
          "\xe2\x80\xad", "\xe2\x80\xae", "\xe2\x81\xa6", "\xe2\x81\xa7", "\xe2\x81\xa8",
          "\xe2\x81\xa9"}) {
      if (rest.starts_with(bidi)) return k;
    }
  }
  return std::string_view::npos;
}

enum class Program { kTs, kReport, kModel };

struct Case {
  const char* name;
  Program program;
  std::vector<std::string> args;
  std::function<void(const fs::path&)> change;  // after the demo's runs
  int exitStatus;
};

const Case kCases[] = {
    // cropzone-ts and cropzone-report: the inputs' texts in their errors.
    {"TsParameterValue", Program::kTs, {"demo"},
     [](const fs::path& d) { writeFile(d, "input-cropzones-et_factor.dat", kHostile + "\n"); }, 1},
    {"TsStressCell", Program::kTs, {"demo"},
     [](const fs::path& d) { editFile(d, "input-cropzones-ppt-irr-demo.csv", "\n", "\n" + kHostile + ","); }, 1},
    {"ReportParameterValue", Program::kReport, {"demo"},
     [](const fs::path& d) { writeFile(d, "input-cropzones-et_factor.dat", kHostile + "\n"); }, 1},
    // cropzone-report --observed: the model's block names.
    {"ReportModelBlockName", Program::kReport, {"--observed", ".", "demo"},
     [](const fs::path& d) {
       writeFile(d, "mfsim.lst", "Normal termination of simulation.\n");
       editFile(d, "mfsim.nam", "END MODELS", "END " + kHostile);
     },
     1},
    // cropzone-mf6: the summary on standard output, and every kind of error.
    {"ModelNameInTheSummary", Program::kModel, {"--model", ".", "demo"},
     [](const fs::path& d) { editFile(d, "mfsim.nam", "demo.nam  demo", "demo.nam  " + kHostile); }, 0},
    {"ModelNamesInAnError", Program::kModel, {"--model", ".", "--model-name", "other", "demo"},
     [](const fs::path& d) { editFile(d, "mfsim.nam", "demo.nam  demo", "demo.nam  " + kHostile); }, 1},
    {"BlockName", Program::kModel, {"--model", ".", "demo"},
     [](const fs::path& d) { editFile(d, "demo.dis", "END GRIDDATA", "END " + kHostile); }, 1},
    {"ArrayValue", Program::kModel, {"--model", ".", "demo"},
     [](const fs::path& d) { editFile(d, "demo.dis", "CONSTANT 0.0", "CONSTANT " + kHostile); }, 1},
    {"NameFileType", Program::kModel, {"--model", ".", "demo"},
     [](const fs::path& d) { editFile(d, "demo.nam", "END PACKAGES", kHostile + "\nEND PACKAGES"); }, 1},
    {"TakenPackageName", Program::kModel, {"--model", ".", "--wire", "demo"},
     [](const fs::path& d) {
       editFile(d, "demo.nam", "mf6-demo-pumping.wel  cz-pumping", kHostile + "  cz-pumping");
     },
     1},
    {"CellsTableTarget", Program::kModel, {"demo"},
     [](const fs::path& d) { editFile(d, "input-cropzones-cells.csv", "2,pumping-irr,", "2," + kHostile + ","); },
     1},
};

class Hostile : public InTempDir, public ::testing::WithParamInterface<Case> {};

TEST_P(Hostile, TextsFromFilesReachTheTerminalEscaped) {
  const Case& c = GetParam();
  copyExample(dir_.path);
  copyExampleModel(dir_.path);
  ASSERT_EQ(runProgram(dir_.path, {"demo"}).exitStatus, 0);
  // The demo's periods as the model's own TDIS file.
  ASSERT_EQ(runModelProgram(dir_.path, {"--time-units", "days", "demo"}).exitStatus, 0);
  c.change(dir_.path);
  const RunResult result = c.program == Program::kTs       ? runProgram(dir_.path, c.args)
                           : c.program == Program::kReport ? runReport(dir_.path, c.args)
                                                           : runModelProgram(dir_.path, c.args);
  EXPECT_EQ(result.exitStatus, c.exitStatus) << result.err;
  for (const std::string* stream : {&result.out, &result.err}) {
    const std::size_t at = firstActing(*stream);
    EXPECT_EQ(at, std::string::npos) << *stream;
  }
  // The text came through, escaped (in capitals, where a keyword's place
  // reads it so).
  EXPECT_THAT(result.out + result.err, HasSubstr("\\u{1B}]52;"));
  EXPECT_THAT(result.out + result.err, HasSubstr("\\u{9B}\\u{202E}\\u{2066}"));
}

INSTANTIATE_TEST_SUITE_P(Terminal, Hostile, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace cropzone::testing
