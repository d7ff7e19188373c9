// MODFLOW 6's input text, as its block parser reads it: lines, comments,
// words, keywords, numbers and file names, and the limits of what it takes.
// Every reader and writer of a MODFLOW 6 file in this program goes through
// these rules, so that what we read is what the model reads and what we
// write is what it will read back.
//
// The rules, from MODFLOW 6's own readers (u9rdcom, URWORD, the block
// parser and the list-directed reads of its arrays):
//   - a line whose first character other than a space, a tab or a comma is
//     "#" or "!", or that begins with "//", is a comment, and so is an empty
//     line; a "#" later in a line is part of a word (there are no comments at
//     the end of a line: words after those a keyword takes are not read);
//   - words are separated by spaces, tabs and commas; a word that begins with
//     a single or a double quote runs to the next quote of the same kind (or
//     to the line's end), so a quoted file name may hold spaces and commas;
//   - keywords and block names are read without regard to case;
//   - integers are 32-bit; reals are Fortran's, with "D" (or "E", "Q") for
//     the exponent, and "Infinity" and "NaN" read too (then refused by us).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cropzone::mf6 {

// MODFLOW 6 reads its integers (counts, cell numbers, time steps) as 32-bit.
inline constexpr std::int64_t kMaxInteger = 2147483647;

// The longest time-series name, boundary name and observation name
// (LENTIMESERIESNAME, LENBOUNDNAME, LENOBSNAME): a longer one is cut.
inline constexpr std::size_t kMaxName = 40;

// The longest package name in a model's name file (LENPACKAGENAME).
inline constexpr std::size_t kMaxPackageName = 16;

// The longest file name a package or name file reads (LINELENGTH): a longer
// one is cut, and the model opens another file or none.
inline constexpr std::size_t kMaxFileName = 300;

// Whether MODFLOW 6 skips `line` as a comment or an empty line.
bool isCommentLine(std::string_view line) noexcept;

// The next word of `line` from `pos`, which is moved past it (and past the
// closing quote of a quoted word); an empty view at the end of the line. A
// quoted word comes without its quotes.
std::string_view nextWord(std::string_view line, std::size_t& pos) noexcept;

// Whether `word` is `keyword` (given in capitals), in any case.
bool isKeyword(std::string_view word, std::string_view keyword) noexcept;

// `text` in capitals (ASCII letters only).
std::string upperCase(std::string_view text);

// `text` in small letters (ASCII letters only).
std::string lowerCase(std::string_view text);

// An integer word as MODFLOW 6 reads one: an optional sign and decimal
// digits, nothing else. None when the word is no integer; a value past the
// 32-bit range is returned as it is, for the caller to refuse with the range.
std::optional<std::int64_t> readInteger(std::string_view word) noexcept;

// A real word as MODFLOW 6 reads one (Fortran's list-directed form): an
// optional sign, digits with at most one ".", and an exponent written with
// "E", "D" or "Q" (any case) or with its sign alone ("1.5+3"); also
// "Infinity", "Inf" and "NaN" in any case, which the callers refuse. None
// when the word is no real.
std::optional<double> readReal(std::string_view word) noexcept;

// `text` as comment lines of a MODFLOW 6 file: "# " before each of its
// lines, each ending with a line end.
std::string commentLines(std::string_view text);

// Why MODFLOW 6 cannot read the file name `name` back from a file as it is
// meant, or "" when it can: a line break (a name is one word of one line),
// both kinds of quote (a quoted name ends at the next quote of its kind), or
// more than kMaxFileName characters.
std::string fileNameProblem(std::string_view name);

// The word that names the file `name` in a MODFLOW 6 file: the name as it is
// when it is one plain word, else in single quotes (double quotes when it
// holds a single one). `name` must have no fileNameProblem.
std::string fileWord(std::string_view name);

}  // namespace cropzone::mf6
