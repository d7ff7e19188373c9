/*
 * Turns a program's arguments into a request, runs it and maps what happens to an exit code.
 * runProgram is the way in: it calls parse, then prints help or the version, or hands the command
 * line to the given function. A program without options takes its first argument as the tag, while
 * one with options goes through a loop that converts values and remembers the first misuse. Usage,
 * help and parsing all read the same option table, so a new option is described once. Errors
 * travel as exceptions up to runProgram, which prints them.
 */
#include "cli/command_line.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <utility>

#include "numbers/numbers.h"
#include "platform/platform.h"
#include "scenario_tag.h"

namespace cropzone::cli {
namespace {

// The help's lines are at most this long.
constexpr std::size_t kWidth = 79;
// An option whose name and value take more than this starts its help on the
// next line.
constexpr std::size_t kWidestLeft = 20;

constexpr std::string_view kLockWait =
    "Runs in one directory take turns; CROPZONE_LOCK_WAIT=SECONDS in the environment\n"
    "bounds the wait for another (0: none; unset: as long as it takes).\n";

bool isHelp(std::string_view argument) { return argument == "-h" || argument == "--help"; }

// Folds ASCII letters only, so the result does not depend on the locale. The sizes are compared
// first because std::equal is given no end for `b`.
bool equalIgnoringCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

std::string wordList(std::span<const std::string_view> words) {
  std::string list;
  for (const std::string_view word : words) {
    if (!list.empty()) list += ", ";
    list += word;
  }
  return list;
}

// What a value of `option` must be, as its errors say.
std::string taken(const Option& option) {
  std::string text(option.takes);
  if (option.kind == Kind::kWord) text += " (" + wordList(option.words) + ")";
  return text;
}

// The value `text` of `option` (its name given as `name`), or the misuse.
Value convert(const Option& option, const std::string& text) {
  const std::string bad = std::string(option.name) + " takes " + taken(option) + ", not " + quoted(text);
  Value value;
  std::string_view part = text;
  if (option.periods > 0) {
    // Only the first colon splits: with 12 periods, "3:0.5" gives period 3 and leaves "0.5" to be
    // converted. Text without a colon is all value, and value.period keeps its default.
    if (const std::size_t colon = part.find(':'); colon != std::string_view::npos) {
      std::int64_t period = 0;
      try {
        period = textToInteger(part.substr(0, colon));
      } catch (const ConversionError&) {
        // A period that cannot be read becomes 0, which the range check below refuses, so both
        // mistakes give the same message.
        period = 0;
      }
      if (period < 1 || period > option.periods) {
        throw UsageError(std::string(option.name) + " takes a value or PERIOD:VALUE with a period from 1 to " +
                         std::to_string(option.periods) + ", not " + quoted(text));
      }
      value.period = static_cast<std::size_t>(period);
      part = part.substr(colon + 1);
    }
  }
  switch (option.kind) {
    case Kind::kSwitch:
    case Kind::kText:
      value.text = std::string(part);
      break;
    case Kind::kNumber:
      if (!parseDouble(part, value.number)) throw UsageError(bad);
      break;
    case Kind::kInteger:
      try {
        value.integer = textToInteger(part);
      } catch (const ConversionError&) {
        throw UsageError(bad);
      }
      // The copy lets the range check below and CommandLine::number serve integers and other
      // numbers alike.
      value.number = static_cast<double>(value.integer);
      break;
    case Kind::kWord: {
      const auto word = std::find_if(option.words.begin(), option.words.end(),
                                     [&](std::string_view w) { return equalIgnoringCase(w, part); });
      if (word == option.words.end()) throw UsageError(bad);
      // Stores the spelling of the option's list, not the one typed, so that later comparisons can
      // be exact.
      value.text = std::string(*word);
      break;
    }
  }
  const bool ranged = option.kind == Kind::kNumber || option.kind == Kind::kInteger;
  // The lower bound is excluded and the upper one included: with `above` 0 and `most` 1, 0 is
  // refused and 1 accepted. Written as a negated test so that a not-a-number, which fails both
  // comparisons, is refused too.
  if (ranged && !(value.number > option.above && value.number <= option.most)) throw UsageError(bad);
  return value;
}

// Why `tag` cannot be the program's tag, or "".
std::string refusedTag(const Program& program, std::string_view tag) {
  std::string problem = tagProblem(tag);
  // The program's own check is optional and runs only on a tag that the general rules accept.
  if (problem.empty() && program.tagProblem != nullptr) problem = program.tagProblem(tag);
  return problem;
}

// The first argument is the tag, whatever it looks like; the rest are
// ignored. The arguments' place of cropzone-ts.
Request parseTagFirst(const Program& program, const std::vector<std::string>& arguments) {
  if (arguments.empty()) throw UsageError("the scenario tag is missing");
  const std::string& first = arguments[0];
  // Help and version are tested before the tag rules, so these words can never be tags here.
  if (isHelp(first)) return {Request::kHelp, {}};
  if (first == "--version") return {Request::kVersion, {}};
  if (std::string problem = refusedTag(program, first); !problem.empty()) {
    throw UsageError(std::move(problem));
  }
  Request request;
  request.line.tag = first;
  return request;
}

// `text` as lines of at most kWidth characters, the first after `first`
// (already `indent` wide when not empty), the others after `indent` spaces.
std::string wrapped(std::string_view first, std::size_t indent, std::string_view text) {
  std::string out(first);
  std::size_t column = first.size();
  // Stays true although `first` is already out, since that text ends in its own padding and the
  // first word needs no further space.
  bool lineEmpty = true;
  if (column > indent) {  // the text starts on a line of its own
    out += '\n';
    column = 0;
  }
  for (std::size_t at = 0; at < text.size();) {
    // Without another space find gives npos, which min cuts to the end of the text; `at` then
    // moves past the end and the loop stops.
    std::size_t end = std::min(text.find(' ', at), text.size());
    // "MODFLOW 6" is one name: a line does not end between its words.
    if (text.substr(at, end - at).ends_with("MODFLOW") && text.substr(end).starts_with(" 6")) {
      end = std::min(text.find(' ', end + 1), text.size());
    }
    const std::string_view word = text.substr(at, end - at);
    at = end + 1;
    // The 1 is the space before the word: at column 70 a word of 8 characters just fits in 79, one
    // of 9 moves to the next line. A word longer than a line is not split, because an empty line
    // takes any word.
    if (!lineEmpty && column + 1 + word.size() > kWidth) {
      out += '\n';
      column = 0;
      lineEmpty = true;
    }
    if (column < indent) {
      out.append(indent - column, ' ');
      column = indent;
    }
    if (!lineEmpty) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    lineEmpty = false;
  }
  return out + '\n';
}

// "--steps [P:]N": an option as the help lists it.
std::string left(const Option& option) {
  std::string text = option.letter.empty() ? std::string() : std::string(option.letter) + ", ";
  text += option.name;
  if (option.kind != Kind::kSwitch) {
    text += ' ';
    if (option.periods > 0) text += "[P:]";
    text += option.value;
  }
  return text;
}

}  // namespace

// `option` is the index in the program's option table, for which parse has sized `given`. Of
// several values the last one counts, so a caller that wants all values of a repeatable option
// must read `given` itself.
std::optional<std::string> CommandLine::text(std::size_t option) const {
  if (given[option].empty()) return std::nullopt;
  return given[option].back().text;
}

std::optional<double> CommandLine::number(std::size_t option) const {
  if (given[option].empty()) return std::nullopt;
  return given[option].back().number;
}

std::string usage(const Program& program) {
  return std::string(program.name) + (program.options.empty() ? " SCENARIO" : " [OPTIONS] [--] SCENARIO");
}

std::string help(const Program& program) {
  struct Row {
    std::string left;
    std::string_view help;
  };
  std::vector<Row> rows;
  for (const Option& option : program.options) rows.push_back({left(option), option.help});
  if (!program.options.empty()) {
    rows.push_back({"--", "end of the options: the next argument is the tag, even one that begins "
                          "with \"-\""});
  }
  rows.push_back({"-h, --help", "show this help and exit"});
  rows.push_back({"--version", "show the version and exit"});
  std::size_t widest = 0;
  for (const Row& row : rows) {
    // Long entries are left out of the width so that one of them does not push the help column to
    // the right for all; wrapped puts their help on the next line.
    if (row.left.size() <= kWidestLeft) widest = std::max(widest, row.left.size());
  }
  // Two spaces before the names and two after the widest: a widest entry of 18 characters puts the
  // help at column 22.
  const std::size_t indent = 2 + widest + 2;

  std::string out = "Usage: " + usage(program) + "\n\n" + std::string(program.about) + "\n";
  for (const Row& row : rows) {
    std::string first = "  " + row.left;
    // Padding to exactly `indent` tells wrapped to go on along the same line; an entry that is
    // wider makes it break first.
    if (first.size() < indent) first.append(indent - first.size(), ' ');
    out += wrapped(first, indent, row.help);
  }
  if (program.options.empty()) {
    out += "These are the only arguments not taken as a scenario tag; the arguments after\n"
           "the tag are ignored.\n";
  } else {
    const auto valued = std::find_if(program.options.begin(), program.options.end(),
                                     [](const Option& o) { return o.kind != Kind::kSwitch; });
    if (valued != program.options.end()) {
      out += "An option's value may also follow its name after \"=\": " + std::string(valued->name) +
             "=" + std::string(valued->value) + ".\n";
    }
  }
  out += "\n" + std::string(kLockWait);
  if (!program.after.empty()) out += "\n" + std::string(program.after);
  return out;
}

// Reads the arguments from left to right and throws a misuse only at the end, so that a help or
// version request later in the line still wins over it. Options may stand before or after the tag.
Request parse(const Program& program, const std::vector<std::string>& arguments) {
  if (program.options.empty()) return parseTagFirst(program, arguments);
  Request request;
  CommandLine& line = request.line;
  line.given.resize(program.options.size());
  // The first misuse is kept while the rest is read, for a help or version
  // asked for after it.
  std::optional<UsageError> misuse;
  // Keeps the first misuse and drops later ones, which may merely follow from it.
  const auto note = [&](UsageError error) {
    if (!misuse) misuse = std::move(error);
  };
  bool haveTag = false;
  bool optionsEnded = false;
  for (std::size_t k = 0; k < arguments.size(); ++k) {
    const std::string& argument = arguments[k];
    // A lone "-" is too short to be an option and is judged as a tag, as is whatever comes after
    // "--".
    if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
      if (argument == "--") {
        optionsEnded = true;
        continue;
      }
      if (isHelp(argument)) return {Request::kHelp, {}};
      if (argument == "--version") return {Request::kVersion, {}};
      const auto letter = std::find_if(program.options.begin(), program.options.end(),
                                       [&](const Option& o) { return !o.letter.empty() && o.letter == argument; });
      // A letter has to be the whole argument, so "-x=5" is not split into a letter and a value;
      // it falls through to the search by name. For a letter, npos here means that its value comes
      // from the next argument.
      const std::size_t equals = letter != program.options.end() ? std::string::npos : argument.find('=');
      // Letters are translated to the full name, so the lookup and the messages below deal with
      // one form.
      const std::string_view name = letter != program.options.end() ? letter->name
                                                                     : std::string_view(argument).substr(0, equals);
      const auto option = std::find_if(program.options.begin(), program.options.end(),
                                       [&](const Option& o) { return o.name == name; });
      if (option == program.options.end()) {
        // cropzone-ts would take it as its tag: say how to give it here.
        note(UsageError("unknown option " + quoted(argument) + " (a tag that begins with \"-\" follows \"--\": " +
                            std::string(program.name) + " [OPTIONS] -- " + shellWord(argument) + ")",
                        false));
        continue;
      }
      std::vector<Value>& values = line.given[static_cast<std::size_t>(option - program.options.begin())];
      if (option->kind == Kind::kSwitch) {
        if (equals != std::string::npos) {
          note(UsageError(std::string(name) + " takes no value, not " + quoted(argument.substr(equals + 1))));
        }
        // The empty value marks the switch as given; a repeated switch adds another and is no
        // misuse.
        values.emplace_back();
        continue;
      }
      std::string text;
      if (equals != std::string::npos) {
        text = argument.substr(equals + 1);
      } else if (k + 1 < arguments.size()) {
        // The next argument is taken whatever it looks like, so a negative number works as a
        // value, and a "--help" in this place is a value as well. It is consumed even if the
        // conversion then fails, which keeps it from being read as a tag.
        text = arguments[++k];
      }
      try {
        // Covers both an option at the end of the line and one written with nothing after its "=".
        if (text.empty()) throw UsageError(std::string(name) + " needs " + taken(*option));
        if (!option->repeatable && !values.empty()) throw UsageError(std::string(name) + " is given twice");
        values.push_back(convert(*option, text));
      } catch (UsageError& error) {
        // Noted instead of thrown further, so that the loop goes on to the remaining arguments.
        note(std::move(error));
      }
      continue;
    }
    // The tag: an argument that is no option, or whatever follows "--".
    const std::string problem = haveTag ? "one scenario tag only; " + quoted(argument) + " is a second"
                                        : refusedTag(program, argument);
    if (!problem.empty()) {
      note(UsageError(problem));
      continue;
    }
    line.tag = argument;
    haveTag = true;
  }
  // Comes before the check for a tag: a refused tag leaves haveTag false, and its own message says
  // more than that the tag is missing.
  if (misuse) throw std::move(*misuse);
  if (!haveTag) throw UsageError("the scenario tag is missing");
  return request;
}

// The boundary where exceptions end: a misuse returns kMisuse, the other errors caught here return
// kFailure, and a run that returns normally decides its own exit code.
int runProgram(const Program& program, int argc, char** argv, int (*run)(const CommandLine&)) {
  const auto report = [&](const std::string& message) {
    writeToTerminal(stderr, std::string(program.name) + ": error: " + terminalText(message) + "\n");
  };
  try {
    const Request request = parse(program, platform::commandLineArguments(argc, argv));
    switch (request.kind) {
      case Request::kHelp: {
        const std::string text = help(program);
        std::fwrite(text.data(), 1, text.size(), stdout);
        return kSuccess;
      }
      case Request::kVersion:
        // The name is a string_view, which need not end in a zero byte, so its length is passed
        // along with it.
        std::printf("%.*s %s\n", static_cast<int>(program.name.size()), program.name.data(),
                    CROPZONE_VERSION);
        return kSuccess;
      case Request::kRun:
        return run(request.line);
    }
  } catch (const UsageError& error) {
    report(error.withUsage ? error.message + " (usage: " + usage(program) + ")" : error.message);
    return kMisuse;
  } catch (const ErrorList& errors) {
    std::string text;
    for (const ErrorList::Line& line : errors.lines) {
      // Each line is prefixed and passed through terminalText by itself, so the line breaks added
      // here stay real ones; the whole list then goes out in one write.
      text += std::string(program.name) + (line.error ? ": error: " : ": ") + terminalText(line.text) + "\n";
    }
    writeToTerminal(stderr, text);
  } catch (const std::bad_alloc&) {
    // This handler has to stand before the one for std::exception, from which std::bad_alloc
    // derives, or it would not be reached.
    report("out of memory");
  } catch (const std::exception& error) {
    report(error.what());
  }
  return kFailure;
}

// Gives back a word that can be pasted into a shell command. Text made of plain characters stays
// bare, text that would not show as itself goes to quoted, and the rest is put in single quotes.
std::string shellWord(std::string_view text) {
  constexpr std::string_view kPlain =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.,+=:@%/";
  if (!text.empty() && text.find_first_not_of(kPlain) == std::string_view::npos) return std::string(text);
  if (!showsAsItself(text)) return quoted(text);
  std::string word = "'";
  // Nothing can be escaped inside single quotes, so a quote in the text closes them, adds an
  // escaped quote and opens them again: it's becomes 'it'\''s'.
  for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

}  // namespace cropzone::cli
