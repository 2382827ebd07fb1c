// The entry point of a DLL, in both builds.
//
//   BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) { ... }
//   TVX_DLL_ENTRY_POINT(DllMain)
//
// On Windows DllMain is the DLL's entry point by its name, and the macro adds nothing. Natively a
// shared library has no entry point: the macro names the function as the library's entry point,
// and an initialiser and a finaliser of the library (dll_attach.cpp, linked into every module
// last, after all other code of the module) call it with DLL_PROCESS_ATTACH when the library is
// loaded and with DLL_PROCESS_DETACH (reserved null) when it is unloaded, the instance being the
// HMODULE of the library. As on Windows, the attach call comes after the module's global objects
// have been constructed, and the detach call before they are destroyed. The result of the attach
// call is not looked at: a library cannot refuse to load. Thread notifications are never sent
// natively.
//
// Use the macro once per shared library, in one of its source files, at namespace scope (no
// semicolon needed after it).
#pragma once

#include <windows.h>

#if defined(_WIN32)

#define TVX_DLL_ENTRY_POINT(entry)

#else

// Defined by the macro in the module, called by dll_attach.cpp in the same module.
extern "C" __attribute__((visibility("hidden"))) BOOL TvxModuleEntryPoint(HINSTANCE instance, DWORD reason,
                                                                          LPVOID reserved);
// Defined in dll_attach.cpp; the macro refers to it so that the linker takes that file in.
extern "C" __attribute__((visibility("hidden"))) const int tvx_dll_attach_anchor;

#define TVX_DLL_ENTRY_POINT(entry)                                                              \
  extern "C" __attribute__((visibility("hidden"))) BOOL TvxModuleEntryPoint(                    \
      HINSTANCE instance, DWORD reason, LPVOID reserved) {                                      \
    return entry(instance, reason, reserved);                                                   \
  }                                                                                             \
  namespace {                                                                                   \
  __attribute__((used)) const int* const tvx_dll_attach_anchor_use = &tvx_dll_attach_anchor;    \
  }

#endif
