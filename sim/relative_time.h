// Relative time texts, as the sample historian understands them in OPCHDA_TIME records, and the
// lengths that a text resample interval names.
//
// A time text is a base keyword followed by any number of offsets:
//
//   text    := space* keyword (space* sign space* digits space* unit)* space*
//   keyword := NOW | SECOND | MINUTE | HOUR | DAY | WEEK | MONTH | YEAR
//   sign    := + | -
//   unit    := S | M | H | D | W | MO | Y
//
// Keywords and units are case-insensitive; digits are a decimal count of at most nine digits.
// All times are UTC. The keywords mean, for the given "now":
//   NOW     now itself, to the 100-ns tick
//   SECOND  the start of the current second      MINUTE  the start of the current minute
//   HOUR    the start of the current hour         DAY     00:00 of the current day
//   WEEK    00:00 of the Monday of the current week (weeks run Monday to Sunday)
//   MONTH   00:00 of the first day of the current month
//   YEAR    00:00 of the first of January of the current year
// The offsets apply from left to right. S, M, H, D and W are fixed lengths (a second, minute,
// hour, day, seven days). MO and Y move the calendar date by whole months or years and keep the
// time of day; a day that the target month lacks becomes that month's last day (Jan 31 + 1MO is
// Feb 28 or 29, Feb 29 + 1Y is Feb 28).
//
// A length text (a resample interval) is one or more terms `digits unit` with no keyword and no
// sign, e.g. `10M`, `1H30M`, `1D`; here MO counts 30 days and Y 365 days.
#pragma once

#include <windows.h>

namespace tvx::sim {

// 100-ns ticks per unit.
constexpr LONGLONG kSecondTicks = 10000000;
constexpr LONGLONG kMinuteTicks = 60 * kSecondTicks;
constexpr LONGLONG kHourTicks = 60 * kMinuteTicks;
constexpr LONGLONG kDayTicks = 24 * kHourTicks;

// Parses a time text relative to `now` (UTC). E_INVALIDARG for a null or unparseable text, or a
// result outside 1601-01-01 .. 30828-09-14 (FILETIME values below 0x8000000000000000); *out is
// then left as it was. A null `out` gives E_POINTER.
HRESULT ParseRelativeTime(LPCOLESTR text, const FILETIME& now, FILETIME* out) noexcept;

// Parses a length text into 100-ns ticks. E_INVALIDARG for a null or unparseable text or a
// length that does not fit; *ticks is then left as it was. A null `ticks` gives E_POINTER.
HRESULT ParseRelativeLength(LPCOLESTR text, LONGLONG* ticks) noexcept;

}  // namespace tvx::sim
