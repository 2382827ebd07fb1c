// Conversions between client DATEs, which mean local wall-clock time, and the UTC FILETIMEs of
// the HDA server, and the readers that turn a client's time argument into an OPCHDA_TIME.
//
// Every conversion applies the zone offset in force at the instant converted (the daylight
// saving of that date under the zone rules of its year, not the state at the moment of the
// call), keeps milliseconds, and covers every date from 1601 to 9999. Where the platform cannot
// give a year's rules but knows the zone's current ones, the current rules stand for that year.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include "opchda.h"

namespace tvx::convert {

// DATE <-> SYSTEMTIME, to the millisecond (the OLE calls round milliseconds away). A DATE
// counts days from 1899-12-30 00:00; for a negative DATE the fraction is the time of day
// measured forward from midnight of the day that the integer part names, so -1.25 is
// 1899-12-29 06:00. The range is 0100-01-01 to 9999-12-31 23:59:59.999. DateToSystemTime
// rounds to the nearest millisecond (a time that rounds to 24:00 is the next day's 00:00) and
// fills wDayOfWeek; SystemTimeToDate refuses an invalid field and does not read wDayOfWeek.
bool DateToSystemTime(DATE date, SYSTEMTIME* st);
bool SystemTimeToDate(const SYSTEMTIME& st, DATE* date);

// Local wall-clock time <-> UTC, with the zone rules of the local year. A local time in the hour
// skipped when daylight time starts is read as daylight time (so it lands an hour earlier than
// the standard reading would put it); one in the repeated hour when daylight time ends is read
// as its first, daylight, occurrence. Local times of 1600-12-31 are accepted where they are
// instants of 1601 (west of UTC), as are the 1600 local times of the first UTC hours of 1601.
// Both fail for an invalid field or an instant outside the FILETIME range (before 1601 UTC).
bool LocalSystemTimeToFileTime(const SYSTEMTIME& local, FILETIME* utc);
bool FileTimeToLocalSystemTime(const FILETIME& utc, SYSTEMTIME* local);

// A client DATE (local) to a FILETIME (UTC). Fails for a DATE out of the DATE range, NaN or an
// infinity, and for a local time whose instant lies before 1601-01-01 00:00 UTC.
bool LocalDateToFileTime(DATE local, FILETIME* utc);

// A FILETIME (UTC) to a client DATE (local). Reports no failure: an instant whose local time
// lies after the last DATE (9999-12-31 23:59:59.999), including every value from
// 0x8000000000000000 on, gives that last DATE, so "far future" markers keep their place in
// time order. Should the zone be unknown altogether (neither a year's rules nor the current
// ones can be read), the UTC time is returned unshifted.
DATE FileTimeToLocalDate(const FILETIME& utc);

// FileTimeToLocalDate for many timestamps at once, with the same result for each. The zone
// rules are read once per converter for each year its timestamps fall in, and each year's
// offsets are laid out as the spans between its daylight-saving changes, so a conversion is a
// comparison and an addition. The spans are checked against the platform's own conversion at
// both ends; a year whose spans do not check out, the hours around a new year whose local
// time falls in the neighbouring year, and instants outside the DATE range go through
// FileTimeToLocalDate itself. Use one converter per call that hands out times (it keeps the
// zone rules it read), on one thread.
//
// The local day of the last timestamp converted is kept as a window of UTC milliseconds within
// one span, so that a timestamp of the same day (the common case of a reply's consecutive
// values) costs a division by a constant, two comparisons and the DATE arithmetic itself, done
// inline; the others go through the spans.
class LocalDateConverter {
 public:
  LocalDateConverter() noexcept = default;
  // For the times of `values` values: so few that laying out a year's spans would cost more than
  // converting each one by FileTimeToLocalDate, which the converter then does.
  explicit LocalDateConverter(ULONG values) noexcept : direct_(values <= kDirectValues) {}
  LocalDateConverter(const LocalDateConverter&) = delete;
  LocalDateConverter& operator=(const LocalDateConverter&) = delete;

  DATE Convert(const FILETIME& utc) noexcept {
    // Whole milliseconds, as every conversion reads them; FILETIMEs past the last one have more
    // milliseconds than any window reaches.
    const ULONGLONG ms = ((static_cast<ULONGLONG>(utc.dwHighDateTime) << 32) | utc.dwLowDateTime) / 10000;
    if (ms >= dayBegin_ && ms < dayEnd_) {
      // The same expression as for any other local time: the day, then the time of day as a
      // fraction measured away from DATE 0.
      const double fraction = static_cast<double>(ms - dayOrigin_) / 86400000.0;
      return dayBeforeOrigin_ ? dayNumber_ - fraction : dayNumber_ + fraction;
    }
    return ConvertOutsideDay(utc);
  }

 private:
  // One UTC year: its offsets (local = UTC + offset, in 100-ns ticks) over up to three spans.
  struct YearPlan {
    WORD year = 0;
    bool usable = false;
    int spans = 0;
    LONGLONG begin[3] = {};
    LONGLONG end[3] = {};
    LONGLONG offset[3] = {};
    LONGLONG yearBegin = 0;  // the year's ticks, also the range a local time must stay in
    LONGLONG yearEnd = 0;
  };

  DATE ConvertOutsideDay(const FILETIME& utc) noexcept;
  bool Select(LONGLONG ticks) noexcept;
  const YearPlan* PlanFor(WORD year) noexcept;
  void KeepDay(LONGLONG ticks, LONGLONG local) noexcept;

  static constexpr int kPlans = 4;
  static constexpr ULONG kDirectValues = 2;
  bool direct_ = false;
  YearPlan plans_[kPlans];
  int planCount_ = 0;
  int nextPlan_ = 0;
  // The span used last: UTC ticks [spanBegin_, spanEnd_), its offset and its year's range.
  LONGLONG spanBegin_ = 0;
  LONGLONG spanEnd_ = 0;
  LONGLONG spanOffset_ = 0;
  LONGLONG localBegin_ = 0;
  LONGLONG localEnd_ = 0;
  // The local day kept: UTC milliseconds [dayBegin_, dayEnd_) (empty at first), the UTC
  // millisecond of its local midnight, and its DATE day number and sign.
  ULONGLONG dayBegin_ = 0;
  ULONGLONG dayEnd_ = 0;
  ULONGLONG dayOrigin_ = 0;
  double dayNumber_ = 0;
  bool dayBeforeOrigin_ = false;
};

// LocalDateToFileTime for many client dates at once, with the same result for each: the zone
// rules of each local year are read once per converter and laid out as the spans between the
// year's daylight-saving changes (read on the local clock, so the skipped and repeated hours fall
// as LocalDateToFileTime puts them). Spans are checked against the platform's own conversion at
// both ends; anything else (a year whose spans do not check out, dates before 1601 or in the
// last DATE year) goes through LocalDateToFileTime itself. One converter per call, one thread.
class UtcFileTimeConverter {
 public:
  UtcFileTimeConverter() noexcept = default;
  UtcFileTimeConverter(const UtcFileTimeConverter&) = delete;
  UtcFileTimeConverter& operator=(const UtcFileTimeConverter&) = delete;

  bool Convert(DATE local, FILETIME* utc) noexcept;

 private:
  // One local year: UTC = local + offset, in 100-ns ticks, over up to three spans of local time.
  struct YearPlan {
    WORD year = 0;
    bool usable = false;
    int spans = 0;
    LONGLONG begin[3] = {};
    LONGLONG end[3] = {};
    LONGLONG offset[3] = {};
  };

  bool Select(LONGLONG localTicks) noexcept;
  const YearPlan* PlanFor(WORD year) noexcept;

  static constexpr int kPlans = 4;
  YearPlan plans_[kPlans];
  int planCount_ = 0;
  int nextPlan_ = 0;
  LONGLONG spanBegin_ = 0;  // local ticks [spanBegin_, spanEnd_) of the span used last
  LONGLONG spanEnd_ = 0;
  LONGLONG spanOffset_ = 0;
};

// A client's time argument to the record for the HDA server. The whole vt must be VT_BSTR or
// VT_DATE; anything else, VT_EMPTY and every VT_BYREF form included, gives E_INVALIDARG, as do
// a null pointer and a DATE that LocalDateToFileTime refuses.
//   VT_BSTR: bString TRUE, szTime the BSTR's own characters (not copied: valid while the
//            argument is), ftTime zero. The text is not looked at; an empty one is passed as it
//            is, and a NULL BSTR, which Automation treats as the empty string, as a pointer to
//            an empty string.
//   VT_DATE: bString FALSE, szTime NULL, ftTime the UTC time.
// The argument is never written to; on failure the record is left as it was, and a refusal is
// described as the argument `name`'s (com/error_info.h).
HRESULT ReadTimeArgument(LPCOLESTR name, const VARIANT* argument, OPCHDA_TIME* time);

// The same for an end time that may be left out: the record is zeroed first, and a VT_BSTR
// with an empty text (zero length or a NULL BSTR) leaves it all zero, which tells the HDA server
// that there is no end time.
HRESULT ReadOptionalEndTimeArgument(LPCOLESTR name, const VARIANT* argument, OPCHDA_TIME* time);

}  // namespace tvx::convert
