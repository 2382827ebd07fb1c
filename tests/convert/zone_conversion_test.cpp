// Local DATE <-> UTC FILETIME in real zones. Each suite needs its process to run in one zone
// (the zone runs in CMakeLists.txt set TZ) and skips elsewhere; the AnyZone suite holds in
// every zone and runs in each of them.
//
// Only history on which the system tz database and the Windows zone data agree is asserted:
// New York's 2007 rule change, and years whose daylight saving (or its absence) both know.
#include <cmath>
#include <thread>
#include <vector>

#include "support/leak_check.h"
#include "support/zone_rules.h"
#include "time_text.h"
#include "zone_fixture.h"

namespace {

using tvx::convert::DateToSystemTime;
using tvx::convert::FileTimeToLocalDate;
using tvx::convert::FileTimeToLocalSystemTime;
using tvx::convert::LocalDateConverter;
using tvx::convert::LocalDateToFileTime;
using tvx::convert::LocalSystemTimeToFileTime;
using tvx::convert::ReadTimeArgument;
using tvx::convert::SystemTimeToDate;
using tvx::convert::UtcFileTimeConverter;
using tvx::test::DateOf;
using tvx::test::DateText;
using tvx::test::FileTimeOfTicks;
using tvx::test::FileTimeText;
using tvx::test::kTicksPerHour;
using tvx::test::kTicksPerMillisecond;
using tvx::test::LinearDays;
using tvx::test::Ticks;
using tvx::test::UtcFileTime;

// Runs text through FILETIME and DATE back to text, so a case table compares readable times and a
// failure prints them.
std::string LocalOf(const char* utc) { return DateText(FileTimeToLocalDate(UtcFileTime(utc))); }

// "refused" stands for a false return, which lets a table list refusals beside ordinary results.
std::string UtcOf(const char* local) {
  FILETIME ft{};
  return LocalDateToFileTime(DateOf(local), &ft) ? FileTimeText(ft) : std::string("refused");
}

struct Conversion {
  const char* from;
  const char* to;
};

// EXPECT rather than ASSERT, so one wrong row does not hide the rows after it.
void ExpectUtcToLocal(const std::vector<Conversion>& cases) {
  for (const Conversion& c : cases) EXPECT_EQ(LocalOf(c.from), c.to) << "UTC " << c.from;
}

void ExpectLocalToUtc(const std::vector<Conversion>& cases) {
  for (const Conversion& c : cases) EXPECT_EQ(UtcOf(c.from), c.to) << "local " << c.from;
}

class TokyoTime : public tvx::test::InZone<tvx::test::Tokyo> {};
class BerlinTime : public tvx::test::InZone<tvx::test::Berlin> {};
class NewYorkTime : public tvx::test::InZone<tvx::test::NewYork> {};
class UtcTime : public tvx::test::InZone<tvx::test::Utc> {};
class AnyZoneTime : public tvx::test::EitherZoneRules {};
TVX_WITH_EITHER_ZONE_RULES(AnyZoneTime);

// --- UTC+9 without daylight saving --------------------------------------------------------------

TEST_F(TokyoTime, ServerTimesKeepMillisecondsAndTheirYear) {
  // Nine hours are added throughout. The 1960 and 2040 rows lie outside the years a 32-bit time_t
  // covers from 1970 on, 15:00 on 31 December crosses into the next year, and 14:59:59.999 on the
  // last day of 9999 is the last instant that still fits. One millisecond later the result stops
  // at that same DATE.
  ExpectUtcToLocal({
      {"2002-03-01 12:00:00.750", "2002-03-01 21:00:00.750"},
      {"1960-06-01 00:00:00.000", "1960-06-01 09:00:00.000"},
      {"1965-03-05 05:07:09.250", "1965-03-05 14:07:09.250"},
      {"2040-01-01 00:00:00.000", "2040-01-01 09:00:00.000"},
      {"2040-07-01 00:00:00.000", "2040-07-01 09:00:00.000"},
      {"2024-12-31 15:00:00.000", "2025-01-01 00:00:00.000"},
      {"1601-01-01 00:00:00.000", "1601-01-01 09:00:00.000"},
      {"9999-12-31 14:59:59.999", "9999-12-31 23:59:59.999"},
      // Past the last DATE the result stays at the last DATE.
      {"9999-12-31 15:00:00.000", "9999-12-31 23:59:59.999"},
  });
}

TEST_F(TokyoTime, ClientDatesGoToTheServerAsUtc) {
  // Nine hours are taken off. 09:00 on 1601-01-01 is therefore FILETIME zero, and 08:59:59.999
  // would be one millisecond below it, which an unsigned tick count cannot hold, so it is refused
  // rather than wrapped.
  ExpectLocalToUtc({
      {"2002-03-01 21:00:00.000", "2002-03-01 12:00:00.000"},
      {"2002-03-01 21:00:00.750", "2002-03-01 12:00:00.750"},
      {"1960-06-01 09:00:00.000", "1960-06-01 00:00:00.000"},
      {"2040-07-01 09:00:00.000", "2040-07-01 00:00:00.000"},
      {"2025-01-01 08:59:59.999", "2024-12-31 23:59:59.999"},
      {"1601-01-01 09:00:00.000", "1601-01-01 00:00:00.000"},
      {"1601-01-01 08:59:59.999", "refused"},  // before 1601 in UTC
      {"1500-06-01 00:00:00.000", "refused"},
      {"9999-12-31 23:59:59.999", "9999-12-31 14:59:59.999"},
  });
}

// The local SYSTEMTIME (what an event's active-time text is made from) carries its weekday.
TEST_F(TokyoTime, LocalSystemTimeCarriesTheWeekday) {
  struct Case {
    const char* utc;
    const char* local;
    WORD weekday;
  };
  // Weekdays count from Sunday = 0. The second row separates the two calendars: 2024-12-31 is a
  // Tuesday (2) in UTC, but the local day is already Wednesday (3), so the weekday must come from
  // the local date.
  const Case cases[] = {{"2002-03-05 05:07:09.250", "2002-03-05 14:07:09.250", 2},
                        {"2024-12-31 15:00:00.000", "2025-01-01 00:00:00.000", 3},
                        {"1601-01-01 00:00:00.000", "1601-01-01 09:00:00.000", 1}};
  for (const Case& c : cases) {
    SYSTEMTIME local{};
    ASSERT_TRUE(FileTimeToLocalSystemTime(UtcFileTime(c.utc), &local)) << c.utc;
    EXPECT_EQ(tvx::test::TimeText(local), c.local);
    EXPECT_EQ(local.wDayOfWeek, c.weekday) << c.utc;
  }
}

// --- Central Europe --------------------------------------------------------------------------

TEST_F(BerlinTime, WinterAndSummerInstantsEachGetTheirOwnOffset) {
  // One hour is added in winter and two in summer, by the date converted and not by the season in
  // which the test runs. The 1601 row expects a full hour, not Berlin's local mean time, which was
  // some 53 minutes ahead.
  ExpectUtcToLocal({
      {"2024-01-15 12:00:00.000", "2024-01-15 13:00:00.000"},
      {"2024-07-15 12:00:00.000", "2024-07-15 14:00:00.000"},
      {"2040-01-15 12:00:00.000", "2040-01-15 13:00:00.000"},
      {"2040-07-15 12:00:00.000", "2040-07-15 14:00:00.000"},
      {"1960-01-15 12:00:00.000", "1960-01-15 13:00:00.000"},
      {"1601-01-01 00:00:00.000", "1601-01-01 01:00:00.000"},
      {"9999-12-31 22:59:59.999", "9999-12-31 23:59:59.999"},
  });
  // The same instants backwards. 00:59:59.999 on 1601-01-01 less one hour falls before FILETIME
  // zero and is refused.
  ExpectLocalToUtc({
      {"2024-01-15 13:00:00.000", "2024-01-15 12:00:00.000"},
      {"2024-07-15 14:00:00.000", "2024-07-15 12:00:00.000"},
      {"2040-01-15 13:00:00.000", "2040-01-15 12:00:00.000"},
      {"2040-07-15 14:00:00.000", "2040-07-15 12:00:00.000"},
      {"1601-01-01 01:00:00.000", "1601-01-01 00:00:00.000"},
      {"1601-01-01 00:59:59.999", "refused"},
      {"9999-12-31 23:59:59.999", "9999-12-31 22:59:59.999"},
  });
}

// Where the platform knows the zone by its current rules only, those rules stand for every year:
// summer time in 1900 too, as Wine then has it (natively 1900 had none).
TEST_F(BerlinTime, WithoutYearlyRulesTodaysRulesStandForEveryYear) {
  TVX_REQUIRE_NATIVE_HOOKS();
  // Needs a name: an unnamed temporary would end with this statement, before the conversions
  // below.
  const tvx::test::ScopedCurrentZoneRulesOnly currentRulesOnly;
  // July 1900 gets two hours, as July 2024 does. The last row checks that the switch itself still
  // falls at 01:00 UTC, where local time jumps to 03:00.
  ExpectUtcToLocal({
      {"2024-01-15 12:00:00.000", "2024-01-15 13:00:00.000"},
      {"2024-07-15 12:00:00.000", "2024-07-15 14:00:00.000"},
      {"1900-01-15 12:00:00.000", "1900-01-15 13:00:00.000"},
      {"1900-07-15 12:00:00.000", "1900-07-15 14:00:00.000"},
      {"2024-03-31 01:00:00.000", "2024-03-31 03:00:00.000"},
  });
  // The way back has to use the same rules: 14:00 in July 1900 gives 12:00 UTC, so such a time
  // survives the round trip.
  ExpectLocalToUtc({
      {"2024-07-15 14:00:00.000", "2024-07-15 12:00:00.000"},
      {"1900-01-15 13:00:00.000", "1900-01-15 12:00:00.000"},
      {"1900-07-15 14:00:00.000", "1900-07-15 12:00:00.000"},
      {"1601-01-01 01:00:00.000", "1601-01-01 00:00:00.000"},
  });
}

TEST_F(BerlinTime, HoursAroundTheSwitchToSummerTime) {
  // The clock goes forward at 01:00 UTC: one millisecond takes local time from 01:59:59.999 to
  // 03:00, and no instant shows an hour of 02.
  ExpectUtcToLocal({
      {"2024-03-31 00:59:59.999", "2024-03-31 01:59:59.999"},
      {"2024-03-31 01:00:00.000", "2024-03-31 03:00:00.000"},
  });
  // Reading 02:00 as summer time takes off two hours and gives 00:00 UTC, the instant that 01:00
  // winter time also names. Results therefore step back an hour at 02:00, and a skipped 02:30
  // would be shown as 01:30 when converted back.
  ExpectLocalToUtc({
      {"2024-03-31 01:59:59.999", "2024-03-31 00:59:59.999"},
      // The skipped hour is read as summer time.
      {"2024-03-31 02:00:00.000", "2024-03-31 00:00:00.000"},
      {"2024-03-31 02:59:59.999", "2024-03-31 00:59:59.999"},
      {"2024-03-31 03:00:00.000", "2024-03-31 01:00:00.000"},
  });
}

TEST_F(BerlinTime, HoursAroundTheSwitchToWinterTime) {
  // The clock goes back at 01:00 UTC, so 00:59:59.999 and 01:59:59.999 both show 02:59:59.999
  // locally. The DATE alone cannot tell the two passes apart.
  ExpectUtcToLocal({
      {"2024-10-27 00:59:59.999", "2024-10-27 02:59:59.999"},
      {"2024-10-27 01:00:00.000", "2024-10-27 02:00:00.000"},
      {"2024-10-27 01:59:59.999", "2024-10-27 02:59:59.999"},
      {"2024-10-27 02:00:00.000", "2024-10-27 03:00:00.000"},
  });
  // Because the first pass is chosen, results jump from 00:59:59.999 to 02:00 UTC at local 03:00.
  // The instants between them cannot be reached from a local time.
  ExpectLocalToUtc({
      {"2024-10-27 01:59:59.999", "2024-10-26 23:59:59.999"},
      // The repeated hour is read as its first, summer-time, occurrence.
      {"2024-10-27 02:00:00.000", "2024-10-27 00:00:00.000"},
      {"2024-10-27 02:59:59.999", "2024-10-27 00:59:59.999"},
      {"2024-10-27 03:00:00.000", "2024-10-27 02:00:00.000"},
  });
}

// --- North America ----------------------------------------------------------------------------

TEST_F(NewYorkTime, WinterAndSummerInstantsEachGetTheirOwnOffset) {
  // Five hours are taken off in winter and four in summer. In the last row the UTC year is 2025
  // while the local year is still 2024, so the year whose rules apply can differ from the year in
  // the input.
  ExpectUtcToLocal({
      {"2024-01-15 12:00:00.000", "2024-01-15 07:00:00.000"},
      {"2024-07-15 12:00:00.000", "2024-07-15 08:00:00.000"},
      {"1960-01-15 12:00:00.000", "1960-01-15 07:00:00.000"},
      {"1960-06-01 12:00:00.000", "1960-06-01 08:00:00.000"},
      {"2040-01-15 12:00:00.000", "2040-01-15 07:00:00.000"},
      {"2040-07-15 12:00:00.000", "2040-07-15 08:00:00.000"},
      {"2025-01-01 03:00:00.000", "2024-12-31 22:00:00.000"},
  });
  // The year boundary again from the other side: 22:00 on the last evening of 2024 is 03:00 UTC in
  // 2025.
  ExpectLocalToUtc({
      {"2024-01-15 07:00:00.000", "2024-01-15 12:00:00.000"},
      {"2024-07-15 08:00:00.000", "2024-07-15 12:00:00.000"},
      {"1960-06-01 08:00:00.000", "1960-06-01 12:00:00.000"},
      {"2024-12-31 22:00:00.000", "2025-01-01 03:00:00.000"},
  });
}

// The United States moved daylight saving in 2007: each year is converted with its own rules.
TEST_F(NewYorkTime, YearsBeforeAndAfterTheRuleChange) {
  // Daylight time ran from 2 April to 29 October in 2006 and from 11 March to 4 November in 2007.
  // 20 March and 1 November thus lie outside it in the first year and inside it in the second,
  // giving 07:00 against 08:00. The four rows after them pin the 2006 switches to the millisecond.
  ExpectUtcToLocal({
      {"2006-03-20 12:00:00.000", "2006-03-20 07:00:00.000"},
      {"2007-03-20 12:00:00.000", "2007-03-20 08:00:00.000"},
      {"2006-11-01 12:00:00.000", "2006-11-01 07:00:00.000"},
      {"2007-11-01 12:00:00.000", "2007-11-01 08:00:00.000"},
      {"2006-04-02 06:59:59.999", "2006-04-02 01:59:59.999"},
      {"2006-04-02 07:00:00.000", "2006-04-02 03:00:00.000"},
      {"2006-10-29 05:59:59.999", "2006-10-29 01:59:59.999"},
      {"2006-10-29 06:00:00.000", "2006-10-29 01:00:00.000"},
  });
  // The same four days from local time: 07:00 in 2006 and 08:00 in 2007 both have to give 12:00
  // UTC.
  ExpectLocalToUtc({
      {"2006-03-20 07:00:00.000", "2006-03-20 12:00:00.000"},
      {"2007-03-20 08:00:00.000", "2007-03-20 12:00:00.000"},
      {"2006-11-01 07:00:00.000", "2006-11-01 12:00:00.000"},
      {"2007-11-01 08:00:00.000", "2007-11-01 12:00:00.000"},
  });
}

TEST_F(NewYorkTime, HoursAroundBothSwitches) {
  // The switches fall at 02:00 local time, which is 07:00 UTC in March (02:00 less daylight time)
  // but 06:00 UTC in November, when daylight time still applies. A single UTC hour for both would
  // fail here.
  ExpectUtcToLocal({
      {"2024-03-10 06:59:59.999", "2024-03-10 01:59:59.999"},
      {"2024-03-10 07:00:00.000", "2024-03-10 03:00:00.000"},
      {"2024-11-03 05:59:59.999", "2024-11-03 01:59:59.999"},
      {"2024-11-03 06:00:00.000", "2024-11-03 01:00:00.000"},
      {"2024-11-03 06:59:59.999", "2024-11-03 01:59:59.999"},
      {"2024-11-03 07:00:00.000", "2024-11-03 02:00:00.000"},
  });
  // In the skipped hour 02:30 plus four hours is 06:30 UTC, an instant that shows as 01:30. In
  // November 01:59:59.999 gives 05:59:59.999 and 02:00 gives 07:00, so the second pass, 06:00 to
  // 06:59:59.999 UTC, is left out.
  ExpectLocalToUtc({
      {"2024-03-10 01:59:59.999", "2024-03-10 06:59:59.999"},
      {"2024-03-10 02:00:00.000", "2024-03-10 06:00:00.000"},  // skipped hour: summer time
      {"2024-03-10 02:30:00.000", "2024-03-10 06:30:00.000"},
      {"2024-03-10 03:00:00.000", "2024-03-10 07:00:00.000"},
      {"2024-11-03 00:59:59.999", "2024-11-03 04:59:59.999"},
      {"2024-11-03 01:00:00.000", "2024-11-03 05:00:00.000"},  // repeated hour: first occurrence
      {"2024-11-03 01:59:59.999", "2024-11-03 05:59:59.999"},
      {"2024-11-03 02:00:00.000", "2024-11-03 07:00:00.000"},
  });
}

// West of UTC the first hours of 1601 are local times of 1600, which a DATE can hold.
TEST_F(NewYorkTime, TheEdgesOfTheRange) {
  // At the upper end the offset works the other way from Tokyo: the first five hours of year 10000
  // in UTC are still 9999 locally. 04:59:59.999 is converted exactly, while 05:00 is held at the
  // last DATE, so the two rows agree for different reasons.
  ExpectUtcToLocal({
      {"1601-01-01 00:00:00.000", "1600-12-31 19:00:00.000"},
      {"1601-01-01 04:59:59.999", "1600-12-31 23:59:59.999"},
      {"1601-01-01 05:00:00.000", "1601-01-01 00:00:00.000"},
      {"10000-01-01 04:59:59.999", "9999-12-31 23:59:59.999"},
      {"10000-01-01 05:00:00.000", "9999-12-31 23:59:59.999"},
  });
  // 19:00 on 1600-12-31 plus five hours is exactly FILETIME zero, so a local year of 1600 must not
  // be refused by itself. 18:59:59.999 comes out one millisecond too early and is refused.
  ExpectLocalToUtc({
      {"1600-12-31 19:00:00.000", "1601-01-01 00:00:00.000"},
      {"1600-12-31 23:59:59.999", "1601-01-01 04:59:59.999"},
      {"1601-01-01 00:00:00.000", "1601-01-01 05:00:00.000"},
      {"1600-12-31 18:59:59.999", "refused"},
      {"1600-12-30 23:00:00.000", "refused"},
      {"9999-12-31 23:59:59.999", "10000-01-01 04:59:59.999"},
  });
}

TEST_F(NewYorkTime, LocalSystemTimeOfTheFirstInstant) {
  SYSTEMTIME local{};
  ASSERT_TRUE(FileTimeToLocalSystemTime(FileTimeOfTicks(0), &local));
  EXPECT_EQ(tvx::test::TimeText(local), "1600-12-31 19:00:00.000");
  EXPECT_EQ(local.wDayOfWeek, 0);  // a Sunday, the day before Monday 1601-01-01
  // Starts at 1 tick, so the 0 expected below can only come from a write.
  FILETIME back = FileTimeOfTicks(1);
  ASSERT_TRUE(LocalSystemTimeToFileTime(local, &back));
  EXPECT_EQ(Ticks(back), 0u);
}

// --- UTC ---------------------------------------------------------------------------------------

TEST_F(UtcTime, LocalTimeIsUtc) {
  // An offset of zero must change nothing, down to the millisecond and at both ends of the range.
  ExpectUtcToLocal({
      {"2024-07-15 12:34:56.789", "2024-07-15 12:34:56.789"},
      {"1601-01-01 00:00:00.000", "1601-01-01 00:00:00.000"},
      {"9999-12-31 23:59:59.999", "9999-12-31 23:59:59.999"},
  });
  // Here the local and the UTC limit coincide: the last millisecond of 1600 is already refused.
  ExpectLocalToUtc({
      {"2024-07-15 12:34:56.789", "2024-07-15 12:34:56.789"},
      {"1601-01-01 00:00:00.000", "1601-01-01 00:00:00.000"},
      {"1600-12-31 23:59:59.999", "refused"},
      {"9999-12-31 23:59:59.999", "9999-12-31 23:59:59.999"},
  });
}

// --- Every zone ----------------------------------------------------------------------------------

// The instant of the call converts to the local time that the platform's own local file time
// shows, both ways and in batches, and is a time argument the server gets: also in a zone whose
// yearly rules the platform cannot give (where a conversion once came out as UTC or was refused).
TEST_P(AnyZoneTime, TheCurrentInstantIsTheLocalTimeThePlatformShows) {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  // Cut to whole milliseconds, since SYSTEMTIME and the texts compared below hold nothing finer.
  // Leftover ticks would make the exact comparison of back with now fail.
  now = FileTimeOfTicks(Ticks(now) - Ticks(now) % kTicksPerMillisecond);
  FILETIME shown{};
  // FileTimeToLocalFileTime applies the offset in force at the moment of the call, so it is a fair
  // yardstick for the current instant but would not be one for other dates.
  ASSERT_TRUE(FileTimeToLocalFileTime(&now, &shown));
  SYSTEMTIME shown_fields{};
  ASSERT_TRUE(FileTimeToSystemTime(&shown, &shown_fields));
  const std::string local = tvx::test::TimeText(shown_fields);

  EXPECT_EQ(DateText(FileTimeToLocalDate(now)), local);
  // The batch converter must give the same answer as the single call above.
  LocalDateConverter batch;
  EXPECT_EQ(DateText(batch.Convert(now)), local);

  const DATE date = DateOf(local.c_str());
  FILETIME back{};
  ASSERT_TRUE(LocalDateToFileTime(date, &back));
  // (Within the repeated hour at the end of daylight time the first pass is meant.)
  const bool same = Ticks(back) == Ticks(now) || Ticks(back) + kTicksPerHour == Ticks(now);
  EXPECT_TRUE(same) << local << " -> " << FileTimeText(back) << ", now " << FileTimeText(now);
  UtcFileTimeConverter batch_back;
  FILETIME batch_utc{};
  // Compared with back and not with now, so the two ways must also agree on which pass of a
  // repeated hour they choose.
  ASSERT_TRUE(batch_back.Convert(date, &batch_utc));
  EXPECT_EQ(FileTimeText(batch_utc), FileTimeText(back));

  VARIANT argument;
  VariantInit(&argument);
  V_VT(&argument) = VT_DATE;
  V_DATE(&argument) = date;
  OPCHDA_TIME record{};
  ASSERT_EQ(ReadTimeArgument(OLESTR("Arg"), &argument, &record), S_OK);
  // The record a client's DATE argument leads to must hold the same instant as the direct
  // conversion. A VT_DATE owns nothing, so the VARIANT needs no clearing.
  EXPECT_EQ(FileTimeText(record.ftTime), FileTimeText(back));
}

// UTC -> local -> UTC gives the instant back, except in the second pass of a repeated hour,
// whose wall-clock time is read as the first pass (an hour earlier).
TEST_P(AnyZoneTime, ServerTimesComeBackFromTheClient) {
  struct Span {
    const char* start;
    LONG hours;
    LONG step_hours;
  };
  // Whole years are walked hour by hour or in steps of 3 or 5 hours, leap years with 366 days. The
  // half hour and the milliseconds keep most samples off the switch instants. The 1601 span starts
  // at tick 0, and the last one ends on 29 December 9999, far enough from the last DATE that no
  // zone offset reaches the point where results stop changing.
  const Span spans[] = {{"2024-01-01 00:30:00.250", 366 * 24, 1}, {"2006-01-01 00:30:00.250", 365 * 24, 1},
                        {"2007-01-01 00:30:00.250", 365 * 24, 3}, {"1960-01-01 00:30:00.250", 366 * 24, 5},
                        {"2040-01-01 00:30:00.250", 366 * 24, 5}, {"1601-01-01 00:00:00.000", 24 * 40, 1},
                        {"9999-11-20 00:30:00.999", 24 * 40, 1}};
  for (const Span& span : spans) {
    const ULONGLONG first = Ticks(UtcFileTime(span.start));
    int failures = 0;
    // Five failures end a span; a wrong zone could otherwise report thousands of hours.
    for (LONG h = 0; h < span.hours && failures < 5; h += span.step_hours) {
      const FILETIME utc = FileTimeOfTicks(first + h * kTicksPerHour);
      const DATE local = FileTimeToLocalDate(utc);
      FILETIME back{};
      if (!LocalDateToFileTime(local, &back)) {
        ++failures;
        ADD_FAILURE() << FileTimeText(utc) << " -> " << DateText(local) << " was refused";
        // After a refusal back holds no result, so there is nothing to compare.
        continue;
      }
      const bool same = Ticks(back) == Ticks(utc);
      // An answer one hour early is accepted only if that instant shows the same wall-clock time.
      // In Berlin 2024-10-27 01:30 UTC shows 02:30 and comes back as 00:30 UTC, which shows 02:30
      // as well. An hour's error elsewhere in the year fails the second condition.
      const bool first_pass = Ticks(back) + kTicksPerHour == Ticks(utc) &&
                              DateText(FileTimeToLocalDate(back)) == DateText(local);
      if (!same && !first_pass) {
        ++failures;
        ADD_FAILURE() << FileTimeText(utc) << " -> " << DateText(local) << " -> " << FileTimeText(back);
      }
    }
  }
}

TEST_P(AnyZoneTime, MillisecondsSurviveBothDirections) {
  const char* instants[] = {"2002-03-01 12:00:00.000", "1960-06-01 00:00:00.000", "2040-07-01 00:00:00.000",
                            "1601-01-01 00:00:00.000", "2024-10-27 01:30:00.000"};
  // 499 and 500 lie on either side of the half second, where a conversion that rounds to whole
  // seconds would change the second shown.
  const WORD milliseconds[] = {1, 250, 499, 500, 750, 999};
  for (const char* instant : instants) {
    const ULONGLONG base = Ticks(UtcFileTime(instant));
    SYSTEMTIME base_local{};
    ASSERT_TRUE(DateToSystemTime(FileTimeToLocalDate(FileTimeOfTicks(base)), &base_local));
    for (WORD ms : milliseconds) {
      const FILETIME utc = FileTimeOfTicks(base + ms * kTicksPerMillisecond);
      SYSTEMTIME local{};
      ASSERT_TRUE(DateToSystemTime(FileTimeToLocalDate(utc), &local));
      // The base instants have no milliseconds, so adding fewer than 1000 must change that one
      // field and leave the second as it was.
      SYSTEMTIME expected = base_local;
      expected.wMilliseconds = ms;
      EXPECT_EQ(tvx::test::TimeText(local), tvx::test::TimeText(expected)) << instant << " + " << ms << " ms";
      DATE date = 0.0;
      ASSERT_TRUE(SystemTimeToDate(local, &date));
      FILETIME back{};
      ASSERT_TRUE(LocalDateToFileTime(date, &back));
      // Only the part below one second is compared. 2024-10-27 01:30 UTC lies in Berlin's repeated
      // hour and comes back an hour earlier, which is correct and must not fail here.
      EXPECT_EQ(Ticks(back) % (1000 * kTicksPerMillisecond), ms * kTicksPerMillisecond) << instant;
    }
  }
}

// Whatever the zone, local time lies within a day of UTC for every year, with no fallback
// to 1970 for years a 32-bit time_t cannot hold.
TEST_P(AnyZoneTime, EveryYearKeepsItsDate) {
  // The step of 37 years gives 227 years from 1601 to 9963, leap and common years among them.
  for (LONG year = 1601; year <= 9999; year += 37) {
    for (const char* month_day : {"-01-15 12:00:00.000", "-07-15 12:00:00.000"}) {
      char text[40];
      std::snprintf(text, sizeof text, "%04d%s", static_cast<int>(year), month_day);
      const FILETIME utc = UtcFileTime(text);
      // Both values go through LinearDays, as a negative DATE counts its fraction forward from its
      // day: -1.25 is 06:00 on the day before day 0, which is -0.75 on the linear scale.
      // Subtracting the raw values would give a wrong offset for years before 1900.
      const double offset_days = LinearDays(FileTimeToLocalDate(utc)) - LinearDays(DateOf(text));
      EXPECT_LE(std::fabs(offset_days), 14.0 / 24.0) << text << " -> " << DateText(FileTimeToLocalDate(utc));
      FILETIME back{};
      ASSERT_TRUE(LocalDateToFileTime(DateOf(text), &back)) << text;
      // Each tick count becomes a double before the subtraction; as unsigned numbers the
      // difference would wrap in zones east of UTC, where the same wall-clock time comes earlier.
      // Tokyo gives -9.
      const double back_offset_hours =
          (static_cast<double>(Ticks(back)) - static_cast<double>(Ticks(utc))) / static_cast<double>(kTicksPerHour);
      EXPECT_LE(std::fabs(back_offset_hours), 14.0) << text;
    }
  }
}

TEST_P(AnyZoneTime, FileTimesPastTheLastDateGiveTheLastDate) {
  // The largest value with the top bit clear, the smallest with it set, and the largest of all.
  // Windows' own FILETIME functions reject a set top bit, but a DATE result must still be the last
  // date.
  for (ULONGLONG ticks : {0x7FFFFFFFFFFFFFFFULL, 0x8000000000000000ULL, 0xFFFFFFFFFFFFFFFFULL}) {
    EXPECT_EQ(DateText(FileTimeToLocalDate(FileTimeOfTicks(ticks))), "9999-12-31 23:59:59.999") << std::hex << ticks;
  }
}

TEST_P(AnyZoneTime, DatesBefore1601AreRefusedAndNothingIsWritten) {
  // 1600-12-30 00:00 is two full days before 1601, more than an offset can bridge. The last two
  // values lie outside the range a DATE covers.
  const DATE refused[] = {DateOf("1500-06-01 00:00:00.000"), DateOf("1600-12-30 00:00:00.000"),
                          DateOf("0100-01-01 00:00:00.000"), -1e9, 1e12};
  for (DATE date : refused) {
    FILETIME ft = FileTimeOfTicks(0x1234567812345678ULL);
    EXPECT_FALSE(LocalDateToFileTime(date, &ft)) << date;
    // A refused conversion must leave the caller's FILETIME as it was, not half written or zeroed.
    EXPECT_EQ(Ticks(ft), 0x1234567812345678ULL);
  }
  // The date is a valid one, so only the null output can be the reason for the refusal.
  EXPECT_FALSE(LocalDateToFileTime(DateOf("2024-07-15 12:00:00.000"), nullptr));
}

TEST_P(AnyZoneTime, InvalidLocalTimesAndNullOutputsAreRefused) {
  // One wrong field each: 29 February in a common year, 31 April, hour 24 and millisecond 1000.
  // The last is a real date, but before FILETIME begins. None of them may be carried over into the
  // next valid time.
  const char* refused[] = {"2023-02-29 12:00:00.000", "2024-04-31 12:00:00.000", "2024-07-15 24:00:00.000",
                           "2024-07-15 12:00:00.1000", "1600-06-01 12:00:00.000"};
  for (const char* text : refused) {
    FILETIME ft = FileTimeOfTicks(0x1234);
    EXPECT_FALSE(LocalSystemTimeToFileTime(tvx::test::ParseTime(text), &ft)) << text;
    EXPECT_EQ(Ticks(ft), 0x1234u) << text;
  }
  EXPECT_FALSE(LocalSystemTimeToFileTime(tvx::test::ParseTime("2024-07-15 12:00:00.000"), nullptr));
  EXPECT_FALSE(FileTimeToLocalSystemTime(UtcFileTime("2024-07-15 12:00:00.000"), nullptr));
  SYSTEMTIME local{};
  // Here a tick count with its top bit set is refused, whereas FileTimeToLocalDate answers it with
  // the last DATE.
  EXPECT_FALSE(FileTimeToLocalSystemTime(FileTimeOfTicks(0x8000000000000000ULL), &local));
}

// Threads converting different years at once get what one thread gets.
TEST_P(AnyZoneTime, ConcurrentConversionsAgree) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 100;
  // The outer vectors get their full size before a thread starts. Each thread then appends to its
  // own inner vector only, so no lock is needed.
  std::vector<std::vector<DATE>> expected(kThreads), seen(kThreads);
  const ULONGLONG base = Ticks(UtcFileTime("1900-01-01 00:00:00.000"));
  const ULONGLONG stride = 24 * kTicksPerHour * 97;  // about a quarter year: many years, both seasons
  // Instants are dealt out in turn: thread 0 takes numbers 0, 4, 8 and thread 1 takes 1, 5, 9. The
  // threads thus work through neighbouring dates at the same time, and the 400 instants span
  // almost 106 years from 1900.
  const auto instant = [&](int thread, int i) {
    return FileTimeOfTicks(base + (static_cast<ULONGLONG>(i) * kThreads + thread) * stride);
  };
  // The reference results are made on this thread alone, before the others start.
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kPerThread; ++i) expected[t].push_back(FileTimeToLocalDate(instant(t, i)));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it; the rest is captured by
    // reference and has to outlive the threads.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) seen[t].push_back(FileTimeToLocalDate(instant(t, i)));
    });
  }
  // Joining comes before seen is read, since until then a thread may still be appending to it.
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(seen[t], expected[t]) << "thread " << t;
}

}  // namespace
