// The probe server: a tiny in-process COM server for the platform system tests. It serves
// ProbeObject (IProbeCustom) through DllGetClassObject, answers DllCanUnloadNow from its own
// counts, and carries resources (a type library, a text and a few bytes).
#include <windows.h>
#include <ole2.h>

#include <new>
#include <string>

#include "platform/portable/dll_entry.h"
#include "probe_exports.h"
#include "probe_server.h"

namespace {

HMODULE g_entryModule = nullptr;
bool g_globalsReadyAtAttach = false;

// A global with a constructor and a destructor: the entry point must find it constructed at
// attach and not yet destroyed at detach.
struct ConstructedAtLoad {
  ConstructedAtLoad() : ready(true) {}
  ~ConstructedAtLoad() { ready = false; }
  bool ready;
};
ConstructedAtLoad g_constructedAtLoad;

// Where DllMain reports at detach (below HKEY_CURRENT_USER); empty: nowhere.
std::basic_string<OLECHAR> g_detachReportKey;

void ReportDetach() {
  if (g_detachReportKey.empty()) return;
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, g_detachReportKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return;
  }
  const DWORD alive = g_constructedAtLoad.ready ? 1 : 0;
  RegSetValueExW(key, OLESTR("GlobalsAliveAtDetach"), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&alive),
                 sizeof(alive));
  RegCloseKey(key);
}
LONG volatile g_liveObjects = 0;
LONG volatile g_factoryReferences = 0;
LONG volatile g_serverLocks = 0;
LONG volatile g_canUnloadCalls = 0;

class ProbeObject final : public IProbeCustom {
 public:
  ProbeObject() { InterlockedIncrement(&g_liveObjects); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IProbeCustom)) return E_NOINTERFACE;
    AddRef();
    *ppv = static_cast<IProbeCustom*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
  ULONG STDMETHODCALLTYPE Release() noexcept override {
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  HRESULT STDMETHODCALLTYPE Ping(LONG* value) noexcept override {
    if (!value) return E_POINTER;
    *value = kProbePingValue;
    return S_OK;
  }

 private:
  ~ProbeObject() { InterlockedDecrement(&g_liveObjects); }

  LONG volatile references_ = 0;
};

// One factory for the process; its references keep the server loaded.
class ProbeFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) return E_NOINTERFACE;
    AddRef();
    *ppv = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() noexcept override {
    return static_cast<ULONG>(InterlockedIncrement(&g_factoryReferences));
  }
  ULONG STDMETHODCALLTYPE Release() noexcept override {
    return static_cast<ULONG>(InterlockedDecrement(&g_factoryReferences));
  }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) noexcept override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    ProbeObject* object = new (std::nothrow) ProbeObject;
    if (!object) return E_OUTOFMEMORY;
    object->AddRef();
    const HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) noexcept override {
    if (lock) {
      InterlockedIncrement(&g_serverLocks);
    } else {
      InterlockedDecrement(&g_serverLocks);
    }
    return S_OK;
  }
};

ProbeFactory g_factory;

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_entryModule = instance;
    g_globalsReadyAtAttach = g_constructedAtLoad.ready;
    // Fails for a DLL with static thread-local storage (mingw's static run time has some),
    // which changes nothing here.
    DisableThreadLibraryCalls(instance);
  } else if (reason == DLL_PROCESS_DETACH) {
    ReportDetach();
  }
  return TRUE;
}
TVX_DLL_ENTRY_POINT(DllMain)

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualCLSID(rclsid, CLSID_ProbeObject)) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(riid, ppv);
}

STDAPI DllCanUnloadNow() {
  InterlockedIncrement(&g_canUnloadCalls);
  return (g_liveObjects == 0 && g_factoryReferences == 0 && g_serverLocks == 0) ? S_OK : S_FALSE;
}

STDAPI_(HMODULE) ProbeEntryModule() { return g_entryModule; }
STDAPI_(BOOL) ProbeGlobalsReadyAtAttach() { return g_globalsReadyAtAttach ? TRUE : FALSE; }
STDAPI_(void) ProbeReportDetachTo(LPCOLESTR key) { g_detachReportKey = key ? key : OLESTR(""); }
STDAPI_(LONG) ProbeCanUnloadCalls() { return g_canUnloadCalls; }
STDAPI_(LONG) ProbeLiveObjects() { return g_liveObjects; }
