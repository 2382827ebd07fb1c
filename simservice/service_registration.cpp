/*
 * Writes or removes the registry entries of the two local server classes by running one registrar
 * script in either mode. RunRegistration turns the path of the running executable and both CLSIDs
 * into text and passes them as the script's variables, so registering and unregistering work on
 * the same keys.
 */
#include "simservice/service_registration.h"

#include <ole2.h>

#include <string>

#include "TVXHDASimService.h"
#include "com/hresult_macros.h"
#include "module/registrar.h"

namespace tvx::simservice {

namespace {

// The quotes around the path are part of %MODULE%, so /SingleUse can follow outside them and reach
// the program as a separate argument.
constexpr OLECHAR kScript[] = OLESTR(
    "HKCR\n"
    "{\n"
    "  Quenvale.TarvixHDASim.Service.1 = s 'Tarvix HDA Sample Historian (local server)'\n"
    "  {\n"
    "    CLSID = s '%CLSID%'\n"
    "  }\n"
    "  Quenvale.TarvixHDASim.Service = s 'Tarvix HDA Sample Historian (local server)'\n"
    "  {\n"
    "    CLSID = s '%CLSID%'\n"
    "    CurVer = s 'Quenvale.TarvixHDASim.Service.1'\n"
    "  }\n"
    "  Quenvale.TarvixHDASim.Service.SingleUse = s 'Tarvix HDA Sample Historian (local server, one process per session)'\n"
    "  {\n"
    "    CLSID = s '%SINGLEUSECLSID%'\n"
    "  }\n"
    "  NoRemove CLSID\n"
    "  {\n"
    "    ForceRemove %CLSID% = s 'Tarvix HDA Sample Historian (local server)'\n"
    "    {\n"
    "      ProgID = s 'Quenvale.TarvixHDASim.Service.1'\n"
    "      VersionIndependentProgID = s 'Quenvale.TarvixHDASim.Service'\n"
    "      LocalServer32 = s '%MODULE%'\n"
    "    }\n"
    "    ForceRemove %SINGLEUSECLSID% = s 'Tarvix HDA Sample Historian (local server, one process per session)'\n"
    "    {\n"
    "      ProgID = s 'Quenvale.TarvixHDASim.Service.SingleUse'\n"
    "      LocalServer32 = s '%MODULE% /SingleUse'\n"
    "    }\n"
    "  }\n"
    "}\n");

HRESULT RunRegistration(registrar::ScriptMode mode) noexcept {
  // The module path in quotes, as a command line: it may contain spaces.
  OLECHAR path[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
  // GetModuleFileNameW returns 0 on failure and the full buffer size, MAX_PATH + 1, when it cuts
  // the path short, so only lengths 1 to MAX_PATH are usable.
  TVX_RETURN_HR_IF(HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE), length == 0 || length > MAX_PATH);
  // Room for the path, two quotes and the terminator. For a length of 3 the quotes go to 0 and 4,
  // the path to 1 through 3 and the zero to 5.
  OLECHAR module[MAX_PATH + 3];
  module[0] = '"';
  for (DWORD i = 0; i < length; ++i) module[i + 1] = path[i];
  module[length + 1] = '"';
  module[length + 2] = 0;

  // A GUID in braces is 38 characters, and the terminator makes 39; StringFromGUID2 returns 0 when
  // the buffer is too small.
  OLECHAR clsid[39];
  OLECHAR singleUseClsid[39];
  TVX_RETURN_HR_IF(E_UNEXPECTED, StringFromGUID2(CLSID_TVXHDASimService, clsid, 39) == 0);
  TVX_RETURN_HR_IF(E_UNEXPECTED,
                   StringFromGUID2(CLSID_TVXHDASimServiceSingleUse, singleUseClsid, 39) == 0);
  const registrar::ScriptVariable variables[] = {{OLESTR("MODULE"), module},
                                                 {OLESTR("CLSID"), clsid},
                                                 {OLESTR("SINGLEUSECLSID"), singleUseClsid}};
  return registrar::RunScript(kScript, mode, variables, 3);
}

}  // namespace

HRESULT RegisterService() noexcept { return RunRegistration(registrar::ScriptMode::kRegister); }

HRESULT UnregisterService() noexcept { return RunRegistration(registrar::ScriptMode::kUnregister); }

}  // namespace tvx::simservice
