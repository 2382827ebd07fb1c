// A client bound to the type library's vtables: creates the DLL's server object by ProgID,
// connects it to the sample historian by ProgID and reads the historian's status.
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <string>

#include <gtest/gtest.h>

#include "com/text.h"
#include "TVXHDAAuto.h"
#include "TVXHDASim.h"
#include "com/owners.h"
#include "support/error_description.h"
#include "support/leak_check.h"
#include "tests/integration/apartment.h"
#include "tests/integration/client_helpers.h"
#include "tests/integration/integration_support.h"
#include "support/ole_text.h"

namespace {

using tvx::com::ComPtr;
using tvx::com::UniqueBstr;
using tvx::test::Bstr;
using tvx::test::ErrorDescription;
using tvx::test::OleString;

// Runs each test against a server object created by ProgID, between a leak check's set-up and
// tear-down. Both servers must be registered before anything is created by ProgID, so registration
// comes first in SetUp.
class VtableClientTest : public tvx::test::LeakCheckedTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(tvx::test::EnsureServersRegistered(), S_OK);
    // The first creation loads the DLLs and fills their caches; that stays for the process.
    ComPtr<IOPCHDAAutoServer> warmUp;
    ASSERT_EQ(tvx::test::CreateByProgId(tvx::test::AutomationServerProgId(), IID_IOPCHDAAutoServer, &warmUp), S_OK);
    // The base set-up comes after the warm-up creation, so what loading the DLLs allocates for
    // good is already there when the leak check begins.
    LeakCheckedTest::SetUp();
  }
  void TearDown() override {
    // Calls still queued for this thread are dispatched before the leak check, since a release
    // waiting among them would leave its object counted as alive.
    tvx::test::DispatchPendingCalls();
    if (tvx::test::MarshallerKeepsBlocks()) ResetLeakBaseline();
    LeakCheckedTest::TearDown();
  }

  // Opens a session of its own, separate from the one the server object under test holds, and
  // releases it on return. The status set here outlives that session, which is what lets a test
  // see it through its own connection. A failed creation comes back in place of SetStatus's
  // result, so one check for S_OK covers both steps.
  static HRESULT SetHistorianStatus(DWORD status, LPCOLESTR text) {
    return tvx::test::RunInMultithreadedApartment([&] {
      ComPtr<ITVXHDASimControl> control;
      HRESULT hr = tvx::test::CreateByProgId(tvx::test::SampleHistorianProgId(), IID_ITVXHDASimControl, &control);
      return SUCCEEDED(hr) ? control->SetStatus(status, text) : hr;
    });
  }
};

TEST_F(VtableClientTest, ConnectsByProgIdAndReadsTheEightStatusProperties) {
  ComPtr<IOPCHDAAutoServer> server;
  ASSERT_EQ(tvx::test::CreateByProgId(tvx::test::AutomationServerProgId(), IID_IOPCHDAAutoServer, &server), S_OK);
  UniqueBstr progId = Bstr(tvx::test::SampleHistorianProgId());
  ASSERT_EQ(server->Connect(progId.get(), tvx::test::OmittedArgument()), S_OK);

  LONG status = 0;
  ASSERT_EQ(server->get_HistorianStatus(&status), S_OK);
  EXPECT_EQ(status, 1);
  DATE start = 0.0, current = 0.0;
  ASSERT_EQ(server->get_HistorianStartTime(&start), S_OK);
  ASSERT_EQ(server->get_HistorianCurrentTime(&current), S_OK);
  EXPECT_GT(start, 0.0);
  EXPECT_LE(start, current);
  // A DATE counts days, so the limit of 1.0 allows 24 hours between the start time and the current
  // time.
  EXPECT_LT(current - start, 1.0) << "the historian started with this process";
  short major = -1, minor = -1, build = -1;
  ASSERT_EQ(server->get_HistorianMajorVersion(&major), S_OK);
  ASSERT_EQ(server->get_HistorianMinorVersion(&minor), S_OK);
  ASSERT_EQ(server->get_HistorianBuildNumber(&build), S_OK);
  EXPECT_EQ(major, 1);
  EXPECT_EQ(minor, 0);
  EXPECT_GT(build, 0);
  UniqueBstr statusText, vendor;
  ASSERT_EQ(server->get_HistorianStatusString(statusText.put()), S_OK);
  ASSERT_EQ(server->get_HistorianVendorInfo(vendor.put()), S_OK);
  EXPECT_TRUE(OleString(statusText.get(), statusText.length()) == OLESTR("Running"));
  EXPECT_TRUE(OleString(vendor.get(), vendor.length()) == OLESTR("Quenvale Tarvix HDA Sample Historian"));

  ASSERT_EQ(server->Disconnect(), S_OK);
  // 99 differs from the 1 read while connected, so a getter that wrote to its output before
  // failing would show.
  status = 99;
  // After Disconnect the getters part ways: the status asks the historian and fails, the string
  // succeeds but is empty, and the major version still answers 1.
  EXPECT_EQ(server->get_HistorianStatus(&status), E_FAIL);
  EXPECT_EQ(status, 99) << "a failed call leaves its output alone";
  UniqueBstr after;
  ASSERT_EQ(server->get_HistorianStatusString(after.put()), S_OK);
  EXPECT_EQ(after.length(), 0u);
  short majorAfter = -1;
  ASSERT_EQ(server->get_HistorianMajorVersion(&majorAfter), S_OK);
  EXPECT_EQ(majorAfter, 1) << "the numbers of the last refresh stay";
}

TEST_F(VtableClientTest, ConnectToAProgIdNobodyRegisteredFailsAndLeavesTheObjectUnconnected) {
  ComPtr<IOPCHDAAutoServer> server;
  ASSERT_EQ(tvx::test::CreateByProgId(tvx::test::AutomationServerProgId(), IID_IOPCHDAAutoServer, &server), S_OK);
  UniqueBstr unknown = Bstr(OLESTR("Quenvale.NoSuchHistorian"));
  EXPECT_EQ(server->Connect(unknown.get(), tvx::test::OmittedArgument()), E_FAIL);
  // The status getter needs a connection, so its failure shows that the failed Connect did not
  // leave one half made.
  LONG status = 0;
  EXPECT_EQ(server->get_HistorianStatus(&status), E_FAIL);
}

// The historian's own text for its code comes in the connection's locale; failures before and
// after it are described, and a success leaves nothing behind.
TEST_F(VtableClientTest, FailuresAreDescribedInTheHistoriansLocale) {
  ComPtr<IOPCHDAAutoServer> server;
  ASSERT_EQ(tvx::test::CreateByProgId(tvx::test::AutomationServerProgId(), IID_IOPCHDAAutoServer, &server), S_OK);
  LONG status = 0;
  EXPECT_EQ(server->get_HistorianStatus(&status), E_FAIL);
  // The description is read straight after the failing call: COM keeps one error object per
  // thread, and a later call may replace or clear it.
  EXPECT_EQ(ErrorDescription(server.get(), IID_IOPCHDAAutoServer), OLESTR("not connected to a historian: call Connect first"));

  UniqueBstr historian = Bstr(tvx::test::SampleHistorianProgId());
  ASSERT_EQ(server->Connect(historian.get(), tvx::test::OmittedArgument()), S_OK);
  const struct {
    LONG locale;
    LPCOLESTR text;
  } rows[] = {{0x409, OLESTR("LocaleID: An argument is not valid.")},
              {0x407, OLESTR("LocaleID: Ein Argument ist ung\u00fcltig.")}};
  for (const auto& row : rows) {
    // The valid locale is set before the refused one. In the second row 0x407 is accepted, 0x40C
    // fails, and the text is German, so the refused locale did not displace the one in use.
    ASSERT_EQ(server->put_LocaleID(row.locale), S_OK);
    EXPECT_EQ(server->put_LocaleID(0x40C), E_FAIL) << "a locale the historian does not offer";
    EXPECT_EQ(ErrorDescription(server.get(), IID_IOPCHDAAutoServer), row.text);
  }
  // This failure's description is deliberately not read, so the next call has an error object to
  // clear. Without it the S_FALSE below would prove nothing about the success.
  EXPECT_EQ(server->put_LocaleID(0x40C), E_FAIL);  // left on the thread
  EXPECT_EQ(server->put_LocaleID(0x409), S_OK);
  ComPtr<IErrorInfo> stale;
  EXPECT_EQ(GetErrorInfo(0, stale.put()), S_FALSE) << "a success leaves no error object";
  EXPECT_EQ(server->Disconnect(), S_OK);
}

TEST_F(VtableClientTest, StatusChangesOfTheHistorianShowAfterARefresh) {
  ComPtr<IOPCHDAAutoServer> server;
  ASSERT_EQ(tvx::test::CreateByProgId(tvx::test::AutomationServerProgId(), IID_IOPCHDAAutoServer, &server), S_OK);
  UniqueBstr progId = Bstr(tvx::test::SampleHistorianProgId());
  ASSERT_EQ(server->Connect(progId.get(), tvx::test::OmittedArgument()), S_OK);

  // Another session with the same historian changes what it reports. The historian's control
  // interface has no proxy, so it is used from the multithreaded apartment, where the historian
  // lives.
  ASSERT_EQ(SetHistorianStatus(2, OLESTR("Down for maintenance")), S_OK);

  // The string must be read before the status: get_HistorianStatus is the call that refreshes, so
  // the same getter gives "Running" before it and the new text after it.
  UniqueBstr cached;
  ASSERT_EQ(server->get_HistorianStatusString(cached.put()), S_OK);
  EXPECT_TRUE(OleString(cached.get(), cached.length()) == OLESTR("Running")) << "no refresh yet";
  LONG status = 0;
  ASSERT_EQ(server->get_HistorianStatus(&status), S_OK);
  EXPECT_EQ(status, 2);
  UniqueBstr refreshed;
  ASSERT_EQ(server->get_HistorianStatusString(refreshed.put()), S_OK);
  EXPECT_TRUE(OleString(refreshed.get(), refreshed.length()) == OLESTR("Down for maintenance"));

  // The historian's status is shared by the tests of this process, and another test expects 1
  // right after connecting, so it is put back here.
  ASSERT_EQ(SetHistorianStatus(1, nullptr), S_OK);
  ASSERT_EQ(server->Disconnect(), S_OK);
}

}  // namespace
