// The end marker of a time-series file: a rule of the output that the
// inputs check too (the period times must stay below the largest marker), so
// it stands below both, knowing neither.
#pragma once

#include <cstdint>

namespace cropzone {

// The time of the closing row, the end marker: the smallest whole number of
// nines, eight or more, above the last period's time. Under the stepwise
// method it keeps the last period's values in force from that period on,
// and MODFLOW 6 stops where a time step ends past the last time of a series,
// so the marker must lie beyond the last period: 99999999 for every table
// whose times stay below it (a model in days, or in seconds for about three
// years), 9999999999 for a model in seconds of thirty years.
inline constexpr std::int64_t kEndMarker = 99999999;
// The largest marker, eighteen nines (the most a 64-bit integer holds): the
// period times must stay below it.
inline constexpr std::int64_t kLargestEndMarker = 999999999999999999;

// The end marker after a last period at `lastTime`: the smallest of
// 99999999, 999999999, ... whose value as a double (as MODFLOW 6 reads it)
// is above `lastTime`; kLargestEndMarker when none is (a time at or past it,
// or NaN).
constexpr std::int64_t endMarker(double lastTime) {
  std::int64_t marker = kEndMarker;
  while (!(static_cast<double>(marker) > lastTime) && marker < kLargestEndMarker) {
    marker = marker * 10 + 9;
  }
  return marker;
}
static_assert(endMarker(0.0) == kEndMarker && endMarker(99999998.5) == kEndMarker);
static_assert(endMarker(99999999.0) == 999999999 && endMarker(1577880000.0) == 9999999999);
// 10^16 - 1 reads as 10^16: not above a last time of 10^16.
static_assert(endMarker(1e16) == 99999999999999999);
static_assert(endMarker(1e18) == kLargestEndMarker);

}  // namespace cropzone
