// A late-bound client, as a script host or a VB-family caller is one: it knows the DLL only by its
// ProgID and every member only by its name, and sends what such callers send (omitted optionals,
// strings by value and by reference).
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "com/text.h"
#include "com/owners.h"
#include "support/leak_check.h"
#include "support/late_binding.h"
#include "tests/integration/apartment.h"
#include "tests/integration/client_helpers.h"
#include "tests/integration/integration_support.h"
#include "support/ole_text.h"

namespace {

using tvx::test::CallByName;

using tvx::com::ComPtr;
using tvx::test::Bstr;
using tvx::com::UniqueBstr;
using tvx::com::UniqueSafeArray;
using tvx::com::UniqueVariant;
using tvx::test::BstrArgument;
using tvx::test::ByRefArgument;
using tvx::test::OleString;

HRESULT Get(IDispatch* object, LPCOLESTR name, UniqueVariant* value) {
  return CallByName(object, name, DISPATCH_PROPERTYGET, {}, value->put());
}

OleString LocalMachineName() {
  OLECHAR name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(name, &length)) return OleString();
  return OleString(name, length);
}

class DispatchClientTest : public tvx::test::LeakCheckedTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(tvx::test::EnsureServersRegistered(), S_OK);
    // The first call through IDispatch loads and caches the type information for the process.
    ASSERT_EQ(tvx::test::CreateByProgId(tvx::test::AutomationServerProgId(), IID_IDispatch, &server_), S_OK);
    UniqueVariant warmUp;
    Get(server_.get(), OLESTR("HistorianMajorVersion"), &warmUp);
    // The sample historian builds its history once per process, when it is first reached.
    {
      ComPtr<IDispatch> first;
      ASSERT_EQ(tvx::test::CreateByProgId(tvx::test::AutomationServerProgId(), IID_IDispatch, &first), S_OK);
      UniqueBstr historian = Bstr(tvx::test::SampleHistorianProgId());
      ASSERT_EQ(CallByName(first.get(), OLESTR("Connect"), DISPATCH_METHOD, {BstrArgument(historian.get())}, nullptr),
                S_OK);
    }
    LeakCheckedTest::SetUp();
  }
  void TearDown() override {
    tvx::test::DispatchPendingCalls();
    if (tvx::test::MarshallerKeepsBlocks()) ResetLeakBaseline();
    LeakCheckedTest::TearDown();
    server_.reset();
  }

  // Reads the eight status properties and checks what the sample historian reports.
  void ExpectSampleHistorianStatus() {
    UniqueVariant status, start, current, major, minor, build, text, vendor;
    ASSERT_EQ(Get(server_.get(), OLESTR("HistorianStatus"), &status), S_OK);
    ASSERT_EQ(Get(server_.get(), OLESTR("HistorianStartTime"), &start), S_OK);
    ASSERT_EQ(Get(server_.get(), OLESTR("HistorianCurrentTime"), &current), S_OK);
    ASSERT_EQ(Get(server_.get(), OLESTR("HistorianMajorVersion"), &major), S_OK);
    ASSERT_EQ(Get(server_.get(), OLESTR("HistorianMinorVersion"), &minor), S_OK);
    ASSERT_EQ(Get(server_.get(), OLESTR("HistorianBuildNumber"), &build), S_OK);
    ASSERT_EQ(Get(server_.get(), OLESTR("HistorianStatusString"), &text), S_OK);
    ASSERT_EQ(Get(server_.get(), OLESTR("HistorianVendorInfo"), &vendor), S_OK);

    ASSERT_EQ(V_VT(status.get()), VT_I4);
    EXPECT_EQ(V_I4(status.get()), 1);
    ASSERT_EQ(V_VT(start.get()), VT_DATE);
    ASSERT_EQ(V_VT(current.get()), VT_DATE);
    EXPECT_GT(V_DATE(start.get()), 0.0);
    EXPECT_LE(V_DATE(start.get()), V_DATE(current.get()));
    ASSERT_EQ(V_VT(major.get()), VT_I2);
    ASSERT_EQ(V_VT(minor.get()), VT_I2);
    ASSERT_EQ(V_VT(build.get()), VT_I2);
    EXPECT_EQ(V_I2(major.get()), 1);
    EXPECT_EQ(V_I2(minor.get()), 0);
    EXPECT_GT(V_I2(build.get()), 0);
    ASSERT_EQ(V_VT(text.get()), VT_BSTR);
    ASSERT_EQ(V_VT(vendor.get()), VT_BSTR);
    EXPECT_GT(SysStringLen(V_BSTR(text.get())), 0u);
    EXPECT_GT(SysStringLen(V_BSTR(vendor.get())), 0u);
  }

  ComPtr<IDispatch> server_;
};

TEST_F(DispatchClientTest, ConnectWithTheNodeLeftOutReadsTheStatus) {
  UniqueBstr progId = Bstr(tvx::test::SampleHistorianProgId());
  UniqueVariant none;
  ASSERT_EQ(CallByName(server_.get(), OLESTR("Connect"), DISPATCH_METHOD,
                       {BstrArgument(progId.get())}, none.put()),
            S_OK);
  ExpectSampleHistorianStatus();
  ASSERT_EQ(CallByName(server_.get(), OLESTR("Disconnect"), DISPATCH_METHOD, {}, none.put()), S_OK);
}

TEST_F(DispatchClientTest, ConnectWithTheNodeSentAsAnOmittedOptional) {
  UniqueBstr progId = Bstr(tvx::test::SampleHistorianProgId());
  UniqueVariant none;
  ASSERT_EQ(CallByName(server_.get(), OLESTR("Connect"), DISPATCH_METHOD,
                       {BstrArgument(progId.get()), tvx::test::OmittedArgument()}, none.put()),
            S_OK);
  ExpectSampleHistorianStatus();
  ASSERT_EQ(CallByName(server_.get(), OLESTR("Disconnect"), DISPATCH_METHOD, {}, none.put()), S_OK);
}

// The node named is this machine: COM here creates the object on the local machine whatever
// host is named, so the node only has to be carried through.
TEST_F(DispatchClientTest, ConnectWithTheLocalMachineAsNodeByValueAndByReference) {
  const OleString machine = LocalMachineName();
  ASSERT_FALSE(machine.empty());
  UniqueBstr progId = Bstr(tvx::test::SampleHistorianProgId());
  UniqueBstr node = Bstr(machine.c_str());
  UniqueVariant none;

  ASSERT_EQ(CallByName(server_.get(), OLESTR("Connect"), DISPATCH_METHOD,
                       {BstrArgument(progId.get()), BstrArgument(node.get())}, none.put()),
            S_OK);
  ExpectSampleHistorianStatus();

  // A script variable arrives as a reference to a VARIANT holding the string.
  VARIANT variable = BstrArgument(node.get());
  ASSERT_EQ(CallByName(server_.get(), OLESTR("Connect"), DISPATCH_METHOD,
                       {BstrArgument(progId.get()), ByRefArgument(&variable)}, none.put()),
            S_OK);
  ExpectSampleHistorianStatus();
  ASSERT_EQ(CallByName(server_.get(), OLESTR("Disconnect"), DISPATCH_METHOD, {}, none.put()), S_OK);
}

TEST_F(DispatchClientTest, AfterDisconnectTheStatusFailsWithEFail) {
  UniqueBstr progId = Bstr(tvx::test::SampleHistorianProgId());
  UniqueVariant none;
  ASSERT_EQ(CallByName(server_.get(), OLESTR("Connect"), DISPATCH_METHOD, {BstrArgument(progId.get())},
                       none.put()),
            S_OK);
  ASSERT_EQ(CallByName(server_.get(), OLESTR("Disconnect"), DISPATCH_METHOD, {}, none.put()), S_OK);
  UniqueVariant status, current, text;
  EXPECT_EQ(Get(server_.get(), OLESTR("HistorianStatus"), &status), E_FAIL);
  EXPECT_EQ(Get(server_.get(), OLESTR("HistorianCurrentTime"), &current), E_FAIL);
  ASSERT_EQ(Get(server_.get(), OLESTR("HistorianStatusString"), &text), S_OK);
  ASSERT_EQ(V_VT(text.get()), VT_BSTR);
  EXPECT_EQ(SysStringLen(V_BSTR(text.get())), 0u);
}

// What VB-family callers pass for array parameters: arrays by value or in Variant variables for
// an [in] SAFEARRAY(BSTR)*, and a Variant variable (Empty, or holding an earlier result) for an
// [out] SAFEARRAY(long)*. Each call answers and leaves nothing behind (the leak check), the
// variable receives the new array and what it held is released.
TEST_F(DispatchClientTest, ArraysByValueAndVariablesForTypedOutputs) {
  UniqueBstr progId = Bstr(tvx::test::SampleHistorianProgId());
  UniqueVariant none;
  ASSERT_EQ(CallByName(server_.get(), OLESTR("Connect"), DISPATCH_METHOD, {BstrArgument(progId.get())}, none.put()),
            S_OK);
  UniqueSafeArray ids(SafeArrayCreateVector(VT_BSTR, 1, 1));
  LONG k = 1;
  UniqueBstr item = Bstr(OLESTR("Plant.Boiler.Temperature"));
  ASSERT_EQ(SafeArrayPutElement(ids.get(), &k, item.get()), S_OK);
  VARIANT count;
  VariantInit(&count);
  count.vt = VT_I4;
  count.lVal = 1;
  VARIANT byValue;
  VariantInit(&byValue);
  byValue.vt = VT_ARRAY | VT_BSTR;
  byValue.parray = ids.get();
  VARIANT inVariable = byValue;

  UniqueVariant errors;  // Empty, then holding the first call's array
  for (VARIANT ids : {byValue, ByRefArgument(&inVariable)}) {
    ASSERT_EQ(CallByName(server_.get(), OLESTR("ValidateItemHandles"), DISPATCH_METHOD,
                         {count, ids, ByRefArgument(errors.get())}, none.put()),
              S_OK);
    ASSERT_EQ(errors.get()->vt, VT_ARRAY | VT_I4);
    LONG code = -1;
    ASSERT_EQ(SafeArrayGetElement(errors.get()->parray, &k, &code), S_OK);
    EXPECT_EQ(code, S_OK);
  }
  ASSERT_EQ(CallByName(server_.get(), OLESTR("Disconnect"), DISPATCH_METHOD, {}, none.put()), S_OK);
}

// Invoke with an exception record, as script hosts and VB call: what it returned, and the
// failure's code and texts.
struct Exception : tvx::test::InvokeException {
  HRESULT returned = S_OK;
};
Exception InvokeForException(IDispatch* object, LPCOLESTR name, WORD flags, std::vector<VARIANT> args) {
  Exception result;
  result.returned = tvx::test::InvokeByName(object, name, flags, std::move(args), nullptr, &result);
  return result;
}

TEST_F(DispatchClientTest, FailuresComeWithTheirDescriptionInExcepinfo) {
  const struct {
    const char* what;
    LPCOLESTR member;
    WORD flags;
    std::vector<VARIANT> args;
    HRESULT scode;
    OleString description;
  } before[] = {
      {"a member before Connect", OLESTR("HistorianStatus"), DISPATCH_PROPERTYGET, {}, E_FAIL,
       OLESTR("not connected to a historian: call Connect first")},
  };
  for (const auto& row : before) {
    SCOPED_TRACE(row.what);
    const Exception e = InvokeForException(server_.get(), row.member, row.flags, row.args);
    EXPECT_EQ(e.returned, DISP_E_EXCEPTION);
    EXPECT_EQ(e.scode, row.scode);
    EXPECT_EQ(e.source, OLESTR("Quenvale.TarvixHDAAuto"));
    EXPECT_EQ(e.description, row.description);
  }
  UniqueBstr unknown = Bstr(OLESTR("No.Such.Historian.4711"));
  Exception e = InvokeForException(server_.get(), OLESTR("Connect"), DISPATCH_METHOD, {BstrArgument(unknown.get())});
  EXPECT_EQ(e.scode, E_FAIL);
  EXPECT_EQ(e.description, OLESTR("no historian is registered under the ProgID 'No.Such.Historian.4711' on this machine"));

  // The historian's text for the code it gave, in the connection's locale.
  UniqueBstr progId = Bstr(tvx::test::SampleHistorianProgId());
  ASSERT_EQ(CallByName(server_.get(), OLESTR("Connect"), DISPATCH_METHOD, {BstrArgument(progId.get())}, nullptr), S_OK);
  const struct {
    LONG locale;
    OleString text;
  } locales[] = {{0x409, OLESTR("LocaleID: An argument is not valid.")},
                 {0x407, OLESTR("LocaleID: Ein Argument ist ung\u00fcltig.")}};
  for (const auto& row : locales) {
    ASSERT_EQ(CallByName(server_.get(), OLESTR("LocaleID"), DISPATCH_PROPERTYPUT, {tvx::test::LongArgument(row.locale)}, nullptr), S_OK);
    e = InvokeForException(server_.get(), OLESTR("LocaleID"), DISPATCH_PROPERTYPUT, {tvx::test::LongArgument(0x40C)});
    EXPECT_EQ(e.returned, DISP_E_EXCEPTION);
    EXPECT_EQ(e.scode, E_FAIL);
    EXPECT_EQ(e.description, row.text);
  }
  // A success after a failure: nothing described, nothing left on the thread.
  e = InvokeForException(server_.get(), OLESTR("LocaleID"), DISPATCH_PROPERTYPUT, {tvx::test::LongArgument(0x409)});
  EXPECT_EQ(e.returned, S_OK);
  EXPECT_TRUE(e.description.empty());
  ComPtr<IErrorInfo> left;
  EXPECT_EQ(GetErrorInfo(0, left.put()), S_FALSE);
  ASSERT_EQ(CallByName(server_.get(), OLESTR("Disconnect"), DISPATCH_METHOD, {}, nullptr), S_OK);
}

}  // namespace
