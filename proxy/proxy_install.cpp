// DllInstall of a proxy/stub DLL: its registration (rpcrt4's DllRegisterServer for the
// interfaces it serves) for the current user alone with the command line "user".
#include <windows.h>
#include <ole2.h>

#include "module/per_user_registration.h"

EXTERN_C HRESULT STDAPICALLTYPE DllRegisterServer(void);
EXTERN_C HRESULT STDAPICALLTYPE DllUnregisterServer(void);

EXTERN_C HRESULT STDAPICALLTYPE DllInstall(BOOL install, LPCWSTR commandLine) {
  return tvx::registrar::InstallModule(install, commandLine, DllRegisterServer, DllUnregisterServer);
}
