// Shared by the end-to-end tests: where the two DLLs are, and their registration.
//
// Under Wine the DLLs are registered by regsvr32 before the tests run (ctest fixtures). The
// native registry lives in the test process, so there each test program registers them itself,
// through their own DllRegisterServer (TVX_REGISTER_IN_PROCESS).
#pragma once

#include <windows.h>
#include <ole2.h>

#include <string>

#include "com/text.h"
#include "support/ole_text.h"

namespace tvx::test {


// The full path of a file in the folder of the running test program (where the DLLs land).
OleString PathBesideTestProgram(LPCOLESTR fileName);
// <stem>_<process id>.csv beside the test program: a file of this process alone, which runs of the
// same program side by side do not share.
OleString CsvFileOfThisProcess(LPCOLESTR stem);

OleString AutomationServerModulePath();  // TVXHDAAuto.dll / libTVXHDAAuto.so
OleString SampleHistorianModulePath();   // TVXHDASim.dll / libTVXHDASim.so

// Calls one of the module's exports (DllRegisterServer, DllUnregisterServer) by loading it. The
// module stays loaded, as COM keeps it once an object was made from it.
HRESULT CallModuleExport(const OleString& modulePath, const char* exportName);

// Makes sure both DLLs are registered: a no-op where regsvr32 did it, in-process elsewhere.
// Returns the first failure.
HRESULT EnsureServersRegistered();

// True where this program registers the DLLs itself.
bool RegistersInProcess();

}  // namespace tvx::test
