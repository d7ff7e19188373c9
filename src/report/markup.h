// Markup and text on the report page, told apart by their types, as Go's
// html/template tells template.HTML from a string: markup is what the
// program wrote (its tags and attributes, its own numbers, and texts that
// went through escapeHtml) and goes on the page as it is; any other text is
// escaped where it meets markup. A tag, a file name, a line of an input or a
// check's detail is a std::string or std::string_view, so it cannot reach the
// page unescaped: appending it to markup escapes it, and a function that
// takes markup does not take it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace cropzone::report {

// Markup written in the program's source: a literal such as "<td>"_html, or
// a constant in one of the report's tables. A view; it goes on the page as
// it is.
struct MarkupLiteral {
  std::string_view text;

  constexpr MarkupLiteral() = default;
  // For markup the program's own source holds, never a text from outside.
  constexpr explicit MarkupLiteral(std::string_view markup) : text(markup) {}
};

// A literal of the program's source as markup. Only a literal takes a
// suffix, so no text read or computed becomes markup through it.
constexpr MarkupLiteral operator""_html(const char* markup, std::size_t size) {
  return MarkupLiteral(std::string_view(markup, size));
}

// Markup that the program built: literals, the numbers and coordinates it
// formatted, and texts escaped by escapeHtml.
struct Markup {
  std::string text;

  Markup() = default;
  // For markup that the calling code built itself, never a text from outside.
  explicit Markup(std::string markup) : text(std::move(markup)) {}
  // A literal of the source is markup as it stands.
  Markup(MarkupLiteral literal) : text(literal.text) {}  // NOLINT(google-explicit-constructor)
};

// `text` as the page shows it: itself when every character shows
// (showsAsItself), else in quotes with control and invisible characters
// written as escapes such as \u{1B}, as the messages show them, then with the
// five characters that HTML gives a meaning written as entities. The one
// escaping function of the page: every text that is not markup goes through
// it, so that a tag, file name or line of an input shows as itself and no
// control character reaches the page.
Markup escapeHtml(std::string_view text);

// Appends markup as it is, and any other text escaped by escapeHtml.
Markup& operator+=(Markup& out, const Markup& more);
Markup& operator+=(Markup& out, MarkupLiteral more);
Markup& operator+=(Markup& out, std::string_view text);

inline Markup operator+(Markup left, const Markup& right) {
  left += right;
  return left;
}
inline Markup operator+(Markup left, MarkupLiteral right) {
  left += right;
  return left;
}
inline Markup operator+(Markup left, std::string_view right) {
  left += right;
  return left;
}

}  // namespace cropzone::report
