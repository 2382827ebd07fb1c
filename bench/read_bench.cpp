// Read benchmark: what a read of history costs through each road, measured side by side in one
// process on the same data (the sample historian's Plant.Bench.Signal, VT_R8 values 1 s apart).
//
// First the sample historian's own IOPCHDA_SyncRead called by C++ (call plus freeing the reply)
// for three shapes, beside the floor of copying the bytes the values cross once. Then the table:
// one line per road, each opened on a thread of its apartment, for 1 item x 10^6 values, 10^3
// items x 10^3 values and a 1-value ReadRaw, in seconds per read including UnpackData of every
// data object and the release of everything the read handed out:
//   direct custom call (MTA); the DLL through its vtables from the MTA and from a single-threaded
//   apartment; through IDispatch::Invoke with a VB caller's arguments from both (Windows build
//   only: the native platform has no type-library Invoke); the script object called by name from
//   a single-threaded apartment, as a script host calls it (but with no script engine's own loop);
//   and the historian in another process (its local server), from both apartments, when it is
//   registered.
// Best and median of kRuns runs; the ratios the goals name follow, then what the arrays of a large
// read cost by themselves and the cost of turning one UTC FILETIME into a local DATE. The zone is
// the process's: run it once per TZ.
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TVXHDAAuto.h"
#include "TVXHDASim.h"
#include "com/owners.h"
#include "convert/hda_reply.h"
#include "convert/time_conversion.h"
#include "opchda.h"
#include "tests/integration/client_helpers.h"
#include "tests/integration/integration_support.h"

namespace {

using tvx::convert::FileTimeToLocalDate;
using tvx::convert::LocalDateConverter;
using tvx::com::ComPtr;
using tvx::com::UniqueSafeArray;
using tvx::com::UniqueTaskMem;
using tvx::convert::HdaItemReply;

// FILETIME counts 100 ns ticks, so 10,000,000 of them make one second. The type is 64 bits wide,
// which lifts products such as shape.values * kSecond out of 32-bit arithmetic: 1,000,000 s is
// already 10^13 ticks.
constexpr ULONGLONG kSecond = 10000000ULL;
constexpr ULONGLONG kSignalStart = 134167968000000000ULL;  // the first value, 2026-03-01 00:00 UTC
constexpr LPCOLESTR kSignal = OLESTR("Plant.Bench.Signal");
constexpr int kRuns = 3;

// The steady clock never steps backwards, so the difference of two readings stays valid if the
// system time is adjusted during a run.
double Now() {
  using Clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// The best of kRuns of f, in seconds.
double Best(const std::function<void()>& f) {
  // The start value exceeds any real duration, so the first run always replaces it. Runs of 12, 10
  // and 11 ms give 10 ms, the one least disturbed by other work on the machine.
  double best = 1e300;
  for (int i = 0; i < kRuns; ++i) {
    const double start = Now();
    f();
    best = std::min(best, Now() - start);
  }
  return best;
}

// A FILETIME holds the tick count as two 32-bit halves: the cast keeps the low half and the shift
// brings down the high one.
FILETIME FileTimeOf(ULONGLONG ticks) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return ft;
}

// The Automation roads take their times as local DATEs, whereas DirectRoad passes the UTC ticks as
// they are. The same instant therefore goes through the process's time zone here.
VARIANT DateVariant(ULONGLONG ticks) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_DATE;
  v.date = FileTimeToLocalDate(FileTimeOf(ticks));
  return v;
}

// Success codes other than S_OK, such as S_FALSE, pass as well. A failure is printed with its code
// and the caller decides whether to give up.
bool Check(HRESULT hr, const char* what) {
  if (SUCCEEDED(hr)) return true;
  std::printf("  %s failed: 0x%08lX\n", what, static_cast<unsigned long>(hr));
  return false;
}

// A one-dimensional array with lower bound 1.
SAFEARRAY* NewArray(VARTYPE vt, ULONG count) {
  // The bound is the element count followed by the lower bound, so valid indexes run from 1 to
  // count. Loops that call SafeArrayPutElement or SafeArrayGetElement must start at 1, while
  // pointers from SafeArrayAccessData still start at 0.
  SAFEARRAYBOUND bound{count, 1};
  return SafeArrayCreate(vt, 1, &bound);
}

// One workload, read the same way by every road. `items` must not exceed the number of handles the
// roads were opened with, because a read uses the first `items` of them.
struct Shape {
  const char* name;
  ULONG items;
  ULONG values;   // per item
  bool atTime;    // ReadAtTime at `values` times
};

// The times of the ReadAtTime shape: half-way between stored values.
std::vector<ULONGLONG> AtTimes(ULONG count) {
  std::vector<ULONGLONG> times(count);
  // The steps are 6 s with half a second added: 0.5 s, 6.5 s, 12.5 s and so on. The last of
  // 100,000 times is 599,994.5 s after the start, within the 1,000,000 s that the largest raw read
  // covers.
  for (ULONG k = 0; k < count; ++k) times[k] = kSignalStart + k * 6 * kSecond + kSecond / 2;
  return times;
}

// ---- The sample historian, called directly ----

class DirectRoad {
 public:
  bool Open(ULONG handles) {
    if (!Check(tvx::test::CreateByProgId(tvx::test::SampleHistorianProgId(), IID_IOPCHDA_Server, &server_),
               "creating the sample historian")) {
      return false;
    }
    if (!Check(server_->QueryInterface(IID_IOPCHDA_SyncRead, read_.put_void()), "IOPCHDA_SyncRead")) return false;
    // Every entry points at the same literal, so a thousand handles lead to one item. The cast is
    // needed because the interface takes non-const strings.
    std::vector<LPWSTR> ids(handles, const_cast<LPWSTR>(kSignal));
    std::vector<OPCHANDLE> clients(handles, 1);
    UniqueTaskMem<OPCHANDLE> server;
    UniqueTaskMem<HRESULT> errors;
    if (!Check(server_->GetItemHandles(handles, ids.data(), clients.data(), server.put(), errors.put()),
               "GetItemHandles")) {
      return false;
    }
    // The handles are copied out because the server's task-allocated array is freed when this
    // method returns.
    handles_.assign(server.get(), server.get() + handles);
    return true;
  }

  HRESULT Read(const Shape& shape, const std::vector<FILETIME>& times) {
    HdaItemReply<OPCHDA_ITEM> reply;
    return Read(shape, times, &reply);
  }

  // The read, with the reply left in *reply.
  HRESULT Read(const Shape& shape, const std::vector<FILETIME>& times, HdaItemReply<OPCHDA_ITEM>* reply) {
    HRESULT hr;
    if (shape.atTime) {
      hr = read_->ReadAtTime(FALSE, static_cast<DWORD>(times.size()), const_cast<FILETIME*>(times.data()),
                             shape.items, handles_.data(), reply->records_put(), reply->errors_put());
    } else {
      OPCHDA_TIME start{};
      OPCHDA_TIME end{};
      start.ftTime = FileTimeOf(kSignalStart);
      end.ftTime = FileTimeOf(kSignalStart + shape.values * kSecond);
      hr = read_->ReadRaw(&start, &end, 0, FALSE, FALSE, shape.items, handles_.data(), reply->records_put(),
                          reply->errors_put());
    }
    if (SUCCEEDED(hr)) reply->SetCount(shape.items);
    return hr;
  }

 private:
  ComPtr<IOPCHDA_Server> server_;
  ComPtr<IOPCHDA_SyncRead> read_;
  std::vector<OPCHANDLE> handles_;
};

// ---- The roads: each opened once on a thread of its apartment, then read through ----

// One way of reading: opened with kHandles handles of the signal, then one read of `items` items
// and `values` values each, with everything the read handed out released before it returns.
class Road {
 public:
  virtual ~Road() = default;
  virtual bool Open() = 0;
  virtual HRESULT Read(ULONG items, ULONG values) = 0;
};

constexpr ULONG kHandles = 1000;

class DirectReadRoad final : public Road {
 public:
  bool Open() override { return direct_.Open(kHandles); }
  HRESULT Read(ULONG items, ULONG values) override {
    const Shape shape{"", items, values, false};
    return direct_.Read(shape, {});
  }

 private:
  DirectRoad direct_;
};

// The floor of any in-process Automation component: the direct call, plus the three arrays a
// caller receives for each item (values, timestamps, qualities) created, filled and destroyed by
// the system's SAFEARRAY functions. It converts nothing (the signal's values are plain VT_R8,
// copied by their bytes; a timestamp's ticks are stored as they are), so the DLL's own work is
// what lies between this line and the DLL's.
class FloorRoad final : public Road {
 public:
  bool Open() override { return direct_.Open(kHandles); }
  HRESULT Read(ULONG items, ULONG values) override {
    const Shape shape{"", items, values, false};
    HdaItemReply<OPCHDA_ITEM> reply;
    const HRESULT hr = direct_.Read(shape, {}, &reply);
    if (FAILED(hr)) return hr;
    for (ULONG i = 0; i < items; ++i) {
      const OPCHDA_ITEM& item = reply.records()[i];
      const ULONG n = item.dwCount;
      UniqueSafeArray valueArray(SafeArrayCreateVector(VT_VARIANT, 1, n));
      UniqueSafeArray timeArray(SafeArrayCreateVector(VT_DATE, 1, n));
      UniqueSafeArray qualityArray(SafeArrayCreateVector(VT_I2, 1, n));
      if (!valueArray || !timeArray || !qualityArray) return E_OUTOFMEMORY;
      VARIANT* to = nullptr;
      DATE* times = nullptr;
      SHORT* qualities = nullptr;
      SafeArrayAccessData(valueArray.get(), reinterpret_cast<void**>(&to));
      SafeArrayAccessData(timeArray.get(), reinterpret_cast<void**>(&times));
      SafeArrayAccessData(qualityArray.get(), reinterpret_cast<void**>(&qualities));
      std::memcpy(to, item.pvDataValues, n * sizeof(VARIANT));
      for (ULONG k = 0; k < n; ++k) {
        const FILETIME& ft = item.pftTimeStamps[k];
        times[k] = static_cast<double>((static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
        qualities[k] = static_cast<SHORT>(item.pwQualities[k]);
      }
      SafeArrayUnaccessData(valueArray.get());
      SafeArrayUnaccessData(timeArray.get());
      SafeArrayUnaccessData(qualityArray.get());
    }
    return S_OK;
  }

 private:
  DirectRoad direct_;
};

// The DLL's server object connected to `historian`, and its handles of the signal.
class Connection {
 public:
  ~Connection() {
    VariantClear(&handles_);
    if (server_) server_->Disconnect();
  }
  bool Open(LPCOLESTR historian) {
    if (!Check(tvx::test::CreateByProgId(tvx::test::AutomationServerProgId(), IID_IOPCHDAAutoServer, &server_),
               "creating the Automation server")) {
      return false;
    }
    tvx::com::UniqueBstr progId(SysAllocString(historian));
    VARIANT node;
    VariantInit(&node);
    node.vt = VT_ERROR;
    node.scode = DISP_E_PARAMNOTFOUND;
    if (!Check(server_->Connect(progId.get(), node), "Connect")) return false;
    UniqueSafeArray ids(NewArray(VT_BSTR, kHandles));
    UniqueSafeArray clients(NewArray(VT_I4, kHandles));
    if (!ids.get() || !clients.get()) return false;
    for (LONG i = 1; i <= static_cast<LONG>(kHandles); ++i) {
      BSTR id = SysAllocString(kSignal);
      SafeArrayPutElement(ids.get(), &i, id);
      SysFreeString(id);
      SafeArrayPutElement(clients.get(), &i, &i);
    }
    SAFEARRAY* idArray = ids.get();
    SAFEARRAY* clientArray = clients.get();
    SAFEARRAY* serverHandles = nullptr;
    SAFEARRAY* errors = nullptr;
    if (!Check(server_->GetItemHandles(static_cast<LONG>(kHandles), &idArray, &clientArray, &serverHandles, &errors),
               "GetItemHandles")) {
      return false;
    }
    SafeArrayDestroy(errors);
    handles_.vt = VT_ARRAY | VT_I4;
    handles_.parray = serverHandles;
    return true;
  }
  IOPCHDAAutoServer* server() const { return server_.get(); }
  const VARIANT& handles() const { return handles_; }

 private:
  ComPtr<IOPCHDAAutoServer> server_;
  VARIANT handles_{};
};

// ReadRaw through the read tear-off's vtable, UnpackData of every data object, and the release
// of everything handed out.
class VtableReadRoad final : public Road {
 public:
  explicit VtableReadRoad(LPCOLESTR historian) : historian_(historian) {}
  bool Open() override {
    return connection_.Open(historian_) &&
           Check(connection_.server()->QueryInterface(IID_IOPCHDA_SyncReadDisp, read_.put_void()),
                 "IOPCHDA_SyncReadDisp");
  }
  HRESULT Read(ULONG items, ULONG values) override {
    VARIANT data, errors;
    VariantInit(&data);
    VariantInit(&errors);
    VARIANT start = DateVariant(kSignalStart);
    VARIANT end = DateVariant(kSignalStart + values * kSecond);
    HRESULT hr = read_->ReadRaw(&start, &end, 0, 0, 0, static_cast<LONG>(items), connection_.handles(), &data, &errors);
    if (FAILED(hr)) return hr;
    IDispatch** objects = nullptr;
    SafeArrayAccessData(data.parray, reinterpret_cast<void**>(&objects));
    for (ULONG i = 0; i < items && SUCCEEDED(hr); ++i) {
      ComPtr<IOPCHDA_DataDisp> object;
      hr = objects[i]->QueryInterface(IID_IOPCHDA_DataDisp, object.put_void());
      VARIANT unpacked[3];
      for (VARIANT& v : unpacked) VariantInit(&v);
      if (SUCCEEDED(hr)) hr = object->UnpackData(&unpacked[0], &unpacked[1], &unpacked[2]);
      for (VARIANT& v : unpacked) VariantClear(&v);
    }
    SafeArrayUnaccessData(data.parray);
    VariantClear(&data);
    VariantClear(&errors);
    return hr;
  }

 private:
  LPCOLESTR historian_;
  Connection connection_;
  ComPtr<IOPCHDA_SyncReadDisp> read_;
};

#if defined(_WIN32)
HRESULT Invoke(IDispatch* object, DISPID id, std::vector<VARIANT> args, VARIANT* result,
               WORD flags = DISPATCH_METHOD) {
  std::reverse(args.begin(), args.end());
  DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
  EXCEPINFO exception{};
  UINT argError = 0;
  HRESULT hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, &exception, &argError);
  if (hr == DISP_E_EXCEPTION && FAILED(exception.scode)) hr = exception.scode;
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  return hr;
}

DISPID IdOf(IDispatch* object, LPCOLESTR name) {
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  DISPID id = DISPID_UNKNOWN;
  object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  return id;
}

VARIANT I4(LONG value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

// The result points at the caller's VARIANT, which must outlive the call and is where an output
// value arrives.
VARIANT ByRef(VARIANT* target) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BYREF | VT_VARIANT;
  v.pvarVal = target;
  return v;
}

// Every object of a result array (VT_DISPATCH elements, or VARIANTs holding them), in order.
template <class Call>
HRESULT ForEachObject(const VARIANT& array, Call&& call) {
  if (!(array.vt & VT_ARRAY) || !array.parray) return E_FAIL;
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(array.parray, 1, &lower);
  SafeArrayGetUBound(array.parray, 1, &upper);
  VARTYPE element = VT_EMPTY;
  SafeArrayGetVartype(array.parray, &element);
  HRESULT hr = S_OK;
  for (LONG i = lower; i <= upper && SUCCEEDED(hr); ++i) {
    if (element == VT_DISPATCH) {
      IDispatch* object = nullptr;
      SafeArrayGetElement(array.parray, &i, &object);
      hr = object ? call(object) : E_FAIL;
      if (object) object->Release();
    } else {
      VARIANT v;
      VariantInit(&v);
      SafeArrayGetElement(array.parray, &i, &v);
      hr = v.vt == VT_DISPATCH && v.pdispVal ? call(v.pdispVal) : E_FAIL;
      VariantClear(&v);
    }
  }
  return hr;
}

// ReadRaw by `readRaw` on `read`, as a VB caller sends it (the times and the outputs as
// variables), then UnpackData of every data object (its DISPID looked up once, in *unpack), and
// the release of everything handed out.
HRESULT LateBoundRead(IDispatch* read, DISPID readRaw, const VARIANT& handles, ULONG items, ULONG values,
                      DISPID* unpack) {
  VARIANT data, errors;
  VariantInit(&data);
  VariantInit(&errors);
  VARIANT start = DateVariant(kSignalStart);
  VARIANT end = DateVariant(kSignalStart + values * kSecond);
  HRESULT hr = Invoke(read, readRaw,
                      {ByRef(&start), ByRef(&end), I4(0), I4(0), I4(0), I4(static_cast<LONG>(items)), handles,
                       ByRef(&data), ByRef(&errors)},
                      nullptr);
  if (SUCCEEDED(hr)) {
    hr = ForEachObject(data, [unpack](IDispatch* object) {
      if (*unpack == DISPID_UNKNOWN) *unpack = IdOf(object, OLESTR("UnpackData"));
      VARIANT unpacked[3];
      for (VARIANT& v : unpacked) VariantInit(&v);
      const HRESULT r =
          Invoke(object, *unpack, {ByRef(&unpacked[0]), ByRef(&unpacked[1]), ByRef(&unpacked[2])}, nullptr);
      for (VARIANT& v : unpacked) VariantClear(&v);
      return r;
    });
  }
  VariantClear(&data);
  VariantClear(&errors);
  return hr;
}

// The same read through IDispatch::Invoke, with the arguments a VB caller sends.
class DispatchReadRoad final : public Road {
 public:
  bool Open() override {
    if (!connection_.Open(tvx::test::SampleHistorianProgId())) return false;
    return Check(connection_.server()->QueryInterface(IID_IOPCHDA_SyncReadDisp, read_.put_void()),
                 "IOPCHDA_SyncReadDisp");
  }
  HRESULT Read(ULONG items, ULONG values) override {
    return LateBoundRead(read_.get(), 0x60020000, connection_.handles(), items, values, &unpack_);
  }

 private:
  Connection connection_;
  ComPtr<IDispatch> read_;
  DISPID unpack_ = DISPID_UNKNOWN;
};

// The script object, called by name as a script host calls it: VBScript arrays (VARIANT elements
// from 0), variables by reference.
class ScriptReadRoad final : public Road {
 public:
  bool Open() override {
    if (!Check(tvx::test::CreateByProgId(OLESTR("Quenvale.TarvixHDAScript"), IID_IDispatch, &script_),
               "creating the script object")) {
      return false;
    }
    VARIANT progId;
    VariantInit(&progId);
    progId.vt = VT_BSTR;
    progId.bstrVal = SysAllocString(tvx::test::SampleHistorianProgId());
    HRESULT hr = Invoke(script_.get(), IdOf(script_.get(), OLESTR("Connect")), {progId}, nullptr);
    VariantClear(&progId);
    if (!Check(hr, "the script object's Connect")) return false;
    SAFEARRAYBOUND bound{kHandles, 0};
    VARIANT ids, clients, errors;
    VariantInit(&ids);
    VariantInit(&clients);
    VariantInit(&errors);
    ids.vt = clients.vt = VT_ARRAY | VT_VARIANT;
    ids.parray = SafeArrayCreate(VT_VARIANT, 1, &bound);
    clients.parray = SafeArrayCreate(VT_VARIANT, 1, &bound);
    for (LONG i = 0; i < static_cast<LONG>(kHandles); ++i) {
      VARIANT id;
      VariantInit(&id);
      id.vt = VT_BSTR;
      id.bstrVal = SysAllocString(kSignal);
      SafeArrayPutElement(ids.parray, &i, &id);
      VariantClear(&id);
      VARIANT client = I4(i + 1);
      SafeArrayPutElement(clients.parray, &i, &client);
    }
    hr = Invoke(script_.get(), IdOf(script_.get(), OLESTR("GetItemHandles")),
                {I4(static_cast<LONG>(kHandles)), ids, clients, ByRef(&handles_), ByRef(&errors)}, nullptr);
    VariantClear(&ids);
    VariantClear(&clients);
    VariantClear(&errors);
    if (!Check(hr, "the script object's GetItemHandles")) return false;
    VARIANT read;
    VariantInit(&read);
    hr = Invoke(script_.get(), IdOf(script_.get(), OLESTR("SyncRead")), {}, &read, DISPATCH_PROPERTYGET);
    if (!Check(hr, "the script object's SyncRead") || read.vt != VT_DISPATCH) return false;
    read_.reset(read.pdispVal);  // adopted
    readRaw_ = IdOf(read_.get(), OLESTR("ReadRaw"));
    return true;
  }
  ~ScriptReadRoad() override {
    VariantClear(&handles_);
    read_.reset();
    if (script_) Invoke(script_.get(), IdOf(script_.get(), OLESTR("Disconnect")), {}, nullptr);
  }
  HRESULT Read(ULONG items, ULONG values) override {
    return LateBoundRead(read_.get(), readRaw_, ByRef(&handles_), items, values, &unpack_);
  }

 private:
  ComPtr<IDispatch> script_;
  ComPtr<IDispatch> read_;
  DISPID readRaw_ = DISPID_UNKNOWN;
  DISPID unpack_ = DISPID_UNKNOWN;
  VARIANT handles_{};
};
#endif

// ---- Time conversion ----

void ConversionFigures() {
  // Steps of 317 s over 100,000 timestamps cover 31,700,000 s, about 367 days.
  const ULONG count = 100000;
  std::vector<FILETIME> stamps(count);
  // A year's worth of hourly timestamps plus minutes, over a daylight-saving change or two.
  for (ULONG k = 0; k < count; ++k) stamps[k] = FileTimeOf(kSignalStart + k * 317 * kSecond);
  // Writing to a volatile variable keeps the compiler from dropping conversions whose results are
  // not otherwise used.
  volatile DATE sink = 0;
  const double single = Best([&] {
    for (const FILETIME& ft : stamps) sink = sink + FileTimeToLocalDate(ft);
  });
  // A new converter is built in each run, so its set-up is part of the cost and nothing it learned
  // carries over.
  const double batch = Best([&] {
    LocalDateConverter converter;
    for (const FILETIME& ft : stamps) sink = sink + converter.Convert(ft);
  });
  // Seconds divided by the count and multiplied by 10^9 give nanoseconds each: 2.5 ms for 100,000
  // timestamps is 25 ns.
  std::printf("time conversion, %lu timestamps over %.0f days: FileTimeToLocalDate %.1f ns each, "
              "converter %.1f ns each (target <= 25 ns), ratio %.1fx\n",
              static_cast<unsigned long>(count), count * 317.0 / 86400, single / count * 1e9, batch / count * 1e9,
              single / batch);
}

// What the arrays of a 10^6-value read cost by themselves: the same 16 MB of task memory taken
// fresh from the allocator (written and freed) against copied once it is mapped, and the three
// arrays a caller receives created and destroyed by the system.
void AllocationFigures() {
  const ULONG count = 1000000;
  const size_t bytes = count * sizeof(VARIANT);
  const double fresh = Best([&] {
    void* block = CoTaskMemAlloc(bytes);
    if (block) std::memset(block, 1, bytes);
    CoTaskMemFree(block);
  });
  std::vector<char> from(bytes, 1), to(bytes, 0);
  const double mapped = Best([&] { std::memcpy(to.data(), from.data(), bytes); });
  const double variants = Best([&] { SafeArrayDestroy(SafeArrayCreateVector(VT_VARIANT, 1, count)); });
  const double others = Best([&] {
    SafeArrayDestroy(SafeArrayCreateVector(VT_DATE, 1, count));
    SafeArrayDestroy(SafeArrayCreateVector(VT_I2, 1, count));
  });
  std::printf("allocation, 10^6 elements: 16 MB of fresh task memory written and freed %.2f ms, copied once "
              "mapped %.2f ms; SafeArrayCreateVector + SafeArrayDestroy of VARIANTs %.2f ms, of DATEs and "
              "16-bit numbers %.2f ms\n",
              fresh * 1e3, mapped * 1e3, variants * 1e3, others * 1e3);
}

// Seconds per read: the best and the median of kRuns runs.
struct Figure {
  double best = -1;
  double median = -1;
};

// The three shapes of the table: items, values per item, reads per run.
struct TableShape {
  const char* name;
  ULONG items;
  ULONG values;
  ULONG reads;
};

// Opens a road on a new thread of the given apartment and times every shape there.
std::vector<Figure> Measure(DWORD model, const std::function<std::unique_ptr<Road>()>& make,
                            const std::vector<TableShape>& shapes, ULONG readsDivisor) {
  std::vector<Figure> figures(shapes.size());
  std::thread thread([&] {
    if (FAILED(CoInitializeEx(nullptr, model))) return;
    {
      std::unique_ptr<Road> road = make();
      if (road && road->Open()) {
        for (size_t k = 0; k < shapes.size(); ++k) {
          const TableShape& shape = shapes[k];
          const ULONG reads = std::max<ULONG>(1, shape.reads / readsDivisor);
          if (!Check(road->Read(shape.items, shape.values), shape.name)) continue;  // warm-up
          std::vector<double> runs;
          for (int run = 0; run < kRuns; ++run) {
            const double start = Now();
            for (ULONG r = 0; r < reads; ++r) road->Read(shape.items, shape.values);
            runs.push_back((Now() - start) / reads);
          }
          std::sort(runs.begin(), runs.end());
          figures[k] = Figure{runs.front(), runs[runs.size() / 2]};
        }
      }
    }
    CoUninitialize();
  });
  thread.join();
  return figures;
}

std::string Text(const Figure& figure, bool micro) {
  if (figure.best < 0) return "n/a";
  char text[64];
  const double scale = micro ? 1e6 : 1e3;
  std::snprintf(text, sizeof text, "%.2f / %.2f %s", figure.best * scale, figure.median * scale, micro ? "us" : "ms");
  return text;
}

double Ratio(const Figure& a, const Figure& b) { return a.median > 0 && b.median > 0 ? a.median / b.median : -1; }

void PrintRatio(const char* what, double ratio, double target) {
  if (ratio < 0) {
    std::printf("  %-58s n/a\n", what);
    return;
  }
  std::printf("  %-58s %5.2fx (target <= %.1fx) %s\n", what, ratio, target, ratio <= target ? "met" : "NOT MET");
}

bool Registered(LPCOLESTR progId) {
  CLSID clsid;
  return SUCCEEDED(CLSIDFromProgID(progId, &clsid));
}

int Run() {
  const char* zone = std::getenv("TZ");
  std::printf("read benchmark (%s build, TZ=%s)\n",
#if defined(_WIN32)
              "windows, under Wine",
#else
              "native",
#endif
              zone ? zone : "(unset)");
  if (!Check(tvx::test::EnsureServersRegistered(), "registering the servers")) return 1;

  const Shape shapes[] = {
      {"1 item x 10^6 values", 1, 1000000, false},
      {"10^3 items x 10^3", 1000, 1000, false},
      {"ReadAtTime 10^5 times", 1, 100000, true},
  };
  DirectRoad direct;
  if (!direct.Open(1000)) return 1;

  // The direct reads with their floor, and ReadAtTime, as before.
  for (const Shape& shape : shapes) {
    const std::vector<ULONGLONG> atTicks = shape.atTime ? AtTimes(shape.values) : std::vector<ULONGLONG>();
    std::vector<FILETIME> atFileTimes;
    for (ULONGLONG t : atTicks) atFileTimes.push_back(FileTimeOf(t));
    if (!Check(direct.Read(shape, atFileTimes), "the direct read")) return 1;  // warm-up
    const double seconds = Best([&] { direct.Read(shape, atFileTimes); });
    const size_t bytes = static_cast<size_t>(shape.items) * shape.values * (sizeof(VARIANT) + sizeof(FILETIME) + sizeof(WORD));
    std::vector<char> from(bytes, 1), to(bytes, 0);
    const double floor = Best([&] { std::memcpy(to.data(), from.data(), bytes); });
    std::printf("%-22s direct %8.2f ms (memcpy floor of the values %6.2f ms)\n", shape.name, seconds * 1e3,
                floor * 1e3);
  }

  // The roads side by side: seconds per read, everything the read handed out released.
  const std::vector<TableShape> table = {
      {"1 x 10^6 values", 1, 1000000, 1},
      {"10^3 x 10^3 values", 1000, 1000, 1},
      {"1-value ReadRaw", 1, 1, 5000},
  };
  const LPCOLESTR inProcess = tvx::test::SampleHistorianProgId();
  const LPCOLESTR localServer = OLESTR("Quenvale.TarvixHDASim.Service");
  struct Line {
    const char* name;
    DWORD model;
    std::function<std::unique_ptr<Road>()> make;
    ULONG readsDivisor;
  };
  std::vector<Line> lines = {
      {"direct custom call, MTA", COINIT_MULTITHREADED, [] { return std::make_unique<DirectReadRoad>(); }, 1},
      {"floor: direct + the caller's arrays, MTA", COINIT_MULTITHREADED, [] { return std::make_unique<FloorRoad>(); }, 1},
      {"DLL vtable, MTA", COINIT_MULTITHREADED, [&] { return std::make_unique<VtableReadRoad>(inProcess); }, 1},
      {"DLL vtable, STA", COINIT_APARTMENTTHREADED, [&] { return std::make_unique<VtableReadRoad>(inProcess); }, 1},
#if defined(_WIN32)
      {"DLL IDispatch, MTA", COINIT_MULTITHREADED, [] { return std::make_unique<DispatchReadRoad>(); }, 1},
      {"DLL IDispatch, STA", COINIT_APARTMENTTHREADED, [] { return std::make_unique<DispatchReadRoad>(); }, 1},
      {"script object (IDispatch), STA", COINIT_APARTMENTTHREADED,
       []() -> std::unique_ptr<Road> {
         if (!Registered(OLESTR("Quenvale.TarvixHDAScript"))) return nullptr;
         return std::make_unique<ScriptReadRoad>();
       },
       1},
#endif
  };
  if (Registered(localServer)) {
    lines.push_back({"historian in another process, DLL vtable, MTA", COINIT_MULTITHREADED,
                     [&] { return std::make_unique<VtableReadRoad>(localServer); }, 10});
    lines.push_back({"historian in another process, DLL vtable, STA", COINIT_APARTMENTTHREADED,
                     [&] { return std::make_unique<VtableReadRoad>(localServer); }, 10});
  }

  std::printf("\nseconds per read, read + unpack + release of everything returned; best / median of %d runs\n",
              kRuns);
  std::printf("%-48s %-22s %-22s %-22s\n", "road", table[0].name, table[1].name, table[2].name);
  std::vector<std::vector<Figure>> figures;
  for (const Line& line : lines) {
    figures.push_back(Measure(line.model, line.make, table, line.readsDivisor));
    const std::vector<Figure>& row = figures.back();
    std::printf("%-48s %-22s %-22s %-22s\n", line.name, Text(row[0], false).c_str(), Text(row[1], false).c_str(),
                Text(row[2], true).c_str());
  }

  auto find = [&](const char* name) -> const std::vector<Figure>* {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (std::strcmp(lines[i].name, name) == 0) return &figures[i];
    }
    return nullptr;
  };
  const std::vector<Figure> none(table.size());
  const std::vector<Figure>& directRow = *find("direct custom call, MTA");
  const std::vector<Figure>& vtableMta = *find("DLL vtable, MTA");
  const std::vector<Figure>& vtableSta = *find("DLL vtable, STA");
  const std::vector<Figure>* dispatchMta = find("DLL IDispatch, MTA");
  const std::vector<Figure>* dispatchSta = find("DLL IDispatch, STA");
  const std::vector<Figure>* script = find("script object (IDispatch), STA");
  std::printf("\nratios of the medians:\n");
  for (size_t k = 0; k < table.size(); ++k) {
    std::string what = std::string("DLL vtable STA / MTA, ") + table[k].name;
    PrintRatio(what.c_str(), Ratio(vtableSta[k], vtableMta[k]), 1.3);
  }
  for (size_t k = 0; k < table.size(); ++k) {
    std::string what = std::string("DLL IDispatch STA / MTA, ") + table[k].name;
    PrintRatio(what.c_str(), Ratio((dispatchSta ? *dispatchSta : none)[k], (dispatchMta ? *dispatchMta : none)[k]), 1.3);
  }
  for (size_t k = 0; k < table.size(); ++k) {
    std::string what = std::string("script object STA / DLL IDispatch MTA, ") + table[k].name;
    PrintRatio(what.c_str(), Ratio((script ? *script : none)[k], (dispatchMta ? *dispatchMta : none)[k]), 2.0);
  }
  PrintRatio("DLL vtable MTA / direct, 1 x 10^6 values", Ratio(vtableMta[0], directRow[0]), 1.6);
  // What no in-process component can go below, and how far above it the DLL stands.
  const std::vector<Figure>& floorRow = *find("floor: direct + the caller's arrays, MTA");
  for (size_t k = 0; k < 2; ++k) {
    std::printf("  %-58s %5.2fx\n", (std::string("floor / direct, ") + table[k].name).c_str(),
                Ratio(floorRow[k], directRow[k]));
    std::printf("  %-58s %5.2fx\n", (std::string("DLL vtable MTA / floor, ") + table[k].name).c_str(),
                Ratio(vtableMta[k], floorRow[k]));
  }
  const Figure oneValueSta = (dispatchSta ? *dispatchSta : vtableSta)[2];
  if (oneValueSta.median > 0) {
    std::printf("  %-58s %5.2f us (target <= 5 us) %s\n", "1-value ReadRaw from an STA (IDispatch)",
                oneValueSta.median * 1e6, oneValueSta.median * 1e6 <= 5 ? "met" : "NOT MET");
  }
  std::printf("\n");
  AllocationFigures();
  ConversionFigures();
  return 0;
}

}  // namespace

int main() {
  // Without buffering, each line appears at once and is kept even if a later step ends the
  // process.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // The roads are locals of Run, so their interface pointers are released before COM is shut down.
  const int result = Run();
  CoUninitialize();
  return result;
}
