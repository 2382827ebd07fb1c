// The soak: many cycles of what a long-running client does with the DLL — create a server
// object, connect it to the sample historian (in this process), read, browse, disconnect,
// release — through the vtables, and the same late-bound with VBScript's argument shapes
// (through the script object and through the dual interfaces' IDispatch: variables by
// reference, reused from cycle to cycle so that each still holds its last value, arrays of
// VARIANTs from 0, numbers as doubles), with the process's private memory measured after a
// warm-up and at the end. Run by tools/soak.sh under Wine (it is not part of the test suite: it
// takes a while).
//
//   soak.exe [cycles]     (default 100000)
//
// TVX_SOAK_LEAK_BYTES=<n> makes every cycle lose n bytes of task memory on purpose: a check that
// the measurement sees a leak of that size.
//
// Prints the private bytes at intervals and the growth per cycle; exits 1 when the growth over
// the measured cycles exceeds the tolerance (1 MiB: about 10 bytes a cycle at 10^5 cycles), or
// when a call fails.
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "TVXHDAAuto.h"
#include "com/owners.h"
#include "script/script_object.h"
#include "hardening/in_process_historian.h"
#include "server/server_object_factory.h"
#include "support/automation_arguments.h"

namespace {

using tvx::test::ByRefArgument;
using tvx::test::DoubleArgument;

using tvx::com::ComPtr;
using tvx::test::InProcessHistorian;
using tvx::test::Owned;

constexpr SIZE_T kTolerance = 1024 * 1024;

// The process's private (committed, unshared) bytes. Wine 8 leaves PrivateUsage at 0 and reports
// the same quantity as PagefileUsage, which is what Windows puts in both.
SIZE_T PrivateBytes() {
  PROCESS_MEMORY_COUNTERS_EX counters = {};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                            sizeof counters))
    return 0;
  return counters.PrivateUsage ? counters.PrivateUsage : counters.PagefileUsage;
}

bool Check(HRESULT hr, const char* what) {
  if (SUCCEEDED(hr)) return true;
  std::fprintf(stderr, "%s failed: 0x%08lX\n", what, static_cast<unsigned long>(hr));
  return false;
}

// One cycle; false when a call failed.
bool Cycle(InProcessHistorian& historian) {
  ComPtr<IOPCHDAAutoServer> server;
  if (!Check(CreateServerObject(IID_IOPCHDAAutoServer, server.put_void()), "create")) return false;
  if (!Check(historian.Connect(server.get()), "Connect")) return false;

  SAFEARRAY* names = SafeArrayCreateVector(VT_BSTR, 1, 2);
  SAFEARRAY* clients = SafeArrayCreateVector(VT_I4, 1, 2);
  const OLECHAR* items[] = {OLESTR("Plant.Boiler.Temperature"), OLESTR("Plant.Tank1.Level")};
  for (LONG k = 1; k <= 2; ++k) {
    BSTR text = SysAllocString(items[k - 1]);
    SafeArrayPutElement(names, &k, text);
    SysFreeString(text);
    SafeArrayPutElement(clients, &k, &k);
  }
  SAFEARRAY* servers = nullptr;
  SAFEARRAY* errors = nullptr;
  bool ok = Check(server->GetItemHandles(2, &names, &clients, &servers, &errors), "GetItemHandles");
  SafeArrayDestroy(names);
  SafeArrayDestroy(clients);
  SafeArrayDestroy(errors);
  if (ok) {
    ComPtr<IOPCHDA_SyncReadDisp> read;
    ok = Check(server.As(IID_IOPCHDA_SyncReadDisp, &read), "QueryInterface read");
    if (ok) {
      Owned handles;
      handles.v.vt = VT_ARRAY | VT_I4;
      handles.v.parray = servers;
      servers = nullptr;
      Owned start(tvx::test::DateArgument(46083.0)), end(tvx::test::DateArgument(46083.1));
      Owned data, readErrors;
      ok = Check(read->ReadRaw(&start.v, &end.v, 20, 0, 0, 2, handles.v, &data.v, &readErrors.v), "ReadRaw");
      if (ok) {
        // Unpack the first item's values, as a client does.
        LONG k = 1;
        IDispatch* element = nullptr;
        if (SUCCEEDED(SafeArrayGetElement(data.v.parray, &k, &element)) && element) {
          ComPtr<IOPCHDA_DataDisp> object;
          if (SUCCEEDED(element->QueryInterface(IID_IOPCHDA_DataDisp, object.put_void()))) {
            Owned values, times, qualities;
            ok = Check(object->UnpackData(&values.v, &times.v, &qualities.v), "UnpackData");
          }
          element->Release();
        }
      }
    }
  }
  SafeArrayDestroy(servers);

  if (ok) {
    SAFEARRAY* a = SafeArrayCreateVector(VT_I4, 1, 0);
    SAFEARRAY* o = SafeArrayCreateVector(VT_I2, 1, 0);
    SAFEARRAY* f = SafeArrayCreateVector(VT_VARIANT, 1, 0);
    SAFEARRAY* filterErrors = nullptr;
    short type = 0;
    ComPtr<IOPCHDA_BrowserDisp> browser;
    ok = Check(server->CreateBrowser(0, &a, &o, &f, &type, &filterErrors, browser.put()), "CreateBrowser");
    SafeArrayDestroy(a);
    SafeArrayDestroy(o);
    SafeArrayDestroy(f);
    SafeArrayDestroy(filterErrors);
    if (ok) {
      ComPtr<IDispatch> collection;
      ok = Check(browser->GetEnum(OPCLeaf, collection.put()), "GetEnum");
      ComPtr<IOPCHDA_EnumItemIDsDisp> ids;
      if (ok && collection.get() && SUCCEEDED(collection.As(IID_IOPCHDA_EnumItemIDsDisp, &ids))) {
        LONG count = 0;
        ok = Check(ids->get_Count(&count), "Count");
      }
    }
  }
  const bool disconnected = Check(server->Disconnect(), "Disconnect");
  return ok && disconnected;
}

// A script's variables: they live across cycles, as a long-running script's do.
struct ScriptVariables {
  Owned start, end, handles, errors, data, readErrors, values, times, qualities, result;
};

// Invoke with the arguments in parameter order; the exception record's texts are freed.
HRESULT Call(IDispatch* object, DISPID id, WORD flags, std::initializer_list<VARIANT> args, VARIANT* result) {
  VARIANT reversed[12];
  size_t count = 0;
  for (const VARIANT& a : args) reversed[args.size() - 1 - count++] = a;
  DISPPARAMS params{count ? reversed : nullptr, nullptr, static_cast<UINT>(count), 0};
  EXCEPINFO exception{};
  if (result) VariantClear(result);
  HRESULT hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, &exception, nullptr);
  if (hr == DISP_E_EXCEPTION) hr = exception.scode;
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  return hr;
}

constexpr DISPID kConnect = 0x60020011, kDisconnect = 0x60020012, kGetItemHandles = 0x6002000C;
constexpr DISPID kSyncRead = 0x60030000;  // the script object's read object
constexpr DISPID kReadRaw = 0x60020000, kUnpackData = 0x60020003;

// One late-bound cycle; false when a call failed.
bool LateBoundCycle(const tvx::com::OleString& progId, ScriptVariables& v) {
  ComPtr<IOPCHDAAutoServer> server;
  if (!Check(CreateServerObject(IID_IOPCHDAAutoServer, server.put_void()), "create")) return false;
  ComPtr<IDispatch> script;
  if (!Check(tvx::script::CScriptObject<IOPCHDAAutoServer>::Create(server.get(), server.get(), script.put()),
             "create the script object"))
    return false;
  Owned name(tvx::test::BstrValue(progId.c_str()));
  if (!Check(Call(script.get(), kConnect, DISPATCH_METHOD, {name.v}, nullptr), "script Connect")) return false;

  // handles = Array(item, item); GetItemHandles(2, ids, clients, handles, errors)
  Owned item(tvx::test::BstrValue(OLESTR("Plant.Boiler.Temperature")));
  Owned ids(tvx::test::Vector<VARIANT>(VT_VARIANT, {item.v, item.v}));
  Owned clients(tvx::test::Vector<VARIANT>(VT_VARIANT, {DoubleArgument(1), DoubleArgument(2)}));
  bool ok = Check(Call(script.get(), kGetItemHandles, DISPATCH_METHOD,
                       {DoubleArgument(2), ids.v, clients.v, ByRefArgument(&v.handles.v), ByRefArgument(&v.errors.v)}, nullptr),
                  "script GetItemHandles");
  // Set read = hda.SyncRead: read.ReadRaw start, end, 10, 0, 0, 2, handles, data, errors
  Owned read;
  ok = ok && Check(Call(script.get(), kSyncRead, DISPATCH_PROPERTYGET, {}, &read.v), "script SyncRead");
  ok = ok && read.v.vt == VT_DISPATCH;
  if (ok) {
    VariantClear(&v.start.v);
    VariantClear(&v.end.v);
    v.start.v = tvx::test::DateArgument(46083.0);
    v.end.v = tvx::test::DateArgument(46083.1);
    ok = Check(Call(read.v.pdispVal, kReadRaw, DISPATCH_METHOD,
                    {ByRefArgument(&v.start.v), ByRefArgument(&v.end.v), DoubleArgument(10), DoubleArgument(0), DoubleArgument(0), DoubleArgument(2),
                     ByRefArgument(&v.handles.v), ByRefArgument(&v.data.v), ByRefArgument(&v.readErrors.v)},
                    nullptr),
               "script ReadRaw");
  }
  // The same read through the dual interface's IDispatch (typed handles, as it requires), and
  // UnpackData of its first data object into the script's variables.
  ComPtr<IOPCHDA_SyncReadDisp> dual;
  ok = ok && Check(server.As(IID_IOPCHDA_SyncReadDisp, &dual), "QueryInterface read");
  if (ok) {
    SAFEARRAY* typed = nullptr;
    Owned handles;
    if (v.handles.v.vt == (VT_ARRAY | VT_VARIANT)) {
      handles.v.vt = VT_ARRAY | VT_I4;
      typed = SafeArrayCreateVector(VT_I4, 1, 2);
      for (LONG k = 1; typed && k <= 2; ++k) {
        VARIANT element;
        VariantInit(&element);
        LONG from = k;  // the script's array is 1-based too
        SafeArrayGetElement(v.handles.v.parray, &from, &element);
        VariantChangeType(&element, &element, 0, VT_I4);
        SafeArrayPutElement(typed, &k, &element.lVal);
      }
      handles.v.parray = typed;
    }
    ok = Check(Call(dual.get(), kReadRaw, DISPATCH_METHOD,
                    {ByRefArgument(&v.start.v), ByRefArgument(&v.end.v), DoubleArgument(10), DoubleArgument(0), DoubleArgument(0), DoubleArgument(2),
                     handles.v, ByRefArgument(&v.data.v), ByRefArgument(&v.readErrors.v)},
                    nullptr),
               "dual ReadRaw");
    LONG k = 1;
    IDispatch* first = nullptr;
    if (ok && v.data.v.vt == (VT_ARRAY | VT_DISPATCH) &&
        SUCCEEDED(SafeArrayGetElement(v.data.v.parray, &k, &first)) && first) {
      ok = Check(Call(first, kUnpackData, DISPATCH_METHOD,
                      {ByRefArgument(&v.values.v), ByRefArgument(&v.times.v), ByRefArgument(&v.qualities.v)}, nullptr),
                 "dual UnpackData");
      first->Release();
    }
  }
  VariantClear(&read.v);
  const bool disconnected = Check(Call(script.get(), kDisconnect, DISPATCH_METHOD, {}, nullptr), "script Disconnect");
  return ok && disconnected;
}

}  // namespace

int main(int argc, char** argv) {
  const long cycles = argc > 1 ? std::atol(argv[1]) : 100000;
  const char* leakText = std::getenv("TVX_SOAK_LEAK_BYTES");
  const SIZE_T leak = leakText ? static_cast<SIZE_T>(std::atol(leakText)) : 0;
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 2;
  int result = 0;
  {
    InProcessHistorian historian;
    if (!historian.ok()) {
      std::fprintf(stderr, "cannot register the sample historian\n");
      return 2;
    }
    ScriptVariables variables;
    const tvx::com::OleString progId = historian.progId();
    // Warm-up: caches filled once (the demo plant, type information, the heap's own growth).
    const long warmUp = cycles / 100 > 500 ? cycles / 100 : 500;
    for (long i = 0; i < warmUp; ++i) {
      if (!Cycle(historian) || !LateBoundCycle(progId, variables)) return 1;
    }
    // What the script's variables hold after a cycle: the results of the last late-bound calls.
    std::printf("soak: late-bound results: handles vt 0x%X, data vt 0x%X, values vt 0x%X, qualities vt 0x%X\n",
                variables.handles.v.vt, variables.data.v.vt, variables.values.v.vt, variables.qualities.v.vt);
    const SIZE_T before = PrivateBytes();
    const auto started = std::chrono::steady_clock::now();
    std::printf("soak: %ld cycles after %ld to warm up; private bytes at the start %zu\n", cycles, warmUp,
                static_cast<size_t>(before));
    for (long i = 1; i <= cycles; ++i) {
      if (!Cycle(historian) || !LateBoundCycle(progId, variables)) return 1;
      if (leak) CoTaskMemAlloc(leak);  // lost on purpose
      if (i % (cycles / 10 > 0 ? cycles / 10 : 1) == 0) {
        std::printf("soak: %7ld cycles, private bytes %zu\n", i, static_cast<size_t>(PrivateBytes()));
        std::fflush(stdout);
      }
    }
    const SIZE_T after = PrivateBytes();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const long long growth = static_cast<long long>(after) - static_cast<long long>(before);
    std::printf("soak: %ld cycles in %.1f s; private bytes %zu -> %zu, growth %lld bytes (%.2f per cycle), "
                "tolerance %zu\n",
                cycles, seconds, static_cast<size_t>(before), static_cast<size_t>(after), growth,
                static_cast<double>(growth) / static_cast<double>(cycles), static_cast<size_t>(kTolerance));
    if (before == 0) {
      std::printf("soak: FAILED, the private bytes cannot be read\n");
      result = 1;
    } else if (growth > static_cast<long long>(kTolerance)) {
      std::printf("soak: FAILED, private memory grew beyond the tolerance\n");
      result = 1;
    } else {
      std::printf("soak: flat\n");
    }
  }
  CoUninitialize();
  return result;
}
