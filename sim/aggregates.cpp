// Aggregates over one interval of a raw series; the definitions are in aggregates.h.
#include "sim/aggregates.h"

#include <cmath>

#include "convert/time_conversion.h"
#include "sim/relative_time.h"

namespace tvx::sim {
namespace {

// The largest size_t, so it can't be a real index. It is also what `0 - 1` gives in size_t, which
// GoodAtOrBefore relies on.
constexpr size_t kNone = static_cast<size_t>(-1);

// Only the top two bits of the low byte decide the class. Both 0x40 and 0x80 rank as uncertain
// (1), between bad (0) and good (2).
int QualityClass(WORD quality) {
  const WORD bits = quality & 0xC0;
  return bits == 0xC0 ? 2 : bits == 0 ? 0 : 1;
}

bool IsBadQuality(WORD quality) { return (quality & 0xC0) == 0; }

WORD Worse(WORD a, WORD b) {
  const int ca = QualityClass(a);
  const int cb = QualityClass(b);
  // The class must be compared before the code. Within one class the lower code wins, so 0x40
  // against 0x54 gives 0x40.
  if (ca != cb) return ca < cb ? a : b;
  return a < b ? a : b;
}

double Seconds(LONGLONG ticks) { return static_cast<double>(ticks) / static_cast<double>(kSecondTicks); }

// Kind and quality keep the struct's defaults, so an empty result carries quality 0.
AggregateValue Empty(LONGLONG time) {
  AggregateValue value;
  value.time = time;
  return value;
}

AggregateValue Number(double number, LONGLONG time, WORD quality) {
  AggregateValue value;
  value.kind = AggregateValue::Kind::Number;
  value.number = number;
  value.time = time;
  value.quality = quality;
  return value;
}

AggregateValue Integer(LONG integer, LONGLONG time) {
  AggregateValue value;
  value.kind = AggregateValue::Kind::Integer;
  value.integer = integer;
  value.time = time;
  value.quality = kQualityGood;
  return value;
}

// Only the index travels and the caller copies the value, so this form also serves text items. The
// quality is passed separately because Minimum and Maximum report the interval's quality, not that
// of the value itself.
AggregateValue Raw(size_t index, LONGLONG time, WORD quality) {
  AggregateValue value;
  value.kind = AggregateValue::Kind::Raw;
  value.rawIndex = index;
  value.time = time;
  value.quality = quality;
  return value;
}

// Everything the raw-value aggregates need, in one pass over [first, last).
struct RawSummary {
  size_t good = 0;
  size_t notGood = 0;
  double mean = 0;  // running mean and sum of squared deviations (Welford)
  double m2 = 0;
  size_t minIndex = kNone;
  size_t maxIndex = kNone;
  size_t firstGood = kNone;
  size_t lastGood = kNone;
  // Stays 0 for an empty range, which reads the same as a bad quality. A caller has to check that
  // the range held values before using it.
  WORD worst = 0;
};

// With `numeric` false, Number() is never called and mean, m2 and the two extreme indexes keep
// their initial values; the counts, the good indexes and the worst quality are still filled in.
RawSummary Summarise(const RawSeries& series, bool numeric, size_t first, size_t last) {
  RawSummary summary;
  for (size_t i = first; i < last; ++i) {
    const WORD quality = series.Quality(i);
    // The first quality seeds the result. Starting from the initial 0 would make every range
    // report 0, as nothing ranks below it.
    summary.worst = i == first ? quality : Worse(summary.worst, quality);
    if (!IsGoodQuality(quality)) {
      ++summary.notGood;
      continue;
    }
    if (summary.firstGood == kNone) summary.firstGood = i;
    summary.lastGood = i;
    // Counted before the mean is updated, so the divisor below is at least 1.
    ++summary.good;
    if (!numeric) continue;
    const double x = series.Number(i);
    // The deviation is taken before the mean moves and multiplied by the one after it. For 2, 4, 6
    // the mean goes 2, 3, 4 and m2 goes 0, 2, 8, so the sample variance is 8 / 2 = 4.
    const double delta = x - summary.mean;
    summary.mean += delta / static_cast<double>(summary.good);
    summary.m2 += delta * (x - summary.mean);
    // The strict comparisons here and below keep the earliest index on a tie. The kNone test comes
    // first so that Number() is never asked for that index.
    if (summary.minIndex == kNone || x < series.Number(summary.minIndex)) summary.minIndex = i;
    if (summary.maxIndex == kNone || x > series.Number(summary.maxIndex)) summary.maxIndex = i;
  }
  return summary;
}

// The last good index at or before i, and the first at or after i (kNone when there is none).
size_t GoodAtOrBefore(const RawSeries& series, size_t i) {
  // Tests i down to 0 without the unsigned counter passing below zero. For i = kNone, i + 1 wraps
  // to 0, so the loop doesn't run and kNone comes back without a read of the series.
  for (size_t k = i + 1; k-- > 0;) {
    if (IsGoodQuality(series.Quality(k))) return k;
  }
  return kNone;
}

size_t GoodAtOrAfter(const RawSeries& series, size_t i) {
  for (size_t k = i; k < series.Count(); ++k) {
    if (IsGoodQuality(series.Quality(k))) return k;
  }
  return kNone;
}

// The integral of the good-value curve over [a, b] (a < b, both inside the curve), in
// value·seconds.
double IntegrateGood(const RawSeries& series, bool stepped, LONGLONG a, LONGLONG b) {
  // LowerBound(a + 1) - 1 is the last raw value stamped at or before a, even when several share
  // that time. From there the search steps back to a good one, which starts the segment containing
  // a.
  size_t i = GoodAtOrBefore(series, LowerBound(series, a + 1) - 1);
  double total = 0;
  while (i != kNone) {
    // Each pass covers the stretch between two neighbouring good values. Whatever lies between
    // them is stepped over, which is how the curve joins across bad and uncertain values.
    const size_t j = GoodAtOrAfter(series, i + 1);
    if (j == kNone) break;
    const LONGLONG ti = series.Time(i);
    const LONGLONG tj = series.Time(j);
    const LONGLONG x = ti > a ? ti : a;
    const LONGLONG y = tj < b ? tj : b;
    // Also skips two good values with the same time, which would otherwise divide by zero in the
    // slope.
    if (x < y) {
      const double vi = series.Number(i);
      if (stepped) {
        total += vi * Seconds(y - x);
      } else {
        // The line is evaluated at the clipped ends and the trapezoid between them added. With 10
        // at 0 s, 20 at 10 s, a = 2 s and b = 6 s, fx is 12, fy is 16 and the area is 14 * 4 = 56.
        const double slope = (series.Number(j) - vi) / static_cast<double>(tj - ti);
        const double fx = vi + slope * static_cast<double>(x - ti);
        const double fy = vi + slope * static_cast<double>(y - ti);
        total += (fx + fy) / 2 * Seconds(y - x);
      }
    }
    if (tj >= b) break;
    i = j;
  }
  return total;
}

// Seconds of [a, b) under good and under bad raw qualities, each quality held from its value to
// the next; the history ends at its last value.
void QualityDurations(const RawSeries& series, LONGLONG a, LONGLONG b, double* good, double* bad) {
  *good = 0;
  *bad = 0;
  const size_t n = series.Count();
  size_t i = LowerBound(series, a + 1);
  // Begins at the value in force at a, or at the first value when none is that early.
  i = i == 0 ? 0 : i - 1;
  // The last raw value is never a segment's start, because nothing after it says how long it held.
  for (; i + 1 < n; ++i) {
    const LONGLONG ti = series.Time(i);
    if (ti >= b) break;
    const LONGLONG tj = series.Time(i + 1);
    const LONGLONG x = ti > a ? ti : a;
    const LONGLONG y = tj < b ? tj : b;
    if (x >= y) continue;
    // Uncertain time is added to neither sum, so good and bad together may fall short of b - a.
    const WORD quality = series.Quality(i);
    if (IsGoodQuality(quality)) *good += Seconds(y - x);
    else if (IsBadQuality(quality)) *bad += Seconds(y - x);
  }
}

}  // namespace

bool IsGoodQuality(WORD quality) noexcept { return (quality & 0xC0) == 0xC0; }

bool IsKnownAggregate(DWORD aggregate) noexcept {
  // The identifiers have a gap between Delta (13) and Variance (17), hence two ranges.
  return (aggregate >= kAggregateInterpolative && aggregate <= kAggregateDelta) ||
         (aggregate >= kAggregateVariance && aggregate <= kAggregateWorstQuality);
}

// ComputeAggregate uses this to decide whether Summarise may read numbers. Interpolative is not
// listed although its linear form reads them, so a text item depends on `stepped` being true
// there.
bool IsNumericAggregate(DWORD aggregate) noexcept {
  switch (aggregate) {
    case kAggregateTotal:
    case kAggregateAverage:
    case kAggregateTimeAverage:
    case kAggregateStDev:
    case kAggregateMinimumActualTime:
    case kAggregateMinimum:
    case kAggregateMaximumActualTime:
    case kAggregateMaximum:
    case kAggregateDelta:
    case kAggregateVariance:
    case kAggregateRange:
      return true;
    default:
      return false;
  }
}

size_t LowerBound(const RawSeries& series, LONGLONG t) noexcept {
  size_t first = 0;
  size_t count = series.Count();
  // Everything before `first` is earlier than t, and everything from first + count on is at or
  // after it. For times 10, 20, 20, 30 and t = 20 this ends at index 1, the first of the equal
  // stamps.
  while (count > 0) {
    const size_t half = count / 2;
    if (series.Time(first + half) < t) {
      first += half + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  return first;
}

AggregateValue ValueAtTime(const RawSeries& series, bool stepped, LONGLONG t) noexcept {
  const size_t n = series.Count();
  const size_t i = LowerBound(series, t);
  // Must precede the range check below: a t equal to the first stamp gives i = 0 and still has a
  // value.
  if (i < n && series.Time(i) == t) return Raw(i, t, series.Quality(i));
  if (i == 0 || i == n) return Empty(t);
  if (stepped) return Raw(i - 1, t, series.Quality(i - 1));
  // The search and the exact-match test leave t strictly between these two times, so t1 - t0 can't
  // be zero.
  const LONGLONG t0 = series.Time(i - 1);
  const LONGLONG t1 = series.Time(i);
  const double v0 = series.Number(i - 1);
  const double v1 = series.Number(i);
  const double value = v0 + (v1 - v0) * (static_cast<double>(t - t0) / static_cast<double>(t1 - t0));
  const WORD q0 = series.Quality(i - 1);
  const WORD q1 = series.Quality(i);
  const WORD quality = IsGoodQuality(q0) && IsGoodQuality(q1) ? kQualityGood : Worse(q0, q1);
  return Number(value, t, quality);
}

AggregateValue ComputeAggregate(DWORD aggregate, const RawSeries& series, bool stepped,
                                LONGLONG start, LONGLONG end) noexcept {
  if (aggregate == kAggregateInterpolative) return ValueAtTime(series, stepped, start);

  const size_t n = series.Count();
  if (aggregate == kAggregateTotal || aggregate == kAggregateTimeAverage) {
    // Unlike the raw-value aggregates, these can have a result for an interval without raw values,
    // as long as good values lie on both sides of it.
    const size_t firstGood = GoodAtOrAfter(series, 0);
    if (firstGood == kNone) return Empty(start);
    const size_t lastGood = GoodAtOrBefore(series, n - 1);
    const LONGLONG a = series.Time(firstGood) > start ? series.Time(firstGood) : start;
    const LONGLONG b = series.Time(lastGood) < end ? series.Time(lastGood) : end;
    if (a >= b) return Empty(start);
    // Only notGood is used from this pass, so the quality reflects raw values inside the interval,
    // not skipped ones outside it that the curve was joined across.
    const RawSummary summary = Summarise(series, false, LowerBound(series, start), LowerBound(series, end));
    const WORD quality = summary.notGood == 0 ? kQualityGood : kQualityUncertain;
    const double total = IntegrateGood(series, stepped, a, b);
    // The average divides by the covered time. With a stepped value of 5 whose history starts 4 s
    // into a 10 s interval, the total is 30 and the average 30 / 6 = 5.
    return Number(aggregate == kAggregateTotal ? total : total / Seconds(b - a), start, quality);
  }

  // Relies on the four identifiers being consecutive, which also leaves PercentBad as the only one
  // to reach the default below.
  if (aggregate >= kAggregateDurationGood && aggregate <= kAggregatePercentBad) {
    if (n == 0) return Empty(start);
    const LONGLONG a = series.Time(0) > start ? series.Time(0) : start;
    const LONGLONG b = series.Time(n - 1) < end ? series.Time(n - 1) : end;
    if (a >= b) return Empty(start);
    double good = 0;
    double bad = 0;
    QualityDurations(series, a, b, &good, &bad);
    // The whole interval, not just the part the history covers: 6 good seconds of 10 are 60
    // percent even if the history ends there. The start < end precondition keeps it above zero.
    const double length = Seconds(end - start);
    switch (aggregate) {
      case kAggregateDurationGood: return Number(good, start, kQualityGood);
      case kAggregateDurationBad: return Number(bad, start, kQualityGood);
      case kAggregatePercentGood: return Number(100 * good / length, start, kQualityGood);
      default: return Number(100 * bad / length, start, kQualityGood);
    }
  }

  if (!IsKnownAggregate(aggregate)) return Empty(start);

  const size_t first = LowerBound(series, start);
  const size_t last = LowerBound(series, end);
  if (aggregate == kAggregateStart) {
    return first < last ? Raw(first, start, series.Quality(first)) : Empty(start);
  }
  if (aggregate == kAggregateEnd) {
    return first < last ? Raw(last - 1, start, series.Quality(last - 1)) : Empty(start);
  }
  const RawSummary summary = Summarise(series, IsNumericAggregate(aggregate), first, last);
  // Count and WorstQuality are answered before the test for good values, since a count of 0 and
  // the worst of solely bad values are both valid results.
  if (aggregate == kAggregateCount) return Integer(static_cast<LONG>(summary.good), start);
  if (aggregate == kAggregateWorstQuality) {
    return first < last ? Integer(summary.worst, start) : Empty(start);
  }
  // Past this point a numeric aggregate has valid minimum, maximum, first and last good indexes.
  if (summary.good == 0) return Empty(start);

  const WORD quality = summary.notGood == 0 ? kQualityGood : kQualityUncertain;
  const double count = static_cast<double>(summary.good);
  switch (aggregate) {
    case kAggregateAverage:
      return Number(summary.mean, start, quality);
    case kAggregateStDev:
      if (summary.good < 2) return Empty(start);
      return Number(std::sqrt(summary.m2 / (count - 1)), start, quality);
    case kAggregateVariance:
      if (summary.good < 2) return Empty(start);
      return Number(summary.m2 / (count - 1), start, quality);
    case kAggregateMinimum:
      return Raw(summary.minIndex, start, quality);
    case kAggregateMinimumActualTime:
      return Raw(summary.minIndex, series.Time(summary.minIndex), quality);
    case kAggregateMaximum:
      return Raw(summary.maxIndex, start, quality);
    case kAggregateMaximumActualTime:
      return Raw(summary.maxIndex, series.Time(summary.maxIndex), quality);
    case kAggregateDelta:
      return Number(series.Number(summary.lastGood) - series.Number(summary.firstGood), start, quality);
    case kAggregateRange:
      return Number(series.Number(summary.maxIndex) - series.Number(summary.minIndex), start, quality);
    default:
      return Empty(start);
  }
}

HRESULT DecodeResampleInterval(const OPCHDA_TIME& interval, LONGLONG* ticks) noexcept {
  if (ticks == nullptr) return E_POINTER;
  if (interval.bString) {
    return ParseRelativeLength(interval.szTime != nullptr ? interval.szTime : OLESTR(""), ticks);
  }
  // Measured on the local clock: the UTC distance between the interval and DATE 0 would take in
  // every change of offset between 1899 and the interval's point (an hour for some lengths).
  constexpr LONGLONG kDateOriginTicks = 109205LL * 864000000000LL;  // 1899-12-30 00:00 from 1601
  SYSTEMTIME local;
  FILETIME wall;
  // SystemTimeToFileTime applies no zone offset, so the local clock fields become ticks as they
  // stand. A wall time of 1899-12-31 00:00 is 109206 days from 1601, which leaves a length of one
  // day.
  if (!convert::FileTimeToLocalSystemTime(interval.ftTime, &local) || !SystemTimeToFileTime(&local, &wall)) {
    return E_INVALIDARG;
  }
  const LONGLONG length =
      static_cast<LONGLONG>((static_cast<ULONGLONG>(wall.dwHighDateTime) << 32) | wall.dwLowDateTime) -
      kDateOriginTicks;
  if (length < 0) return E_INVALIDARG;
  *ticks = length;
  return S_OK;
}

HRESULT CountIntervals(LONGLONG a, LONGLONG b, LONGLONG length, size_t* count) noexcept {
  if (count == nullptr) return E_POINTER;
  if (length < 0) return E_INVALIDARG;
  // Subtracting as unsigned gives the right distance even where a signed difference would
  // overflow, and the order of a and b doesn't matter.
  const ULONGLONG span = a < b ? static_cast<ULONGLONG>(b) - static_cast<ULONGLONG>(a)
                               : static_cast<ULONGLONG>(a) - static_cast<ULONGLONG>(b);
  if (span == 0) {
    *count = 0;
    return S_OK;
  }
  // Handled before the division below, which would otherwise divide by zero.
  if (length == 0) {
    *count = 1;
    return S_OK;
  }
  const ULONGLONG step = static_cast<ULONGLONG>(length);
  // Rounds up without adding to span first, which could overflow. A span of 25 with a step of 10
  // gives 2 + 1 = 3, and a span of 30 gives 3.
  const ULONGLONG intervals = span / step + (span % step != 0 ? 1 : 0);
  // Checked while still 64 bits wide, so the cast to size_t can't cut the number off in a 32-bit
  // build.
  if (intervals > kMaxIntervals) return E_INVALIDARG;
  *count = static_cast<size_t>(intervals);
  return S_OK;
}

}  // namespace tvx::sim
