// The command lines of the programs, read by one rule. Each program
// declares its options as data (a table of `Option`: name, value and its
// kind and range, help) and hands its run to `runProgram`, which parses the
// arguments by the table, prints the help (its option list made from the
// table), the version or the error of a misused command line, runs the
// program and prints the error that ends it: the one place where a
// program's errors are caught.
//
// The rule, for a program with options (cropzone-report, cropzone-mf6, cropzone-pest):
//   - An argument that begins with "-" and is more than "-" is an option,
//     up to "--"; every argument after "--" is an operand, so that a tag
//     that begins with "-" follows it: `cropzone-report -- -S1`.
//   - An option may have a one-letter alias ("-q" for "--quiet"), which
//     takes no "=".
//   - An option with a value takes the next argument ("--tdis FILE") or
//     the text after "=" in its own ("--tdis=FILE"); a value is never empty.
//     An option given twice is refused unless it is repeatable; a switch may
//     be repeated.
//   - "-h", "--help" and "--version" print the help or the version and end
//     the program with status 0, whatever else the command line holds.
//   - One operand: the scenario tag.
// cropzone-ts has no options: its first argument is the tag, whatever it
// looks like, save the three above, and the others are ignored.
//
// A misused command line ends the program with status 2 and one line on
// standard error, ending with the usage: "PROGRAM: error: --tdis needs a file
// name (usage: PROGRAM [OPTIONS] [--] SCENARIO)".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"

namespace cropzone::cli {

// The exit statuses every program shares: success, a failure of the run
// (an input, a rule, a file), a misused command line.
inline constexpr int kSuccess = 0;
inline constexpr int kFailure = 1;
inline constexpr int kMisuse = 2;

// What an option takes after its name.
enum class Kind {
  kSwitch,   // nothing: given or not
  kText,     // any text but the empty one
  kNumber,   // a number of the program's number grammar, in a range
  kInteger,  // a whole number (textToInteger), in a range
  kWord,     // one of `words`, in any case; kept as the word is declared
};

// One option of a program, as its table declares it. The help shows
// `name` and `value`, then `help`; an error names `name` and says what a
// value must be with `takes`.
struct Option {
  std::string_view name = {};        // "--steps"
  std::string_view letter = {};      // a one-letter alias, "-q", or none
  Kind kind = Kind::kSwitch;
  std::string_view value = {};       // the value's name in the help: "N"
  std::string_view takes = {};       // what a value must be: "a number above 0"
  double above = 0;                  // kNumber, kInteger: a value is above this
  double most = 0;                   // and at most this
  std::int64_t periods = 0;          // above 0: also "PERIOD:VALUE", PERIOD from 1 to this
  std::span<const std::string_view> words = {};  // kWord: the words it takes
  bool repeatable = false;           // every value kept, in order; else given once at most
  std::string_view help = {};        // sentences, wrapped by the help
};

// A program as its command line shows it.
struct Program {
  std::string_view name = {};       // "cropzone-report"
  std::span<const Option> options = {};  // none: the first argument is the tag (cropzone-ts)
  std::string_view about = {};       // the help's paragraphs before the options
  std::string_view after = {};       // and after them (exit statuses, the guide)
  // A rule of the program's own for its tag, beyond tagProblem's: why a tag
  // cannot be taken, or "".
  std::string (*tagProblem)(std::string_view tag) = nullptr;
};

// One value given to an option.
struct Value {
  std::string text;                   // after "PERIOD:" when given; a word as declared
  std::optional<std::size_t> period;  // from 1, with "PERIOD:VALUE"
  double number = 0;                  // kNumber and kInteger
  std::int64_t integer = 0;           // kInteger
};

// A command line read by a program's table.
struct CommandLine {
  std::string tag;
  // For each option of the table, in its order, the values it was given
  // (a switch: one empty value each time).
  std::vector<std::vector<Value>> given;

  bool has(std::size_t option) const { return !given[option].empty(); }
  const std::vector<Value>& values(std::size_t option) const { return given[option]; }
  // The text or number of an option that is given once at most.
  std::optional<std::string> text(std::size_t option) const;
  std::optional<double> number(std::size_t option) const;
};

// The place of the option `name` in `options`: a name that is not there
// does not compile.
consteval std::size_t indexOf(std::span<const Option> options, std::string_view name) {
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (options[i].name == name) return i;
  }
  throw std::logic_error("no such option");
}

// "PROGRAM [OPTIONS] [--] SCENARIO", or "PROGRAM SCENARIO" without options.
std::string usage(const Program& program);

// The help: the usage, `about`, the options (the table's, then "--", the
// help and the version), the wait for another run, `after`.
std::string help(const Program& program);

// What a command line asks for.
struct Request {
  enum Kind { kRun, kHelp, kVersion } kind = kRun;
  CommandLine line;  // kRun
};

// Reads `arguments` (without the program's name) by the program's table.
// Throws UsageError for the first misuse, in the order of the arguments,
// unless the help or the version is asked for.
Request parse(const Program& program, const std::vector<std::string>& arguments);

// Runs a program: reads its command line, prints the help or the version
// (status 0) or the misuse (status 2), else calls `run` with the command line
// and returns its status. Every error `run` throws ends here: printed on
// one line of standard error, "PROGRAM: error: ...", with status 1 (2 and the
// usage for a UsageError, which a program throws for a rule between its
// options).
int runProgram(const Program& program, int argc, char** argv, int (*run)(const CommandLine&));

// `text` as a word to type in a shell: as it is when no shell gives any of
// its characters a meaning, else in single quotes; in double quotes with
// escapes, as the messages show it, when a character would not show.
std::string shellWord(std::string_view text);

}  // namespace cropzone::cli
