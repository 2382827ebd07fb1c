// The entry point of a DLL, in both builds.
//
//   BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) { ... }
//   TVX_DLL_ENTRY_POINT(DllMain)
//
// On Windows DllMain is the DLL's entry point by its name, and the macro adds nothing. Natively a
// shared library has no entry point: the macro defines an initialiser and a finaliser of the
// library that call the function with DLL_PROCESS_ATTACH when the library is loaded and with
// DLL_PROCESS_DETACH (reserved null) when it is unloaded, the instance being the HMODULE of the
// library that contains the macro. The result of the attach call is not looked at: a library
// cannot refuse to load. Thread notifications are never sent natively.
//
// Use the macro once per shared library, in one of its source files, at namespace scope (no
// semicolon needed after it).
#pragma once

#include <windows.h>

#if defined(_WIN32)

#define TVX_DLL_ENTRY_POINT(entry)

#else

#define TVX_DLL_ENTRY_POINT(entry)                                                              \
  namespace {                                                                                   \
  HINSTANCE TvxThisModule() {                                                                   \
    HMODULE module = nullptr;                                                                   \
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |                                 \
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,                        \
                       reinterpret_cast<LPCWSTR>(&TvxThisModule), &module);                     \
    return module;                                                                              \
  }                                                                                             \
  __attribute__((constructor)) void TvxProcessAttach() {                                        \
    (void)entry(TvxThisModule(), DLL_PROCESS_ATTACH, nullptr);                                  \
  }                                                                                             \
  __attribute__((destructor)) void TvxProcessDetach() {                                         \
    (void)entry(TvxThisModule(), DLL_PROCESS_DETACH, nullptr);                                  \
  }                                                                                             \
  }

#endif
