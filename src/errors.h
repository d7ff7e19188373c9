// The kinds of failure a run can meet. Each is thrown where the failure is
// found, carries everything needed to tell the user what went wrong and
// where, and is caught in one place only: `cli::runProgram`, to which each
// `main` hands its run, which prints `what()` on one line of standard error
// and ends the run.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cropzone {

// Where in an input a failure was met. Lines and columns count from 1; 0 means
// "not known" and is left out of the report. A column is a cell number of a
// stress-table line.
struct Where {
  std::string path;
  std::size_t line = 0;
  std::size_t column = 0;
};

// A text that is no number. `message` is one of the fixed texts ("Invalid
// double", "Invalid radix-10 number", ...), `source` the whole text that was
// to be converted, unchanged, and `position` the character (code point) index
// in `source` that some integer errors point at. `hint`, when the text shows
// a common mistake, follows the quoted source in parentheses.
struct ConversionError : std::runtime_error {
  ConversionError(std::string message, std::string_view source,
                  std::optional<std::size_t> position = {}, Where where = {},
                  std::string hint = {});
  std::string message;
  std::string source;
  std::optional<std::size_t> position;
  Where where;
  std::string hint;
};

// A file that cannot be opened, read, decoded, written or renamed.
// `errorNumber` is the operating system's error number and `systemText` its
// own words for it; 0 and empty where the failure is not the system's (a file
// that is not UTF-8). Failures of system calls are built by the platform
// unit's `systemError`. `note`, when given, ends the report (" in DIR").
// `line` and `column` (from 1; 0 when not known) place a fault inside the
// file, as for the other errors: "FILE:3:2: Failed to decode ...".
struct FileError : std::runtime_error {
  FileError(std::string message, std::string path, int errorNumber = 0, std::string systemText = {},
            std::string note = {}, std::size_t line = 0, std::size_t column = 0);
  std::string message;
  std::string path;
  int errorNumber;
  std::string systemText;
  std::string note;
  std::size_t line;
  std::size_t column;
};

// A line, row or cell that an input does not have.
struct IndexError : std::runtime_error {
  IndexError(std::string message, Where where = {});
  std::string message;
  Where where;
};

// An input that reads correctly but breaks a rule the model depends on: a
// stress table whose rows differ in length, a "diversion" table without a
// land-unit column or with period times that do not increase, a value to be
// written that MODFLOW 6 cannot read.
struct RuleError : std::runtime_error {
  RuleError(std::string message, Where where);
  std::string message;
  Where where;
};

// Several failures of one run, told together so that a user can mend them
// all before running again (cropzone-mf6's refusals). Each line is printed
// on a line of its own after the program's name: an error (`error`) after
// "PROGRAM: error: ", a count or a closing word after "PROGRAM: ". `what()`
// is the lines joined, the first without its prefix.
struct ErrorList : std::runtime_error {
  struct Line {
    bool error = true;
    std::string text;
  };
  explicit ErrorList(std::vector<Line> lines);
  std::vector<Line> lines;
};

// A command line that a program cannot take: an unknown option, a value out
// of its range, a missing, second or refused tag, options that do not go
// together. The program ends with status 2, the usage after the message
// unless `withUsage` is false (the message then shows how to write it).
struct UsageError : std::runtime_error {
  explicit UsageError(std::string message, bool withUsage = true);
  std::string message;
  bool withUsage;
};

// What an input lacks: a line of a line file, a row of a stress table, or a
// cell (column) of one row.
enum class Missing { kLine, kRow, kColumn };

// The IndexError of an input that lacks item `wanted` (counted from 1), needed
// for `purpose`. A line or a row: "has 2 line(s); line 3 (the steady-state
// runoff scale) is missing", where the file has `have` of them. A column:
// "row has no column 3 (land unit 2)", at `where`'s line; `have` is unused.
IndexError missingItem(Where where, Missing item, std::size_t have, std::size_t wanted,
                       std::string_view purpose);

// `text` in double quotes, with quotes, backslashes, control characters,
// Unicode white space and invisible format characters (zero-width spaces,
// bidirectional controls, the soft hyphen, ...) written as escapes, so that
// every character shows. A very long text is cut in the middle and says how
// long it was.
std::string quoted(std::string_view text);

// Whether every character of `text` shows as itself: no control character,
// no invisible white space or format character, no malformed UTF-8.
bool showsAsItself(std::string_view text) noexcept;

// A name (of a file, a directory, a program) as a message shows it, the one
// way every message does: as it is when every character of it shows as
// itself and it holds no space, else in double quotes with escapes as
// `quoted` writes them (never cut), so that a message stays one line, holds
// no control character, and a name does not run on into the words around it
// ("my cells.csv":8:1: ...).
std::string displayName(std::string_view name);

// `text` as it may reach a terminal: every character that would not show as
// itself (a control character such as ESC, which starts the terminal's own
// commands, a bidirectional control, an invisible character, a byte of
// malformed UTF-8) written as an escape ("\u{1B}"); line ends kept only with
// `keepLineEnds` (a summary of several lines, each built of escaped parts;
// a message is one line, so that no text inside it can start a line that
// looks like the program's own). Every message and summary the programs
// print passes through it, whatever built it, so that no text from a file
// can act on the terminal; a text built by `quoted` and `displayName`
// passes unchanged.
std::string terminalText(std::string_view text, bool keepLineEnds = false);

// Writes the lines `text` (each ending in a line end) through terminalText
// to `stream` (standard output or error) and flushes it.
void writeToTerminal(std::FILE* stream, std::string_view text);

// "path:line:column: " with the parts that are known, or "" when none is.
std::string wherePrefix(const Where& where);

}  // namespace cropzone
