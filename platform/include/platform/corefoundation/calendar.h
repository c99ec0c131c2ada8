#pragma once
// The user's current calendar (Gregorian) in the local time zone (TZ, else the system's).

namespace cf {

// The first instant of the local day that holds the time (both in seconds since 1970-01-01
// 00:00 UTC): the day's midnight, or where a clock change skips midnight, the first time the day
// has.
double StartOfLocalDay(double seconds);

} // namespace cf
