#include "report/markup.h"

#include "errors.h"

namespace cropzone::report {
namespace {

void appendEscaped(std::string& out, std::string_view text) {
  const std::string shown = displayName(text);
  for (const char c : shown) {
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
