// The entry points of TVXHDAScript.dll.
#include <windows.h>
#include <ole2.h>

#include "TVXHDAScript.h"
#include "com/hresult_macros.h"
#include "com/module_lock.h"
#include "module/registrar.h"
#include "platform/portable/dll_entry.h"
#include "script/script_class_factory.h"

namespace {

HMODULE g_module = nullptr;

// The registration script (TVXHDAScript.rgs).
constexpr WORD kRegistryScriptId = 101;

}  // namespace

// C linkage: the C run time's DLL start-up code calls DllMain by that name.
EXTERN_C BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_module = instance;
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}
TVX_DLL_ENTRY_POINT(DllMain)

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  TVX_RETURN_HR_IF(E_POINTER, !ppv);
  *ppv = nullptr;
  TVX_RETURN_HR_IF(CLASS_E_CLASSNOTAVAILABLE, !IsEqualCLSID(rclsid, CLSID_TarvixHDAScript));
  return tvx::script::CScriptClassFactory::Create(riid, ppv);
}

STDAPI DllCanUnloadNow() { return tvx::com::ModuleLockCount() == 0 ? S_OK : S_FALSE; }

STDAPI DllRegisterServer() {
  return tvx::registrar::RunModuleScript(g_module, kRegistryScriptId, tvx::registrar::ScriptMode::kRegister);
}

STDAPI DllUnregisterServer() {
  return tvx::registrar::RunModuleScript(g_module, kRegistryScriptId, tvx::registrar::ScriptMode::kUnregister);
}
