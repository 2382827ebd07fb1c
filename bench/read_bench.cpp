// Read benchmark: what a read of history costs through each road, measured side by side in one
// process on the same data (the sample historian's Plant.Bench.Signal, VT_R8 values 1 s apart).
//
// Roads, per shape:
//   direct    the sample historian's IOPCHDA_SyncRead called by C++ (call plus freeing the reply)
//   vtable    the DLL's ReadRaw / ReadAtTime, then UnpackData of every data object, then the
//             release of everything handed out: three phases timed apart
//   dispatch  the same through IDispatch::Invoke with the arguments a VB caller sends, from the
//             multithreaded apartment and from a single-threaded one (Windows build only: the
//             native platform has no type-library Invoke)
//   memcpy    the bytes the values cross (VARIANT, FILETIME and quality per value), copied once:
//             the floor
// and the cost of turning one UTC FILETIME into a local DATE, one call at a time and through
// the converter a read uses for all its timestamps.
//
// Shapes: 1 item x 10^6 values, 10^3 items x 10^3 values (one item behind 1000 handles, read over
// the same 1000 s), ReadAtTime of 1 item at 10^5 times between the stored ones. Each figure is
// the best of a few runs. The zone is the process's: run it once per TZ.
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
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

constexpr ULONGLONG kSecond = 10000000ULL;
constexpr ULONGLONG kSignalStart = 134167968000000000ULL;  // the first value, 2026-03-01 00:00 UTC
constexpr LPCOLESTR kSignal = OLESTR("Plant.Bench.Signal");
constexpr int kRuns = 3;

double Now() {
  using Clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// The best of kRuns of f, in seconds.
double Best(const std::function<void()>& f) {
  double best = 1e300;
  for (int i = 0; i < kRuns; ++i) {
    const double start = Now();
    f();
    best = std::min(best, Now() - start);
  }
  return best;
}

FILETIME FileTimeOf(ULONGLONG ticks) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return ft;
}

VARIANT DateVariant(ULONGLONG ticks) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_DATE;
  v.date = FileTimeToLocalDate(FileTimeOf(ticks));
  return v;
}

bool Check(HRESULT hr, const char* what) {
  if (SUCCEEDED(hr)) return true;
  std::printf("  %s failed: 0x%08lX\n", what, static_cast<unsigned long>(hr));
  return false;
}

// A one-dimensional array with lower bound 1.
SAFEARRAY* NewArray(VARTYPE vt, ULONG count) {
  SAFEARRAYBOUND bound{count, 1};
  return SafeArrayCreate(vt, 1, &bound);
}

struct Shape {
  const char* name;
  ULONG items;
  ULONG values;   // per item
  bool atTime;    // ReadAtTime at `values` times
};

// The times of the ReadAtTime shape: half-way between stored values.
std::vector<ULONGLONG> AtTimes(ULONG count) {
  std::vector<ULONGLONG> times(count);
  for (ULONG k = 0; k < count; ++k) times[k] = kSignalStart + k * 6 * kSecond + kSecond / 2;
  return times;
}

struct Row {
  double direct = 0, read = 0, unpack = 0, release = 0, floor = 0;
  double dispatchMta = -1, dispatchSta = -1;
};

// ---- The sample historian, called directly ----

class DirectRoad {
 public:
  bool Open(ULONG handles) {
    if (!Check(tvx::test::CreateByProgId(tvx::test::SampleHistorianProgId(), IID_IOPCHDA_Server, &server_),
               "creating the sample historian")) {
      return false;
    }
    if (!Check(server_->QueryInterface(IID_IOPCHDA_SyncRead, read_.put_void()), "IOPCHDA_SyncRead")) return false;
    std::vector<LPWSTR> ids(handles, const_cast<LPWSTR>(kSignal));
    std::vector<OPCHANDLE> clients(handles, 1);
    UniqueTaskMem<OPCHANDLE> server;
    UniqueTaskMem<HRESULT> errors;
    if (!Check(server_->GetItemHandles(handles, ids.data(), clients.data(), server.put(), errors.put()),
               "GetItemHandles")) {
      return false;
    }
    handles_.assign(server.get(), server.get() + handles);
    return true;
  }

  HRESULT Read(const Shape& shape, const std::vector<FILETIME>& times) {
    HdaItemReply<OPCHDA_ITEM> reply;
    HRESULT hr;
    if (shape.atTime) {
      hr = read_->ReadAtTime(FALSE, static_cast<DWORD>(times.size()), const_cast<FILETIME*>(times.data()),
                             shape.items, handles_.data(), reply.records_put(), reply.errors_put());
    } else {
      OPCHDA_TIME start{};
      OPCHDA_TIME end{};
      start.ftTime = FileTimeOf(kSignalStart);
      end.ftTime = FileTimeOf(kSignalStart + shape.values * kSecond);
      hr = read_->ReadRaw(&start, &end, 0, FALSE, FALSE, shape.items, handles_.data(), reply.records_put(),
                          reply.errors_put());
    }
    if (SUCCEEDED(hr)) reply.SetCount(shape.items);
    return hr;
  }

 private:
  ComPtr<IOPCHDA_Server> server_;
  ComPtr<IOPCHDA_SyncRead> read_;
  std::vector<OPCHANDLE> handles_;
};

// ---- The DLL through its vtables ----

class VtableRoad {
 public:
  bool Open(ULONG handles) {
    if (!Check(tvx::test::CreateByProgId(tvx::test::AutomationServerProgId(), IID_IOPCHDAAutoServer, &server_),
               "creating the Automation server")) {
      return false;
    }
    tvx::com::UniqueBstr progId(SysAllocString(tvx::test::SampleHistorianProgId()));
    VARIANT node;
    VariantInit(&node);
    node.vt = VT_ERROR;
    node.scode = DISP_E_PARAMNOTFOUND;
    if (!Check(server_->Connect(progId.get(), node), "Connect")) return false;
    UniqueSafeArray ids(NewArray(VT_BSTR, handles));
    UniqueSafeArray clients(NewArray(VT_I4, handles));
    if (!ids.get() || !clients.get()) return false;
    for (LONG i = 1; i <= static_cast<LONG>(handles); ++i) {
      BSTR id = SysAllocString(kSignal);
      SafeArrayPutElement(ids.get(), &i, id);
      SysFreeString(id);
      SafeArrayPutElement(clients.get(), &i, &i);
    }
    SAFEARRAY* idArray = ids.get();
    SAFEARRAY* clientArray = clients.get();
    SAFEARRAY* serverHandles = nullptr;
    SAFEARRAY* errors = nullptr;
    if (!Check(server_->GetItemHandles(static_cast<LONG>(handles), &idArray, &clientArray, &serverHandles, &errors),
               "GetItemHandles")) {
      return false;
    }
    SafeArrayDestroy(errors);
    handles_.vt = VT_ARRAY | VT_I4;
    handles_.parray = serverHandles;
    return Check(server_->QueryInterface(IID_IOPCHDA_SyncReadDisp, read_.put_void()), "IOPCHDA_SyncReadDisp");
  }
  ~VtableRoad() {
    VariantClear(&handles_);
    read_.reset();
    if (server_) server_->Disconnect();  // the historian's shutdown subscription holds the server
  }

  // One read in three timed phases, added to *row.
  HRESULT Read(const Shape& shape, SAFEARRAY* times, double* read, double* unpack, double* release) {
    VARIANT data, errors;
    VariantInit(&data);
    VariantInit(&errors);
    double t0 = Now();
    HRESULT hr;
    if (shape.atTime) {
      VARIANT timeArgument;
      VariantInit(&timeArgument);
      timeArgument.vt = VT_ARRAY | VT_DATE;
      timeArgument.parray = times;
      hr = read_->ReadAtTime(0, static_cast<LONG>(shape.values), timeArgument, static_cast<LONG>(shape.items),
                             handles_, &data, &errors);
    } else {
      VARIANT start = DateVariant(kSignalStart);
      VARIANT end = DateVariant(kSignalStart + shape.values * kSecond);
      hr = read_->ReadRaw(&start, &end, 0, 0, 0, static_cast<LONG>(shape.items), handles_, &data, &errors);
    }
    if (FAILED(hr)) return hr;
    const double t1 = Now();
    std::vector<VARIANT> unpacked(3 * shape.items);
    IDispatch** objects = nullptr;
    SafeArrayAccessData(data.parray, reinterpret_cast<void**>(&objects));
    for (ULONG i = 0; i < shape.items && SUCCEEDED(hr); ++i) {
      ComPtr<IOPCHDA_DataDisp> object;
      hr = objects[i]->QueryInterface(IID_IOPCHDA_DataDisp, object.put_void());
      if (SUCCEEDED(hr)) hr = object->UnpackData(&unpacked[3 * i], &unpacked[3 * i + 1], &unpacked[3 * i + 2]);
    }
    SafeArrayUnaccessData(data.parray);
    const double t2 = Now();
    for (VARIANT& v : unpacked) VariantClear(&v);
    VariantClear(&data);
    VariantClear(&errors);
    const double t3 = Now();
    *read += t1 - t0;
    *unpack += t2 - t1;
    *release += t3 - t2;
    return hr;
  }

 private:
  ComPtr<IOPCHDAAutoServer> server_;
  ComPtr<IOPCHDA_SyncReadDisp> read_;
  VARIANT handles_{};
};

// ---- The DLL through IDispatch, as a VB caller sends it ----

#if defined(_WIN32)
HRESULT Invoke(IDispatch* object, DISPID id, std::vector<VARIANT> args, VARIANT* result) {
  std::reverse(args.begin(), args.end());
  DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
  EXCEPINFO exception{};
  UINT argError = 0;
  HRESULT hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result, &exception,
                              &argError);
  if (hr == DISP_E_EXCEPTION) hr = exception.scode;
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  return hr;
}

VARIANT I4(LONG value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

VARIANT ByRef(VARIANT* target) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BYREF | VT_VARIANT;
  v.pvarVal = target;
  return v;
}

// Opens everything through IDispatch (in the calling thread's apartment) and times `shape` in
// seconds (read and unpack together), or a negative figure when a step fails.
double DispatchRoad(const Shape& shape, const std::vector<ULONGLONG>& atTimes) {
  ComPtr<IDispatch> server;
  if (!Check(tvx::test::CreateByProgId(tvx::test::AutomationServerProgId(), IID_IDispatch, &server),
             "creating the Automation server")) {
    return -1;
  }
  VARIANT progId;
  VariantInit(&progId);
  progId.vt = VT_BSTR;
  progId.bstrVal = SysAllocString(tvx::test::SampleHistorianProgId());
  VARIANT omitted;
  VariantInit(&omitted);
  omitted.vt = VT_ERROR;
  omitted.scode = DISP_E_PARAMNOTFOUND;
  HRESULT hr = Invoke(server.get(), 0x60020011 /* Connect */, {progId, omitted}, nullptr);
  VariantClear(&progId);
  if (!Check(hr, "Connect through IDispatch")) return -1;

  // GetItemHandles with typed arrays by reference, as VB passes array variables.
  SAFEARRAY* ids = NewArray(VT_BSTR, shape.items);
  SAFEARRAY* clients = NewArray(VT_I4, shape.items);
  for (LONG i = 1; i <= static_cast<LONG>(shape.items); ++i) {
    BSTR id = SysAllocString(kSignal);
    SafeArrayPutElement(ids, &i, id);
    SysFreeString(id);
    SafeArrayPutElement(clients, &i, &i);
  }
  SAFEARRAY* serverHandles = nullptr;
  SAFEARRAY* errors = nullptr;
  VARIANT a[4];
  for (VARIANT& v : a) VariantInit(&v);
  a[0].vt = VT_BYREF | VT_ARRAY | VT_BSTR;
  a[0].pparray = &ids;
  a[1].vt = VT_BYREF | VT_ARRAY | VT_I4;
  a[1].pparray = &clients;
  a[2].vt = VT_BYREF | VT_ARRAY | VT_I4;
  a[2].pparray = &serverHandles;
  a[3].vt = VT_BYREF | VT_ARRAY | VT_I4;
  a[3].pparray = &errors;
  hr = Invoke(server.get(), 0x6002000C, {I4(static_cast<LONG>(shape.items)), a[0], a[1], a[2], a[3]}, nullptr);
  SafeArrayDestroy(ids);
  SafeArrayDestroy(clients);
  SafeArrayDestroy(errors);
  if (!Check(hr, "GetItemHandles through IDispatch")) {
    Invoke(server.get(), 0x60020012 /* Disconnect */, {}, nullptr);
    return -1;
  }

  ComPtr<IDispatch> read;
  if (!Check(server->QueryInterface(IID_IOPCHDA_SyncReadDisp, read.put_void()), "IOPCHDA_SyncReadDisp")) {
    SafeArrayDestroy(serverHandles);
    Invoke(server.get(), 0x60020012 /* Disconnect */, {}, nullptr);
    return -1;
  }
  VARIANT handles;
  VariantInit(&handles);
  handles.vt = VT_ARRAY | VT_I4;
  handles.parray = serverHandles;
  VARIANT times;
  VariantInit(&times);
  if (shape.atTime) {
    times.vt = VT_ARRAY | VT_DATE;
    times.parray = NewArray(VT_DATE, shape.values);
    DATE* dates = nullptr;
    SafeArrayAccessData(times.parray, reinterpret_cast<void**>(&dates));
    for (ULONG k = 0; k < shape.values; ++k) dates[k] = DateVariant(atTimes[k]).date;
    SafeArrayUnaccessData(times.parray);
  }

  const double seconds = Best([&] {
    VARIANT data, errs;
    VariantInit(&data);
    VariantInit(&errs);
    HRESULT r;
    if (shape.atTime) {
      r = Invoke(read.get(), 0x60020002,
                 {I4(0), I4(static_cast<LONG>(shape.values)), times, I4(static_cast<LONG>(shape.items)), handles,
                  ByRef(&data), ByRef(&errs)},
                 nullptr);
    } else {
      VARIANT start = DateVariant(kSignalStart);
      VARIANT end = DateVariant(kSignalStart + shape.values * kSecond);
      r = Invoke(read.get(), 0x60020000,
                 {ByRef(&start), ByRef(&end), I4(0), I4(0), I4(0), I4(static_cast<LONG>(shape.items)), handles,
                  ByRef(&data), ByRef(&errs)},
                 nullptr);
    }
    if (SUCCEEDED(r) && data.vt == (VT_ARRAY | VT_DISPATCH)) {
      for (LONG i = 1; i <= static_cast<LONG>(shape.items); ++i) {
        IDispatch* object = nullptr;
        SafeArrayGetElement(data.parray, &i, &object);
        VARIANT values, stamps, qualities;
        VariantInit(&values);
        VariantInit(&stamps);
        VariantInit(&qualities);
        if (object) Invoke(object, 0x60020003, {ByRef(&values), ByRef(&stamps), ByRef(&qualities)}, nullptr);
        VariantClear(&values);
        VariantClear(&stamps);
        VariantClear(&qualities);
        if (object) object->Release();
      }
    } else {
      hr = FAILED(r) ? r : E_FAIL;
    }
    VariantClear(&data);
    VariantClear(&errs);
  });
  VariantClear(&handles);
  VariantClear(&times);
  read.reset();
  Invoke(server.get(), 0x60020012 /* Disconnect */, {}, nullptr);
  return Check(hr, "the read through IDispatch") ? seconds : -1;
}
#endif

// ---- Time conversion ----

void ConversionFigures() {
  const ULONG count = 100000;
  std::vector<FILETIME> stamps(count);
  // A year's worth of hourly timestamps plus minutes, over a daylight-saving change or two.
  for (ULONG k = 0; k < count; ++k) stamps[k] = FileTimeOf(kSignalStart + k * 317 * kSecond);
  volatile DATE sink = 0;
  const double single = Best([&] {
    for (const FILETIME& ft : stamps) sink = sink + FileTimeToLocalDate(ft);
  });
  const double batch = Best([&] {
    LocalDateConverter converter;
    for (const FILETIME& ft : stamps) sink = sink + converter.Convert(ft);
  });
  std::printf("time conversion, %lu timestamps over %.0f days: FileTimeToLocalDate %.1f ns each, "
              "converter %.1f ns each (target <= 25 ns), ratio %.1fx\n",
              static_cast<unsigned long>(count), count * 317.0 / 86400, single / count * 1e9, batch / count * 1e9,
              single / batch);
}

void Report(const Shape& shape, const Row& row) {
  const double values = static_cast<double>(shape.items) * shape.values;
  const double dll = row.read + row.unpack;
  std::printf("%-22s direct %8.2f ms | DLL read %8.2f + unpack %8.2f = %8.2f ms, release %7.2f ms | "
              "DLL/direct %5.2fx | memcpy floor %6.2f ms | DLL %6.1f ns/value\n",
              shape.name, row.direct * 1e3, row.read * 1e3, row.unpack * 1e3, dll * 1e3, row.release * 1e3,
              dll / row.direct, row.floor * 1e3, dll / values * 1e9);
  if (row.dispatchMta >= 0 || row.dispatchSta >= 0) {
    char mta[64] = "unavailable", sta[64] = "unavailable";
    if (row.dispatchMta >= 0) std::snprintf(mta, sizeof mta, "%8.2f ms (%5.2fx direct)", row.dispatchMta * 1e3, row.dispatchMta / row.direct);
    if (row.dispatchSta >= 0) std::snprintf(sta, sizeof sta, "%8.2f ms (%5.2fx direct)", row.dispatchSta * 1e3, row.dispatchSta / row.direct);
    std::printf("%-22s IDispatch read + unpack: MTA %s, STA %s\n", "", mta, sta);
  }
}

int Run() {
  const char* zone = std::getenv("TZ");
  std::printf("read benchmark (%s build, TZ=%s), best of %d runs\n",
#if defined(_WIN32)
              "windows, under Wine",
#else
              "native",
#endif
              zone ? zone : "(unset)", kRuns);
  if (!Check(tvx::test::EnsureServersRegistered(), "registering the servers")) return 1;

  const Shape shapes[] = {
      {"1 item x 10^6 values", 1, 1000000, false},
      {"10^3 items x 10^3", 1000, 1000, false},
      {"ReadAtTime 10^5 times", 1, 100000, true},
  };
  DirectRoad direct;
  VtableRoad vtable;
  if (!direct.Open(1000) || !vtable.Open(1000)) return 1;

  for (const Shape& shape : shapes) {
    const std::vector<ULONGLONG> atTicks = shape.atTime ? AtTimes(shape.values) : std::vector<ULONGLONG>();
    std::vector<FILETIME> atFileTimes;
    for (ULONGLONG t : atTicks) atFileTimes.push_back(FileTimeOf(t));
    UniqueSafeArray atDates(shape.atTime ? NewArray(VT_DATE, shape.values) : nullptr);
    if (shape.atTime) {
      DATE* dates = nullptr;
      SafeArrayAccessData(atDates.get(), reinterpret_cast<void**>(&dates));
      for (ULONG k = 0; k < shape.values; ++k) dates[k] = DateVariant(atTicks[k]).date;
      SafeArrayUnaccessData(atDates.get());
    }

    Row row;
    if (!Check(direct.Read(shape, atFileTimes), "the direct read")) return 1;  // warm-up
    row.direct = Best([&] { direct.Read(shape, atFileTimes); });
    double read = 0, unpack = 0, release = 0;
    if (!Check(vtable.Read(shape, atDates.get(), &read, &unpack, &release), "the DLL read")) return 1;
    row.read = row.unpack = row.release = 1e300;
    for (int i = 0; i < kRuns; ++i) {
      read = unpack = release = 0;
      vtable.Read(shape, atDates.get(), &read, &unpack, &release);
      row.read = std::min(row.read, read);
      row.unpack = std::min(row.unpack, unpack);
      row.release = std::min(row.release, release);
    }
    const size_t bytes = static_cast<size_t>(shape.items) * shape.values * (sizeof(VARIANT) + sizeof(FILETIME) + sizeof(WORD));
    std::vector<char> from(bytes, 1), to(bytes, 0);
    row.floor = Best([&] { std::memcpy(to.data(), from.data(), bytes); });
#if defined(_WIN32)
    row.dispatchMta = DispatchRoad(shape, atTicks);
    std::thread sta([&] {
      CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
      row.dispatchSta = DispatchRoad(shape, atTicks);
      CoUninitialize();
    });
    sta.join();
#endif
    Report(shape, row);
  }
  ConversionFigures();
  return 0;
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  const int result = Run();
  CoUninitialize();
  return result;
}
