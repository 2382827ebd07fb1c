// Relative time texts and interval lengths of the sample historian, against an injected "now".
#include <windows.h>

#include <gtest/gtest.h>

#include "sim/relative_time.h"
#include "support/leak_check.h"
#include "support/ole_text.h"
#include "support/time_text.h"

namespace {

using tvx::sim::ParseRelativeLength;
using tvx::sim::ParseRelativeTime;
using tvx::test::FileTimeOfTicks;
using tvx::test::Ole;
using tvx::test::Ticks;
using tvx::test::UtcFileTime;

// Adds nothing to the base fixture. The tests pass "now" in as an argument, so no result depends
// on the clock or on another test.
class RelativeTimeTest : public tvx::test::LeakCheckedTest {};

// Turns each outcome into one string that a single EXPECT_EQ can compare. A code other than S_OK,
// even a success code, gives "failed", which can never equal an expected time text.
std::string Parsed(const char* text, const FILETIME& now) {
  FILETIME out{};
  const HRESULT hr = ParseRelativeTime(Ole(text).c_str(), now, &out);
  if (hr != S_OK) return "failed";
  SYSTEMTIME st{};
  // Windows refuses FILETIME values with the top bit set, so a wildly wrong result shows up here
  // instead of as an odd date.
  if (!FileTimeToSystemTime(&out, &st)) return "out of range";
  return tvx::test::TimeText(st);
}

TEST_F(RelativeTimeTest, KeywordsAndOffsetsAgainstAFixedNow) {
  // A Wednesday, with milliseconds and sub-millisecond ticks.
  const FILETIME now = FileTimeOfTicks(Ticks(UtcFileTime("2024-06-12 15:47:23.456")) + 7890);
  // A keyword cuts "now" down to the start of its unit, then the offsets are added from left to
  // right. HOUR+15M-1H goes 15:00, 15:15, 14:15. M means minutes and MO months. The 7890 extra
  // ticks are 0.789 ms, so the NOW rows still read .456.
  struct Row {
    const char* text;
    const char* expected;
  } rows[] = {
      {"NOW", "2024-06-12 15:47:23.456"},
      {"SECOND", "2024-06-12 15:47:23.000"},
      {"MINUTE", "2024-06-12 15:47:00.000"},
      {"HOUR", "2024-06-12 15:00:00.000"},
      {"DAY", "2024-06-12 00:00:00.000"},
      {"WEEK", "2024-06-10 00:00:00.000"},
      {"MONTH", "2024-06-01 00:00:00.000"},
      {"YEAR", "2024-01-01 00:00:00.000"},
      {"now", "2024-06-12 15:47:23.456"},
      {"  Day  ", "2024-06-12 00:00:00.000"},
      {"DAY-1D+2H", "2024-06-11 02:00:00.000"},
      {"NOW - 90 S", "2024-06-12 15:45:53.456"},
      {"HOUR+15M-1H", "2024-06-12 14:15:00.000"},
      {"WEEK+1W", "2024-06-17 00:00:00.000"},
      {"DAY-3W", "2024-05-22 00:00:00.000"},
      {"MONTH-1MO", "2024-05-01 00:00:00.000"},
      {"YEAR+1Y", "2025-01-01 00:00:00.000"},
      {"YEAR-24Y", "2000-01-01 00:00:00.000"},
      {"DAY-12MO", "2023-06-12 00:00:00.000"},
      {"MONTH+0MO", "2024-06-01 00:00:00.000"},
      {"NOW+1mo", "2024-07-12 15:47:23.456"},
  };
  for (const Row& row : rows) EXPECT_EQ(Parsed(row.text, now), row.expected) << row.text;
}

TEST_F(RelativeTimeTest, CalendarOffsetsClampTheDayAndWeeksStartOnMonday) {
  const FILETIME jan31 = UtcFileTime("2024-01-31 08:00:00.000");
  // February 2024 has 29 days, so the 31st is cut back to the 29th.
  EXPECT_EQ(Parsed("NOW+1MO", jan31), "2024-02-29 08:00:00.000");
  EXPECT_EQ(Parsed("NOW+13MO", jan31), "2025-02-28 08:00:00.000");
  EXPECT_EQ(Parsed("NOW-2MO", jan31), "2023-11-30 08:00:00.000");
  // The first step lands on February 29 and the second keeps that day, hence March 29 and not
  // March 31.
  EXPECT_EQ(Parsed("NOW+1MO+1MO", jan31), "2024-03-29 08:00:00.000") << "offsets apply left to right";
  const FILETIME leapDay = UtcFileTime("2024-02-29 00:00:00.000");
  EXPECT_EQ(Parsed("NOW+1Y", leapDay), "2025-02-28 00:00:00.000");
  EXPECT_EQ(Parsed("NOW-4Y", leapDay), "2020-02-29 00:00:00.000");
  // Monday and Sunday are the ends of one week.
  EXPECT_EQ(Parsed("WEEK", UtcFileTime("2024-06-10 00:00:00.000")), "2024-06-10 00:00:00.000");
  // The last millisecond of Sunday still belongs to the week that began six days earlier.
  EXPECT_EQ(Parsed("WEEK", UtcFileTime("2024-06-16 23:59:59.999")), "2024-06-10 00:00:00.000");
  // This day is a Saturday, so its Monday lies in the previous month and year.
  EXPECT_EQ(Parsed("WEEK", UtcFileTime("2000-01-01 12:00:00.000")), "1999-12-27 00:00:00.000");
  // The expected start of the year is tick 0, the lowest FILETIME there is.
  EXPECT_EQ(Parsed("YEAR", UtcFileTime("1601-03-04 00:00:00.000")), "1601-01-01 00:00:00.000");
}

TEST_F(RelativeTimeTest, UnparseableOrOutOfRangeTextsAreInvalidAndLeaveTheResult) {
  const FILETIME now = UtcFileTime("2024-06-12 15:47:23.456");
  // Besides malformed texts, the list holds well-formed ones that go too far. YEAR-500Y would land
  // in 1524, before FILETIME begins in 1601. NOW-1234567890S would reach only about 1985, so there
  // the number itself is refused, not the date.
  const char* bad[] = {"",        "  ",       "TODAY",      "NOW-",       "NOW-1",     "NOW-D",
                       "NOW 1D",  "NOW--1D",  "NOW-1X",     "NOW-1MS",    "DAYS",      "NOW-1.5H",
                       "-1D",     "NOWNOW",   "NOW+1D junk", "NOW-1234567890S",
                       "YEAR-500Y", "NOW+999999999Y"};
  for (const char* text : bad) {
    // 42 is a marker: finding it afterwards proves that the failed call did not write to the
    // result.
    FILETIME out = FileTimeOfTicks(42);
    EXPECT_EQ(ParseRelativeTime(Ole(text).c_str(), now, &out), E_INVALIDARG) << text;
    EXPECT_EQ(Ticks(out), 42u) << text;
  }
  FILETIME out = FileTimeOfTicks(42);
  EXPECT_EQ(ParseRelativeTime(nullptr, now, &out), E_INVALIDARG);
  EXPECT_EQ(Ticks(out), 42u);
  // A missing result pointer has its own code, apart from that of a bad text.
  EXPECT_EQ(ParseRelativeTime(Ole("NOW").c_str(), now, nullptr), E_POINTER);
  // Just before the FILETIME origin.
  EXPECT_EQ(ParseRelativeTime(Ole("NOW-1S").c_str(), FileTimeOfTicks(0), &out), E_INVALIDARG);
}

TEST_F(RelativeTimeTest, LengthTexts) {
  struct Row {
    const char* text;
    // A length has no calendar to lean on, so a month counts as 30 days and a year as 365. 1H30M
    // is 3600 + 1800 = 5400 seconds.
    LONGLONG seconds;
  } rows[] = {
      {"10M", 600},   {"1H30M", 5400}, {"1D", 86400},        {"2W", 14 * 86400},  {"90s", 90},
      {"1MO", 30 * 86400}, {"1Y", 365 * 86400}, {" 1H 1S ", 3601}, {"0S", 0},
  };
  for (const Row& row : rows) {
    // Zero is a valid length ("0S"), so the marker for an untouched result is -1.
    LONGLONG ticks = -1;
    EXPECT_EQ(ParseRelativeLength(Ole(row.text).c_str(), &ticks), S_OK) << row.text;
    EXPECT_EQ(ticks, row.seconds * tvx::sim::kSecondTicks) << row.text;
  }
  // Lengths take neither signs nor keywords, and a number needs its unit.
  for (const char* text : {"", "M", "10", "-10M", "+10M", "NOW", "10M-1S", "1.5H", "10X"}) {
    LONGLONG ticks = -1;
    EXPECT_EQ(ParseRelativeLength(Ole(text).c_str(), &ticks), E_INVALIDARG) << text;
    EXPECT_EQ(ticks, -1) << text;
  }
  LONGLONG ticks = -1;
  EXPECT_EQ(ParseRelativeLength(nullptr, &ticks), E_INVALIDARG);
  EXPECT_EQ(ParseRelativeLength(Ole("1S").c_str(), nullptr), E_POINTER);
}

}  // namespace
