// Fuzzes the number conversions with arbitrary bytes: textToDouble and
// textToInteger must accept exactly the grammar, give the correctly rounded
// value or the exact error, and every number written must read back as the
// same bits.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "errors.h"
#include "numbers/numbers.h"
#include "reference.h"

namespace {

using namespace cropzone;
namespace ref = cropzone::reference;

bool sameDouble(double a, double b) {
  return std::isnan(a) ? std::isnan(b)
                       : std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Written doubles are to_chars' shortest form, read back as themselves,
// keep the look of a double, and fit the room writeNumber promises.
void checkDoubleRoundTrip(double value) {
  const std::string text = numberToText(value);
  ref::check(text == ref::toCharsText(value), "double written otherwise than to_chars writes it",
             text);
  ref::check(text.size() <= kMaxNumberText, "double text too long", text);
  double back = 0.0;
  ref::check(parseDouble(text, back), "written double does not read back", text);
  ref::check(sameDouble(back, value), "written double reads back as another value", text);
  const bool looksDouble =
      text.find_first_of(".e") != std::string::npos || text.ends_with("Infinity") || text == "NaN";
  ref::check(looksDouble, "written double looks like an integer", text);
}

void checkIntegerRoundTrip(std::int64_t value) {
  const std::string text = numberToText(value);
  ref::check(textToInteger(text) == value, "written integer reads back as another value", text);
  if (value >= 1) {
    const std::string column = columnNumberText(value);
    ref::check(column == (value < 10 ? "0" + text : text), "column number text", column);
  }
}

void checkDouble(std::string_view text) {
  const ref::DoubleForm form = ref::doubleForm(text);
  double value = 0.0;
  const bool accepted = parseDouble(text, value);
  ref::check(accepted == (form != ref::DoubleForm::kNone), "double grammar", text);
  try {
    const double thrown = textToDouble(text, Where{"f.dat", 3});
    ref::check(accepted && sameDouble(thrown, value), "textToDouble disagrees with parseDouble",
               text);
  } catch (const ConversionError& error) {
    ref::check(!accepted, "textToDouble threw on an accepted text", text);
    ref::check(error.message == "Invalid double" && error.source == text && !error.position &&
                   error.where.path == "f.dat" && error.where.line == 3,
               "textToDouble error fields", error.what());
  }
  if (!accepted) return;
  const bool negative = ref::strip(text).starts_with('-');
  switch (form) {
    case ref::DoubleForm::kInfinity:
      ref::check(std::isinf(value) && std::signbit(value) == negative, "infinity", text);
      break;
    case ref::DoubleForm::kNaN:
      ref::check(std::isnan(value), "NaN", text);
      break;
    case ref::DoubleForm::kDecimal:
      ref::check(sameDouble(value, ref::decimalValue(text)), "decimal value not correctly rounded",
                 text);
      break;
    case ref::DoubleForm::kNone:
      break;
  }
  if (std::isfinite(value)) checkDoubleRoundTrip(value);
}

void checkInteger(std::string_view text) {
  const ref::IntegerOutcome expected = ref::integerOutcome(text);
  try {
    const std::int64_t value = textToInteger(text, Where{"s.dat", 7});
    ref::check(expected.value == value, "textToInteger value", text);
  } catch (const ConversionError& error) {
    ref::check(!expected.value, "textToInteger threw on an integer", text);
    ref::check(error.message == expected.message, "textToInteger message", error.what());
    ref::check(error.source == text && error.where.path == "s.dat" && error.where.line == 7,
               "textToInteger error source", error.what());
    // Positions count code points, which only well-formed text has.
    if (ref::isValidUtf8(text)) {
      ref::check(error.position == expected.position, "textToInteger position", error.what());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkDouble(text);
  checkInteger(text);
  // The first eight bytes as a bit pattern: every double and every integer
  // is reachable, not only those some text spells.
  if (size >= 8) {
    std::uint64_t bits;
    std::memcpy(&bits, data, 8);
    checkDoubleRoundTrip(std::bit_cast<double>(bits));
    checkIntegerRoundTrip(static_cast<std::int64_t>(bits));
  }
  return 0;
}
