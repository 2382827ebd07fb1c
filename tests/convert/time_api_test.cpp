// The system time calls that the conversions rest on, as Windows documents them. Run natively
// these check the platform layer; run under Wine they check that its answers are Windows' answers.
#include <cstring>

#include "support/leak_check.h"
#include "time_text.h"
#include "zone_fixture.h"

namespace {

using tvx::test::FileTimeOfTicks;
using tvx::test::FileTimeText;
using tvx::test::ParseTime;
using tvx::test::Ticks;
using tvx::test::TimeText;
using tvx::test::UtcFileTime;

// Pins down the Windows time calls with literal tables: the field checks and range of SYSTEMTIME
// and FILETIME, zone rules passed in explicitly, and the rules Windows holds for the zone of the
// process. Times are written as text, parsed by the support helpers, passed to one call and
// compared as text or as ticks, so a failure shows readable values. The suites up to
// AnyZoneLocalFileTime do not depend on the zone the process runs in; the four after it each need
// one particular zone and share ExpectRules for their per-year checks.
class FileTimeFields : public tvx::test::LeakCheckedTest {};

TEST_F(FileTimeFields, SystemTimeToFileTimeCountsFrom1601) {
  struct Case {
    const char* text;
    ULONGLONG ticks;
  };
  // A tick is 100 ns, so 1 ms is 10000 ticks. 1970 lies 134774 days, or 11644473600 seconds, after
  // 1601, which times 10000000 gives the third value. Year 30827 is the last that this call
  // accepts.
  const Case cases[] = {
      {"1601-01-01 00:00:00.000", 0},
      {"1601-01-01 00:00:00.001", 10000},
      {"1970-01-01 00:00:00.000", 116444736000000000ULL},
      {"2024-02-29 12:00:00.000", 133536816000000000ULL},
      {"30827-12-31 23:59:59.999", 0x7FFF35F4F06C58F0ULL},
  };
  for (const Case& c : cases) {
    SYSTEMTIME st = ParseTime(c.text);
    st.wDayOfWeek = 9;  // not read
    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&st, &ft)) << c.text;
    EXPECT_EQ(Ticks(ft), c.ticks) << c.text;
  }
}

// (February 29 of a common year is left out: Wine takes it, Windows refuses it.)
TEST_F(FileTimeFields, SystemTimeToFileTimeRefusesInvalidFields) {
  // Each text puts one field just outside its range, so a refusal can be traced to that field. The
  // first is one millisecond before the FILETIME epoch, and the last has 1000 milliseconds.
  const char* refused[] = {"1600-12-31 23:59:59.999", "2024-00-01 00:00:00.000", "2024-13-01 00:00:00.000",
                           "2024-01-00 00:00:00.000", "2024-04-31 00:00:00.000", "2024-01-01 24:00:00.000",
                           "2024-01-01 00:60:00.000", "2024-01-01 00:00:60.000", "2024-01-01 00:00:00.1000"};
  for (const char* text : refused) {
    const SYSTEMTIME st = ParseTime(text);
    // A recognisable value, so the check below shows that a refused call leaves the output alone.
    FILETIME ft = FileTimeOfTicks(0x1234);
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft)) << text;
    EXPECT_EQ(Ticks(ft), 0x1234u) << text;
  }
}

TEST_F(FileTimeFields, FileTimeToSystemTimeFillsEveryField) {
  struct Case {
    ULONGLONG ticks;
    const char* text;
    WORD weekday;
  };
  // The middle row adds 1.234 s and then 9999 ticks, one short of a further millisecond. The
  // expected .234 shows that the remainder is cut off, not rounded up. Weekdays count from Sunday
  // as 0, so 1 is a Monday and 4 a Thursday.
  const Case cases[] = {
      {0, "1601-01-01 00:00:00.000", 1},
      {133536816000000000ULL + 1234 * 10000 + 9999, "2024-02-29 12:00:01.234", 4},
      {0x7FFFFFFFFFFFFFFFULL, "30828-09-14 02:48:05.477", 4},
  };
  for (const Case& c : cases) {
    const FILETIME ft = FileTimeOfTicks(c.ticks);
    SYSTEMTIME st{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &st)) << c.text;
    EXPECT_EQ(TimeText(st), c.text);
    EXPECT_EQ(st.wDayOfWeek, c.weekday) << c.text;
  }
  // A FILETIME with its top bit set is refused; the last row above is the largest value that is
  // taken.
  for (ULONGLONG ticks : {0x8000000000000000ULL, 0xFFFFFFFFFFFFFFFFULL}) {
    const FILETIME ft = FileTimeOfTicks(ticks);
    SYSTEMTIME st{};
    EXPECT_FALSE(FileTimeToSystemTime(&ft, &st));
  }
}

TEST_F(FileTimeFields, ClockCallsAgree) {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  SYSTEMTIME system{};
  GetSystemTime(&system);
  FILETIME system_ft{};
  ASSERT_TRUE(SystemTimeToFileTime(&system, &system_ft));
  // Within two seconds; the SYSTEMTIME lost the sub-millisecond part.
  const auto difference = [](const FILETIME& a, const FILETIME& b) {
    // Subtracted as signed numbers, because the later reading can come out slightly smaller and an
    // unsigned difference would wrap to a huge value.
    return static_cast<LONGLONG>(Ticks(a)) - static_cast<LONGLONG>(Ticks(b));
  };
  // The second clock reading is cut to whole milliseconds, so it may fall behind the first by up
  // to 9999 ticks. The upper limit of 20000000 ticks is two seconds.
  EXPECT_GT(difference(system_ft, now), -10000);
  EXPECT_LT(difference(system_ft, now), 20000000);

  SYSTEMTIME local{};
  GetLocalTime(&local);
  FILETIME local_ft{};
  ASSERT_TRUE(SystemTimeToFileTime(&local, &local_ft));
  FILETIME shifted{};
  ASSERT_TRUE(FileTimeToLocalFileTime(&now, &shifted));
  // The same limits hold for local time only if GetLocalTime and FileTimeToLocalFileTime apply the
  // same current shift.
  EXPECT_GT(difference(local_ft, shifted), -10000);
  EXPECT_LT(difference(local_ft, shifted), 20000000);
}

// A zone given explicitly: the rules are applied to the year of the date converted.
class TzRules : public tvx::test::LeakCheckedTest {
 protected:
  // With year 0 the day is a week number, 1 to 5 with 5 meaning the last, and the weekday picks
  // the day in that week (0 is Sunday). With a real year the day is the day of the month.
  static SYSTEMTIME Rule(WORD year, WORD month, WORD day, WORD weekday, WORD hour) {
    SYSTEMTIME rule{};
    rule.wYear = year;
    rule.wMonth = month;
    rule.wDay = day;
    rule.wDayOfWeek = weekday;
    rule.wHour = hour;
    return rule;
  }
  // A failed call becomes the text "refused", so one comparison covers both outcomes.
  static std::string ToLocal(const TIME_ZONE_INFORMATION& tzi, const char* utc) {
    const SYSTEMTIME in = ParseTime(utc);
    SYSTEMTIME out{};
    return SystemTimeToTzSpecificLocalTime(&tzi, &in, &out) ? TimeText(out) : std::string("refused");
  }
  static std::string ToUtc(const TIME_ZONE_INFORMATION& tzi, const char* local) {
    const SYSTEMTIME in = ParseTime(local);
    SYSTEMTIME out{};
    return TzSpecificLocalTimeToSystemTime(&tzi, &in, &out) ? TimeText(out) : std::string("refused");
  }
};

// Southern hemisphere (UTC+10, summer from the first Sunday of October to the first Sunday of
// April): the daylight period spans the new year.
TEST_F(TzRules, DaylightPeriodAcrossTheNewYear) {
  // Biases are minutes added to local time to get UTC: -600 is UTC+10, and with the daylight -60
  // it is UTC+11. Each switch hour is on the clock in force before it. Summer time therefore ends
  // on April 7 at 03:00 UTC+11 and starts on October 6 at 02:00 UTC+10, both 16:00 UTC on the day
  // before.
  TIME_ZONE_INFORMATION tzi{};
  tzi.Bias = -600;
  tzi.DaylightBias = -60;
  tzi.DaylightDate = Rule(0, 10, 1, 0, 2);
  tzi.StandardDate = Rule(0, 4, 1, 0, 3);
  EXPECT_EQ(ToLocal(tzi, "2024-01-01 00:00:00.000"), "2024-01-01 11:00:00.000");
  EXPECT_EQ(ToLocal(tzi, "2024-07-01 00:00:00.000"), "2024-07-01 10:00:00.000");
  EXPECT_EQ(ToLocal(tzi, "2024-12-31 20:00:00.000"), "2025-01-01 07:00:00.000");
  EXPECT_EQ(ToLocal(tzi, "2024-04-06 15:59:59.999"), "2024-04-07 02:59:59.999");
  EXPECT_EQ(ToLocal(tzi, "2024-04-06 16:00:00.000"), "2024-04-07 02:00:00.000");
  EXPECT_EQ(ToLocal(tzi, "2024-10-05 15:59:59.999"), "2024-10-06 01:59:59.999");
  EXPECT_EQ(ToLocal(tzi, "2024-10-05 16:00:00.000"), "2024-10-06 03:00:00.000");
  EXPECT_EQ(ToUtc(tzi, "2024-01-01 11:00:00.000"), "2024-01-01 00:00:00.000");
  EXPECT_EQ(ToUtc(tzi, "2024-07-01 10:00:00.000"), "2024-07-01 00:00:00.000");
  EXPECT_EQ(ToUtc(tzi, "2024-04-07 02:30:00.000"), "2024-04-06 15:30:00.000");  // repeated: first
  EXPECT_EQ(ToUtc(tzi, "2024-04-07 03:00:00.000"), "2024-04-06 17:00:00.000");
  EXPECT_EQ(ToUtc(tzi, "2024-10-06 02:30:00.000"), "2024-10-05 15:30:00.000");  // skipped: daylight
}

// The absolute form names a month and day; StandardBias applies in standard time.
TEST_F(TzRules, AbsoluteDatesAndStandardBias) {
  TIME_ZONE_INFORMATION tzi{};
  tzi.Bias = -60;
  tzi.DaylightBias = -60;
  // March 31 and October 27 are the last Sundays of their months in 2024, written as plain dates.
  tzi.DaylightDate = Rule(2024, 3, 31, 0, 2);
  tzi.StandardDate = Rule(2024, 10, 27, 0, 3);
  EXPECT_EQ(ToLocal(tzi, "2024-03-31 00:59:59.999"), "2024-03-31 01:59:59.999");
  EXPECT_EQ(ToLocal(tzi, "2024-03-31 01:00:00.000"), "2024-03-31 03:00:00.000");
  EXPECT_EQ(ToLocal(tzi, "2024-07-01 12:00:00.000"), "2024-07-01 14:00:00.000");
  // In standard time the total bias is now -60 + 30 = -30, so local time is 30 minutes ahead of
  // UTC instead of 60.
  tzi.StandardBias = 30;
  EXPECT_EQ(ToLocal(tzi, "2024-01-15 12:00:00.000"), "2024-01-15 12:30:00.000");
  EXPECT_EQ(ToUtc(tzi, "2024-01-15 12:30:00.000"), "2024-01-15 12:00:00.000");
}

TEST_F(TzRules, RefusesInvalidInput) {
  TIME_ZONE_INFORMATION tzi{};
  tzi.Bias = 300;
  tzi.DaylightBias = -60;
  tzi.DaylightDate = Rule(0, 3, 6, 0, 2);  // there is no sixth week
  tzi.StandardDate = Rule(0, 11, 1, 0, 2);
  EXPECT_EQ(ToLocal(tzi, "2024-03-31 01:30:00.000"), "refused");
  // The zone is made valid again, so the refusals that follow come from the dates alone.
  tzi.DaylightDate = Rule(0, 3, 2, 0, 2);
  EXPECT_EQ(ToLocal(tzi, "2024-04-31 01:30:00.000"), "refused");
  EXPECT_EQ(ToLocal(tzi, "1601-01-01 00:00:00.000"), "refused");  // local time before 1601
  // Refused for its year, although 23:00 plus five hours would be 04:00 on 1601-01-01 in UTC.
  EXPECT_EQ(ToUtc(tzi, "1600-12-31 23:00:00.000"), "refused");
}

// The shift of FileTimeToLocalFileTime is the one in force now, for every date: the reason the
// conversions do not use it.
class AnyZoneLocalFileTime : public tvx::test::LeakCheckedTest {};

TEST_F(AnyZoneLocalFileTime, UsesTheCurrentBiasForEveryDate) {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  FILETIME now_local{};
  ASSERT_TRUE(FileTimeToLocalFileTime(&now, &now_local));
  // The unsigned difference wraps when local time is behind UTC, and the cast turns it back into a
  // negative shift.
  const LONGLONG shift = static_cast<LONGLONG>(Ticks(now_local) - Ticks(now));
  // A winter date, a summer date and one decades earlier: at least one differs from today in
  // season or year, yet all must get the same shift.
  for (const char* utc : {"2024-01-15 12:00:00.000", "2024-07-15 12:00:00.000", "1960-06-01 00:00:00.000"}) {
    const FILETIME ft = UtcFileTime(utc);
    FILETIME local{};
    ASSERT_TRUE(FileTimeToLocalFileTime(&ft, &local));
    EXPECT_EQ(static_cast<LONGLONG>(Ticks(local) - Ticks(ft)), shift) << utc;
    FILETIME back{};
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
    EXPECT_EQ(Ticks(back), Ticks(ft)) << utc;
  }
}

// The rules of one year of the current zone, as the day-in-month form gives them.
struct ExpectedRules {
  USHORT year;
  // Both biases are in minutes, with the sign Windows uses: negative is east of UTC.
  LONG bias;
  LONG daylight_bias;
  // Week 5 is the last of the month. Month 0 stands for a year without daylight saving.
  WORD standard_month, standard_week, standard_hour;
  WORD daylight_month, daylight_week, daylight_hour;
};

void ExpectRules(const ExpectedRules& e) {
  TIME_ZONE_INFORMATION tzi;
  // Filled with a non-zero pattern, so a field the call leaves unwritten cannot pass for an
  // expected zero.
  std::memset(&tzi, 0xCC, sizeof tzi);
  // A null zone argument selects the current zone. A failure here ends only this helper, and the
  // caller goes on to its next year.
  ASSERT_TRUE(GetTimeZoneInformationForYear(e.year, nullptr, &tzi)) << e.year;
  EXPECT_EQ(tzi.Bias, e.bias) << e.year;
  EXPECT_EQ(tzi.StandardBias, 0) << e.year;
  EXPECT_EQ(tzi.StandardDate.wMonth, e.standard_month) << e.year;
  EXPECT_EQ(tzi.DaylightDate.wMonth, e.daylight_month) << e.year;
  // Without daylight saving only the months, Bias and StandardBias are compared; the remaining
  // expected values are ignored.
  if (e.daylight_month == 0) return;
  EXPECT_EQ(tzi.DaylightBias, e.daylight_bias) << e.year;
  const SYSTEMTIME& s = tzi.StandardDate;
  const SYSTEMTIME& d = tzi.DaylightDate;
  EXPECT_EQ(s.wYear, 0) << e.year;
  EXPECT_EQ(s.wDayOfWeek, 0) << e.year;
  EXPECT_EQ(s.wDay, e.standard_week) << e.year;
  EXPECT_EQ(s.wHour, e.standard_hour) << e.year;
  // The fields are unsigned, so the sum is zero only if all three are.
  EXPECT_EQ(s.wMinute + s.wSecond + s.wMilliseconds, 0) << e.year;
  EXPECT_EQ(d.wYear, 0) << e.year;
  EXPECT_EQ(d.wDayOfWeek, 0) << e.year;
  EXPECT_EQ(d.wDay, e.daylight_week) << e.year;
  EXPECT_EQ(d.wHour, e.daylight_hour) << e.year;
  EXPECT_EQ(d.wMinute + d.wSecond + d.wMilliseconds, 0) << e.year;
}

class BerlinRules : public tvx::test::InZone<tvx::test::Berlin> {};
class NewYorkRules : public tvx::test::InZone<tvx::test::NewYork> {};
class TokyoRules : public tvx::test::InZone<tvx::test::Tokyo> {};
class UtcRules : public tvx::test::InZone<tvx::test::Utc> {};

// Last Sunday of March 02:00 to last Sunday of October 03:00.
TEST_F(BerlinRules, YearsWithTodaysRule) {
  for (USHORT year : {2024, 2040, 9999}) ExpectRules({year, -60, -60, 10, 5, 3, 3, 5, 2});
  TIME_ZONE_INFORMATION tzi{};
  const DWORD id = GetTimeZoneInformation(&tzi);
  // Which of the two comes back depends on the day the test is run, but a zone with daylight
  // saving must not report "unknown".
  EXPECT_TRUE(id == TIME_ZONE_ID_STANDARD || id == TIME_ZONE_ID_DAYLIGHT) << id;
  EXPECT_EQ(tzi.Bias, -60);
}

TEST_F(NewYorkRules, YearsBeforeAndAfter2007) {
  ExpectRules({2006, 300, -60, 10, 5, 2, 4, 1, 2});  // first Sunday of April to last of October
  for (USHORT year : {2007, 2024, 2040})
    ExpectRules({year, 300, -60, 11, 1, 2, 3, 2, 2});  // second Sunday of March to first of November
}

TEST_F(TokyoRules, NoDaylightSaving) {
  for (USHORT year : {1601, 1960, 2024, 2040, 9999}) ExpectRules({year, -540, 0, 0, 0, 0, 0, 0, 0});
  TIME_ZONE_INFORMATION tzi{};
  // This is the answer for a zone that has no switch dates.
  EXPECT_EQ(GetTimeZoneInformation(&tzi), TIME_ZONE_ID_UNKNOWN);
  EXPECT_EQ(tzi.Bias, -540);
  // A fixed result can be expected here because the current shift is nine hours all year round.
  const FILETIME ft = UtcFileTime("2024-07-15 12:00:00.000");
  FILETIME local{};
  ASSERT_TRUE(FileTimeToLocalFileTime(&ft, &local));
  EXPECT_EQ(FileTimeText(local), "2024-07-15 21:00:00.000");
}

TEST_F(UtcRules, NoOffsetAndNoDaylightSaving) {
  for (USHORT year : {1601, 2024, 9999}) ExpectRules({year, 0, 0, 0, 0, 0, 0, 0, 0});
  TIME_ZONE_INFORMATION tzi{};
  EXPECT_EQ(GetTimeZoneInformation(&tzi), TIME_ZONE_ID_UNKNOWN);
  const FILETIME ft = UtcFileTime("2024-07-15 12:00:00.000");
  FILETIME local{};
  ASSERT_TRUE(FileTimeToLocalFileTime(&ft, &local));
  EXPECT_EQ(Ticks(local), Ticks(ft));
}

}  // namespace
