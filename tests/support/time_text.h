// Readable times for tests: "YYYY-MM-DD hh:mm:ss.mmm" to and from SYSTEMTIME and FILETIME (UTC),
// so that a failure shows the wall clock, not a number, and FILETIMEs as 100-ns tick counts.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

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

}  // namespace tvx::test
