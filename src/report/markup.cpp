#include "report/markup.h"

#include "errors.h"

namespace cropzone::report {
namespace {

// Whether every byte of `text` is a printable ASCII character, which shows
// as itself.
bool printableAscii(std::string_view text) {
  for (const char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

void appendEscaped(std::string& out, std::string_view text) {
  // A text shows on the page as itself, or, when a character of it would
  // not show, in quotes with escapes as the messages show it. Most texts on
  // the page are plain: they skip the look at each code point.
  std::string shown;
  if (!printableAscii(text) && !showsAsItself(text)) {
    shown = displayName(text);
    text = shown;
  }
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
}

}  // namespace

Markup escapeHtml(std::string_view text) {
  Markup out;
  appendEscaped(out.text, text);
  return out;
}

Markup& operator+=(Markup& out, const Markup& more) {
  out.text += more.text;
  return out;
}

Markup& operator+=(Markup& out, MarkupLiteral more) {
  out.text += more.text;
  return out;
}

Markup& operator+=(Markup& out, std::string_view text) {
  appendEscaped(out.text, text);
  return out;
}

}  // namespace cropzone::report
