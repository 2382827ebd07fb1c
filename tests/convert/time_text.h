// Readable times for the time-conversion tests: what support/time_text.h gives for SYSTEMTIME and
// FILETIME, and the same "YYYY-MM-DD hh:mm:ss.mmm" form for DATE.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <string>

#include "convert/time_conversion.h"
#include "support/time_text.h"

namespace tvx::test {

// A wall-clock time as a DATE (the time must be valid and within 100..9999).
inline DATE DateOf(const char* text) {
  DATE date = 0.0;
  convert::SystemTimeToDate(ParseTime(text), &date);
  return date;
}

// The wall-clock time of a DATE, or "invalid".
inline std::string DateText(DATE date) {
  SYSTEMTIME st;
  return convert::DateToSystemTime(date, &st) ? TimeText(st) : std::string("invalid");
}

// A DATE as days on a linear scale (a negative DATE's fraction runs forward from its day).
inline double LinearDays(DATE date) {
  const double whole = static_cast<double>(static_cast<LONGLONG>(date));
  return date >= 0.0 ? date : 2.0 * whole - date;
}

constexpr ULONGLONG kTicksPerMillisecond = 10000;
constexpr ULONGLONG kTicksPerHour = 36000000000ULL;

}  // namespace tvx::test
