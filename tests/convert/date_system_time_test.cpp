// DATE <-> SYSTEMTIME: our own arithmetic, since the OLE calls drop milliseconds.
#include <cmath>
#include <limits>

#include "support/leak_check.h"
#include "time_text.h"

namespace {

using tvx::convert::DateToSystemTime;
using tvx::convert::SystemTimeToDate;
using tvx::test::DateText;
using tvx::test::ParseTime;
using tvx::test::TimeText;

class DateSystemTime : public tvx::test::LeakCheckedTest {};

struct DateCase {
  DATE date;
  const char* text;
  WORD weekday;
};

TEST_F(DateSystemTime, DatesReadAsTheirWallClockTime) {
  const DateCase cases[] = {
      {0.0, "1899-12-30 00:00:00.000", 6},
      {1.0, "1899-12-31 00:00:00.000", 0},
      {2.5, "1900-01-01 12:00:00.000", 1},
      // Negative DATEs: the fraction runs forward from midnight of the day the integer names.
      {-1.25, "1899-12-29 06:00:00.000", 5},
      {-1.0, "1899-12-29 00:00:00.000", 5},
      {-0.5, "1899-12-30 12:00:00.000", 6},
      {-2.75, "1899-12-28 18:00:00.000", 4},
      {37316.875, "2002-03-01 21:00:00.000", 5},
      {37316.0 + (21.0 * 3600.0 + 0.75) / 86400.0, "2002-03-01 21:00:00.750", 5},
      {-21853.0 - 0.5 / 86400.0, "1840-03-01 00:00:00.500", 0},
      {-21853.0 + 0.5 / 86400.0, "1840-03-02 23:59:59.500", 1},
      {-657434.0, "0100-01-01 00:00:00.000", 5},
      {-657434.5, "0100-01-01 12:00:00.000", 5},
      {2958465.0, "9999-12-31 00:00:00.000", 5},
      {2958465.0 + 86399999.0 / 86400000.0, "9999-12-31 23:59:59.999", 5},
  };
  for (const DateCase& c : cases) {
    SYSTEMTIME st;
    ASSERT_TRUE(DateToSystemTime(c.date, &st)) << c.text;
    EXPECT_EQ(TimeText(st), c.text) << c.date;
    EXPECT_EQ(st.wDayOfWeek, c.weekday) << c.text;
    DATE back = 0.0;
    ASSERT_TRUE(SystemTimeToDate(ParseTime(c.text), &back)) << c.text;
    // -0.5 and 0.5 are the same time; the canonical DATE of 1899-12-30 12:00 is 0.5.
    if (c.date != -0.5) {
      EXPECT_NEAR(back, c.date, 1e-9) << c.text;
    }
  }
}

TEST_F(DateSystemTime, RoundsToTheNearestMillisecond) {
  const double ms = 1.0 / 86400000.0;
  EXPECT_EQ(DateText(1.0 + 0.4 * ms), "1899-12-31 00:00:00.000");
  EXPECT_EQ(DateText(1.0 + 0.6 * ms), "1899-12-31 00:00:00.001");
  EXPECT_EQ(DateText(1.0 + 1000.4 * ms), "1899-12-31 00:00:01.000");
  // A time of day that rounds to 24:00 is the next day's midnight, on both sides of the origin.
  EXPECT_EQ(DateText(1.0 + (86400000.0 - 0.4) * ms), "1900-01-01 00:00:00.000");
  EXPECT_EQ(DateText(-1.0 - (86400000.0 - 0.4) * ms), "1899-12-30 00:00:00.000");
  EXPECT_EQ(DateText(-0.0 - (86400000.0 - 0.4) * ms), "1899-12-31 00:00:00.000");
  EXPECT_EQ(DateText(2958465.0 + (86400000.0 - 0.4) * ms), "invalid");  // would be 10000-01-01
}

TEST_F(DateSystemTime, RefusesDatesOutsideTheRange) {
  const DATE refused[] = {-657435.0, -1e9, 2958466.0, 1e12, std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (DATE date : refused) {
    SYSTEMTIME st{};
    EXPECT_FALSE(DateToSystemTime(date, &st)) << date;
  }
  EXPECT_FALSE(DateToSystemTime(1.0, nullptr));
}

TEST_F(DateSystemTime, RefusesInvalidFields) {
  const char* refused[] = {"0099-12-31 23:59:59.999", "10000-01-01 00:00:00.000", "2024-00-01 00:00:00.000",
                           "2024-13-01 00:00:00.000", "2024-01-00 00:00:00.000", "2023-02-29 00:00:00.000",
                           "2024-04-31 00:00:00.000", "2024-01-01 24:00:00.000", "2024-01-01 00:60:00.000",
                           "2024-01-01 00:00:60.000", "2024-01-01 00:00:00.1000", "1900-02-29 00:00:00.000"};
  for (const char* text : refused) {
    DATE date = 123.0;
    EXPECT_FALSE(SystemTimeToDate(ParseTime(text), &date)) << text;
    EXPECT_EQ(date, 123.0) << text;
  }
  DATE date = 0.0;
  EXPECT_TRUE(SystemTimeToDate(ParseTime("2000-02-29 00:00:00.000"), &date));
  EXPECT_FALSE(SystemTimeToDate(ParseTime("2000-02-29 00:00:00.000"), nullptr));
  SYSTEMTIME any_weekday = ParseTime("2024-07-15 12:00:00.000");
  any_weekday.wDayOfWeek = 9;  // not read
  EXPECT_TRUE(SystemTimeToDate(any_weekday, &date));
}

// Times of day down to the millisecond, on days across the whole range, come back exactly.
TEST_F(DateSystemTime, RoundTripsToTheMillisecond) {
  const char* days[] = {"0100-01-01", "1600-12-31", "1899-12-29", "1899-12-30", "1970-01-01", "2024-02-29",
                        "9999-12-31"};
  for (const char* day : days) {
    SYSTEMTIME st = ParseTime((std::string(day) + " 00:00:00.000").c_str());
    int mismatches = 0;
    for (LONG ms = 0; ms < 86400000; ms += 4001) {  // steps of 4.001 s reach every millisecond value
      st.wHour = static_cast<WORD>(ms / 3600000);
      st.wMinute = static_cast<WORD>(ms / 60000 % 60);
      st.wSecond = static_cast<WORD>(ms / 1000 % 60);
      st.wMilliseconds = static_cast<WORD>(ms % 1000);
      DATE date = 0.0;
      SYSTEMTIME back{};
      if (!SystemTimeToDate(st, &date) || !DateToSystemTime(date, &back) || TimeText(back) != TimeText(st)) {
        if (++mismatches < 5) ADD_FAILURE() << TimeText(st) << " came back as " << TimeText(back);
      }
    }
    EXPECT_EQ(mismatches, 0) << day;
  }
}

// Our DATE encoding is the OLE one: whole seconds agree with the OLE calls. The native platform
// has no such calls (nothing needs them), so this reference check runs in the Windows build.
TEST_F(DateSystemTime, AgreesWithTheOleCallsOnWholeSeconds) {
#if defined(TVX_NATIVE_PLATFORM)
  GTEST_SKIP() << "compares with the OLE runtime's own date calls";
#else
  const char* times[] = {"1899-12-30 00:00:00.000", "1899-12-29 06:00:00.000", "1800-07-04 13:14:15.000",
                         "0100-01-01 00:00:01.000", "2002-03-01 21:00:00.000", "2038-01-19 03:14:08.000",
                         "9999-12-31 23:59:59.000"};
  for (const char* text : times) {
    SYSTEMTIME st = ParseTime(text);
    DATE ours = 0.0;
    DATE ole = 0.0;
    ASSERT_TRUE(SystemTimeToDate(st, &ours)) << text;
    ASSERT_TRUE(SystemTimeToVariantTime(&st, &ole)) << text;
    EXPECT_NEAR(ours, ole, 1e-9) << text;
    SYSTEMTIME from_ole{};
    ASSERT_TRUE(VariantTimeToSystemTime(ours, &from_ole)) << text;
    EXPECT_EQ(TimeText(from_ole), text);
  }
#endif
}

}  // namespace
