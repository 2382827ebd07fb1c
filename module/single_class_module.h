// The entry points of a DLL that serves one creatable class and registers itself from a
// registration script resource (the sample historian, the script object). Put
//
//   TVX_SINGLE_CLASS_MODULE(CLSID_Thing, tvx::thing::CThingClassFactory::Create, 101)
//
// in one source file of the DLL: it defines DllMain, DllGetClassObject, DllCanUnloadNow,
// DllRegisterServer, DllUnregisterServer and DllInstall (per-user registration).
// `createClassObject` is HRESULT (REFIID riid, void** ppv) noexcept and answers with a new class
// object.
#pragma once

#include <windows.h>
#include <ole2.h>

#include "com/hresult_macros.h"
#include "com/module_lock.h"
#include "module/per_user_registration.h"
#include "module/registrar.h"
#include "platform/portable/dll_entry.h"

namespace tvx::registrar {

// The module handle that DllMain of a single-class module was given.
inline HMODULE& SingleClassModuleHandle() noexcept {
  static HMODULE module = nullptr;
  return module;
}

}  // namespace tvx::registrar

// C linkage for DllMain: the C run time's DLL start-up code calls it by that name.
#define TVX_SINGLE_CLASS_MODULE(clsid, createClassObject, scriptId)                                  \
  EXTERN_C BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {                          \
    if (reason == DLL_PROCESS_ATTACH) {                                                             \
      ::tvx::registrar::SingleClassModuleHandle() = instance;                                       \
      DisableThreadLibraryCalls(instance);                                                          \
    }                                                                                               \
    return TRUE;                                                                                    \
  }                                                                                                 \
  TVX_DLL_ENTRY_POINT(DllMain)                                                                      \
  STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {                             \
    TVX_RETURN_HR_IF(E_POINTER, !ppv);                                                              \
    *ppv = nullptr;                                                                                 \
    TVX_RETURN_HR_IF(CLASS_E_CLASSNOTAVAILABLE, !IsEqualCLSID(rclsid, clsid));                      \
    return createClassObject(riid, ppv);                                                            \
  }                                                                                                 \
  STDAPI DllCanUnloadNow() { return ::tvx::com::ModuleLockCount() == 0 ? S_OK : S_FALSE; }          \
  STDAPI DllRegisterServer() {                                                                      \
    return ::tvx::registrar::RunModuleScript(::tvx::registrar::SingleClassModuleHandle(), scriptId, \
                                             ::tvx::registrar::ScriptMode::kRegister);              \
  }                                                                                                 \
  STDAPI DllUnregisterServer() {                                                                    \
    return ::tvx::registrar::RunModuleScript(::tvx::registrar::SingleClassModuleHandle(), scriptId, \
                                             ::tvx::registrar::ScriptMode::kUnregister);            \
  }                                                                                                 \
  STDAPI DllInstall(BOOL install, LPCWSTR commandLine) {                                            \
    return ::tvx::registrar::InstallModule(install, commandLine, DllRegisterServer,                 \
                                           DllUnregisterServer);                                    \
  }
