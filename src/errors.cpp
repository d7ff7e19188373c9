#include "errors.h"

#include <utility>

#include "platform/error_label.h"
#include "utf8.h"

namespace cropzone {
namespace {

std::string conversionReport(const std::string& message, std::string_view source,
                             std::optional<std::size_t> position, const Where& where,
                             const std::string& hint) {
  std::string text = wherePrefix(where) + message;
  if (position) text += " at character " + std::to_string(*position);
  text += ": ";
  text += quoted(source);
  if (!hint.empty()) text += " (" + hint + ")";
  return text;
}

std::string fileReport(const std::string& message, const std::string& path, int errorNumber,
                       const std::string& systemText, const std::string& note, std::size_t line,
                       std::size_t column) {
  std::string text =
      (line != 0 ? wherePrefix(Where{path, line, column}) : displayName(path) + ": ") + message;
  if (errorNumber != 0) {
    text += ": ";
    text += systemText;
    text += " (";
    text += platform::kErrorNumberLabel;
    text += " " + std::to_string(errorNumber) + ")";
  }
  if (!note.empty()) text += " " + note;
  return text;
}

// Appends the escape for one code point that would not show as itself.
void appendEscape(std::string& out, unsigned codePoint) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\u{";
  bool started = false;
  for (int shift = 20; shift >= 0; shift -= 4) {
    const unsigned digit = (codePoint >> shift) & 0xFu;
    if (digit != 0 || started || shift == 0) {
      out += kHex[digit];
      started = true;
    }
  }
  out += '}';
}

// Unicode format characters (general category Cf): zero-width spaces and
// joiners, bidirectional marks and overrides, the soft hyphen, the word
// joiner, the byte-order mark and their kin. They change or hide what a text
// looks like without showing themselves: "0.2" followed by a zero-width
// space looks like a number that reads.
bool isFormatCharacter(unsigned c) {
  struct Range {
    unsigned first, last;
  };
  static constexpr Range kFormat[] = {
      {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},     {0x6DD, 0x6DD},
      {0x70F, 0x70F},     {0x890, 0x891},     {0x8E2, 0x8E2},     {0x180E, 0x180E},
      {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
      {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
      {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
      {0xE0020, 0xE007F},
  };
  for (const Range& range : kFormat) {
    if (c >= range.first && c <= range.last) return true;
  }
  return false;
}

// The characters that do not show as themselves: the C1 controls, the
// multi-byte white space, the format characters, and the other characters
// that render as nothing (the combining grapheme joiner, the Hangul fillers,
// the variation selectors).
bool isInvisible(unsigned c) {
  return (c >= 0x80 && c <= 0xA0) || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 ||
         isFormatCharacter(c) || c == 0x34F || c == 0x115F || c == 0x1160 || c == 0x17B4 ||
         c == 0x17B5 || (c >= 0x180B && c <= 0x180D) || c == 0x3164 ||
         (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFFA0 || (c >= 0xE0100 && c <= 0xE01EF);
}


// Appends `text` with every code point that would not show written as an
// escape; `ascii` appends each ASCII byte its own way. A multi-byte sequence
// is decoded just far enough to spot what does not show; a malformed one is
// escaped byte by byte, so that no control byte inside it gets through.
template <class Ascii>
void appendShown(std::string& out, std::string_view text, Ascii ascii) {
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      ascii(byte);
      ++i;
      continue;
    }
    char32_t codePoint = 0;
    const std::size_t length = decodeCodePoint(text, i, codePoint);
    if (length == 1 || isInvisible(codePoint)) {
      appendEscape(out, codePoint);
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
}

void appendQuotedPart(std::string& out, std::string_view text) {
  appendShown(out, text, [&out](unsigned char byte) {
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          appendEscape(out, byte);
        } else {
          out += static_cast<char>(byte);
        }
    }
  });
}

// `text` in quotes with escapes, never cut.
std::string quotedWhole(std::string_view text) {
  std::string out = "\"";
  appendQuotedPart(out, text);
  out += '"';
  return out;
}

}  // namespace

ConversionError::ConversionError(std::string message_, std::string_view source_,
                                 std::optional<std::size_t> position_, Where where_,
                                 std::string hint_)
    : std::runtime_error(conversionReport(message_, source_, position_, where_, hint_)),
      message(std::move(message_)),
      source(source_),
      position(position_),
      where(std::move(where_)),
      hint(std::move(hint_)) {}

FileError::FileError(std::string message_, std::string path_, int errorNumber_,
                     std::string systemText_, std::string note_, std::size_t line_,
                     std::size_t column_)
    : std::runtime_error(
          fileReport(message_, path_, errorNumber_, systemText_, note_, line_, column_)),
      message(std::move(message_)),
      path(std::move(path_)),
      errorNumber(errorNumber_),
      systemText(std::move(systemText_)),
      note(std::move(note_)),
      line(line_),
      column(column_) {}

IndexError::IndexError(std::string message_, Where where_)
    : std::runtime_error(wherePrefix(where_) + message_),
      message(std::move(message_)),
      where(std::move(where_)) {}

UsageError::UsageError(std::string message_, bool withUsage_)
    : std::runtime_error(message_), message(std::move(message_)), withUsage(withUsage_) {}

RuleError::RuleError(std::string message_, Where where_)
    : std::runtime_error(wherePrefix(where_) + message_),
      message(std::move(message_)),
      where(std::move(where_)) {}

namespace {

std::string joinedLines(const std::vector<ErrorList::Line>& lines) {
  std::string text;
  for (const ErrorList::Line& line : lines) {
    if (!text.empty()) text += line.error ? "\nerror: " : "\n";
    text += line.text;
  }
  return text;
}

}  // namespace

ErrorList::ErrorList(std::vector<Line> lines_)
    : std::runtime_error(joinedLines(lines_)), lines(std::move(lines_)) {}

IndexError missingItem(Where where, Missing item, std::size_t have, std::size_t wanted,
                       std::string_view purpose) {
  const std::string number = std::to_string(wanted);
  std::string text;
  if (item == Missing::kColumn) {
    text = "row has no column " + number + " (";
  } else {
    const char* const noun = item == Missing::kLine ? "line" : "row";
    text = "has " + std::to_string(have) + ' ' + noun + "(s); " + noun + ' ' + number + " (";
  }
  text += purpose;
  text += item == Missing::kColumn ? ")" : ") is missing";
  return IndexError(std::move(text), std::move(where));
}

std::string quoted(std::string_view text) {
  // A report is one line for a person to read: a cell of a million characters
  // is shown by its two ends. The error object keeps the whole text.
  constexpr std::size_t kShown = 60;
  std::string out = "\"";
  if (text.size() <= 2 * kShown + 40) {
    appendQuotedPart(out, text);
  } else {
    // Cut at code point boundaries so that no sequence is split.
    std::size_t head = kShown;
    while (head > 0 && (static_cast<unsigned char>(text[head]) & 0xC0) == 0x80) --head;
    std::size_t tail = text.size() - kShown;
    while (tail < text.size() && (static_cast<unsigned char>(text[tail]) & 0xC0) == 0x80) ++tail;
    appendQuotedPart(out, text.substr(0, head));
    out += "\"...\"";
    appendQuotedPart(out, text.substr(tail));
    out += "\" (" + std::to_string(text.size()) + " bytes)";
    return out;
  }
  out += '"';
  return out;
}

bool showsAsItself(std::string_view text) noexcept {
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      if (byte < 0x20 || byte == 0x7F) return false;
      ++i;
      continue;
    }
    char32_t codePoint = 0;
    const std::size_t length = decodeCodePoint(text, i, codePoint);
    if (length == 1 || isInvisible(codePoint)) return false;
    i += length;
  }
  return true;
}

std::string displayName(std::string_view name) {
  if (name.find(' ') == std::string_view::npos && showsAsItself(name)) return std::string(name);
  return quotedWhole(name);
}

std::string terminalText(std::string_view text, bool keepLineEnds) {
  std::string out;
  out.reserve(text.size());
  appendShown(out, text, [&out, keepLineEnds](unsigned char byte) {
    if ((byte < 0x20 && !(byte == '\n' && keepLineEnds)) || byte == 0x7F) {
      appendEscape(out, byte);
    } else {
      out += static_cast<char>(byte);
    }
  });
  return out;
}

void writeToTerminal(std::FILE* stream, std::string_view text) {
  const std::string shown = terminalText(text, true);
  std::fwrite(shown.data(), 1, shown.size(), stream);
  std::fflush(stream);
}

std::string wherePrefix(const Where& where) {
  if (where.path.empty()) return {};
  std::string text = displayName(where.path);
  if (where.line != 0) {
    text += ':' + std::to_string(where.line);
    if (where.column != 0) text += ':' + std::to_string(where.column);
  }
  text += ": ";
  return text;
}

}  // namespace cropzone
