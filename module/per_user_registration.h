// Registration for the current user only (DllInstall with the command line "user", as
// `regsvr32 /n /i:user X.dll` calls it): the module's usual registration, run while this
// process's HKEY_CLASSES_ROOT stands for HKEY_CURRENT_USER\Software\Classes, so that every entry
// lands among the user's classes and no administrator rights are needed. Windows reads a user's
// classes before the machine's; Wine 8 does not read them at all.
#pragma once

#include <windows.h>

namespace tvx::registrar {

// What DllInstall's command line asks for: null or empty, the machine; "user" (any case), the
// current user. False for anything else.
bool ReadInstallScope(LPCWSTR commandLine, bool* forUser) noexcept;

// True while a per-user registration of this process runs (the type library is then
// registered with RegisterTypeLibForUser).
bool RegisteringForUser() noexcept;

// DllInstall: registerServer (install) or unregisterServer, for the scope the command line names.
// E_INVALIDARG for a command line that names none; a failure to reach the user's classes as its
// HRESULT.
HRESULT InstallModule(BOOL install, LPCWSTR commandLine, HRESULT(STDAPICALLTYPE* registerServer)(),
                      HRESULT(STDAPICALLTYPE* unregisterServer)()) noexcept;

}  // namespace tvx::registrar
