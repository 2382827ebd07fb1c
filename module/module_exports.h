// The DLL's entry point and exports. The DLL exports the five Dll* functions by name (with the
// ordinals of TVXHDAAuto.def); tests that link the module library call them directly.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <olectl.h>

EXTERN_C BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
STDAPI DllCanUnloadNow(void);
STDAPI DllRegisterServer(void);
STDAPI DllUnregisterServer(void);
// pszCmdLine "user": (un)registers for the current user alone (regsvr32 /n /i:user).
STDAPI DllInstall(BOOL bInstall, LPCWSTR pszCmdLine);
