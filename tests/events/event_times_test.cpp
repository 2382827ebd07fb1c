// The event record's times in real zones: Time, ActiveTime and the text of the active time all
// use the zone offset of the event's own instant, keep dates outside 1970-2038, and keep
// milliseconds in the DATEs. Each suite runs in a process of its zone (see CMakeLists.txt).
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "com/owners.h"
#include "convert/time_conversion.h"
#include "convert/zone_fixture.h"
#include "events/tvxhda_event.h"
#include "support/time_text.h"

namespace tvx::test {
namespace {

using com::ComPtr;
using com::UniqueBstr;
using events::CTVXHDAEvent;
using Text = std::basic_string<OLECHAR>;

// The DATEs start at -1 and not 0, so a getter that writes nothing leaves a value that matches no
// expected date here.
struct Times {
  DATE time = -1;
  DATE active = -1;
  Text activeText;
};

// Sends both times through a real event object: the record goes into Create, and the values come
// back through the getters of the event interface. Fields other than the two times stay zero.
Times EventTimes(const FILETIME& time, const FILETIME& active) {
  ONEVENTSTRUCT record{};
  record.ftTime = time;
  record.ftActiveTime = active;
  ComPtr<IDispatch> dispatch;
  EXPECT_EQ(CTVXHDAEvent::Create(record, dispatch.put()), S_OK);
  ComPtr<ITVXHDA_EventDisp> event;
  EXPECT_EQ(dispatch.As(IID_ITVXHDA_EventDisp, &event), S_OK);
  Times times;
  EXPECT_EQ(event->get_Time(&times.time), S_OK);
  EXPECT_EQ(event->get_ActiveTime(&times.active), S_OK);
  UniqueBstr text;
  EXPECT_EQ(event->get_FileTimeActive(text.put()), S_OK);
  // The BSTR is read by its own length, and a null one becomes an empty Text, so null and empty
  // compare alike.
  times.activeText = text.get() ? Text(text.get(), SysStringLen(text.get())) : Text();
  return times;
}

// The DATE of a local wall-clock time.
DATE LocalDate(const char* text) {
  DATE date = 0;
  EXPECT_TRUE(convert::SystemTimeToDate(ParseTime(text), &date)) << text;
  return date;
}

Text Wide(const char* text) { return Text(text, text + std::char_traits<char>::length(text)); }

struct Row {
  const char* utc;
  const char* local;
  const char* text;
};

// Gives the event the same instant as Time and ActiveTime, so each row checks both getters and the
// text. The DATEs are compared exactly, so a lost millisecond fails the row.
void ExpectRows(std::initializer_list<Row> rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.utc);
    const Times times = EventTimes(UtcFileTime(row.utc), UtcFileTime(row.utc));
    EXPECT_EQ(times.time, LocalDate(row.local));
    EXPECT_EQ(times.active, LocalDate(row.local));
    EXPECT_EQ(times.activeText, Wide(row.text));
  }
}

class TokyoEventTimes : public InZone<Tokyo> {};
class BerlinEventTimes : public InZone<Berlin> {};
class NewYorkEventTimes : public InZone<NewYork> {};
class UtcEventTimes : public InZone<Utc> {};
// Has no zone of its own, so its test must not write down a local hour.
class AnyZoneEventTimes : public LeakCheckedTest {};

// Nine hours are added in each row. The last one crosses a year: 20:00 on 31 December becomes
// 05:00 on 1 January 2051. The text drops the milliseconds.
TEST_F(TokyoEventTimes, LocalTimesAndText) {
  ExpectRows({
      {"2002-03-05 05:07:09.250", "2002-03-05 14:07:09.250", "Tue Mar 05 14:07:09 2002"},
      {"1965-07-20 03:00:00.000", "1965-07-20 12:00:00.000", "Tue Jul 20 12:00:00 1965"},
      {"2050-12-31 20:00:00.500", "2051-01-01 05:00:00.500", "Sun Jan 01 05:00:00 2051"},
  });
}

// The offset is one hour in January and two in July. The last two rows are one second apart in UTC
// but jump from 01:59:59 to 03:00:00 locally.
TEST_F(BerlinEventTimes, EachInstantWithItsOwnOffset) {
  ExpectRows({
      {"2024-01-15 12:00:00.125", "2024-01-15 13:00:00.125", "Mon Jan 15 13:00:00 2024"},
      {"2024-07-01 12:00:00.000", "2024-07-01 14:00:00.000", "Mon Jul 01 14:00:00 2024"},
      {"2024-03-31 00:59:59.000", "2024-03-31 01:59:59.000", "Sun Mar 31 01:59:59 2024"},
      {"2024-03-31 01:00:00.000", "2024-03-31 03:00:00.000", "Sun Mar 31 03:00:00 2024"},
  });
}

// Five hours are taken off in winter and four in summer. 04:59:59 on 29 February falls back to
// 23:59:59 on the 28th, and .999 does not round the text up.
TEST_F(NewYorkEventTimes, EachInstantWithItsOwnOffset) {
  ExpectRows({
      {"2024-01-15 12:00:00.000", "2024-01-15 07:00:00.000", "Mon Jan 15 07:00:00 2024"},
      {"2024-07-04 16:30:00.999", "2024-07-04 12:30:00.999", "Thu Jul 04 12:30:00 2024"},
      {"2000-02-29 04:59:59.000", "2000-02-28 23:59:59.000", "Mon Feb 28 23:59:59 2000"},
  });
}

// The 1601 row lies one second after FILETIME zero, which counts as no time; the 9999 row is the
// last whole second a DATE can hold.
TEST_F(UtcEventTimes, UtcIsShownAsItIs) {
  ExpectRows({
      {"2026-03-29 00:59:59.500", "2026-03-29 00:59:59.500", "Sun Mar 29 00:59:59 2026"},
      {"1601-01-01 00:00:01.000", "1601-01-01 00:00:01.000", "Mon Jan 01 00:00:01 1601"},
      {"1850-06-01 06:05:04.000", "1850-06-01 06:05:04.000", "Sat Jun 01 06:05:04 1850"},
      {"9999-12-31 23:59:59.000", "9999-12-31 23:59:59.000", "Fri Dec 31 23:59:59 9999"},
  });
}

// A zero active time (an event that was never active) and times past the last DATE have no
// text; in every zone the text agrees with ActiveTime.
TEST_F(AnyZoneEventTimes, NoTextForZeroOrUnwritableTimes) {
  EXPECT_EQ(EventTimes(UtcFileTime("2024-05-05 10:00:00.000"), FILETIME{}).activeText, Text());
  // The largest positive signed tick count, then all bits set, which would be negative if read as
  // signed.
  EXPECT_EQ(EventTimes(FILETIME{}, FileTimeOfTicks(0x7FFFFFFFFFFFFFFFULL)).activeText, Text());
  EXPECT_EQ(EventTimes(FILETIME{}, FileTimeOfTicks(0xFFFFFFFFFFFFFFFFULL)).activeText, Text());
  const FILETIME active = UtcFileTime("2011-11-11 11:11:11.000");
  const Times times = EventTimes(active, active);
  SYSTEMTIME local;
  ASSERT_TRUE(convert::DateToSystemTime(times.active, &local));
  char expected[16];
  std::snprintf(expected, sizeof expected, "%02u:%02u", local.wMinute, local.wSecond);
  EXPECT_EQ(times.activeText.size(), 24u);
  // The text is laid out like "Tue Mar 05 14:07:09 2002": 24 characters, with minutes and seconds
  // at 14 to 18, here "07:09".
  EXPECT_EQ(times.activeText.substr(14, 5), Wide(expected));
  EXPECT_EQ(times.time, convert::FileTimeToLocalDate(active));
}

}  // namespace
}  // namespace tvx::test
