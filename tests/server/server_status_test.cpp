// The eight status properties: what each hands out, which of them refresh, and what a failed
// or missing connection leaves.
#include "convert/time_conversion.h"
#include "server_fixture.h"

namespace tvx::test {
namespace {

// Runs the status getters of a server object against a scripted HDA server. A test fills in
// script(), calls ConnectFake(), reads the getters and checks in record().statusCalls how many
// status calls reached the fake. Connecting makes one such call itself, so values meant for the
// first reading must be scripted before it. Later script changes stay invisible until
// get_HistorianStatus or get_HistorianCurrentTime makes a new call. StatusTest::ReadCached gathers
// the other six getters into a Snapshot, so states before and after an event can be compared.
FILETIME FileTimeOf(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second, WORD ms) {
  SYSTEMTIME st = {};
  st.wYear = year;
  st.wMonth = month;
  st.wDay = day;
  st.wHour = hour;
  st.wMinute = minute;
  st.wSecond = second;
  st.wMilliseconds = ms;
  FILETIME ft = {};
  EXPECT_TRUE(SystemTimeToFileTime(&st, &ft));
  return ft;
}

// The numbers start at -1, so a getter that returned S_OK without writing would not pass for the 0
// expected before Connect.
struct Snapshot {
  DATE start = -1;
  short major = -1;
  short minor = -1;
  short build = -1;
  OleString statusText;
  OleString vendorText;
};

class StatusTest : public ServerTest {
 protected:
  // The six properties that do not refresh.
  Snapshot ReadCached() {
    Snapshot s;
    EXPECT_EQ(server_->get_HistorianStartTime(&s.start), S_OK);
    EXPECT_EQ(server_->get_HistorianMajorVersion(&s.major), S_OK);
    EXPECT_EQ(server_->get_HistorianMinorVersion(&s.minor), S_OK);
    EXPECT_EQ(server_->get_HistorianBuildNumber(&s.build), S_OK);
    UniqueBstr status;
    UniqueBstr vendor;
    EXPECT_EQ(server_->get_HistorianStatusString(status.put()), S_OK);
    EXPECT_EQ(server_->get_HistorianVendorInfo(vendor.put()), S_OK);
    // Never a null BSTR: an absent text is an empty string.
    EXPECT_NE(status.get(), nullptr);
    EXPECT_NE(vendor.get(), nullptr);
    s.statusText = Text(status.get());
    s.vendorText = Text(vendor.get());
    return s;
  }
};

TEST_F(StatusTest, BeforeConnectTheFieldsAreZeroAndRefreshingFails) {
  // Marker values: they must still be there after the E_FAIL, which shows that a getter without a
  // connection leaves its out parameter alone.
  LONG status = 12345;
  DATE now = 7.0;
  EXPECT_EQ(server_->get_HistorianStatus(&status), E_FAIL);
  EXPECT_EQ(server_->get_HistorianCurrentTime(&now), E_FAIL);
  EXPECT_EQ(status, 12345);
  EXPECT_EQ(now, 7.0);
  const Snapshot s = ReadCached();
  EXPECT_EQ(s.start, 0.0);
  EXPECT_EQ(s.major, 0);
  EXPECT_EQ(s.minor, 0);
  EXPECT_EQ(s.build, 0);
  EXPECT_TRUE(s.statusText.empty());
  EXPECT_TRUE(s.vendorText.empty());
}

TEST_F(StatusTest, NullOutPointerIsRefusedBeforeAnyRefresh) {
  // The first pass runs unconnected, the second connects and stays connected until the Disconnect
  // after the loop.
  for (int connected = 0; connected < 2; ++connected) {
    SCOPED_TRACE(connected ? "connected" : "not connected");
    if (connected) {
      ASSERT_EQ(ConnectFake(), S_OK);
    }
    // Taken after ConnectFake, whose own status call must not count. If a getter refreshed before
    // checking its pointer, the first pass would see E_FAIL instead of E_INVALIDARG and the second
    // a higher count.
    const LONG calls = record().statusCalls;
    EXPECT_EQ(server_->get_HistorianStatus(nullptr), E_INVALIDARG);
    EXPECT_EQ(server_->get_HistorianStartTime(nullptr), E_INVALIDARG);
    EXPECT_EQ(server_->get_HistorianCurrentTime(nullptr), E_INVALIDARG);
    EXPECT_EQ(server_->get_HistorianMajorVersion(nullptr), E_INVALIDARG);
    EXPECT_EQ(server_->get_HistorianMinorVersion(nullptr), E_INVALIDARG);
    EXPECT_EQ(server_->get_HistorianBuildNumber(nullptr), E_INVALIDARG);
    EXPECT_EQ(server_->get_HistorianStatusString(nullptr), E_INVALIDARG);
    EXPECT_EQ(server_->get_HistorianVendorInfo(nullptr), E_INVALIDARG);
    EXPECT_EQ(record().statusCalls, calls);
  }
  EXPECT_EQ(server_->Disconnect(), S_OK);
}

TEST_F(StatusTest, ValuesAreHandedOutAsTheClientSeesThem) {
  script().status = 0x00050002;  // only the low 16 bits are the status
  script().majorVersion = 65535;
  script().minorVersion = 7;
  script().buildNumber = 40000;
  script().statusText = OLESTR("Up and running");
  script().vendorText = OLESTR("Quenvale");
  script().startTime = FileTimeOf(2002, 3, 1, 12, 0, 0, 750);
  script().currentTime = FileTimeOf(2024, 7, 15, 6, 30, 15, 125);
  ASSERT_EQ(ConnectFake(), S_OK);

  LONG status = 0;
  EXPECT_EQ(server_->get_HistorianStatus(&status), S_OK);
  EXPECT_EQ(status, 2);
  DATE now = 0;
  EXPECT_EQ(server_->get_HistorianCurrentTime(&now), S_OK);
  // The expected DATE comes from the same conversion, so exact equality holds. The independent
  // check against a hand-worked number is the one on the start time below.
  EXPECT_EQ(now, convert::FileTimeToLocalDate(script().currentTime));

  const Snapshot s = ReadCached();
  // The properties are signed 16-bit, so large unsigned values wrap: 65535 reads as -1, and 40000
  // as 40000 - 65536 = -25536.
  EXPECT_EQ(s.major, -1);
  EXPECT_EQ(s.minor, 7);
  EXPECT_EQ(s.build, -25536);
  EXPECT_EQ(s.statusText, OLESTR("Up and running"));
  EXPECT_EQ(s.vendorText, OLESTR("Quenvale"));
  // The time is converted with its milliseconds (these tests run in UTC).
  EXPECT_EQ(s.start, convert::FileTimeToLocalDate(script().startTime));
  // DATE 37316 is 1 March 2002 and .5 is noon. The 750 ms add about 8.7e-6 of a day, far above the
  // 1e-9 tolerance, so dropping the milliseconds would fail here.
  EXPECT_NEAR(s.start, 37316.5 + 0.750 / 86400.0, 1e-9);
  EXPECT_EQ(server_->Disconnect(), S_OK);
}

TEST_F(StatusTest, NullTextsFromTheServerBecomeEmptyStrings) {
  script().nullStatusText = true;
  script().nullVendorText = true;
  ASSERT_EQ(ConnectFake(), S_OK);
  const Snapshot s = ReadCached();
  EXPECT_TRUE(s.statusText.empty());
  EXPECT_TRUE(s.vendorText.empty());
  EXPECT_EQ(server_->Disconnect(), S_OK);
}

TEST_F(StatusTest, OnlyStatusAndCurrentTimeRefresh) {
  script().majorVersion = 1;
  script().statusText = OLESTR("first");
  ASSERT_EQ(ConnectFake(), S_OK);
  // The one call made by connecting is the baseline for the counts 2 and 3 below.
  ASSERT_EQ(record().statusCalls, 1);

  script().majorVersion = 2;
  script().statusText = OLESTR("second");
  script().vendorText = OLESTR("other vendor");
  script().startTime = FileTimeOf(2010, 1, 2, 3, 4, 5, 6);
  // The script has changed, yet these six reads must neither call the server nor show the new
  // values.
  Snapshot s = ReadCached();
  EXPECT_EQ(record().statusCalls, 1);
  EXPECT_EQ(s.major, 1);
  EXPECT_EQ(s.statusText, OLESTR("first"));

  LONG status = 0;
  // One refresh replaces the whole cached set, not just the status: version, both texts and start
  // time all change with it.
  EXPECT_EQ(server_->get_HistorianStatus(&status), S_OK);
  EXPECT_EQ(record().statusCalls, 2);
  s = ReadCached();
  EXPECT_EQ(s.major, 2);
  EXPECT_EQ(s.statusText, OLESTR("second"));
  EXPECT_EQ(s.vendorText, OLESTR("other vendor"));
  EXPECT_EQ(s.start, convert::FileTimeToLocalDate(script().startTime));

  script().majorVersion = 3;
  DATE now = 0;
  EXPECT_EQ(server_->get_HistorianCurrentTime(&now), S_OK);
  EXPECT_EQ(record().statusCalls, 3);
  EXPECT_EQ(ReadCached().major, 3);
  EXPECT_EQ(server_->Disconnect(), S_OK);
}

TEST_F(StatusTest, FailedRefreshKeepsEverythingAndTouchesNoOutParameter) {
  script().majorVersion = 4;
  script().statusText = OLESTR("kept");
  ASSERT_EQ(ConnectFake(), S_OK);
  const Snapshot before = ReadCached();

  // The server's own failure code must come back unchanged, unlike the E_FAIL given when there is
  // no connection.
  const HRESULT failure = static_cast<HRESULT>(0x80041003);
  script().statusResult = failure;
  // If the failed reply were stored, 5 and "lost" would show up in the second snapshot in place of
  // 4 and "kept".
  script().majorVersion = 5;
  script().statusText = OLESTR("lost");
  LONG status = 99;
  DATE now = 99.0;
  EXPECT_EQ(server_->get_HistorianStatus(&status), failure);
  EXPECT_EQ(server_->get_HistorianCurrentTime(&now), failure);
  EXPECT_EQ(status, 99);
  EXPECT_EQ(now, 99.0);
  const Snapshot after = ReadCached();
  EXPECT_EQ(after.major, before.major);
  EXPECT_EQ(after.statusText, before.statusText);
  EXPECT_EQ(server_->Disconnect(), S_OK);
}

TEST_F(StatusTest, SuccessCodesOfTheServerBecomeSOk) {
  // S_FALSE counts as success, but both connecting and the getter must report plain S_OK.
  script().statusSuccessCode = S_FALSE;
  EXPECT_EQ(ConnectFake(), S_OK);
  LONG status = 0;
  EXPECT_EQ(server_->get_HistorianStatus(&status), S_OK);
  EXPECT_EQ(server_->Disconnect(), S_OK);
}

TEST_F(StatusTest, AfterDisconnectTextsAreEmptyAndNumbersKept) {
  script().majorVersion = 6;
  script().minorVersion = 2;
  script().buildNumber = 1234;
  script().startTime = FileTimeOf(2020, 2, 29, 23, 59, 59, 999);
  ASSERT_EQ(ConnectFake(), S_OK);
  const Snapshot connected = ReadCached();
  // Without a text here, finding it empty after Disconnect would prove nothing.
  ASSERT_FALSE(connected.statusText.empty());
  ASSERT_EQ(server_->Disconnect(), S_OK);

  LONG status = 0;
  DATE now = 0;
  EXPECT_EQ(server_->get_HistorianStatus(&status), E_FAIL);
  EXPECT_EQ(server_->get_HistorianCurrentTime(&now), E_FAIL);
  const Snapshot s = ReadCached();
  // The numbers were scripted as nonzero, so kept values cannot be confused with the zeros of an
  // object that was never connected.
  EXPECT_EQ(s.start, connected.start);
  EXPECT_EQ(s.major, 6);
  EXPECT_EQ(s.minor, 2);
  EXPECT_EQ(s.build, 1234);
  EXPECT_TRUE(s.statusText.empty());
  EXPECT_TRUE(s.vendorText.empty());
}

}  // namespace
}  // namespace tvx::test
