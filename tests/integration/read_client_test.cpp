// A late-bound client reading history from the sample historian, as a VB-family caller does it:
// it knows the DLL by its ProgID and every member by its name, passes its variables by reference
// (VT_BYREF | VT_VARIANT) for the [in,out] times and the [out] results, and passes its arrays
// as typed arrays with lower bound 1 in Variants by value. It runs once from the multithreaded apartment and once from a
// single-threaded one, where every call crosses to the "Free" objects through a proxy.
//
// The history is the sample historian's demo plant (values every minute from
// 2026-03-01T00:00Z; daylight saving starts in New York on 2026-03-08 at 07:00Z). Expected local
// times and aggregates are computed here, from the raw values and the zone's own rules.
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "com/owners.h"
#include "support/leak_check.h"
#include "support/late_binding.h"
#include "tests/integration/client_helpers.h"
#include "tests/integration/integration_support.h"
#include "TVXHDAAuto.h"
#include "support/ole_text.h"

namespace {

using tvx::test::ArrayRefArgument;
using tvx::test::ByRefArgument;
using tvx::test::LongArgument;

using tvx::com::ComPtr;
using tvx::com::UniqueBstr;
using tvx::com::UniqueSafeArray;
using tvx::com::UniqueVariant;
using tvx::test::OleString;

constexpr LONG kMoreData = 0x40041003;
constexpr LONG kNoData = 0x40041002;
constexpr ULONGLONG kTicksPerSecond = 10000000ULL;
constexpr ULONGLONG kDemoStart = 134167968000000000ULL;  // 2026-03-01T00:00:00Z
constexpr ULONGLONG kDemoEnd = kDemoStart + 8 * 86400ULL * kTicksPerSecond;
constexpr ULONGLONG kNewYorkSummer = kDemoStart + (7 * 86400ULL + 7 * 3600ULL) * kTicksPerSecond;
constexpr ULONGLONG kBerlinSummer = kDemoStart + (28 * 86400ULL + 1 * 3600ULL) * kTicksPerSecond;

ULONGLONG At(ULONGLONG day, ULONGLONG hour, ULONGLONG minute, ULONGLONG second = 0) {
  return kDemoStart + (((day * 24 + hour) * 60 + minute) * 60 + second) * kTicksPerSecond;
}

// The zone's offset from UTC at an instant, in seconds, from its own rules (the zones this
// program runs in).
LONGLONG OffsetSeconds(ULONGLONG utc) {
  const char* zone = std::getenv("TZ");
  const std::string name = zone ? zone : "";
  if (name == "Asia/Tokyo") return 9 * 3600;
  if (name == "America/New_York") return utc < kNewYorkSummer ? -5 * 3600 : -4 * 3600;
  if (name == "Europe/Berlin") return utc < kBerlinSummer ? 3600 : 7200;
  return 0;
}

// The local DATE of a UTC instant: days since 1899-12-30 of the local wall clock.
DATE LocalDateOf(ULONGLONG utc) {
  const double localSeconds = static_cast<double>(utc / kTicksPerSecond) + static_cast<double>(OffsetSeconds(utc)) +
                              static_cast<double>(utc % kTicksPerSecond) / 1e7;
  return localSeconds / 86400.0 - 109205.0;  // 1601-01-01 to 1899-12-30
}

// A whole 100-ns instant back from a local DATE.
bool SameInstant(DATE local, ULONGLONG utc) { return std::fabs(local - LocalDateOf(utc)) < 0.5e-3 / 86400.0; }

// Calls a member by name with the arguments in the member's order.
HRESULT Call(IDispatch* object, LPCOLESTR name, std::vector<VARIANT> args, VARIANT* result = nullptr,
             WORD flags = DISPATCH_METHOD) {
  return tvx::test::CallByName(object, name, flags, std::move(args), result);
}

// A Variant variable holding a typed array with lower bound 1.
template <class T>
UniqueVariant TypedArray(VARTYPE vt, const std::vector<T>& values) {
  UniqueVariant variable;
  SAFEARRAY* array = SafeArrayCreateVector(vt, 1, static_cast<ULONG>(values.size()));
  for (size_t i = 0; i < values.size(); ++i) {
    LONG index = static_cast<LONG>(i) + 1;
    T value = values[i];
    SafeArrayPutElement(array, &index, &value);
  }
  variable.get()->vt = VT_ARRAY | vt;
  variable.get()->parray = array;
  return variable;
}

UniqueVariant DateVariable(DATE date) {
  UniqueVariant variable;
  variable.get()->vt = VT_DATE;
  variable.get()->date = date;
  return variable;
}
UniqueVariant TextVariable(LPCOLESTR text) {
  UniqueVariant variable;
  variable.get()->vt = VT_BSTR;
  variable.get()->bstrVal = SysAllocString(text);
  return variable;
}

template <class T>
T Element(const VARIANT& array, LONG k) {
  T value{};
  SafeArrayGetElement(array.parray, &k, &value);
  return value;
}
LONG CountOf(const VARIANT& array) {
  LONG lower = 0, upper = -1;
  if (!(array.vt & VT_ARRAY) || !array.parray) return -1;
  SafeArrayGetLBound(array.parray, 1, &lower);
  SafeArrayGetUBound(array.parray, 1, &upper);
  return lower == 1 ? upper : -1;
}

struct Unpacked {
  UniqueVariant values, times, qualities;
};
HRESULT UnpackData(IDispatch* data, Unpacked* out) {
  return Call(data, OLESTR("UnpackData"), {ByRefArgument(out->values.get()), ByRefArgument(out->times.get()), ByRefArgument(out->qualities.get())});
}
LONG Property(IDispatch* object, LPCOLESTR name) {
  UniqueVariant value;
  Call(object, name, {}, value.get(), DISPATCH_PROPERTYGET);
  return value.get()->vt == VT_I4 ? value.get()->lVal : -12345;
}
ComPtr<IDispatch> Object(const VARIANT& data, LONG k) { return ComPtr<IDispatch>(Element<IDispatch*>(data, k)); }

// One client session: the server object connected to the sample historian, three handles.
class Client {
 public:
  void Open() {
    ASSERT_EQ(tvx::test::CreateByProgId(tvx::test::AutomationServerProgId(), IID_IDispatch, &server_), S_OK);
    UniqueVariant progId = TextVariable(tvx::test::SampleHistorianProgId());
    ASSERT_EQ(Call(server_.get(), OLESTR("Connect"), {ByRefArgument(progId.get())}), S_OK);
    ASSERT_EQ(server_->QueryInterface(IID_IOPCHDA_SyncReadDisp, reader_.put_void()), S_OK);

    const LPCOLESTR ids[] = {OLESTR("Plant.Boiler.Temperature"), OLESTR("Plant.Turbine.Mode"),
                             OLESTR("Plant.Tank1.Level")};
    UniqueSafeArray names(SafeArrayCreateVector(VT_BSTR, 1, 3));
    UniqueSafeArray clients(SafeArrayCreateVector(VT_I4, 1, 3));
    for (LONG k = 1; k <= 3; ++k) {
      UniqueBstr name(SysAllocString(ids[k - 1]));
      SafeArrayPutElement(names.get(), &k, name.get());
      LONG client = 100 + k;
      SafeArrayPutElement(clients.get(), &k, &client);
    }
    SAFEARRAY* namesArray = names.get();
    SAFEARRAY* clientsArray = clients.get();
    UniqueSafeArray handles, errors;
    const HRESULT hr = Call(server_.get(), OLESTR("GetItemHandles"),
                            {LongArgument(3), ArrayRefArgument(VT_BSTR, &namesArray), ArrayRefArgument(VT_I4, &clientsArray),
                             ArrayRefArgument(VT_I4, handles.put()), ArrayRefArgument(VT_I4, errors.put())});
    if (hr == E_NOTIMPL) {
      skipped_ = true;
      return;
    }
    ASSERT_EQ(hr, S_OK);
    for (LONG k = 1; k <= 3; ++k) {
      LONG handle = 0, error = -1;
      SafeArrayGetElement(handles.get(), &k, &handle);
      SafeArrayGetElement(errors.get(), &k, &error);
      ASSERT_EQ(error, S_OK) << k;
      handles_.push_back(handle);
    }
  }
  void Close() {
    reader_.reset();
    if (server_) Call(server_.get(), OLESTR("Disconnect"), {});
    server_.reset();
  }
  bool skipped() const { return skipped_; }

  // ReadRaw of the given handles from `start` to `end` (UTC); pData and pError into `data` and
  // `errors`, which may hold earlier values.
  HRESULT ReadRaw(ULONGLONG start, ULONGLONG end, LONG numValues, LONG bounds, const std::vector<LONG>& handles,
                  VARIANT* data, VARIANT* errors) {
    UniqueVariant startTime = DateVariable(LocalDateOf(start));
    UniqueVariant endTime = DateVariable(LocalDateOf(end));
    UniqueVariant handleArray = TypedArray<LONG>(VT_I4, handles);
    const HRESULT hr = Call(reader_.get(), OLESTR("ReadRaw"),
                            {ByRefArgument(startTime.get()), ByRefArgument(endTime.get()), LongArgument(numValues), LongArgument(bounds), LongArgument(0),
                             LongArgument(static_cast<LONG>(handles.size())), *handleArray.get(), ByRefArgument(data), ByRefArgument(errors)});
    // The [in,out] times come back as they went.
    EXPECT_EQ(startTime.get()->vt, VT_DATE);
    EXPECT_EQ(startTime.get()->date, LocalDateOf(start));
    return hr;
  }

  void RawReads();
  void ProcessedRead();
  void AtTimeRead();
  void ModifiedRead();
  void AttributeRead();

  ComPtr<IDispatch> server_;
  ComPtr<IDispatch> reader_;  // IOPCHDA_SyncReadDisp, used through IDispatch alone
  std::vector<LONG> handles_;
  bool skipped_ = false;
};

void Client::RawReads() {
  // Twenty minutes around New York's change to summer time, start <= t < end.
  const ULONGLONG start = At(7, 6, 50);
  const ULONGLONG end = At(7, 7, 10);
  UniqueVariant data, errors;
  data.get()->vt = VT_BSTR;  // a variable reused for the result: its old value is released
  data.get()->bstrVal = SysAllocString(OLESTR("left over"));
  ASSERT_EQ(ReadRaw(start, end, 0, 0, {handles_[0], 0}, data.get(), errors.get()), S_OK);
  ASSERT_EQ(data.get()->vt, VT_ARRAY | VT_DISPATCH);
  ASSERT_EQ(CountOf(*data.get()), 2);
  EXPECT_EQ(Element<LONG>(*errors.get(), 1), S_OK);
  EXPECT_LT(Element<LONG>(*errors.get(), 2), 0);  // no such handle
  EXPECT_FALSE(Object(*data.get(), 2));
  ComPtr<IDispatch> item = Object(*data.get(), 1);
  ASSERT_TRUE(item);
  EXPECT_EQ(Property(item.get(), OLESTR("ClientHandle")), 101);
  EXPECT_EQ(Property(item.get(), OLESTR("Count")), 20);
  Unpacked raw;
  ASSERT_EQ(UnpackData(item.get(), &raw), S_OK);
  ASSERT_EQ(CountOf(*raw.times.get()), 20);
  for (LONG k = 1; k <= 20; ++k) {
    const ULONGLONG expected = start + static_cast<ULONGLONG>(k - 1) * 60 * kTicksPerSecond;
    EXPECT_TRUE(SameInstant(Element<DATE>(*raw.times.get(), k), expected)) << k;
    EXPECT_EQ(Element<VARIANT>(*raw.values.get(), k).vt, VT_R8);
  }

  // With NumValues, at most that many and "more data"; with Bounds, the values around the range.
  UniqueVariant limited, limitedErrors;
  ASSERT_EQ(ReadRaw(start, end, 5, 0, {handles_[0]}, limited.get(), limitedErrors.get()), S_OK);
  EXPECT_EQ(Element<LONG>(*limitedErrors.get(), 1), kMoreData);
  EXPECT_EQ(Property(Object(*limited.get(), 1).get(), OLESTR("Count")), 5);
  UniqueVariant bounded, boundedErrors;
  ASSERT_EQ(ReadRaw(start + 30 * kTicksPerSecond, end + 30 * kTicksPerSecond, 0, -1, {handles_[0]}, bounded.get(),
                    boundedErrors.get()),
            S_OK);
  Unpacked around;
  ASSERT_EQ(UnpackData(Object(*bounded.get(), 1).get(), &around), S_OK);
  const LONG n = CountOf(*around.times.get());
  ASSERT_EQ(n, 22);
  EXPECT_TRUE(SameInstant(Element<DATE>(*around.times.get(), 1), start));
  EXPECT_TRUE(SameInstant(Element<DATE>(*around.times.get(), n), end + 60 * kTicksPerSecond));

  // Before the history: no data, an object without values, and nothing to unpack.
  UniqueVariant none, noneErrors;
  ASSERT_EQ(ReadRaw(kDemoStart - 86400 * kTicksPerSecond, kDemoStart, 0, 0, {handles_[0]}, none.get(),
                    noneErrors.get()),
            S_OK);
  EXPECT_EQ(Element<LONG>(*noneErrors.get(), 1), kNoData);
  ComPtr<IDispatch> empty = Object(*none.get(), 1);
  ASSERT_TRUE(empty);
  Unpacked nothing;
  EXPECT_EQ(UnpackData(empty.get(), &nothing), E_FAIL);
  EXPECT_EQ(nothing.values.get()->vt, VT_EMPTY);
}

void Client::ProcessedRead() {
  // An hour in six ten-minute intervals; the expected aggregates come from the raw values.
  const ULONGLONG start = At(2, 13, 0);
  const ULONGLONG end = At(2, 14, 0);
  UniqueVariant rawData, rawErrors;
  ASSERT_EQ(ReadRaw(start, end, 0, 0, {handles_[0]}, rawData.get(), rawErrors.get()), S_OK);
  Unpacked raw;
  ASSERT_EQ(UnpackData(Object(*rawData.get(), 1).get(), &raw), S_OK);
  ASSERT_EQ(CountOf(*raw.values.get()), 60);

  const std::vector<LONG> aggregates = {3, 5, 8, 10};  // average, count, minimum, maximum
  UniqueVariant startTime = DateVariable(LocalDateOf(start));
  UniqueVariant endTime = DateVariable(LocalDateOf(end));
  UniqueVariant interval = DateVariable(10.0 / 1440);
  UniqueVariant handleArray = TypedArray<LONG>(VT_I4, std::vector<LONG>(aggregates.size(), handles_[0]));
  UniqueVariant aggregateArray = TypedArray<LONG>(VT_I4, aggregates);
  UniqueVariant data, errors;
  ASSERT_EQ(Call(reader_.get(), OLESTR("ReadProcessed"),
                 {ByRefArgument(startTime.get()), ByRefArgument(endTime.get()), *interval.get(), LongArgument(-1),
                  LongArgument(static_cast<LONG>(aggregates.size())), *handleArray.get(), *aggregateArray.get(),
                  ByRefArgument(data.get()), ByRefArgument(errors.get())}),
            S_OK);
  for (LONG a = 1; a <= static_cast<LONG>(aggregates.size()); ++a) {
    SCOPED_TRACE(aggregates[a - 1]);
    EXPECT_EQ(Element<LONG>(*errors.get(), a), S_OK);
    ComPtr<IDispatch> item = Object(*data.get(), a);
    ASSERT_TRUE(item);
    EXPECT_EQ(Property(item.get(), OLESTR("Aggregate")), aggregates[a - 1]);
    Unpacked computed;
    ASSERT_EQ(UnpackData(item.get(), &computed), S_OK);
    ASSERT_EQ(CountOf(*computed.values.get()), 6);
    for (LONG k = 1; k <= 6; ++k) {
      EXPECT_TRUE(SameInstant(Element<DATE>(*computed.times.get(), k),
                              start + static_cast<ULONGLONG>(k - 1) * 600 * kTicksPerSecond));
      double sum = 0, low = 1e300, high = -1e300;
      LONG good = 0;
      for (LONG r = (k - 1) * 10 + 1; r <= k * 10; ++r) {
        if ((static_cast<USHORT>(Element<SHORT>(*raw.qualities.get(), r)) & 0xC0) != 0xC0) continue;
        const double v = Element<VARIANT>(*raw.values.get(), r).dblVal;
        sum += v;
        low = v < low ? v : low;
        high = v > high ? v : high;
        ++good;
      }
      const VARIANT value = Element<VARIANT>(*computed.values.get(), k);
      switch (aggregates[a - 1]) {
        case 5:
          EXPECT_EQ(value.vt, VT_I4);
          EXPECT_EQ(value.lVal, good);
          break;
        case 3:
          EXPECT_NEAR(value.dblVal, sum / good, 1e-9);
          break;
        case 8:
          EXPECT_EQ(value.dblVal, low);
          break;
        default:
          EXPECT_EQ(value.dblVal, high);
      }
    }
  }
}

void Client::AtTimeRead() {
  UniqueVariant rawData, rawErrors;
  ASSERT_EQ(ReadRaw(At(7, 6, 58), At(7, 7, 1), 0, 0, {handles_[0]}, rawData.get(), rawErrors.get()), S_OK);
  Unpacked raw;
  ASSERT_EQ(UnpackData(Object(*rawData.get(), 1).get(), &raw), S_OK);
  const double before = Element<VARIANT>(*raw.values.get(), 2).dblVal;  // 06:59
  const double after = Element<VARIANT>(*raw.values.get(), 3).dblVal;   // 07:00, summer time

  const std::vector<ULONGLONG> instants = {At(7, 6, 59), At(7, 6, 59, 30), kDemoStart - 3600 * kTicksPerSecond};
  std::vector<DATE> dates;
  for (ULONGLONG t : instants) dates.push_back(LocalDateOf(t));
  UniqueVariant times = TypedArray<DATE>(VT_DATE, dates);
  UniqueVariant handleArray = TypedArray<LONG>(VT_I4, {handles_[0]});
  UniqueVariant data, errors;
  ASSERT_EQ(Call(reader_.get(), OLESTR("ReadAtTime"),
                 {LongArgument(0), LongArgument(3), *times.get(), LongArgument(1), *handleArray.get(), ByRefArgument(data.get()),
                  ByRefArgument(errors.get())}),
            S_OK);
  Unpacked at;
  ASSERT_EQ(UnpackData(Object(*data.get(), 1).get(), &at), S_OK);
  ASSERT_EQ(CountOf(*at.values.get()), 3);
  for (LONG k = 1; k <= 3; ++k) EXPECT_TRUE(SameInstant(Element<DATE>(*at.times.get(), k), instants[k - 1])) << k;
  EXPECT_EQ(Element<VARIANT>(*at.values.get(), 1).dblVal, before);
  EXPECT_NEAR(Element<VARIANT>(*at.values.get(), 2).dblVal, (before + after) / 2, 1e-9);
  EXPECT_EQ(Element<VARIANT>(*at.values.get(), 3).vt, VT_EMPTY);
  EXPECT_EQ(Element<SHORT>(*at.qualities.get(), 3), 0);
}

void Client::ModifiedRead() {
  UniqueVariant startTime = DateVariable(LocalDateOf(kDemoStart));
  UniqueVariant endTime = DateVariable(LocalDateOf(kDemoEnd));
  UniqueVariant handleArray = TypedArray<LONG>(VT_I4, {handles_[0]});
  UniqueVariant data, errors;
  ASSERT_EQ(Call(reader_.get(), OLESTR("ReadModified"),
                 {ByRefArgument(startTime.get()), ByRefArgument(endTime.get()), LongArgument(0), LongArgument(1), *handleArray.get(),
                  ByRefArgument(data.get()), ByRefArgument(errors.get())}),
            S_OK);
  ComPtr<IDispatch> item = Object(*data.get(), 1);
  ASSERT_TRUE(item);
  EXPECT_EQ(Property(item.get(), OLESTR("Count")), 2);
  UniqueVariant o[6];
  ASSERT_EQ(Call(item.get(), OLESTR("UnpackModification"),
                 {ByRefArgument(o[0].get()), ByRefArgument(o[1].get()), ByRefArgument(o[2].get()), ByRefArgument(o[3].get()), ByRefArgument(o[4].get()),
                  ByRefArgument(o[5].get())}),
            S_OK);
  const ULONGLONG edited[2] = {At(1, 10, 0), At(2, 14, 0)};
  for (LONG k = 1; k <= 2; ++k) {
    EXPECT_TRUE(SameInstant(Element<DATE>(*o[0].get(), k), edited[k - 1])) << k;
    EXPECT_TRUE(SameInstant(Element<DATE>(*o[3].get(), k), kDemoEnd + 3600 * kTicksPerSecond)) << k;
    EXPECT_EQ(Element<LONG>(*o[4].get(), k), 2);  // replaced
    UniqueBstr user(Element<BSTR>(*o[5].get(), k));
    EXPECT_EQ(OleString(user.get()), OLESTR("demo-engineer"));
  }
  Unpacked wrongKind;
  EXPECT_EQ(UnpackData(item.get(), &wrongKind), E_FAIL);
}

void Client::AttributeRead() {
  UniqueVariant startTime = DateVariable(LocalDateOf(kDemoStart));
  UniqueVariant endTime = TextVariable(OLESTR(""));  // no end time
  UniqueVariant ids = TypedArray<LONG>(VT_I4, {2, 3, 11});  // description, units, normal maximum
  UniqueVariant data, errors;
  ASSERT_EQ(Call(reader_.get(), OLESTR("ReadAttribute"),
                 {ByRefArgument(startTime.get()), ByRefArgument(endTime.get()), LongArgument(handles_[0]), LongArgument(3), *ids.get(),
                  ByRefArgument(data.get()), ByRefArgument(errors.get())}),
            S_OK);
  ASSERT_EQ(CountOf(*data.get()), 3);
  const LONG expectedIds[3] = {2, 3, 11};
  for (LONG k = 1; k <= 3; ++k) {
    ComPtr<IDispatch> attribute = Object(*data.get(), k);
    ASSERT_TRUE(attribute) << k;
    EXPECT_EQ(Property(attribute.get(), OLESTR("Attribute")), expectedIds[k - 1]);
    EXPECT_EQ(Property(attribute.get(), OLESTR("Aggregate")), -1);
    EXPECT_EQ(Property(attribute.get(), OLESTR("ClientHandle")), 101);
    UniqueVariant values, times;
    ASSERT_EQ(Call(attribute.get(), OLESTR("UnpackAttribute"), {ByRefArgument(values.get()), ByRefArgument(times.get())}), S_OK);
    UniqueVariant value;
    *value.get() = Element<VARIANT>(*values.get(), 1);
    if (k == 1) {
      ASSERT_EQ(value.get()->vt, VT_BSTR);
      EXPECT_EQ(OleString(value.get()->bstrVal), OLESTR("Boiler water temperature"));
    } else if (k == 2) {
      ASSERT_EQ(value.get()->vt, VT_BSTR);
      EXPECT_EQ(OleString(value.get()->bstrVal), OLESTR("degC"));
    } else {
      EXPECT_EQ(value.get()->dblVal, 400.0);
    }
  }
}

// Runs every read in a thread of its own apartment.
void RunClient(DWORD apartment, bool* skipped) {
  std::thread thread([&] {
    if (FAILED(CoInitializeEx(nullptr, apartment))) {
      ADD_FAILURE() << "CoInitializeEx";
      return;
    }
    {
      Client client;
      client.Open();
      if (client.skipped()) {
        *skipped = true;
      } else if (!::testing::Test::HasFatalFailure()) {
        client.RawReads();
        client.ProcessedRead();
        client.AtTimeRead();
        client.ModifiedRead();
        client.AttributeRead();
      }
      client.Close();
    }
    CoUninitialize();
  });
  thread.join();
}

// The first round, from both apartments, loads and caches type information, marshalling data and
// the sample historian's history for the process; the second round, the test, must leave
// nothing behind.
class ReadClientTest : public tvx::test::LeakCheckedTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(tvx::test::EnsureServersRegistered(), S_OK);
    RunClient(COINIT_MULTITHREADED, &skipped_);
    if (!skipped_) RunClient(COINIT_APARTMENTTHREADED, &skipped_);
    LeakCheckedTest::SetUp();
  }
  bool skipped_ = false;
};

TEST_F(ReadClientTest, ReadsEveryKindFromBothApartments) {
  if (skipped_) GTEST_SKIP() << "the server object does not hand out item handles yet";
  for (DWORD apartment : {static_cast<DWORD>(COINIT_MULTITHREADED), static_cast<DWORD>(COINIT_APARTMENTTHREADED)}) {
    SCOPED_TRACE(apartment == COINIT_MULTITHREADED ? "MTA" : "STA");
    bool skipped = false;
    RunClient(apartment, &skipped);
  }
}

// A script or VB variable reused for an [out] result still holds its earlier value when the call
// arrives: it is released and replaced on success, and kept as it was on failure. (Handles this
// session never gave out make each item fail, which the read still answers with S_OK.)
TEST_F(ReadClientTest, ReusedResultVariablesAreReplacedOnlyOnSuccess) {
  Client client;
  ASSERT_EQ(tvx::test::CreateByProgId(tvx::test::AutomationServerProgId(), IID_IDispatch, &client.server_), S_OK);
  UniqueVariant progId = TextVariable(tvx::test::SampleHistorianProgId());
  ASSERT_EQ(Call(client.server_.get(), OLESTR("Connect"), {ByRefArgument(progId.get())}), S_OK);
  ASSERT_EQ(client.server_->QueryInterface(IID_IOPCHDA_SyncReadDisp, client.reader_.put_void()), S_OK);
  UniqueVariant data = TextVariable(OLESTR("earlier data"));
  UniqueVariant errors = TypedArray<LONG>(VT_I4, {1, 2, 3});
  ASSERT_EQ(client.ReadRaw(At(1, 0, 0), At(1, 1, 0), 0, 0, {0x7FFFFFFF, 0x7FFFFFFE}, data.get(), errors.get()), S_OK);
  ASSERT_EQ(data.get()->vt, VT_ARRAY | VT_DISPATCH);
  ASSERT_EQ(CountOf(*errors.get()), 2);
  EXPECT_LT(Element<LONG>(*errors.get(), 1), 0);
  EXPECT_FALSE(Object(*data.get(), 1));

  UniqueVariant kept = TextVariable(OLESTR("kept"));
  UniqueVariant badStart;  // VT_EMPTY: not a time
  UniqueVariant endTime = DateVariable(LocalDateOf(At(1, 1, 0)));
  UniqueVariant handles = TypedArray<LONG>(VT_I4, {1});
  EXPECT_EQ(Call(client.reader_.get(), OLESTR("ReadRaw"),
                 {ByRefArgument(badStart.get()), ByRefArgument(endTime.get()), LongArgument(0), LongArgument(0), LongArgument(0), LongArgument(1), *handles.get(),
                  ByRefArgument(kept.get()), ByRefArgument(errors.get())}),
            E_INVALIDARG);
  ASSERT_EQ(kept.get()->vt, VT_BSTR);
  EXPECT_EQ(OleString(kept.get()->bstrVal), OLESTR("kept"));
  client.Close();
}

// ---- A history file the client writes ----

// One value every 30 s, 250 ms past the second, from 2026-03-29T00:50Z to 01:10Z, across the
// switch to summer time in Berlin at 01:00Z; every fifth value uncertain.
constexpr ULONGLONG kFileStart = kBerlinSummer - 600 * kTicksPerSecond + 2500000;  // 00:50:00.250Z
constexpr int kFileValues = 40;
ULONGLONG FileTime(int i) { return kFileStart + static_cast<ULONGLONG>(i) * 30 * kTicksPerSecond; }
double FileValue(int i) { return 10.0 + (i * 7 % 11) * 1.5; }
WORD FileQuality(int i) { return i % 5 == 4 ? 64 : 192; }

class ReadFileClient : public tvx::test::LeakCheckedTest {
 protected:
  // The sample historian loads its history once per process, when it is first reached: the file
  // and the variable naming it are in place before that.
  static void SetUpTestSuite() {
    const OleString path = tvx::test::CsvFileOfThisProcess(OLESTR("read_client_history"));
    const std::string narrow(path.begin(), path.end());
    FILE* file = std::fopen(narrow.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("ItemID,Timestamp,Value,Quality\r\n", file);
    for (int i = kFileValues - 1; i >= 0; --i) {  // any order
      const ULONGLONG seconds = (FileTime(i) - kBerlinSummer + 3600 * kTicksPerSecond) / kTicksPerSecond;
      std::fprintf(file, "File.Flow,2026-03-29T%02u:%02u:%02u.25Z,%.17g,%u\r\n", unsigned(seconds / 3600),
                   unsigned(seconds / 60 % 60), unsigned(seconds % 60), FileValue(i), unsigned(FileQuality(i)));
    }
    std::fclose(file);
    _putenv(("TVXHDASIM_HISTORY=" + narrow).c_str());
    ASSERT_EQ(tvx::test::EnsureServersRegistered(), S_OK);
  }

  static void TearDownTestSuite() {
    const OleString path = tvx::test::CsvFileOfThisProcess(OLESTR("read_client_history"));
    std::remove(std::string(path.begin(), path.end()).c_str());
  }

  void SetUp() override {
    // The first client loads the file and the type information for the process.
    Open(&warm_);
    warm_.Close();
    LeakCheckedTest::SetUp();
  }

  void Open(Client* client) {
    ASSERT_EQ(tvx::test::CreateByProgId(tvx::test::AutomationServerProgId(), IID_IDispatch, &client->server_), S_OK);
    UniqueVariant progId = TextVariable(tvx::test::SampleHistorianProgId());
    ASSERT_EQ(Call(client->server_.get(), OLESTR("Connect"), {ByRefArgument(progId.get())}), S_OK);
    ASSERT_EQ(client->server_->QueryInterface(IID_IOPCHDA_SyncReadDisp, client->reader_.put_void()), S_OK);
    UniqueSafeArray names(SafeArrayCreateVector(VT_BSTR, 1, 1));
    UniqueSafeArray clients(SafeArrayCreateVector(VT_I4, 1, 1));
    LONG k = 1, clientHandle = 7;
    UniqueBstr name(SysAllocString(OLESTR("File.Flow")));
    SafeArrayPutElement(names.get(), &k, name.get());
    SafeArrayPutElement(clients.get(), &k, &clientHandle);
    SAFEARRAY* namesArray = names.get();
    SAFEARRAY* clientsArray = clients.get();
    UniqueSafeArray handles, errors;
    ASSERT_EQ(Call(client->server_.get(), OLESTR("GetItemHandles"),
                   {LongArgument(1), ArrayRefArgument(VT_BSTR, &namesArray), ArrayRefArgument(VT_I4, &clientsArray),
                    ArrayRefArgument(VT_I4, handles.put()), ArrayRefArgument(VT_I4, errors.put())}),
              S_OK);
    LONG handle = 0, error = -1;
    SafeArrayGetElement(handles.get(), &k, &handle);
    SafeArrayGetElement(errors.get(), &k, &error);
    ASSERT_EQ(error, S_OK);
    client->handles_ = {handle};
  }

  Client warm_;
};

TEST_F(ReadFileClient, RawTimesComeBackExactAcrossTheChangeToSummerTime) {
  Client client;
  Open(&client);
  UniqueVariant data, errors;
  ASSERT_EQ(client.ReadRaw(FileTime(10), FileTime(30), 0, 0, client.handles_, data.get(), errors.get()), S_OK);
  Unpacked raw;
  ASSERT_EQ(UnpackData(Object(*data.get(), 1).get(), &raw), S_OK);
  ASSERT_EQ(CountOf(*raw.times.get()), 20);
  for (LONG k = 1; k <= 20; ++k) {
    const int i = 9 + k;
    EXPECT_TRUE(SameInstant(Element<DATE>(*raw.times.get(), k), FileTime(i))) << k;
    EXPECT_EQ(Element<VARIANT>(*raw.values.get(), k).dblVal, FileValue(i)) << k;
    EXPECT_EQ(Element<SHORT>(*raw.qualities.get(), k), FileQuality(i)) << k;
  }
  // The hour skipped at 01:00Z: 01:59:30.250 winter time, then 03:00:00.250 summer time.
  EXPECT_NEAR(Element<DATE>(*raw.times.get(), 11) - Element<DATE>(*raw.times.get(), 10),
              (3600.0 + 30.0) / 86400.0, 1e-9);
  client.Close();
}

// A DATE interval is a length: 100 days give the intervals that "100D" gives, also where
// 1899-12-30 and 1900-04-09 fall under different offsets of the zone's rules (under Wine).
TEST_F(ReadFileClient, ADateIntervalOfDaysIsTheSameAsItsText) {
  Client client;
  Open(&client);
  // The starts of the intervals over 2025-01-01 .. 2025-10-28, local time.
  const auto starts = [&](const VARIANT& interval) {
    UniqueVariant startTime = DateVariable(45658.0);
    UniqueVariant endTime = DateVariable(45958.0);
    UniqueVariant handleArray = TypedArray<LONG>(VT_I4, {client.handles_[0]});
    UniqueVariant aggregateArray = TypedArray<LONG>(VT_I4, {5});  // count
    UniqueVariant data, errors;
    std::vector<DATE> times;
    EXPECT_EQ(Call(client.reader_.get(), OLESTR("ReadProcessed"),
                   {ByRefArgument(startTime.get()), ByRefArgument(endTime.get()), interval, LongArgument(0),
                    LongArgument(1), *handleArray.get(), *aggregateArray.get(), ByRefArgument(data.get()),
                    ByRefArgument(errors.get())}),
              S_OK);
    Unpacked computed;
    if (data.get()->vt == VT_EMPTY || UnpackData(Object(*data.get(), 1).get(), &computed) != S_OK) return times;
    for (LONG k = 1; k <= CountOf(*computed.times.get()); ++k) times.push_back(Element<DATE>(*computed.times.get(), k));
    return times;
  };
  UniqueVariant days = DateVariable(100.0);
  UniqueVariant text = TextVariable(OLESTR("100D"));
  const std::vector<DATE> byText = starts(*text.get());
  EXPECT_EQ(byText.size(), 3u);
  EXPECT_EQ(starts(*days.get()), byText);
  client.Close();
}

TEST_F(ReadFileClient, ProcessedValuesMatchWhatTheClientComputes) {
  Client client;
  Open(&client);
  const std::vector<LONG> aggregates = {3, 5, 8, 10};  // average, count, minimum, maximum
  UniqueVariant startTime = DateVariable(LocalDateOf(kFileStart));
  UniqueVariant endTime = DateVariable(LocalDateOf(FileTime(kFileValues)));
  UniqueVariant interval = DateVariable(5.0 / 1440);
  UniqueVariant handleArray = TypedArray<LONG>(VT_I4, std::vector<LONG>(aggregates.size(), client.handles_[0]));
  UniqueVariant aggregateArray = TypedArray<LONG>(VT_I4, aggregates);
  UniqueVariant data, errors;
  ASSERT_EQ(Call(client.reader_.get(), OLESTR("ReadProcessed"),
                 {ByRefArgument(startTime.get()), ByRefArgument(endTime.get()), *interval.get(), LongArgument(0),
                  LongArgument(static_cast<LONG>(aggregates.size())), *handleArray.get(), *aggregateArray.get(),
                  ByRefArgument(data.get()), ByRefArgument(errors.get())}),
            S_OK);
  for (LONG a = 1; a <= 4; ++a) {
    SCOPED_TRACE(aggregates[a - 1]);
    Unpacked computed;
    ASSERT_EQ(UnpackData(Object(*data.get(), a).get(), &computed), S_OK);
    ASSERT_EQ(CountOf(*computed.values.get()), 4);  // four intervals of ten values
    for (LONG k = 1; k <= 4; ++k) {
      EXPECT_TRUE(SameInstant(Element<DATE>(*computed.times.get(), k), FileTime((k - 1) * 10)));
      double sum = 0, low = 1e300, high = -1e300;
      LONG good = 0;
      for (int i = (k - 1) * 10; i < k * 10; ++i) {
        if (FileQuality(i) != 192) continue;
        sum += FileValue(i);
        low = FileValue(i) < low ? FileValue(i) : low;
        high = FileValue(i) > high ? FileValue(i) : high;
        ++good;
      }
      const VARIANT value = Element<VARIANT>(*computed.values.get(), k);
      if (aggregates[a - 1] == 5) {
        EXPECT_EQ(value.lVal, good);
      } else {
        EXPECT_NEAR(value.dblVal, aggregates[a - 1] == 3 ? sum / good : aggregates[a - 1] == 8 ? low : high, 1e-9);
      }
    }
  }
  client.Close();
}

}  // namespace
