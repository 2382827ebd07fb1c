// The sample historian's processed values: the resample interval of a processed read, the
// values at given times, and the aggregates over one interval of a sorted raw series.
//
// Definitions, for an interval [s, e) of a series sorted by time (the last interval of a read
// may be shorter than the others; it counts with its own length e - s):
//
// - Quality classes: good when (q & 0xC0) == 0xC0, bad when (q & 0xC0) == 0, uncertain
//   otherwise. "Worse" compares the classes (bad < uncertain < good), then the codes.
// - The value at a time t (ReadAtTime, and Interpolative at s): the raw value stamped t if there
//   is one (the first of them); else, between two raw values, the line through them for numeric
//   non-stepped items (VT_R8, quality good when both ends are good, else the worse of the two),
//   or the earlier value held for stepped and text items (its own quality); before the first
//   and after the last raw value there is none: VT_EMPTY with quality 0. Interpolation uses the
//   neighbouring raw values whatever their quality.
// - Raw-value aggregates look at the raw values with s <= t < e. Average, StDev, Variance,
//   Minimum, Maximum, Delta, Range and Count take the good values only; Start, End and
//   WorstQuality take every value. Average is the arithmetic mean; StDev and Variance are the
//   sample forms (divided by n - 1), so they need two good values; Delta is the last good value
//   minus the first; Range the maximum minus the minimum; Minimum and Maximum are the raw value
//   (in the item's own type), the earliest one on a tie. Start and End are the first and last
//   raw values, with their own qualities.
// - Time-weighted aggregates (Total, TimeAverage) integrate a curve made of the good values
//   only: the bad and uncertain values are skipped and the good values around them joined,
//   linearly for non-stepped items, held for stepped ones. The curve starts at the first good
//   value of the history and ends at its last, so the part of an interval that it covers runs
//   from max(s, first) to min(e, last); at s and e it uses the value interpolated between the
//   good values on either side (the bounding values). Total is the integral in value·seconds,
//   TimeAverage that integral divided by the covered seconds; an interval with no covered time
//   has neither.
// - DurationGood and DurationBad are the seconds of the interval during which the latest raw
//   value at or before that instant was good, or bad (uncertain counts as neither); the history
//   runs from its first raw value to its last. PercentGood and PercentBad are those durations
//   as a percentage of the interval's length e - s. An interval that the history does not reach
//   has none of the four.
// - Result qualities: Count, WorstQuality and the four durations and percentages are good; a
//   value computed from good values (Average … Range, Total, TimeAverage, Minimum, Maximum) is
//   good when every raw value of the interval was good and uncertain (0x40) when some were left
//   out. Without data a result is VT_EMPTY with quality 0, except Count, which is 0.
// - Timestamps: the interval's start, except MinimumActualTime and MaximumActualTime, which are
//   stamped with the time of the raw value they return.
// - Value types: Count and WorstQuality VT_I4; Minimum, Maximum (and their ActualTime forms),
//   Start, End and an exact or held Interpolative value the raw value itself; everything else
//   VT_R8.
#pragma once

#include <windows.h>

#include <cstddef>

#include "opchda.h"

namespace tvx::sim {

// Aggregate identifiers, in the standard numbering.
enum : DWORD {
  kAggregateInterpolative = 1,
  kAggregateTotal = 2,
  kAggregateAverage = 3,
  kAggregateTimeAverage = 4,
  kAggregateCount = 5,
  kAggregateStDev = 6,
  kAggregateMinimumActualTime = 7,
  kAggregateMinimum = 8,
  kAggregateMaximumActualTime = 9,
  kAggregateMaximum = 10,
  kAggregateStart = 11,
  kAggregateEnd = 12,
  kAggregateDelta = 13,
  kAggregateVariance = 17,
  kAggregateRange = 18,
  kAggregateDurationGood = 19,
  kAggregateDurationBad = 20,
  kAggregatePercentGood = 21,
  kAggregatePercentBad = 22,
  kAggregateWorstQuality = 23,
};

constexpr WORD kQualityGood = 0xC0;
constexpr WORD kQualityUncertain = 0x40;

bool IsGoodQuality(WORD quality) noexcept;

// True for the identifiers above.
bool IsKnownAggregate(DWORD aggregate) noexcept;
// True for the aggregates that compute with the values, and so need a numeric item.
bool IsNumericAggregate(DWORD aggregate) noexcept;

// A raw series sorted by ascending time (FILETIME ticks). Number() is called only for numeric
// items, and only by the numeric aggregates and the linear value at a time.
class RawSeries {
 public:
  virtual size_t Count() const noexcept = 0;
  virtual LONGLONG Time(size_t i) const noexcept = 0;
  virtual double Number(size_t i) const noexcept = 0;
  virtual WORD Quality(size_t i) const noexcept = 0;

 protected:
  ~RawSeries() = default;
};

// First index whose time is >= t (Count() when none).
size_t LowerBound(const RawSeries& series, LONGLONG t) noexcept;

struct AggregateValue {
  enum class Kind { Empty, Number, Integer, Raw };
  Kind kind = Kind::Empty;
  double number = 0;   // Kind::Number
  LONG integer = 0;    // Kind::Integer
  size_t rawIndex = 0; // Kind::Raw: the index of the raw value to copy
  LONGLONG time = 0;
  WORD quality = 0;
};

// The value at time t, stamped t. `stepped` holds the earlier value (pass true for text items).
AggregateValue ValueAtTime(const RawSeries& series, bool stepped, LONGLONG t) noexcept;

// The aggregate over [start, end) (start < end). An unknown identifier gives an empty value.
AggregateValue ComputeAggregate(DWORD aggregate, const RawSeries& series, bool stepped,
                                LONGLONG start, LONGLONG end) noexcept;

// The length of a resample interval in ticks. A text interval is a length text (see
// relative_time.h). A FILETIME interval is the conversion of a DATE taken as a local time: it is
// turned back into local wall-clock time with the same zone rules, and its length is the
// distance of that wall-clock time from the DATE origin, 1899-12-30 00:00, so that a DATE of N
// days is N days (as "ND" is) whatever offsets the zone gives the two points, and 1/1440 one
// minute. A length of 0 asks for one interval over the whole range. E_INVALIDARG for a text
// that does not parse and for a time before the origin or that cannot be made local.
HRESULT DecodeResampleInterval(const OPCHDA_TIME& interval, LONGLONG* ticks) noexcept;

// The most intervals one processed read computes per item.
constexpr size_t kMaxIntervals = size_t{1} << 22;

// The intervals of [min(a, b), max(a, b)) for an interval length: ceil(span / length), the last
// one partial; 1 for a length of 0 and a non-empty span; 0 for an empty span. E_INVALIDARG for a
// negative length or more than kMaxIntervals intervals.
HRESULT CountIntervals(LONGLONG a, LONGLONG b, LONGLONG length, size_t* count) noexcept;

}  // namespace tvx::sim
