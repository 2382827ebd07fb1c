// Native stand-in: the Win32 time and time-zone calls.
//
// FILETIME counts 100-nanosecond ticks since 1601-01-01 00:00 UTC. The zone comes from the
// system's tz database (the TZ environment variable, else /etc/localtime) and is presented the
// way Windows presents it: one TIME_ZONE_INFORMATION per year, with the two daylight-saving
// transitions of that year as rules in local wall-clock time.
#pragma once

#include "platform/basetypes.h"

#define TIME_ZONE_ID_UNKNOWN 0u
#define TIME_ZONE_ID_STANDARD 1u
#define TIME_ZONE_ID_DAYLIGHT 2u
#define TIME_ZONE_ID_INVALID ((DWORD)0xFFFFFFFFu)

// Bias is in minutes: UTC = local time + Bias (+ StandardBias in standard time, + DaylightBias in
// daylight time). A zone without daylight saving has StandardDate.wMonth == 0.
//
// StandardDate and DaylightDate are the transitions into standard and into daylight time, each
// as the wall-clock time read just before the switch. With wYear == 0 a date is a yearly rule:
// wMonth, wDayOfWeek (0 = Sunday) and wDay = the week of the month, 1 to 4, or 5 for the last
// such weekday. With wYear != 0 it is an absolute date (wMonth, wDay).
typedef struct _TIME_ZONE_INFORMATION {
  LONG Bias;
  WCHAR StandardName[32];
  SYSTEMTIME StandardDate;
  LONG StandardBias;
  WCHAR DaylightName[32];
  SYSTEMTIME DaylightDate;
  LONG DaylightBias;
} TIME_ZONE_INFORMATION, *PTIME_ZONE_INFORMATION, *LPTIME_ZONE_INFORMATION;

typedef struct _DYNAMIC_TIME_ZONE_INFORMATION {
  LONG Bias;
  WCHAR StandardName[32];
  SYSTEMTIME StandardDate;
  LONG StandardBias;
  WCHAR DaylightName[32];
  SYSTEMTIME DaylightDate;
  LONG DaylightBias;
  WCHAR TimeZoneKeyName[128];
  BOOLEAN DynamicDaylightTimeDisabled;
} DYNAMIC_TIME_ZONE_INFORMATION, *PDYNAMIC_TIME_ZONE_INFORMATION;

// FALSE for a field out of range (month, day of that month, hour, minute, second,
// milliseconds) or a year outside 1601..30827. wDayOfWeek is not read.
EXTERN_C BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime);
// Fills every field including wDayOfWeek. FALSE for values from 0x8000000000000000 on.
EXTERN_C BOOL WINAPI FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime);

EXTERN_C void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime);
EXTERN_C void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime);
EXTERN_C void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime);

// Shift by the bias in force now, whatever the date converted (the result wraps around like
// the unsigned count it is). Right only for instants under today's daylight-saving state.
EXTERN_C BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime);
EXTERN_C BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime);

// The current year's rules; returns TIME_ZONE_ID_UNKNOWN for a zone without daylight saving,
// else whether daylight time is in force now.
EXTERN_C DWORD WINAPI GetTimeZoneInformation(LPTIME_ZONE_INFORMATION lpTimeZoneInformation);

// The rules in force in wYear. Only the current zone is known natively: pdtzi must be NULL.
EXTERN_C BOOL WINAPI GetTimeZoneInformationForYear(USHORT wYear, PDYNAMIC_TIME_ZONE_INFORMATION pdtzi,
                                                   LPTIME_ZONE_INFORMATION ptzi);

// Apply a zone's rules to the year of the date converted; NULL means the current zone's
// rules (GetTimeZoneInformation). A local time inside the hour skipped when daylight time
// starts is read as daylight time; one inside the repeated hour as its first (daylight)
// occurrence. FALSE for an invalid date or a result outside the FILETIME range.
EXTERN_C BOOL WINAPI SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* lpTimeZoneInformation,
                                                     const SYSTEMTIME* lpUniversalTime,
                                                     LPSYSTEMTIME lpLocalTime);
EXTERN_C BOOL WINAPI TzSpecificLocalTimeToSystemTime(const TIME_ZONE_INFORMATION* lpTimeZoneInformation,
                                                     const SYSTEMTIME* lpLocalTime,
                                                     LPSYSTEMTIME lpUniversalTime);
