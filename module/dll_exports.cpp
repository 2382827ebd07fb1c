// The module's entry point and exports.
#include "module/module_exports.h"

#include "TVXHDAAuto.h"
#include "com/module_lock.h"
#include "module/module_state.h"
#include "module/per_user_registration.h"
#include "module/self_registration.h"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    tvx::module::AttachProcess(instance);
  } else if (reason == DLL_PROCESS_DETACH) {
    tvx::module::DetachProcess();
  }
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualCLSID(rclsid, CLSID_OPCHDAServer)) return CLASS_E_CLASSNOTAVAILABLE;
  IClassFactory* classObject = nullptr;
  const HRESULT hr = tvx::module::GetServerClassObject(&classObject);
  if (FAILED(hr)) return hr;
  // The pointer is borrowed, so nothing is released here. A successful query adds the client's
  // reference, which takes a fresh class object from 1 to 2 and so locks the module.
  return classObject->QueryInterface(riid, ppv);
}

// The cached class object alone does not keep this count above zero, as its first reference is not
// counted.
STDAPI DllCanUnloadNow(void) { return tvx::com::ModuleLockCount() == 0 ? S_OK : S_FALSE; }

STDAPI DllRegisterServer(void) {
  return tvx::module::RegisterModule(tvx::module::ModuleInstance());
}

STDAPI DllUnregisterServer(void) {
  return tvx::module::UnregisterModule(tvx::module::ModuleInstance());
}

STDAPI DllInstall(BOOL bInstall, LPCWSTR pszCmdLine) {
  // Both exports go in as callbacks so that they can run while the per-user mapping is in force.
  return tvx::registrar::InstallModule(bInstall, pszCmdLine, DllRegisterServer, DllUnregisterServer);
}
