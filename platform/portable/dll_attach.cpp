// Native only: the initialiser and finaliser through which a shared library's entry point
// (TVX_DLL_ENTRY_POINT in dll_entry.h) runs.
//
// This file is in a static library that every module links after all its other code, so its
// initialiser is the module's last and its finaliser runs before the module's global objects
// are destroyed: DllMain sees the module's globals constructed, as on Windows.
#include "platform/portable/dll_entry.h"

extern "C" __attribute__((visibility("hidden"))) const int tvx_dll_attach_anchor = 0;

namespace {

HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&tvx_dll_attach_anchor), &module);
  return module;
}

__attribute__((constructor)) void ProcessAttach() {
  (void)TvxModuleEntryPoint(ThisModule(), DLL_PROCESS_ATTACH, nullptr);
}

__attribute__((destructor)) void ProcessDetach() {
  (void)TvxModuleEntryPoint(ThisModule(), DLL_PROCESS_DETACH, nullptr);
}

}  // namespace
