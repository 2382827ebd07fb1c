/*
 * Builds paths in the folder of the running executable and uses them to load the two DLLs and call
 * their registration exports. The CSV name and both module paths go through PathBesideTestProgram,
 * and EnsureServersRegistered passes the module paths to CallModuleExport when the build registers
 * in process.
 */
#include "tests/integration/integration_support.h"

namespace tvx::test {

OleString PathBesideTestProgram(LPCOLESTR fileName) {
  OLECHAR buffer[1024] = {};
  const DWORD length = GetModuleFileNameW(nullptr, buffer, 1024);
  OleString path(buffer, length);
  const size_t slash = path.find_last_of(OLESTR("\\/"));
  // Keeps the separator so that the name can be appended directly: "C:\t\a.exe" becomes "C:\t\".
  // With no separator the folder is empty and the bare file name is returned.
  path.resize(slash == OleString::npos ? 0 : slash + 1);
  return path + fileName;
}

OleString CsvFileOfThisProcess(LPCOLESTR stem) {
  OleString name(stem);
  name += OLESTR("_");
  for (const char c : std::to_string(GetCurrentProcessId())) name += static_cast<OLECHAR>(c);
  name += OLESTR(".csv");
  return PathBesideTestProgram(name.c_str());
}

// The file names come from the build as narrow literals.
#define TVX_WIDEN_LITERAL(s) OLESTR(s)
// The extra level expands the build's macro to its literal before OLESTR is applied.
#define TVX_WIDEN(s) TVX_WIDEN_LITERAL(s)

OleString AutomationServerModulePath() { return PathBesideTestProgram(TVX_WIDEN(TVX_AUTO_MODULE_FILE)); }

OleString SampleHistorianModulePath() { return PathBesideTestProgram(TVX_WIDEN(TVX_SIM_MODULE_FILE)); }

HRESULT CallModuleExport(const OleString& modulePath, const char* exportName) {
  HMODULE module = LoadLibraryW(modulePath.c_str());
  if (!module) return HRESULT_FROM_WIN32(GetLastError());
  using Export = HRESULT(STDAPICALLTYPE*)();
  auto call = reinterpret_cast<Export>(reinterpret_cast<void*>(GetProcAddress(module, exportName)));
  if (!call) return HRESULT_FROM_WIN32(GetLastError());
  return call();
}

bool RegistersInProcess() {
#if defined(TVX_REGISTER_IN_PROCESS)
  return true;
#else
  return false;
#endif
}

HRESULT EnsureServersRegistered() {
  if (!RegistersInProcess()) return S_OK;
  const HRESULT hr = CallModuleExport(AutomationServerModulePath(), "DllRegisterServer");
  if (FAILED(hr)) return hr;
  return CallModuleExport(SampleHistorianModulePath(), "DllRegisterServer");
}

}  // namespace tvx::test
