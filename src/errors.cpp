#include "errors.h"

#include <utility>

#include "platform/platform.h"

namespace cropzone {
namespace {

std::string conversionReport(const std::string& message, std::string_view source,
                             std::optional<std::size_t> position, const Where& where) {
  std::string text = wherePrefix(where) + message;
  if (position) text += " at character " + std::to_string(*position);
  text += ": ";
  text += quoted(source);
  return text;
}

std::string fileReport(const std::string& message, const std::string& path, int errorNumber,
                       const std::string& systemText, const std::string& note) {
  std::string text = path + ": " + message;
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

// The multi-byte white space (and the byte-order mark) and the C1 control
// characters, spelled as escapes: none of them shows as itself.
bool isInvisible(unsigned codePoint) {
  return (codePoint >= 0x80 && codePoint <= 0xA0) || codePoint == 0x1680 ||
         (codePoint >= 0x2000 && codePoint <= 0x200A) || codePoint == 0x2028 ||
         codePoint == 0x2029 || codePoint == 0x202F || codePoint == 0x205F ||
         codePoint == 0x3000 || codePoint == 0xFEFF;
}

void appendQuotedPart(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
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
      ++i;
      continue;
    }
    // A multi-byte sequence: decode it just far enough to spot white space.
    std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    if (i + length > text.size()) length = 1;
    // A malformed sequence (as a command-line argument may hold) is escaped
    // byte by byte, so that no control byte inside it reaches the report.
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) length = 1;
    }
    unsigned codePoint = length == 1 ? byte : byte & (0xFFu >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) {
      codePoint = (codePoint << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
    }
    if (length == 1 || isInvisible(codePoint)) {
      appendEscape(out, codePoint);
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
}

}  // namespace

ConversionError::ConversionError(std::string message_, std::string_view source_,
                                 std::optional<std::size_t> position_, Where where_)
    : std::runtime_error(conversionReport(message_, source_, position_, where_)),
      message(std::move(message_)),
      source(source_),
      position(position_),
      where(std::move(where_)) {}

FileError::FileError(std::string message_, std::string path_, int errorNumber_,
                     std::string systemText_, std::string note_)
    : std::runtime_error(fileReport(message_, path_, errorNumber_, systemText_, note_)),
      message(std::move(message_)),
      path(std::move(path_)),
      errorNumber(errorNumber_),
      systemText(std::move(systemText_)),
      note(std::move(note_)) {}

IndexError::IndexError(std::string message_, Where where_)
    : std::runtime_error(wherePrefix(where_) + message_),
      message(std::move(message_)),
      where(std::move(where_)) {}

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

std::string wherePrefix(const Where& where) {
  if (where.path.empty()) return {};
  std::string text = where.path;
  if (where.line != 0) {
    text += ':' + std::to_string(where.line);
    if (where.column != 0) text += ':' + std::to_string(where.column);
  }
  text += ": ";
  return text;
}

}  // namespace cropzone
