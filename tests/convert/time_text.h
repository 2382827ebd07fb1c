// Readable times for the time-conversion tests: "YYYY-MM-DD hh:mm:ss.mmm" to and from
// SYSTEMTIME, FILETIME (UTC) and DATE, so that a failure shows the wall clock, not a number.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <cstdio>
#include <string>

#include "convert/time_conversion.h"

namespace tvx::test {

inline SYSTEMTIME ParseTime(const char* text) {
  SYSTEMTIME st{};
  unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  std::sscanf(text, "%u-%u-%u %u:%u:%u.%u", &y, &mo, &d, &h, &mi, &s, &ms);
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(mo);
  st.wDay = static_cast<WORD>(d);
  st.wHour = static_cast<WORD>(h);
  st.wMinute = static_cast<WORD>(mi);
  st.wSecond = static_cast<WORD>(s);
  st.wMilliseconds = static_cast<WORD>(ms);
  return st;
}

inline std::string TimeText(const SYSTEMTIME& st) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u %02u:%02u:%02u.%03u", st.wYear, st.wMonth, st.wDay,
                st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
  return buffer;
}

inline ULONGLONG Ticks(const FILETIME& ft) {
  return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

inline FILETIME FileTimeOfTicks(ULONGLONG ticks) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return ft;
}

// A UTC time as a FILETIME (the time must be valid).
inline FILETIME UtcFileTime(const char* text) {
  const SYSTEMTIME st = ParseTime(text);
  FILETIME ft{};
  SystemTimeToFileTime(&st, &ft);
  return ft;
}

// The UTC time of a FILETIME, or "invalid".
inline std::string FileTimeText(const FILETIME& ft) {
  SYSTEMTIME st;
  return FileTimeToSystemTime(&ft, &st) ? TimeText(st) : std::string("invalid");
}

// A wall-clock time as a DATE (the time must be valid and within 100..9999).
inline DATE DateOf(const char* text) {
  DATE date = 0.0;
  SystemTimeToDate(ParseTime(text), &date);
  return date;
}

// The wall-clock time of a DATE, or "invalid".
inline std::string DateText(DATE date) {
  SYSTEMTIME st;
  return DateToSystemTime(date, &st) ? TimeText(st) : std::string("invalid");
}

// A DATE as days on a linear scale (a negative DATE's fraction runs forward from its day).
inline double LinearDays(DATE date) {
  const double whole = static_cast<double>(static_cast<LONGLONG>(date));
  return date >= 0.0 ? date : 2.0 * whole - date;
}

constexpr ULONGLONG kTicksPerMillisecond = 10000;
constexpr ULONGLONG kTicksPerHour = 36000000000ULL;

}  // namespace tvx::test
