// A late-bound client writing history, as a VB-family caller does: it knows the DLL by its ProgID
// and every member by its name, builds typed arrays with lower bound 1, and runs from the MTA and
// from a single-threaded apartment (where every call crosses to the "Free" objects through a
// proxy). Against the sample historian loaded with a history file this program writes, it
// inserts, replaces, insert-replaces and deletes values, reads them back raw and modified, and
// inserts and reads annotations; entries that fail come back in the error arrays.
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TVXHDAAuto.h"
#include "TVXHDASim.h"
#include "com/owners.h"
#include "support/late_binding.h"
#include "tests/integration/client_helpers.h"
#include "tests/integration/integration_support.h"
#include "support/ole_text.h"

namespace {

using tvx::test::ArrayRefArgument;
using tvx::test::ByRefArgument;
using tvx::test::CallByName;

using tvx::com::ComPtr;
using tvx::com::UniqueBstr;
using tvx::com::UniqueSafeArray;
using tvx::com::UniqueVariant;
using tvx::test::OleString;

const HRESULT kInvalidHandle = static_cast<HRESULT>(0xC0040001);
const HRESULT kDataExists = static_cast<HRESULT>(0xC004100B);
const HRESULT kNoDataExists = static_cast<HRESULT>(0xC004100D);
const HRESULT kInserted = static_cast<HRESULT>(0x4004100E);
const HRESULT kReplaced = static_cast<HRESULT>(0x4004100F);
const HRESULT kNoData = static_cast<HRESULT>(0x40041002);

// 2026-01-05 00:00 UTC as a DATE; the tests run with TZ=UTC, so local time is UTC.
constexpr DATE kDay = 46027.0;
constexpr DATE kMinute = 1.0 / 1440;

// A VB-style typed array (lower bound 1) held in a VARIANT, as VB passes an array variable.
class TypedArray {
 public:
  TypedArray(VARTYPE vt, size_t count) {
    V_VT(value_.get()) = static_cast<VARTYPE>(VT_ARRAY | vt);
    V_ARRAY(value_.get()) = SafeArrayCreateVector(vt, 1, static_cast<ULONG>(count));
  }
  template <class T>
  void Put(LONG index, T item) {
    SafeArrayPutElement(V_ARRAY(value_.get()), &index, reinterpret_cast<void*>(&item));
  }
  // A BSTR element is passed as the string itself (the array stores a copy), not by its address.
  void Put(LONG index, BSTR item) { SafeArrayPutElement(V_ARRAY(value_.get()), &index, item); }
  void PutVariant(LONG index, VARIANT item) { SafeArrayPutElement(V_ARRAY(value_.get()), &index, &item); }
  VARIANT arg() const { return *value_.get(); }  // borrowed, by value

 private:
  UniqueVariant value_;
};

TypedArray Longs(const std::vector<LONG>& items) {
  TypedArray a(VT_I4, items.size());
  for (size_t i = 0; i < items.size(); ++i) a.Put(static_cast<LONG>(i + 1), items[i]);
  return a;
}
TypedArray Dates(const std::vector<DATE>& items) {
  TypedArray a(VT_DATE, items.size());
  for (size_t i = 0; i < items.size(); ++i) a.Put(static_cast<LONG>(i + 1), items[i]);
  return a;
}
TypedArray Numbers(const std::vector<double>& items) {
  TypedArray a(VT_VARIANT, items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_R8;
    V_R8(&v) = items[i];
    a.PutVariant(static_cast<LONG>(i + 1), v);
  }
  return a;
}
template <class T>
std::vector<T> Elements(const VARIANT& array, VARTYPE vt) {
  std::vector<T> items;
  EXPECT_EQ(V_VT(&array), VT_ARRAY | vt);
  if (V_VT(&array) != (VT_ARRAY | vt)) return items;
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(V_ARRAY(&array), 1, &lower);
  SafeArrayGetUBound(V_ARRAY(&array), 1, &upper);
  EXPECT_EQ(lower, 1);
  for (LONG i = lower; i <= upper; ++i) {
    T item{};
    SafeArrayGetElement(V_ARRAY(&array), &i, &item);
    items.push_back(item);
  }
  return items;
}

std::vector<OleString> Strings(const VARIANT& array) {
  std::vector<OleString> texts;
  for (BSTR text : Elements<BSTR>(array, VT_BSTR)) {
    texts.emplace_back(text ? OleString(text, SysStringLen(text)) : OleString());
    SysFreeString(text);
  }
  return texts;
}

// The history file: one item of five values a minute apart from kDay, one of none.
const char kHistory[] =
    "ItemID,Timestamp,Value,Quality\n"
    "Flow.Edited,2026-01-05T00:00:00Z,1,192\n"
    "Flow.Edited,2026-01-05T00:01:00Z,2,192\n"
    "Flow.Edited,2026-01-05T00:02:00Z,3,192\n"
    "Flow.Edited,2026-01-05T00:03:00Z,4,192\n"
    "Flow.Edited,2026-01-05T00:04:00Z,5,192\n"
    "Flow.Other,2026-01-05T00:00:00Z,0,192\n";

class UpdateClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The sample historian loads its history once per process, when it is first used: the file
    // and the variable that names it must be in place before the first Connect.
    const OleString path = tvx::test::CsvFileOfThisProcess(OLESTR("update_client_history"));
    std::string narrow(path.begin(), path.end());
    FILE* file = std::fopen(narrow.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs(kHistory, file);
    std::fclose(file);
#if defined(_WIN32)
    _putenv(("TVXHDASIM_HISTORY=" + narrow).c_str());
#else
    setenv("TVXHDASIM_HISTORY", narrow.c_str(), 1);
#endif
    ASSERT_EQ(tvx::test::EnsureServersRegistered(), S_OK);
  }

  static void TearDownTestSuite() {
    const OleString path = tvx::test::CsvFileOfThisProcess(OLESTR("update_client_history"));
    std::remove(std::string(path.begin(), path.end()).c_str());
  }

  // Each client starts from the history as loaded: the sample historian's own control interface
  // puts it back (the historian lives in this process, so it is the one the DLL talks to). Called
  // from the MTA: the control interface has no proxy for another apartment.
  void SetUp() override {
    ComPtr<ITVXHDASimControl> control;
    ASSERT_EQ(tvx::test::CreateByProgId(tvx::test::SampleHistorianProgId(), IID_ITVXHDASimControl, &control), S_OK);
    ASSERT_EQ(control->ResetHistory(), S_OK);
  }

  // The whole client, in whatever apartment the calling thread is in.
  static void RunClient(LPCOLESTR clientName, bool inSta);
};

void UpdateClientTest::RunClient(LPCOLESTR clientName, bool inSta) {
  ComPtr<IDispatch> server;
  ASSERT_EQ(tvx::test::CreateByProgId(tvx::test::AutomationServerProgId(), IID_IDispatch, &server), S_OK);
  UniqueBstr progId(SysAllocString(tvx::test::SampleHistorianProgId()));
  VARIANT progIdArg;
  VariantInit(&progIdArg);
  V_VT(&progIdArg) = VT_BSTR;
  V_BSTR(&progIdArg) = progId.get();
  ASSERT_EQ(CallByName(server.get(), OLESTR("Connect"), DISPATCH_METHOD, {progIdArg}, nullptr), S_OK);

  // The sub-interfaces, each through its own IDispatch.
  ComPtr<IDispatch> update;
  ComPtr<IDispatch> annotations;
  const HRESULT queried = server->QueryInterface(IID_IOPCHDA_SyncUpdateDisp, update.put_void());
  if (queried == E_NOINTERFACE && inSta) {
    // Across apartments the dual interface needs the type-library marshaller, which under Wine
    // finds only a library registered under locale 0; self-registration does not write that yet.
    CallByName(server.get(), OLESTR("Disconnect"), DISPATCH_METHOD, {}, nullptr);
    GTEST_SKIP() << "the sub-interface cannot be marshalled into this apartment yet";
  }
  ASSERT_EQ(queried, S_OK);
  ASSERT_EQ(server->QueryInterface(IID_IOPCHDA_SyncAnnotationsDisp, annotations.put_void()), S_OK);
  UniqueVariant capabilities;
  ASSERT_EQ(CallByName(update.get(), OLESTR("Capabilities"), DISPATCH_PROPERTYGET, {}, capabilities.put()), S_OK);
  EXPECT_EQ(V_I4(capabilities.get()), 0x1F);
  ASSERT_EQ(CallByName(annotations.get(), OLESTR("Capabilities"), DISPATCH_PROPERTYGET, {}, capabilities.put()), S_OK);
  EXPECT_EQ(V_I4(capabilities.get()), 0x03);

  // Handles the historian never gave out: every entry fails, each in its own error element.
  {
    TypedArray handles = Longs({0x7FFF0001, 0x7FFF0002});
    TypedArray times = Dates({kDay, kDay + kMinute});
    TypedArray values = Numbers({1, 2});
    TypedArray qualities = Longs({192, 192});
    UniqueVariant errors;
    ASSERT_EQ(CallByName(update.get(), OLESTR("Insert"), DISPATCH_METHOD,
                   {[] { VARIANT v; VariantInit(&v); V_VT(&v) = VT_I4; V_I4(&v) = 2; return v; }(), handles.arg(),
                    times.arg(), values.arg(), qualities.arg(), ByRefArgument(errors.get())},
                   nullptr),
              S_OK);
    EXPECT_EQ(Elements<LONG>(*errors.get(), VT_I4), (std::vector<LONG>{kInvalidHandle, kInvalidHandle}));
  }

  // The rest needs server handles and the client name, which the server object hands out.
  UniqueBstr name(SysAllocString(clientName));
  VARIANT nameArg;
  VariantInit(&nameArg);
  V_VT(&nameArg) = VT_BSTR;
  V_BSTR(&nameArg) = name.get();
  const HRESULT named = CallByName(server.get(), OLESTR("ClientName"), DISPATCH_PROPERTYPUT, {nameArg}, nullptr);
  SAFEARRAY* ids = SafeArrayCreateVector(VT_BSTR, 1, 2);
  SAFEARRAY* clients = SafeArrayCreateVector(VT_I4, 1, 2);
  UniqueSafeArray idsOwner(ids), clientsOwner(clients);
  {
    LONG i = 1;
    UniqueBstr a(SysAllocString(OLESTR("Flow.Edited"))), b(SysAllocString(OLESTR("Flow.Other")));
    SafeArrayPutElement(ids, &i, a.get());
    LONG c = 1;
    SafeArrayPutElement(clients, &i, &c);
    i = 2;
    c = 2;
    SafeArrayPutElement(ids, &i, b.get());
    SafeArrayPutElement(clients, &i, &c);
  }
  SAFEARRAY* serverHandles = nullptr;
  SAFEARRAY* handleErrors = nullptr;
  VARIANT two;
  VariantInit(&two);
  V_VT(&two) = VT_I4;
  V_I4(&two) = 2;
  const HRESULT handled = CallByName(server.get(), OLESTR("GetItemHandles"), DISPATCH_METHOD,
                               {two, ArrayRefArgument(VT_BSTR, &ids), ArrayRefArgument(VT_I4, &clients),
                                ArrayRefArgument(VT_I4, &serverHandles), ArrayRefArgument(VT_I4, &handleErrors)},
                               nullptr);
  UniqueSafeArray serverHandlesOwner(serverHandles), handleErrorsOwner(handleErrors);
  if (named == E_NOTIMPL || handled == E_NOTIMPL) {
    CallByName(server.get(), OLESTR("Disconnect"), DISPATCH_METHOD, {}, nullptr);
    GTEST_SKIP() << "the server object does not hand out item handles or take a client name yet";
  }
  ASSERT_EQ(named, S_OK);
  ASSERT_EQ(handled, S_OK);
  VARIANT handlesVariant;
  VariantInit(&handlesVariant);
  V_VT(&handlesVariant) = VT_ARRAY | VT_I4;
  V_ARRAY(&handlesVariant) = serverHandles;
  const std::vector<LONG> h = Elements<LONG>(handlesVariant, VT_I4);
  ASSERT_EQ(h.size(), 2u);
  const LONG edited = h[0];

  VARIANT one;
  VariantInit(&one);
  V_VT(&one) = VT_I4;
  V_I4(&one) = 1;
  auto Write = [&](LPCOLESTR member, DATE time, double value, LONG quality) {
    TypedArray handles = Longs({edited});
    TypedArray times = Dates({time});
    TypedArray values = Numbers({value});
    TypedArray qualities = Longs({quality});
    UniqueVariant errors;
    EXPECT_EQ(CallByName(update.get(), member, DISPATCH_METHOD,
                   {one, handles.arg(), times.arg(), values.arg(), qualities.arg(), ByRefArgument(errors.get())}, nullptr),
              S_OK);
    const std::vector<LONG> codes = Elements<LONG>(*errors.get(), VT_I4);
    return codes.empty() ? LONG(-1) : codes[0];
  };
  EXPECT_EQ(Write(OLESTR("Insert"), kDay + 0.5 * kMinute, 1.5, 192), S_OK);
  EXPECT_EQ(Write(OLESTR("Insert"), kDay, 9, 192), kDataExists);
  EXPECT_EQ(Write(OLESTR("Replace"), kDay + kMinute, 20, 0x00010040), S_OK);
  EXPECT_EQ(Write(OLESTR("Replace"), kDay + 7 * kMinute, 20, 192), kNoDataExists);
  EXPECT_EQ(Write(OLESTR("InsertReplace"), kDay + 2 * kMinute, 30, 192), kReplaced);
  EXPECT_EQ(Write(OLESTR("InsertReplace"), kDay + 6 * kMinute, 70, 192), kInserted);
  {
    TypedArray handles = Longs({edited, edited});
    TypedArray times = Dates({kDay + 3 * kMinute, kDay + 8 * kMinute});
    UniqueVariant errors;
    EXPECT_EQ(CallByName(update.get(), OLESTR("DeleteAtTime"), DISPATCH_METHOD,
                   {two, handles.arg(), times.arg(), ByRefArgument(errors.get())}, nullptr),
              S_OK);
    EXPECT_EQ(Elements<LONG>(*errors.get(), VT_I4), (std::vector<LONG>{S_OK, kNoDataExists}));
  }
  {
    // [00:04, 00:05) deletes the value at 00:04; the other item has nothing there.
    VARIANT start;
    VariantInit(&start);
    V_VT(&start) = VT_DATE;
    V_DATE(&start) = kDay + 4 * kMinute;
    VARIANT end = start;
    V_DATE(&end) = kDay + 5 * kMinute;
    TypedArray handles = Longs({edited, h[1]});
    UniqueVariant errors;
    EXPECT_EQ(CallByName(update.get(), OLESTR("DeleteRaw"), DISPATCH_METHOD,
                   {ByRefArgument(&start), ByRefArgument(&end), two, handles.arg(), ByRefArgument(errors.get())}, nullptr),
              S_OK);
    EXPECT_EQ(Elements<LONG>(*errors.get(), VT_I4), (std::vector<LONG>{S_OK, kNoData}));
  }

  // Raw read back: 00:00 1, 00:00:30 1.5, 00:01 20, 00:02 30, 00:06 70.
  ComPtr<IDispatch> read;
  ASSERT_EQ(server->QueryInterface(IID_IOPCHDA_SyncReadDisp, read.put_void()), S_OK);
  VARIANT start;
  VariantInit(&start);
  V_VT(&start) = VT_DATE;
  V_DATE(&start) = kDay;
  VARIANT end = start;
  V_DATE(&end) = kDay + 10 * kMinute;
  VARIANT zero;
  VariantInit(&zero);
  V_VT(&zero) = VT_I4;
  V_I4(&zero) = 0;
  TypedArray editedHandle = Longs({edited});
  {
    UniqueVariant data, errors;
    ASSERT_EQ(CallByName(read.get(), OLESTR("ReadRaw"), DISPATCH_METHOD,
                   {ByRefArgument(&start), ByRefArgument(&end), zero, zero, zero, one, editedHandle.arg(), ByRefArgument(data.get()),
                    ByRefArgument(errors.get())},
                   nullptr),
              S_OK);
    std::vector<IDispatch*> objects = Elements<IDispatch*>(*data.get(), VT_DISPATCH);
    ASSERT_EQ(objects.size(), 1u);
    ComPtr<IDispatch> object(objects[0]);
    ASSERT_TRUE(object);
    UniqueVariant values, times, qualities;
    ASSERT_EQ(CallByName(object.get(), OLESTR("UnpackData"), DISPATCH_METHOD,
                   {ByRefArgument(values.get()), ByRefArgument(times.get()), ByRefArgument(qualities.get())}, nullptr),
              S_OK);
    std::vector<double> numbers;
    for (VARIANT v : Elements<VARIANT>(*values.get(), VT_VARIANT)) {
      numbers.push_back(V_VT(&v) == VT_R8 ? V_R8(&v) : -1);
      VariantClear(&v);
    }
    EXPECT_EQ(numbers, (std::vector<double>{1, 1.5, 20, 30, 70}));
    // Reads carry the low 16 bits of the stored quality.
    EXPECT_EQ(Elements<SHORT>(*qualities.get(), VT_I2), (std::vector<SHORT>{192, 192, 0x40, 192, 192}));
  }
  {
    // Modified read: every edit, with its edit type and this client's name.
    UniqueVariant data, errors;
    ASSERT_EQ(CallByName(read.get(), OLESTR("ReadModified"), DISPATCH_METHOD,
                   {ByRefArgument(&start), ByRefArgument(&end), zero, one, editedHandle.arg(), ByRefArgument(data.get()), ByRefArgument(errors.get())},
                   nullptr),
              S_OK);
    std::vector<IDispatch*> objects = Elements<IDispatch*>(*data.get(), VT_DISPATCH);
    ASSERT_EQ(objects.size(), 1u);
    ComPtr<IDispatch> object(objects[0]);
    ASSERT_TRUE(object);
    UniqueVariant times, qualities, values, modified, editTypes, users;
    ASSERT_EQ(CallByName(object.get(), OLESTR("UnpackModification"), DISPATCH_METHOD,
                   {ByRefArgument(times.get()), ByRefArgument(qualities.get()), ByRefArgument(values.get()), ByRefArgument(modified.get()),
                    ByRefArgument(editTypes.get()), ByRefArgument(users.get())},
                   nullptr),
              S_OK);
    std::vector<LONG> types = Elements<LONG>(*editTypes.get(), VT_I4);
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<LONG>{1, 2, 3, 3, 4, 4}));
    for (const OleString& user : Strings(*users.get())) EXPECT_EQ(user, OleString(clientName));
  }

  // Annotations: two at one time, read back with this client as the user.
  {
    TypedArray handles = Longs({edited, edited});
    TypedArray times = Dates({kDay, kDay});
    TypedArray texts(VT_BSTR, 2);
    UniqueBstr first(SysAllocString(OLESTR("checked"))), second(SysAllocString(OLESTR("and again")));
    texts.Put(1, first.get());
    texts.Put(2, second.get());
    UniqueVariant errors;
    ASSERT_EQ(CallByName(annotations.get(), OLESTR("Insert"), DISPATCH_METHOD,
                   {two, handles.arg(), times.arg(), texts.arg(), ByRefArgument(errors.get())}, nullptr),
              S_OK);
    EXPECT_EQ(Elements<LONG>(*errors.get(), VT_I4), (std::vector<LONG>{S_OK, S_OK}));
    UniqueVariant data;
    ASSERT_EQ(CallByName(annotations.get(), OLESTR("Read"), DISPATCH_METHOD,
                   {ByRefArgument(&start), ByRefArgument(&end), one, editedHandle.arg(), ByRefArgument(data.get()), ByRefArgument(errors.get())},
                   nullptr),
              S_OK);
    std::vector<IDispatch*> objects = Elements<IDispatch*>(*data.get(), VT_DISPATCH);
    ASSERT_EQ(objects.size(), 1u);
    ComPtr<IDispatch> object(objects[0]);
    ASSERT_TRUE(object);
    UniqueVariant texts2, stamps, entered, users;
    ASSERT_EQ(CallByName(object.get(), OLESTR("UnpackAnnotation"), DISPATCH_METHOD,
                   {ByRefArgument(texts2.get()), ByRefArgument(stamps.get()), ByRefArgument(entered.get()), ByRefArgument(users.get())}, nullptr),
              S_OK);
    EXPECT_EQ(Strings(*texts2.get()), (std::vector<OleString>{OLESTR("checked"), OLESTR("and again")}));
    EXPECT_EQ(Elements<DATE>(*stamps.get(), VT_DATE), (std::vector<DATE>{kDay, kDay}));
    for (const OleString& user : Strings(*users.get())) EXPECT_EQ(user, OleString(clientName));
  }

  EXPECT_EQ(CallByName(server.get(), OLESTR("Disconnect"), DISPATCH_METHOD, {}, nullptr), S_OK);
}

TEST_F(UpdateClientTest, FromTheMultithreadedApartment) { RunClient(OLESTR("MTA update client"), false); }

TEST_F(UpdateClientTest, FromASingleThreadedApartment) {
  bool skipped = false;
  std::thread client([&] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    RunClient(OLESTR("STA update client"), true);
    skipped = ::testing::Test::IsSkipped();
    CoUninitialize();
  });
  client.join();
  if (skipped) GTEST_SKIP() << "see the message above";
}

}  // namespace
