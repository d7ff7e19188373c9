// The one rule of the three programs' command lines, on a program declared
// here with an option of every kind: what is an option, a value, the tag, the
// help and the version, and every misuse with its message.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "errors.h"

namespace cropzone::testing {
namespace {

using cli::Kind;
using cli::Request;

// The spelling here is what a parsed value holds: the case that gives "YEARS" expects "years"
// back. The messages list the words in this order, as "(days, years)", so a change here also
// changes the expected texts of kRefused.
constexpr std::string_view kWords[] = {"days", "years"};

// The order of the rows matters: given() passes a row's index to line.values(), a static_assert
// pins the indexes of --strict and --steps, and the help prints the rows as they stand. The lower
// bound is open and the upper one closed: --fraction refuses 0 and takes 1. With .periods = 99 a
// value may carry a period from 1 to 99 in front, as in "2:4", and the help then shows "[P:]"
// before N. Only --steps is repeatable; a second --tdis is refused.
constexpr cli::Option kOptions[] = {
    {.name = "--strict", .help = "exit with 3 when a check finds something"},
    {.name = "--tdis", .kind = Kind::kText, .value = "FILE", .takes = "a file name",
     .help = "compare the times with a TDIS file"},
    {.name = "--fraction", .kind = Kind::kNumber, .value = "X",
     .takes = "a fraction above 0 and at most 1", .above = 0, .most = 1,
     .help = "a number in a range"},
    {.name = "--steps", .kind = Kind::kInteger, .value = "N", .takes = "a whole number from 1 to 9",
     .above = 0, .most = 9, .periods = 99, .repeatable = true,
     .help = "time steps of every period, or with P: of period P alone; may be repeated"},
    {.name = "--a-long-option-name", .kind = Kind::kWord, .value = "WORD", .takes = "a unit",
     .words = kWords,
     .help = "a word of a list, its help long enough to take a second line of the help, which "
             "starts below the name"},
};

// An empty result accepts the tag. Other text refuses it and becomes the whole message of the
// UsageError: "S" passes, "S1" gives "the tag holds a digit".
std::string noDigits(std::string_view tag) {
  return tag.find_first_of("0123456789") == std::string_view::npos ? "" : "the tag holds a digit";
}

// The text of .after closes the help, and .tagProblem adds a rule for the tag to the one that
// forbids "/".
constexpr cli::Program kProgram{.name = "prog", .options = kOptions, .about = "Does it.\n",
                                .after = "Exit status: 0.\n", .tagProblem = noDigits};
// Leaving out .options selects the other way of parsing, where the first argument is the tag. With
// no .after either, the help ends with the paragraph on the lock.
constexpr cli::Program kTagFirst{.name = "first", .about = "Takes a tag.\n"};

// A program finds its options by name at compile time.
static_assert(cli::indexOf(kOptions, "--strict") == 0 && cli::indexOf(kOptions, "--steps") == 3);

// One command line that must parse. The arguments leave out the program's name, and the case's
// name also becomes part of the test's name.
struct Accepted {
  const char* name;
  std::vector<std::string> args;
  std::string tag;
  std::string given;  // each option given: "NAME=TEXT|NUMBER|PERIOD;"
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Accepted. Failures then show the case's name instead of the raw bytes of the struct.
void PrintTo(const Accepted& c, std::ostream* os) { *os << c.name; }

// The options a command line gave, in one text to compare.
std::string given(const cli::CommandLine& line) {
  std::ostringstream out;
  // The loop follows the table, not the command line, so options appear in table order however
  // they were given. Only the values of one option keep their own order: "--steps 3 --steps=2:4"
  // gives "--steps=|3|;--steps=|4|2;". An option that was not given adds nothing.
  for (std::size_t k = 0; k < std::size(kOptions); ++k) {
    for (const cli::Value& value : line.values(k)) {
      // The expected texts rely on the fields an option does not use: the number of a switch, a
      // text or a word prints as 0, the text of a number prints as nothing, and a missing period
      // leaves the last field empty.
      out << kOptions[k].name << '=' << value.text << '|' << value.number << '|'
          << (value.period ? std::to_string(*value.period) : "") << ';';
    }
  }
  return out.str();
}

// Several rows mark a border of the rule. A value after "=" starts at the first one, so
// "--tdis=a=b.tdis" names the file "a=b.tdis". A switch may be given twice, unlike --tdis. Only
// the first "--" ends the options, so a second one is the tag. An empty argument counts as a tag,
// which differs from giving none.
const Accepted kAccepted[] = {
    {"TagAlone", {"S"}, "S", ""},
    {"OptionsBeforeAndAfterTheTag", {"--strict", "S", "--tdis", "m.tdis"}, "S",
     "--strict=|0|;--tdis=m.tdis|0|;"},
    {"ValueAfterEquals", {"--tdis=a=b.tdis", "S"}, "S", "--tdis=a=b.tdis|0|;"},
    // A value is the next argument, whatever it looks like.
    {"ValueThatLooksLikeAnOption", {"--tdis", "--strict", "S"}, "S", "--tdis=--strict|0|;"},
    {"SwitchTwice", {"--strict", "S", "--strict"}, "S", "--strict=|0|;--strict=|0|;"},
    {"NumberAtItsBounds", {"--fraction", "1", "S"}, "S", "--fraction=|1|;"},
    {"RepeatedInOrderWithPeriods", {"--steps", "3", "--steps=2:4", "S"}, "S",
     "--steps=|3|;--steps=|4|2;"},
    {"WordInAnyCaseKeptAsDeclared", {"--a-long-option-name", "YEARS", "S"}, "S",
     "--a-long-option-name=years|0|;"},
    {"TagAfterTheEndOfTheOptions", {"--strict", "--", "-S"}, "-S", "--strict=|0|;"},
    {"DoubleDashAsTag", {"--", "--"}, "--", ""},
    {"DashAloneIsATag", {"-"}, "-", ""},
    {"EmptyTag", {""}, "", ""},
};

class Accepts : public ::testing::TestWithParam<Accepted> {};

TEST_P(Accepts, TheTagAndEveryValue) {
  const Accepted& c = GetParam();
  const Request request = cli::parse(kProgram, c.args);
  // This stops the test at once when the request is not a run, since the tag and the values are
  // compared only for a run.
  ASSERT_EQ(request.kind, Request::kRun);
  EXPECT_EQ(request.line.tag, c.tag);
  EXPECT_EQ(given(request.line), c.given);
}

// GoogleTest needs the names of the cases to be unique and made of letters, digits and
// underscores, because they end the name of each test.
INSTANTIATE_TEST_SUITE_P(CommandLine, Accepts, ::testing::ValuesIn(kAccepted),
                         [](const auto& test) { return std::string(test.param.name); });

struct Refused {
  const char* name;
  std::vector<std::string> args;
  std::string message;
  // Rows leave this true unless the option is unknown; the message of an unknown option already
  // shows the form of the command line.
  bool withUsage = true;
};

void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }

// Messages are compared whole, with the refused text quoted as it was given. For --steps the fault
// decides the message: "2:10" has a good period and a value past 9, so the range is named, while
// "0:2" and "100:2" fail on the period. "../S" holds no digit, so it is refused by the rule on "/"
// and not by noDigits. In the last row the tag "S1" is reported before the unknown "--bad", so a
// tag is checked when it is reached and not at the end.
const Refused kRefused[] = {
    {"NoTag", {"--strict"}, "the scenario tag is missing"},
    {"NothingAfterTheEndOfTheOptions", {"--"}, "the scenario tag is missing"},
    {"TwoTags", {"S", "T"}, "one scenario tag only; \"T\" is a second"},
    {"OptionAfterTheEndOfTheOptions", {"--", "S", "--strict"},
     "one scenario tag only; \"--strict\" is a second"},
    {"TagLeavingTheDirectory", {"../S"}, "the scenario tag must not contain \"/\": \"../S\""},
    {"TagAgainstTheProgramsRule", {"S1"}, "the tag holds a digit"},
    // The way to give such a tag, written so that a shell passes it unchanged.
    {"UnknownOption", {"--stritc", "S"},
     "unknown option \"--stritc\" (a tag that begins with \"-\" follows \"--\": prog [OPTIONS] -- "
     "--stritc)",
     false},
    {"UnknownShortOption", {"-x"},
     "unknown option \"-x\" (a tag that begins with \"-\" follows \"--\": prog [OPTIONS] -- -x)",
     false},
    {"UnknownOptionWithASpace", {"--a b"},
     "unknown option \"--a b\" (a tag that begins with \"-\" follows \"--\": prog [OPTIONS] -- "
     "'--a b')",
     false},
    {"UnknownOptionWithAControlCharacter", {"--a\tb"},
     "unknown option \"--a\\tb\" (a tag that begins with \"-\" follows \"--\": prog [OPTIONS] -- "
     "\"--a\\tb\")",
     false},
    {"ValueMissingAtTheEnd", {"S", "--tdis"}, "--tdis needs a file name"},
    {"ValueEmpty", {"S", "--tdis", ""}, "--tdis needs a file name"},
    {"ValueEmptyAfterEquals", {"S", "--tdis="}, "--tdis needs a file name"},
    {"ValueGivenTwice", {"--tdis", "a", "--tdis=b", "S"}, "--tdis is given twice"},
    {"SwitchWithAValue", {"--strict=yes", "S"}, "--strict takes no value, not \"yes\""},
    {"NumberAtTheOpenBound", {"--fraction", "0", "S"},
     "--fraction takes a fraction above 0 and at most 1, not \"0\""},
    {"NumberPastItsRange", {"--fraction", "1.5", "S"},
     "--fraction takes a fraction above 0 and at most 1, not \"1.5\""},
    {"NumberNaN", {"--fraction", "NaN", "S"},
     "--fraction takes a fraction above 0 and at most 1, not \"NaN\""},
    {"NoNumber", {"--fraction", "half", "S"},
     "--fraction takes a fraction above 0 and at most 1, not \"half\""},
    {"IntegerThatIsAFraction", {"--steps", "1.5", "S"},
     "--steps takes a whole number from 1 to 9, not \"1.5\""},
    {"IntegerPastItsRange", {"--steps", "2:10", "S"},
     "--steps takes a whole number from 1 to 9, not \"2:10\""},
    {"IntegerPast64Bits", {"--steps", "99999999999999999999", "S"},
     "--steps takes a whole number from 1 to 9, not \"99999999999999999999\""},
    {"PeriodZero", {"--steps", "0:2", "S"},
     "--steps takes a value or PERIOD:VALUE with a period from 1 to 99, not \"0:2\""},
    {"PeriodPastItsRange", {"--steps", "100:2", "S"},
     "--steps takes a value or PERIOD:VALUE with a period from 1 to 99, not \"100:2\""},
    {"OtherWord", {"--a-long-option-name", "furlongs", "S"},
     "--a-long-option-name takes a unit (days, years), not \"furlongs\""},
    {"WordMissing", {"S", "--a-long-option-name"},
     "--a-long-option-name needs a unit (days, years)"},
    // The first misuse in the order of the arguments.
    {"FirstMisuseOfSeveral", {"S1", "--bad", "--tdis"}, "the tag holds a digit"},
};

class Refuses : public ::testing::TestWithParam<Refused> {};

TEST_P(Refuses, WithTheMessage) {
  const Refused& c = GetParam();
  // Catching the error by hand lets the test compare withUsage as well as the message. An
  // exception of another type is not caught here and fails the test through GoogleTest.
  try {
    cli::parse(kProgram, c.args);
    // Reached only when parse() returns, which means the misuse was accepted.
    ADD_FAILURE() << "taken";
  } catch (const UsageError& error) {
    EXPECT_EQ(error.message, c.message);
    EXPECT_EQ(error.withUsage, c.withUsage);
  }
}

INSTANTIATE_TEST_SUITE_P(CommandLine, Refuses, ::testing::ValuesIn(kRefused),
                         [](const auto& test) { return std::string(test.param.name); });

// The help and the version are asked for wherever they stand among the
// options, a misuse before them or not; after "--" they are a tag.
TEST(CommandLine, HelpAndVersionWhateverElseTheLineHolds) {
  // Where both are asked for, the row expects kVersion, the one that stands first. In the last row
  // --tdis takes "--version" as its value, so nothing asks for the version and the tag is missing.
  const struct {
    std::vector<std::string> args;
    Request::Kind kind;
  } cases[] = {
      {{"-h"}, Request::kHelp},
      {{"S", "--help"}, Request::kHelp},
      {{"--bad", "S", "T", "--help"}, Request::kHelp},
      {{"--version", "--help"}, Request::kVersion},
      {{"--tdis", "--version"}, Request::kRun},  // a file named "--version", and no tag
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // In this table kRun stands for a line that is read as a run and then refused, so a row with a
    // valid run would fail here.
    if (c.kind == Request::kRun) {
      EXPECT_THROW(cli::parse(kProgram, c.args), UsageError);
    } else {
      EXPECT_EQ(cli::parse(kProgram, c.args).kind, c.kind);
    }
  }
  const Request tag = cli::parse(kProgram, {"--", "--help"});
  EXPECT_EQ(tag.kind, Request::kRun);
  EXPECT_EQ(tag.line.tag, "--help");
}

// A program without options takes its first argument as the tag, whatever
// it looks like, and ignores the others; only the first can ask for the
// help or the version.
TEST(CommandLine, FirstArgumentIsTheTagOfAProgramWithoutOptions) {
  // Each row needs at least one argument, because args[0] is the expected tag. Without options
  // "--" ends nothing and is itself the tag.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-x"}, {"--x", "S"}, {"--"}, {""}, {"S", "--help"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const Request request = cli::parse(kTagFirst, args);
    ASSERT_EQ(request.kind, Request::kRun);
    EXPECT_EQ(request.line.tag, args[0]);
  }
  EXPECT_EQ(cli::parse(kTagFirst, {"--help", "S"}).kind, Request::kHelp);
  EXPECT_EQ(cli::parse(kTagFirst, {"-h"}).kind, Request::kHelp);
  EXPECT_EQ(cli::parse(kTagFirst, {"--version"}).kind, Request::kVersion);
  // No argument at all is a missing tag, while the empty string in the loop above is accepted as
  // one.
  EXPECT_THAT([] { cli::parse(kTagFirst, {}); },
              ::testing::ThrowsMessage<UsageError>("the scenario tag is missing"));
  // The rule on "/" holds without a .tagProblem. The second argument is ignored, so the message is
  // not the one about a second tag.
  EXPECT_THAT([] { cli::parse(kTagFirst, {"a/b", "S"}); },
              ::testing::ThrowsMessage<UsageError>(
                  "the scenario tag must not contain \"/\": \"a/b\""));
  EXPECT_EQ(cli::usage(kTagFirst), "first SCENARIO");
}

// The help lists every option of the table, its value and its help,
// wrapped, after the usage and the program's own text.
TEST(CommandLine, HelpIsMadeFromTheTable) {
  EXPECT_EQ(cli::usage(kProgram), "prog [OPTIONS] [--] SCENARIO");
  // The help texts start in one column, set here by "--steps [P:]N": 2 spaces, 13 characters and 2
  // more spaces make 17. "--a-long-option-name WORD" has 25 characters and does not fit, so its
  // help begins on the next line. The example after "=" uses --tdis, the first option of the table
  // that takes a value.
  EXPECT_EQ(cli::help(kProgram),
            "Usage: prog [OPTIONS] [--] SCENARIO\n"
            "\n"
            "Does it.\n"
            "\n"
            "  --strict       exit with 3 when a check finds something\n"
            "  --tdis FILE    compare the times with a TDIS file\n"
            "  --fraction X   a number in a range\n"
            "  --steps [P:]N  time steps of every period, or with P: of period P alone; may\n"
            "                 be repeated\n"
            "  --a-long-option-name WORD\n"
            "                 a word of a list, its help long enough to take a second line\n"
            "                 of the help, which starts below the name\n"
            "  --             end of the options: the next argument is the tag, even one\n"
            "                 that begins with \"-\"\n"
            "  -h, --help     show this help and exit\n"
            "  --version      show the version and exit\n"
            "An option's value may also follow its name after \"=\": --tdis=FILE.\n"
            "\n"
            "Runs in one directory take turns; CROPZONE_LOCK_WAIT=SECONDS in the environment\n"
            "bounds the wait for another (0: none; unset: as long as it takes).\n"
            "\n"
            "Exit status: 0.\n");
  // The column narrows to the longest name left, "-h, --help": 2 + 10 + 2 = 14. The row for "--"
  // and the sentence about "=" are gone, as there are no options to end or to give a value.
  EXPECT_EQ(cli::help(kTagFirst),
            "Usage: first SCENARIO\n"
            "\n"
            "Takes a tag.\n"
            "\n"
            "  -h, --help  show this help and exit\n"
            "  --version   show the version and exit\n"
            "These are the only arguments not taken as a scenario tag; the arguments after\n"
            "the tag are ignored.\n"
            "\n"
            "Runs in one directory take turns; CROPZONE_LOCK_WAIT=SECONDS in the environment\n"
            "bounds the wait for another (0: none; unset: as long as it takes).\n");
}

// A word a shell passes unchanged, for the hint of an unknown option.
TEST(CommandLine, ShellWords) {
  // A quote cannot stand inside single quotes, so it closes them, adds \' and opens them again.
  // "$" is quoted to keep the shell from expanding it, and the empty text needs '' or the argument
  // would vanish.
  const struct {
    std::string text, word;
  } cases[] = {
      {"--S1", "--S1"},
      {"--a b", "'--a b'"},
      {"--it's", "'--it'\\''s'"},
      {"--$HOME", "'--$HOME'"},
      {"", "''"},
      {"--a\nb", "\"--a\\nb\""},  // would not show: as the messages show it
  };
  for (const auto& c : cases) EXPECT_EQ(cli::shellWord(c.text), c.word) << c.text;
}

}  // namespace
}  // namespace cropzone::testing
