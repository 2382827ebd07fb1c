// Native time and time-zone calls.
//
// Calendar arithmetic is proleptic Gregorian on day counts. A year's zone rules are derived
// from the system tz database: the year is scanned for the instants where the UTC offset
// changes, and the changes into and out of the larger offset become the year's daylight and
// standard transitions, written as the wall-clock time read just before each switch.
#include "platform/time_api.h"

#include <time.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/errors.h"
#include "platform/test_hooks.h"

namespace {

// ForgetYearlyZoneRules (test hooks).
std::atomic<bool> g_yearlyRulesForgotten{false};

// The name a zone known only by its current rules goes by: its own with a '*' after it.
void MarkName(WCHAR* name) {
  size_t length = 0;
  while (length < 31 && name[length] != 0) ++length;
  if (length == 31) --length;
  name[length] = '*';
  name[length + 1] = 0;
}

constexpr LONGLONG kTicksPerMillisecond = 10000;
constexpr LONGLONG kTicksPerSecond = 10000000;
constexpr LONGLONG kTicksPerMinute = 60 * kTicksPerSecond;
constexpr LONGLONG kTicksPerDay = 86400 * kTicksPerSecond;
constexpr LONGLONG kSecondsPerDay = 86400;
// Days from 1601-01-01 (the FILETIME origin) to 1970-01-01 (the time_t origin).
constexpr LONGLONG kDaysFrom1601To1970 = 134774;
constexpr LONG kMinYear = 1601;
constexpr LONG kMaxYear = 30827;

bool IsLeapYear(LONGLONG y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(LONGLONG y, unsigned m) {
  static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return (m == 2 && IsLeapYear(y)) ? 29u : kDays[m - 1];
}

// Days since 1970-01-01 of year y, month m (1..12), day d, for any year.
LONGLONG DaysFromCivil(LONGLONG y, unsigned m, unsigned d) {
  y -= (m <= 2) ? 1 : 0;
  const LONGLONG era = (y >= 0 ? y : y - 399) / 400;
  const LONGLONG year_of_era = y - era * 400;                        // 0..399
  const LONGLONG shifted_month = (m > 2) ? m - 3 : m + 9;            // March = 0
  const LONGLONG day_of_year = (153 * shifted_month + 2) / 5 + d - 1;  // 0..365
  const LONGLONG day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

struct CivilDate {
  LONGLONG year;
  unsigned month;
  unsigned day;
};

CivilDate CivilFromDays(LONGLONG days) {
  days += 719468;
  const LONGLONG era = (days >= 0 ? days : days - 146096) / 146097;
  const LONGLONG day_of_era = days - era * 146097;  // 0..146096
  const LONGLONG year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const LONGLONG day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const LONGLONG shifted_month = (5 * day_of_year + 2) / 153;
  CivilDate date;
  date.day = static_cast<unsigned>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  date.month = static_cast<unsigned>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  date.year = year_of_era + era * 400 + (date.month <= 2 ? 1 : 0);
  return date;
}

// 0 = Sunday; 1970-01-01 was a Thursday.
WORD WeekdayFromDays(LONGLONG days) {
  LONGLONG r = (days + 4) % 7;
  if (r < 0) r += 7;
  return static_cast<WORD>(r);
}

LONGLONG FloorDiv(LONGLONG a, LONGLONG b) {
  LONGLONG q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Ticks since 1601-01-01 of a validated SYSTEMTIME (year kMinYear..kMaxYear).
bool SystemTimeToTicks(const SYSTEMTIME& st, LONGLONG* ticks) {
  if (st.wYear < kMinYear || st.wYear > kMaxYear) return false;
  if (st.wMonth < 1 || st.wMonth > 12) return false;
  if (st.wDay < 1 || st.wDay > DaysInMonth(st.wYear, st.wMonth)) return false;
  if (st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59 || st.wMilliseconds > 999) return false;
  const LONGLONG days = DaysFromCivil(st.wYear, st.wMonth, st.wDay) + kDaysFrom1601To1970;
  const LONGLONG seconds = days * kSecondsPerDay + st.wHour * 3600 + st.wMinute * 60 + st.wSecond;
  *ticks = seconds * kTicksPerSecond + st.wMilliseconds * kTicksPerMillisecond;
  return true;
}

// Any tick count from 0 on (every non-negative LONGLONG is a valid FILETIME).
bool TicksToSystemTime(LONGLONG ticks, SYSTEMTIME* st) {
  if (ticks < 0) return false;
  const LONGLONG days = ticks / kTicksPerDay;
  const LONGLONG rest = ticks % kTicksPerDay;
  const CivilDate date = CivilFromDays(days - kDaysFrom1601To1970);
  st->wYear = static_cast<WORD>(date.year);
  st->wMonth = static_cast<WORD>(date.month);
  st->wDay = static_cast<WORD>(date.day);
  st->wDayOfWeek = WeekdayFromDays(days - kDaysFrom1601To1970);
  st->wHour = static_cast<WORD>(rest / (3600 * kTicksPerSecond));
  st->wMinute = static_cast<WORD>(rest / kTicksPerMinute % 60);
  st->wSecond = static_cast<WORD>(rest / kTicksPerSecond % 60);
  st->wMilliseconds = static_cast<WORD>(rest / kTicksPerMillisecond % 1000);
  return true;
}

LONGLONG FileTimeToTicks(const FILETIME& ft) {
  return static_cast<LONGLONG>((static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

FILETIME TicksToFileTime(ULONGLONG ticks) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return ft;
}

// Transitions of the last years lie beyond the tick range; they saturate, which keeps every
// comparison with a valid tick count right.
LONGLONG SaturatingMultiply(LONGLONG a, LONGLONG b) {
  LONGLONG r = 0;
  if (__builtin_mul_overflow(a, b, &r)) return ((a < 0) != (b < 0)) ? INT64_MIN : INT64_MAX;
  return r;
}

LONGLONG SaturatingAdd(LONGLONG a, LONGLONG b) {
  LONGLONG r = 0;
  if (__builtin_add_overflow(a, b, &r)) return b < 0 ? INT64_MIN : INT64_MAX;
  return r;
}

// ---------------------------------------------------------------------------------------------
// Applying a TIME_ZONE_INFORMATION.

bool HasDaylightRules(const TIME_ZONE_INFORMATION& tzi) {
  return tzi.StandardDate.wMonth != 0 && tzi.DaylightDate.wMonth != 0;
}

// Real biases lie within a day; a larger one is refused rather than overflowing the arithmetic.
bool HasPlausibleBiases(const TIME_ZONE_INFORMATION& tzi) {
  constexpr LONG kLimit = 7 * 24 * 60;
  const auto plausible = [](LONG minutes) { return minutes >= -kLimit && minutes <= kLimit; };
  return plausible(tzi.Bias) && plausible(tzi.StandardBias) && plausible(tzi.DaylightBias);
}

// Local ticks of a transition rule in `year`: the yearly form (wYear 0: week wDay of the
// month, 5 = last, on weekday wDayOfWeek) or the absolute form (its month and day).
bool TransitionInYear(const SYSTEMTIME& rule, LONGLONG year, LONGLONG* ticks) {
  if (rule.wMonth < 1 || rule.wMonth > 12) return false;
  if (rule.wHour > 23 || rule.wMinute > 59 || rule.wSecond > 59 || rule.wMilliseconds > 999) return false;
  const unsigned month_days = DaysInMonth(year, rule.wMonth);
  unsigned day;
  if (rule.wYear == 0) {
    if (rule.wDay < 1 || rule.wDay > 5 || rule.wDayOfWeek > 6) return false;
    const WORD first_weekday = WeekdayFromDays(DaysFromCivil(year, rule.wMonth, 1));
    day = 1 + (rule.wDayOfWeek + 7 - first_weekday) % 7 + (rule.wDay - 1u) * 7;
    while (day > month_days) day -= 7;
  } else {
    if (rule.wDay < 1 || rule.wDay > month_days) return false;
    day = rule.wDay;
  }
  const LONGLONG days = DaysFromCivil(year, rule.wMonth, day) + kDaysFrom1601To1970;
  const LONGLONG seconds = days * kSecondsPerDay + rule.wHour * 3600LL + rule.wMinute * 60 + rule.wSecond;
  *ticks = SaturatingAdd(SaturatingMultiply(seconds, kTicksPerSecond), rule.wMilliseconds * kTicksPerMillisecond);
  return true;
}

LONGLONG YearOfTicks(LONGLONG ticks) {
  return CivilFromDays(FloorDiv(ticks, kTicksPerDay) - kDaysFrom1601To1970).year;
}

// Whether daylight time is in force at `ticks`, which are local wall-clock ticks when `local`
// is true and UTC ticks otherwise. The daylight period runs from DaylightDate (read on the
// standard clock) up to StandardDate (read on the daylight clock); when DaylightDate comes
// later in the year than StandardDate the period spans the new year.
bool IsDaylight(const TIME_ZONE_INFORMATION& tzi, LONGLONG ticks, bool local, bool* daylight) {
  *daylight = false;
  if (!HasPlausibleBiases(tzi)) return false;
  if (!HasDaylightRules(tzi)) return true;
  const LONGLONG standard_shift = (tzi.Bias + static_cast<LONGLONG>(tzi.StandardBias)) * kTicksPerMinute;
  const LONGLONG daylight_shift = (tzi.Bias + static_cast<LONGLONG>(tzi.DaylightBias)) * kTicksPerMinute;
  // The year is that of the local standard clock.
  const LONGLONG year = YearOfTicks(local ? ticks : ticks - standard_shift);
  LONGLONG start = 0;
  LONGLONG end = 0;
  if (!TransitionInYear(tzi.DaylightDate, year, &start) || !TransitionInYear(tzi.StandardDate, year, &end))
    return false;
  if (!local) {
    start = SaturatingAdd(start, standard_shift);
    end = SaturatingAdd(end, daylight_shift);
  }
  if (start < end)
    *daylight = start <= ticks && ticks < end;
  else
    *daylight = ticks >= start || ticks < end;
  return true;
}

LONGLONG BiasTicks(const TIME_ZONE_INFORMATION& tzi, bool daylight) {
  if (!HasDaylightRules(tzi)) return tzi.Bias * static_cast<LONGLONG>(kTicksPerMinute);
  const LONG extra = daylight ? tzi.DaylightBias : tzi.StandardBias;
  return (tzi.Bias + static_cast<LONGLONG>(extra)) * kTicksPerMinute;
}

// ---------------------------------------------------------------------------------------------
// The system zone, one year at a time.

struct OffsetSample {
  LONG minutes;  // east of UTC
  char name[16];
};

LONG RoundSecondsToMinutes(LONGLONG seconds) {
  return static_cast<LONG>(seconds >= 0 ? (seconds + 30) / 60 : -((-seconds + 30) / 60));
}

void CopyName(const char* from, char* to, size_t size) {
  std::strncpy(to, from != nullptr ? from : "", size - 1);
  to[size - 1] = '\0';
}

void NameToWide(const char* name, WCHAR* out) {
  size_t i = 0;
  for (; name[i] != '\0' && i < 31; ++i) out[i] = static_cast<WCHAR>(static_cast<unsigned char>(name[i]));
  out[i] = 0;
}

class SystemZone {
 public:
  bool RulesForYear(LONG year, TIME_ZONE_INFORMATION* tzi) {
    std::lock_guard<std::mutex> lock(mutex_);
    RefreshIfZoneChanged();
    Entry& entry = cache_[static_cast<unsigned>(year) % kCacheSize];
    if (!entry.filled || entry.year != year) {
      if (!Derive(year, &entry.tzi)) return false;
      entry.filled = true;
      entry.year = year;
    }
    *tzi = entry.tzi;
    return true;
  }

 private:
  static constexpr unsigned kCacheSize = 32;
  struct Entry {
    bool filled = false;
    LONG year = 0;
    TIME_ZONE_INFORMATION tzi{};
  };
  struct Transition {
    LONGLONG at;  // first second (time_t) of the new offset
    LONG before;
    LONG after;
  };

  void RefreshIfZoneChanged() {
    const char* tz = std::getenv("TZ");
    std::string key = tz != nullptr ? std::string("=") + tz : std::string();
    if (known_ && key == zone_key_) return;
    tzset();
    zone_key_ = std::move(key);
    known_ = true;
    lmt_checked_ = false;
    for (Entry& e : cache_) e.filled = false;
  }

  OffsetSample RawOffset(LONGLONG t) {
    OffsetSample s{0, {0}};
    const time_t tt = static_cast<time_t>(t);
    struct tm tm_buf;
    if (localtime_r(&tt, &tm_buf) == nullptr) return s;
    s.minutes = RoundSecondsToMinutes(tm_buf.tm_gmtoff);
    CopyName(tm_buf.tm_zone, s.name, sizeof s.name);
    return s;
  }

  static bool IsLocalMeanTime(const OffsetSample& s) { return std::strcmp(s.name, "LMT") == 0; }

  // The tz database counts local mean time before a place adopted standard time; Windows'
  // zone rules have no such era, so it is given the first standard time the place kept.
  OffsetSample Offset(LONGLONG t) {
    OffsetSample s = RawOffset(t);
    if (!IsLocalMeanTime(s)) return s;
    if (!lmt_checked_) FindFirstStandardTime(t);
    return lmt_has_replacement_ ? lmt_replacement_ : s;
  }

  void FindFirstStandardTime(LONGLONG lmt_instant) {
    lmt_checked_ = true;
    lmt_has_replacement_ = false;
    LONGLONG lo = lmt_instant;      // local mean time
    LONGLONG hi = 4102444800LL;     // 2100-01-01
    if (IsLocalMeanTime(RawOffset(hi))) return;
    while (hi - lo > 1) {
      const LONGLONG mid = lo + (hi - lo) / 2;
      if (IsLocalMeanTime(RawOffset(mid)))
        lo = mid;
      else
        hi = mid;
    }
    lmt_replacement_ = RawOffset(hi);
    lmt_has_replacement_ = true;
  }

  LONGLONG FirstSecondWithOffsetChange(LONGLONG lo, LONGLONG hi, LONG before) {
    // Offset(lo) == before, Offset(hi) != before.
    while (hi - lo > 1) {
      const LONGLONG mid = lo + (hi - lo) / 2;
      if (Offset(mid).minutes == before)
        lo = mid;
      else
        hi = mid;
    }
    return hi;
  }

  static SYSTEMTIME RuleFor(const Transition& tr) {
    const LONGLONG wall = tr.at + tr.before * 60LL;  // the clock just before the switch
    const LONGLONG days = FloorDiv(wall, kSecondsPerDay);
    const LONGLONG seconds = wall - days * kSecondsPerDay;
    const CivilDate date = CivilFromDays(days);
    SYSTEMTIME rule{};
    rule.wYear = 0;
    rule.wMonth = static_cast<WORD>(date.month);
    rule.wDayOfWeek = WeekdayFromDays(days);
    rule.wDay = static_cast<WORD>(date.day + 7 > DaysInMonth(date.year, date.month) ? 5 : (date.day - 1) / 7 + 1);
    rule.wHour = static_cast<WORD>(seconds / 3600);
    rule.wMinute = static_cast<WORD>(seconds / 60 % 60);
    rule.wSecond = static_cast<WORD>(seconds % 60);
    return rule;
  }

  static SYSTEMTIME StartOfYear(LONG year) {
    SYSTEMTIME rule{};
    rule.wYear = static_cast<WORD>(year);
    rule.wMonth = 1;
    rule.wDay = 1;
    return rule;
  }

  bool Derive(LONG year, TIME_ZONE_INFORMATION* tzi) {
    constexpr int kMaxTransitions = 8;
    Transition found[kMaxTransitions];
    int count = 0;
    const LONGLONG first = DaysFromCivil(year, 1, 1) * kSecondsPerDay - 2 * kSecondsPerDay;
    const LONGLONG last = DaysFromCivil(year + 1LL, 1, 1) * kSecondsPerDay + 2 * kSecondsPerDay;
    LONG previous = Offset(first).minutes;
    for (LONGLONG t = first + kSecondsPerDay; t <= last && count < kMaxTransitions; t += kSecondsPerDay) {
      const LONG current = Offset(t).minutes;
      if (current == previous) continue;
      const LONGLONG at = FirstSecondWithOffsetChange(t - kSecondsPerDay, t, previous);
      const LONGLONG wall_day = FloorDiv(at + previous * 60LL, kSecondsPerDay);
      if (CivilFromDays(wall_day).year == year) found[count++] = Transition{at, previous, Offset(at).minutes};
      previous = current;
    }

    std::memset(tzi, 0, sizeof *tzi);
    if (count == 0) {
      const OffsetSample only = Offset(DaysFromCivil(year, 7, 1) * kSecondsPerDay);
      tzi->Bias = -only.minutes;
      NameToWide(only.name, tzi->StandardName);
      NameToWide(only.name, tzi->DaylightName);
      return true;
    }

    // Standard time is the smaller offset of the year, daylight time the larger.
    LONG standard = found[0].before;
    LONG daylight = found[0].before;
    for (int i = 0; i < count; ++i) {
      if (found[i].after < standard) standard = found[i].after;
      if (found[i].after > daylight) daylight = found[i].after;
    }
    const Transition* into_daylight = nullptr;
    const Transition* into_standard = nullptr;
    for (int i = 0; i < count; ++i) {
      if (into_daylight == nullptr && found[i].after == daylight) into_daylight = &found[i];
      if (into_standard == nullptr && found[i].before == daylight) into_standard = &found[i];
    }
    tzi->Bias = -standard;
    tzi->StandardBias = 0;
    tzi->DaylightBias = -(daylight - standard);
    // A year that starts or ends in daylight time without switching there has that end of
    // the period at the start of the year (so the period runs to, or from, the year's edge).
    tzi->DaylightDate = into_daylight != nullptr ? RuleFor(*into_daylight) : StartOfYear(year);
    tzi->StandardDate = into_standard != nullptr ? RuleFor(*into_standard) : StartOfYear(year);
    const OffsetSample daylight_name =
        into_daylight != nullptr ? Offset(into_daylight->at) : Offset(into_standard->at - 1);
    const OffsetSample standard_name =
        into_standard != nullptr ? Offset(into_standard->at) : Offset(into_daylight->at - 1);
    NameToWide(standard_name.name, tzi->StandardName);
    NameToWide(daylight_name.name, tzi->DaylightName);
    return true;
  }

  std::mutex mutex_;
  std::string zone_key_;
  bool known_ = false;
  bool lmt_checked_ = false;
  bool lmt_has_replacement_ = false;
  OffsetSample lmt_replacement_{0, {0}};
  Entry cache_[kCacheSize];
};

SystemZone& TheSystemZone() {
  static SystemZone zone;
  return zone;
}

LONGLONG NowTicks() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return (static_cast<LONGLONG>(ts.tv_sec) + kDaysFrom1601To1970 * kSecondsPerDay) * kTicksPerSecond +
         ts.tv_nsec / 100;
}

// The bias in force now, in ticks, with the current rules; false if they are unknown.
bool CurrentBiasTicks(LONGLONG* bias) {
  TIME_ZONE_INFORMATION tzi;
  const DWORD id = GetTimeZoneInformation(&tzi);
  if (id == TIME_ZONE_ID_INVALID) return false;
  *bias = BiasTicks(tzi, id == TIME_ZONE_ID_DAYLIGHT);
  return true;
}

}  // namespace

EXTERN_C BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime) {
  if (lpSystemTime == nullptr || lpFileTime == nullptr) return FALSE;
  LONGLONG ticks = 0;
  if (!SystemTimeToTicks(*lpSystemTime, &ticks)) return FALSE;
  *lpFileTime = TicksToFileTime(static_cast<ULONGLONG>(ticks));
  return TRUE;
}

EXTERN_C BOOL WINAPI FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime) {
  if (lpFileTime == nullptr || lpSystemTime == nullptr) return FALSE;
  return TicksToSystemTime(FileTimeToTicks(*lpFileTime), lpSystemTime) ? TRUE : FALSE;
}

EXTERN_C void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime) {
  if (lpSystemTimeAsFileTime != nullptr) *lpSystemTimeAsFileTime = TicksToFileTime(static_cast<ULONGLONG>(NowTicks()));
}

EXTERN_C void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime) {
  if (lpSystemTime != nullptr) TicksToSystemTime(NowTicks(), lpSystemTime);
}

EXTERN_C void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime) {
  if (lpSystemTime == nullptr) return;
  const LONGLONG now = NowTicks();
  LONGLONG bias = 0;
  if (!CurrentBiasTicks(&bias)) bias = 0;
  TicksToSystemTime(now - bias, lpSystemTime);
}

EXTERN_C BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime) {
  if (lpFileTime == nullptr || lpLocalFileTime == nullptr) return FALSE;
  LONGLONG bias = 0;
  if (!CurrentBiasTicks(&bias)) return FALSE;
  const ULONGLONG utc = static_cast<ULONGLONG>(FileTimeToTicks(*lpFileTime));
  *lpLocalFileTime = TicksToFileTime(utc - static_cast<ULONGLONG>(bias));
  return TRUE;
}

EXTERN_C BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime) {
  if (lpLocalFileTime == nullptr || lpFileTime == nullptr) return FALSE;
  LONGLONG bias = 0;
  if (!CurrentBiasTicks(&bias)) return FALSE;
  const ULONGLONG local = static_cast<ULONGLONG>(FileTimeToTicks(*lpLocalFileTime));
  *lpFileTime = TicksToFileTime(local + static_cast<ULONGLONG>(bias));
  return TRUE;
}

EXTERN_C BOOL WINAPI GetTimeZoneInformationForYear(USHORT wYear, PDYNAMIC_TIME_ZONE_INFORMATION pdtzi,
                                                   LPTIME_ZONE_INFORMATION ptzi) {
  if (ptzi == nullptr || pdtzi != nullptr) return FALSE;
  if (wYear < 1 || wYear > kMaxYear) return FALSE;
  if (g_yearlyRulesForgotten.load()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  return TheSystemZone().RulesForYear(wYear, ptzi) ? TRUE : FALSE;
}

EXTERN_C DWORD WINAPI GetTimeZoneInformation(LPTIME_ZONE_INFORMATION lpTimeZoneInformation) {
  if (lpTimeZoneInformation == nullptr) return TIME_ZONE_ID_INVALID;
  const LONGLONG now = NowTicks();
  const time_t now_seconds = static_cast<time_t>(now / kTicksPerSecond - kDaysFrom1601To1970 * kSecondsPerDay);
  struct tm local;
  if (localtime_r(&now_seconds, &local) == nullptr) return TIME_ZONE_ID_INVALID;
  TIME_ZONE_INFORMATION tzi;
  if (!TheSystemZone().RulesForYear(local.tm_year + 1900, &tzi)) return TIME_ZONE_ID_INVALID;
  if (g_yearlyRulesForgotten.load()) {
    MarkName(tzi.StandardName);
    MarkName(tzi.DaylightName);
  }
  *lpTimeZoneInformation = tzi;
  if (!HasDaylightRules(tzi)) return TIME_ZONE_ID_UNKNOWN;
  bool daylight = false;
  if (!IsDaylight(tzi, now, false, &daylight)) return TIME_ZONE_ID_INVALID;
  return daylight ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}

namespace {

// Converts between UTC and the zone's local time (null: the system's zone), with the bias in
// force at that instant: from local time when `fromLocal`, else from UTC.
BOOL ConvertThroughZone(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME* from, LPSYSTEMTIME to,
                        bool fromLocal) {
  if (from == nullptr || to == nullptr) return FALSE;
  TIME_ZONE_INFORMATION current;
  if (zone == nullptr) {
    if (GetTimeZoneInformation(&current) == TIME_ZONE_ID_INVALID) return FALSE;
    zone = &current;
  }
  LONGLONG ticks = 0;
  if (!SystemTimeToTicks(*from, &ticks)) return FALSE;
  bool daylight = false;
  if (!IsDaylight(*zone, ticks, fromLocal, &daylight)) return FALSE;
  const LONGLONG bias = BiasTicks(*zone, daylight);
  return TicksToSystemTime(fromLocal ? ticks + bias : ticks - bias, to) ? TRUE : FALSE;
}

}  // namespace

EXTERN_C BOOL WINAPI SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* lpTimeZoneInformation,
                                                     const SYSTEMTIME* lpUniversalTime,
                                                     LPSYSTEMTIME lpLocalTime) {
  return ConvertThroughZone(lpTimeZoneInformation, lpUniversalTime, lpLocalTime, false);
}

EXTERN_C BOOL WINAPI TzSpecificLocalTimeToSystemTime(const TIME_ZONE_INFORMATION* lpTimeZoneInformation,
                                                     const SYSTEMTIME* lpLocalTime,
                                                     LPSYSTEMTIME lpUniversalTime) {
  return ConvertThroughZone(lpTimeZoneInformation, lpLocalTime, lpUniversalTime, true);
}

namespace tvx::platform::hooks {

void ForgetYearlyZoneRules(bool forget) { g_yearlyRulesForgotten.store(forget); }

}  // namespace tvx::platform::hooks
