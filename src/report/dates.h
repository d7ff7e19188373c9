// Calendar dates for the report's model time: a start date and time (the
// TDIS file's START_DATE_TIME, or --start) and the model's time unit (its
// TIME_UNITS, as MODFLOW 6 counts it: a year is 365.25 days) make every time
// a date of the Gregorian calendar, months of unequal length and leap years
// included. The arithmetic is in whole milliseconds from the start, so that
// a day after midnight is midnight again, not a rounding of it.
//
// Dates are read as MODFLOW 6 recommends writing START_DATE_TIME (the W3C
// profile of ISO 8601): 1997, 1997-07, 1997-07-16, 1997-07-16T19:20,
// 1997-07-16T19:20:30, 1997-07-16T19:20:30.45, each form with a time also
// with a zone after it (Z, +01:00, -05:00). Dates are shown in the start's
// own zone: no time is moved to another.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cropzone::mf6 {
struct TimeDiscretisation;
}  // namespace cropzone::mf6

namespace cropzone::report {

// A date and time as read: milliseconds since 1970-01-01T00:00:00 of the
// calendar (in its own zone), and that zone as written ("Z", "+01:00"; empty
// when none was given).
struct DateTime {
  std::int64_t milliseconds = 0;
  std::string zone;
};

// Reads `text` as a date and time of the forms above. On failure returns
// none and sets `problem` to what is wrong with it ("month 13 is not 1 to
// 12").
std::optional<DateTime> readDateTime(std::string_view text, std::string& problem);

// What the page's times are counted from.
struct Calendar {
  DateTime start;
  std::string startText;  // as written
  std::string source;     // where it comes from: "START_DATE_TIME of sim.tdis", "--start"
  std::string unit;       // the model's time unit, as its TIME_UNITS names it
  double unitSeconds = 86400;  // seconds in one time unit
};

// The dates of the page: from `start` (the report's --start), else the TDIS
// file's START_DATE_TIME, counted in its TIME_UNITS. None without a TDIS file
// or a start. Throws RuleError for a START_DATE_TIME that is no date, and for
// a TDIS file without a known time unit when `start` is given (without it,
// a START_DATE_TIME gives no dates then).
std::optional<Calendar> calendarOf(const std::optional<std::string>& start,
                                   const mf6::TimeDiscretisation* tdis);

// The forms a date is written in: for a person (the page: "2021-03-01", and
// "2021-03-01 06:30" or "... 06:30:15.5" when not at midnight), and for a
// program (the CSV files: ISO 8601, "2021-03-01T00:00:00", with the
// milliseconds when there are any and the start's zone when it has one).
enum class DateForm { kPage, kCsv };

// The date at model time `time`, as milliseconds since 1970 (as
// DateTime::milliseconds); none when it is no finite time or falls outside
// the years 0000 to 9999.
std::optional<std::int64_t> dateAt(const Calendar& calendar, double time);

// The date at model time `time`, written in `form`; empty when there is
// none (dateAt).
std::string dateText(const Calendar& calendar, double time, DateForm form);

// The same for milliseconds since 1970 (in the calendar's range).
std::string dateText(std::int64_t milliseconds, DateForm form, std::string_view zone = {});

// A round date along a time axis: its model time and its label.
struct DateTick {
  double time;
  std::string label;
};

// The round dates from model time `lo` to `hi` (years, months, days, hours,
// minutes or seconds, in steps of 1, 2, 5, ... of them, the smallest that
// gives at most `most`), each labelled as its step needs ("2021", "2021-03",
// "2021-03-15", "03-15 06:00", "06:00:30"). None when `lo` or `hi` has no
// date.
std::vector<DateTick> dateTicks(const Calendar& calendar, double lo, double hi, int most);

// Days from 1970-01-01 to year-month-day of the (proleptic) Gregorian
// calendar, and back.
constexpr std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

struct CivilDay {
  std::int64_t year;
  unsigned month, day;
  constexpr bool operator==(const CivilDay&) const = default;
};

constexpr CivilDay civilFromDays(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned shifted = (5 * dayOfYear + 2) / 153;
  const unsigned day = dayOfYear - (153 * shifted + 2) / 5 + 1;
  const unsigned month = shifted < 10 ? shifted + 3 : shifted - 9;
  return {static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// The days of a month of a year: 28 to 31.
constexpr unsigned daysInMonth(std::int64_t year, unsigned month) {
  if (month == 2) return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 29 : 28;
  return month == 4 || month == 6 || month == 9 || month == 11 ? 30 : 31;
}

}  // namespace cropzone::report
