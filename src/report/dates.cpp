/*
 * Turns date text into milliseconds and back, places model times on that scale, and picks round
 * dates to mark a time axis. Instants are whole milliseconds counted from the day zero of
 * daysFromCivil, and may be negative. calendarOf settles the start date and the length of the time
 * unit; dateAt needs both to map a model time to milliseconds, and dateText and dateTicks build on
 * it. A zone is carried as text beside the milliseconds and never shifts them.
 */
#include "report/dates.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "errors.h"
#include "mf6/tdis.h"

namespace cropzone::report {
namespace {

constexpr std::int64_t kDay = 86'400'000;  // milliseconds
constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kSecond = 1'000;

// The first and the last millisecond that has a date of four-digit years.
constexpr std::int64_t kFirst = daysFromCivil(0, 1, 1) * kDay;
// The four-digit limit matters beyond looks: tickLabel cuts the year, or the month and day, out of
// dayText by character position.
constexpr std::int64_t kLast = daysFromCivil(10000, 1, 1) * kDay - 1;

// Reads `count` digits at `pos` as a number; none when they are not all
// there.
std::optional<unsigned> digits(std::string_view text, std::size_t& pos, std::size_t count) {
  if (pos + count > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const char c = text[pos + k];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  // The position moves only on success, so after a failure it still stands at the first digit
  // wanted.
  pos += count;
  return value;
}

// A number of two digits read at `pos` that must lie in [least, most]; none,
// with the problem, when it does not.
std::optional<unsigned> part(std::string_view text, std::size_t& pos, std::string_view name,
                             unsigned least, unsigned most, std::string& problem) {
  const std::optional<unsigned> value = digits(text, pos, 2);
  if (!value) {
    problem = "the " + std::string(name) + " takes two digits";
    return std::nullopt;
  }
  if (*value < least || *value > most) {
    // Month 13, for example, gives "month 13 is not 1 to 12".
    problem = std::string(name) + " " + std::to_string(*value) + " is not " +
              std::to_string(least) + " to " + std::to_string(most);
    return std::nullopt;
  }
  return value;
}

std::string twoDigits(std::int64_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", static_cast<int>(value));
  return text;
}

// The calendar day and the milliseconds into it of a date.
struct Split {
  CivilDay day;
  // Lies in [0, kDay), also for dates before day zero.
  std::int64_t ofDay;
};

Split split(std::int64_t milliseconds) {
  std::int64_t days = milliseconds / kDay;
  std::int64_t ofDay = milliseconds % kDay;
  // Division truncates toward zero, so a negative instant has to be moved to the day before. For
  // -1 ms the quotient is 0 and the remainder -1, which becomes day -1 with 86,399,999 ms.
  if (ofDay < 0) {
    ofDay += kDay;
    --days;
  }
  return {civilFromDays(days), ofDay};
}

std::string dayText(const CivilDay& day) {
  char text[24];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year), day.month,
                day.day);
  return text;
}

// "06:30", with ":15" and ".5" when there are seconds and milliseconds (or
// always the seconds, with `seconds`).
std::string clockText(std::int64_t ofDay, bool seconds) {
  // For example, 23,415,500 ms is 6 hours (21,600,000) and 30 minutes (1,800,000), with 15,500 ms
  // left over for ":15" and ".5".
  std::string text = twoDigits(ofDay / kHour) + ":" + twoDigits(ofDay % kHour / kMinute);
  const std::int64_t second = ofDay % kMinute;
  // The remainder still includes milliseconds, so half a second past 06:30 is written "06:30:00.5"
  // and not cut to "06:30".
  if (!seconds && second == 0) return text;
  text += ":" + twoDigits(second / kSecond);
  if (const std::int64_t ms = second % kSecond; ms != 0) {
    char fraction[8];
    // Padded to three digits so that 5 ms reads ".005". The trailing zeros then go; since the
    // value is not 0, a nonzero digit remains and stops the trimming before the point.
    std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(ms));
    std::string digits = fraction;
    while (digits.back() == '0') digits.pop_back();
    text += digits;
  }
  return text;
}

}  // namespace

// Reads from left to right with one shared position. Each finer part is looked for only after the
// coarser one was read, so a clock needs a day and a zone needs a clock. On failure the result is
// empty and the problem says why.
std::optional<DateTime> readDateTime(std::string_view text, std::string& problem) {
  const std::string form =
      "it does not read as YYYY-MM-DD, or YYYY-MM-DDThh:mm[:ss[.s]] with Z or +hh:mm after "
      "it when it has a zone";
  std::size_t pos = 0;
  const std::optional<unsigned> year = digits(text, pos, 4);
  if (!year) {
    problem = "a date begins with its year in four digits";
    return std::nullopt;
  }
  // Defaults for parts left out: "1997" alone reads as 1 January 1997 at midnight, and "1997-07"
  // as 1 July.
  unsigned month = 1, day = 1;
  std::int64_t ofDay = 0;
  DateTime out;
  // Tests the bound first, so the end of the text simply matches no separator.
  const auto at = [&](char c) { return pos < text.size() && text[pos] == c; };
  if (at('-')) {
    ++pos;
    const std::optional<unsigned> m = part(text, pos, "month", 1, 12, problem);
    if (!m) return std::nullopt;
    month = *m;
    if (at('-')) {
      ++pos;
      const std::optional<unsigned> d = digits(text, pos, 2);
      if (!d) {
        problem = "the day takes two digits";
        return std::nullopt;
      }
      // The upper limit depends on the month and year, and the message names both: 1997-02-29
      // gives "day 29 is not in 1997-02, which has 28 days".
      if (*d < 1 || *d > daysInMonth(*year, month)) {
        problem = "day " + std::to_string(*d) + " is not in " + std::to_string(*year) + "-" +
                  twoDigits(month) + ", which has " + std::to_string(daysInMonth(*year, month)) +
                  " days";
        return std::nullopt;
      }
      day = *d;
      if (at('T') || at('t') || at(' ')) {
        ++pos;
        const std::optional<unsigned> hour = part(text, pos, "hour", 0, 23, problem);
        if (!hour) return std::nullopt;
        if (!at(':')) {
          problem = form;
          return std::nullopt;
        }
        ++pos;
        const std::optional<unsigned> minute = part(text, pos, "minute", 0, 59, problem);
        if (!minute) return std::nullopt;
        ofDay = *hour * kHour + *minute * kMinute;
        if (at(':')) {
          ++pos;
          const std::optional<unsigned> second = part(text, pos, "second", 0, 59, problem);
          if (!second) return std::nullopt;
          ofDay += *second * kSecond;
          if (at('.')) {
            ++pos;
            // The fraction to the nearest millisecond.
            std::int64_t ms = 0, scale = 100;
            std::size_t count = 0;
            bool roundUp = false;
            // The first three digits weigh 100, 10 and 1 ms, the fourth alone decides the
            // rounding, and later ones are only stepped over. So ".5" is 500 ms and ".12345" is
            // 123 ms.
            for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos, ++count) {
              const int digit = text[pos] - '0';
              if (count < 3) {
                ms += digit * scale;
                scale /= 10;
              } else if (count == 3) {
                roundUp = digit >= 5;
              }
            }
            if (count == 0) {
              problem = "the fraction of a second takes digits after the \".\"";
              return std::nullopt;
            }
            // Rounding up may give a full 1000 ms, as ".9996" does. Because this is added to a
            // plain count, it carries into the next second, minute or day without further care.
            ofDay += ms + (roundUp ? 1 : 0);
          }
        }
        if (at('Z') || at('z')) {
          out.zone = "Z";
          ++pos;
        } else if (at('+') || at('-')) {
          const char sign = text[pos++];
          // Kept apart from the caller's text so that an empty string afterwards means the colon
          // was missing, while a bad hour or minute has its own message.
          std::string zoneProblem;
          const std::optional<unsigned> hours = part(text, pos, "zone's hour", 0, 23, zoneProblem);
          const bool colon = hours && at(':');
          if (colon) ++pos;
          const std::optional<unsigned> minutes =
              colon ? part(text, pos, "zone's minute", 0, 59, zoneProblem) : std::nullopt;
          if (!minutes) {
            problem = zoneProblem.empty() ? "a zone is Z, or +hh:mm or -hh:mm" : zoneProblem;
            return std::nullopt;
          }
          out.zone = sign + twoDigits(*hours) + ":" + twoDigits(*minutes);
        }
      }
    }
  }
  // Anything left over, such as a second zone or a trailing space, makes the whole text
  // unreadable.
  if (pos != text.size()) {
    problem = form;
    return std::nullopt;
  }
  // The clock as written, with no zone offset taken off: 06:30+02:00 counts as 06:30.
  out.milliseconds = daysFromCivil(*year, month, day) * kDay + ofDay;
  return out;
}

std::optional<std::int64_t> dateAt(const Calendar& calendar, double time) {
  // Model time is in the calendar's unit, so with days (86,400 seconds) a time of 1.5 is
  // 129,600,000 ms. The test below is negated so that a NaN fails it too, and it keeps the
  // rounding to an integer and the sum within range.
  const double offset = time * calendar.unitSeconds * 1000.0;
  // Past ten thousand years either way there is no date of four digits.
  if (!(std::fabs(offset) < 4e14)) return std::nullopt;
  const std::int64_t milliseconds = calendar.start.milliseconds + std::llround(offset);
  if (milliseconds < kFirst || milliseconds > kLast) return std::nullopt;
  return milliseconds;
}

std::string dateText(std::int64_t milliseconds, DateForm form, std::string_view zone) {
  const Split at = split(milliseconds);
  // The CSV form has a fixed shape, with the clock, its seconds and the zone even at midnight. The
  // other form drops a midnight clock and never shows the zone.
  if (form == DateForm::kCsv) {
    return dayText(at.day) + "T" + clockText(at.ofDay, true) + std::string(zone);
  }
  if (at.ofDay == 0) return dayText(at.day);
  return dayText(at.day) + " " + clockText(at.ofDay, false);
}

std::string dateText(const Calendar& calendar, double time, DateForm form) {
  const std::optional<std::int64_t> at = dateAt(calendar, time);
  // A time without a four-digit date gives an empty text.
  return at ? dateText(*at, form, calendar.start.zone) : std::string();
}

namespace {

// A step of round dates: a number of months, or of milliseconds; `label`
// writes a tick's date.
struct Step {
  // When this is not 0, roundDates goes by months and ignores the milliseconds.
  std::int64_t months = 0;
  std::int64_t milliseconds = 0;
  int label = 0;  // 0 year, 1 year-month, 2 day, 3 month-day and clock, 4 clock with seconds
};

// Days 1, 6, 11, ... (a step of 5 days) or 1, 11, 21 (10) of every month:
// round dates that start again with each month.
constexpr std::int64_t kFiveDays = 5 * kDay, kTenDays = 10 * kDay;

// Ordered from finest to coarsest, which dateTicks relies on to stop at the first step that fits.
// Each row sets either months or milliseconds, never both.
constexpr Step kSteps[] = {
    {0, kSecond, 4},      {0, 2 * kSecond, 4},  {0, 5 * kSecond, 4}, {0, 10 * kSecond, 4},
    {0, 15 * kSecond, 4}, {0, 30 * kSecond, 4}, {0, kMinute, 3},     {0, 2 * kMinute, 3},
    {0, 5 * kMinute, 3},  {0, 10 * kMinute, 3}, {0, 15 * kMinute, 3}, {0, 30 * kMinute, 3},
    {0, kHour, 3},        {0, 2 * kHour, 3},    {0, 3 * kHour, 3},   {0, 6 * kHour, 3},
    {0, 12 * kHour, 3},   {0, kDay, 2},         {0, 2 * kDay, 2},    {0, kFiveDays, 2},
    {0, kTenDays, 2},     {1, 0, 1},            {2, 0, 1},           {3, 0, 1},
    {6, 0, 1},            {12, 0, 0},           {24, 0, 0},          {60, 0, 0},
    {120, 0, 0},          {240, 0, 0},          {600, 0, 0},         {1200, 0, 0},
    {2400, 0, 0},         {6000, 0, 0},         {12000, 0, 0},
};

std::string tickLabel(std::int64_t milliseconds, int label) {
  const Split at = split(milliseconds);
  switch (label) {
    case 0: return dayText(at.day).substr(0, 4);
    case 1: return dayText(at.day).substr(0, 7);
    case 2: return dayText(at.day);
    // Leaves out "YYYY-", giving for example "07-16 06:30".
    case 3: return dayText(at.day).substr(5) + " " + clockText(at.ofDay, false);
    default: return clockText(at.ofDay, true);
  }
}

// The round dates of `step` from `lo` to `hi` (milliseconds), at most
// `most` + 1 of them: enough to tell whether the step gives too many.
std::vector<std::int64_t> roundDates(const Step& step, std::int64_t lo, std::int64_t hi,
                                     std::size_t most) {
  std::vector<std::int64_t> out;
  if (step.months != 0) {
    const CivilDay first = split(lo).day;
    std::int64_t month = first.year * 12 + (first.month - 1);
    // Rounds up to a multiple of the step, counted in months from year 0. July 1997 is month
    // 23970: a step of 3 keeps it, and a step of 12 moves it to 23976, January 1998.
    month = (month + step.months - 1) / step.months * step.months;  // years >= 0: no floor needed
    for (;; month += step.months) {
      const std::int64_t at = daysFromCivil(month / 12, static_cast<unsigned>(month % 12 + 1), 1) * kDay;
      // The rounded month can be the one lo falls in, whose first day is already past: from 16
      // July, 1 July is skipped.
      if (at < lo) continue;
      if (at > hi || out.size() > most) break;
      out.push_back(at);
    }
    return out;
  }
  if (step.milliseconds == kFiveDays || step.milliseconds == kTenDays) {
    const unsigned every = step.milliseconds == kFiveDays ? 5 : 10;
    const std::int64_t lastDayStart = (30 - every) / every * every + 1;  // 26 or 21, never the 31st
    // Starts a day early because the division truncates toward zero, which for a negative lo can
    // land after it. Days before lo are skipped below.
    for (std::int64_t days = lo / kDay - 1; days * kDay <= hi && out.size() <= most; ++days) {
      const CivilDay d = civilFromDays(days);
      if (days * kDay < lo || (d.day - 1) % every != 0 || static_cast<std::int64_t>(d.day) > lastDayStart) continue;
      out.push_back(days * kDay);
    }
    return out;
  }
  std::int64_t at = lo / step.milliseconds * step.milliseconds;
  // A negative lo was already rounded up by the truncation, so only a positive one can need the
  // extra step.
  if (at < lo) at += step.milliseconds;
  for (; at <= hi && out.size() <= most; at += step.milliseconds) out.push_back(at);
  return out;
}

}  // namespace

std::vector<DateTick> dateTicks(const Calendar& calendar, double lo, double hi, int most) {
  const std::optional<std::int64_t> from = dateAt(calendar, lo), to = dateAt(calendar, hi);
  // Checked before the cast below, which would turn a negative limit into a huge one.
  if (!from || !to || *to <= *from || most < 1) return {};
  const auto count = static_cast<std::size_t>(most);
  for (const Step& step : kSteps) {
    const std::vector<std::int64_t> dates = roundDates(step, *from, *to, count);
    // One date over the limit is enough to reject the step, so fine steps over a long range stay
    // cheap.
    if (dates.size() > count) continue;
    std::vector<DateTick> ticks;
    for (const std::int64_t date : dates) {
      // The inverse of dateAt, back to the model's unit, so that a tick can be placed on the time
      // axis.
      const double time = static_cast<double>(date - calendar.start.milliseconds) / 1000.0 /
                          calendar.unitSeconds;
      ticks.push_back({time, tickLabel(date, step.label)});
    }
    return ticks;
  }
  // Reached only with a small limit: the coarsest step, 1000 years, has at most ten dates between
  // years 0 and 9999.
  return {};
}

// See dates.h.
std::optional<Calendar> calendarOf(const std::optional<std::string>& start,
                                   const mf6::TimeDiscretisation* tdis) {
  if (tdis == nullptr || (!start && tdis->startDateTime.empty())) return std::nullopt;
  Calendar calendar;
  std::string problem;
  // A start given by the caller wins over the model's own START_DATE_TIME, which is then not read
  // at all.
  if (start) {
    calendar.startText = *start;
    calendar.source = "--start";
    calendar.start = *readDateTime(calendar.startText, problem);
  } else {
    calendar.startText = tdis->startDateTime;
    calendar.source = "START_DATE_TIME of " + displayName(tdis->startDateWhere.path);
    const std::optional<DateTime> read = readDateTime(calendar.startText, problem);
    if (!read) {
      throw RuleError("START_DATE_TIME " + quoted(calendar.startText) + " is no date: " + problem +
                          ": write it as MODFLOW 6 recommends, such as 1997-07-16 or "
                          "1997-07-16T19:20:30, or give the report --start DATE",
                      tdis->startDateWhere);
    }
    calendar.start = *read;
  }
  const mf6::TimeUnit* unit = mf6::timeUnit(tdis->timeUnits);
  if (unit == nullptr || unit->seconds == 0) {
    // Without a usable unit, model times cannot become dates. That quietly means no calendar when
    // the date came from the model, but is an error when a start was asked for explicitly.
    if (!start) return std::nullopt;
    throw RuleError("has no TIME_UNITS (seconds, minutes, hours, days or years), which --start "
                    "needs to make the model's times dates",
                    Where{tdis->path});
  }
  calendar.unit = std::string(unit->word);
  calendar.unitSeconds = unit->seconds;
  return calendar;
}

}  // namespace cropzone::report
