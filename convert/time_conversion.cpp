#include "convert/time_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

#include "com/error_info.h"

namespace tvx::convert {

namespace {

constexpr LONGLONG kMillisecondsPerDay = 86400000;
constexpr ULONGLONG kTicksPerDay = 864000000000ULL;
constexpr ULONGLONG kLastFileTime = 0x7FFFFFFFFFFFFFFFULL;

// DATE day numbers of 0100-01-01 and 9999-12-31, and the last DATE, 9999-12-31 23:59:59.999.
constexpr LONGLONG kFirstDateDay = -657434;
constexpr LONGLONG kLastDateDay = 2958465;
constexpr DATE kLastDate = 2958465.0 + 86399999.0 / 86400000.0;

// Days from 1970-01-01 to 1899-12-30, the DATE origin.
constexpr LONGLONG kDateOriginFrom1970 = -25569;

bool IsLeapYear(LONGLONG y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

WORD DaysInMonth(LONGLONG y, WORD m) {
  static const WORD kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return (m == 2 && IsLeapYear(y)) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
LONGLONG DaysFromCivil(LONGLONG y, LONGLONG m, LONGLONG d) {
  y -= (m <= 2) ? 1 : 0;
  const LONGLONG era = (y >= 0 ? y : y - 399) / 400;
  const LONGLONG year_of_era = y - era * 400;
  const LONGLONG day_of_year = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const LONGLONG day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

// The date of a day count since 1970-01-01, with its weekday (0 = Sunday).
void CivilFromDays(LONGLONG days, SYSTEMTIME* st) {
  LONGLONG weekday = (days + 4) % 7;  // 1970-01-01 was a Thursday
  if (weekday < 0) weekday += 7;
  days += 719468;
  const LONGLONG era = (days >= 0 ? days : days - 146096) / 146097;
  const LONGLONG day_of_era = days - era * 146097;
  const LONGLONG year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const LONGLONG day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const LONGLONG shifted_month = (5 * day_of_year + 2) / 153;
  const LONGLONG month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  st->wYear = static_cast<WORD>(year_of_era + era * 400 + (month <= 2 ? 1 : 0));
  st->wMonth = static_cast<WORD>(month);
  st->wDay = static_cast<WORD>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  st->wDayOfWeek = static_cast<WORD>(weekday);
}

bool HasValidFields(const SYSTEMTIME& st, WORD first_year, WORD last_year) {
  if (st.wYear < first_year || st.wYear > last_year) return false;
  if (st.wMonth < 1 || st.wMonth > 12) return false;
  if (st.wDay < 1 || st.wDay > DaysInMonth(st.wYear, st.wMonth)) return false;
  return st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60 && st.wMilliseconds < 1000;
}

// The same wall-clock time `days` days later (or earlier).
SYSTEMTIME AddDays(const SYSTEMTIME& st, LONGLONG days) {
  SYSTEMTIME moved = st;
  CivilFromDays(DaysFromCivil(st.wYear, st.wMonth, st.wDay) + days, &moved);
  return moved;
}

ULONGLONG FileTimeTicks(const FILETIME& ft) {
  return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

FILETIME FileTimeFromTicks(ULONGLONG ticks) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return ft;
}

// The zone rules of one year (GetTimeZoneInformationForYear for the current zone), kept for
// the years asked for recently. Looking them up can take far longer than the conversion
// itself (half a millisecond under Wine, which reads them from the registry each time), and a
// data object converts thousands of timestamps at once. The cache is emptied whenever the
// current zone's own rules change, so a change of zone takes effect at the next conversion.
//
// Some zones have no yearly rules on the platform (Wine finds none for a zone its registry does
// not list, and says so for every year) while their current rules are known: those rules then
// stand for every year, as the platform's own local-time calls apply them.
class ZoneRulesCache {
 public:
  bool RulesForYear(WORD year, TIME_ZONE_INFORMATION* tzi) {
    TIME_ZONE_INFORMATION current;
    if (GetTimeZoneInformation(&current) == TIME_ZONE_ID_INVALID)
      return GetTimeZoneInformationForYear(year, nullptr, tzi) != FALSE;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!has_zone_ || std::memcmp(&current, &zone_, sizeof current) != 0) {
      zone_ = current;
      has_zone_ = true;
      for (Entry& entry : entries_) entry.filled = false;
    }
    Entry& entry = entries_[year % kEntries];
    if (!entry.filled || entry.year != year) {
      entry.filled = false;
      if (!GetTimeZoneInformationForYear(year, nullptr, &entry.tzi)) entry.tzi = current;
      entry.year = year;
      entry.filled = true;
    }
    *tzi = entry.tzi;
    return true;
  }

 private:
  static constexpr WORD kEntries = 16;
  struct Entry {
    bool filled = false;
    WORD year = 0;
    TIME_ZONE_INFORMATION tzi{};
  };
  std::mutex mutex_;
  bool has_zone_ = false;
  TIME_ZONE_INFORMATION zone_{};
  Entry entries_[kEntries];
};

bool RulesForYear(WORD year, TIME_ZONE_INFORMATION* tzi) {
  static ZoneRulesCache cache;
  return cache.RulesForYear(year, tzi);
}

// UTC to local with the rules of the local year: an instant near the turn of the year can be
// local time of the neighbouring year, whose rules then decide.
bool UtcToLocal(const SYSTEMTIME& utc, SYSTEMTIME* local) {
  TIME_ZONE_INFORMATION tzi;
  if (!RulesForYear(utc.wYear, &tzi)) return false;
  SYSTEMTIME wall;
  if (!SystemTimeToTzSpecificLocalTime(&tzi, &utc, &wall)) return false;
  if (wall.wYear != utc.wYear) {
    SYSTEMTIME again;
    if (RulesForYear(wall.wYear, &tzi) && SystemTimeToTzSpecificLocalTime(&tzi, &utc, &again) &&
        again.wYear == wall.wYear)
      wall = again;
  }
  *local = wall;
  return true;
}

// A NULL BSTR is Automation's empty string; the HDA server gets a real empty text for it.
LPWSTR EmptyText() {
  static OLECHAR empty[1] = {0};
  return empty;
}

}  // namespace

bool DateToSystemTime(DATE date, SYSTEMTIME* st) {
  if (st == nullptr) return false;
  if (!(date > static_cast<DATE>(kFirstDateDay - 1) && date < static_cast<DATE>(kLastDateDay + 1)))
    return false;  // also NaN
  const double whole = std::trunc(date);
  const double fraction = std::fabs(date - whole);  // exact
  LONGLONG day = static_cast<LONGLONG>(whole);
  LONGLONG milliseconds = std::llround(fraction * static_cast<double>(kMillisecondsPerDay));
  if (milliseconds >= kMillisecondsPerDay) {
    milliseconds -= kMillisecondsPerDay;
    ++day;
  }
  if (day < kFirstDateDay || day > kLastDateDay) return false;
  CivilFromDays(day + kDateOriginFrom1970, st);
  st->wHour = static_cast<WORD>(milliseconds / 3600000);
  st->wMinute = static_cast<WORD>(milliseconds / 60000 % 60);
  st->wSecond = static_cast<WORD>(milliseconds / 1000 % 60);
  st->wMilliseconds = static_cast<WORD>(milliseconds % 1000);
  return true;
}

bool SystemTimeToDate(const SYSTEMTIME& st, DATE* date) {
  if (date == nullptr || !HasValidFields(st, 100, 9999)) return false;
  const LONGLONG day = DaysFromCivil(st.wYear, st.wMonth, st.wDay) - kDateOriginFrom1970;
  const LONGLONG milliseconds =
      ((st.wHour * 60LL + st.wMinute) * 60 + st.wSecond) * 1000 + st.wMilliseconds;
  const double fraction = static_cast<double>(milliseconds) / static_cast<double>(kMillisecondsPerDay);
  *date = day >= 0 ? static_cast<double>(day) + fraction : static_cast<double>(day) - fraction;
  return true;
}

bool LocalSystemTimeToFileTime(const SYSTEMTIME& local, FILETIME* utc) {
  if (utc == nullptr || !HasValidFields(local, 1600, 30827)) return false;
  // The platform calls take no date before 1601, yet the last local day of 1600 holds instants
  // of 1601 west of UTC: that day is converted a day later and the result moved back.
  const bool in_1600 = local.wYear == 1600;
  if (in_1600 && !(local.wMonth == 12 && local.wDay == 31)) return false;
  const SYSTEMTIME wall = in_1600 ? AddDays(local, 1) : local;
  TIME_ZONE_INFORMATION tzi;
  if (!RulesForYear(wall.wYear, &tzi)) return false;
  SYSTEMTIME universal;
  if (!TzSpecificLocalTimeToSystemTime(&tzi, &wall, &universal)) return false;
  FILETIME ft;
  if (!SystemTimeToFileTime(&universal, &ft)) return false;
  ULONGLONG ticks = FileTimeTicks(ft);
  if (in_1600) {
    if (ticks < kTicksPerDay) return false;
    ticks -= kTicksPerDay;
  }
  *utc = FileTimeFromTicks(ticks);
  return true;
}

bool FileTimeToLocalSystemTime(const FILETIME& utc, SYSTEMTIME* local) {
  if (local == nullptr) return false;
  ULONGLONG ticks = FileTimeTicks(utc);
  if (ticks > kLastFileTime) return false;
  // Mirror of the case above: the first UTC day is converted a day later and moved back, so
  // that its local time may fall on 1600-12-31.
  const bool first_day = ticks < kTicksPerDay;
  if (first_day) ticks += kTicksPerDay;
  const FILETIME ft = FileTimeFromTicks(ticks);
  SYSTEMTIME universal;
  if (!FileTimeToSystemTime(&ft, &universal)) return false;
  SYSTEMTIME wall;
  if (!UtcToLocal(universal, &wall)) return false;
  *local = first_day ? AddDays(wall, -1) : wall;
  return true;
}

bool LocalDateToFileTime(DATE local, FILETIME* utc) {
  SYSTEMTIME st;
  return utc != nullptr && DateToSystemTime(local, &st) && LocalSystemTimeToFileTime(st, utc);
}

DATE FileTimeToLocalDate(const FILETIME& utc) {
  SYSTEMTIME st;
  DATE date = 0.0;
  if (FileTimeToLocalSystemTime(utc, &st)) return SystemTimeToDate(st, &date) ? date : kLastDate;
  // Either beyond the FILETIME calendar or the zone rules failed: in the second case the UTC
  // time is the nearest answer there is.
  if (FileTimeToSystemTime(&utc, &st) && SystemTimeToDate(st, &date)) return date;
  return kLastDate;
}

namespace {

constexpr LONGLONG kTicksPerMillisecond = 10000;
constexpr LONGLONG kTicksPerMinute = 600000000;
// Days from 1601-01-01, the FILETIME origin, to 1970-01-01 and to 1899-12-30, the DATE origin.
constexpr LONGLONG kDays1601To1970 = 134774;
constexpr LONGLONG kDays1601ToDateOrigin = 109205;

LONGLONG YearStartTicks(LONGLONG year) {
  return (DaysFromCivil(year, 1, 1) + kDays1601To1970) * static_cast<LONGLONG>(kTicksPerDay);
}

// The local wall-clock ticks at which a zone rule switches in `year`: the yearly form (wYear 0:
// week wDay of the month, 5 for the last, on weekday wDayOfWeek) or a date of that year.
bool RuleTicks(const SYSTEMTIME& rule, LONGLONG year, LONGLONG* ticks) {
  if (rule.wMonth < 1 || rule.wMonth > 12 || rule.wHour > 23 || rule.wMinute > 59 || rule.wSecond > 59 ||
      rule.wMilliseconds > 999)
    return false;
  const WORD month_days = DaysInMonth(year, rule.wMonth);
  LONGLONG day = rule.wDay;
  if (rule.wYear == 0) {
    if (rule.wDay < 1 || rule.wDay > 5 || rule.wDayOfWeek > 6) return false;
    SYSTEMTIME first{};
    CivilFromDays(DaysFromCivil(year, rule.wMonth, 1), &first);
    day = 1 + (rule.wDayOfWeek + 7 - first.wDayOfWeek) % 7 + (rule.wDay - 1) * 7;
    while (day > month_days) day -= 7;
  } else if (rule.wDay < 1 || rule.wDay > month_days) {
    return false;
  }
  const LONGLONG days = DaysFromCivil(year, rule.wMonth, day) + kDays1601To1970;
  const LONGLONG milliseconds =
      ((rule.wHour * 60LL + rule.wMinute) * 60 + rule.wSecond) * 1000 + rule.wMilliseconds;
  *ticks = days * static_cast<LONGLONG>(kTicksPerDay) + milliseconds * kTicksPerMillisecond;
  return true;
}

// Local minus UTC at one instant, as the platform converts it with the rules `tzi`.
bool PlatformOffset(const TIME_ZONE_INFORMATION& tzi, LONGLONG ticks, LONGLONG* offset) {
  const FILETIME utc = FileTimeFromTicks(static_cast<ULONGLONG>(ticks));
  SYSTEMTIME universal;
  SYSTEMTIME wall;
  FILETIME local;
  if (!FileTimeToSystemTime(&utc, &universal) ||
      !SystemTimeToTzSpecificLocalTime(&tzi, &universal, &wall) || !SystemTimeToFileTime(&wall, &local))
    return false;
  *offset = static_cast<LONGLONG>(FileTimeTicks(local)) - ticks;
  return true;
}

// What SystemTimeToDate makes of the local time `ticks` (whole milliseconds, within 100..9999).
DATE LocalTicksToDate(LONGLONG ticks) {
  const LONGLONG milliseconds = ticks / kTicksPerMillisecond;
  const LONGLONG day = milliseconds / kMillisecondsPerDay - kDays1601ToDateOrigin;
  const double fraction =
      static_cast<double>(milliseconds % kMillisecondsPerDay) / static_cast<double>(kMillisecondsPerDay);
  return day >= 0 ? static_cast<double>(day) + fraction : static_cast<double>(day) - fraction;
}

}  // namespace

DATE LocalDateConverter::ConvertOutsideDay(const FILETIME& utc) noexcept {
  const ULONGLONG raw = FileTimeTicks(utc);
  if (raw <= kLastFileTime && !direct_) {
    // Conversions read whole milliseconds (FileTimeToSystemTime drops the rest).
    const LONGLONG ticks = static_cast<LONGLONG>(raw) - static_cast<LONGLONG>(raw) % kTicksPerMillisecond;
    if ((ticks >= spanBegin_ && ticks < spanEnd_) || Select(ticks)) {
      const LONGLONG local = ticks + spanOffset_;
      if (local >= localBegin_ && local < localEnd_) {
        KeepDay(ticks, local);
        return LocalTicksToDate(local);
      }
    }
  }
  return FileTimeToLocalDate(utc);
}

// Keeps the local day of `local` (the local time of the UTC ticks `ticks` in the current span)
// as far as the span reaches into it. A local day lies within its local year, so the window
// needs no check of the year's range. Spans and offsets of whole milliseconds only (the zone
// rules give whole minutes); anything else keeps no day.
void LocalDateConverter::KeepDay(LONGLONG ticks, LONGLONG local) noexcept {
  dayBegin_ = dayEnd_ = 0;
  if (spanOffset_ % kTicksPerMillisecond != 0 || spanBegin_ % kTicksPerMillisecond != 0 ||
      spanEnd_ % kTicksPerMillisecond != 0)
    return;
  const LONGLONG offsetMs = spanOffset_ / kTicksPerMillisecond;
  const LONGLONG localMs = local / kTicksPerMillisecond;
  const LONGLONG localMidnight = localMs - localMs % kMillisecondsPerDay;
  const LONGLONG origin = localMidnight - offsetMs;  // UTC milliseconds
  const LONGLONG begin = std::max(origin, spanBegin_ / kTicksPerMillisecond);
  const LONGLONG end = std::min(origin + kMillisecondsPerDay, spanEnd_ / kTicksPerMillisecond);
  const LONGLONG day = localMs / kMillisecondsPerDay - kDays1601ToDateOrigin;
  if (begin < 0 || origin < 0 || begin > ticks / kTicksPerMillisecond || end <= ticks / kTicksPerMillisecond) return;
  dayOrigin_ = static_cast<ULONGLONG>(origin);
  dayNumber_ = static_cast<double>(day);
  dayBeforeOrigin_ = day < 0;
  dayBegin_ = static_cast<ULONGLONG>(begin);
  dayEnd_ = static_cast<ULONGLONG>(end);
}

bool LocalDateConverter::Select(LONGLONG ticks) noexcept {
  SYSTEMTIME st;
  const FILETIME ft = FileTimeFromTicks(static_cast<ULONGLONG>(ticks));
  if (!FileTimeToSystemTime(&ft, &st)) return false;
  const YearPlan* plan = PlanFor(st.wYear);
  if (!plan) return false;
  for (int i = 0; i < plan->spans; ++i) {
    if (ticks >= plan->begin[i] && ticks < plan->end[i]) {
      spanBegin_ = plan->begin[i];
      spanEnd_ = plan->end[i];
      spanOffset_ = plan->offset[i];
      localBegin_ = plan->yearBegin;
      localEnd_ = plan->yearEnd;
      return true;
    }
  }
  return false;
}

const LocalDateConverter::YearPlan* LocalDateConverter::PlanFor(WORD year) noexcept {
  for (int i = 0; i < planCount_; ++i) {
    if (plans_[i].year == year) return plans_[i].usable ? &plans_[i] : nullptr;
  }
  YearPlan& plan = plans_[nextPlan_];
  nextPlan_ = (nextPlan_ + 1) % kPlans;
  if (planCount_ < kPlans) ++planCount_;
  plan = YearPlan{};
  plan.year = year;
  // The last DATE year is left to FileTimeToLocalDate, as is the first UTC day (local times of
  // 1600 west of UTC).
  if (year > 9998) return nullptr;
  plan.yearBegin = YearStartTicks(year);
  plan.yearEnd = YearStartTicks(year + 1);
  const LONGLONG first = plan.yearBegin < static_cast<LONGLONG>(kTicksPerDay) ? kTicksPerDay : plan.yearBegin;

  TIME_ZONE_INFORMATION tzi;
  if (!RulesForYear(year, &tzi)) return nullptr;
  LONGLONG cuts[2];
  int cutCount = 0;
  if (tzi.StandardDate.wMonth != 0 && tzi.DaylightDate.wMonth != 0) {
    LONGLONG into_daylight = 0;
    LONGLONG into_standard = 0;
    if (!RuleTicks(tzi.DaylightDate, year, &into_daylight) || !RuleTicks(tzi.StandardDate, year, &into_standard))
      return nullptr;
    // The rules are read on the clock in force before each switch.
    into_daylight += (tzi.Bias + static_cast<LONGLONG>(tzi.StandardBias)) * kTicksPerMinute;
    into_standard += (tzi.Bias + static_cast<LONGLONG>(tzi.DaylightBias)) * kTicksPerMinute;
    for (LONGLONG cut : {into_daylight, into_standard}) {
      if (cut > first && cut < plan.yearEnd) cuts[cutCount++] = cut;
    }
    if (cutCount == 2 && cuts[1] < cuts[0]) std::swap(cuts[0], cuts[1]);
    if (cutCount == 2 && cuts[0] == cuts[1]) cutCount = 1;
  }
  LONGLONG begin = first;
  for (int i = 0; i <= cutCount; ++i) {
    const LONGLONG end = i < cutCount ? cuts[i] : plan.yearEnd;
    LONGLONG offset = 0;
    LONGLONG offset_at_end = 0;
    if (!PlatformOffset(tzi, begin, &offset) || !PlatformOffset(tzi, end - kTicksPerMillisecond, &offset_at_end) ||
        offset != offset_at_end)
      return nullptr;
    plan.begin[plan.spans] = begin;
    plan.end[plan.spans] = end;
    plan.offset[plan.spans] = offset;
    ++plan.spans;
    begin = end;
  }
  plan.usable = true;
  return &plan;
}

namespace {

// UTC minus local at one local instant, as the platform converts it with the rules `tzi`.
bool PlatformLocalOffset(const TIME_ZONE_INFORMATION& tzi, LONGLONG localTicks, LONGLONG* offset) {
  const FILETIME local = FileTimeFromTicks(static_cast<ULONGLONG>(localTicks));
  SYSTEMTIME wall;
  SYSTEMTIME universal;
  FILETIME utc;
  if (!FileTimeToSystemTime(&local, &wall) || !TzSpecificLocalTimeToSystemTime(&tzi, &wall, &universal) ||
      !SystemTimeToFileTime(&universal, &utc))
    return false;
  *offset = static_cast<LONGLONG>(FileTimeTicks(utc)) - localTicks;
  return true;
}

}  // namespace

bool UtcFileTimeConverter::Convert(DATE local, FILETIME* utc) noexcept {
  if (utc == nullptr) return false;
  // The local wall-clock time as DateToSystemTime reads it, in ticks since 1601.
  if (local > 0.0 && local < static_cast<DATE>(kLastDateDay)) {
    const double whole = std::trunc(local);
    LONGLONG day = static_cast<LONGLONG>(whole);
    LONGLONG milliseconds = std::llround((local - whole) * static_cast<double>(kMillisecondsPerDay));
    if (milliseconds >= kMillisecondsPerDay) {
      milliseconds -= kMillisecondsPerDay;
      ++day;
    }
    const LONGLONG ticks = ((day + kDays1601ToDateOrigin) * kMillisecondsPerDay + milliseconds) * kTicksPerMillisecond;
    if ((ticks >= spanBegin_ && ticks < spanEnd_) || Select(ticks)) {
      const LONGLONG result = ticks + spanOffset_;
      if (result >= 0) {
        *utc = FileTimeFromTicks(static_cast<ULONGLONG>(result));
        return true;
      }
    }
  }
  return LocalDateToFileTime(local, utc);
}

bool UtcFileTimeConverter::Select(LONGLONG localTicks) noexcept {
  SYSTEMTIME st;
  const FILETIME ft = FileTimeFromTicks(static_cast<ULONGLONG>(localTicks));
  if (!FileTimeToSystemTime(&ft, &st)) return false;
  const YearPlan* plan = PlanFor(st.wYear);
  if (!plan) return false;
  for (int i = 0; i < plan->spans; ++i) {
    if (localTicks >= plan->begin[i] && localTicks < plan->end[i]) {
      spanBegin_ = plan->begin[i];
      spanEnd_ = plan->end[i];
      spanOffset_ = plan->offset[i];
      return true;
    }
  }
  return false;
}

const UtcFileTimeConverter::YearPlan* UtcFileTimeConverter::PlanFor(WORD year) noexcept {
  for (int i = 0; i < planCount_; ++i) {
    if (plans_[i].year == year) return plans_[i].usable ? &plans_[i] : nullptr;
  }
  YearPlan& plan = plans_[nextPlan_];
  nextPlan_ = (nextPlan_ + 1) % kPlans;
  if (planCount_ < kPlans) ++planCount_;
  plan = YearPlan{};
  plan.year = year;
  // 1601 (local times whose instant may lie before the FILETIME range) and the last DATE year
  // are left to LocalDateToFileTime.
  if (year < 1602 || year > 9998) return nullptr;
  const LONGLONG yearBegin = YearStartTicks(year);
  const LONGLONG yearEnd = YearStartTicks(year + 1);
  TIME_ZONE_INFORMATION tzi;
  if (!RulesForYear(year, &tzi)) return nullptr;
  LONGLONG cuts[2];
  int cutCount = 0;
  if (tzi.StandardDate.wMonth != 0 && tzi.DaylightDate.wMonth != 0) {
    // Daylight time runs from DaylightDate, read on the standard clock, up to StandardDate, read
    // on the daylight clock: local wall-clock times both.
    LONGLONG into_daylight = 0;
    LONGLONG into_standard = 0;
    if (!RuleTicks(tzi.DaylightDate, year, &into_daylight) || !RuleTicks(tzi.StandardDate, year, &into_standard))
      return nullptr;
    for (LONGLONG cut : {into_daylight, into_standard}) {
      if (cut > yearBegin && cut < yearEnd) cuts[cutCount++] = cut;
    }
    if (cutCount == 2 && cuts[1] < cuts[0]) std::swap(cuts[0], cuts[1]);
    if (cutCount == 2 && cuts[0] == cuts[1]) cutCount = 1;
  }
  LONGLONG begin = yearBegin;
  for (int i = 0; i <= cutCount; ++i) {
    const LONGLONG end = i < cutCount ? cuts[i] : yearEnd;
    LONGLONG offset = 0;
    LONGLONG offset_at_end = 0;
    if (!PlatformLocalOffset(tzi, begin, &offset) ||
        !PlatformLocalOffset(tzi, end - kTicksPerMillisecond, &offset_at_end) || offset != offset_at_end)
      return nullptr;
    plan.begin[plan.spans] = begin;
    plan.end[plan.spans] = end;
    plan.offset[plan.spans] = offset;
    ++plan.spans;
    begin = end;
  }
  plan.usable = true;
  return &plan;
}

namespace {

HRESULT RefuseTimeArgument(LPCOLESTR name, LPCOLESTR problem) noexcept {
  com::MessageText text;
  text.Append(name ? name : OLESTR("time argument")).Append(OLESTR(": ")).Append(problem);
  return com::ReportError(E_INVALIDARG, text);
}

}  // namespace

HRESULT ReadTimeArgument(LPCOLESTR name, const VARIANT* argument, OPCHDA_TIME* time) {
  if (argument == nullptr || time == nullptr) return E_INVALIDARG;
  // The whole 16-bit vt: VT_BYREF and VT_ARRAY forms are different types and are refused.
  switch (V_VT(argument)) {
    case VT_BSTR:
      time->bString = TRUE;
      time->szTime = V_BSTR(argument) != nullptr ? V_BSTR(argument) : EmptyText();
      time->ftTime = FILETIME{};
      return S_OK;
    case VT_DATE: {
      FILETIME utc;
      if (!LocalDateToFileTime(V_DATE(argument), &utc)) {
        return RefuseTimeArgument(name, OLESTR("the date is outside the range the historian's times can hold"));
      }
      time->bString = FALSE;
      time->szTime = nullptr;
      time->ftTime = utc;
      return S_OK;
    }
    default:
      return RefuseTimeArgument(
          name, OLESTR("expected a date or a time text such as NOW-1H (a Date or a String, passed by value)"));
  }
}

HRESULT ReadOptionalEndTimeArgument(LPCOLESTR name, const VARIANT* argument, OPCHDA_TIME* time) {
  if (argument == nullptr || time == nullptr) return E_INVALIDARG;
  *time = OPCHDA_TIME{};
  if (V_VT(argument) == VT_BSTR && SysStringLen(V_BSTR(argument)) == 0) return S_OK;
  return ReadTimeArgument(name, argument, time);
}

}  // namespace tvx::convert
