// Aggregates, values at a time and resample intervals of the sample historian, over a small
// series whose results are worked out by hand below.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "convert/time_conversion.h"
#include "sim/aggregates.h"
#include "sim/relative_time.h"
#include "support/leak_check.h"
#include "support/time_text.h"

namespace {

using namespace tvx::sim;
using Kind = AggregateValue::Kind;

// Checks the sample historian's calculations directly, with no server involved. Tests give times
// in seconds, which At() turns into ticks, and VectorSeries serves a list of Points through the
// RawSeries interface. ComputeAggregate and ValueAtTime work on such a series, and ExpectValue
// compares their results with an Expected. DecodeResampleInterval and CountIntervals need no
// series; their results are compared in the last test itself.
constexpr LONGLONG kBase = 1000 * kSecondTicks;
// Second 0 lies 1000 s after tick 0, so times before the series stay positive: At(-10) is 990 s in
// ticks.
LONGLONG At(double seconds) { return kBase + static_cast<LONGLONG>(seconds * kSecondTicks); }

struct Point {
  double seconds;
  double value;
  // In these tables 192 is good and 0 is bad; 64 appears on results worked out with a bad value
  // left out.
  WORD quality;
};

// Owns its points and serves them by position, which is also the index a Raw result refers to. The
// tests list their points in ascending time.
class VectorSeries final : public RawSeries {
 public:
  explicit VectorSeries(std::vector<Point> points) : points_(std::move(points)) {}
  size_t Count() const noexcept override { return points_.size(); }
  LONGLONG Time(size_t i) const noexcept override { return At(points_[i].seconds); }
  double Number(size_t i) const noexcept override { return points_[i].value; }
  WORD Quality(size_t i) const noexcept override { return points_[i].quality; }

 private:
  std::vector<Point> points_;
};

// Good values at 0, 10, 30 and 40 s, a bad spike at 20 s.
const VectorSeries& Sample() {
  // Built on first use and shared by the tests; being const, it cannot be changed by one test for
  // the next.
  static const VectorSeries series({{0, 1, 192}, {10, 3, 192}, {20, 100, 0}, {30, 5, 192}, {40, 2, 192}});
  return series;
}

// What a result should be: kind, the number / integer / raw index, its time and quality.
struct Expected {
  Kind kind;
  // For Raw this is a position, not the value found there: {R, 1, 10, 192} means point 1, whose
  // value is 3, stamped with second 10.
  double number;
  double seconds;
  WORD quality;
};

void ExpectValue(const AggregateValue& value, const Expected& expected, const char* what) {
  EXPECT_EQ(value.kind, expected.kind) << what;
  EXPECT_EQ(value.quality, expected.quality) << what;
  // Both times come from the same tick arithmetic, so they must match exactly, while computed
  // numbers get a small tolerance.
  EXPECT_EQ(value.time, At(expected.seconds)) << what;
  switch (expected.kind) {
    case Kind::Number: EXPECT_NEAR(value.number, expected.number, 1e-9) << what; break;
    case Kind::Integer: EXPECT_EQ(value.integer, static_cast<LONG>(expected.number)) << what; break;
    case Kind::Raw: EXPECT_EQ(value.rawIndex, static_cast<size_t>(expected.number)) << what; break;
    // There is no value to compare, but the time and quality checks above still apply: an empty
    // result carries the requested time and quality 0.
    case Kind::Empty: break;
  }
}

class AggregatesTest : public tvx::test::LeakCheckedTest {};

TEST_F(AggregatesTest, AllAggregatesOverFullPartialAndEmptyIntervals) {
  // Intervals are half-open: [0, 20) leaves out the spike at 20 s, so its results keep quality
  // 192. With stepped set, a value holds until the next one; otherwise a straight line joins them.
  struct Row {
    const char* what;
    DWORD aggregate;
    bool stepped;
    double start, end;
    Expected expected;
  };
  const Kind N = Kind::Number, I = Kind::Integer, R = Kind::Raw, E = Kind::Empty;
  // Totals are areas in value-seconds, with the line drawn from good value to good value. Over [0,
  // 20) the line from 3 at 10 s to 5 at 30 s passes 4 at 20 s, so the total is 20 + 35 = 55 and
  // the time average 55 / 20 = 2.75. Stepped, it is 10 + 30 = 40. Over [15, 35) it is 63.75 +
  // 21.25 = 85. Over [35, 60) only 5 s are covered: the total is 13.75 and the time average
  // divides by 5, but percent good divides by all 25 s, giving 20.
  const Row rows[] = {
      // [0, 20): two good values, 1 and 3.
      {"interpolative at a raw value", kAggregateInterpolative, false, 0, 20, {R, 0, 0, 192}},
      {"total, linear", kAggregateTotal, false, 0, 20, {N, 55, 0, 192}},
      {"total, stepped", kAggregateTotal, true, 0, 20, {N, 40, 0, 192}},
      {"average", kAggregateAverage, false, 0, 20, {N, 2, 0, 192}},
      {"time average", kAggregateTimeAverage, false, 0, 20, {N, 2.75, 0, 192}},
      {"count", kAggregateCount, false, 0, 20, {I, 2, 0, 192}},
      {"stdev (sample)", kAggregateStDev, false, 0, 20, {N, std::sqrt(2.0), 0, 192}},
      {"variance (sample)", kAggregateVariance, false, 0, 20, {N, 2, 0, 192}},
      {"minimum", kAggregateMinimum, false, 0, 20, {R, 0, 0, 192}},
      {"minimum actual time", kAggregateMinimumActualTime, false, 0, 20, {R, 0, 0, 192}},
      {"maximum", kAggregateMaximum, false, 0, 20, {R, 1, 0, 192}},
      {"maximum actual time", kAggregateMaximumActualTime, false, 0, 20, {R, 1, 10, 192}},
      {"start", kAggregateStart, false, 0, 20, {R, 0, 0, 192}},
      {"end", kAggregateEnd, false, 0, 20, {R, 1, 0, 192}},
      {"delta", kAggregateDelta, false, 0, 20, {N, 2, 0, 192}},
      {"range", kAggregateRange, false, 0, 20, {N, 2, 0, 192}},
      {"worst quality", kAggregateWorstQuality, false, 0, 20, {I, 192, 0, 192}},
      // [15, 35): the bad spike and one good value; the bad one is left out and marks the result.
      {"interpolative between a good and a bad value", kAggregateInterpolative, false, 15, 35, {N, 51.5, 15, 0}},
      {"interpolative held", kAggregateInterpolative, true, 15, 35, {R, 1, 15, 192}},
      {"total across the skipped spike", kAggregateTotal, false, 15, 35, {N, 85, 15, 64}},
      {"time average across the skipped spike", kAggregateTimeAverage, false, 15, 35, {N, 4.25, 15, 64}},
      {"average of one good value", kAggregateAverage, false, 15, 35, {N, 5, 15, 64}},
      {"count of good values", kAggregateCount, false, 15, 35, {I, 1, 15, 192}},
      {"stdev needs two values", kAggregateStDev, false, 15, 35, {E, 0, 15, 0}},
      {"start is the bad value", kAggregateStart, false, 15, 35, {R, 2, 15, 0}},
      {"end", kAggregateEnd, false, 15, 35, {R, 3, 15, 192}},
      {"worst quality", kAggregateWorstQuality, false, 15, 35, {I, 0, 15, 192}},
      {"duration good", kAggregateDurationGood, false, 15, 35, {N, 10, 15, 192}},
      {"duration bad", kAggregateDurationBad, false, 15, 35, {N, 10, 15, 192}},
      {"percent good", kAggregatePercentGood, false, 15, 35, {N, 50, 15, 192}},
      {"percent bad", kAggregatePercentBad, false, 15, 35, {N, 50, 15, 192}},
      // [35, 60): the history ends at 40 s.
      {"total up to the last value", kAggregateTotal, false, 35, 60, {N, 13.75, 35, 192}},
      {"time average over the covered part", kAggregateTimeAverage, false, 35, 60, {N, 2.75, 35, 192}},
      {"percent good of the whole interval", kAggregatePercentGood, false, 35, 60, {N, 20, 35, 192}},
      // A partial last interval of 3 s inside the history.
      {"duration of a partial interval", kAggregateDurationGood, false, 0, 3, {N, 3, 0, 192}},
      {"percent of a partial interval", kAggregatePercentGood, false, 0, 3, {N, 100, 0, 192}},
      // [50, 60) and [-10, 0): no data at all.
      {"interpolative after the last", kAggregateInterpolative, false, 50, 60, {E, 0, 50, 0}},
      {"total after the last", kAggregateTotal, false, 50, 60, {E, 0, 50, 0}},
      {"average after the last", kAggregateAverage, false, 50, 60, {E, 0, 50, 0}},
      {"count after the last", kAggregateCount, false, 50, 60, {I, 0, 50, 192}},
      {"minimum after the last", kAggregateMinimum, false, 50, 60, {E, 0, 50, 0}},
      {"start after the last", kAggregateStart, false, 50, 60, {E, 0, 50, 0}},
      {"worst quality after the last", kAggregateWorstQuality, false, 50, 60, {E, 0, 50, 0}},
      {"duration after the last", kAggregateDurationGood, false, 50, 60, {E, 0, 50, 0}},
      {"interpolative before the first", kAggregateInterpolative, false, -10, 0, {E, 0, -10, 0}},
      {"time average before the first", kAggregateTimeAverage, false, -10, 0, {E, 0, -10, 0}},
      {"percent bad before the first", kAggregatePercentBad, false, -10, 0, {E, 0, -10, 0}},
      {"unknown aggregate", 14, false, 0, 20, {E, 0, 0, 0}},
  };
  // The Interpolative rows differ from the totals: they use the direct neighbours, even a bad one.
  // At 15 s that gives (3 + 100) / 2 = 51.5 with quality 0. Durations let each value's quality
  // hold until the next value, so [15, 35) has 5 + 5 s good and 10 s bad.
  for (const Row& row : rows) {
    ExpectValue(ComputeAggregate(row.aggregate, Sample(), row.stepped, At(row.start), At(row.end)),
                row.expected, row.what);
  }
}

TEST_F(AggregatesTest, MinimumAndMaximumTiesTakeTheEarliestAndSkipBadValues) {
  // The good values tie at 4 (points 0 and 2) and at 9 (points 3 and 4). Were the bad -50 counted,
  // it would be the minimum and the range would be 59 instead of 9 - 4 = 5.
  const VectorSeries series({{0, 4, 192}, {1, -50, 0}, {2, 4, 192}, {3, 9, 192}, {4, 9, 192}});
  ExpectValue(ComputeAggregate(kAggregateMinimumActualTime, series, false, At(0), At(5)), {Kind::Raw, 0, 0, 64}, "min");
  // The ActualTime variants stamp the result with the point's own time, here 3 s, where the plain
  // ones use the interval start.
  ExpectValue(ComputeAggregate(kAggregateMaximumActualTime, series, false, At(0), At(5)), {Kind::Raw, 3, 3, 64}, "max");
  ExpectValue(ComputeAggregate(kAggregateRange, series, false, At(0), At(5)), {Kind::Number, 5, 0, 64}, "range");
}

TEST_F(AggregatesTest, ValueAtTime) {
  struct Row {
    const char* what;
    bool stepped;
    double at;
    // The time is the one asked for, even when a held raw value is older: at 35 s the stepped
    // result is point 3 from 30 s, stamped 35. Nothing is extended past the last point, so 40 s
    // gives point 4 but 40.5 s is empty even when stepped.
    Expected expected;
  } rows[] = {
      {"exact", false, 30, {Kind::Raw, 3, 30, 192}},
      {"linear between good values", false, 35, {Kind::Number, 3.5, 35, 192}},
      {"held", true, 35, {Kind::Raw, 3, 35, 192}},
      {"linear next to a bad value takes its quality", false, 25, {Kind::Number, 52.5, 25, 0}},
      {"before the first", false, -0.001, {Kind::Empty, 0, -0.001, 0}},
      {"after the last", true, 40.5, {Kind::Empty, 0, 40.5, 0}},
      {"at the last", true, 40, {Kind::Raw, 4, 40, 192}},
  };
  for (const Row& row : rows) ExpectValue(ValueAtTime(Sample(), row.stepped, At(row.at)), row.expected, row.what);
  const VectorSeries empty({});
  ExpectValue(ValueAtTime(empty, false, At(1)), {Kind::Empty, 0, 1, 0}, "empty series");
  // A count over no data is the integer 0, not an empty result.
  EXPECT_EQ(ComputeAggregate(kAggregateCount, empty, false, At(0), At(1)).integer, 0);
}

TEST_F(AggregatesTest, ResampleIntervalsAndTheirCount) {
  // A DATE interval arrives as the DATE read as a local time; one before DATE 0 has no length.
  OPCHDA_TIME interval{};
  // 10 / 1440 of a day is ten minutes past DATE 0, hence the 600 s expected below.
  ASSERT_TRUE(tvx::convert::LocalDateToFileTime(10.0 / 1440, &interval.ftTime));
  LONGLONG ticks = -1;
  EXPECT_EQ(DecodeResampleInterval(interval, &ticks), S_OK);
  EXPECT_EQ(ticks, 600 * kSecondTicks);
  ASSERT_TRUE(tvx::convert::LocalDateToFileTime(-1.0, &interval.ftTime));
  // Reset because the call above left 600 s here; the check after the failure shows that a refused
  // interval writes nothing.
  ticks = -1;
  EXPECT_EQ(DecodeResampleInterval(interval, &ticks), E_INVALIDARG);
  EXPECT_EQ(ticks, -1);

  OLECHAR text[] = OLESTR("1H30M");
  // From here the text decides and ftTime is ignored: it still holds the refused date, yet 1H30M
  // decodes to 3600 + 1800 = 5400 s.
  interval.bString = TRUE;
  interval.szTime = text;
  EXPECT_EQ(DecodeResampleInterval(interval, &ticks), S_OK);
  EXPECT_EQ(ticks, 5400 * kSecondTicks);
  // NOW names a moment and gives no length, so it cannot serve as an interval.
  OLECHAR bad[] = OLESTR("NOW");
  interval.szTime = bad;
  EXPECT_EQ(DecodeResampleInterval(interval, &ticks), E_INVALIDARG);
  interval.szTime = nullptr;
  EXPECT_EQ(DecodeResampleInterval(interval, &ticks), E_INVALIDARG);

  // A partial last interval counts: 25 by 10 gives 10 + 10 + 5, so 3, and the same with the ends
  // swapped. Equal ends give 0, length 0 makes the whole span one interval, and a negative length
  // is refused. Exactly kMaxIntervals is accepted, one more is not.
  struct Row {
    LONGLONG a, b, length;
    HRESULT hr;
    size_t count;
  } rows[] = {
      {0, 25, 10, S_OK, 3},  {25, 0, 10, S_OK, 3}, {0, 30, 10, S_OK, 3}, {0, 0, 10, S_OK, 0},
      {0, 25, 0, S_OK, 1},   {0, 25, -1, E_INVALIDARG, 99},
      {0, static_cast<LONGLONG>(kMaxIntervals), 1, S_OK, kMaxIntervals},
      {0, static_cast<LONGLONG>(kMaxIntervals) + 1, 1, E_INVALIDARG, 99},
      {0, 0x7FFFFFFFFFFFFFFFLL, 1, E_INVALIDARG, 99},
  };
  for (const Row& row : rows) {
    // Set afresh for each row; the refused rows expect 99, so a failure must leave the count
    // untouched.
    size_t count = 99;
    EXPECT_EQ(CountIntervals(row.a, row.b, row.length, &count), row.hr) << row.a << " " << row.b;
    EXPECT_EQ(count, row.count) << row.a << " " << row.b;
  }
}

}  // namespace
