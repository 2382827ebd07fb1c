// The probe server: a tiny in-process COM server for the platform system tests. It serves
// ProbeObject (IProbeCustom) through DllGetClassObject, answers DllCanUnloadNow from its own
// counts, and carries resources (a type library, a text and a few bytes).
#include <windows.h>
#include <ole2.h>

#include <string>

#include "platform/portable/dll_entry.h"
#include "probe_exports.h"
#include "probe_objects.h"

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

// One factory for the process; its references keep the server loaded.
tvx::test::PingObjectFactory g_factory(kProbePingValue, &g_factoryReferences, &g_liveObjects, nullptr,
                                       &g_serverLocks);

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
